// MemStorage: a Storage over a growable byte buffer in memory. Messages and records are written into one and
// the owner takes the bytes from m_buffer; a buffer filled by the owner is read back the same way. The stream
// operators read the buffer directly (see Storage::lendWindow); a subclass that overrides Read calls
// lendWindow(nullptr, nullptr) in its constructor so that every read reaches it.
#pragma once

#include <cstdint>

#include "Utils/Text/QXString.h"
#include "Utils/Storage/Storage.h"

class MemStorage : public Storage {
public:
    // An empty buffer at position 0.
    explicit MemStorage(bool writeMode);
    // A copy of `bytes`, position 0.
    MemStorage(const ByteString& bytes, bool writeMode);
    // A copy of the bytes, position, string limit and write flag of `other`; compact integers on and
    // little-endian whatever `other` uses.
    MemStorage(const MemStorage& other);
    // A copy of `other`'s bytes only: position 0, default string limit.
    MemStorage(const MemStorage& other, bool writeMode);
    ~MemStorage() override;

    // Takes `other`'s bytes, position, string limit and write flag (not its compact flag or stream order).
    MemStorage& operator=(const MemStorage& other);
    // Replaces the buffer with a copy of `bytes` at position 0; the write flag stays.
    MemStorage& operator=(const ByteString& bytes);
    // Replaces the buffer with a copy of `bytes` at position 0 and sets the write flag.
    void assume(const ByteString& bytes, bool writeMode);

    // Overwrites bytes from the position on and appends those beyond the end; nothing for null or 0 bytes.
    void Write(const void* data, unsigned int length) override;
    // IException code 1 "MemStorage::Read past end" when fewer than `length` bytes are left; the position
    // then stays.
    void Read(void* buffer, unsigned int length) override;
    uint32_t Size() override;
    uint32_t Tell() override;
    // A position before the start or beyond the end is refused (false, position kept).
    bool Seek(long offset, IFile::SeekPos from) override;
    bool CanSeek() override { return true; }
    uint64_t Remaining() override;
    // Resizes the buffer, appending zero bytes or cutting the tail; a position beyond the new end moves to
    // it.
    virtual void Size(unsigned int length);

    // Current position, 0 ... size.
    uint64_t m_position = 0;
    // The stream's contents; its length is the stream's size.
    ByteString m_buffer;
};
