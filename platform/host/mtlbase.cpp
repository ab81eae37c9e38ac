/*
 * Saves and loads the name and G-buffer id every material-like object shares, each in its own
 * chunk. Load accepts the chunks in any order and skips any it does not know. Copy assignment
 * copies only those two fields.
 */
#include "platform/host/mtlbase.h"

#include "platform/host/chunkio.h"

namespace {
constexpr USHORT kNameChunk = 0x1000;
constexpr USHORT kGBufChunk = 0x1010;
}

MtlBase& MtlBase::operator=(const MtlBase& from) {
    name_ = from.name_;
    gbufID_ = from.gbufID_;
    return *this;
}

IOResult MtlBase::Save(ISave* s) {
    s->BeginChunk(kNameChunk);
    s->WriteWString(name_.data());
    s->EndChunk();
    s->BeginChunk(kGBufChunk);
    s->WriteValue(std::uint32_t(gbufID_));
    return s->EndChunk();
}

IOResult MtlBase::Load(ILoad* l) {
    IOResult res;
    while ((res = l->OpenChunk()) == IO_OK) {
        if (l->CurChunkID() == kNameChunk) {
            std::wstring name;
            if (l->ReadWString(name) != IO_OK) return IO_ERROR;
            name_ = name;
        } else if (l->CurChunkID() == kGBufChunk) {
            std::uint32_t id;
            if (l->ReadValue(id) != IO_OK) return IO_ERROR;
            gbufID_ = id;
        }
        l->CloseChunk();
    }
    // Reaching the end of the chunks counts as success; only a failed OpenChunk makes the whole
    // load fail.
    return res == IO_ERROR ? IO_ERROR : IO_OK;
}
