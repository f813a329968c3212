// Logging a user off against the recording "Security" server on 127.0.0.1: the log-off scene queued by the
// Supervisor's log-off and driven by the runtime's frames (texts, the user's Supervisor shut down, one server
// "logoff", one "IAdmin"/"Logoff", the script machine restarted, the login screen, auto-login ending the
// application first), the controller's destructor in its situations, and the scene's messages.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Communication/Api/UserLogin.h"
#include "AppFramework/Communication/LoginTestSupport.h"
#include "AppFramework/Communication/LogoffScene.h"
#include "AppFramework/Communication/RoadEntryPoint.h"
#include "AppFramework/Framework/Runtime/RuntimeFakes.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/IVisualText.h"
#include "Platform/ShellEvents.h"
#include "Supervisor/Api/SupervisorServices.h"
#include "Supervisor/Engine/EngineLogin.h"
#include "Supervisor/Engine/RuntimeAdapters.h"
#include "Supervisor/SupervisorTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RecordingShell.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/Threads.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"

namespace logofftest {

using logintest::LoginFixture;
using logintest::Str;
using Lines = std::vector<std::string>;

std::atomic<int> g_sleeps{0};
void countingSleep(unsigned long) {
    ++g_sleeps;
}

// A runtime the test gives an application object; `beginDestroying` stands for its destructor having begun.
class AppRuntime : public runtimefakes::TestRuntime {
public:
    void setApp(IAppFramework* app) { m_pApp = app; }
    void beginDestroying() { m_bDestroying = true; }
};

// The application object: its login controller over the runtime (reading the test's configuration, whose
// key file is the test program's), and the three calls the scene makes, recorded. LogUserOut replaces the
// controller as the program's does; the fresh one reads its record again when the test says so (that is where
// the auto-login flag comes from).
class LogoffApp : public nettest::TestApp {
public:
    LogoffApp(const std::string& dir, const nettest::Ini& ini) : TestApp(dir, {}), config(ini) {}
    ~LogoffApp() override {
        UserLogin::install(nullptr);
        login.reset();
    }
    void makeLogin(IRuntime* runtime) {
        login = std::make_unique<IUserLoggedIn>(runtime, config.config(), nullptr);
        UserLogin::install(login.get());
    }
    bool LogUserOut() override {
        note("LogUserOut");
        refuseWhenAsked();
        if (!login || !login->IsLoggedIn())
            return true;
        Str name;
        login->GetCurrentUsername(name);
        IRuntime* runtime = theRuntime;
        UserLogin::install(nullptr);
        login.reset();
        makeLogin(runtime);
        if (readRecordAgain)
            login->readUserConfigData();
        login->SetCurrentUsername(name);
        return true;
    }
    bool FindLoginScene() override {
        note("FindLoginScene");
        refuseWhenAsked();
        return found;
    }
    bool ShowLoginScreen(bool show, bool runFirst) override {
        note("ShowLoginScreen " + std::to_string(show) + " " + std::to_string(runFirst) + " after " +
             std::to_string(shell != nullptr ? shell->exits : -1) + " exits");
        refuseWhenAsked();
        return true;
    }
    Lines calls() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_calls;
    }

    logintest::LoginConfig config;
    std::unique_ptr<IUserLoggedIn> login;
    std::atomic<bool> found{true};
    bool readRecordAgain = false;
    // Each of the three calls throws.
    std::atomic<bool> refuse{false};
    testsupport::RecordingShell* shell = nullptr;

private:
    void refuseWhenAsked() {
        if (refuse)
            throw IException(static_cast<IException::Code>(3072), "refused by the test");
    }
    void note(const std::string& call) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_calls.push_back(call);
    }
    std::mutex m_mutex;
    Lines m_calls;
};

