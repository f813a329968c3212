// The shell tool's roads with a recording runtime: the Supervisor tool running (the shell scene untouched),
// the shell scene loaded already, the scene loading and then its scene-loaded notification, a file that loads
// as something other than a scene (shown over an empty desktop), and closing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KelvoryShell/IShellModule.h"
#include "KelvoryShell/OrrindalMain.h"

namespace orrindalmaintest {

using Strings = std::vector<std::string>;

// Drives OrrindalMain against a substitute runtime that writes the calls it receives to a list of
// strings, and each test compares that list, order included, with the expected one. RuntimeState
// holds both the answers the runtime gives and the calls it got. It belongs to the fixture, so it
// can still be read after the tool and its runtime are destroyed. Tests choose the answers before
// OnRun, clear the list between steps and deliver notifications by hand through notify.
ISceneGraph* fakeScene(uintptr_t id) {
    return reinterpret_cast<ISceneGraph*>(id);
}

// Scenes are opaque addresses here: 0x10 is a scene object, 0x20 a graph of another class.
struct RuntimeState {
    // Questions asked through isToolRunning, IsLoaded and IsSceneClass are not recorded, so the
    // expected lists hold only lookups, commands, listener changes and actions on scenes.
    Strings calls;
    bool supervisorRunning = false;
    bool commandResult = true;
    // FindShellScene returns this. The default passes IsSceneClass; a test that sets 0x20 gets a
    // loaded object that is no scene.
    ISceneGraph* shell = fakeScene(0x10);
    bool loaded = false;
    // The listener registered at the moment, or null when there is none. It lets a test see that
    // nothing stays registered.
    ANotifyMethod* listener = nullptr;
};

std::string name(ISceneGraph* scene) {
    // Any address besides null and 0x10 becomes "other", so 0x20 is recorded as "other".
    return scene == nullptr ? "null" : scene == fakeScene(0x10) ? "shell" : "other";
}

class RecordingRuntime : public OrrindalMain::Runtime {
public:
    explicit RecordingRuntime(RuntimeState& state) : m(state) {}
    bool isToolRunning(const char* tool) override {
        return std::string(tool) == "Supervisor" && m.supervisorRunning;
    }
    bool OnCommand(const char* command) override {
        m.calls.push_back(std::string("OnCommand ") + command);
        return m.commandResult;
    }
    ISceneGraph* FindShellScene() override {
        m.calls.push_back("FindShellScene");
        return m.shell;
    }
    bool IsLoaded(ISceneGraph*) override { return m.loaded; }
    bool IsSceneClass(ISceneGraph* scene) override { return scene == fakeScene(0x10); }
    void SetAutoDelete(ISceneGraph* scene, bool on) override {
        m.calls.push_back("SetAutoDelete " + name(scene) + (on ? " true" : " false"));
    }
    void SubmitDesktopScene(ISceneGraph* scene, bool autoStart) override {
        m.calls.push_back("SubmitDesktopScene " + name(scene) + (autoStart ? " true" : " false"));
    }
    bool SubmitScene(ISceneGraph* scene, bool autoStart) override {
        m.calls.push_back("SubmitScene " + name(scene) + (autoStart ? " true" : " false"));
        return true;
    }
    void TerminateScene(ISceneGraph* scene) override { m.calls.push_back("TerminateScene " + name(scene)); }
    void AddSceneLoadedListener(ANotifyMethod* listener) override {
        m.calls.push_back("AddListener");
        m.listener = listener;
    }
    void RemoveSceneLoadedListener(ANotifyMethod* listener) override {
        m.calls.push_back("RemoveListener");
        // Removing a different listener from the one added fails the running test here, whichever
        // test that is.
        EXPECT_EQ(listener, m.listener);
        m.listener = nullptr;
    }
    void LoadScene(ISceneGraph* scene) override { m.calls.push_back("LoadScene " + name(scene)); }
    // The test's notifications carry the loaded scene as their sender's address.
    ISceneGraph* LoadedSceneOf(INotificationMsg& message) override {
        // Only a sm_loaded message names a scene. Any other reason gives null, which matches no
        // scene being waited for.
        return message.reason() == sm_loaded ? reinterpret_cast<ISceneGraph*>(&message.sender()) : nullptr;
    }
    static inline const INotificationReason sm_loaded{"SceneLoaded"};
    static inline const INotificationReason sm_other{"SceneStart"};
    // Refers to the fixture's state, which must outlive the tool that owns this runtime.
    RuntimeState& m;
};

class OrrindalMainRoads : public testing::Test {
protected:
    std::unique_ptr<OrrindalMain> makeTool() {
        return std::make_unique<OrrindalMain>(std::make_unique<RecordingRuntime>(m_state),
                                              &IShellModule::ShellDesc(), &GetOrrindalMainModule());
    }
    // Delivers a notification of that reason naming `scene`.
    void notify(OrrindalMain& tool, const INotificationReason& reason, ISceneGraph* scene) {
        // The scene's address travels as the sender and LoadedSceneOf casts it back, so 0x10
        // arrives as 0x10. Nothing in this fixture reads the object behind it.
        INotificationMsg message(reason, *reinterpret_cast<ANotificationSender*>(scene));
        tool.onRuntimeNotification(message);
    }
    RuntimeState m_state;
};

TEST_F(OrrindalMainRoads, SupervisorRunningStartsTheDefaultActivityOnly) {
    m_state.supervisorRunning = true;
    // Both outcomes are run to show that OnRun hands back the command's own result rather than a
    // fixed true.
    for (bool result : {true, false}) {
        m_state.commandResult = result;
        m_state.calls.clear();
        auto tool = makeTool();
        EXPECT_EQ(tool->OnRun(nullptr), result);
        EXPECT_EQ(m_state.calls, Strings{"OnCommand Supervisor.RunDefaultActivity()"});
        EXPECT_EQ(tool->shellScene(), nullptr);
    }
}

TEST_F(OrrindalMainRoads, ALoadedShellSceneIsShownAtOnce) {
    m_state.loaded = true;
    auto tool = makeTool();
    EXPECT_TRUE(tool->OnRun(nullptr));
    EXPECT_EQ(m_state.calls,
              (Strings{"FindShellScene", "SetAutoDelete shell false", "SubmitDesktopScene shell true"}));
    // Showing the scene switched its auto-delete off. Closing must switch it on again before
    // terminating the scene, and the list checks that order.
    m_state.calls.clear();
    EXPECT_TRUE(tool->OnClose());
    EXPECT_EQ(m_state.calls, (Strings{"SetAutoDelete shell true", "TerminateScene shell"}));
}

TEST_F(OrrindalMainRoads, LoadingThenTheSceneLoadedNotification) {
    auto tool = makeTool();
    EXPECT_TRUE(tool->OnRun(nullptr));
    // The listener goes in before the load starts, so a notification sent during LoadScene would
    // already find it.
    EXPECT_EQ(m_state.calls, (Strings{"FindShellScene", "AddListener", "LoadScene shell"}));
    EXPECT_EQ(tool->loadingScene(), m_state.shell);
    m_state.calls.clear();
    // Other notifications, and the loading of another scene, change nothing.
    notify(*tool, RecordingRuntime::sm_other, m_state.shell);
    // The reason is right but 0x20 is not the awaited 0x10, so the tool keeps its listener and
    // goes on waiting.
    notify(*tool, RecordingRuntime::sm_loaded, fakeScene(0x20));
    EXPECT_TRUE(m_state.calls.empty());
    notify(*tool, RecordingRuntime::sm_loaded, m_state.shell);
    EXPECT_EQ(m_state.calls,
              (Strings{"RemoveListener", "SetAutoDelete shell false", "SubmitDesktopScene shell true"}));
    EXPECT_EQ(tool->loadingScene(), nullptr);
    EXPECT_EQ(tool->shellScene(), m_state.shell);
    // Activation submits the shell scene again.
    m_state.calls.clear();
    tool->OnActivation(true);
    EXPECT_EQ(m_state.calls, Strings{"SubmitDesktopScene shell true"});
}

TEST_F(OrrindalMainRoads, AFileThatIsNoSceneIsShownOverAnEmptyDesktop) {
    m_state.shell = fakeScene(0x20);
    auto tool = makeTool();
    EXPECT_TRUE(tool->OnRun(nullptr));
    m_state.calls.clear();
    // The loaded object is the awaited one but fails IsSceneClass. The desktop is therefore
    // submitted with null and the object goes through SubmitScene, with no change to its
    // auto-delete.
    notify(*tool, RecordingRuntime::sm_loaded, fakeScene(0x20));
    EXPECT_EQ(m_state.calls,
              (Strings{"RemoveListener", "SubmitDesktopScene null true", "SubmitScene other true"}));
}

TEST_F(OrrindalMainRoads, APendingLoadIsUnregisteredWhenTheToolGoes) {
    auto tool = makeTool();
    EXPECT_TRUE(tool->OnRun(nullptr));
    EXPECT_TRUE(tool->OnRun(nullptr)); // a second run while loading loads nothing more
    // The first run adds three entries. The second adds only its lookup, because the load of the
    // same scene is still pending.
    EXPECT_EQ(m_state.calls, (Strings{"FindShellScene", "AddListener", "LoadScene shell", "FindShellScene"}));
    m_state.calls.clear();
    // Destroying the tool must remove the listener, or the runtime would be left with a pointer
    // into a dead object.
    tool.reset();
    EXPECT_EQ(m_state.calls, Strings{"RemoveListener"});
    EXPECT_EQ(m_state.listener, nullptr);
}

} // namespace orrindalmaintest
