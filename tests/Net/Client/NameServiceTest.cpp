// The name-service client against a fake "NameServer" of this process on 127.0.0.1: "LocateServer" and
// "GetServerList" with and without names, queries redirected to another name server on 127.0.0.2 (the
// default port in a network namespace of the test's own), the failures that take the network offline, and
// name servers that close in the middle of a reply, answer garbage or never accept; and the texts of
// host:port; and the client held by the threads that use it while it is replaced or the network disabled.
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Net/Client/NameService.h"
#include "Net/FakeServerTestSupport.h"
#include "Net/SocketTestSupport.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Values/IException.h"

namespace nameservicetest {

using fakeserver::Answer;
using fakeserver::FakeServer;
using Str = QXString<char>;

class NameServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        NetApp::shutdown();
        NetApp::resetSettings();
        if (!testsupport::ownNetworkMode().empty())
            return; // the namespace's interfaces are made by the test first
        NetApp::init();
        ASSERT_TRUE(NetApp::ready());
        ASSERT_NE(ConnectionManager::instance(), nullptr);
    }
    void TearDown() override {
        NetApp::shutdown();
        NetApp::resetSettings();
    }
};

// A name server that knows "Supervisor" at 10.0.0.5:13000 and lists two "Download" servers with the names
// they also carry; it records the last query and the endpoints the client sent.
struct NameServerScript {
    std::string lastQuery;
    std::vector<Endpoint> sentEndpoints;
    std::string lastCommand;

    Answer operator()(Request& r) {
        if (std::string(r.interfaceName()) != "NameServer")
            throw IException(static_cast<IException::Code>(3074), "unknown interface");
        lastCommand = std::string(r.command());
        std::string query;
        r >> query;
        lastQuery = query;
        if (lastCommand == "LocateServer") {
            r.reset();
            if (query == "Supervisor")
                r << std::string("10.0.0.5") << static_cast<unsigned short>(13000);
            else
                r << std::string("") << static_cast<unsigned short>(0);
            return Answer::kReply;
        }
        r >> sentEndpoints;
        r.reset();
        std::vector<Endpoint> servers;
        std::set<std::string> names;
        if (query == "Download") {
            servers = {Endpoint("10.0.0.7", 13001), Endpoint("10.0.0.8", 13002)};
            names = {"Pack", "Update"};
        }
        r << servers << names;
        return Answer::kReply;
    }
};

TEST_F(NameServiceTest, LocateServerAndServerList) {
    NameServerScript script;
    FakeServer server([&](Request& r) { return script(r); });
    NameService ns(server.endpoint().host, server.endpoint().port);

    Str host = "unchanged";
    unsigned short port = 1;
    EXPECT_TRUE(ns.locateServer("Supervisor", host, port));
    EXPECT_EQ(script.lastCommand, "LocateServer");
    EXPECT_EQ(script.lastQuery, "Supervisor");
    EXPECT_EQ(host, Str("10.0.0.5"));
    EXPECT_EQ(port, 13000);
    EXPECT_FALSE(ns.locateServer("Nobody", host, port)) << "port 0 and an empty host";

    std::vector<Endpoint> servers = {Endpoint("10.9.9.9", 1)};
    std::set<Str> names;
    EXPECT_TRUE(ns.findServer("Download", servers, &names));
    EXPECT_EQ(script.lastCommand, "GetServerList");
    ASSERT_EQ(script.sentEndpoints.size(), 1u);
    EXPECT_EQ(script.sentEndpoints[0], Endpoint("10.9.9.9", 1));
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0], Endpoint("10.0.0.7", 13001));
    EXPECT_EQ(servers[1], Endpoint("10.0.0.8", 13002));
    EXPECT_EQ(names, (std::set<Str>{"Pack", "Update"}));

    std::vector<Endpoint> none = {Endpoint("10.9.9.9", 1)};
    EXPECT_FALSE(ns.findServer("Unknown", none, nullptr));
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(server.connections(), 1) << "one shared connection for every query";
    EXPECT_EQ(ns.failureCount(), 0);
}

