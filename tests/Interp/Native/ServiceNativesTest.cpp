// The session service natives (IUserLogin, IApp, Event, Admin, IAdmin, Email, EmailMessage, EmailClient,
// PeerQuery): a javac-compiled scene script in a
// headless runtime (SDL's dummy driver, the real script machine and thread-message drain) logging in through
// the recording "Security" server on 127.0.0.1, authenticating, asking for domains and uploading a log, each
// result arriving as its thread message; the mail road over the recording mail service; peer queries; handles
// of dead objects and of another kind; the limits on work scripts start; configuration read back with
// configparser and calendar fields against Python's time.localtime.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AppFramework/Communication/LoginTestSupport.h"
#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "Interp/InterpTestSupport.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/Machine/ScriptMachine.h"
#include "Interp/Native/NI_IAdmin.h"
#include "Interp/Native/ServiceNativeClasses.h"
#include "Interp/Native/ServiceNatives.h"
#include "NetClient/EmailClient.h"
#include "NetClient/IAdmin.h"
#include "NetClient/MailTestSupport.h"
#include "PeerGroup/LocalPeerDiscovery.h"
#include "PeerGroup/PeerQuery.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/Threads.h"
#include "Utils/System/ITime.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"

namespace servicenativestest {

using Str = QXString<char>;
using Lookup = NativeInterface::NativeResource::Lookup;

const QXString<char>* nm(const std::string& text) {
    return UniqueString::Get(text.c_str());
}

const auto& kClasses = servicenativeclasses::kClasses;

// What the scene script recorded (ServiceScript.stat).
enum Stat {
    kLoadDef = 0,
    kLoadDefs,
    kStatuses,
    kCompletes,
    kLastComplete,
    kDomainCalls,
    kDomainKeys,
    kRecordLogs,
    kRecordLogHandle,
    kRecordLogRetval,
    kBatchSends,
    kDiscovers,
    kDiscoverGroups,
    kDefaultDomainChanges,
    kHeldValue,
};

// A runtime whose application object and scenes the test sets.
class StageRuntime : public IRuntime {
public:
    void setApp(IAppFramework* app) { m_pApp = app; }
    void addScene(ISceneGraph* scene) { addToActiveScenes(scene); }
    void dropScenes() { m_activeScenes.clear(); }
};

class ScriptScene : public ISceneGraph {
public:
    ScriptScene() : ISceneGraph("Login") {}
    void setScript(int object) { m_scriptObject = object; }
};

// A headless runtime with the real script machine and one running scene whose script object is a
// sample.ServiceScript: thread messages drained reach its methods as in the program.
class ScriptStage {
public:
    explicit ScriptStage(IAppFramework* app) {
        m_store.addRuntimeClasses();
        for (const char* cls :
             {"Variant", "VArray", "Dictionary", "DictionaryValueType", "Date", "Net", "EmailID"})
            m_store.addClass(std::string("com.orrindal.") + cls);
        for (const char* cls : kClasses)
            m_store.addClass(std::string("com.orrindal.") + cls);
        m_store.addClass("sample.ServiceScript");
        m_runtime.setApp(app);
        m_runtime.SetDesktopSize(800, 600, false);
        m_machine = std::make_unique<ScriptMachine>(m_runtime);
        machine().m_loader.InitStringClass();
        m_scene.setScript(machine().NewObj(nm("sample.ServiceScript"), false, IVariant()));
        m_runtime.addScene(&m_scene);
        run("reset", {});
    }
    ~ScriptStage() {
        m_runtime.dropScenes();
        m_scene.setScript(0);
        m_machine.reset();
        m_runtime.setApp(nullptr);
    }
    ScriptStage(const ScriptStage&) = delete;
    ScriptStage& operator=(const ScriptStage&) = delete;

