// AssetFileHandle: the counted handle through which every asset store hands out one stored file (a name at
// one revision). The base holds the handle's numbers and the bounds-checked read that every reader goes
// through; each store kind supplies the byte transfer (read, FileSeekWrite) and MarkEOF.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class Storage;

class AssetFileHandle : public CountedBody {
public:
    // The revision of a handle whose store does not hold the asset: searchers treat it as "not found".
    static constexpr uint32_t kInvalidRevision = 0xFFFFFFFF;

    // Bytes written 0, valid.
    AssetFileHandle(const QXString<char>& name, uint32_t revision, uint32_t size);
    ~AssetFileHandle() override;

    // FileSeekWrite(data, len, 0).
    virtual int32_t Save(const unsigned char* data, int32_t len);
    // FileSeekRead(data, len, 0).
    virtual int32_t Load(unsigned char* data, int32_t len);
    // Reads up to `len` bytes at `offset` (a negative `len`: everything from `offset` on), never past the
    // bytes written; returns the count. A null buffer reads nothing. A start past the bytes written (a
    // negative offset counts as past) is logged and throws IException code 3.
    virtual int32_t FileSeekRead(unsigned char* data, int32_t len, int32_t offset);
    // Writes `len` bytes at `offset`; returns the count written.
    virtual int32_t FileSeekWrite(const unsigned char* data, int32_t len, int32_t offset) = 0;
    // One buffer of a gathered write.
    struct WriteBuffer {
        const unsigned char* data;
        int32_t len;
    };
    // Writes the `count` buffers one after the other from `offset`, as FileSeekWrite would each in turn;
    // returns the count written (less than the buffers' total when a write falls short). Here one
    // FileSeekWrite per buffer, up to the first that falls short; a store may write them in one call.
    virtual int32_t FileSeekWriteGather(const WriteBuffer* buffers, size_t count, int32_t offset);
    // Writing has ended.
    virtual void MarkEOF() = 0;

    virtual QXString<char> filename() const;
    virtual uint32_t revision() const;
    virtual uint32_t size() const;
    virtual uint32_t bytesWritten() const;

    // Revision, bytes written and size as three unsigned 32-bit values (the name is not streamed).
    virtual Storage& streamOut(Storage& s);
    virtual Storage& streamIn(Storage& s);

    virtual void markInvalid();

    // Copies up to `len` bytes at `offset` into the buffer `data` points to; returns the count copied.
    virtual int32_t read(unsigned char*& data, int32_t len, int32_t offset) = 0;

    // FileSeekRead for callers that may ask for bytes that have not arrived: a start past the bytes written
    // is logged (naming `ctx`) and gives 0 instead of an exception.
    int32_t CheckedFileSeekRead(unsigned char* data, int32_t len, int32_t offset, const QXString<char>& ctx);

    // An array of `n` bytes for a whole-file read; the caller frees it with delete[]. A negative `n` throws
    // std::bad_alloc.
    static unsigned char* AllocData(int32_t n);

    bool isValid() const noexcept { return m_valid.load(std::memory_order_acquire); }

protected:
    QXString<char> m_name;
    uint32_t m_revision;
    // A writer thread changes these while readers look at them (the store orders the bytes themselves).
    std::atomic<uint32_t> m_size;
    std::atomic<uint32_t> m_bytesWritten{0};
    std::atomic<bool> m_valid{true};
};