class Logoff : public LoginFixture {
protected:
    void TearDown() override {
        IUserLoggedIn::setWaitSleep(nullptr);
        ThreadManager::GetThreadPolicy()->resume();
        LoginFixture::TearDown();
    }
    int logoffMessages() {
        int n = 0;
        for (const std::string& line : messages.seen())
            n += line == "IAdmin Logoff";
        return n;
    }
    // Logs Ann in through the controller and drains the login's messages.
    void loginAnn(IUserLoggedIn& login) {
        acceptLogin();
        ASSERT_EQ(login.LoginUser("Ann.oak.school", "Pw-Secret-41", ""), 0);
        ASSERT_TRUE(logintest::drainLogin(login));
        ASSERT_TRUE(login.IsLoggedIn());
        messages.clear();
        supervisor.reset();
    }
};

TEST_F(Logoff, TheSceneLogsOffRestartsAndShowsTheLoginScreen) {
    struct Case {
        const char* name;
        bool found;
        bool autoLogin;
    } cases[] = {{"first scene found", true, false},
                 {"first scene missing", false, false},
                 {"auto-login", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedTempDir dir;
        nettest::Ini ini = {{"UserConfig", {{"RememberLastUser", "1"}}}};
        if (c.autoLogin)
            ini["UserConfig"]["AutoLogin"] = "1";
        testsupport::RecordingShell shell;
        runtimefakes::RecordingMachine machine;
        AppRuntime runtime;
        LogoffApp app(dir.path(), ini);
        app.shell = &shell;
        app.found = c.found;
        app.readRecordAgain = c.autoLogin;
        runtime.setApp(&app);
        app.makeLogin(&runtime);
        loginAnn(*app.login);
        const int serverLogoffs = server.count("logoff");

        // The Supervisor's log-off queues the scene the program installs.
        superengine::RuntimeLogoff::installSceneMaker(&LogoffScene::make);
        superengine::RuntimeLogoff().queueLogoffScene();
        Lines texts;
        LogoffScene* scene = nullptr;
        const bool shown = logintest::drainUntil([&] {
            runtime.RunGameLoop();
            scene = dynamic_cast<LogoffScene*>(runtime.GetDesktopScene());
            if (scene != nullptr && scene->GetMessageNode() != nullptr) {
                const std::string text(scene->GetMessageNode()->GetText());
                if (texts.empty() || texts.back() != text)
                    texts.push_back(text);
            }
            return scene != nullptr && scene->GetState() == 6;
        });
        ASSERT_TRUE(shown);
        superengine::RuntimeLogoff::installSceneMaker(nullptr);

        EXPECT_EQ(texts, (Lines{"Logging Off...", "Getting initial scene...", "Running initial scene..."}));
        const std::string exitsBefore = c.autoLogin ? "1" : "0";
        EXPECT_EQ(app.calls(), (Lines{"LogUserOut", "FindLoginScene",
                                      "ShowLoginScreen 1 0 after " + exitsBefore + " exits"}));
        EXPECT_EQ(shell.exits, c.autoLogin ? 1 : 0);
        EXPECT_EQ(supervisor.calls(), Lines{"shutdown 1234"});
        EXPECT_EQ(server.count("logoff") - serverLogoffs, 1);
        EXPECT_EQ(logoffMessages(), 1);
        EXPECT_EQ(machine.m_lifecycle, (Lines{"kill", "start"}));
        EXPECT_EQ(app.config.file("UserConfig", "LastOid"), "1234");
        EXPECT_EQ(app.config.file("UserConfig", "UserName"), "ann");
        // The fresh controller remembers the name and nobody is logged in.
        ASSERT_NE(app.login, nullptr);
        EXPECT_FALSE(app.login->IsLoggedIn());
        Str name;
        app.login->GetCurrentUsername(name);
        EXPECT_EQ(std::string(name), "ann");
        runtime.PurgeAllScenes();
        runtime.setApp(nullptr);
        supervisor.reset();
    }
}

TEST_F(Logoff, TheDestructorInEachSituation) {
    IUserLoggedIn::setWaitSleep(&countingSleep);
    struct Case {
        const char* name;
        bool login;        // a user is logged in when the controller goes
        bool gate;         // a login is posted but held before it starts
        bool slowServer;   // a login waits for the server's reply past the destructor's wait
        bool dyingRuntime; // the runtime is being destroyed
        bool logoffThrows; // the server refuses the log-off
        int sleeps;
        int serverLogoffs; // during the destructor and after
        int logoffMessages;
        bool supervisorShutdown; // the late login's undo ends the learner's engine too, whether it was made
                                 // or not
    } cases[] = {
        {"nobody logged in", false, false, false, false, false, 0, 0, 0, false},
        {"login held at a gate", false, true, false, false, false, 0, 0, 0, false},
        {"server slower than the wait", false, false, true, false, false, 100, 1, 0, true},
        {"runtime being destroyed", true, false, false, true, false, 0, 1, 1, true},
        {"log-off refused", true, false, false, false, true, 0, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedTempDir dir;
        AppRuntime runtime;
        LogoffApp app(dir.path(), {{"UserConfig", {{"RememberLastUser", "1"}}}});
        auto* login = new IUserLoggedIn(&runtime, app.config.config(), nullptr);
        if (c.login)
            loginAnn(*login);
        supervisor.reset();
        messages.clear();
        g_sleeps = 0;
        server.answer("logoff", golden()["reply_logoff"]);
        if (c.logoffThrows)
            server.fail("logoff", 3075);
        const int logoffs = server.count("logoff");
        std::promise<void> reply;
        std::promise<void> asked;
        if (c.gate) {
            acceptLogin();
            ThreadManager::GetThreadPolicy()->pause();
            login->LoginUser("Ann.oak.school", "Pw-Secret-41", "");
        }
        if (c.slowServer) {
            std::shared_future<void> released = reply.get_future().share();
            server.answerWith("login", [released, &asked](Request& r) {
                asked.set_value();
                released.wait();
                logintest::writeLoginOk(r);
            });
            login->LoginUser("Ann.oak.school", "Pw-Secret-41", "");
            ASSERT_EQ(asked.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
        }
        if (c.dyingRuntime)
            runtime.beginDestroying();

        delete login;
        // The destructor's log-off happened on this thread, whether the runtime lives or not: it reached the
        // server and its message is queued, so no worker is left to call the server's client after the
        // process's exit has deleted it.
        IThreadMessage::ProcessQueue();
        if (c.login) {
            EXPECT_EQ(server.count("logoff") - logoffs, 1);
            EXPECT_EQ(logoffMessages(), 1);
        }
        EXPECT_EQ(g_sleeps.load(), c.sleeps);

        if (c.gate) {
            ThreadManager::GetThreadPolicy()->resume();
            EXPECT_TRUE(
                testsupport::waitFor([] { return ThreadManager::GetThreadPolicy()->numberWorking() == 0; }));
        }
        if (c.slowServer) {
            // The login ends on the shared state alone: it finds the controller gone and logs off again.
            reply.set_value();
            EXPECT_TRUE(logintest::drainUntil([&] { return server.count("logoff") - logoffs == 1; }));
            EXPECT_TRUE(
                testsupport::waitFor([] { return ThreadManager::GetThreadPolicy()->numberWorking() == 0; }));
        }
        if (c.logoffMessages > 0) {
            EXPECT_TRUE(logintest::drainUntil([&] { return logoffMessages() == c.logoffMessages; }));
        }
        EXPECT_TRUE(
            testsupport::waitFor([] { return ThreadManager::GetThreadPolicy()->numberWorking() == 0; }));
        IThreadMessage::ProcessQueue();
        EXPECT_EQ(logoffMessages(), c.logoffMessages);
        EXPECT_EQ(server.count("logoff") - logoffs, c.serverLogoffs);
        EXPECT_EQ(supervisor.called("shutdown 1234"), c.supervisorShutdown);
        if (c.gate) {
            // The held login never ran: no server login, no outcome.
            for (const std::string& line : messages.seen())
                EXPECT_EQ(line.rfind("IAdmin LoadDef", 0), std::string::npos) << line;
        }
        const std::string lastOid = app.config.file("UserConfig", "LastOid");
        EXPECT_EQ(lastOid, c.login ? "1234" : "<none>");
    }
}

// A log-off over a live runtime closes the server's session on a worker; a login that comes first (a script
// logs the next learner in at once, or a login over a learner ends her session first) has opened another
// session by then, which the late log-off leaves open: it closes only the session it was posted for. Its
// "Logoff" message still comes.
TEST_F(Logoff, ALateServerLogOffLeavesTheNextSessionOpen) {
    testsupport::ScopedTempDir dir;
    AppRuntime runtime;
    LogoffApp app(dir.path(), {});
    IUserLoggedIn login(&runtime, app.config.config(), nullptr);
    loginAnn(login);
    const int logoffs = server.count("logoff");
    testsupport::LogCapture log;
    ThreadManager::GetThreadPolicy()->pause();
    login.LogoutUser(); // its server call waits on the held worker
    EXPECT_FALSE(login.IsLoggedIn());
    // The next session opens on this thread, before the worker runs.
    EXPECT_EQ(login.RemoteLoginUser("ann", "Pw-Secret-41", "oak.school"), 0);
    ThreadManager::GetThreadPolicy()->resume();
    EXPECT_TRUE(logintest::drainUntil([&] { return logoffMessages() == 1; }));
    EXPECT_TRUE(testsupport::waitFor([] { return ThreadManager::GetThreadPolicy()->numberWorking() == 0; }));
    EXPECT_EQ(server.count("logoff"), logoffs);
    EXPECT_TRUE(login.IsLoggedIn());
    EXPECT_TRUE(IAdmin::instance()->isLoggedIn());
    EXPECT_EQ(log.matching("A later login opened another session meanwhile: it stays logged in.").size(), 1u);
}

TEST_F(Logoff, MessagesSetTheStateWhateverItWas) {
    runtimefakes::RecordingMachine machine;
    AppRuntime runtime;
    struct Case {
        const char* msgClass;
        const char* command;
        int before;
        bool handled;
        int after;
    } cases[] = {
        {"IAdmin", "Logoff", 0, true, 3},        {"IAdmin", "Logoff", 1, true, 3},
        {"IAdmin", "DownloadLogin", 0, true, 5}, {"IAdmin", "DownloadLogin", 2, true, 5},
        {"Login", "Logoff", 0, false, 0},        {"Other", "DownloadLogin", 2, false, 2},
        {"IAdmin", "LoadDef", 2, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.msgClass) + " " + c.command + " in state " + std::to_string(c.before));
        auto* scene = new LogoffScene();
        runtime.SubmitDesktopScene(scene, true);
        while (scene->GetState() < c.before)
            scene->UpdateTraversal(IUpdateContext());
        // The command is looked up by its text, as a message from a worker arrives.
        CountedPointer<IThreadMessage> message(
            new IThreadMessage(UniqueString::Get(c.msgClass), UniqueString::Get(c.command), IVariant()));
        EXPECT_EQ(scene->HandleThreadMessage(message), c.handled);
        EXPECT_EQ(scene->GetState(), c.after);
        runtime.PurgeAllScenes();
    }
}

// No wait of the scene lasts for good: a server's log-off that never announces its end (a worker held by a
// server that does not answer) and a search for the first scene that never reports are each given up after
// their bound, logged, and the sequence goes on to the login screen; the late message changes nothing.
TEST_F(Logoff, WaitsThatNeverEndAreGivenUpAndTheSequenceGoesOn) {
    testsupport::ScopedTempDir dir;
    runtimefakes::RecordingMachine machine;
    AppRuntime runtime;
    LogoffApp app(dir.path(), {});
    runtime.setApp(&app);
    const std::chrono::milliseconds before = LogoffScene::stepLimit();
    LogoffScene::setStepLimit(std::chrono::milliseconds(300));
    // The search for the first scene is posted on the default policy, held so that it never reports.
    ThreadManager::GetThreadPolicy()->pause();
    testsupport::LogCapture log;
    auto* scene = new LogoffScene();
    runtime.SubmitDesktopScene(scene, true);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            scene->UpdateTraversal(IUpdateContext());
            return scene->GetState() == 6;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(20)));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900)) << "300 + 600 ms";
    EXPECT_EQ(log.matching("The server's log-off did not end within 300 ms; the log-off goes on without it.")
                  .size(),
              1u);
    EXPECT_EQ(log.matching("The search for the first scene did not end within 600 ms").size(), 1u);
    EXPECT_EQ(app.calls(), (Lines{"LogUserOut", "ShowLoginScreen 1 0 after -1 exits"}));
    // The messages that come late are taken and change nothing.
    CountedPointer<IThreadMessage> late(new IThreadMessage(IUserLoggedIn::GetAdminMsgClass(),
                                                           IUserLoggedIn::GetMsgCommandLogoff(), IVariant()));
    EXPECT_TRUE(scene->HandleThreadMessage(late));
    EXPECT_EQ(scene->GetState(), 6);
    LogoffScene::setStepLimit(before);
    ThreadManager::GetThreadPolicy()->resume();
    // The held search runs now and reaches the application: it ends before the application does.
    EXPECT_TRUE(testsupport::waitFor([&] { return app.calls().size() == 3; }));
    runtime.PurgeAllScenes();
    runtime.setApp(nullptr);
}

