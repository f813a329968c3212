// The status, learner-log and listen-proxy clients against recording "UserStatus", "SuperLog" and "Proxy"
// servers on 127.0.0.1: request bytes against tests/data/NetClient/status_reference.py, the merge and
// replacement rules of the replies, the record's wire form and its limits, and the listen proxy turning its
// connection into a relay on which only allowed interfaces are served.
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Net/FakeServerTestSupport.h"
#include "Net/Server/Interface.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/AuthToken.h"
#include "NetClient/AdminTestSupport.h"
#include "NetClient/IAdmin.h"
#include "NetClient/IProxy.h"
#include "NetClient/IUserStatus.h"
#include "NetClient/NSuperLog.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "TestSupport/Hex.h"
#include "TestSupport/RunProgram.h"

namespace statusclientstest {

using admintest::SecurityServer;
using admintest::StoredReply;

constexpr int64_t kStatusServerTime = 1700000500;

ITime fixedStatusClock() {
    return ITime(kStatusServerTime);
}

std::string listenerText() {
    Endpoint listener;
    NetApp::connMgr()->getListenerEndpoint(listener, QXString<char>());
    return std::string(listener.host) + ":" + std::to_string(listener.port);
}

class StatusGolden {
public:
    StatusGolden() {
        std::istringstream lines(testsupport::runProgram(
            {"/usr/bin/python3", testsupport::dataPath("NetClient/status_reference.py"),
             std::string(NetApp::localHost()), std::string(NetApp::localHostIP()),
             std::to_string(kStatusServerTime), listenerText()}));
        std::string name, hex;
        while (lines >> name >> hex)
            m_messages[name] = testsupport::bytes(hex);
    }
    const ByteString& operator[](const std::string& name) const {
        const auto it = m_messages.find(name);
        EXPECT_NE(it, m_messages.end()) << name;
        static const ByteString none;
        return it == m_messages.end() ? none : it->second;
    }

private:
    std::map<std::string, ByteString> m_messages;
};

IUserLocation myLocation() {
    IUserLocation l(Endpoint("10.1.1.5", 4100));
    return l;
}

bool waitForCount(SecurityServer& server, const std::string& command, int count) {
    for (int i = 0; i < 3000; ++i) {
        if (server.count(command) >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class StatusClientsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        NetApp::shutdown();
        NetApp::resetSettings();
        NetApp::init();
        ASSERT_TRUE(NetApp::ready());
        IAdmin::setLocalClock(&fixedStatusClock);
        IAdmin::serverTimeSkew(0);
        golden = std::make_unique<StatusGolden>();
    }
    void TearDown() override {
        IAdmin::setLocalClock(nullptr);
        NetApp::shutdown();
        NetApp::resetSettings();
    }

    std::string requestHex(const std::string& command) {
        const auto all = server.received(command);
        return all.empty() ? std::string() : testsupport::hex(all.back().plain);
    }
    std::string goldenHex(const std::string& name) { return testsupport::hex((*golden)[name]); }

    SecurityServer server;
    std::unique_ptr<StatusGolden> golden;
};

// The two one-way reports and the two questions send the reference bytes; the one-way ones read nothing.
TEST_F(StatusClientsFixture, UserStatusRequestsAndReplyRules) {
    IUserStatus status;
    status.useSpecificEndpoint(server.endpoint());
    server.silence("updateStatus");
    server.silence("setLocation");
    status.updateStatus(5, myLocation(), "in class", static_cast<UserStatus::status>(1));
    status.setLocation(5, myLocation());
    ASSERT_TRUE(waitForCount(server, "updateStatus", 1));
    ASSERT_TRUE(waitForCount(server, "setLocation", 1));
    EXPECT_EQ(requestHex("updateStatus"), goldenHex("request_updateStatus"));
    EXPECT_EQ(requestHex("setLocation"), goldenHex("request_setLocation"));

    // The reply's map is merged even with a false flag: the caller's "Counting" stays, "Reading" is added.
    server.answer("queryActivityState", (*golden)["reply_queryActivityState"]);
    std::map<QXString<char>, UserStatus::UserState> states;
    states["Counting"].m_ids = {1, 2};
    states["Counting"].m_statuses = {static_cast<UserStatus::status>(1), static_cast<UserStatus::status>(0)};
    const UserStatus::UserState mine = states["Counting"];
    EXPECT_FALSE(status.queryActivityState(5, myLocation(), states));
    EXPECT_EQ(requestHex("queryActivityState"), goldenHex("request_queryActivityState"));
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states["Counting"], mine);
    EXPECT_EQ(states["Reading"].m_ids, (std::vector<unsigned int>{4, 5}));
    EXPECT_EQ(states["Reading"].m_statuses,
              (std::vector<UserStatus::status>{static_cast<UserStatus::status>(2),
                                               static_cast<UserStatus::status>(1)}));

    // Locations: an empty map asks nothing; a true reply replaces the map; a false one keeps it.
    std::map<unsigned int, IUserLocation> locations;
    EXPECT_FALSE(status.getUserLocations(5, myLocation(), locations));
    EXPECT_EQ(server.count("getLocations"), 0);
    locations[9] = IUserLocation(Endpoint("10.9.9.9", 1));
    locations[6] = IUserLocation();
    server.answer("getLocations", (*golden)["reply_getLocations_true"]);
    EXPECT_TRUE(status.getUserLocations(5, myLocation(), locations));
    EXPECT_EQ(requestHex("getLocations"), goldenHex("request_getLocations"));
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_EQ(locations[6].proxy, Endpoint("192.0.2.1", 7000));
    server.answer("getLocations", (*golden)["reply_flag_false"]);
    EXPECT_FALSE(status.getUserLocations(5, myLocation(), locations));
    EXPECT_EQ(locations.size(), 1u);
}

ISuperLogRecord sampleRecord() {
    ISuperLogRecord record;
    record.m_startTime = 1700000000;
    record.m_activityName = "Counting";
    record.m_activityCategory = "Math";
    record.m_activityDifficulty = 3;
    record.m_activityScoring = "stars";
    record.m_entries.emplace_back(new ISuperLogEntry("tap", 2, 5, IVariant(int32_t(42))));
    record.m_entries.emplace_back();
    record.m_entries.emplace_back(new ISuperLogEntry("done", 7, 60, IVariant(QXString<char>("ok"))));
    record.m_flag = true;
    return record;
}

// The record goes enciphered with the token, the server time and this host; a null entry is one false byte;
// oid is 0 whatever the reply. A start time past 32 bits is refused before anything is sent.
TEST_F(StatusClientsFixture, LearnerLogRecordUpload) {
    NSuperLog log;
    log.useSpecificEndpoint(server.endpoint());
    const AuthToken token(1234, "TOKEN-log-31");
    unsigned long long oid = 99;
    server.answer("sendLogEx", (*golden)["reply_flag_true"]);
    EXPECT_TRUE(log.sendLogEx(token, sampleRecord(), "session-9", oid));
    EXPECT_EQ(oid, 0u);
    const auto sent = server.received("sendLogEx");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].secure);
    EXPECT_EQ(testsupport::hex(sent[0].plain), goldenHex("request_sendLogEx"));

    server.answer("sendLogEx", (*golden)["reply_flag_false"]);
    oid = 99;
    EXPECT_FALSE(log.sendLogEx(token, sampleRecord(), "session-9", oid));
    EXPECT_EQ(oid, 0u);

    ISuperLogRecord late = sampleRecord();
    late.m_startTime = 4294967296ull;
    try {
        log.sendLogEx(token, late, "session-9", oid);
        FAIL() << "no exception";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), IException::kOutOfRange);
        EXPECT_EQ(std::string(e.message()), "ISuperLogRecord::operator<<");
    }
    EXPECT_EQ(server.count("sendLogEx"), 2);
    late.m_startTime = 4294967295ull; // the largest that fits goes
    server.answer("sendLogEx", (*golden)["reply_flag_true"]);
    EXPECT_TRUE(log.sendLogEx(token, late, "session-9", oid));
}

