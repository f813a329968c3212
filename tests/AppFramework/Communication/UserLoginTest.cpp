// The login controller against the recording "Security" server on 127.0.0.1: the outcome of every server
// answer, Supervisor load and shutdown point, with "Status" 100 then exactly one "LoadDef"; the relay modes;
// the command line's routing file; the remote login; the key shortcuts.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Communication/LoginTestSupport.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Wire/IUserLocation.h"
#include "NetClient/IProxy.h"
#include "TestSupport/LogCapture.h"

namespace userlogintest {

using logintest::LoginConfig;
using logintest::LoginFixture;
using logintest::Str;

using Lines = std::vector<std::string>;

class UserLogin : public LoginFixture {
protected:
    // Runs one background login of Ann and returns its messages.
    Lines loginAnn(IUserLoggedIn& login) {
        messages.clear();
        EXPECT_EQ(login.LoginUser("Ann.oak.school", "Pw-Secret-41", ""), 0);
        EXPECT_TRUE(logintest::drainLogin(login));
        return messages.login();
    }
};

Lines statuses(std::initializer_list<int> percents, int outcome, bool loadDef0) {
    Lines out;
    for (int p : percents) {
        if (p == 20 && loadDef0)
            out.push_back("IAdmin LoadDef0");
        out.push_back("Login Status " + std::to_string(p));
    }
    out.push_back("IAdmin LoadDef " + std::to_string(outcome));
    return out;
}

TEST_F(UserLogin, OutcomesOfEveryServerAnswerAndSupervisorLoad) {
    struct Case {
        const char* name;
        int answer; // the server's login answer; 0 with the Supervisor columns below
        unsigned load;
        bool evaluator;
        int throwing; // 1: the engine's instance throws; 2: ending an earlier session's engines throws
        int outcome;
        Lines expected;
        bool loggedOffAgain;
    } cases[] = {
        {"loginOk, loaded", 0, 5, true, 0, 0, statuses({10, 20, 30, 60, 100}, 0, true), false},
        {"authFailure", 1, 5, true, 0, 1, statuses({10, 100}, 1, false), false},
        {"dupLogin", 2, 5, true, 0, 2, statuses({10, 100}, 2, false), false},
        {"netFailure", 3, 5, true, 0, 4, statuses({10, 100}, 4, false), false},
        {"disabled", 4, 5, true, 0, 9, statuses({10, 100}, 9, false), false},
        {"noClass", 5, 5, true, 0, 10, statuses({10, 100}, 10, false), false},
        {"restricted", 6, 5, true, 0, 12, statuses({10, 100}, 12, false), false},
        {"invalidToken", 7, 5, true, 0, 13, statuses({10, 100}, 13, false), false},
        {"ssoConfig", 8, 5, true, 0, 14, statuses({10, 100}, 14, false), false},
        {"unknown answer 9", 9, 5, true, 0, 11, statuses({10, 100}, 11, false), false},
        {"load 0", 0, 0, true, 0, 5, statuses({10, 20, 100}, 5, true), true},
        {"load 4", 0, 4, true, 0, 3, statuses({10, 20, 100}, 3, true), true},
        {"load 6", 0, 6, true, 0, 4, statuses({10, 20, 100}, 4, true), true},
        {"load 7", 0, 7, true, 0, 7, statuses({10, 20, 100}, 7, true), true},
        {"load 9", 0, 9, true, 0, 11, statuses({10, 20, 100}, 11, true), true},
        {"no evaluator", 0, 5, false, 0, 8, statuses({10, 20, 30, 60, 100}, 8, true), true},
        {"the Supervisor throws", 0, 5, true, 1, 11, statuses({10, 20, 100}, 11, true), true},
        {"ending an earlier session's engines throws", 0, 5, true, 2, 11, statuses({10, 100}, 11, false),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.answer == 0)
            acceptLogin();
        else
            server.answerWith("login",
                              [answer = c.answer](Request& r) { r << static_cast<unsigned char>(answer); });
        supervisor.reset();
        supervisor.loadAnswer = c.load;
        supervisor.hasEvaluator = c.evaluator;
        supervisor.throwOnInstance = c.throwing == 1;
        supervisor.throwOnEndStale = c.throwing == 2;
        const int logoffs = server.count("logoff");
        LoginConfig config({});
        IUserLoggedIn login(nullptr, config.config(), nullptr);
        EXPECT_EQ(loginAnn(login), c.expected);
        EXPECT_EQ(login.IsLoggedIn(), c.outcome == 0);
        EXPECT_EQ(server.count("logoff") - logoffs, c.loggedOffAgain ? 1 : 0);
        // A login the server accepted first ends what an earlier session left; one undone after that ends
        // the learner's engine as a log-off does, so that the next login starts clean.
        const std::vector<std::string> calls = supervisor.calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "endStale"), c.answer == 0 ? 1 : 0);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "shutdown 1234"), c.loggedOffAgain ? 1 : 0);
    }
}