TEST_F(NameServiceTest, QueriesNamingAnotherNameServer) {
    NameServerScript first;
    NameServerScript second;
    FakeServer main([&](Request& r) { return first(r); });
    FakeServer other([&](Request& r) { return second(r); }, "127.0.0.2");
    NameService ns(main.endpoint().host, main.endpoint().port);
    const std::string otherPort = std::to_string(other.endpoint().port);

    Str host;
    unsigned short port = 0;
    EXPECT_TRUE(ns.locateServer(Str("Supervisor@127.0.0.2:") + otherPort.c_str(), host, port));
    EXPECT_EQ(second.lastQuery, "Supervisor");
    EXPECT_EQ(port, 13000);

    std::vector<Endpoint> servers;
    std::set<Str> names = {"untouched"};
    EXPECT_TRUE(ns.findServer(Str("Download@127.0.0.2:") + otherPort.c_str(), servers, &names));
    EXPECT_EQ(second.lastQuery, "Download");
    EXPECT_EQ(servers.size(), 2u);
    EXPECT_EQ(names, (std::set<Str>{"untouched"})) << "the set is not filled for a redirected query";
    EXPECT_EQ(main.requests(), 0);

    // A redirect with a port that is no port is not sent anywhere.
    EXPECT_FALSE(ns.locateServer("Supervisor@127.0.0.2:70000", host, port));
    EXPECT_FALSE(ns.findServer("Download@127.0.0.2:0", servers, nullptr));
    EXPECT_EQ(main.requests(), 0);
    EXPECT_EQ(second.lastQuery, "Download");
}

// A redirect without a port goes to the default port 12500, which only a namespace of the test's own can
// offer without disturbing this machine.
TEST_F(NameServiceTest, RedirectToTheDefaultPortInANamespace) {
    ORR_TEST_IN_BARE_NETWORK("1");
    ASSERT_EQ(system("ip link set lo up"), 0);
    NetApp::init();
    ASSERT_TRUE(NetApp::ready());
    NameServerScript script;
    FakeServer standard([&](Request& r) { return script(r); }, "127.0.0.2", NameService::defaultPort);
    NameService ns("127.0.0.1", 1);
    Str host;
    unsigned short port = 0;
    EXPECT_TRUE(ns.locateServer("Supervisor@127.0.0.2", host, port));
    EXPECT_EQ(script.lastQuery, "Supervisor");
    EXPECT_EQ(host, Str("10.0.0.5"));
}

// The process-wide client is held by its users: threads asking it keep the one they took alive while another
// thread replaces it again and again (a server whose domain settings move the name service) and finally
// disables the network (the offline switch's path, which released the client under its users). A client
// freed under a user is what the sanitizers of the test builds report.
TEST_F(NameServiceTest, ThreadsKeepTheClientTheyUseWhileItIsReplacedOrTheNetworkGoes) {
    sockettest::RefusingPort refusing;
    const unsigned short port = refusing.port();
    NetApp::nameService("127.0.0.1", port);
    std::atomic<bool> stop{false};
    std::atomic<int> asked{0}, unexpected{0};
    std::vector<std::thread> users;
    for (int t = 0; t < 4; ++t)
        users.emplace_back([&] {
            while (!stop.load()) {
                const std::shared_ptr<NameService> ns = NetApp::nameService();
                Str host;
                unsigned short found = 0;
                try {
                    ns->locateServer("Supervisor", host, found);
                    ++unexpected; // nobody answers on that port
                } catch (const IException& e) {
                    // Refused, or the network is off.
                    if (e.code() != 3079 && e.code() != 3111)
                        ++unexpected;
                }
                if (ns->host() != Str("127.0.0.1") || ns->port() != port)
                    ++unexpected;
                ++asked;
            }
        });
    for (int round = 0; round < 2000; ++round) {
        NetApp::nameService("127.0.0.1", port);
        if (round % 8 == 0)
            std::this_thread::yield();
    }
    const int beforeDisabling = asked.load();
    NetApp::disableNetwork();
    // The users go on a while with the network off.
    while (asked.load() < beforeDisabling + 400)
        std::this_thread::yield();
    stop = true;
    for (std::thread& user : users)
        user.join();
    EXPECT_GT(beforeDisabling, 0);
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_FALSE(NetApp::ready());
}

