/*
 * Decides whether downloaded update data is authentic, using Crypto++ for SHA-256 and hex decoding
 * and Security::EcdsaSignature for the signature check. The public key lives in one process-wide
 * setting that starts without a value, so configureKey() or another writer of signingKey() has to
 * run before verifyWithSigningKey() can succeed. The key is read again on each call, so a later
 * change takes effect at once. The one-shot digest runs through the same incremental class that
 * callers use for data arriving in pieces.
 */
#include "AppFramework/Communication/UpdateVerifier.h"

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

#include <vector>

#include "Utils/Crypto/EcdsaSignature.h"
#include "Utils/Crypto/KeySetting.h"

namespace {

// No built-in value: a deployment that signs its updates sets its own public key.
Security::KeySetting g_updateSigningKey("UpdateSigningKey", nullptr);

} // namespace

Security::KeySetting& UpdateVerifier::signingKey() {
    return g_updateSigningKey;
}

void UpdateVerifier::configureKey(const QXString<char>& hexText) {
    if (hexText.empty() || hexText.size() % 2 != 0)
        return;
    // Crypto++'s HexDecoder skips characters that are not hex digits, so without this loop a
    // mistyped text would decode to a shorter, wrong key.
    for (size_t i = 0; i < hexText.size(); ++i) {
        const char c = hexText[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return;
    }
    std::string decoded;
    // With true the source pumps all its input during construction, so `decoded` is complete when
    // the statement ends; each filter owns and deletes the one attached to it.
    CryptoPP::StringSource(std::string(hexText.data(), hexText.size()), true,
                           new CryptoPP::HexDecoder(new CryptoPP::StringSink(decoded)));
    signingKey().set(ByteString(decoded.begin(), decoded.end()));
}

bool UpdateVerifier::verify(const void* data, size_t length, const void* signature, size_t signatureLength,
                            const ByteString& publicKeyDer) {
    return Security::EcdsaSignature::verify(data, length, signature, signatureLength, publicKeyDer);
}

bool UpdateVerifier::verifyWithSigningKey(const void* data, size_t length, const void* signature,
                                          size_t signatureLength) {
    const ByteString key = signingKey().bytes();
    return !key.empty() && verify(data, length, signature, signatureLength, key);
}

struct UpdateVerifier::Sha256::Impl {
    CryptoPP::SHA256 hash;
};

UpdateVerifier::Sha256::Sha256() : m_impl(std::make_unique<Impl>()) {}

UpdateVerifier::Sha256::~Sha256() = default;

void UpdateVerifier::Sha256::update(const void* data, size_t length) {
    m_impl->hash.Update(static_cast<const CryptoPP::byte*>(data), length);
}

QXString<char> UpdateVerifier::Sha256::hex() {
    CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
    // Crypto++'s Final() also restarts the hash, so a later update() begins a new digest.
    m_impl->hash.Final(digest);
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (CryptoPP::byte b : digest) {
        // High half of the byte first: 0x3C gives '3', then 'c'.
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
    }
    return QXString<char>(text.c_str());
}

QXString<char> UpdateVerifier::sha256Hex(const void* data, size_t length) {
    Sha256 digest;
    digest.update(data, length);
    return digest.hex();
}
