// Net::DefaultSecureAlgorithm and Net::LegacySecureAlgorithm: the two channel ciphers a connection can hold
// once a secure channel is agreed. Both use Crypto++'s password-based data format (a random salt, an
// encrypted key check, then the data; no MAC) with their own bytes as the passphrase, a fresh encryptor or
// decryptor per call: AES-CBC with SHA-256 and 2500 iterations (the default), or two-key triple DES with
// SHA-1 and 200 iterations (the legacy one). A cipher text made under another passphrase, or damaged, is
// IException 7170. The format has no MAC: it hides the data but does not prove where it came from.
#pragma once

#include <memory>

#include "Net/Security/ASecureConnectionAlgorithm.h"
#include "Utils/Crypto/CryptoFwd.h"
#include "Utils/Text/QXString.h"

namespace Net {

class DefaultSecureAlgorithm : public ASecureConnectionAlgorithm {
public:
    // Copies the key (the agreed value of a key exchange); a null key gives an empty one.
    DefaultSecureAlgorithm(const unsigned char* key, unsigned long length);
    ~DefaultSecureAlgorithm() override;

    int encrypt(const unsigned char* data, unsigned int length, ByteString& out) override;
    int decrypt(const unsigned char* data, unsigned int length, ByteString& out) override;

private:
    std::unique_ptr<CryptoPP::SecByteBlock> m_key; // zeroed when released
};

class LegacySecureAlgorithm : public ASecureConnectionAlgorithm {
public:
    // A new 16-byte passphrase from the operating system's randomness.
    LegacySecureAlgorithm();
    ~LegacySecureAlgorithm() override;

    int encrypt(const unsigned char* data, unsigned int length, ByteString& out) override;
    int decrypt(const unsigned char* data, unsigned int length, ByteString& out) override;

    // The passphrase, which the legacy negotiation sends to the server enciphered under its public key.
    const ByteString& passphrase() const { return m_passphrase; }

protected:
    // A cipher over a known passphrase (the receiving side of a passphrase; fixed inputs for tests).
    explicit LegacySecureAlgorithm(const ByteString& passphrase) : m_passphrase(passphrase) {}

private:
    ByteString m_passphrase;
};

} // namespace Net