    Interpreter& machine() { return m_machine->interpreter(); }
    NativeInterface& bridge() { return *machine().m_native; }
    StageRuntime& runtime() { return m_runtime; }
    IVariant run(const char* method, const std::vector<IVariant>& args) {
        return machine().InvokeStaticMethod(nm("sample.ServiceScript"), nm(method), args, true);
    }
    int stat(Stat which) { return run("stat", {IVariant(int(which))}).toInt32(); }
    std::vector<uint32_t> call(const std::string& cls, const char* method,
                               const std::vector<uint32_t>& args) {
        return interptest::callNative(machine(), cls, method, args);
    }
    uint32_t one(const std::string& cls, const char* method, const std::vector<uint32_t>& args) {
        const std::vector<uint32_t> out = call(cls, method, args);
        return out.empty() ? 0xDEADBEEF : out[0];
    }
    uint32_t str(const std::string& text) { return uint32_t(machine().NewString(Str(text))); }
    std::string text(uint32_t reference) { return machine().stringText(reference); }
    std::vector<int32_t> ints(uint32_t reference) {
        const auto* a = static_cast<const JArray*>(machine().m_handles[reference].m_object);
        return std::vector<int32_t>(reinterpret_cast<const int32_t*>(a->m_data),
                                    reinterpret_cast<const int32_t*>(a->m_data) + a->m_length);
    }
    uint32_t intArray(const std::vector<int32_t>& values) {
        const int a = machine().NewArray(uint32_t(values.size()), Interpreter::kInt);
        if (!values.empty())
            std::memcpy(machine().m_handles[a].m_object->m_data, values.data(), values.size() * 4);
        return uint32_t(a);
    }
    Lookup lookup(int32_t handle, ScriptHandles::Kind kind) {
        void* out = nullptr;
        return bridge().m_resources.lookup(handle, kind, out);
    }
    // Drains the thread messages as the frames do until `done` holds (false after 30 seconds).
    static bool drainUntil(const std::function<bool()>& done) { return logintest::drainUntil(done); }

private:
    testsupport::ScopedEnv m_video{"SDL_VIDEODRIVER", std::string("dummy")};
    interptest::ScopedClassStore m_store;
    StageRuntime m_runtime;
    ScriptScene m_scene;
    std::unique_ptr<ScriptMachine> m_machine;
};

// The application object over a "QX.Ini" of its own.
struct AppUnderTest {
    explicit AppUnderTest(const nettest::Ini& ini = {}) : app(dir.path(), ini) {}
    testsupport::ScopedTempDir dir;
    nettest::TestApp app;
};

// --- The login road and the admin requests, over the recording "Security" server ---

class ServiceNatives : public logintest::LoginFixture {
protected:
    void SetUp() override {
        LoginFixture::SetUp();
        m_stage = std::make_unique<ScriptStage>(&m_app.app);
    }
    void TearDown() override {
        // Requests still running finish before the server goes.
        EXPECT_TRUE(testsupport::waitFor([] { return NI_IAdmin::requestsInFlight() == 0; }));
        m_login.reset();
        m_stage.reset();
        LoginFixture::TearDown();
    }
    ScriptStage& stage() { return *m_stage; }
    IUserLoggedIn& makeLogin() {
        m_login = std::make_unique<IUserLoggedIn>(&stage().runtime(), &m_app.app.GetConfigData(), nullptr);
        UserLogin::install(m_login.get());
        return *m_login;
    }
    void dropLogin() {
        UserLogin::install(nullptr);
        m_login.reset();
    }
    int32_t bridgeOfInstance() { return int32_t(stage().one("IAdmin", "instance", {})); }

