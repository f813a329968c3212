// The runtime's scenes: the ready list and its request flags, desktop changes with and without preemption,
// finding scenes by name, terminating, deleting and purging, and worker threads appending to the ready list
// while frames drain it.
#include <thread>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Runtime/RuntimeFakes.h"
#include "AppFramework/Framework/Runtime/TheRuntime.h"

namespace runtimescenestest {

using namespace runtimefakes;

// Drives a TestRuntime one frame at a time and checks what becomes of its scenes: started,
// preempted, replaced, deleted or purged. A test makes loaded scenes, queues them on the ready
// list or submits them directly, runs a frame and compares the journal lines, the calls recorded
// by the machine and the runtime's scene lists. The number after "@" in a journal line tells when
// it was written: 0 outside a frame, 1 while ready requests are handled, 3 at the deletion that
// ends the frame. The ready list and the FileBase registry are static, so they outlive a single
// fixture and must be emptied after each test.
class RuntimeScenes : public ::testing::Test {
protected:
    // The body runs while the members still exist, so the purge can use the runtime and its
    // listener. Scenes left in the static registry would otherwise be found by name in the next
    // test.
    ~RuntimeScenes() override {
        m_runtime.PurgeAllScenes();
        FileBase::RemoveAllFileBases();
    }

    std::vector<std::string> sceneLines() const {
        std::vector<std::string> found;
        // rfind with position 0 can match only at the start, so this is a prefix test and other
        // journal entries are skipped.
        for (const std::string& line : m_journal.m_lines)
            if (line.rfind("Scene", 0) == 0)
                found.push_back(line);
        return found;
    }
    // Clears the journal first, so sceneLines() afterwards shows this frame only. The machine's
    // records are not cleared; tests that compare them do so themselves.
    void runFrame() {
        m_journal.m_lines.clear();
        m_runtime.RunGameLoop();
    }

