/*
 * Writes nested chunks into a growing byte buffer and reads them back within bounds. ISave keeps a
 * stack of open chunk starts and patches each size when its chunk ends; ILoad keeps a stack of
 * frames, one per open chunk above a root frame for the whole buffer, and checks every read and
 * every nested header against the innermost frame's end.
 */
#include "platform/host/chunkio.h"

#include <algorithm>

#include <fmt/format.h>

namespace {
constexpr size_t kHeader = 6;
}

void ISave::BeginChunk(USHORT id) {
    // The size is not known yet, so a zero placeholder is written and EndChunk patches it; each
    // BeginChunk needs a matching EndChunk.
    open_.push_back(out_.size());
    const std::uint32_t placeholder = 0;
    Write(&id, 2);
    Write(&placeholder, 4);
}

IOResult ISave::EndChunk() {
    if (open_.empty()) return IO_ERROR;
    const size_t start = open_.back();
    open_.pop_back();
    // The size counts the header too: a chunk with 10 bytes of contents stores 16.
    const size_t size = out_.size() - start;
    if (size > 0xFFFFFFFFu) return IO_ERROR;
    const std::uint32_t size32 = std::uint32_t(size);
    std::memcpy(out_.data() + start + 2, &size32, 4);
    return IO_OK;
}

IOResult ISave::Write(const void* buf, ULONG nbytes, ULONG* nwritten) {
    const char* p = static_cast<const char*>(buf);
    out_.insert(out_.end(), p, p + nbytes);
    if (nwritten) *nwritten = nbytes;
    return IO_OK;
}

IOResult ISave::WriteWString(const MCHAR* s) {
    const std::string utf8 = ToUTF8(s ? s : L"");
    // The +1 writes the zero terminator that c_str supplies.
    return Write(utf8.c_str(), ULONG(utf8.size() + 1));
}

IOResult ISave::WriteCString(const char* s) {
    if (!s) s = "";
    return Write(s, ULONG(std::strlen(s) + 1));
}

ILoad::ILoad(const char* data, size_t size, size_t fileOffset) : data_(data), fileOffset_(fileOffset) {
    // The root frame spans the whole buffer with id 0 and is never popped, so frames_ is never
    // empty.
    frames_.push_back({0, size, 0});
}

IOResult ILoad::OpenChunk() {
    const Frame& parent = frames_.back();
    // Reaching the parent's end is the normal end of its children, not an error.
    if (pos_ >= parent.end) return IO_END;
    if (parent.end - pos_ < kHeader) {
        SetError(fmt::format("truncated chunk header at byte {}", fileOffset_ + pos_));
        return IO_ERROR;
    }
    USHORT id;
    std::uint32_t size;
    std::memcpy(&id, data_ + pos_, 2);
    std::memcpy(&size, data_ + pos_ + 2, 4);
    // A size below the header would put the contents inside the header, and one past the parent's
    // end would escape the parent.
    if (size < kHeader || size > parent.end - pos_) {
        SetError(fmt::format("chunk 0x{:04X} at byte {} claims {} bytes but only {} remain", id, fileOffset_ + pos_, size,
                             parent.end - pos_));
        return IO_ERROR;
    }
    // The frame covers the contents only; its end is where CloseChunk resumes.
    frames_.push_back({pos_ + kHeader, pos_ + size, id});
    pos_ += kHeader;
    return IO_OK;
}

USHORT ILoad::CurChunkID() const { return frames_.size() > 1 ? frames_.back().id : 0; }

ULONG ILoad::CurChunkLength() const { return ULONG(frames_.back().end - frames_.back().begin); }

ULONG ILoad::BytesLeftInChunk() const { return ULONG(frames_.back().end - pos_); }

IOResult ILoad::CloseChunk() {
    if (frames_.size() <= 1) return IO_ERROR;
    // Skips whatever the caller left unread in the chunk.
    pos_ = frames_.back().end;
    frames_.pop_back();
    return IO_OK;
}

IOResult ILoad::Read(void* buf, ULONG nbytes, ULONG* nread) {
    const size_t left = frames_.back().end - pos_;
    // A read that would cross the chunk end copies nothing and leaves the position unchanged.
    if (nbytes > left) {
        if (nread) *nread = 0;
        SetError(fmt::format("read of {} bytes at byte {} past the end of chunk 0x{:04X} ({} left)", nbytes,
                             fileOffset_ + pos_, CurChunkID(), left));
        return IO_ERROR;
    }
    std::memcpy(buf, data_ + pos_, nbytes);
    pos_ += nbytes;
    if (nread) *nread = nbytes;
    return IO_OK;
}

IOResult ILoad::ReadCStringChunk(char*& buf) {
    const char* begin = data_ + pos_;
    const char* end = data_ + frames_.back().end;
    const char* zero = std::find(begin, end, '\0');
    if (zero == end) {
        SetError(fmt::format("unterminated text in chunk 0x{:04X}", CurChunkID()));
        return IO_ERROR;
    }
    // Kept in a deque so the returned pointer stays valid when later strings are added.
    cstrings_.emplace_back(begin, zero);
    pos_ += size_t(zero - begin) + 1;
    buf = cstrings_.back().data();
    return IO_OK;
}

IOResult ILoad::ReadWString(std::wstring& s) {
    char* utf8 = nullptr;
    if (ReadCStringChunk(utf8) != IO_OK) return IO_ERROR;
    s = FromUTF8(utf8);
    // The UTF-8 copy is only needed for the conversion, so it is dropped again.
    cstrings_.pop_back();
    return IO_OK;
}

IOResult ILoad::ReadWStringChunk(MCHAR*& buf) {
    std::wstring s;
    if (ReadWString(s) != IO_OK) return IO_ERROR;
    wstrings_.push_back(std::move(s));
    buf = wstrings_.back().data();
    return IO_OK;
}

void ILoad::RegisterPostLoadCallback(PostLoadCallback* cb) {
    if (cb) callbacks_.push_back(cb);
}

void ILoad::RunPostLoadCallbacks() {
    std::vector<PostLoadCallback*> cbs;
    // Swapping empties the list first, so callbacks registered while these run wait for a later
    // run instead of changing this loop; stable_sort keeps registration order among equal
    // priorities.
    cbs.swap(callbacks_);
    std::stable_sort(cbs.begin(), cbs.end(),
                     [](PostLoadCallback* a, PostLoadCallback* b) { return a->Priority() < b->Priority(); });
    for (PostLoadCallback* cb : cbs) cb->proc(this);
}