    AppUnderTest m_app{{{"UserConfig", {{"DefaultDomain", "oak.school"}}}}};
    std::unique_ptr<ScriptStage> m_stage;
    std::unique_ptr<IUserLoggedIn> m_login;
};

// The login scene's road: "loginUser" answers false at once; the script receives "Login"/"Status" and
// "IAdmin"/"LoadDef" 0 through the drain, reads them with the Variant natives, and the value's handle is dead
// after its call. A second login while the first runs is refused; "getPassword" never gives the password.
TEST_F(ServiceNatives, TheLoginSceneLogsInThroughTheNatives) {
    acceptLogin();
    IUserLoggedIn& login = makeLogin();
    std::atomic<bool> release{false};
    supervisor.duringLoad = [&] { testsupport::waitFor([&] { return release.load(); }); };
    testsupport::LogCapture log;
    const int32_t handle =
        stage()
            .run("loginThrough", {IVariant("Ann.Oak.School"), IVariant("Pw-Secret-41"), IVariant("")})
            .toInt32();
    ASSERT_GT(handle, 0) << "loginUser answers false and the controller has a handle";
    EXPECT_TRUE(login.IsLoginBusy());
    // A second login while the first is under way: refused, with a debug record.
    EXPECT_EQ(stage().one("IUserLogin", "loginUser",
                          {uint32_t(handle), stage().str("Bob"), stage().str("x"), stage().str("")}),
              0u);
    EXPECT_FALSE(log.matching("A login is already under way").empty());
    release = true;
    ASSERT_TRUE(
        ScriptStage::drainUntil([&] { return stage().stat(kLoadDefs) == 1 && !login.IsLoginBusy(); }));
    IThreadMessage::ProcessQueue();
    EXPECT_EQ(stage().stat(kLoadDef), 0);
    EXPECT_GE(stage().stat(kStatuses), 1);
    EXPECT_EQ(server.count("login"), 1) << "the refused login sent nothing";
    // The last value the script kept names nothing after its call.
    EXPECT_NE(stage().lookup(stage().stat(kHeldValue), ScriptHandles::kVariant), Lookup::kFound);

    EXPECT_EQ(stage().one("IUserLogin", "isLoggedIn", {uint32_t(handle)}), 1u);
    EXPECT_EQ(stage().run("loginId", {IVariant(handle)}).toString(), "ann");
    EXPECT_EQ(stage().text(stage().one("IUserLogin", "getDomain", {uint32_t(handle)})), "oak.school");
    EXPECT_EQ(stage().text(stage().one("IUserLogin", "getPassword", {uint32_t(handle)})), "");
    EXPECT_EQ(stage().text(stage().one("IUserLogin", "getName", {uint32_t(handle)})), "Ann Learner");
    EXPECT_TRUE(log.matching("Pw-Secret-41").empty());

    // The controller goes (as "logOut" replaces it): its handle names nothing, the natives answer neutrally.
    dropLogin();
    EXPECT_EQ(stage().lookup(handle, ScriptHandles::kUserLogin), Lookup::kDead);
    EXPECT_EQ(stage().text(stage().one("IUserLogin", "getLoginId", {uint32_t(handle)})), "");
    EXPECT_EQ(stage().one("IUserLogin", "isLoggedIn", {uint32_t(handle)}), 0u);
    EXPECT_EQ(stage().one("IUserLogin", "loginUser",
                          {uint32_t(handle), stage().str("Bob"), stage().str("x"), stage().str("")}),
              0u);
    EXPECT_EQ(stage().one("IApp", "getUserLogin", {}), 0u) << "no controller installed";
}

// "authenticate" returns a request handle at once; "Complete" carries that number, also for a wrong password
// (the bridge's client then stays logged out); two requests give two numbers and two messages; a finished
// request's handle names nothing.
TEST_F(ServiceNatives, AuthenticateCompletesWithTheRequestHandle) {
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted);
        stage().run("reset", {});
        server.answer("auth", golden()[accepted ? "reply_auth_yes" : "reply_auth_no"]);
        const int32_t admin = int32_t(stage().one("IAdmin", "create", {}));
        auto* bridge = static_cast<NI_IAdmin*>(
            stage().bridge().m_resources.getPointer<ScriptHandles::kAdminBridge>(admin));
        ASSERT_NE(bridge, nullptr);
        bridge->client()->useSpecificEndpoint(server.endpoint());
        const int32_t first =
            stage().run("authenticate", {IVariant(admin), IVariant("ann"), IVariant("pw")}).toInt32();
        ASSERT_TRUE(ScriptStage::drainUntil([&] { return stage().stat(kCompletes) == 1; }));
        EXPECT_EQ(stage().stat(kLastComplete), first);
        const int32_t second =
            stage().run("authenticate", {IVariant(admin), IVariant("ann"), IVariant("pw")}).toInt32();
        EXPECT_NE(first, second);
        ASSERT_TRUE(ScriptStage::drainUntil([&] { return stage().stat(kCompletes) == 2; }));
        EXPECT_EQ(stage().stat(kLastComplete), second);
        EXPECT_EQ(stage().one("IAdmin", "isLoggedIn", {uint32_t(admin)}), accepted ? 1u : 0u);
        EXPECT_NE(stage().lookup(first, ScriptHandles::kAdminRequest), Lookup::kFound);
        stage().call("IAdmin", "finalize", {uint32_t(admin)});
        EXPECT_EQ(stage().lookup(admin, ScriptHandles::kAdminBridge), Lookup::kDead);
    }
}

