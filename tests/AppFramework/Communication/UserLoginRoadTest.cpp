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
#include "TestSupport/RunProgram.h"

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
    superengine::ISuperLog::disableStore(false); // process-wide: the later tests log again
}

} // namespace userloginroadtest
