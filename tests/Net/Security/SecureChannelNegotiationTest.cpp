// Secure channel negotiation and secure sends against a fake "NetSecurity" server in this process, which
// reads and answers with the server side of Request (getNextMessage, respond) over loopback: the three
// phases of the key exchange, its refusals, the legacy negotiation only when allowed, a broken secure send
// retried once with a new negotiation, and a trace-level log that holds no secret.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include <cryptopp/filters.h>
#include <cryptopp/oids.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <cryptopp/secblock.h>

#include <gtest/gtest.h>

#include "Net/Security/ChannelCiphers.h"
#include "Net/Security/NetSecurity.h"
#include "Net/Security/QXKeyExchange.h"
#include "Net/SocketTestSupport.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Wire/Request.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/ConfigTestSupport.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Values/IException.h"

namespace securechannelnegotiationtest {

using sockettest::LoopbackListener;

class ServerLegacyCipher : public Net::LegacySecureAlgorithm {
public:
    explicit ServerLegacyCipher(const ByteString& passphrase) : Net::LegacySecureAlgorithm(passphrase) {}
};

// The server's side of "NetSecurity" and an "Echo" interface, one connection after another.
class FakeNetSecurity {
public:
    unsigned phase1Status = 1;
    unsigned phase2Status = 0; // 0: answer 2 when this side's agreement succeeds
    unsigned finalStatus = 0;
    bool accepted = true;
    bool legacyAccepted = true;
    bool resetAfterFirstSecureReply = false;
    bool corruptServerKey = false; // a public key of the right length that is no point of the curve
    std::atomic<int> finalPhases{0};

    std::atomic<int> versionRequests{0};
    std::atomic<int> legacyRuns{0};
    std::atomic<int> secureMessages{0};
    std::string lastPassphraseHex;

    FakeNetSecurity() {
        CryptoPP::AutoSeededRandomPool pool;
        m_privateKey.GenerateRandomWithKeySize(pool, 512);
        CryptoPP::RSA::PublicKey publicKey(m_privateKey);
        std::string der;
        CryptoPP::StringSink sink(der);
        publicKey.DEREncode(sink);
        Net::publicKeySetting().set(
            ByteString(reinterpret_cast<const unsigned char*>(der.data()), der.size()));
    }
    ~FakeNetSecurity() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        Net::publicKeySetting().reset();
    }

    void start() {
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p{m_listener.fd(), POLLIN, 0};
                if (poll(&p, 1, 100) != 1)
                    continue;
                const int fd = m_listener.accept();
                if (fd >= 0)
                    serve(fd);
            }
        });
    }
    Endpoint endpoint() const { return m_listener.endpoint(); }

