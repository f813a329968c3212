// Passphrase-based block ciphers: Security::ABlockCipherImpl and its two kinds, the default one (AES with a
// SHA-256 derived key and an HMAC-SHA-256 check) and the legacy one (two-key triple DES with a SHA-1 derived
// key, no check), each wrapping the corresponding Crypto++ data encryptor and decryptor.
#pragma once

#include <cstddef>
#include <memory>

#include "Utils/Crypto/CryptoFwd.h"
#include "Utils/Text/QXString.h"

namespace Security {

class ABlockCipherImpl {
public:
    // Key sources. Each cipher calls its source once, when it is constructed.
    typedef const ByteString& (*ByteStringKeyFn)();
    typedef bool (*KeyBlockFn)(CryptoPP::SecByteBlock& key);

    explicit ABlockCipherImpl(ByteStringKeyFn keyFn);
    explicit ABlockCipherImpl(KeyBlockFn keyFn);
    ABlockCipherImpl(const ABlockCipherImpl&) = delete;
    ABlockCipherImpl& operator=(const ABlockCipherImpl&) = delete;
    // Wipes and frees the key.
    virtual ~ABlockCipherImpl();

    // A new filter that enciphers (deciphers) everything put into it and passes the result to `attachment`,
    // which the filter then owns; with a null attachment the output stays in the filter to be read back. The
    // caller owns the filter, puts the data in, calls MessageEnd() and deletes it. Null when the cipher has
    // no key; `attachment` is then not taken. Decryptors throw Crypto++ exceptions (derived from
    // std::exception) on a wrong passphrase, damaged data or data of the other cipher kind, at the latest at
    // MessageEnd().
    virtual CryptoPP::BufferedTransformation*
    getEncryptor(CryptoPP::BufferedTransformation* attachment) const = 0;
    virtual CryptoPP::BufferedTransformation*
    getDecryptor(CryptoPP::BufferedTransformation* attachment) const = 0;

    // Whole-message forms of the two filters. decipher() returns the clear bytes only once the whole message
    // has passed every check of the cipher; any failure (no key, wrong passphrase, damaged or truncated data,
    // data of the other cipher kind) throws IException code 7170 with Crypto++'s text.
    virtual ByteString encipher(const ByteString& clear) const;
    virtual ByteString decipher(const ByteString& message) const;

protected:
    // The key bytes, used as the passphrase of the Crypto++ filters.
    const CryptoPP::SecByteBlock& key() const { return *m_key; }

private:
    ByteStringKeyFn m_byteStringKeyFn = nullptr;
    KeyBlockFn m_keyBlockFn = nullptr;
    std::unique_ptr<CryptoPP::SecByteBlock> m_key;
};

class DefaultCipherKeyCache;

// AES-128 in CBC mode, key derived with SHA-256 from the passphrase and an 8-byte salt over 2500 iterations,
// HMAC-SHA-256 over the clear data.
//
// The whole-message forms produce and read the same bytes as the filters, but keep the keys they derived:
// the derivation costs 2500 hashes, far more than enciphering a small record. encipher() draws a fresh salt for
// every message (the IV comes from the salt, so a shared salt would encipher equal leading blocks to equal
// bytes) and remembers its keys; decipher() keeps the keys of the last kCachedSalts salts it met. The keys belong to this cipher's one
// passphrase and are wiped when it is destroyed.
class QXBlockCipherDefault : public ABlockCipherImpl {
public:
    static constexpr size_t kCachedSalts = 16;

    explicit QXBlockCipherDefault(ByteStringKeyFn keyFn);
    explicit QXBlockCipherDefault(KeyBlockFn keyFn);
    ~QXBlockCipherDefault() override;

    CryptoPP::BufferedTransformation*
    getEncryptor(CryptoPP::BufferedTransformation* attachment) const override;
    CryptoPP::BufferedTransformation*
    getDecryptor(CryptoPP::BufferedTransformation* attachment) const override;
    ByteString encipher(const ByteString& clear) const override;
    ByteString decipher(const ByteString& message) const override;

private:
    std::unique_ptr<DefaultCipherKeyCache> m_keys;
};

// Two-key triple DES in CBC mode, key derived with SHA-1 from the passphrase and an 8-byte salt over 200
// iterations. It has no MAC: only the passphrase check and the padding catch damage, so it serves to read
// data written before the default cipher existed.
class QXBlockCipherLegacy : public ABlockCipherImpl {
public:
    using ABlockCipherImpl::ABlockCipherImpl;
    CryptoPP::BufferedTransformation*
    getEncryptor(CryptoPP::BufferedTransformation* attachment) const override;
    CryptoPP::BufferedTransformation*
    getDecryptor(CryptoPP::BufferedTransformation* attachment) const override;
};

} // namespace Security
