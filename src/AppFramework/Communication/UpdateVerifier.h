// UpdateVerifier: the checks a self-update makes before anything it downloaded is used. The newer manifest
// comes with "<manifest name>.sig", an ECDSA signature on the curve P-256 over the SHA-256 digest of the
// manifest's exact bytes, DER-encoded (the form `openssl dgst -sha256 -sign` writes); it is checked against
// the setting "UpdateSigningKey" (Security::KeySetting: DER bytes of an X.509 SubjectPublicKeyInfo). The
// setting has no built-in value: without a deployment key no update applies. Every file to fetch carries its
// SHA-256 digest in the signed manifest, compared with the file's bytes.
#pragma once

#include <cstddef>
#include <memory>

#include "Utils/Text/QXString.h"

namespace Security {
class KeySetting;
}

class UpdateVerifier {
public:
    // The setting of the deployment's update signing key.
    static Security::KeySetting& signingKey();
    // Sets the key from the configuration's "UpdateSigningKey" in "AppConfig", hexadecimal DER text, when
    // given; an empty or malformed text changes nothing.
    static void configureKey(const QXString<char>& hexText);

    // Whether `signature` (DER) is a valid ECDSA P-256 / SHA-256 signature of `data` under `publicKeyDer`. A
    // key on another curve, a malformed key or signature: false. Never throws.
    static bool verify(const void* data, size_t length, const void* signature, size_t signatureLength,
                       const ByteString& publicKeyDer);
    // verify() under the current signing key; false without one.
    static bool verifyWithSigningKey(const void* data, size_t length, const void* signature,
                                     size_t signatureLength);

    // The SHA-256 digest of `data` as 64 lower-case hexadecimal digits.
    static QXString<char> sha256Hex(const void* data, size_t length);

    // A SHA-256 digest fed in pieces.
    class Sha256 {
    public:
        Sha256();
        ~Sha256();
        void update(const void* data, size_t length);
        // The digest of everything fed, as 64 lower-case hexadecimal digits; ends the digest.
        QXString<char> hex();

    private:
        struct Impl;
        std::unique_ptr<Impl> m_impl;
    };
};
