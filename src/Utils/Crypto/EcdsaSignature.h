// Security::EcdsaSignature: ECDSA signatures on the curve P-256 over the SHA-256 digest of a message, in the
// forms openssl reads and writes: the signature DER-encoded (a SEQUENCE of two INTEGERs, what `openssl dgst
// -sha256 -sign` writes), the public key as the DER bytes of an X.509 SubjectPublicKeyInfo, the private key
// as the DER bytes of a PKCS#8 PrivateKeyInfo. Signed data of the publisher (the self-update's manifest, a
// course's digest table) is checked with verify().
//
// Security::Sha256: the SHA-256 digest of bytes fed in pieces.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Utils/Text/QXString.h"

namespace Security {

// Hexadecimal text (either case, an even number of digits) to bytes; false for anything else.
bool decodeHex(const char* text, size_t length, ByteString& out);

class EcdsaSignature {
public:
    // Whether `signature` (DER) is a valid signature of `data` under `publicKeyDer`. A key on another curve,
    // a malformed key or signature: false. Never throws.
    static bool verify(const void* data, size_t length, const void* signature, size_t signatureLength,
                       const ByteString& publicKeyDer);
    // The DER signature of `data` under the PKCS#8 DER private key, with the deterministic nonce of RFC 6979
    // (the same data and key give the same signature); empty when the key does not load or is not on P-256.
    // Never throws.
    static ByteString sign(const void* data, size_t length, const ByteString& privateKeyDer);
    // The DER bytes of a private key file: the file as it is (DER), or the base64 body of its PEM "PRIVATE
    // KEY" block; empty for a PEM file without a whole block.
    static ByteString privateKeyDer(const ByteString& fileBytes);
    // Whether the bytes are a P-256 public key (SubjectPublicKeyInfo DER) that loads and validates.
    static bool isPublicKey(const ByteString& publicKeyDer);
    // The SubjectPublicKeyInfo DER of the private key's public key; empty when the key does not load.
    static ByteString publicKeyOf(const ByteString& privateKeyDer);
};

class Sha256 {
public:
    static constexpr size_t cm_digestSize = 32;
    using Digest = std::array<uint8_t, cm_digestSize>;

    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, size_t length);
    // The digest of everything fed; starts over.
    Digest final();

    static Digest of(const void* data, size_t length);
    // 64 lower-case hexadecimal digits.
    static QXString<char> hex(const Digest& digest);
    // Reads 64 hexadecimal digits (either case); false for anything else.
    static bool fromHex(const char* text, size_t length, Digest& out);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Security