TEST_F(UserLogin, ASharedAccountAuthenticatesAndSwitchesPersistenceOff) {
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted);
        supervisor.reset();
        server.answer("auth", golden()[accepted ? "reply_auth_yes" : "reply_auth_no"]);
        LoginConfig config({{"UserConfig", {{"SharingAccount", "true"}}}});
        IUserLoggedIn login(nullptr, config.config(), nullptr);
        login.readUserConfigData();
        const Lines seen = loginAnn(login);
        EXPECT_EQ(seen.back(), accepted ? "IAdmin LoadDef 0" : "IAdmin LoadDef 4");
        EXPECT_EQ(server.count("login"), 0);
        EXPECT_EQ(supervisor.called("noSave") && supervisor.called("noLog") &&
                      supervisor.called("noHeartbeat"),
                  accepted);
        const auto sent = server.received("auth");
        ASSERT_FALSE(sent.empty());
        EXPECT_NE(admintest::str(sent.back().plain).find("Sharing Account (ActiveX)"), std::string::npos);
    }
}

// A controller destroyed while its login is at each check point: the next check returns 6 (the network
// login is undone), "Status" 100 and one "LoadDef" still follow, and nothing after the check runs.
TEST_F(UserLogin, ADestroyedControllerStopsAtEachCheck) {
    struct Case {
        const char* name;
        bool atServer; // destroyed while the server answers the login, else while the Supervisor loads
        int relayMode;
        Lines expected;
        bool loads;
    } cases[] = {
        {"before the Supervisor load",
         true,
         NetApp::kProxyNever,
         {"Login Status 10", "IAdmin LoadDef0", "Login Status 100", "IAdmin LoadDef 6"},
         false},
        {"before the relay", false, NetApp::kProxyAlways, statuses({10, 20, 30, 100}, 6, true), true},
        {"before the pre-fetch", false, NetApp::kProxyNever, statuses({10, 20, 30, 100}, 6, true), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        supervisor.reset();
        NetApp::sm_AlwaysUseListenProxy = c.relayMode;
        testsupport::LogCapture log;
        LoginConfig config({});
        auto* login = new IUserLoggedIn(nullptr, config.config(), nullptr);
        std::promise<void> gone;
        // Destroyed on a thread of its own; this returns once the destructor waits for the login.
        auto destroy = [&] {
            std::thread([login, &gone] {
                delete login;
                gone.set_value();
            }).detach();
            EXPECT_TRUE(log.waitFor("Waiting for background thread to die"));
        };
        if (c.atServer) {
            server.answerWith("login", [&](Request& r) {
                destroy();
                logintest::writeLoginOk(r);
            });
        } else {
            acceptLogin();
            supervisor.duringLoad = destroy;
        }
        messages.clear();
        const int logoffs = server.count("logoff");
        login->LoginUser("Ann.oak.school", "Pw-Secret-41", "");
        // Nothing is drained while the controller goes: the main thread is the one that destroys it.
        ASSERT_EQ(gone.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
        IThreadMessage::ProcessQueue();
        EXPECT_EQ(messages.login(), c.expected);
        EXPECT_EQ(supervisor.called("Load"), c.loads);
        EXPECT_FALSE(supervisor.called("prefetch"));
        EXPECT_EQ(server.count("logoff") - logoffs, 1);
    }
    supervisor.reset();
}

TEST_F(UserLogin, RelayModes) {
    IProxy::instance()->useSpecificEndpoint(server.endpoint());
    const IUserLocation original = NetApp::connMgr()->getLocation();
    struct Case {
        const char* name;
        int mode;
        bool sameHost;     // the server sees this installation at its listener's host
        bool proxyAnswers; // makeProxy answers false, else it fails with an exception
        bool tried;
        const char* logged;
    } cases[] = {
        {"auto-detect, same host", NetApp::kProxyAutoDetect, true, true, false, nullptr},
        {"auto-detect, other host", NetApp::kProxyAutoDetect, false, true, true,
         "Unable to set up proxy! Error calling makeProxy!"},
        {"always", NetApp::kProxyAlways, true, false, true, "while trying to set up proxy!"},
        {"never", NetApp::kProxyNever, false, true, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        supervisor.reset();
        server.answerWith("login", [address = c.sameHost ? Str(listenerHost()) : Str("203.0.113.9")](
                                       Request& r) { logintest::writeLoginOk(r, address); });
        NetApp::sm_AlwaysUseListenProxy = c.mode;
        if (c.proxyAnswers)
            server.answerWith("makeProxy", [](Request& r) { r << false << Endpoint("10.9.9.9", 5000); });
        else
            server.fail("makeProxy", 3075);
        testsupport::LogCapture log;
        LoginConfig config({});
        IUserLoggedIn login(nullptr, config.config(), nullptr);
        EXPECT_EQ(loginAnn(login), c.tried ? statuses({10, 20, 30, 40, 50, 60, 100}, 0, true)
                                           : statuses({10, 20, 30, 60, 100}, 0, true));
        if (c.logged) {
            const auto lines = log.matching(c.logged);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].level, AppLog::kError);
            EXPECT_EQ(lines[0].text.rfind("Net:", 0), 0u) << lines[0].text;
        }
        EXPECT_FALSE(supervisor.called("location"));
    }
    NetApp::connMgr()->setLocation(original);
}

TEST_F(UserLogin, TheCommandLinesRoutingFileAddsAStartPoint) {
    const std::string road = testsupport::dataPath("Supervisor/Engine/road.ini");
    struct Case {
        const char* name;
        std::string file;
        const char* section;
        bool imports;
        const char* call; // expected call, or null
    } cases[] = {
        {"a missing file", road + ".missing", "Road.def", true, nullptr},
        {"a section", road, "Road.def", true, "Road.def"},
        {"the main node", road, nullptr, true, ""},
        {"a failed import", road, "Nowhere", false, "Nowhere"},
    };
    acceptLogin();
    IRuntime runtime;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        supervisor.reset();
        supervisor.importWorks = c.imports;
        GetOpt options("i:s:u:p:r:d:a:l", false);
        options.appendArg('i', Str(c.file));
        if (c.section)
            options.appendArg('s', c.section);
        LoginConfig config({});
        IUserLoggedIn login(&runtime, config.config(), &options);
        EXPECT_EQ(loginAnn(login).back(), "IAdmin LoadDef 0");
        const std::string expected = c.call ? "start " + c.file + " " + c.call + " 1234" : std::string();
        bool found = false;
        for (const std::string& call : supervisor.calls())
            if (call.rfind("start ", 0) == 0) {
                EXPECT_EQ(call, expected);
                found = true;
            }
        EXPECT_EQ(found, c.call != nullptr);
    }
}