private:
    void serve(int fd) {
        CountedPointer<Connection> conn(new Connection(ISocket(fd), true, Endpoint::empty, Endpoint::empty));
        CountedPointer<Net::AECDHImpl> exchange;
        try {
            while (!m_stop) {
                if (!conn->waitForData(0, 100000))
                    continue;
                Request r(conn.get());
                if (!r.getNextMessage())
                    return;
                if (r.interfaceName() == "NetSecurity" && r.command() == "negotiateECDH") {
                    unsigned char version = 0;
                    unsigned int status = 0;
                    r >> version >> status;
                    if (status == ECDH::VersionRequested) {
                        ++versionRequests;
                        r.reset();
                        r << phase1Status;
                    } else if (status == ECDH::KeyAgreementRequested) {
                        ByteString key;
                        unsigned int length = 0;
                        r >> key >> length;
                        exchange = CountedPointer<Net::AECDHImpl>(
                            new Net::QXKeyExchange(Net::keyxchngCurve(), conn.get(), true));
                        const ECDH::StatusType own = exchange->doKeyAgreement(key, length);
                        r.reset();
                        r << (phase2Status                         ? phase2Status
                              : own == ECDH::KeyAgreementSucceeded ? 2u
                                                                   : unsigned(own));
                        ByteString mine(exchange->publicKey().data(), exchange->publicKey().size());
                        if (corruptServerKey)
                            mine[64] ^= 1;
                        r << mine;
                    } else {
                        ++finalPhases;
                        r.reset();
                        r << finalStatus << accepted;
                        r.respond();
                        if (finalStatus == 0 && accepted)
                            conn->secure(new Net::DefaultSecureAlgorithm(exchange->agreedValue().data(),
                                                                         exchange->agreedValue().size()));
                        continue;
                    }
                    r.respond();
                } else if (r.interfaceName() == "NetSecurity" && r.command() == "negotiate") {
                    ++legacyRuns;
                    unsigned char version = 0;
                    ByteString sealed;
                    r >> version >> sealed;
                    CryptoPP::AutoSeededRandomPool pool;
                    CryptoPP::RSAES_OAEP_SHA_Decryptor decryptor(m_privateKey);
                    std::string passphrase;
                    CryptoPP::StringSource(sealed.data(), sealed.size(), true,
                                           new CryptoPP::PK_DecryptorFilter(
                                               pool, decryptor, new CryptoPP::StringSink(passphrase)));
                    {
                        std::lock_guard<std::mutex> hold(m_mutex);
                        lastPassphraseHex.clear();
                        for (unsigned char c : passphrase) {
                            static const char digits[] = "0123456789abcdef";
                            lastPassphraseHex += digits[c >> 4];
                            lastPassphraseHex += digits[c & 15];
                        }
                    }
                    r.reset();
                    r << legacyAccepted;
                    r.respond();
                    if (legacyAccepted)
                        conn->secure(new ServerLegacyCipher(ByteString(
                            reinterpret_cast<const unsigned char*>(passphrase.data()), passphrase.size())));
                } else {
                    std::string text;
                    r >> text;
                    if (r.secure())
                        ++secureMessages;
                    r.reset();
                    r << text;
                    r.respond();
                    if (resetAfterFirstSecureReply && secureMessages == 1) {
                        // A reset alone (no shutdown first, whose end-of-stream the client could see before
                        // the reset and send into): the client's next send fails at once.
                        const int fd = conn->sock().descriptor();
                        linger l{1, 0};
                        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                        conn->detachSocket();
                        close(fd);
                        return;
                    }
                }
            }
        } catch (const IException&) {
            // The client went away.
        }
    }

    LoopbackListener m_listener;
    CryptoPP::RSA::PrivateKey m_privateKey;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
};

std::string secureEcho(Connection* c, const std::string& text) {
    Request r("Echo", "say", c);
    r.secure(true);
    r << text;
    r.invoke(true, true);
    EXPECT_TRUE(r.secure()); // the reply came enciphered
    std::string back;
    r >> back;
    return back;
}

IException thrownBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const IException& e) {
        return e;
    }
    return IException(IException::kUnknown, "");
}

