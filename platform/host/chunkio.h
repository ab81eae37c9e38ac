#pragma once
// Chunked scene I/O. ISave writes nested chunks (a 16-bit id and a 32-bit size
// that covers the 6-byte header and the contents); ILoad reads them back, never
// past the end of the chunk it is in: a truncated or oversized chunk gives
// IO_ERROR with a message, not a crash. Values are little-endian.
#include <cstring>
#include <deque>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/host/reference.h"

class PostLoadCallback;

class ISave {
public:
    void BeginChunk(USHORT id);
    IOResult EndChunk();
    int CurChunkDepth() const { return int(open_.size()); }

    IOResult Write(const void* buf, ULONG nbytes, ULONG* nwritten = nullptr);
    // Text is written as UTF-8 followed by a zero byte.
    IOResult WriteWString(const MCHAR* s);
    IOResult WriteCString(const char* s);
    template <class T> IOResult WriteValue(const T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        return Write(&v, sizeof(T));
    }

    const std::vector<char>& Bytes() const { return out_; }

private:
    std::vector<char> out_;
    std::vector<size_t> open_;
};

class ILoad {
public:
    // Reads chunks from bytes[begin, end). Error texts give byte positions in
    // the file, whose first byte `data` is at `fileOffset` (after its header).
    ILoad(const char* data, size_t size, size_t fileOffset = 0);

    // IO_OK: a chunk is open; IO_END: no chunk left in the current one; IO_ERROR:
    // the header is cut off or the size does not fit (see LastError()).
    IOResult OpenChunk();
    USHORT CurChunkID() const;
    ULONG CurChunkLength() const;  // contents only
    IOResult CloseChunk();
    int CurChunkDepth() const { return int(frames_.size()) - 1; }
    ULONG BytesLeftInChunk() const;

    IOResult Read(void* buf, ULONG nbytes, ULONG* nread = nullptr);
    // Zero-terminated UTF-8 text inside the current chunk; the buffer stays valid
    // until the loader is destroyed.
    IOResult ReadWStringChunk(MCHAR*& buf);
    IOResult ReadCStringChunk(char*& buf);
    IOResult ReadWString(std::wstring& s);
    template <class T> IOResult ReadValue(T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        return Read(&v, sizeof(T));
    }

    void RegisterPostLoadCallback(PostLoadCallback* cb);
    // Runs the registered callbacks, lowest priority first, then forgets them.
    void RunPostLoadCallbacks();

    const std::string& LastError() const { return error_; }
    void SetError(std::string message) { if (error_.empty()) error_ = std::move(message); }

private:
    struct Frame {
        size_t begin, end;
        USHORT id;
    };
    const char* data_;
    size_t fileOffset_ = 0;
    size_t pos_ = 0;
    std::vector<Frame> frames_;
    std::deque<std::wstring> wstrings_;
    std::deque<std::string> cstrings_;
    std::vector<PostLoadCallback*> callbacks_;
    std::string error_;
};

// Work a loaded object defers until the whole scene is read. Callbacks with a
// lower priority run first.
class PostLoadCallback {
public:
    virtual ~PostLoadCallback() = default;
    virtual void proc(ILoad* iload) = 0;
    virtual int Priority() { return 5; }
};
