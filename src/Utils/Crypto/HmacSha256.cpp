#include "Utils/Crypto/HmacSha256.h"

#include <algorithm>

#include <cryptopp/hmac.h>
#include <cryptopp/secblock.h>
#include <cryptopp/sha.h>

#include "Utils/Crypto/KeySetting.h"

namespace Security {

struct HmacSha256::Impl {
    CryptoPP::HMAC<CryptoPP::SHA256> mac;
};

HmacSha256::HmacSha256(const ByteString& key) : HmacSha256(key.data(), key.size()) {}

HmacSha256::HmacSha256(const void* key, size_t length) : m_impl(new Impl), m_keyed(length != 0) {
    m_impl->mac.SetKey(static_cast<const CryptoPP::byte*>(key), length);
}

HmacSha256::HmacSha256(const KeySetting& setting) : m_impl(new Impl) {
    CryptoPP::SecByteBlock key;
    m_keyed = setting.get(key);
    m_impl->mac.SetKey(key.data(), key.size());
}

HmacSha256::~HmacSha256() = default;

void HmacSha256::update(const void* data, size_t length) {
    if (length)
        m_impl->mac.Update(static_cast<const CryptoPP::byte*>(data), length);
}

void HmacSha256::final(void* out, size_t length) {
    CryptoPP::byte digest[cm_digestSize];
    m_impl->mac.Final(digest);
    std::copy_n(digest, std::min(length, cm_digestSize), static_cast<CryptoPP::byte*>(out));
}

} // namespace Security