// "finalize" right after "authenticate": the bridge lives until the request has finished, posts nothing, and
// then goes with its own client; the race of the two is ThreadSanitizer's to watch.
TEST_F(ServiceNatives, FinalizeRightAfterAuthenticatePostsNothingAndFreesTheClient) {
    server.answer("auth", golden()["reply_auth_yes"]);
    const int32_t before = NI_IAdmin::liveBridges();
    for (int round = 0; round < 4; ++round) {
        const int32_t admin = int32_t(stage().one("IAdmin", "create", {}));
        auto* bridge = static_cast<NI_IAdmin*>(
            stage().bridge().m_resources.getPointer<ScriptHandles::kAdminBridge>(admin));
        ASSERT_NE(bridge, nullptr);
        bridge->client()->useSpecificEndpoint(server.endpoint());
        EXPECT_GT(stage().run("authenticate", {IVariant(admin), IVariant("ann"), IVariant("pw")}).toInt32(),
                  0);
        stage().call("IAdmin", "finalize", {uint32_t(admin)});
        // A stale bridge handle takes the null path.
        EXPECT_EQ(stage().one("IAdmin", "isLoggedIn", {uint32_t(admin)}), 0u);
        EXPECT_EQ(stage().one("IAdmin", "authenticate",
                              {uint32_t(admin), stage().str("a"), stage().str("b"), stage().str("c"),
                               stage().str("d")}),
                  0u);
    }
    ASSERT_TRUE(testsupport::waitFor([&] { return NI_IAdmin::liveBridges() == before; }));
    EXPECT_TRUE(testsupport::waitFor([] { return NI_IAdmin::requestsInFlight() == 0; }));
    IThreadMessage::ProcessQueue();
    EXPECT_EQ(stage().stat(kCompletes), 0);
    EXPECT_EQ(server.count("auth"), 4);
}

// "getDomains" with the server refusing still brings "HandleDomains", with no domains; the ninth request
// while eight run is refused (handle 0, a warning).
TEST_F(ServiceNatives, DomainRequestsAreAnsweredAndBounded) {
    server.fail("getDomains", 3);
    const int32_t admin = bridgeOfInstance();
    const int32_t request =
        int32_t(stage().one("IAdmin", "getDomains", {uint32_t(admin), stage().str("oak")}));
    EXPECT_GT(request, 0);
    ASSERT_TRUE(ScriptStage::drainUntil([&] { return stage().stat(kDomainCalls) == 1; }));
    EXPECT_EQ(stage().stat(kDomainKeys), 0);
    EXPECT_TRUE(testsupport::waitFor([] { return NI_IAdmin::requestsInFlight() == 0; }));
    EXPECT_NE(stage().lookup(request, ScriptHandles::kAdminRequest), Lookup::kFound);

    // The server holds every domain request until the test opens it.
    std::atomic<bool> open{false};
    server.answerWith("getDomains", [&open](Request& r) {
        testsupport::waitFor([&open] { return open.load(); });
        r << false;
    });
    testsupport::LogCapture log;
    std::vector<int32_t> requests;
    for (int i = 0; i < 9; ++i)
        requests.push_back(
            int32_t(stage().one("IAdmin", "getDomains", {uint32_t(admin), stage().str("oak")})));
    for (int i = 0; i < 8; ++i)
        EXPECT_GT(requests[size_t(i)], 0) << i;
    EXPECT_EQ(requests[8], 0);
    EXPECT_FALSE(log.matching("admin requests are already running").empty());
    open = true;
    ASSERT_TRUE(ScriptStage::drainUntil([&] { return stage().stat(kDomainCalls) == 9; }));
    EXPECT_EQ(stage().stat(kDomainKeys), 0);
    stage().call("IAdmin", "finalize", {uint32_t(admin)});
}

// "recordLog" answers the upload's handle at once; "RecordLog" brings the same handle, and "retval" false for
// a log that cannot be read.
TEST_F(ServiceNatives, RecordLogBringsItsHandle) {
    const int32_t handle =
        int32_t(stage().one("Admin", "recordLog", {stage().str("no such log"), uint32_t(4711)}));
    ASSERT_TRUE(ScriptStage::drainUntil([&] { return stage().stat(kRecordLogs) == 1; }));
    EXPECT_EQ(stage().stat(kRecordLogHandle), handle);
    EXPECT_EQ(stage().stat(kRecordLogRetval), 0);
}

// The application's configuration through the natives: "needsConfiguration" once true, then false with the
// key gone from "QX.Ini" (read back with configparser); "setDefaultDomain" posts one message, none for the
// same value; the remembered domains as "a;b;".
TEST_F(ServiceNatives, ConfigurationAndDomainHistory) {
    AppUnderTest configured({{"AppConfig", {{"NeedsConfiguration", "true"}}}});
    stage().runtime().setApp(&configured.app);
    EXPECT_EQ(stage().one("IApp", "needsConfiguration", {}), 1u);
    EXPECT_EQ(stage().one("IApp", "needsConfiguration", {}), 0u);
    EXPECT_EQ(nettest::readIni(configured.app.iniPath(), "AppConfig", "NeedsConfiguration"), "<none>");

    EXPECT_EQ(stage().text(stage().one("IUserLogin", "getDefaultDomain", {})), "");
    stage().call("IUserLogin", "setDefaultDomain", {stage().str("elm.school")});
    stage().call("IUserLogin", "setDefaultDomain", {stage().str("elm.school")});
    ASSERT_TRUE(ScriptStage::drainUntil([&] { return stage().stat(kDefaultDomainChanges) >= 1; }));
    IThreadMessage::ProcessQueue();
    EXPECT_EQ(stage().stat(kDefaultDomainChanges), 1);
    EXPECT_EQ(stage().text(stage().one("IUserLogin", "getDefaultDomain", {})), "elm.school");
    stage().runtime().setApp(&m_app.app);

    EXPECT_EQ(stage().text(stage().one("IAdmin", "GetDomainHistory", {})), "");
    IAdmin::StoreDomainHistory("a");
    IAdmin::StoreDomainHistory("b");
    EXPECT_EQ(stage().text(stage().one("IAdmin", "GetDomainHistory", {})), "a;b;");
}

