// The client proxy base: the send-proxy modes (1 tunnels without the connection manager unless a specific
// endpoint is set, 0 settles to 2), a specific endpoint reached directly, the 3111 and 3079 texts, and "ping"
// against a server of this process on 127.0.0.1.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Net/Client/IClient.h"
#include "Net/FakeServerTestSupport.h"
#include "Net/SocketTestSupport.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/System/ITime.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"

namespace iclienttest {

using fakeserver::Answer;
using fakeserver::FakeServer;

// Checks which way the client proxy takes to a server, how it reports a failed connection and how
// ping carries values. The NetApp settings are process-wide, so the fixture shuts networking down
// and resets them before and after each test, and a test that needs sockets calls NetApp::init
// itself. Direct requests go over a connection shared through the ConnectionManager to a
// FakeServer, whose lambda reads the request and writes the reply into the same object. Tunnelled
// requests have no connection at all.
class IClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        NetApp::shutdown();
        NetApp::resetSettings();
    }
    void TearDown() override {
        NetApp::shutdown();
        NetApp::resetSettings();
    }
};

TEST_F(IClientTest, TunnelledRequestsLeaveTheManagerAlone) {
    // NetApp::init is left out on purpose: the checks below show that a tunnelled request can be
    // made with no manager and no networking.
    NetApp::sm_AlwaysUseSendProxy = NetApp::kProxyAlways;
    IClient client("Proxy", "Supervisor");
    std::unique_ptr<Request> r(client.makeRequest("getStatus", true));
    EXPECT_TRUE(r->throughTunnel());
    EXPECT_EQ(r->connection(), nullptr);
    EXPECT_EQ(std::string(r->interfaceName()), "Supervisor");
    EXPECT_EQ(std::string(r->command()), "getStatus");
    EXPECT_EQ(ConnectionManager::instance(), nullptr);
    EXPECT_FALSE(NetApp::ready()) << "not even networking was started";

    // Downloads only: requests go directly (and here find no server).
    NetApp::sm_useHTTPForDownloadOnly = true;
    // The mode still says to use the proxy, but the download-only setting overrides it for this
    // request. The direct way needs a connection, so makeRequest throws.
    EXPECT_THROW(std::unique_ptr<Request>(client.makeRequest("getStatus", true)), IException);
}

TEST_F(IClientTest, SpecificEndpointConnectsDirectlyInEveryMode) {
    FakeServer server([](Request& r) {
        r.reset();
        r << std::string("ok");
        return Answer::kReply;
    });
    NetApp::init();
    // The server outlives all three passes while each pass makes a new client. The single
    // connection counted at the end is therefore shared between clients, not just between requests
    // of one client.
    for (int mode : {NetApp::kProxyAlways, NetApp::kProxyAutoDetect, NetApp::kProxyNever}) {
        NetApp::sm_AlwaysUseSendProxy = mode;
        IClient client("Status");
        EXPECT_TRUE(client.useSpecificEndpoint(server.endpoint()));
        EXPECT_EQ(client.useSpecificEndpoint(), server.endpoint());
        std::unique_ptr<Request> r(client.makeRequest("hello", true));
        EXPECT_FALSE(r->throughTunnel());
        ASSERT_NE(r->connection(), nullptr);
        EXPECT_EQ(r->connection()->address(), server.endpoint());
        // The reply arrives in the request object, so invoke has to run before the answer is read
        // from it.
        r->invoke(true, true);
        std::string answer;
        *r >> answer;
        EXPECT_EQ(answer, "ok");
        EXPECT_EQ(NetApp::sm_AlwaysUseSendProxy, mode) << "a specific endpoint settles nothing";
    }
    EXPECT_EQ(server.connections(), 1) << "the manager shares one connection";
}

TEST_F(IClientTest, AutoDetectSettlesToNeverAndLookupFindsNoServerYet) {
    NetApp::init();
    NetApp::sm_AlwaysUseSendProxy = NetApp::kProxyAutoDetect;
    IClient client("Status");
    // An empty endpoint is not taken as a specific one, so the client still has to find its server
    // by name.
    EXPECT_FALSE(client.useSpecificEndpoint(Endpoint::empty));
    try {
        std::unique_ptr<Request>(client.makeRequest("hello", true));
        FAIL() << "a server was found by name";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), 3079);
        EXPECT_EQ(std::string(e.message()),
                  "IClient::assertConnection failed(netConnectionError) for Status");
    }
    // The mode has settled even though the connection failed, so a later request no longer starts
    // from auto-detect.
    EXPECT_EQ(NetApp::sm_AlwaysUseSendProxy, NetApp::kProxyNever);
}

TEST_F(IClientTest, FailureTexts) {
    sockettest::RefusingPort refusing;
    NetApp::init();
    IClient client("LearnerLog", "Log");
    // The port refuses connections, so the failure comes from a real attempt to connect. The
    // message names the client's first argument, "LearnerLog", not the interface "Log".
    client.useSpecificEndpoint(Endpoint("127.0.0.1", refusing.port()));
    try {
        client.assertConnection();
        FAIL();
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), 3079);
        EXPECT_EQ(std::string(e.message()),
                  "IClient::assertConnection failed(netConnectionError) for LearnerLog");
    }
    EXPECT_FALSE(client.connection());

    // The same client and endpoint now fail with 3111 instead of 3079, so the disabled network is
    // noticed ahead of the refused connection.
    NetApp::disableNetwork();
    try {
        client.assertConnection();
        FAIL();
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), 3111);
        EXPECT_EQ(std::string(e.message()),
                  "IClient::assertConnection failed(netNotInitialized) for LearnerLog");
    }
}

TEST_F(IClientTest, PingAnswersWithTheServersTime) {
    std::string lastPayload;
    FakeServer server([&](Request& r) {
        if (std::string(r.command()) != "ping")
            throw IException(static_cast<IException::Code>(3075), "unknown command");
        // The payload must be read before reset, because the reply is then written into the same
        // request.
        IVariant payload;
        r >> payload;
        lastPayload = std::string(payload.toString());
        if (lastPayload == "fail")
            throw IException(static_cast<IException::Code>(3072), "the server refuses");
        r.reset();
        r << ITime(1700000000);
        return Answer::kReply;
    });
    NetApp::init();
    IClient client("Status");
    client.useSpecificEndpoint(server.endpoint());
    // Starts from a value unlike the server's answer, so a ping that returned true without storing
    // the time would be noticed.
    ITime when(5);
    EXPECT_TRUE(client.ping(when, IVariant("hello")));
    EXPECT_EQ(lastPayload, "hello");
    EXPECT_EQ(when, ITime(1700000000));

    // Capturing starts after the successful ping, so the counts below cover the failing one alone.
    CapturedLog log;
    ITime unchanged(5);
    // The server's exception does not reach the caller: ping returns false, leaves the time at 5
    // and logs the server's message once.
    EXPECT_FALSE(client.ping(unchanged, IVariant("fail")));
    EXPECT_EQ(unchanged, ITime(5));
    EXPECT_EQ(log.linesWith("Net: From (IClient::ping): Caught ").size(), 1u);
    EXPECT_EQ(log.linesWith("the server refuses").size(), 1u);
}

} // namespace iclienttest
