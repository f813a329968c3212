// The runtime's frame: the order of its notifications and strategy calls, which scenes are updated, scenes
// terminated during the frame, scenes started while paused, the world-to-canvas traversal of the full-screen
// window, and the end-of-frame collection check.
#include <functional>

#include <gtest/gtest.h>

#include "AppFramework/Communication/Api/IAutomationMgr.h"
#include "AppFramework/Framework/Runtime/RuntimeFakes.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/PrintSupport/Api/APrintManager.h"
#include "Utils/Values/IException.h"

namespace runtimeframetest {

using namespace runtimefakes;

// A scene that journals its updates and may act during them.
class ProbeScene : public IScene {
public:
    ProbeScene(const char* name, Journal& journal) : IScene(name), m_journal(journal) {
        SetProject(interned("Lab"));
        InitNewScene();
    }
    void UpdateTraversal(const IUpdateContext& ctx) override {
        m_journal.add(std::string("update ") + GetName()->c_str() + " @" + std::to_string(theRuntimePhase()));
        if (m_onUpdate)
            m_onUpdate();
        IScene::UpdateTraversal(ctx);
    }
    int theRuntimePhase() const { return m_runtime != nullptr ? m_runtime->GetFramePhase() : -1; }

    Journal& m_journal;
    IRuntime* m_runtime = nullptr;
    std::function<void()> m_onUpdate;
};

// A full-screen window that journals its traversals and reports one changed rectangle.
class ProbeWindow : public MGroup {
public:
    ProbeWindow(Journal& journal) : MGroup("Window"), m_journal(journal) {}
    bool WorldBoundsTraversal(IWorldBoundsTraversalContext&) override {
        m_journal.add("window bounds traversal");
        return false;
    }
    void CheckChildrenBoundsUpdated() override { m_journal.add("window bounds check"); }
    void WorldToCanvasTraversal(IWorldToCanvasTraversalContext& context) override {
        m_journal.add("window to canvas");
        context.m_dirtyRects.push_back(tRect<int>(0, 0, 10, 10));
    }
    Journal& m_journal;
};

class RuntimeFrame : public ::testing::Test {
protected:
    ~RuntimeFrame() override {
        m_runtime.PurgeAllScenes();
        FileBase::RemoveAllFileBases();
    }

    ProbeScene* probe(const char* name) {
        auto* scene = new ProbeScene(name, m_journal);
        scene->m_runtime = &m_runtime;
        return scene;
    }
    std::vector<std::string> linesWith(const std::string& part) const {
        std::vector<std::string> found;
        for (const std::string& line : m_journal.m_lines)
            if (line.find(part) != std::string::npos)
                found.push_back(line);
        return found;
    }