// "postLogin" counts only the value 1 as true and answers what the application object answers.
TEST_F(ServiceNatives, PostLoginTakesOnlyOneAsTrue) {
    struct RecordingApp : nettest::TestApp {
        using TestApp::TestApp;
        bool postLogin(bool loggedIn, bool runFirstActivity) override {
            calls.emplace_back(loggedIn, runFirstActivity);
            return true;
        }
        std::vector<std::pair<bool, bool>> calls;
    };
    testsupport::ScopedTempDir dir;
    RecordingApp app(dir.path(), {});
    stage().runtime().setApp(&app);
    EXPECT_EQ(stage().one("IApp", "postLogin", {2u, 2u}), 1u);
    EXPECT_EQ(stage().one("IApp", "postLogin", {1u, 1u}), 1u);
    EXPECT_EQ(stage().one("IApp", "postLogin", {1u, uint32_t(-1)}), 1u);
    stage().runtime().setApp(&m_app.app);
    EXPECT_EQ(app.calls, (std::vector<std::pair<bool, bool>>{{false, false}, {true, true}, {true, false}}));
}

// "serverTimeComponents" follows the skew "setServerTimeSkew_XXX" stores: the fields equal Python's
// time.localtime of the clock minus 30 seconds.
TEST_F(ServiceNatives, ServerTimeComponentsFollowTheSkew) {
    testsupport::ScopedEnv zone("TZ", std::string("Europe/Berlin"));
    tzset();
    IAdmin::setLocalClock([] { return ITime(1709644029); });
    stage().call("IAdmin", "setServerTimeSkew_XXX", {uint32_t(-30)});
    EXPECT_EQ(int32_t(stage().one("IAdmin", "serverTimeSkew", {})), -30);
    const std::vector<int32_t> fields = stage().ints(stage().one("Admin", "serverTimeComponents", {}));
    IAdmin::setLocalClock(nullptr);
    const std::string python = testsupport::runProgram(
        {"/usr/bin/python3", "-c",
         "import os, time\nos.environ['TZ'] = 'Europe/Berlin'\ntime.tzset()\n"
         "t = time.localtime(1709644029 - 30)\n"
         "print(t.tm_year - 1900, t.tm_mon - 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec)"});
    std::string ours;
    for (size_t i = 0; i < fields.size(); ++i)
        ours += (i == 0 ? "" : " ") + std::to_string(fields[i]);
    EXPECT_EQ(ours + "\n", python);
    IAdmin::serverTimeSkew(0);
    tzset();
}