// A local interface that answers "hello <text>".
class GreetingInterface : public Interface {
public:
    using Interface::Interface;
    bool dispatch(Request& r) override {
        std::string text;
        r >> text;
        r.reset();
        r << "hello " + text;
        return true;
    }
};

// The "Proxy" service of the tests: "makeProxy" from a stored reply; after the one-way "establishConnection"
// it uses the same connection the other way round, asking an allowed interface and "AppControl".
class ProxyService {
public:
    explicit ProxyService(const ByteString& makeProxyReply) : m_reply(makeProxyReply) {
        m_server.handler = [this](Request& r, Connection& c) { handle(r, c); };
        m_server.start();
    }
    Endpoint endpoint() const { return m_server.endpoint(); }

    std::mutex mutex;
    std::map<std::string, ByteString> received;
    std::string greeting;
    int appControlCode = 0;
    std::atomic<bool> done{false};

private:
    void handle(Request& r, Connection& c) {
        {
            std::lock_guard<std::mutex> hold(mutex);
            received[r.command()] = r.buffer().m_buffer;
        }
        if (r.command() == "makeProxy") {
            StoredReply reply(&c, m_reply, false);
            reply.respond();
            return;
        }
        if (r.command() != "establishConnection")
            return;
        try {
            Request hello("PeerGroup.test", "hello", &c);
            hello << std::string("relay");
            hello.invoke(true, true);
            std::string answer;
            hello >> answer;
            std::lock_guard<std::mutex> hold(mutex);
            greeting = answer;
        } catch (const IException& e) {
            std::lock_guard<std::mutex> hold(mutex);
            greeting = "error " + std::to_string(e.code());
        }
        try {
            Request control("AppControl", "quit", &c);
            control << std::string("now");
            control.invoke(true, true);
        } catch (const IException& e) {
            std::lock_guard<std::mutex> hold(mutex);
            appControlCode = e.code();
        }
        done = true;
    }