    Journal m_journal;
    RecordingMachine m_machine;
    RecordingGraphics m_graphics{m_journal};
    TestRuntime m_runtime;
    RecordingListener m_listener{m_runtime, m_journal};
};

TEST_F(RuntimeFrame, AnEmptyFrameStillNotifiesAndDrawsInOrder) {
    EXPECT_TRUE(m_runtime.RunGameLoop());
    EXPECT_EQ(m_journal.m_lines,
              (std::vector<std::string>{"strategy start", "StartOfFrame @1", "PreRender @7", "strategy end",
                                        "EndOfFrame @10", "surface", "present", "strategy cleanup"}));
    EXPECT_EQ(m_runtime.GetFramePhase(), 0);
    EXPECT_EQ(m_machine.m_collectionChecks, std::vector<bool>{false});
}

TEST_F(RuntimeFrame, PausedAndTerminatedScenesAreNotUpdatedAndTerminatedOnesGoAtPhaseThree) {
    ProbeScene* desk = probe("Desk");
    ProbeScene* paused = probe("Paused");
    ProbeScene* ender = probe("Ender");
    ProbeScene* victim = probe("Victim");
    m_runtime.SubmitDesktopScene(desk, true);
    for (ProbeScene* scene : {paused, ender, victim})
        ASSERT_TRUE(m_runtime.SubmitScene(scene, true));
    paused->Pause(false);
    ender->m_onUpdate = [this, victim] { m_runtime.TerminateScene(victim); };
    m_journal.m_lines.clear();

    m_runtime.RunGameLoop();
    EXPECT_EQ(linesWith("update"), (std::vector<std::string>{"update Desk @6", "update Ender @6"}));
    // Terminated inside the frame: only marked then, finished and deleted in phase 3 of the same frame.
    EXPECT_EQ(linesWith("Victim"),
              (std::vector<std::string>{"SceneFinished Victim @3", "SceneUnloaded Victim @3"}));
    EXPECT_EQ(sceneNames(m_runtime.GetActiveScenes()), (std::vector<std::string>{"Desk", "Paused", "Ender"}));

    // Resumed, the paused scene is updated again; the ender's target is gone.
    paused->Resume(false, 0);
    ender->m_onUpdate = nullptr;
    m_journal.m_lines.clear();
    m_runtime.RunGameLoop();
    EXPECT_EQ(linesWith("update"),
              (std::vector<std::string>{"update Desk @6", "update Paused @6", "update Ender @6"}));
}

TEST_F(RuntimeFrame, ScenesStartedWhilePausedArePausedAtTheEndOfTheFrame) {
    IScene* scene = makeLoadedScene(m_runtime, "Late");
    m_runtime.Pause(false);
    IRuntime::AddSceneToReadyToRunList(IRuntime::SubmitSceneRequest{scene, IRuntime::kRequestPlain});
    m_runtime.RunGameLoop();
    EXPECT_EQ(m_runtime.GetDesktopScene(), scene);
    EXPECT_TRUE(scene->IsPaused());
    // Processing the ready list pauses and resumes around it: the runtime's own count is unchanged.
    EXPECT_TRUE(m_runtime.IsPaused());
    m_runtime.Resume();
    EXPECT_FALSE(m_runtime.IsPaused());
}

TEST_F(RuntimeFrame, OnlyAFullScreenWindowGetsTheCanvasTraversal) {
    ProbeScene* desk = probe("Desk");
    m_runtime.SubmitDesktopScene(desk, true);
    m_journal.m_lines.clear();
    m_runtime.RunGameLoop();
    EXPECT_TRUE(linesWith("window").empty());
    EXPECT_TRUE(linesWith("dirty").empty());

    // The desktop's own window (its view group's first child) may be shown full screen.
    auto* window = new ProbeWindow(m_journal);
    ASSERT_NE(desk->GetViewGroup(), nullptr);
    desk->GetViewGroup()->GetGroupInterface()->InsertChild(window, 0);
    m_runtime.showFullscreen(window);
    ASSERT_EQ(m_runtime.GetFullscreenWindow(), window);
    m_journal.m_lines.clear();
    m_runtime.RunGameLoop();
    // Its world-bounds traversal (which checks its children) after the scenes' updates, then the canvas
    // traversal after a further check.
    EXPECT_EQ(linesWith("window"),
              (std::vector<std::string>{"strategy start (window)", "window bounds traversal",
                                        "window bounds check", "window bounds check", "window to canvas"}));
    EXPECT_EQ(linesWith("dirty"), std::vector<std::string>{"dirty 1"});

    // A window of another scene never becomes the full-screen window.
    ProbeWindow other(m_journal);
    m_runtime.showFullscreen(&other);
    EXPECT_EQ(m_runtime.GetFullscreenWindow(), window);
    m_runtime.TerminateScene(desk); // the default desktop takes over; the window is forgotten
    EXPECT_EQ(m_runtime.GetFullscreenWindow(), nullptr);
}

// A new desktop of the same size repaints the whole frame: nothing the old desktop drew stays on screen.
TEST_F(RuntimeFrame, ANewDesktopRepaintsTheWholeFrame) {
    m_runtime.SubmitDesktopScene(probe("First"), true);
    m_journal.m_lines.clear();
    m_runtime.SubmitDesktopScene(probe("Second"), true);
    EXPECT_EQ(linesWith("whole frame"), std::vector<std::string>{"whole frame dirty"});
}

TEST_F(RuntimeFrame, NoCollectionWhileAnyLoadIsInProgress) {
    // Two overlapping loads: the first to end must not re-enable collection under the second.
    m_runtime.HaltCollection();
    m_runtime.HaltCollection();
    m_runtime.RunGameLoop();
    m_runtime.ResumeCollection();
    m_runtime.RunGameLoop();
    m_runtime.ResumeCollection();
    m_runtime.RunGameLoop();
    EXPECT_EQ(m_machine.m_collectionChecks, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(m_machine.m_collections, 1);
}

// A frame left by an exception (a fatal error: the program ends) still ends the strategy's frame, whose draw
// context would otherwise outlive the drawing commune.
TEST_F(RuntimeFrame, AFrameLeftByAnExceptionStillEndsTheStrategysFrame) {
    ProbeScene* thrower = probe("Thrower");
    ASSERT_TRUE(m_runtime.SubmitScene(thrower, true));
    thrower->m_onUpdate = [] {
        throw IException(IException::kFile, "Cannot store the cached AGData object");
    };
    m_journal.m_lines.clear();
    EXPECT_THROW(m_runtime.RunGameLoop(), IException);
    EXPECT_EQ(linesWith("strategy"), (std::vector<std::string>{"strategy start", "strategy cleanup"}));
    thrower->m_onUpdate = nullptr;
}

TEST_F(RuntimeFrame, ThreadMessagesAreDeliveredInTheFrameAndEventsAreDrained) {
    IThreadMessage::Post("Runtime", "BeginLengthyOp", IVariant());
    EXPECT_EQ(m_runtime.GetLengthyOpCount(), 0);
    m_runtime.RunGameLoop();
    EXPECT_EQ(m_runtime.GetLengthyOpCount(), 1);
    IThreadMessage::Post("Runtime", "EndLengthyOp", IVariant());
    IThreadMessage::Post("Runtime", "EndLengthyOp", IVariant()); // never below 0
    m_runtime.RunGameLoop();
    EXPECT_EQ(m_runtime.GetLengthyOpCount(), 0);
}

TEST_F(RuntimeFrame, AutomationIsAskedOnlyWhenAllowed) {
    class RecordingAutomation : public IAutomationMgr {
    public:
        bool EvaluateUIState(bool endOfFrame) override {
            m_lines.push_back(endOfFrame ? "evaluate" : "?");
            return false;
        }
        void RecordSceneChange(FileBase* scene) override {
            m_lines.push_back(std::string("desktop ") + scene->GetName()->c_str());
        }
        std::vector<std::string> m_lines;
    } automation;
    IAutomationMgr::install(&automation);
    m_runtime.SubmitDesktopScene(probe("Before"), true);
    m_runtime.RunGameLoop();
    EXPECT_TRUE(automation.m_lines.empty());

    m_runtime.SetAllowAutomation(false, true);
    m_runtime.SubmitDesktopScene(probe("After"), true);
    m_runtime.RunGameLoop();
    IAutomationMgr::install(nullptr);
    EXPECT_EQ(automation.m_lines, (std::vector<std::string>{"desktop After", "evaluate"}));
}

// A print manager standing in for the print library's.
class CountingPrintManager : public APrintManager {
public:
    static inline int s_made = 0;
    static APrintManager* make() {
        ++s_made;
        return new CountingPrintManager;
    }
    bool Print(IPrintJobHandler*, bool) override { return true; }
    bool DoPageSetupDlg() override { return true; }
};

TEST(RuntimePrintManager, MadeOnceOnFirstUseWithTheInstalledFactory) {
    {
        TestRuntime runtime;
        APrintManager* manager = runtime.GetPrintMgr();
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(runtime.GetPrintMgr(), manager);
        EXPECT_FALSE(manager->DoPageSetupDlg()) << "no print library: the null manager";
        EXPECT_THROW(manager->Print(nullptr, true), IException);
    }
    APrintManager::install(&CountingPrintManager::make);
    {
        TestRuntime runtime;
        EXPECT_EQ(CountingPrintManager::s_made, 0) << "not before the first use";
        APrintManager* manager = runtime.GetPrintMgr();
        EXPECT_EQ(runtime.GetPrintMgr(), manager);
        EXPECT_EQ(CountingPrintManager::s_made, 1);
        EXPECT_TRUE(manager->DoPageSetupDlg());
    }
    APrintManager::install(nullptr);
}

} // namespace runtimeframetest