TEST_F(Logoff, AStepThatThrowsIsLoggedAndTheSequenceGoesOn) {
    testsupport::ScopedTempDir dir;
    runtimefakes::RecordingMachine machine;
    AppRuntime runtime;
    LogoffApp app(dir.path(), {});
    app.refuse = true;
    runtime.setApp(&app);
    testsupport::LogCapture log;
    auto* scene = new LogoffScene();
    runtime.SubmitDesktopScene(scene, true);
    scene->UpdateTraversal(IUpdateContext());
    scene->UpdateTraversal(IUpdateContext());
    EXPECT_EQ(scene->GetState(), 2);
    EXPECT_TRUE(log.waitFor("while logging the user off"));
    IThreadMessage::Post(IUserLoggedIn::GetAdminMsgClass(), IUserLoggedIn::GetMsgCommandLogoff(), IVariant());
    IThreadMessage::ProcessQueue();
    scene->UpdateTraversal(IUpdateContext());
    EXPECT_EQ(scene->GetState(), 4);
    // The search throws on its worker: "DownloadLogin" comes with false all the same.
    ASSERT_TRUE(logintest::drainUntil([&] { return scene->GetState() == 5; }));
    EXPECT_TRUE(log.waitFor("while looking for the login scene"));
    scene->UpdateTraversal(IUpdateContext());
    EXPECT_EQ(scene->GetState(), 6);
    EXPECT_TRUE(log.waitFor("while showing the login screen"));
    EXPECT_EQ(app.calls(), (Lines{"LogUserOut", "FindLoginScene", "ShowLoginScreen 1 0 after -1 exits"}));
    runtime.PurgeAllScenes();
    runtime.setApp(nullptr);
}