// Avatar values: an array of 3 takes the first three, one of 12 keeps its last four; "setAvatar" with 3
// values completes them with the reset values (the login cache holds them).
TEST_F(ServiceNatives, AvatarArraysOfAnyLength) {
    acceptLogin();
    server.answer("setAvatarInfo", golden()["reply_avatar_yes"]);
    loginAnn();
    const uint32_t three = stage().intArray({-1, -1, -1});
    stage().call("Admin", "getAvatar", {three});
    EXPECT_EQ(stage().ints(three), (std::vector<int32_t>{1, 2, 3}));
    const uint32_t twelve = stage().intArray(std::vector<int32_t>(12, -1));
    stage().call("Admin", "getAvatar", {twelve});
    EXPECT_EQ(stage().ints(twelve), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, -1, -1, -1, -1}));

    stage().call("Admin", "setAvatar", {stage().intArray({9, 9, 9})});
    EXPECT_EQ(admin()->avatarSettings(), (std::vector<int32_t>{9, 9, 9, 0, 0, 0, 0, 120}));
    stage().call("Admin", "setAvatar", {stage().intArray({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})});
    EXPECT_EQ(admin()->avatarSettings(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(stage().one("Admin", "loginCount", {}), 17u);
}

// Event natives read the event lent for the call, by kind: x and y against the desktop's middle; the key
// state is the runtime's now; after the call, and for a handle of another kind, the neutral values.
TEST_F(ServiceNatives, EventsAreReadOnlyWhileLent) {
    IEvent left(1, IEvent::kSubtypeKeyboard, 1, 0x7, true, 0, 0);
    left.m_modifiers = 0x30007;
    IEvent right(1, IEvent::kSubtypeKeyboard, 2, 0, false, 800, 601);
    int32_t stale = 0;
    {
        const ScriptHandles::Lent a(&left, ScriptHandles::kEvent);
        const ScriptHandles::Lent b(&right, ScriptHandles::kEvent);
        const int32_t l = stage().bridge().m_resources.findHandle(&left);
        const int32_t r = stage().bridge().m_resources.findHandle(&right);
        stale = l;
        EXPECT_EQ(int32_t(stage().one("Event", "getMouseX", {uint32_t(l)})), -400);
        EXPECT_EQ(int32_t(stage().one("Event", "getMouseX", {uint32_t(r)})), 400);
        EXPECT_EQ(int32_t(stage().one("Event", "getMouseY", {uint32_t(r)})), 301);
        EXPECT_EQ(stage().one("Event", "getButtonModifiers", {uint32_t(l)}), 7u);
        EXPECT_EQ(stage().one("Event", "isShiftDown", {uint32_t(l)}), 1u);
        EXPECT_EQ(stage().one("Event", "isClickKey", {uint32_t(l)}), 1u);
        EXPECT_EQ(stage().one("Event", "isClickKey", {uint32_t(r)}), 0u);
        EXPECT_EQ(stage().one("Event", "isKeyDownARepeat", {uint32_t(l)}), 1u);
        // A press of key 1 that is not held now: the live state answers.
        EXPECT_EQ(stage().one("Event", "isKeyPressed", {uint32_t(l), 1u}), 0u);
        EXPECT_EQ(stage().one("Event", "isMouseDown", {uint32_t(l)}), 0u);
        stage().call("Event", "setHWEvent", {uint32_t(l), 0u});
        EXPECT_FALSE(left.m_hardwareEvent);
    }
    EXPECT_NE(stage().lookup(stale, ScriptHandles::kEvent), Lookup::kFound);
    EXPECT_EQ(stage().one("Event", "getButton", {uint32_t(stale)}), 0u);
    // A handle of another kind (a bridge) reads as no event.
    const int32_t admin = bridgeOfInstance();
    EXPECT_EQ(stage().one("Event", "getMouseX", {uint32_t(admin)}), 0u);
    EXPECT_EQ(stage().one("Event", "isHWEvent", {uint32_t(admin)}), 0u);
    stage().call("Event", "setHWEvent", {uint32_t(admin), 1u});
    EXPECT_EQ(stage().one("IUserLogin", "getAutoLogin", {uint32_t(admin)}), 0u);
    EXPECT_EQ(stage().text(stage().one("IUserLogin", "getSSOToken", {uint32_t(admin)})), "");
    EXPECT_EQ(stage().one("IAdmin", "isLoggedIn", {0u}), 0u);
    stage().call("IAdmin", "finalize", {uint32_t(admin)});
}

} // namespace servicenativestest

namespace servicenativestest {

// --- Mail, over the recording mail service with a user logged in ---

class ServiceMail : public mailtest::MailFixture {
protected:
    void SetUp() override {
        MailFixture::SetUp();
        m_stage = std::make_unique<ScriptStage>(&m_app.app);
    }
    void TearDown() override {
        // Sends still running finish before the service goes.
        EXPECT_TRUE(
            testsupport::waitFor([] { return ThreadManager::GetThreadPolicy()->numberWorking() == 0; }));
        m_stage.reset();
        MailFixture::TearDown();
    }
    ScriptStage& stage() { return *m_stage; }
    uint32_t draft() { return stage().one("EmailClient", "newMessage", {}); }

