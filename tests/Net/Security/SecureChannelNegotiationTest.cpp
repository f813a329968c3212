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

#include "Net/FakeNetSecurityTestSupport.h"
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

using fakenetsecurity::FakeNetSecurity;
using sockettest::LoopbackListener;

// Makes one enciphered round trip. invoke negotiates a channel first when the connection has no
// cipher yet, so a failed negotiation leaves this function as an IException before any echo is
// read.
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

// Only an IException is caught; kUnknown with an empty message stands for a call that returned
// normally.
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
    // Tracing is switched on before the connection is made, so that the whole negotiation is in
    // the captured log. The flag is static, hence the reset after the second echo.
    ConnectionManager::sm_trace = true;
    CountedPointer<Connection> c(new Connection(server.endpoint(), 0));
    ASSERT_TRUE(c->connected());
    EXPECT_EQ(secureEcho(c.get(), "TOPSECRET-one"), "TOPSECRET-one");
    EXPECT_TRUE(c->isSecure());
    EXPECT_EQ(secureEcho(c.get(), "TOPSECRET-two"), "TOPSECRET-two");
    ConnectionManager::sm_trace = false;
    EXPECT_EQ(server.versionRequests, 1); // the second request used the agreed cipher
    EXPECT_EQ(server.secureMessages, 2);
    // The line is counted, not just found: one negotiation serves both requests, so the final
    // phase may appear only once.
    EXPECT_EQ(log.linesWith("Client (127.0.0.1:" + std::to_string(server.endpoint().port) +
                            ") - Final server response: No error")
                  .size(),
              1u);

    // The connection keeps its exchange after the negotiation, which gives the test the real
    // secrets to look for. "TOPSECRET" covers both messages, and 16 hexadecimal digits of each key
    // are enough to find it in a line.
    const CountedPointer<Net::AECDHImpl> exchange = c->keyexchnge();
    const std::string secrets[] = {"TOPSECRET", hex(exchange->agreedValue().data(), 8),
                                   hex(exchange->privateKey().data(), 8)};
    for (const std::string& line : log.lines())
        for (const std::string& secret : secrets)
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST(SecureChannel, AnOlderServerNeedsTheLegacyNegotiationAllowed) {
    FakeNetSecurity server;
    // With this status in the first phase the fake server plays one that lacks the key exchange,
    // so only the legacy negotiation is left.
    server.phase1Status = 0;
    server.start();
    CountedPointer<Connection> c(new Connection(server.endpoint(), 0));
    // The flag is still false, so the request fails without trying the legacy way, which the run
    // count of 0 confirms.
    const IException e = thrownBy([&] { secureEcho(c.get(), "x"); });
    EXPECT_EQ(e.code(), 3115);
    EXPECT_EQ(e.message(), "Key negotiation failure");
    EXPECT_EQ(server.legacyRuns, 0);
    EXPECT_FALSE(c->isSecure());

    CapturedLog log;
    // The same connection is used again: the failed negotiation has left it open and without a
    // cipher. The flag is static and is set back at once, because other tests start from false.
    Net::NetSecurity::sm_allowLegacyKeyNegotiation = true;
    EXPECT_EQ(secureEcho(c.get(), "over the legacy cipher"), "over the legacy cipher");
    Net::NetSecurity::sm_allowLegacyKeyNegotiation = false;
    EXPECT_EQ(server.legacyRuns, 1);
    EXPECT_TRUE(c->isSecure());
    // The echo alone would succeed with either cipher; the type shows that the legacy one was
    // installed.
    EXPECT_NE(dynamic_cast<Net::LegacySecureAlgorithm*>(c->algorithm()), nullptr);
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find(server.lastPassphraseHex), std::string::npos) << line;
}

// Each block has a server and a connection of its own, so no status or cipher carries over from
// one refusal to the next.
TEST(SecureChannel, RefusedPhases) {
    {
        FakeNetSecurity server;
        // Status 4 is turned into its text, and the exception names the phase in which the server
        // refused.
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
        // A server that declines without an error status leads to false and not to an exception,
        // so callers have to look at the result.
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
        // The server reports success, but its key does not work on this side. The count of final
        // phases shows that the client stops there and sends nothing more.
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
        // A declined legacy negotiation is likewise reported by false, with no cipher installed.
        server.legacyAccepted = false;
        server.start();
        CountedPointer<Connection> c(new Connection(server.endpoint(), 0));
        EXPECT_FALSE(Net::NetSecurity::negotiate(c.get()));
        EXPECT_FALSE(c->isSecure());
    }
}

// Without an entry the flag is false. configure copies the value into a static, so it is called
// again after each change, and the last round leaves false behind for the tests that follow.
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
    // Waits up to 10 seconds for the reset to arrive, without reading from the socket. Otherwise
    // the second request could be sent while the connection still looked whole, and the outcome
    // would depend on timing.
    pollfd p{c->sock().descriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1); // the server reset the connection
    EXPECT_EQ(secureEcho(c.get(), "second"), "second");
    // One version request belongs to the first echo and one to the retry, so the broken send led
    // to exactly one new negotiation. The caller only sees the answer, and reconnecting is still
    // enabled afterwards.
    EXPECT_EQ(server.versionRequests, 2);
    EXPECT_TRUE(c->enableReconnect());
}

} // namespace securechannelnegotiationtest