TEST_F(NameServiceTest, UnreachableNameServerAndTheOfflineSwitch) {
    sockettest::RefusingPort refusing;
    NameService ns("127.0.0.1", refusing.port());
    Str host;
    unsigned short port = 0;
    try {
        ns.locateServer("Supervisor", host, port);
        FAIL() << "no name server, no answer";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), 3079);
        EXPECT_EQ(std::string(e.message()),
                  "NameService::assertConnection failed while connecting to 127.0.0.1 (" +
                      std::to_string(refusing.port()) + ")");
    }
    EXPECT_EQ(ns.failureCount(), 0) << "counted only while the offline switch is on";
    EXPECT_TRUE(NetApp::ready());

    NetApp::sm_allowNSFailShutdown = true;
    // Shutdown on failure counts the loopback interface as unusable: give the scan a usable address.
    NetApp::sm_iplist.clear();
    CapturedLog log;
    auto attempt = [&] {
        try {
            ns.locateServer("Supervisor", host, port);
        } catch (const IException& e) {
            return static_cast<int>(e.code());
        }
        return 0;
    };
    // Whatever the machine's interfaces, the third failure in a row ends with the network off, once.
    EXPECT_EQ(attempt(), 3079);
    const bool stillReady = NetApp::ready();
    if (stillReady) {
        EXPECT_EQ(ns.failureCount(), 1);
        EXPECT_EQ(attempt(), 3079);
        EXPECT_EQ(ns.failureCount(), 2);
        EXPECT_EQ(attempt(), 3079);
        EXPECT_EQ(ns.failureCount(), 0);
        EXPECT_FALSE(NetApp::ready());
        EXPECT_EQ(log.linesWith("***** NETWORK DISABLED for the duration of this session. *****").size(), 1u);
    }
    EXPECT_EQ(log.linesWith("Unable to connect to the Name Server. This is potentially serious.").size(),
              stillReady ? 3u : 1u);
    // Off for good: the next query does not get as far as counting.
    EXPECT_EQ(attempt(), 3111);
    EXPECT_FALSE(NetApp::ready());

    // A new session (networking enabled again): the count starts from 1.
    NetApp::shutdown();
    NetApp::resetSettings();
    NetApp::init();
    ASSERT_TRUE(NetApp::ready());
    if (stillReady) {
        NetApp::sm_allowNSFailShutdown = true;
        EXPECT_EQ(attempt(), 3079);
        EXPECT_EQ(ns.failureCount(), 1);
    }
}

// The three failures and the disabling, on a machine with a usable address: in a namespace with one.
TEST_F(NameServiceTest, ThirdFailureDisablesTheNetworkOnce) {
    ORR_TEST_IN_BARE_NETWORK("1");
    ASSERT_EQ(
        system(
            "ip link set lo up && (ip link add d0 type dummy 2>/dev/null || ip link add d0 type bridge) && "
            "ip link set d0 up && ip addr add 10.9.8.7/24 dev d0"),
        0);
    NetApp::sm_allowNSFailShutdown = true;
    NetApp::init();
    ASSERT_TRUE(NetApp::ready());
    sockettest::RefusingPort refusing;
    NetApp::nameService("127.0.0.1", refusing.port());
    CapturedLog log;
    Str host;
    unsigned short port = 0;
    for (int expected : {1, 2, 0}) {
        try {
            NetApp::nameService()->locateServer("Supervisor", host, port);
            FAIL();
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), 3079);
        }
        if (expected != 0) {
            EXPECT_EQ(NetApp::nameService()->failureCount(), expected);
        }
    }
    EXPECT_FALSE(NetApp::ready());
    EXPECT_EQ(log.linesWith("NETWORK DISABLED").size(), 1u);
    EXPECT_EQ(log.linesWith("Unable to connect to the Name Server after trying 3 times.").size(), 1u);
    EXPECT_EQ(log.linesWith("Try #3").size(), 1u);
}

