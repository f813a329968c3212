// Crc32Storage: a writing stream that keeps the CRC-32 (the checksum of gzip and zlib) of everything written
// into it, in the stream encoding, and discards the bytes. Used to fingerprint a value by its encoded form,
// which depends on the compact flag chosen at construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Utils/Crypto/CryptoFwd.h"
#include "Utils/Storage/NullStorage.h"
#include "Utils/Storage/Storage.h"

class XStorage;

class Crc32Storage : public Storage {
public:
    explicit Crc32Storage(bool compactInts);
    ~Crc32Storage() override;

    // Adds the bytes to the checksum.
    void Write(const void* data, unsigned int length) override;
    // Forwarded to the inner filter: reading throws, Size is 0, Tell counts the bytes written, Seek throws
    // IException code 7169.
    void Read(void* buffer, unsigned int length) override;
    uint32_t Size() override;
    uint32_t Tell() override;
    bool Seek(long offset, IFile::SeekPos from) override;
    bool CanSeek() override;

    // The CRC-32 of the bytes written since construction or since the previous call, which restarts the
    // computation: a second call without writes in between returns the CRC-32 of no bytes, 0.
    uint32_t crc32();

    // The CRC-32 of a block of bytes (zlib's, the value the storage gives for the same bytes).
    static uint32_t of(const void* data, size_t length);

private:
    NullStorage m_null;
    std::unique_ptr<CryptoPP::HashTransformation> m_hash;
    // Writes into m_null through a hash filter over m_hash.
    std::unique_ptr<XStorage> m_filter;
};
