#include "Utils/Crc32Storage.h"

#include <cryptopp/crc.h>
#include <cryptopp/filters.h>

#include "Utils/XStorage.h"

Crc32Storage::Crc32Storage(bool compactInts)
    : Storage(true, compactInts), m_null(false), m_hash(new CryptoPP::CRC32),
      m_filter(new XStorage(m_null, new CryptoPP::HashFilter(*m_hash, nullptr, false, 4))) {}

// The filter refers to the hash: it goes first.
Crc32Storage::~Crc32Storage() {
    m_filter.reset();
}

void Crc32Storage::Write(const void* data, unsigned int length) {
    m_filter->Write(data, length);
}

void Crc32Storage::Read(void* buffer, unsigned int length) {
    m_filter->Read(buffer, length);
}

uint32_t Crc32Storage::Size() {
    return m_filter->Size();
}

uint32_t Crc32Storage::Tell() {
    return m_filter->Tell();
}

bool Crc32Storage::Seek(long offset, IFile::SeekPos from) {
    return m_filter->Seek(offset, from);
}

bool Crc32Storage::CanSeek() {
    return m_filter->CanSeek();
}

uint32_t Crc32Storage::crc32() {
    // The hash filter passes every byte straight to the hash, so finishing the hash here sees all of them.
    // The digest holds the checksum least significant byte first; finishing also restarts the hash.
    CryptoPP::byte digest[4];
    m_hash->Final(digest);
    return static_cast<uint32_t>(digest[0]) | static_cast<uint32_t>(digest[1]) << 8 |
           static_cast<uint32_t>(digest[2]) << 16 | static_cast<uint32_t>(digest[3]) << 24;
}