TEST_F(UserLogin, RemoteLogin) {
    LoginConfig config({});
    {
        SCOPED_TRACE("accepted");
        acceptLogin();
        IUserLoggedIn login(nullptr, config.config(), nullptr);
        messages.clear();
        EXPECT_EQ(login.RemoteLoginUser("Ann", "Pw-Secret-41", "oak.school"), 0);
        IThreadMessage::ProcessQueue();
        EXPECT_EQ(messages.login(), Lines({"Login Status 10", "IAdmin LoadDef0", "Login Status 20",
                                           "Login Status 30", "Login Status 60", "Login Status 100"}));
        EXPECT_TRUE(login.IsLoggedIn());
    }
    {
        // An engine an ended session left is ended, and the learner gets one of her own.
        SCOPED_TRACE("the Supervisor still holds the user");
        supervisor.reset();
        supervisor.stillHeld = true;
        IUserLoggedIn login(nullptr, config.config(), nullptr);
        messages.clear();
        EXPECT_EQ(login.RemoteLoginUser("ann", "Pw-Secret-41", "oak.school"), 0);
        IThreadMessage::ProcessQueue();
        EXPECT_EQ(messages.login(), Lines({"Login Status 10", "IAdmin LoadDef0", "Login Status 20",
                                           "Login Status 30", "Login Status 60", "Login Status 100"}));
        const std::vector<std::string> calls = supervisor.calls();
        const auto stale = std::find(calls.begin(), calls.end(), "endStale");
        EXPECT_LT(stale, std::find(calls.begin(), calls.end(), "instance"));
        EXPECT_TRUE(login.IsLoggedIn());
    }
    // The curriculum cannot be loaded, or a step before its load fails: the session the server opened is
    // closed again and the learner's engine ended, and the remote controller is not told the learner is
    // logged in.
    for (const bool beforeLoad : {false, true}) {
        SCOPED_TRACE(beforeLoad ? "ending an earlier session's engines fails"
                                : "the post-login initialisation fails");
        supervisor.reset();
        supervisor.loadAnswer = 0;
        supervisor.throwOnEndStale = beforeLoad;
        const int logoffs = server.count("logoff");
        IUserLoggedIn login(nullptr, config.config(), nullptr);
        EXPECT_EQ(login.RemoteLoginUser("ann", "Pw-Secret-41", "oak.school"), 3);
        EXPECT_FALSE(login.IsLoggedIn());
        EXPECT_EQ(server.count("logoff") - logoffs, 1);
        EXPECT_TRUE(supervisor.called("shutdown 1234"));
        IThreadMessage::ProcessQueue();
    }
    {
        SCOPED_TRACE("refused");
        server.answerWith("login", [](Request& r) { r << static_cast<unsigned char>(1); });
        IUserLoggedIn login(nullptr, config.config(), nullptr);
        messages.clear();
        EXPECT_EQ(login.RemoteLoginUser("ann", "wrong", "oak.school"), 1);
        IThreadMessage::ProcessQueue();
        EXPECT_EQ(messages.login(), Lines({"Login Status 10", "Login Status 100"}));
        EXPECT_FALSE(login.IsLoggedIn());
    }
    {
        SCOPED_TRACE("shutting down");
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        server.answerWith("login", [released](Request& r) {
            released.wait();
            logintest::writeLoginOk(r);
        });
        testsupport::LogCapture log;
        auto* login = new IUserLoggedIn(nullptr, config.config(), nullptr);
        const int before = server.count("login");
        login->LoginUser("ann", "Pw-Secret-41", "oak.school");
        // The login waits in the server's answer.
        ASSERT_TRUE(logintest::drainUntil([&] { return server.count("login") > before; }));
        std::promise<void> gone;
        std::thread([login, &gone] {
            delete login;
            gone.set_value();
        }).detach();
        ASSERT_TRUE(log.waitFor("Waiting for background thread to die"));
        const int asked = server.count("login");
        EXPECT_EQ(login->RemoteLoginUser("ann", "Pw-Secret-41", "oak.school"), 1);
        EXPECT_EQ(server.count("login"), asked);
        release.set_value();
        ASSERT_EQ(gone.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
        IThreadMessage::ProcessQueue();
    }
}

// A remote login runs on the remote-command thread while the main thread delivers the messages of an earlier
// step: the controller's own handler of "LoadDef0" takes the controller's lock, and the learner's engine that
// the remote login loads registers message handlers, which waits for the delivery to end. The remote login
// must not hold the controller's lock through the load, or each waits for the other for good.
TEST_F(UserLogin, ARemoteLoginLoadsTheEngineWhileTheMainThreadDeliversTheControllersMessage) {
    // Seen on the main thread as it delivers "LoadDef0", before the controller (registered after it) does.
    class Delivery : public AMThreadMessageHandler {
    public:
        Delivery() { IThreadMessage::GetQueue()->Register(this, nullptr); }
        ~Delivery() override { IThreadMessage::GetQueue()->Unregister(this, nullptr); }
        void HandleThreadMessage(const CountedPointer<IThreadMessage>& m) override {
            if (std::string(*m->messageName()) == "LoadDef0" && !m_seen.exchange(true))
                m_delivering.set_value();
        }
        std::shared_future<void> delivering() { return m_future; }

    private:
        std::atomic<bool> m_seen{false};
        std::promise<void> m_delivering;
        std::shared_future<void> m_future = m_delivering.get_future().share();
    } delivery;
    class Probe : public AMThreadMessageHandler {
        void HandleThreadMessage(const CountedPointer<IThreadMessage>&) override {}
    } probe;
    acceptLogin();
    LoginConfig config({});
    IUserLoggedIn login(nullptr, config.config(), nullptr);
    messages.clear();
    // The engine's load registers a handler once the main thread is delivering "LoadDef0" (or after a while,
    // should the controller's handler be the one that waits).
    std::atomic<bool> registered{false};
    supervisor.duringLoad = [&] {
        delivery.delivering().wait_for(std::chrono::seconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        IThreadMessage::GetQueue()->Register(&probe, nullptr);
        IThreadMessage::GetQueue()->Unregister(&probe, nullptr);
        registered = true;
    };
    // Both waiting for good would end the test binary here instead of hanging it.
    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!finished && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!finished) {
            std::fprintf(stderr, "The remote login and the main thread's delivery wait for each other\n");
            std::abort();
        }
    });
    std::future<int> answer = std::async(
        std::launch::async, [&] { return login.RemoteLoginUser("Ann", "Pw-Secret-41", "oak.school"); });
    EXPECT_TRUE(logintest::drainUntil(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    finished = true;
    watchdog.join();
    EXPECT_EQ(answer.get(), 0);
    IThreadMessage::ProcessQueue();
    EXPECT_TRUE(registered);
    EXPECT_TRUE(login.IsLoggedIn());
    EXPECT_EQ(messages.login(), Lines({"Login Status 10", "IAdmin LoadDef0", "Login Status 20",
                                       "Login Status 30", "Login Status 60", "Login Status 100"}));
}

// The shortcuts are the session's: an internal user's two defaults are installed for her only, never written
// into the configuration where every later learner of the computer would get them; at her log-off, and when
// her login is undone after the server accepted it, they go, and the next learner who is not internal gets
// none.
TEST_F(UserLogin, KeyShortcuts) {
    struct Case {
        const char* name;
        bool internalUser;
        bool section;
        size_t installed;
    } cases[] = {
        {"internal user, no section", true, false, 2},
        {"other user, no section", false, false, 0},
        {"other user, own section", false, true, 1},
    };
    acceptLogin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        supervisor.reset();
        // An internal user is one with the right "qa".
        server.answerWith("permissions", [internal = c.internalUser](Request& r) {
            r << std::vector<Str>{internal ? "qa" : "edit"};
        });
        IRuntime runtime;
        nettest::Ini ini;
        if (c.section)
            ini["KeyShortcuts"]["<Ctrl-q>  Quit"] = "";
        LoginConfig config(ini);
        {
            IUserLoggedIn login(&runtime, config.config(), nullptr);
            EXPECT_EQ(loginAnn(login).back(), "IAdmin LoadDef 0");
            EXPECT_EQ(runtime.GetKeyShortcuts().GetNumShortcuts(), c.installed);
            if (!c.section) {
                EXPECT_EQ(config.chain().findSection("KeyShortcuts"), nullptr);
                EXPECT_EQ(config.file("KeyShortcuts", "<Ctrl-r>  RunAuthoringTool"), "<none>");
            }
            login.LogoutUser();
            EXPECT_EQ(runtime.GetKeyShortcuts().GetNumShortcuts(), 0u) << "left with the learner";
            // The next learner, not internal, logs in on the same runtime.
            server.answerWith("permissions", [](Request& r) { r << std::vector<Str>{"edit"}; });
            EXPECT_EQ(loginAnn(login).back(), "IAdmin LoadDef 0");
            EXPECT_EQ(runtime.GetKeyShortcuts().GetNumShortcuts(), c.section ? 1u : 0u);
            login.LogoutUser();
        }
        if (c.internalUser) {
            SCOPED_TRACE("a login undone after the server accepted it");
            server.answerWith("permissions", [](Request& r) { r << std::vector<Str>{"qa"}; });
            supervisor.reset();
            IUserLoggedIn login(&runtime, config.config(), nullptr);
            // The load fails once the main thread has installed her shortcuts: it has delivered "LoadDef0" to
            // the controller, and then to the recorder of every message.
            supervisor.duringLoad = [&] {
                EXPECT_TRUE(testsupport::waitFor([&] {
                    const std::vector<std::string> seen = messages.seen();
                    return std::find(seen.begin(), seen.end(), "IAdmin LoadDef0") != seen.end();
                }));
            };
            supervisor.loadAnswer = 0;
            messages.clear();
            EXPECT_EQ(login.LoginUser("Ann.oak.school", "Pw-Secret-41", ""), 0);
            EXPECT_TRUE(logintest::drainLogin(login));
            EXPECT_EQ(messages.login().back(), "IAdmin LoadDef 5");
            EXPECT_EQ(runtime.GetKeyShortcuts().GetNumShortcuts(), 0u);
        }
    }
}

