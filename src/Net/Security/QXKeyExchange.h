// Net::AECDHImpl and Net::QXKeyExchange: the elliptic-curve Diffie-Hellman key exchange a connection runs
// while it negotiates its secure channel. The exchange makes a key pair when it is made, agrees a value with
// the peer's public key once, and keeps the three key blocks in memory that is zeroed when released. It has a
// counted, recursive lock of its own with the time it was taken.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "Utils/Crypto/CryptoFwd.h"
#include "Utils/Text/QXString.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/SmartBody.h"

class Connection;

namespace ECDH {

// The statuses of a key exchange, as the negotiation exchanges them with the peer.
enum StatusType : uint32_t {
    NoError = 0,
    VersionRequested = 1,
    KeyAgreementRequested = 2,
    KeyAgreementSucceeded = 3,
    PublicKeySizeMismatch = 4,
    SharedKeySizeMismatch = 5,
    KeyAgreementFailed = 6,
};

} // namespace ECDH

namespace Net {

// The role words of log lines.
extern const char* const pszSERVER; // "Server"
extern const char* const pszCLIENT; // "Client"

class AECDHImpl : public CountedBody {
public:
    // Empty key blocks, the curve, unlocked.
    explicit AECDHImpl(const CryptoPP::OID& curve);
    ~AECDHImpl() override;

    AECDHImpl(const AECDHImpl&) = delete;
    AECDHImpl& operator=(const AECDHImpl&) = delete;

    // The length of the agreed value (32 on secp256r1).
    virtual unsigned getAgreedValueLength() const = 0;
    // Agrees a value with the peer's public key; `expectedLength` 0 skips the length test.
    virtual ECDH::StatusType doKeyAgreement(const ByteString& peerKey, unsigned int expectedLength) = 0;
    virtual void lock();
    virtual void unlock();
    virtual bool isLocked() const { return m_lockCount.load(std::memory_order_acquire) != 0; }
    virtual int64_t lockTime() const { return m_lockTime.load(std::memory_order_acquire); }
    virtual void generateKeyPair() = 0;

    // The text of a status; "" for a value outside 0 to 6.
    static const char* Status(ECDH::StatusType status);

    const CryptoPP::SecByteBlock& privateKey() const { return *m_privateKey; }
    // The uncompressed point (65 bytes on secp256r1).
    const CryptoPP::SecByteBlock& publicKey() const { return *m_publicKey; }
    const CryptoPP::SecByteBlock& agreedValue() const { return *m_agreedValue; }
    const CryptoPP::OID& curve() const { return *m_curve; }

protected:
    std::unique_ptr<CryptoPP::SecByteBlock> m_privateKey;
    std::unique_ptr<CryptoPP::SecByteBlock> m_publicKey;
    std::unique_ptr<CryptoPP::SecByteBlock> m_agreedValue;
    std::unique_ptr<CryptoPP::OID> m_curve;
    QX::Mutex m_lock;
    std::atomic<uint32_t> m_lockCount{0};
    std::atomic<int64_t> m_lockTime{0};
};

class QXKeyExchange : public AECDHImpl {
public:
    // Builds the domain of the curve (a prime curve such as secp256r1) and makes a key pair. `connection`
    // (not owned, may be null) and `server` only name the exchange in log lines.
    QXKeyExchange(const CryptoPP::OID& curve, Connection* connection, bool server);
    ~QXKeyExchange() override;

    unsigned getAgreedValueLength() const override;
    // 5 when `expectedLength` is not 0 and differs from the agreed-value length, 4 when the peer key is not
    // as long as a public key, 6 when the agreement fails (a key that is no point of the curve), 3 on
    // success. Never throws.
    ECDH::StatusType doKeyAgreement(const ByteString& peerKey, unsigned int expectedLength) override;
    // A fresh key pair from the operating system's randomness.
    void generateKeyPair() override;

private:
    // "Client (host:port" for log lines.
    QXString<char> who() const;

    struct Domain;
    std::unique_ptr<Domain> m_domain;
    bool m_server;
    Connection* m_connection;
};

} // namespace Net
