// Reaching servers by interface name: connectToInterface through a fake name server of the test on
// 127.0.0.1 (the interface cache and its aliases, an unknown name), the "InetAddrChanged" notification on a
// change of host only, the own location and the failure list by name.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Net/FakeServerTestSupport.h"
#include "Net/SocketTestSupport.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "TestSupport/CapturingLogger.h"

namespace interfacelookuptest {

using fakeserver::Answer;
using fakeserver::FakeServer;

class InterfaceLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        NetApp::shutdown();
        NetApp::resetSettings();
        NetApp::init();
        ASSERT_NE(NetApp::connMgr(), nullptr);
    }
    void TearDown() override {
        NetApp::shutdown();
        NetApp::resetSettings();
    }
};

TEST_F(InterfaceLookupTest, NamedInterfacesThroughTheNameServiceAndTheCache) {
    sockettest::LoopbackListener supervisor;
    sockettest::RefusingPort refusing;
    int listQueries = 0;
    FakeServer nameServer([&](Request& r) {
        std::string query;
        std::vector<Endpoint> sent;
        r >> query >> sent;
        ++listQueries;
        r.reset();
        std::vector<Endpoint> servers;
        std::set<std::string> names;
        if (query == "Supervisor") {
            servers = {supervisor.endpoint()};
            names = {"Curriculum"};
        } else if (query == "Broken") {
            servers = {Endpoint("127.0.0.1", refusing.port())};
        }
        r << servers << names;
        return Answer::kReply;
    });
    NetApp::nameService(nameServer.endpoint().host, nameServer.endpoint().port);
    ConnectionManager* manager = NetApp::connMgr();
    CapturedLog log;

    CountedPointer<Connection> c = manager->connectToInterface("Supervisor", true);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->address(), supervisor.endpoint());
    EXPECT_EQ(listQueries, 1);
    // Cached under the name and the alias: no more questions.
    EXPECT_TRUE(manager->connectToInterface("Supervisor", true));
    EXPECT_TRUE(manager->connectToInterface("Curriculum", true));
    EXPECT_EQ(listQueries, 1);
    Endpoint internet;
    manager->getLocalAddress(ConnectionManager::cm_sInternet, internet);
    EXPECT_EQ(internet.host, QXString<char>("127.0.0.1"));

    // A name the name server does not know: null, without "Still trying".
    EXPECT_FALSE(manager->connectToInterface("Unknown", true));
    EXPECT_TRUE(log.linesWith("Still trying to get endpoint for interface").empty());
    // A server that cannot be reached: the name service is asked again, at most three times in all.
    listQueries = 0;
    EXPECT_FALSE(manager->connectToInterface("Broken", true));
    EXPECT_EQ(listQueries, 2) << "the second answer offers nothing new";
    EXPECT_EQ(log.linesWith("Still trying to get endpoint for interface Broken").size(), 1u);
    EXPECT_EQ(
        log.linesWith("Unable to connect to 127.0.0.1 (" + std::to_string(refusing.port()) + ").").size(),
        1u);

    // After clearing the cache the name service is asked again.
    manager->clearInterfaceCache();
    listQueries = 0;
    EXPECT_TRUE(manager->connectToInterface("Supervisor", true));
    EXPECT_EQ(listQueries, 1);
}

TEST_F(InterfaceLookupTest, InternetAddressChangesAndLocation) {
    ConnectionManager* manager = NetApp::connMgr();
    int changes = 0;
    struct Counter : ANotifyMethod {
        int* count;
        explicit Counter(int* c) : count(c) {}
        void OnNotify(INotificationMsg&) override { ++*count; }
    } counter(&changes);
    manager->AddListener(ConnectionManager::InetAddrChangedReason(), &counter, false);
    manager->checkInternetAddress("Supervisor", Endpoint("10.0.0.1", 4000));
    EXPECT_EQ(changes, 0) << "the first address is no change";
    manager->checkInternetAddress("Supervisor", Endpoint("10.0.0.1", 4001));
    EXPECT_EQ(changes, 0) << "another port only";
    manager->checkInternetAddress("Download", Endpoint("10.0.0.2", 4001));
    EXPECT_EQ(changes, 1);
    Endpoint e;
    manager->getLocalAddress("Download", e);
    EXPECT_EQ(e, Endpoint("10.0.0.2", 4001));
    EXPECT_EQ(std::string(NetApp::internetIP()), "10.0.0.2");
    manager->RemoveListener(ConnectionManager::InetAddrChangedReason(), &counter);

    IUserLocation where(Endpoint("10.0.0.9", 12000));
    where.proxy = Endpoint("10.0.0.10", 8080);
    manager->setLocation(where);
    manager->getLocalAddress(ConnectionManager::cm_sProxy, e);
    EXPECT_EQ(e, Endpoint("10.0.0.10", 8080));
    EXPECT_EQ(manager->getLocation(), where);
    EXPECT_FALSE(manager->isOnFailureList(ConnectionManager::cm_sProxy));
    // No failure probe may reach for that address: the failure timer's first tick is an hour away, and the
    // list is emptied before the manager goes.
    ConnectionManager::sm_failurePeriodSeconds = 3600;
    ConnectionManager::addToFailureList(Endpoint("10.0.0.10", 8080));
    EXPECT_TRUE(manager->isOnFailureList(ConnectionManager::cm_sProxy));
    EXPECT_FALSE(manager->isOnFailureList("nothing"));
    manager->resetFailureList();
    ConnectionManager::sm_failurePeriodSeconds = 1;
}

} // namespace interfacelookuptest
