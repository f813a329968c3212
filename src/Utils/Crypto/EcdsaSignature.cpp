#include "Utils/Crypto/EcdsaSignature.h"

#include <cryptopp/asn.h>
#include <cryptopp/base64.h>
#include <cryptopp/dsa.h>
#include <cryptopp/eccrypto.h>
#include <cryptopp/filters.h>
#include <cryptopp/oids.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Security {

namespace {

using EcdsaP256 = CryptoPP::ECDSA<CryptoPP::ECP, CryptoPP::SHA256>;

bool ecdsaOnP256(const CryptoPP::DL_GroupParameters_EC<CryptoPP::ECP>& parameters) {
    const CryptoPP::DL_GroupParameters_EC<CryptoPP::ECP> p256(CryptoPP::ASN1::secp256r1());
    return parameters == p256;
}

bool ecdsaLoadPrivate(const ByteString& der, EcdsaP256::PrivateKey& key) {
    if (der.empty())
        return false;
    CryptoPP::StringSource source(der.data(), der.size(), true);
    key.Load(source);
    CryptoPP::AutoSeededRandomPool random;
    return ecdsaOnP256(key.GetGroupParameters()) && key.Validate(random, 2);
}

} // namespace

bool EcdsaSignature::verify(const void* data, size_t length, const void* signature, size_t signatureLength,
                            const ByteString& publicKeyDer) {
    try {
        if (publicKeyDer.empty() || signatureLength == 0)
            return false;
        EcdsaP256::PublicKey key;
        CryptoPP::StringSource source(publicKeyDer.data(), publicKeyDer.size(), true);
        key.Load(source);
        if (!ecdsaOnP256(key.GetGroupParameters()))
            return false;
        EcdsaP256::Verifier verifier(key);
        // DER (a SEQUENCE of two INTEGERs) to the fixed-width r || s form the verifier takes.
        std::vector<CryptoPP::byte> plain(verifier.SignatureLength());
        const size_t converted = CryptoPP::DSAConvertSignatureFormat(
            plain.data(), plain.size(), CryptoPP::DSA_P1363, static_cast<const CryptoPP::byte*>(signature),
            signatureLength, CryptoPP::DSA_DER);
        if (converted != plain.size())
            return false;
        return verifier.VerifyMessage(static_cast<const CryptoPP::byte*>(data), length, plain.data(),
                                      plain.size());
    } catch (const CryptoPP::Exception&) {
        return false;
    }
}

ByteString EcdsaSignature::sign(const void* data, size_t length, const ByteString& privateKeyDer) {
    try {
        EcdsaP256::PrivateKey key;
        if (!ecdsaLoadPrivate(privateKeyDer, key))
            return ByteString();
        // The nonce is derived from the key and the message (RFC 6979): the same table signed with the same
        // key gives the same bytes, so a course builds to the same output every time. Verifiers see plain
        // ECDSA.
        using DeterministicEcdsa = CryptoPP::ECDSA_RFC6979<CryptoPP::ECP, CryptoPP::SHA256>;
        DeterministicEcdsa::PrivateKey deterministicKey;
        deterministicKey.Initialize(key.GetGroupParameters(), key.GetPrivateExponent());
        DeterministicEcdsa::Signer signer(deterministicKey);
        CryptoPP::AutoSeededRandomPool random;
        std::vector<CryptoPP::byte> plain(signer.MaxSignatureLength());
        const size_t made =
            signer.SignMessage(random, static_cast<const CryptoPP::byte*>(data), length, plain.data());
        std::vector<CryptoPP::byte> der(made + 16);
        const size_t written = CryptoPP::DSAConvertSignatureFormat(der.data(), der.size(), CryptoPP::DSA_DER,
                                                                   plain.data(), made, CryptoPP::DSA_P1363);
        return ByteString(der.data(), der.data() + written);
    } catch (const CryptoPP::Exception&) {
        return ByteString();
    }
}

ByteString EcdsaSignature::privateKeyDer(const ByteString& fileBytes) {
    const std::string text(fileBytes.begin(), fileBytes.end());
    const std::string begin = "-----BEGIN PRIVATE KEY-----";
    const std::string end = "-----END PRIVATE KEY-----";
    const size_t from = text.find(begin);
    if (from == std::string::npos)
        return fileBytes;
    const size_t to = text.find(end, from);
    if (to == std::string::npos)
        return ByteString();
    std::string der;
    CryptoPP::StringSource(text.substr(from + begin.size(), to - from - begin.size()), true,
                           new CryptoPP::Base64Decoder(new CryptoPP::StringSink(der)));
    return ByteString(der.begin(), der.end());
}

bool EcdsaSignature::isPublicKey(const ByteString& publicKeyDer) {
    try {
        if (publicKeyDer.empty())
            return false;
        EcdsaP256::PublicKey key;
        CryptoPP::StringSource source(publicKeyDer.data(), publicKeyDer.size(), true);
        key.Load(source);
        CryptoPP::AutoSeededRandomPool random;
        return ecdsaOnP256(key.GetGroupParameters()) && key.Validate(random, 2);
    } catch (const CryptoPP::Exception&) {
        return false;
    }
}

ByteString EcdsaSignature::publicKeyOf(const ByteString& privateKeyDer) {
    try {
        EcdsaP256::PrivateKey key;
        if (!ecdsaLoadPrivate(privateKeyDer, key))
            return ByteString();
        EcdsaP256::PublicKey publicKey;
        key.MakePublicKey(publicKey);
        std::string der;
        CryptoPP::StringSink sink(der);
        publicKey.Save(sink);
        return ByteString(der.begin(), der.end());
    } catch (const CryptoPP::Exception&) {
        return ByteString();
    }
}

struct Sha256::Impl {
    CryptoPP::SHA256 hash;
};

Sha256::Sha256() : m_impl(std::make_unique<Impl>()) {}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, size_t length) {
    m_impl->hash.Update(static_cast<const CryptoPP::byte*>(data), length);
}

Sha256::Digest Sha256::final() {
    Digest digest;
    m_impl->hash.Final(digest.data());
    return digest;
}

Sha256::Digest Sha256::of(const void* data, size_t length) {
    Sha256 hash;
    hash.update(data, length);
    return hash.final();
}

QXString<char> Sha256::hex(const Digest& digest) {
    static const char kDigits[] = "0123456789abcdef";
    char text[cm_digestSize * 2];
    for (size_t i = 0; i < cm_digestSize; ++i) {
        text[2 * i] = kDigits[digest[i] >> 4];
        text[2 * i + 1] = kDigits[digest[i] & 15];
    }
    return QXString<char>(text, cm_digestSize * 2);
}

bool decodeHex(const char* text, size_t length, ByteString& out) {
    if (length % 2 != 0)
        return false;
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    out.clear();
    out.reserve(length / 2);
    for (size_t i = 0; i < length; i += 2) {
        const int high = nibble(text[i]);
        const int low = nibble(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return true;
}

bool Sha256::fromHex(const char* text, size_t length, Digest& out) {
    ByteString bytes;
    if (length != cm_digestSize * 2 || !decodeHex(text, length, bytes))
        return false;
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return true;
}

} // namespace Security
