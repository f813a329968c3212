// The login's main road: the real login client against the recording "Security" server on 127.0.0.1 and the
// real Supervisor engine over its routing fixture (tests/data/Supervisor/Engine/road.ini), the messages
// drained by the test as the main thread's frames would.
#include <atomic>
#include <list>
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/Communication/LoginTestSupport.h"
#include "AppFramework/Communication/RoadEntryPoint.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "NetClient/IAdmin.h"
#include "Res/Assets/KeyedRawData.h"
#include "Supervisor/Api/SupervisorServices.h"
#include "Supervisor/Engine/CSupervisor.h"
#include "Supervisor/Engine/EngineLogin.h"
#include "Supervisor/Model/IActivityGraphDefinition.h"
#include "Supervisor/Model/IJoinNode.h"
#include "Supervisor/Model/ModelTestSupport.h"
#include "Supervisor/Routing/AGIniParser.h"
#include "Supervisor/SupervisorTestSupport.h"
#include "TestSupport/Hex.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/Threads.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"

namespace userloginroadtest {

using logintest::LoginConfig;
using logintest::Str;

std::atomic<int> g_prefetches{0};

class CountingEvaluator : public superengine::IEvaluator {
public:
    using IEvaluator::IEvaluator;
    void PreFetchDefaultActivity(bool) override { ++g_prefetches; }
};

class UserLoginRoad : public logintest::LoginFixture {
protected:
    void SetUp() override {
        LoginFixture::SetUp();
        supapi::LoginSupervisor::install(nullptr); // the engine's own, not the recording one
        g_prefetches = 0;
        superengine::IEvaluator::installMaker(
            [](unsigned uid) { return CountedPointer<superengine::IEvaluator>(new CountingEvaluator(uid)); });
        CSupervisor::installEntryPointSource(&logintest::roadEntryPoint);
        CSupervisor::installEngine();
        CSupervisor::createFactories();
        superengine::installLoginSupervisor();
    }
    void TearDown() override {
        CSupervisor::releaseInstance(1234);
        IThreadMessage::ProcessQueue();
        supapi::LoginSupervisor::install(nullptr);
        CSupervisor::installEntryPointSource(nullptr);
        ASupervisorHost::installLookup(nullptr);
        supapi::SupervisorServices::install(nullptr);
        superengine::IEvaluator::installMaker(nullptr);
        LoginFixture::TearDown();
    }

    supervisortest::ScopedRecordingProxies proxies;
    modeltest::FakeDownloadFactory downloads;
};

TEST_F(UserLoginRoad, AnnLogsInLoadsTheRoadAndPreFetches) {
    acceptLogin();
    LoginConfig config({});
    IUserLoggedIn login(nullptr, config.config(), nullptr);
    ASSERT_EQ(login.LoginUser("Ann.school7", "Pw-Secret-41", ""), 0);
    ASSERT_TRUE(logintest::drainLogin(login));

    // The request names "ann" in "school7", byte for byte as the reference script writes it.
    const auto sent = server.received("login");
    ASSERT_EQ(sent.size(), 1u);
    const std::string golden = testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("Communication/login_request_reference.py"),
         listenerHost(), "ann", "Pw-Secret-41", "school7"});
    EXPECT_EQ(testsupport::hex(sent[0].plain) + "\n", golden);
    EXPECT_TRUE(sent[0].secure);

    EXPECT_EQ(
        messages.login(),
        std::vector<std::string>({"Login Status 10", "IAdmin LoadDef0", "Login Status 20", "Login Status 30",
                                  "Login Status 60", "Login Status 100", "IAdmin LoadDef 0"}));
    EXPECT_TRUE(login.IsLoggedIn());
    EXPECT_EQ(config.file("UserConfig", "LastOid"), "1234");
    EXPECT_EQ(config.file("UserConfig", "DefaultDomain"), "school7");
    EXPECT_TRUE(CSupervisor::loaded(1234));
    EXPECT_TRUE(CSupervisor::instance(1234)->GetSchedule());
    EXPECT_EQ(g_prefetches.load(), 1);
}