// The whole road: Ann logs in through the real Supervisor engine, and that engine's own log-off puts the
// scene up in a runtime whose shell events come from SDL's dummy video driver; the frames run the scene to
// the login screen.
class LogoffRoad : public Logoff {
protected:
    void SetUp() override {
        Logoff::SetUp();
        supapi::LoginSupervisor::install(nullptr); // the engine's own, not the recording one
        CSupervisor::installEntryPointSource(&logintest::roadEntryPoint);
        CSupervisor::installEngine();
        CSupervisor::createFactories();
        superengine::installLoginSupervisor();
        superengine::installRuntimeAdapters();
        std::string error;
        ASSERT_TRUE(Platform::InitShellEvents(error)) << error;
    }
    void TearDown() override {
        Platform::QuitShellEvents();
        superengine::RuntimeLogoff::installSceneMaker(nullptr);
        superengine::LogoffScene::install(nullptr);
        superengine::ActionRuntime::install(nullptr);
        CSupervisor::releaseInstance(1234);
        IThreadMessage::ProcessQueue();
        supapi::LoginSupervisor::install(nullptr);
        CSupervisor::installEntryPointSource(nullptr);
        ASupervisorHost::installLookup(nullptr);
        supapi::SupervisorServices::install(nullptr);
        Logoff::TearDown();
    }

