// What the application object does around a login: the first activity is started through the Supervisor
// tool (and through the shell tool when no tool takes the command), never when the caller says not to; a
// start scene whose name is no login scene gets the configuration's key shortcuts; the token of a sign-on
// link is kept in the configuration for one frame only; the restart countdown of a self-update counts down on
// the splash screen with the text of its mode, each line logged once (by the splash screen).
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Runtime/IExtensionMgr.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "KelvoryApp/Kelvory.h"
#include "KelvoryApp/SequencerFakes.h"
#include "KelvoryShell/IShellModule.h"
#include "Supervisor/Api/SupervisorCalls.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Config/ConfigChain.h"
#include "Utils/Threads/IThreadMessage.h"

namespace kelvoryloginroadtest {

// The application object over a runtime of the test (no window, no graphics).
class TestKelvory : public Kelvory {
public:
    using Kelvory::Kelvory;
    void adoptRuntime() { m_pRuntime = std::make_unique<IRuntime>(); }
    IRuntime& runtime() { return *m_pRuntime; }
};

// Counts the first activities it is asked to run.
class CountingSupervisor : public supapi::SupervisorCalls {
public:
    void NI_RunFirstActivity() override { ++firstActivities; }
    void RunDefaultActivity() override { ++defaultActivities; }
    int firstActivities = 0;
    int defaultActivities = 0;
};

class KelvoryLoginRoad : public testing::Test {
protected:
    void SetUp() override {
        m_supervisor = std::make_shared<CountingSupervisor>();
        supapi::SupervisorCalls::install([this] { return m_supervisor; });
    }
    void TearDown() override {
        supapi::SupervisorCalls::install(nullptr);
        if (m_app)
            m_app->runtime().SetExtensionMgr(nullptr);
        m_manager.reset();
        m_app.reset();
    }
    // The application with its runtime and, when `withSupervisorTool`, the three linked tool modules (else
    // only the shell module).
    void makeApp(bool withSupervisorTool) {
        m_app = std::make_unique<TestKelvory>(0, nullptr, &m_chain, QXString<char>(m_dir.path()), nullptr);
        m_app->adoptRuntime();
        m_manager = std::make_unique<IExtensionMgr>(&m_app->runtime());
        m_app->runtime().SetExtensionMgr(m_manager.get());
        if (withSupervisorTool)
            Kelvory::registerLinkedModules(*m_manager);
        else
            m_manager->RegisterExtensionsLinked(GetOrrindalMainModule());
    }

    testsupport::ScopedTempDir m_dir;
    QX::ConfigChain m_chain;
    std::shared_ptr<CountingSupervisor> m_supervisor;
    std::unique_ptr<TestKelvory> m_app;
    std::unique_ptr<IExtensionMgr> m_manager;
};

TEST_F(KelvoryLoginRoad, TheFirstActivityStartsThroughTheSupervisorTool) {
    makeApp(true);
    EXPECT_TRUE(m_app->postLogin(true, false));
    EXPECT_EQ(m_supervisor->firstActivities, 0);
    EXPECT_TRUE(m_app->postLogin(true, true));
    EXPECT_EQ(m_supervisor->firstActivities, 1);
    EXPECT_TRUE(m_app->runtime().isToolRunning("Supervisor") != nullptr);
    EXPECT_EQ(m_supervisor->defaultActivities, 0);
}

TEST_F(KelvoryLoginRoad, WithoutTheSupervisorToolTheShellToolRuns) {
    makeApp(false);
    EXPECT_TRUE(m_app->postLogin(true, true));
    EXPECT_EQ(m_supervisor->firstActivities, 0);
    EXPECT_TRUE(m_app->runtime().isToolRunning("OrrindalMain") != nullptr);
}

// A sign-on link while the program runs: the sequencer keeps its token in the configuration for the login
// code and posts it; once the frame that delivered it to the scenes' scripts is over, the kept token goes, so
// that a link nobody took signs nobody in at a later login.
TEST_F(KelvoryLoginRoad, TheTokenOfALinkIsForgottenAfterTheFrameThatDeliveredIt) {
    makeApp(true);
    m_chain.insert("UserConfig", "SSOToken", IVariant("link-token-7"), false);
    IThreadMessage::Post("IAdmin", "SSOLogin", IVariant("link-token-7"));
    m_app->forgetSignOnLinkToken(); // nothing came yet
    EXPECT_EQ(std::string(m_chain.findValue("UserConfig", "SSOToken", IVariant(""), false).toString()),
              "link-token-7");
    IThreadMessage::ProcessQueue();
    EXPECT_EQ(std::string(m_chain.findValue("UserConfig", "SSOToken", IVariant(""), false).toString()),
              "link-token-7");
    m_app->forgetSignOnLinkToken();
    EXPECT_TRUE(m_chain.findValue("UserConfig", "SSOToken", IVariant(""), false).toString().empty());
}

TEST_F(KelvoryLoginRoad, TheRestartCountdownCountsDownOnTheSplashScreen) {
    sequencerfakes::CallLog log;
    sequencerfakes::Faults faults;
    sequencerfakes::RecordingSequencer sequencer(log, faults);
    TestKelvory app(0, nullptr, &m_chain, QXString<char>(m_dir.path()), &sequencer);
    const int before = Kelvory::sm_restartCountdownSeconds;
    Kelvory::sm_restartCountdownSeconds = 2;
    {
        // The splash screen logs what it shows: the countdown adds no second line of its own.
        testsupport::LogCapture captured;
        EXPECT_FALSE(app.informUserOfRestart(2, "Please apply it by hand.", false));
        EXPECT_TRUE(app.informUserOfRestart(1, "", true));
        EXPECT_TRUE(captured.matching("secs").empty());
    }
    Kelvory::sm_restartCountdownSeconds = before;

    std::vector<std::string> statuses;
    for (const std::string& call : log.names())
        if (call.rfind("status ", 0) == 0)
            statuses.push_back(call.substr(7));
    ASSERT_EQ(statuses.size(), 6u);
    EXPECT_EQ(statuses[0], "Please apply it by hand.\nOrrindal will continue in: 2secs");
    EXPECT_EQ(statuses[2], "Please apply it by hand.\nOrrindal will continue in: 0secs");
    EXPECT_EQ(statuses[3],
              "\nAn updated version of Orrindal is required to run.\nHowever, an error has "
              "prevented automatic update. Please try again soon.\n\nOrrindal will shutdown in: 2secs");
    EXPECT_EQ(log.count("splash Show"), 2u);
    EXPECT_EQ(log.count("splash Destroy"), 2u);
    EXPECT_EQ(Kelvory::restartText(0, "", true, 7),
              "\nAn updated version of Orrindal has been downloaded.\n\nOrrindal will restart in: 7secs");
    EXPECT_EQ(Kelvory::restartText(2, "m", true, 3), "m\nOrrindal will restart in: 3secs");
}

} // namespace kelvoryloginroadtest