// The engine's side of the post-login initialisation: the command line's routing file adds a start point to
// the loaded schedule (a failed import adds none), and a shared account's login switches off saving the
// learner data, storing event-log records and the heartbeat.
TEST_F(UserLoginRoad, TheEngineTakesTheRoutingFileAndTheSharedAccountsSwitches) {
    const std::string extra = testsupport::dataPath("Communication/extra_start.ini");
    IRuntime runtime;
    struct Case {
        const char* section; // null: the node of section "main"
        const char* added;   // the start point's name, or null
    } cases[] = {{"Extra.def", "Extra.def"}, {nullptr, "Warmup"}, {"Nowhere", nullptr}};
    acceptLogin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section ? c.section : "main");
        GetOpt options("i:s:u:p:r:d:a:l", false);
        options.appendArg('i', Str(extra));
        if (c.section)
            options.appendArg('s', c.section);
        LoginConfig config({});
        IUserLoggedIn login(&runtime, config.config(), &options);
        login.LoginUser("Ann.school7", "Pw-Secret-41", "");
        ASSERT_TRUE(logintest::drainLogin(login));
        EXPECT_EQ(messages.login().back(), "IAdmin LoadDef 0");
        {
            // Held only while the Supervisor lives: its shutdown unhooks the schedule's nodes.
            const CountedPointer<IActivityGraphDefinition> definition =
                CSupervisor::instance(1234)->GetSchedule()->definition();
            const auto& starts = definition->GetStartingPoints();
            EXPECT_EQ(c.added != nullptr && starts.count(c.added) == 1, c.added != nullptr);
            if (c.added) {
                const CountedPointer<IJoinNode> start = starts.find(c.added)->second;
                EXPECT_EQ(start->UserId(), 1234u);
            }
        }
        CSupervisor::releaseInstance(1234);
        IThreadMessage::ProcessQueue();
    }

    server.answer("auth", golden()["reply_auth_yes"]);
    LoginConfig config({{"UserConfig", {{"SharingAccount", "true"}}}});
    IUserLoggedIn login(nullptr, config.config(), nullptr);
    login.readUserConfigData();
    login.LoginUser("Ann.school7", "Pw-Secret-41", "");
    ASSERT_TRUE(logintest::drainLogin(login));
    EXPECT_EQ(messages.login().back(), "IAdmin LoadDef 0");
    {
        CountedPointer<CSupervisor> supervisor = CSupervisor::instance(1234);
        EXPECT_TRUE(supervisor->GetData()->saveDisabled());
        EXPECT_TRUE(superengine::ISuperLog::storeDisabled());
        EXPECT_TRUE(supervisor->GetUserStatus()->heartbeatDisabled());
    }
    // The event log's switch is process-wide: the shared account's log-off sets it back, so that the next
    // learner's records are stored.
    login.LogoutUser();
    EXPECT_FALSE(superengine::ISuperLog::storeDisabled());
}

// Entry points that come once only, then the routing cache's failure.
std::atomic<int> g_entryPointsLeft{0};
unsigned int entryPointsWhileLeft(unsigned int user, std::list<KeyedRawData>& out) {
    if (g_entryPointsLeft.fetch_sub(1) <= 0)
        return CSuperCache::Failed;
    return logintest::roadEntryPoint(user, out);
}

// A login whose curriculum cannot be loaded after the server accepted the learner leaves no engine behind,
// and an engine an ended session left (a script reached the learner's engine after her log-off had shut it
// down, which made a new one over her closing session) is ended at the next login: either way the next login
// gets an engine of its own, loaded with its learner's curriculum, and no error of an engine already there.
TEST_F(UserLoginRoad, ALoginStartsWithoutAnEngineOfAnEndedSession) {
    acceptLogin();
    CSupervisor::installEntryPointSource(&entryPointsWhileLeft);
    LoginConfig config({});
    // Over a runtime the server's log-off runs on a worker, as in the program.
    IRuntime runtime;
    IUserLoggedIn login(&runtime, config.config(), nullptr);
    testsupport::LogCapture log;
    g_entryPointsLeft = 0;
    login.LoginUser("Ann.school7", "Pw-Secret-41", "");
    ASSERT_TRUE(logintest::drainLogin(login));
    EXPECT_EQ(messages.login().back(), "IAdmin LoadDef 5");
    EXPECT_FALSE(login.IsLoggedIn());
    EXPECT_FALSE(CSupervisor::loaded(1234)) << "the failed login left the learner's engine";

    g_entryPointsLeft = 1;
    messages.clear();
    login.LoginUser("Ann.school7", "Pw-Secret-41", "");
    ASSERT_TRUE(logintest::drainLogin(login));
    EXPECT_EQ(messages.login().back(), "IAdmin LoadDef 0");
    EXPECT_TRUE(log.matching("Supervisor has already instanced user").empty());
    // Her log-off shuts her engine down; a late call makes a new one before the server's log-off, held on its
    // worker here, closes her session.
    ThreadManager::GetThreadPolicy()->pause();
    login.LogoutUser();
    EXPECT_FALSE(CSupervisor::loaded(1234));
    CountedPointer<CSupervisor> stale = CSupervisor::instance(1234);
    ThreadManager::GetThreadPolicy()->resume();
    ASSERT_TRUE(testsupport::waitFor([] { return !IAdmin::instance()->isLoggedIn(); }));
    ASSERT_TRUE(CSupervisor::loaded(1234));

    g_entryPointsLeft = 1;
    messages.clear();
    login.LoginUser("Ann.school7", "Pw-Secret-41", "");
    ASSERT_TRUE(logintest::drainLogin(login));
    EXPECT_EQ(messages.login().back(), "IAdmin LoadDef 0");
    ASSERT_TRUE(CSupervisor::loaded(1234));
    CountedPointer<CSupervisor> fresh = CSupervisor::instance(1234);
    EXPECT_NE(fresh.get(), stale.get());
    EXPECT_TRUE(fresh->GetSchedule());
    EXPECT_FALSE(stale->GetSchedule());
    EXPECT_EQ(log.matching("Ended the engine of user 1234 that an earlier session left.").size(), 1u);
    CSupervisor::installEntryPointSource(&logintest::roadEntryPoint);
}

} // namespace userloginroadtest