    testsupport::ScopedEnv m_video{"SDL_VIDEODRIVER", std::string("dummy")};
    supervisortest::ScopedRecordingProxies proxies;
    modeltest::FakeDownloadFactory downloads;
};

TEST_F(LogoffRoad, TheSupervisorsLogoffShowsTheSceneThenTheLoginScreen) {
    testsupport::ScopedTempDir dir;
    testsupport::RecordingShell shell;
    runtimefakes::RecordingMachine machine;
    AppRuntime runtime;
    LogoffApp app(dir.path(), {{"UserConfig", {{"RememberLastUser", "1"}}}});
    app.shell = &shell;
    runtime.setApp(&app);
    app.makeLogin(&runtime);
    acceptLogin();
    ASSERT_EQ(app.login->LoginUser("Ann.school7", "Pw-Secret-41", ""), 0);
    ASSERT_TRUE(logintest::drainLogin(*app.login));
    ASSERT_TRUE(app.login->IsLoggedIn());
    ASSERT_TRUE(CSupervisor::loaded(1234));
    messages.clear();
    proxies.record.calls.clear();
    const int serverLogoffs = server.count("logoff");

    superengine::RuntimeLogoff::installSceneMaker(&LogoffScene::make);
    CSupervisor::instance(1234)->RunLogoff();
    Lines texts;
    const bool shown = logintest::drainUntil([&] {
        runtime.RunGameLoop();
        auto* scene = dynamic_cast<LogoffScene*>(runtime.GetDesktopScene());
        if (scene != nullptr && scene->GetMessageNode() != nullptr) {
            const std::string text(scene->GetMessageNode()->GetText());
            if (texts.empty() || texts.back() != text)
                texts.push_back(text);
        }
        return scene != nullptr && scene->GetState() == 6;
    });
    ASSERT_TRUE(shown);

    EXPECT_EQ(texts, (Lines{"Logging Off...", "Getting initial scene...", "Running initial scene..."}));
    EXPECT_EQ(app.calls(), (Lines{"LogUserOut", "FindLoginScene", "ShowLoginScreen 1 0 after 0 exits"}));
    // The engine's Supervisor was shut down: its learner data went to the (recording) server objects.
    EXPECT_FALSE(CSupervisor::loaded(1234));
    EXPECT_EQ(proxies.record.calls, (Lines{"make AGData CachedObjectProxy TOKEN-abc-987", "commit 1"}));
    EXPECT_EQ(server.count("logoff") - serverLogoffs, 1);
    EXPECT_EQ(logoffMessages(), 1);
    EXPECT_EQ(machine.m_lifecycle, (Lines{"kill", "start"}));
    EXPECT_EQ(app.config.file("UserConfig", "LastOid"), "1234");
    EXPECT_EQ(app.config.file("UserConfig", "UserName"), "ann");
    runtime.PurgeAllScenes();
    runtime.setApp(nullptr);
}

} // namespace logofftest