std::string hex(const unsigned char* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

TEST(SecureChannel, KeyExchangeThenSecureRequestsAndNoSecretInTheLog) {
    FakeNetSecurity server;
    server.start();
    CapturedLog log;
    ConnectionManager::sm_trace = true;
    CountedPointer<Connection> c(new Connection(server.endpoint(), 0));
    ASSERT_TRUE(c->connected());
    EXPECT_EQ(secureEcho(c.get(), "TOPSECRET-one"), "TOPSECRET-one");
    EXPECT_TRUE(c->isSecure());
    EXPECT_EQ(secureEcho(c.get(), "TOPSECRET-two"), "TOPSECRET-two");
    ConnectionManager::sm_trace = false;
    EXPECT_EQ(server.versionRequests, 1); // the second request used the agreed cipher
    EXPECT_EQ(server.secureMessages, 2);
    EXPECT_EQ(log.linesWith("Client (127.0.0.1:" + std::to_string(server.endpoint().port) +
                            ") - Final server response: No error")
                  .size(),
              1u);

    const CountedPointer<Net::AECDHImpl> exchange = c->keyexchnge();
    const std::string secrets[] = {"TOPSECRET", hex(exchange->agreedValue().data(), 8),
                                   hex(exchange->privateKey().data(), 8)};
    for (const std::string& line : log.lines())
        for (const std::string& secret : secrets)
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST(SecureChannel, AnOlderServerNeedsTheLegacyNegotiationAllowed) {
    FakeNetSecurity server;
    server.phase1Status = 0;
    server.start();
    CountedPointer<Connection> c(new Connection(server.endpoint(), 0));
    const IException e = thrownBy([&] { secureEcho(c.get(), "x"); });
    EXPECT_EQ(e.code(), 3115);
    EXPECT_EQ(e.message(), "Key negotiation failure");
    EXPECT_EQ(server.legacyRuns, 0);
    EXPECT_FALSE(c->isSecure());

    CapturedLog log;
    Net::NetSecurity::sm_allowLegacyKeyNegotiation = true;
    EXPECT_EQ(secureEcho(c.get(), "over the legacy cipher"), "over the legacy cipher");
    Net::NetSecurity::sm_allowLegacyKeyNegotiation = false;
    EXPECT_EQ(server.legacyRuns, 1);
    EXPECT_TRUE(c->isSecure());
    EXPECT_NE(dynamic_cast<Net::LegacySecureAlgorithm*>(c->algorithm()), nullptr);
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find(server.lastPassphraseHex), std::string::npos) << line;
}

TEST(SecureChannel, RefusedPhases) {
    {
        FakeNetSecurity server;
        server.phase2Status = 4;
        server.start();
        CountedPointer<Connection> c(new Connection(server.endpoint(), 0));
        const IException e = thrownBy([&] { Net::NetSecurity::negotiateECDH(c.get()); });
        EXPECT_EQ(e.code(), 3115);
        EXPECT_EQ(e.message(), "Key exchange failure. Server initial response: Public key size mismatch");
        EXPECT_FALSE(c->isSecure());
    }
    {
        FakeNetSecurity server;
        server.accepted = false; // status 0, not accepted: nothing is installed
        server.start();
        CountedPointer<Connection> c(new Connection(server.endpoint(), 0));
        EXPECT_FALSE(Net::NetSecurity::negotiateECDH(c.get()));
        EXPECT_FALSE(c->isSecure());
    }
    {
        FakeNetSecurity server;
        server.finalStatus = 9; // outside the table: an empty text
        server.start();
        CountedPointer<Connection> c(new Connection(server.endpoint(), 0));
        const IException e = thrownBy([&] { Net::NetSecurity::negotiateECDH(c.get()); });
        EXPECT_EQ(e.code(), 3115);
        EXPECT_EQ(e.message(), "Key exchange failure. Server response: ");
    }
    {
        // This side's agreement fails: no key to report, so the exchange ends before the final phase.
        FakeNetSecurity server;
        server.corruptServerKey = true;
        server.start();
        CountedPointer<Connection> c(new Connection(server.endpoint(), 0));
        const IException e = thrownBy([&] { Net::NetSecurity::negotiateECDH(c.get()); });
        EXPECT_EQ(e.code(), 3115);
        EXPECT_EQ(e.message(), "Key exchange failure. Client key agreement: Key agreement failed");
        EXPECT_EQ(server.finalPhases, 0);
        EXPECT_FALSE(c->isSecure());
    }
    {
        FakeNetSecurity server;
        server.legacyAccepted = false;
        server.start();
        CountedPointer<Connection> c(new Connection(server.endpoint(), 0));
        EXPECT_FALSE(Net::NetSecurity::negotiate(c.get()));
        EXPECT_FALSE(c->isSecure());
    }
}

TEST(SecureChannel, TheConfigurationAllowsTheLegacyNegotiation) {
    MemoryConfig config;
    Net::NetSecurity::configure(config);
    EXPECT_FALSE(Net::NetSecurity::sm_allowLegacyKeyNegotiation);
    config.insert("AppConfig", "AllowLegacyKeyNegotiation", IVariant(true));
    Net::NetSecurity::configure(config);
    EXPECT_TRUE(Net::NetSecurity::sm_allowLegacyKeyNegotiation);
    config.insert("AppConfig", "AllowLegacyKeyNegotiation", IVariant(false));
    Net::NetSecurity::configure(config);
    EXPECT_FALSE(Net::NetSecurity::sm_allowLegacyKeyNegotiation);
}

TEST(SecureChannel, ABrokenSecureSendIsRetriedOnceWithANewNegotiation) {
    FakeNetSecurity server;
    server.resetAfterFirstSecureReply = true;
    server.start();
    CountedPointer<Connection> c(new Connection(server.endpoint(), 0));
    EXPECT_EQ(secureEcho(c.get(), "first"), "first");
    pollfd p{c->sock().descriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1); // the server reset the connection
    EXPECT_EQ(secureEcho(c.get(), "second"), "second");
    EXPECT_EQ(server.versionRequests, 2);
    EXPECT_TRUE(c->enableReconnect());
}

} // namespace securechannelnegotiationtest
