#include "Utils/Crypto/Crc32Storage.h"

#include <cstring>

#include <cryptopp/cryptlib.h>
#include <cryptopp/filters.h>
#include <zlib.h>

#include "Utils/Crypto/XStorage.h"

namespace {

// The CRC-32 of gzip and zlib as a Crypto++ hash, computed by zlib, whose implementation runs several times
// faster than Crypto++'s table-driven CRC32 on the same bytes with the same values. The digest is the
// checksum least significant byte first, as Crypto++'s CRC32 gives it; finishing restarts the computation.
class ZlibCrc32 final : public CryptoPP::HashTransformation {
public:
    void Update(const CryptoPP::byte* input, size_t length) override {
        m_crc = static_cast<uint32_t>(::crc32_z(m_crc, input, length));
    }
    unsigned int DigestSize() const override { return 4; }
    void TruncatedFinal(CryptoPP::byte* digest, size_t digestSize) override {
        ThrowIfInvalidTruncatedSize(digestSize);
        const CryptoPP::byte full[4] = {
            static_cast<CryptoPP::byte>(m_crc), static_cast<CryptoPP::byte>(m_crc >> 8),
            static_cast<CryptoPP::byte>(m_crc >> 16), static_cast<CryptoPP::byte>(m_crc >> 24)};
        std::memcpy(digest, full, digestSize);
        Restart();
    }
    void Restart() override { m_crc = static_cast<uint32_t>(::crc32_z(0, nullptr, 0)); }
    std::string AlgorithmName() const override { return "CRC32"; }

private:
    uint32_t m_crc = 0;
};

} // namespace

uint32_t Crc32Storage::of(const void* data, size_t length) {
    return static_cast<uint32_t>(::crc32_z(::crc32_z(0, nullptr, 0), static_cast<const Bytef*>(data), length));
}

Crc32Storage::Crc32Storage(bool compactInts)
    : Storage(true, compactInts), m_null(false), m_hash(new ZlibCrc32),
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
