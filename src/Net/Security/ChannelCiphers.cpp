/*
 * Enciphers and deciphers whole messages for a connection with Crypto++'s password-based filters.
 * Both classes hold just a passphrase and pass it to the shared transform template, which builds a
 * new filter for each call. No cipher state therefore carries over from one message to the next,
 * and messages can be deciphered in any order. Decryption first passes a length check, and
 * Crypto++ errors leave as a logged IException.
 */
#include "Net/Security/ChannelCiphers.h"

#include <cryptopp/default.h>
#include <cryptopp/filters.h>
#include <cryptopp/osrng.h>
#include <cryptopp/secblock.h>

#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace Net {

namespace {

constexpr IException::Code kTransform = IException::kTransform; // 7170

// Never returns, which lets callers use it as the last statement of a failing branch.
[[noreturn]] void fail(const char* className, const char* function, const char* what) {
    QX_LOG(AppLog::kWarning, "Net", className, function, "Caught " << what);
    throw IException(kTransform, what);
}

// One whole message through a fresh encryptor or decryptor into `out`; the number of bytes appended.
template <class Filter>
int transform(const CryptoPP::byte* passphrase, size_t passphraseLength, const unsigned char* data,
              unsigned length, ByteString& out, const char* className, const char* function) {
    // The output may already hold earlier data, so both the returned count and the rollback are
    // measured from this length.
    const size_t before = out.size();
    try {
        std::string sink;
        // The filter owns the StringSink and deletes it, while the string it writes to stays
        // local. The caller's output is thus untouched until the whole message has passed.
        Filter filter(passphrase, passphraseLength, new CryptoPP::StringSink(sink));
        filter.Put(data, length);
        // Flushes the final padded block; without it the end of the message would be missing from
        // the sink.
        filter.MessageEnd();
        out.append(reinterpret_cast<const unsigned char*>(sink.data()), sink.size());
        // Overwrites the temporary copy, which is plain text when deciphering, before the string's
        // memory is released.
        CryptoPP::SecureWipeBuffer(reinterpret_cast<CryptoPP::byte*>(sink.data()), sink.size());
    } catch (const CryptoPP::Exception& e) {
        out.resize(before);
        fail(className, function, e.what());
    }
    return static_cast<int>(out.size() - before);
}

// The minimum is 8 bytes of salt plus one block of key check: 24 bytes for AES with its 16-byte
// block, 16 for triple DES with its 8-byte block. The caller passes the block size because it
// differs per cipher.
template <class Decryptor>
int decryptWith(const CryptoPP::byte* passphrase, size_t passphraseLength, const unsigned char* data,
                unsigned length, ByteString& out, size_t block, const char* className) {
    // Shorter than salt and key check: the format's decryptor would end without a word.
    if (length < 8 + block)
        fail(className, "decrypt", "cipher text too short");
    return transform<Decryptor>(passphrase, passphraseLength, data, length, out, className, "decrypt");
}

} // namespace

// With a null key the given length is ignored, so the two arguments can't disagree about how much
// there is to copy.
DefaultSecureAlgorithm::DefaultSecureAlgorithm(const unsigned char* key, unsigned long length)
    : m_key(std::make_unique<CryptoPP::SecByteBlock>(key ? key : nullptr, key ? length : 0)) {}

DefaultSecureAlgorithm::~DefaultSecureAlgorithm() = default;

int DefaultSecureAlgorithm::encrypt(const unsigned char* data, unsigned int length, ByteString& out) {
    return transform<CryptoPP::DefaultEncryptor>(m_key->data(), m_key->size(), data, length, out,
                                                 "DefaultSecureAlgorithm", "encrypt");
}

int DefaultSecureAlgorithm::decrypt(const unsigned char* data, unsigned int length, ByteString& out) {
    return decryptWith<CryptoPP::DefaultDecryptor>(m_key->data(), m_key->size(), data, length, out,
                                                   CryptoPP::DefaultBlockCipher::BLOCKSIZE,
                                                   "DefaultSecureAlgorithm");
}

LegacySecureAlgorithm::LegacySecureAlgorithm() {
    // A failure of the system's random source is rethrown as the same IException that encrypt and
    // decrypt use, and no object without a passphrase comes into being.
    try {
        CryptoPP::AutoSeededRandomPool pool;
        m_passphrase.resize(16);
        pool.GenerateBlock(m_passphrase.data(), m_passphrase.size());
    } catch (const CryptoPP::Exception& e) {
        fail("LegacySecureAlgorithm", "LegacySecureAlgorithm", e.what());
    }
}

LegacySecureAlgorithm::~LegacySecureAlgorithm() = default;

int LegacySecureAlgorithm::encrypt(const unsigned char* data, unsigned int length, ByteString& out) {
    return transform<CryptoPP::LegacyEncryptor>(m_passphrase.data(), m_passphrase.size(), data, length, out,
                                                "LegacySecureAlgorithm", "encrypt");
}

int LegacySecureAlgorithm::decrypt(const unsigned char* data, unsigned int length, ByteString& out) {
    return decryptWith<CryptoPP::LegacyDecryptor>(m_passphrase.data(), m_passphrase.size(), data, length, out,
                                                  CryptoPP::LegacyBlockCipher::BLOCKSIZE,
                                                  "LegacySecureAlgorithm");
}

} // namespace Net
