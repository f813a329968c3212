// NullStorage: a writing stream that accepts and discards everything; what it counts as its size and
// position stays 0. The target inside Crc32Storage.
#pragma once

#include "Utils/Storage/Storage.h"

class NullStorage : public Storage {
public:
    explicit NullStorage(bool compactInts = true);
    ~NullStorage() override;

    // Discards the bytes.
    void Write(const void* data, unsigned int length) override;
    // Always IException code 1 "NullStorage::Read past end".
    void Read(void* buffer, unsigned int length) override;
    uint32_t Size() override { return 0; }
    uint32_t Tell() override { return 0; }
    // Always IException code 7169.
    bool Seek(long offset, IFile::SeekPos from) override;
    bool CanSeek() override { return false; }
};