    ByteString m_reply;
    fakenetsecurity::FakeNetSecurity m_server;
};

// The listen proxy: one instance only; no relay endpoint means no connection; after "makeProxy" the
// announcement goes one-way to the "Proxy" server and the connection turns into a relay that serves the peer
// group's interface and refuses "AppControl".
TEST_F(StatusClientsFixture, ListenProxyTurnsItsConnectionIntoARelay) {
    admintest::RecordingGroup group;
    LocalPeerGroup::install(&group);
    ConnectionManager::relayInterfaces({});
    ConnectionManager::addInterface(new GreetingInterface("PeerGroup.test"));
    ConnectionManager::addInterface(new GreetingInterface("AppControl"));

    ProxyService service((*golden)["reply_makeProxy_true"]);
    fakeserver::FakeServer nameServer([&](Request& r) {
        std::string query;
        std::vector<Endpoint> sent;
        r >> query >> sent;
        r.reset();
        std::vector<Endpoint> servers;
        if (query == "Proxy")
            servers = {service.endpoint()};
        r << servers << std::set<std::string>();
        return fakeserver::Answer::kReply;
    });
    NetApp::nameService(nameServer.endpoint().host, nameServer.endpoint().port);

    IProxy* proxy = IProxy::instance();
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(IProxy::instance(), proxy);
    try {
        IProxy second;
        FAIL() << "a second instance";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), IException::kNet);
        EXPECT_EQ(std::string(e.message()), "Proxy not created.");
    }

    EXPECT_FALSE(proxy->establishConnection(5)); // no relay endpoint yet
    try {
        proxy->transformToServer();
        FAIL() << "no connection to turn";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), IException::netConnectionError);
        EXPECT_EQ(std::string(e.message()), "IProxy::transformToServer failed");
    }

    proxy->useSpecificEndpoint(service.endpoint());
    Endpoint relay;
    ASSERT_TRUE(proxy->makeProxy(5, relay));
    EXPECT_EQ(relay, Endpoint("192.0.2.1", 7000));
    ASSERT_TRUE(proxy->establishConnection(5));
    for (int i = 0; i < 3000 && !service.done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(service.done);
    // The listener endpoint the announcement carries is read when it is sent (its host follows the address
    // this installation reached the servers from), so the reference is made again now.
    const StatusGolden now;
    {
        std::lock_guard<std::mutex> hold(service.mutex);
        EXPECT_EQ(testsupport::hex(service.received["makeProxy"]), goldenHex("request_makeProxy"));
        EXPECT_EQ(testsupport::hex(service.received["establishConnection"]),
                  testsupport::hex(now["request_establishConnection"]));
        EXPECT_EQ(service.greeting, "hello relay");
        EXPECT_EQ(service.appControlCode, 3074);
    }
    EXPECT_TRUE(proxy->relayConnection()->relay());
    EXPECT_EQ(ConnectionManager::relayInterfaces(), (std::set<QXString<char>>{"PeerGroup.test"}));

    // "AppControl" is never served on a relay, even when listed.
    ConnectionManager::relayInterfaces({"AppControl", "PeerGroup.test"});
    EXPECT_FALSE(ConnectionManager::relayAllows("AppControl"));
    EXPECT_TRUE(ConnectionManager::relayAllows("PeerGroup.test"));

    delete IProxy::instance();
    EXPECT_EQ(IProxy::sm_gProxy, nullptr);
    ConnectionManager::removeInterface("PeerGroup.test");
    ConnectionManager::removeInterface("AppControl");
    ConnectionManager::relayInterfaces({});
    LocalPeerGroup::install(nullptr);
}

} // namespace statusclientstest