    Journal m_journal;
    RecordingMachine m_machine;
    TestRuntime m_runtime;
    // Declared last because it is built from the runtime and the journal; members are destroyed in
    // reverse order, so it also goes before them.
    RecordingListener m_listener{m_runtime, m_journal};
};

TEST_F(RuntimeScenes, ReadyRequestsRunAccordingToTheirFlagsAndLoadState) {
    struct Case {
        const char* what;
        uint32_t flags;
        int loadState;
        std::vector<std::string> lines;
        bool becomesDesktop;
    };
    // At load state 6 the flags decide between starting and merely announcing. At 5 even a plain
    // request gets no further than the download notice.
    const std::vector<Case> cases = {
        {"plain request starts the scene", IRuntime::kRequestPlain, 6, {"SceneNew One @1"}, true},
        {"do-not-start only announces it", IRuntime::kRequestDoNotStart, 6, {"SceneLoaded One @1"}, false},
        {"not loaded yet: only downloaded", IRuntime::kRequestPlain, 5, {"SceneDownloaded One @1"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IScene* scene = makeLoadedScene(m_runtime, "One");
        scene->SetResourceState(c.loadState);
        IRuntime::AddSceneToReadyToRunList(IRuntime::SubmitSceneRequest{scene, c.flags});
        m_machine.m_notified.clear();
        runFrame();
        EXPECT_EQ(sceneLines(), c.lines);
        EXPECT_EQ(m_runtime.GetDesktopScene() == scene, c.becomesDesktop);
        // The scene's script object hears of it (last) unless the scene was not loaded yet.
        if (c.loadState >= 6) {
            // Stops the test here if nothing was notified, since back() on an empty vector is
            // undefined.
            ASSERT_FALSE(m_machine.m_notified.empty());
            EXPECT_EQ(m_machine.m_notified.back(), "One=" + std::to_string(scene->GetScriptObject()));
            // Holds for the do-not-start case too: the scene gets a script object although it is
            // not started.
            EXPECT_NE(scene->GetScriptObject(), 0);
        } else {
            EXPECT_TRUE(m_machine.m_notified.empty());
        }
        // Each case needs a fresh "One" and no desktop left from the case before; otherwise the
        // lookup and the desktop check would see old state.
        m_runtime.PurgeAllScenes();
        EXPECT_EQ(FileBase::RegisteredCount(), 0u);
    }
}

TEST_F(RuntimeScenes, AReadySceneWithoutContentIsReportedAndRemoved) {
    // Looking up an unknown name registers a scene without content, which is the state this test
    // needs.
    IScene* scene = IScene::FindScene(interned("Lab"), interned("Ghost"), &m_runtime);
    ASSERT_EQ(scene->GetContentGroup(), nullptr);
    m_runtime.AddSceneToReadyToRunList(scene);
    m_runtime.AddSceneToReadyToRunList(scene); // a second request must not name the removed scene
    runFrame();
    // Two requests give one error: handling the first removes the scene, and the second must be
    // dropped with it rather than read a deleted object.
    EXPECT_EQ(m_runtime.m_errors, std::vector<std::string>{"orrindal was not able to find scene: 'Ghost'"});
    EXPECT_EQ(FileBase::RegisteredCount(), 0u);
    EXPECT_TRUE(IRuntime::g_arScenesReadyToRun.empty());
}

// Repeated requests are not merged in general, as WorkersAppendWhileFramesDrain counts one
// announcement for each. Here it is the start that must happen only once.
TEST_F(RuntimeScenes, TheSameSceneTwiceRunsOnce) {
    IScene* scene = makeLoadedScene(m_runtime, "Twice");
    m_runtime.AddSceneToReadyToRunList(scene);
    m_runtime.AddSceneToReadyToRunList(scene);
    runFrame();
    EXPECT_EQ(sceneNames(m_runtime.GetActiveScenes()), std::vector<std::string>{"Twice"});
    EXPECT_EQ(sceneLines(), std::vector<std::string>{"SceneNew Twice @1"});
}

TEST_F(RuntimeScenes, ANewDesktopFinishesTheOldOneUnlessItPreempts) {
    IScene* first = makeLoadedScene(m_runtime, "First");
    IScene* second = makeLoadedScene(m_runtime, "Second");
    m_runtime.SubmitDesktopScene(first, true);
    // Drops the calls made while First started, so the comparison below sees only the preemption.
    m_machine.m_calls.clear();

    // Preempted: told so, paused, kept on the stack, no longer running.
    first->SetDelegateName(IScene::kOnPreempted, "preempted");
    IRuntime::AddSceneToReadyToRunList(IRuntime::SubmitSceneRequest{second, IRuntime::kRequestPreempt});
    runFrame();
    EXPECT_EQ(m_runtime.GetDesktopScene(), second);
    EXPECT_TRUE(first->IsPaused());
    EXPECT_EQ(sceneNames(m_runtime.GetPreemptedScenes()), std::vector<std::string>{"First"});
    EXPECT_EQ(sceneNames(m_runtime.GetActiveScenes()), std::vector<std::string>{"Second"});
    // A delegate call is recorded as script object, colon, delegate name: object 7 would give
    // "7:preempted".
    EXPECT_EQ(m_machine.m_calls,
              std::vector<std::string>{std::to_string(first->GetScriptObject()) + ":preempted"});

    // Not preempted: the old desktop is finished and deleted at the end of the same frame.
    IScene* third = makeLoadedScene(m_runtime, "Third");
    m_runtime.AddSceneToReadyToRunList(third);
    runFrame();
    EXPECT_EQ(m_runtime.GetDesktopScene(), third);
    // The new desktop starts at @1, before the old one finishes at @3, so both exist for part of
    // the frame.
    EXPECT_EQ(sceneLines(), (std::vector<std::string>{"SceneNew Third @1", "SceneFinished Second @3",
                                                      "SceneUnloaded Second @3"}));
    EXPECT_EQ(sceneNames(m_runtime.GetActiveScenes()), std::vector<std::string>{"Third"});
    // AddFileBase hands back an existing entry of that name if there is one. A surviving Second
    // would show its loaded state, so 0 proves the entry is new.
    EXPECT_EQ(FileBase::AddFileBase(interned("Lab"), interned("Second"), 22)->GetResourceState(), 0)
        << "the finished desktop was deleted; the registry makes a new one";
}

TEST_F(RuntimeScenes, TheDesktopComesFirstAndADifferentStageSizeIsAnnounced) {
    IScene* other = makeLoadedScene(m_runtime, "Other");
    IScene* desk = makeLoadedScene(m_runtime, "Desk");
    m_runtime.SubmitScene(other, true);
    other->SetDelegateName(IScene::kOnSystemNotification, "sys");
    m_machine.m_calls.clear();
    m_runtime.SubmitDesktopScene(desk, true);
    // Desk was submitted after Other and still heads the list: the order follows the desktop role,
    // not the time of submission.
    EXPECT_EQ(sceneNames(m_runtime.GetActiveScenes()), (std::vector<std::string>{"Desk", "Other"}));
    // The stage (800 x 600) differs from the desktop's initial 1024 x 768.
    EXPECT_EQ(m_runtime.GetDesktopSize().width, 800);
    EXPECT_EQ(m_machine.m_calls, std::vector<std::string>{std::to_string(other->GetScriptObject()) + ":sys"});
}

TEST_F(RuntimeScenes, ScenesAreFoundByAliasAndQualifiedName) {
    m_runtime.SetDefaultShell("Shell");
    struct Case {
        const char* project;
        const char* name;
        const char* foundProject;
        const char* foundName;
    };
    // "Main" and "OrrindalMain" both stand for the default shell set above. A dotted name is split
    // at its last dot and overrides the project passed in: "a.b.Intro" in "Lab" becomes project
    // "a.b", name "Intro".
    for (const Case& c : {Case{"Lab", "Main", "Lab", "Shell"}, Case{"Lab", "OrrindalMain", "Lab", "Shell"},
                          Case{"Lab", "Math.Sums", "Math", "Sums"}, Case{"Lab", "a.b.Intro", "a.b", "Intro"},
                          Case{"Lab", "Plain", "Lab", "Plain"}}) {
        SCOPED_TRACE(c.name);
        ISceneGraph* scene = m_runtime.FindScene(interned(c.project), interned(c.name));
        ASSERT_NE(scene, nullptr);
        EXPECT_STREQ(scene->GetProject()->c_str(), c.foundProject);
        EXPECT_STREQ(scene->GetName()->c_str(), c.foundName);
        // Looking up the resolved name must give the same object, not register a second scene.
        EXPECT_EQ(m_runtime.FindScene(interned(c.foundProject), interned(c.foundName)), scene);
    }
}

TEST_F(RuntimeScenes, TerminatingOutsideAFrameRemovesAtOnceAndTheDesktopIsReplaced) {
    IScene* desk = makeLoadedScene(m_runtime, "Desk");
    IScene* tool = makeLoadedScene(m_runtime, "Tool");
    m_runtime.SubmitDesktopScene(desk, true);
    m_runtime.SubmitScene(tool, true);
    m_journal.m_lines.clear();
    // No frame is running, so both notices come during this call, marked @0, without waiting for a
    // game loop.
    m_runtime.TerminateScene(tool);
    EXPECT_EQ(sceneLines(), (std::vector<std::string>{"SceneFinished Tool @0", "SceneUnloaded Tool @0"}));
    EXPECT_EQ(sceneNames(m_runtime.GetActiveScenes()), std::vector<std::string>{"Desk"});

    // The desktop is never left empty; scenes running with it finish with it.
    IScene* helper = makeLoadedScene(m_runtime, "Helper");
    m_runtime.SubmitScene(helper, true);
    m_runtime.TerminateScene(desk);
    ASSERT_NE(m_runtime.GetDesktopScene(), nullptr);
    EXPECT_STREQ(m_runtime.GetDesktopScene()->GetName()->c_str(), "DefaultDesktop");
    EXPECT_EQ(sceneNames(m_runtime.GetActiveScenes()),
              (std::vector<std::string>{"DefaultDesktop", "Helper"}));
}

TEST_F(RuntimeScenes, DeletionIsOnceAndTheSweepRepeatsUntilNothingIsAdded) {
    IScene* first = makeLoadedScene(m_runtime, "First");
    IScene* second = makeLoadedScene(m_runtime, "Second");
    IScene* kept = makeLoadedScene(m_runtime, "Kept");
    // Only First runs, so it alone gets a SceneFinished line; Second is merely unloaded.
    m_runtime.SubmitScene(first, true);

    // Deleting the first scene makes its listener delete the second one (not running).
    class ChainDeleter : public ANotifyMethod {
    public:
        ChainDeleter(IRuntime& runtime, IScene* trigger, IScene* next)
            : m_runtime(runtime), m_trigger(trigger), m_next(next) {}
        void OnNotify(INotificationMsg& message) override {
            auto& scene = static_cast<IRuntime::SceneNotification&>(message);
            // The trigger is only compared, never dereferenced. Without the test, the unloading of
            // Second would ask for its own deletion again.
            if (scene.m_scene == m_trigger)
                m_runtime.DeleteSceneGraph(m_next);
        }
        IRuntime& m_runtime;
        IScene* m_trigger;
        IScene* m_next;
    } chain(m_runtime, first, second);
    m_runtime.AddListener(IRuntime::GetSceneUnloadedNotificationToken(), &chain, false);

    m_runtime.DeleteSceneGraph(first);
    m_runtime.DeleteSceneGraph(first); // twice is once
    m_runtime.DeleteSceneGraph(kept);
    // Found again by name before the sweep: no longer deleted.
    EXPECT_EQ(m_runtime.FindScene(interned("Lab"), interned("Kept")), kept);
    kept->SetTerminated(false);
    runFrame();
    // The listener lives on this stack frame and the fixture's purge comes later, so it must be
    // unregistered before the test returns.
    m_runtime.RemoveListener(IRuntime::GetSceneUnloadedNotificationToken(), &chain);
    // Second is added to the deletions while First is being unloaded, yet it goes in the same
    // frame: the sweep looks again after each addition.
    EXPECT_EQ(sceneLines(), (std::vector<std::string>{"SceneFinished First @3", "SceneUnloaded First @3",
                                                      "SceneUnloaded Second @3"}));
    EXPECT_EQ(FileBase::RegisteredCount(), 1u);
    EXPECT_EQ(FileBase::GetFirstFileBase(22), kept);
}

TEST_F(RuntimeScenes, ASceneStillLoadingOnAWorkerIsDeletedOnlyAfterTheLoad) {
    IScene* scene = makeLoadedScene(m_runtime, "Loading");
    scene->beginLoadHold(); // as a loading work item does
    m_runtime.DeleteSceneGraph(scene);
    runFrame();
    EXPECT_EQ(FileBase::GetFirstFileBase(22), scene) << "kept while the worker holds it";
    // A second frame shows that the request stays pending and is neither forced through nor
    // forgotten.
    runFrame();
    EXPECT_EQ(FileBase::GetFirstFileBase(22), scene);
    scene->endLoadHold();
    runFrame();
    // There is no SceneFinished line because the scene was never submitted.
    EXPECT_EQ(sceneLines(), std::vector<std::string>{"SceneUnloaded Loading @3"});
    EXPECT_EQ(FileBase::RegisteredCount(), 0u);
}

TEST_F(RuntimeScenes, APurgeLeavesNoFileBase) {
    IScene* desk = makeLoadedScene(m_runtime, "Desk");
    IScene* paused = makeLoadedScene(m_runtime, "Paused");
    m_runtime.SubmitDesktopScene(desk, true);
    // This preempts Desk, so despite the names Desk is now the preempted scene and Paused the
    // desktop. With Idle, which is never submitted, the purge meets three different states.
    m_runtime.SubmitDesktopScene(IRuntime::SubmitSceneRequest{paused, IRuntime::kRequestPreempt});
    makeLoadedScene(m_runtime, "Idle");
    // Leaves a queued request for a scene the purge deletes; the entry has to go as well.
    m_runtime.AddSceneToReadyToRunList(desk);
    m_runtime.PurgeAllScenes();
    EXPECT_EQ(FileBase::RegisteredCount(), 0u);
    EXPECT_TRUE(m_runtime.GetActiveScenes().empty());
    EXPECT_TRUE(m_runtime.GetPreemptedScenes().empty());
    EXPECT_TRUE(IRuntime::g_arScenesReadyToRun.empty());
    // Unlike TerminateScene on the desktop, a purge puts no DefaultDesktop in its place.
    EXPECT_EQ(m_runtime.GetDesktopScene(), nullptr);
}

TEST_F(RuntimeScenes, AWorkerHasACurrentSceneOfItsOwn) {
    IScene* main = makeLoadedScene(m_runtime, "OnMain");
    IScene* loading = makeLoadedScene(m_runtime, "OnWorker");
    m_runtime.SetCurrentScene(main);
    // Starts as a non-null value, so the nullptr expected below can only have come from the
    // worker.
    FileBase* seenOnWorker = main;
    std::thread worker([&] {
        seenOnWorker = m_runtime.GetCurrentScene(); // none yet on this thread
        m_runtime.SetCurrentScene(loading);         // as an editing command run by a load does
    });
    // Joining first makes the worker's write to seenOnWorker visible here without a race.
    worker.join();
    EXPECT_EQ(seenOnWorker, nullptr);
    EXPECT_EQ(m_runtime.GetCurrentScene(), main);
    m_runtime.SetCurrentScene(nullptr);
}

TEST_F(RuntimeScenes, WorkersAppendWhileFramesDrain) {
    IScene* scene = makeLoadedScene(m_runtime, "Busy");
    constexpr int kWorkers = 8;
    constexpr int kEach = 50;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&] {
            for (int i = 0; i < kEach; ++i)
                IRuntime::AddSceneToReadyToRunList(
                    IRuntime::SubmitSceneRequest{scene, IRuntime::kRequestDoNotStart});
        });
    int announced = 0;
    auto countAnnounced = [&] {
        for (const std::string& line : m_journal.m_lines)
            announced += line.rfind("SceneLoaded", 0) == 0 ? 1 : 0;
        // Emptied after counting, since RunGameLoop is called directly here and the same lines
        // would be counted again after the next frame.
        m_journal.m_lines.clear();
    };
    // Frames run while the workers append (a generous bound: the workers may be slow to start).
    for (int frame = 0; frame < 200000 && announced < kWorkers * kEach; ++frame) {
        m_runtime.RunGameLoop();
        countAnnounced();
        std::this_thread::yield();
    }
    // All 8 x 50 = 400 requests are in the list once the workers are joined; the frame after this
    // takes whatever the loop did not.
    for (std::thread& worker : workers)
        worker.join();
    m_runtime.RunGameLoop();
    countAnnounced();
    // Equality catches both a lost request and one handled twice.
    EXPECT_EQ(announced, kWorkers * kEach);
    EXPECT_EQ(m_runtime.GetDesktopScene(), nullptr);
}

} // namespace runtimescenestest