    AppUnderTest m_app;
    std::unique_ptr<ScriptStage> m_stage;
};

// A draft written through the natives, queued and sent as a batch: "EmailClientBatchSend" reaches the script.
TEST_F(ServiceMail, AQueuedDraftIsSentAsABatch) {
    const uint32_t m = draft();
    ASSERT_GT(m, 0u);
    stage().call("EmailMessage", "setSubject", {m, stage().str("Lunch")});
    stage().call("EmailMessage", "setMessage", {m, stage().str("At noon")});
    stage().call("EmailMessage", "addTo", {m, 2001u, stage().str("Bob Elm")});
    EXPECT_EQ(stage().one("EmailMessage", "messageLoaded", {m}), 1u);
    EXPECT_EQ(stage().text(stage().one("EmailMessage", "message", {m})), "At noon");
    EXPECT_EQ(stage().text(stage().one("EmailMessage", "subject", {m})), "Lunch");
    EXPECT_EQ(stage().ints(stage().one("EmailClient", "getBox", {2u})), (std::vector<int32_t>{int32_t(m)}));
    stage().call("EmailClient", "queueForSend", {m});
    EXPECT_EQ(stage().ints(stage().one("EmailClient", "getBox", {2u})).size(), 0u);
    EXPECT_EQ(stage().ints(stage().one("EmailClient", "getBox", {1u})), (std::vector<int32_t>{int32_t(m)}));
    stage().call("EmailClient", "BatchSend", {});
    ASSERT_TRUE(ScriptStage::drainUntil([&] { return stage().stat(kBatchSends) == 1; }));
    EXPECT_EQ(service->received("batchSendMail").size(), 1u);
}

// A discarded draft forgets its handle: every message native then answers its neutral value, as for a handle
// of another kind; boxes that do not exist are empty.
TEST_F(ServiceMail, ADiscardedDraftAndHandlesOfAnotherKind) {
    const uint32_t m = draft();
    stage().call("EmailClient", "discardDraft", {m});
    EXPECT_EQ(stage().lookup(int32_t(m), ScriptHandles::kEmailMessage), Lookup::kDead);
    const uint32_t other = stage().one("IAdmin", "instance", {});
    for (const uint32_t handle : {m, other, 0u}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(stage().text(stage().one("EmailMessage", "subject", {handle})), "");
        EXPECT_EQ(stage().one("EmailMessage", "deleted", {handle}), 1u);
        EXPECT_EQ(stage().one("EmailMessage", "read", {handle}), 0u);
        EXPECT_EQ(stage().one("EmailMessage", "messageLoaded", {handle}), 1u);
        EXPECT_EQ(stage().one("EmailMessage", "from", {handle}), 0u);
        EXPECT_EQ(stage().ints(stage().one("EmailMessage", "sentTime", {handle})),
                  std::vector<int32_t>(6, 0));
        EXPECT_EQ(stage().ints(stage().one("EmailMessage", "avatarInfo", {handle})),
                  std::vector<int32_t>(8, 0));
        EXPECT_EQ(stage().ints(stage().one("EmailMessage", "toList", {handle})).size(), 0u);
        stage().call("EmailMessage", "setSubject", {handle, stage().str("x")});
        stage().call("EmailMessage", "markRead", {handle, 1u});
        stage().call("EmailClient", "queueForSend", {handle});
    }
    EXPECT_EQ(stage().ints(stage().one("EmailClient", "getBox", {1u})).size(), 0u);
    for (const uint32_t box : {4u, uint32_t(-1)}) {
        EXPECT_EQ(stage().ints(stage().one("EmailClient", "getBox", {box})).size(), 0u);
        EXPECT_EQ(stage().one("EmailClient", "MailBoxHasUnreadItems", {box}), 0u);
    }
    stage().call("IAdmin", "finalize", {other});
}

// Texts beyond 64 KiB are refused, and so is the ninth "sendMessageAsync" while eight wait; each is logged.
TEST_F(ServiceMail, MailLimits) {
    testsupport::LogCapture log;
    const uint32_t m = draft();
    const std::string big(65 * 1024, 'x');
    stage().call("EmailMessage", "setMessage", {m, stage().str(big)});
    EXPECT_EQ(stage().one("EmailMessage", "messageLoaded", {m}), 0u);
    stage().call("EmailMessage", "setSubject", {m, stage().str(big)});
    EXPECT_EQ(stage().text(stage().one("EmailMessage", "subject", {m})), "");
    stage().call("Email", "sendMessageAsync",
                 {stage().str("bob"), stage().str("elm"), stage().str("Hi"), stage().str(big)});
    EXPECT_EQ(log.matching("the body has 66560 bytes").size(), 2u);
    EXPECT_EQ(log.matching("the subject has 66560 bytes").size(), 1u);

    service->answerWith("queryUserID", [](Request& r) { r << false << 0u << std::string() << true; });
    service->hold("queryUserID");
    for (int i = 0; i < 9; ++i)
        stage().call("Email", "sendMessageAsync",
                     {stage().str("bob"), stage().str("elm"), stage().str("Hi"), stage().str("Body")});
    EXPECT_EQ(log.matching("mails are already waiting to be sent").size(), 1u);
    ASSERT_TRUE(service->waitForRequests("queryUserID", 1));
    service->release("queryUserID");
    ASSERT_TRUE(service->waitForRequests("queryUserID", 8));
    EXPECT_TRUE(testsupport::waitFor([] { return ThreadManager::GetThreadPolicy()->numberWorking() == 0; }));
    EXPECT_EQ(service->received("queryUserID").size(), 8u);
    EXPECT_EQ(service->received("sendMail").size(), 0u) << "nobody the server knows";
}

// --- Peer queries ---

// One announcement with two queries open: "PeerQueryDiscover" twice. A query keeps at most 16 results
// undelivered and cuts a result to 64 names of at most 255 bytes, each logged; a finalized query posts
// nothing; one left open goes with the script machine.
TEST(ServicePeer, QueriesPostBoundedResults) {
    AppUnderTest app({{"Network", {{"LocalPeerGroupName", "Room 3"}}}});
    auto stage = std::make_unique<ScriptStage>(&app.app);
    const uint32_t q1 = stage->one("PeerQuery", "create", {});
    const uint32_t q2 = stage->one("PeerQuery", "create", {});
    ASSERT_NE(q1, q2);
    CountedPointer<LocalPeerDiscovery> discovery = LocalPeerDiscovery::instance();
    ASSERT_TRUE(discovery);
    const auto announce = [&](const std::set<Str>& groups) {
        const Str domain("oak.school");
        LocalPeerDiscovery::Notification note(*discovery, groups, domain, true);
        discovery->NotifyListeners(note);
    };
    announce({"Room 1", "Room 2"});
    ASSERT_TRUE(ScriptStage::drainUntil([&] { return stage->stat(kDiscovers) == 2; }));
    EXPECT_EQ(stage->stat(kDiscoverGroups), 2);
    EXPECT_NE(stage->lookup(stage->stat(kHeldValue), ScriptHandles::kVariant), Lookup::kFound);

    testsupport::LogCapture log;
    std::set<Str> many;
    for (int i = 0; i < 70; ++i)
        many.insert(Str(std::string(300, char('a' + i % 26)) + std::to_string(100 + i)));
    for (int i = 0; i < 17; ++i)
        announce(many);
    EXPECT_EQ(log.matching("An answer is dropped").size(), 2u);
    EXPECT_EQ(log.matching("are kept").size(), 32u);
    IThreadMessage::ProcessQueue();
    EXPECT_EQ(stage->stat(kDiscovers), 2 + 32);
    EXPECT_EQ(stage->stat(kDiscoverGroups), 64);

    stage->call("PeerQuery", "finalize", {q1});
    EXPECT_EQ(stage->lookup(int32_t(q1), ScriptHandles::kPeerQuery), Lookup::kDead);
    stage->call("PeerQuery", "finalize", {q1});
    stage->call("PeerQuery", "query", {q1});
    announce({"Room 1"});
    IThreadMessage::ProcessQueue();
    EXPECT_EQ(stage->stat(kDiscovers), 2 + 32 + 1);

    stage->call("PeerQuery", "setDefaultGroup", {stage->str("Room 7")});
    EXPECT_EQ(stage->text(stage->one("PeerQuery", "getDefaultGroup", {})), "Room 7");
    EXPECT_EQ(nettest::readIni(app.app.iniPath(), "Network", "LocalPeerGroupName"), "Room 7");

    discovery = nullptr;
    stage.reset();
    EXPECT_FALSE(LocalPeerDiscovery::instance()) << "the query left open went with the script machine";
}

} // namespace servicenativestest

namespace servicenativestest {

// Objects the natives hand out die on workers (a bridge released by its last request, a message by the mail
// thread) while the script machine may be ending: a forget on another thread never uses a table that has been
// removed, since the removal waits for it.
TEST(ServiceHandles, AForgetOnAnotherThreadNeverUsesARemovedTable) {
    std::atomic<bool> stop{false};
    int object = 0;
    std::thread forgetting([&] {
        while (!stop.load())
            ScriptHandles::forget(&object);
    });
    for (int round = 0; round < 300; ++round) {
        auto table = std::make_unique<NativeInterface::NativeResource>();
        table->getHandle(&object, ScriptHandles::kEmailMessage);
        ScriptHandles::install(table.get());
        ScriptHandles::uninstall(table.get());
        table.reset();
    }
    stop = true;
    forgetting.join();
}

} // namespace servicenativestest