// A login started while a learner is logged in (a script's, or a remote controller's) ends her session first,
// as her log-off would: her engine shut down and her server session closed before the next learner's engine
// is made.
TEST_F(UserLogin, ALoginOverALoggedInLearnerEndsHerSessionFirst) {
    acceptLogin();
    LoginConfig config({});
    for (const bool remote : {false, true}) {
        SCOPED_TRACE(remote ? "remote login" : "login");
        IUserLoggedIn login(nullptr, config.config(), nullptr);
        EXPECT_EQ(loginAnn(login).back(), "IAdmin LoadDef 0");
        supervisor.reset();
        const int logoffs = server.count("logoff");
        if (remote) {
            EXPECT_EQ(login.RemoteLoginUser("ann", "Pw-Secret-41", "oak.school"), 0);
            IThreadMessage::ProcessQueue();
        } else {
            EXPECT_EQ(loginAnn(login).back(), "IAdmin LoadDef 0");
        }
        EXPECT_TRUE(login.IsLoggedIn());
        EXPECT_EQ(server.count("logoff") - logoffs, 1);
        const std::vector<std::string> calls = supervisor.calls();
        const auto ended = std::find(calls.begin(), calls.end(), "shutdown 1234");
        EXPECT_NE(ended, calls.end());
        EXPECT_LT(ended, std::find(calls.begin(), calls.end(), "instance"));
        login.LogoutUser();
    }
}

