// "UserStatus" of the course server through the program's own status heartbeat and user-status client: ada's
// heartbeat reports her location and status, the dump shows the latest of each (with the address the server
// saw, whatever the client claims); her activity states and the locations she asks for come back; reports for
// a learner without an open session from that address are refused.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "CourseServer/CourseClientSupport.h"
#include "CourseServer/CourseDump.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/IUserLocation.h"
#include "NetClient/IUserStatus.h"
#include "Supervisor/Status/UserStatus.h"
#include "TestSupport/Threads.h"

namespace userstatusservicetest {

using courseclient::CourseDump;
using courseclient::integer;
using courseclient::length;
using courseclient::text;
using courseclient::waitForDump;
using String = QXString<char>;

class UserStatusServiceTest : public courseclient::CourseClientFixture {
protected:
    void SetUp() override {
        CourseClientFixture::SetUp();
        // The test calls the heartbeat's steps itself.
        superengine::UserStatus::enableTimers(false);
    }
    void TearDown() override {
        superengine::UserStatus::enableTimers(true);
        CourseClientFixture::TearDown();
    }

    // The dump's entry of the learner, or json_value_none.
    static const json_value& learnerIn(const CourseDump& dump, int64_t oid) {
        const json_value& all = dump["userstatus"];
        for (size_t i = 0; i < length(all); ++i)
            if (integer(all[int(i)]["learner"]) == oid)
                return all[int(i)];
        return json_value_none;
    }
    // Sets this installation's location as the login set-up does after making a proxy.
    static void reportLocation(const Endpoint& proxy, const char* observed) {
        IUserLocation location = NetApp::connMgr()->getLocation();
        location.proxy = proxy;
        location.observed = observed;
        NetApp::connMgr()->setLocation(location);
    }
};

TEST_F(UserStatusServiceTest, TheHeartbeatsStatusAndLocationAreKeptAndTheLatestWins) {
    logIn("ada");
    CountedPointer<superengine::UserStatus> status(new superengine::UserStatus(1001));
    const Endpoint listener = NetApp::connMgr()->getLocation().listener;

    // The minute's report, and a status the learner's scene sets. The client claims an address the server
    // does not see.
    reportLocation(Endpoint(), "203.0.113.9");
    status->heartbeat();
    status->updateStatus("in class", ::UserStatus::kOnline);
    EXPECT_TRUE(status->statusCopy()["NetworkActive"].toBool());
    ASSERT_TRUE(waitForDump(
        *m_server, [](const CourseDump& d) { return text(learnerIn(d, 1001)["text"]) == "in class"; }));
    {
        CourseDump dump(m_server->dump());
        const json_value& ada = learnerIn(dump, 1001);
        EXPECT_EQ(text(ada["login"]), "ada");
        EXPECT_EQ(integer(ada["status"]), ::UserStatus::kOnline);
        EXPECT_EQ(text(ada["location"]["listener"]["host"]), std::string(listener.host));
        EXPECT_EQ(integer(ada["location"]["listener"]["port"]), listener.port);
        EXPECT_EQ(text(ada["location"]["proxy"]["host"]), "");
        EXPECT_EQ(text(ada["location"]["observed"]), "127.0.0.1");
        // Nobody else reported anything.
        EXPECT_EQ(length(dump["userstatus"]), 1u) << dump.text();
    }

    // A proxy set up later, and another status: the latest report wins.
    reportLocation(Endpoint("192.0.2.1", 7000), "127.0.0.1");
    status->updateStatus("away", ::UserStatus::kAway);
    status->heartbeat();
    ASSERT_TRUE(waitForDump(*m_server, [](const CourseDump& d) {
        const json_value& ada = learnerIn(d, 1001);
        return text(ada["text"]) == "away" && integer(ada["location"]["proxy"]["port"]) == 7000;
    }));
    CourseDump dump(m_server->dump());
    EXPECT_EQ(integer(learnerIn(dump, 1001)["status"]), ::UserStatus::kAway);
    EXPECT_EQ(text(learnerIn(dump, 1001)["location"]["proxy"]["host"]), "192.0.2.1");

    // Her location as another installation asks for it.
    superengine::UserStatus::LocationMap locations{{1001, IUserLocation()}, {1002, IUserLocation()}};
    EXPECT_EQ(status->getUserLocations(locations), 1);
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_EQ(locations[1001].listener, listener);
    EXPECT_EQ(locations[1001].proxy, Endpoint("192.0.2.1", 7000));
    EXPECT_EQ(std::string(locations[1001].observed), "127.0.0.1");
}

TEST_F(UserStatusServiceTest, ActivityStatesAreKeptPerLearnerAndTheLatestWins) {
    logIn("ada");
    CountedPointer<superengine::UserStatus> status(new superengine::UserStatus(1001));
    using State = ::UserStatus::UserState;
    status->setActivityStates(
        {{"Counting", State{{1001, 1002}, {::UserStatus::kOnline, ::UserStatus::kBusy}}}});
    EXPECT_EQ(status->getActivityState(), 1);
    {
        CourseDump dump(m_server->dump());
        const json_value& counting = learnerIn(dump, 1001)["activityStates"]["Counting"];
        ASSERT_EQ(length(counting["ids"]), 2u) << dump.text();
        EXPECT_EQ(integer(counting["ids"][1]), 1002);
        EXPECT_EQ(integer(counting["statuses"][1]), ::UserStatus::kBusy);
    }
    status->setActivityStates({{"Colours", State{{1001}, {::UserStatus::kAway}}}});
    EXPECT_EQ(status->getActivityState(), 1);
    const std::map<String, State> expected{{"Colours", State{{1001}, {::UserStatus::kAway}}}};
    EXPECT_EQ(status->activityStates(), expected);
    CourseDump dump(m_server->dump());
    const json_value& states = learnerIn(dump, 1001)["activityStates"];
    EXPECT_EQ(length(states), 1u) << dump.text();
    EXPECT_EQ(integer(states["Colours"]["statuses"][0]), ::UserStatus::kAway);
}

TEST_F(UserStatusServiceTest, ReportsForALearnerWithoutAnOpenSessionFromThatAddressAreRefused) {
    logIn("ada");
    // Ben is not logged in: his reports and questions are refused.
    CountedPointer<superengine::UserStatus> ben(new superengine::UserStatus(1002));
    ben->heartbeat();
    ben->updateStatus("in class", ::UserStatus::kOnline);
    EXPECT_TRUE(testsupport::waitFor([&] {
        const std::string log = m_server->log();
        return log.find("Refusing UserStatus::updateStatus for user 1002 from 127.0.0.1") !=
                   std::string::npos &&
               log.find("Refusing UserStatus::setLocation for user 1002") != std::string::npos;
    })) << m_server->log();
    superengine::UserStatus::LocationMap locations{{1001, IUserLocation()}};
    EXPECT_EQ(ben->getUserLocations(locations), 0);
    EXPECT_EQ(locations.size(), 1u);
    ben->setActivityStates({{"Counting", ::UserStatus::UserState{{1002}, {::UserStatus::kOnline}}}});
    EXPECT_EQ(ben->getActivityState(), 0);

    // Ada's report counts until she logs off.
    CountedPointer<superengine::UserStatus> ada(new superengine::UserStatus(1001));
    ada->updateStatus("in class", ::UserStatus::kOnline);
    ASSERT_TRUE(waitForDump(
        *m_server, [](const CourseDump& d) { return text(learnerIn(d, 1001)["text"]) == "in class"; }));
    admin()->logoff();
    ada->updateStatus("gone", ::UserStatus::kOffline);
    EXPECT_TRUE(testsupport::waitFor([&] {
        return m_server->log().find("Refusing UserStatus::updateStatus for user 1001") != std::string::npos;
    })) << m_server->log();
    CourseDump dump(m_server->dump());
    EXPECT_EQ(length(dump["userstatus"]), 1u) << dump.text();
    EXPECT_EQ(text(learnerIn(dump, 1001)["text"]), "in class");
}

} // namespace userstatusservicetest