TEST_F(NameServiceTest, BrokenNameServersGiveTheInvocationsErrors) {
    struct Case {
        const char* what;
        Answer answer;
    };
    for (const Case& c :
         {Case{"closes mid-reply", Answer::kCloseMidReply}, Case{"answers garbage", Answer::kGarbage}}) {
        FakeServer server([&](Request& r) {
            r.reset();
            r << std::string("10.0.0.5") << static_cast<unsigned short>(13000);
            return c.answer;
        });
        NameService ns(server.endpoint().host, server.endpoint().port);
        Str host;
        unsigned short port = 0;
        try {
            ns.locateServer("Supervisor", host, port);
            FAIL() << c.what;
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), 3078) << c.what << ": " << e.message();
        }
        EXPECT_TRUE(host.empty()) << c.what;
    }

    // A name server whose backlog is full never accepts: the connect times out and the endpoint fails.
    sockettest::LoopbackListener full(0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(full.port());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(fd);
    }
    NameService ns("127.0.0.1", full.port());
    Str host;
    unsigned short port = 0;
    try {
        ns.locateServer("Supervisor", host, port);
        FAIL() << "a name server that never accepts answered";
    } catch (const IException& e) {
        EXPECT_TRUE(e.code() == 3079 || e.code() == 3106 || e.code() == 3078)
            << e.code() << " " << e.message();
    }
    for (int fd : fillers)
        close(fd);
}

TEST(NameServiceText, HostAndPortTexts) {
    struct Case {
        const char* text;
        bool result;
        const char* host;
        unsigned short port;
    };
    const Case cases[] = {
        {"10.0.0.5:13000", true, "10.0.0.5", 13000},
        {"10.0.0.5", false, "10.0.0.5", 777},
        {"10.0.0.5:", false, "10.0.0.5", 777},
        {"host:1", true, "host", 1},
        {"host:65535", true, "host", 65535},
        {"host:40000", true, "host", 40000},
        {"host:65536", false, "start", 777},
        {"host:0", false, "start", 777},
        {"host:-1", false, "start", 777},
        {"host:12x", false, "start", 777},
        {"host:99999999999", false, "start", 777},
        {"host:80:90", true, "host", 80},
    };
    for (const Case& c : cases) {
        Str host = "start";
        unsigned short port = 777;
        EXPECT_EQ(NameService::parseHostPort(c.text, host, port), c.result) << c.text;
        EXPECT_EQ(std::string(host), c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
    Endpoint e("old", 4242);
    EXPECT_FALSE(NameService::parseHostPort("newhost", e));
    EXPECT_EQ(e, Endpoint("newhost", 4242));
    EXPECT_TRUE(NameService::parseHostPort("other:99", e));
    EXPECT_EQ(e, Endpoint("other", 99));

    Str name;
    Str host = "h";
    unsigned short port = NameService::defaultPort;
    EXPECT_FALSE(NameService::parseServerHostPort("Supervisor", name, host, port));
    EXPECT_EQ(std::string(name), "Supervisor");
    EXPECT_EQ(std::string(host), "h");
    EXPECT_TRUE(NameService::parseServerHostPort("Supervisor@10.0.0.5", name, host, port));
    EXPECT_EQ(std::string(host), "10.0.0.5");
    EXPECT_EQ(port, NameService::defaultPort);
    EXPECT_TRUE(NameService::parseServerHostPort("Download@10.0.0.5:13000", name, host, port));
    EXPECT_EQ(std::string(name), "Download");
    EXPECT_EQ(port, 13000);
}

} // namespace nameservicetest