TEST_F(UserLogin, NamesAndDomainsOfALoginStart) {
    struct Case {
        const char* typed;
        const char* domainArgument;
        nettest::Ini ini;
        const char* name;
        const char* domain;
    } cases[] = {
        {"Ann.School7", "", {}, "ann", "school7"},
        {"Hal", "", {{"UserConfig", {{"DefaultDomain", "elm"}}}}, "hal", "elm"},
        {"Hal", "", {}, "hal", "demo"},
        {"Hal", "Oak", {}, "hal", "oak"},
    };
    server.answerWith("login", [](Request& r) { r << static_cast<unsigned char>(1); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        LoginConfig config(c.ini);
        IUserLoggedIn login(nullptr, config.config(), nullptr);
        login.LoginUser(c.typed, "pw", c.domainArgument);
        EXPECT_EQ(login.GetUserConfigData().m_userName, c.name);
        EXPECT_EQ(login.GetUserConfigData().m_domain, c.domain);
        EXPECT_TRUE(logintest::drainLogin(login));
    }
}

// Logins on four threads while twelve others read and set the accessors and read the configuration again.
TEST_F(UserLogin, SixteenThreadsMidLogin) {
    acceptLogin();
    LoginConfig config({{"UserConfig", {{"RememberLastUser", "true"}, {"UserName", "bob"}}}});
    IUserLoggedIn login(nullptr, config.config(), nullptr);
    constexpr int kThreads = 16;
    constexpr int kLoginsPerThread = 2;
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                switch (t % 4) {
                case 0:
                    if (i < kLoginsPerThread)
                        login.LoginUser("Ann.oak.school", "Pw-Secret-41", "");
                    break;
                case 1: {
                    Str name;
                    login.GetCurrentUsername(name);
                    login.SetCurrentUsername(name.empty() ? Str("x") : name);
                    (void)login.IsLoggedIn();
                    break;
                }
                case 2:
                    login.readUserConfigData();
                    break;
                default:
                    (void)login.GetUserConfigData().m_userName.size();
                    (void)login.IsLoginBusy();
                    break;
                }
            }
            ++finished;
        });
    }
    const int logins = kThreads / 4 * kLoginsPerThread;
    auto loadDefs = [&] {
        int n = 0;
        for (const std::string& line : messages.login())
            n += line.rfind("IAdmin LoadDef ", 0) == 0;
        return n;
    };
    EXPECT_TRUE(logintest::drainUntil([&] { return finished == kThreads && loadDefs() == logins; }));
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_TRUE(logintest::drainLogin(login));
    EXPECT_EQ(loadDefs(), logins);
}

} // namespace userlogintest
