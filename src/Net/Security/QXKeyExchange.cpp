/*
 * Runs one side of an elliptic-curve Diffie-Hellman exchange. Construction makes the key pair, so
 * the public key can be sent at once; doKeyAgreement then combines the private key with the peer's
 * public key and stores the shared value. Neither step takes the object's lock, so threads sharing
 * an exchange must hold it around them. The lock's count and time are atomics, readable without
 * waiting for the holder.
 */
#include "Net/Security/QXKeyExchange.h"

#include <cryptopp/eccrypto.h>
#include <cryptopp/ecp.h>
#include <cryptopp/oids.h>
#include <cryptopp/osrng.h>
#include <cryptopp/secblock.h>

#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/ITime.h"

namespace Net {

const char* const pszSERVER = "Server";
const char* const pszCLIENT = "Client";

AECDHImpl::AECDHImpl(const CryptoPP::OID& curve)
    : m_privateKey(std::make_unique<CryptoPP::SecByteBlock>()),
      m_publicKey(std::make_unique<CryptoPP::SecByteBlock>()),
      m_agreedValue(std::make_unique<CryptoPP::SecByteBlock>()),
      m_curve(std::make_unique<CryptoPP::OID>(curve)) {}

AECDHImpl::~AECDHImpl() = default;

// The count goes up only once the mutex is held, so just the outermost call sees 0 and stamps the
// time; a nested call goes from 1 to 2 and keeps the first time.
void AECDHImpl::lock() {
    m_lock.lock();
    if (m_lockCount.fetch_add(1, std::memory_order_acq_rel) == 0)
        m_lockTime.store(ITime().seconds(), std::memory_order_release);
}

void AECDHImpl::unlock() {
    // Without this test a stray call on an unlocked exchange would wrap the count from 0 to
    // 4294967295, and isLocked would answer true.
    if (m_lock.holdCount() == 0)
        return; // not held by this thread
    // Cleared while the mutex is still held; after the release this could wipe the time the next
    // holder has just stored.
    if (m_lockCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        m_lockTime.store(0, std::memory_order_release);
    m_lock.unlock();
}

// The texts stand in the order of the enum's values, so a new status needs its text at that index
// and a higher bound.
const char* AECDHImpl::Status(ECDH::StatusType status) {
    static const char* const texts[] = {"No error",
                                        "Version requested",
                                        "Key agreement requested",
                                        "Key agreement succeeded",
                                        "Public key size mismatch",
                                        "Shared key size mismatch",
                                        "Key agreement failed"};
    return static_cast<uint32_t>(status) < 7 ? texts[status] : "";
}

struct QXKeyExchange::Domain {
    explicit Domain(const CryptoPP::OID& curve) : dh(curve) {}
    CryptoPP::ECDH<CryptoPP::ECP>::Domain dh;
};

QXKeyExchange::QXKeyExchange(const CryptoPP::OID& curve, Connection* connection, bool server)
    : AECDHImpl(curve), m_domain(std::make_unique<Domain>(curve)), m_server(server),
      m_connection(connection) {
    generateKeyPair();
}

// Defined here because unique_ptr can delete Domain only where the struct is complete.
QXKeyExchange::~QXKeyExchange() = default;

// Leaves the parenthesis open for the caller's text to close; a client without a connection gives
// "Client (:0".
QXString<char> QXKeyExchange::who() const {
    StringStream s;
    s << (m_server ? pszSERVER : pszCLIENT) << " (";
    if (m_connection)
        s << m_connection->address().host << ":" << m_connection->address().port;
    else
        s << ":0";
    return s.str();
}

unsigned QXKeyExchange::getAgreedValueLength() const {
    return m_domain ? m_domain->dh.AgreedValueLength() : 0;
}

void QXKeyExchange::generateKeyPair() {
    if (ConnectionManager::sm_trace.load(std::memory_order_relaxed))
        QX_LOG(AppLog::kDebug, "Net", "QXKeyExchange", "generateKeyPair",
               who() << " ) - Initiating new DH key exchange.");
    CryptoPP::AutoSeededRandomPool pool; // seeded from the system; its state is wiped when it goes
    // The blocks get their sizes first because GenerateKeyPair writes into them without checking.
    // CleanNew also zeroes them, so a value agreed with an earlier pair is gone.
    m_privateKey->CleanNew(m_domain->dh.PrivateKeyLength());
    m_publicKey->CleanNew(m_domain->dh.PublicKeyLength());
    m_agreedValue->CleanNew(m_domain->dh.AgreedValueLength());
    m_domain->dh.GenerateKeyPair(pool, *m_privateKey, *m_publicKey);
}

// The result is computed in a local block and stored only on success, so a failed call leaves
// m_agreedValue as it was. Agree takes bare pointers without lengths, hence the size test before
// it: on secp256r1 a 64-byte peer key stops with status 4.
ECDH::StatusType QXKeyExchange::doKeyAgreement(const ByteString& peerKey, unsigned int expectedLength) {
    const bool trace = ConnectionManager::sm_trace.load(std::memory_order_relaxed);
    if (trace)
        QX_LOG(AppLog::kDebug, "Net", "QXKeyExchange", "doKeyAgreement",
               who() << ") - Performing key agreement.");
    ECDH::StatusType status = ECDH::KeyAgreementSucceeded;
    if (expectedLength != 0 && expectedLength != getAgreedValueLength()) {
        status = ECDH::SharedKeySizeMismatch;
    } else if (peerKey.size() != m_domain->dh.PublicKeyLength()) {
        status = ECDH::PublicKeySizeMismatch;
    } else {
        CryptoPP::SecByteBlock peer(peerKey.data(), peerKey.size()); // zeroed when released
        CryptoPP::SecByteBlock agreed(m_domain->dh.AgreedValueLength());
        bool ok = false;
        try {
            // The last argument makes the library validate the peer's point before using it; a
            // rejected point gives false.
            ok = m_domain->dh.Agree(agreed, *m_privateKey, peer, true);
        } catch (const CryptoPP::Exception&) {
            ok = false;
        }
        if (ok)
            m_agreedValue->Assign(agreed);
        else
            status = ECDH::KeyAgreementFailed;
    }
    if (status == ECDH::KeyAgreementSucceeded) {
        if (trace)
            QX_LOG(AppLog::kDebug, "Net", "QXKeyExchange", "doKeyAgreement",
                   who() << ") - Key agreement result: " << Status(status));
    } else {
        QX_LOG(AppLog::kError, "Net", "QXKeyExchange", "doKeyAgreement",
               who() << ") - Key agreement result: " << Status(status));
    }
    return status;
}

} // namespace Net
