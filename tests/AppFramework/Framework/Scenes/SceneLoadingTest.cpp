// Loading scenes from the asset stores on the calling thread and on a worker, what a failed load posts and
// logs, activation handlers in order, restarting the current scene, and rewinding an active scene.
#include <cstdlib>
#include <stdexcept>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Runtime/RuntimeFakes.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "Net/Transport/NetApp.h"
#include "Res/Files/ASFileSystem.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Packs/LocalOnlyDownloadFactory.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/Threads.h"
#include "TestSupport/ScopedValue.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"

namespace sceneloadingtest {

using namespace runtimefakes;

// Records the runtime's thread messages as they are delivered on the main thread.
class LengthyOpRecorder {
public:
    LengthyOpRecorder() { m_handler.RegisterFor(interned("Runtime")); }
    // Runs when the thread message queue is processed, by a frame or by a direct ProcessQueue
    // call, so a message that has been posted but not yet delivered is not in the list.
    void onMessage(const CountedPointer<IThreadMessage>& message) {
        m_messages.push_back(message->messageName()->c_str());
    }
    std::vector<std::string> m_messages;
    // Declared after m_messages, so it is built last and destroyed first: the list exists for as
    // long as the handler can append to it.
    IThreadMessageHandler<LengthyOpRecorder> m_handler{&LengthyOpRecorder::onMessage, this};
};

// Writes one good and one broken scene file into a temporary directory and serves them through an
// asset store, so that each test looks up scenes by name and loads them by the normal route.
class SceneLoading : public ::testing::Test {
protected:
    // the scenes are the installation's own files, not packs
    testsupport::ScopedValue<std::atomic<bool>> m_packFiles{NetApp::sm_usePackFiles, false};

    SceneLoading() {
        // Our writer makes "Lesson" with its handler names and a content group.
        IScene written("Lesson");
        // The project must match both the QX/Lab directory and the project that find() asks for.
        written.SetProject(interned("Lab"));
        auto* contents = new MGroup("Contents");
        written.InsertChild(contents, -1);
        written.SetContentNode(contents);
        written.RegisterWithFileBase(&written);
        contents->RegisterWithFileBase(&written);
        written.GetClassVersions().emplace_back(interned("Lab.Lesson"), 1, true); // its script class
        // These names are what the recording machine logs when a handler is called, so the tests
        // compare call lists against "enter", "start", "exit" and "restart".
        written.SetDelegateName(IScene::kOnSceneEnter, "enter");
        written.SetDelegateName(IScene::kOnSceneStart, "start");
        written.SetDelegateName(IScene::kOnSceneExit, "exit");
        written.SetDelegateName(IScene::kOnSceneRestart, "restart");
        MemStorage out(true);
        written.Write(out);
        // The / binds before the +, so the path is joined first and then appended to the command.
        // The directory has to exist before the two files are written into it.
        EXPECT_EQ(system(("mkdir -p " + m_dir / "QX/Lab").c_str()), 0);
        testsupport::writeFile(
            m_dir / "QX/Lab/Lesson.irt",
            std::string(reinterpret_cast<const char*>(out.m_buffer.data()), out.m_buffer.size()));
        // This file exists but cannot be parsed, while "Missing" has no file at all; the failure
        // test covers both cases.
        testsupport::writeFile(m_dir / "QX/Lab/Broken.irt", "not a scene");
        m_store = CountedPointer<AssetStore>(new ASFileSystem(QXString<char>(m_dir.path().c_str()), 0));
        // The path registered below refers to the store by this name, so the store comes first;
        // the destructor undoes the two in reverse order.
        AssetStoreMgr::registerStore("sceneTree", m_store.get());
        AssetStoreMgr::StoreConfig config;
        AssetStoreMgr::registerPath("default", "sceneTree", config);
    }
    // The body runs while the members are still alive, so scenes are purged before the runtime
    // goes. The file bases and store registrations are static and would otherwise carry over into
    // the next test.
    ~SceneLoading() override {
        m_runtime.PurgeAllScenes();
        FileBase::RemoveAllFileBases();
        AssetStoreMgr::unregisterPath("default");
        AssetStoreMgr::unregisterStore(m_store.get());
    }

    // Returns a copy made while the mutex is held, because a worker may be adding to the list at
    // the same time.
    std::vector<IRuntime::SubmitSceneRequest> readyList() {
        QX::MutexLock lock(IRuntime::g_DownloadMutex);
        return IRuntime::g_arScenesReadyToRun;
    }
    // A name without a file still yields a scene, as the tests with "Missing" and "Fresh" rely on;
    // the failure shows up at loading. The cast gives null if the result is not an IScene.
    IScene* find(const char* name) {
        return dynamic_cast<IScene*>(m_runtime.FindScene(interned("Lab"), interned(name)));
    }
    // The script calls on `scene`'s object, without the object number.
    std::vector<std::string> callsOn(IScene* scene) {
        std::vector<std::string> calls;
        // The colon is part of the prefix so that object 1 does not match calls of object 12. For
        // object 12, "12:enter" is returned as "enter".
        const std::string prefix = std::to_string(scene->GetScriptObject()) + ":";
        for (const std::string& call : m_machine.m_calls)
            if (call.rfind(prefix, 0) == 0)
                calls.push_back(call.substr(prefix.size()));
        return calls;
    }

    testsupport::ScopedTempDir m_dir;
    CountedPointer<AssetStore> m_store;
    Journal m_journal;
    RecordingMachine m_machine;
    TestRuntime m_runtime;
    LengthyOpRecorder m_lengthy;
};

TEST_F(SceneLoading, LoadedOnTheCallingThreadThenActivatedByTheFrame) {
    IScene* scene = find("Lesson");
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->GetResourceState(), 0) << "finding never reads the file";
    // With false the load is finished when the call returns, so the state can be checked at once,
    // without waiting as the worker test does.
    scene->RunScene(false, IRuntime::kRequestPlain);
    EXPECT_EQ(scene->GetResourceState(), 6);
    EXPECT_TRUE(scene->IsLoadingCompleted());
    ASSERT_NE(scene->GetContentGroup(), nullptr);
    EXPECT_STREQ(scene->GetContentGroup()->GetName()->c_str(), "Contents");
    // The fixed groups come first: shortcuts, then the view group.
    ASSERT_GE(scene->GetChildren().size(), 3u);
    EXPECT_STREQ(scene->GetChildren()[0]->GetName()->c_str(), "Shortcuts");
    EXPECT_STREQ(scene->GetChildren()[1]->GetName()->c_str(), "ViewGroup");
    const auto ready = readyList();
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].m_scene, scene);
    EXPECT_EQ(ready[0].m_flags, IRuntime::kRequestPlain);

    // The load has only queued the scene and its messages; this frame delivers the messages and
    // makes the scene the desktop scene.
    m_runtime.RunGameLoop();
    EXPECT_EQ(m_lengthy.m_messages, (std::vector<std::string>{"BeginLengthyOp", "EndLengthyOp"}));
    EXPECT_EQ(m_runtime.GetDesktopScene(), scene);
    EXPECT_TRUE(scene->IsActive());
    // The load's thread messages are offered to the running scene's script too ("<class><command>").
    EXPECT_EQ(callsOn(scene),
              (std::vector<std::string>{"enter", "start", "RuntimeBeginLengthyOp", "RuntimeEndLengthyOp"}));
    EXPECT_FALSE(m_runtime.IsCollectionHalted());

    // Restarting the current scene never reloads it: only the restart handler runs.
    m_runtime.SetCurrentScene(scene);
    // The worker flag is set, yet the list can be checked without waiting because restarting the
    // current scene starts no load.
    scene->RunScene(true, IRuntime::kRequestPlain);
    m_runtime.SetCurrentScene(nullptr);
    EXPECT_TRUE(readyList().empty());
    EXPECT_EQ(callsOn(scene), (std::vector<std::string>{"enter", "start", "RuntimeBeginLengthyOp",
                                                        "RuntimeEndLengthyOp", "restart"}));

    // Rewinding runs exit, then enter and start.
    m_machine.m_calls.clear();
    // The calls below are read with any object number stripped, not through callsOn, so the
    // comparison does not depend on which number the scene has after rewinding.
    const int object = scene->GetScriptObject();
    scene->Rewind();
    std::vector<std::string> calls;
    for (const std::string& call : m_machine.m_calls)
        calls.push_back(call.substr(call.find(':') + 1));
    EXPECT_EQ(calls, (std::vector<std::string>{"exit", "enter", "start"}));
    EXPECT_NE(object, 0);
}

TEST_F(SceneLoading, FailedLoadsAreLoggedPostedAndNeverScheduled) {
    for (const char* name : {"Missing", "Broken"}) {
        SCOPED_TRACE(name);
        testsupport::LogCapture log;
        // The recorder lives across both passes, so without this the second pass would see four
        // messages instead of two.
        m_lengthy.m_messages.clear();
        IScene* scene = find(name);
        scene->RunScene(false, IRuntime::kRequestPlain);
        EXPECT_TRUE(readyList().empty());
        // A failed load may leave the state at 0 or below it; what matters is that it never counts
        // as loaded.
        EXPECT_LE(scene->GetResourceState(), 0);
        const auto lines = log.matching(std::string("Corrupt Scene: QX\\Lab\\") + name + ".irt");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 3);
        m_runtime.RunGameLoop();
        // The end message is posted on failure too, so whoever reacts to the begin message is not
        // left waiting.
        EXPECT_EQ(m_lengthy.m_messages, (std::vector<std::string>{"BeginLengthyOp", "EndLengthyOp"}));
        EXPECT_EQ(m_runtime.GetDesktopScene(), nullptr);
        EXPECT_FALSE(m_runtime.IsCollectionHalted());
    }
}

TEST_F(SceneLoading, LoadedOnAWorker) {
    IScene* scene = find("Lesson");
    IScene* missing = find("Missing");
    // The two requests carry different flags, so the entry that reaches the ready list shows which
    // load it came from.
    scene->RunScene(true, IRuntime::kRequestDoNotStart);
    missing->RunScene(true, IRuntime::kRequestPlain);
    ASSERT_TRUE(testsupport::waitFor([&] { return !readyList().empty(); }));
    // Both work items end: two pairs of lengthy-operation messages reach the frame.
    ASSERT_TRUE(testsupport::waitFor([&] {
        // No frame runs during this wait, so the queue is pumped by hand. Two loads with a begin
        // and an end each make 4 messages.
        IThreadMessage::ProcessQueue();
        return m_lengthy.m_messages.size() == 4;
    }));
    // Receiving the last message does not prove that the workers have returned, so their count is
    // awaited before the collection state is checked.
    ASSERT_TRUE(testsupport::waitFor([] { return ThreadManager::GetThreadPolicy()->numberWorking() == 0; }));
    EXPECT_FALSE(m_runtime.IsCollectionHalted());
    const auto ready = readyList();
    ASSERT_EQ(ready.size(), 1u) << "the failed load is never scheduled";
    EXPECT_EQ(ready[0].m_scene, scene);
    EXPECT_EQ(ready[0].m_flags, IRuntime::kRequestDoNotStart);

    // Created before the frame, because the frame is what announces the loaded scene to listeners.
    RecordingListener listener(m_runtime, m_journal);
    m_runtime.RunGameLoop();
    EXPECT_EQ(std::count(m_journal.m_lines.begin(), m_journal.m_lines.end(), "SceneLoaded Lesson @1"), 1);
    // The scene was loaded and announced, but kRequestDoNotStart keeps it from becoming the
    // desktop scene.
    EXPECT_EQ(m_runtime.GetDesktopScene(), nullptr);
    // Stops the test here if the list is empty, since back() on an empty vector is undefined.
    ASSERT_FALSE(m_machine.m_notified.empty());
    EXPECT_EQ(m_machine.m_notified.back(), "Lesson=" + std::to_string(scene->GetScriptObject()));
}

TEST_F(SceneLoading, AnEmptySceneOnlyCompletesAndSchedules) {
    IScene* scene = find("Fresh");
    // There is no file for "Fresh"; initialising it marks it as loaded, which leaves LoadScene
    // nothing to read.
    ASSERT_TRUE(scene->InitNewScene());
    EXPECT_FALSE(scene->InitNewScene()) << "already loaded";
    EXPECT_TRUE(scene->LoadScene(nullptr, true, true));
    const auto ready = readyList();
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].m_flags, IRuntime::kRequestPlain) << "its manager asks to run it once loaded";
}

// The flag of a download asks for the asset bag of that name, not the scene.
TEST_F(SceneLoading, ALocalOnlyDownloadSucceedsExactlyWhenAStoreHoldsTheFile) {
    EXPECT_FALSE(m_runtime.DownloadSceneGraph("Lab", "Lesson", false)) << "no download factory";
    // The factory is a local object installed globally, so it must be uninstalled before the test
    // ends. The checks in between are EXPECTs, which do not return early.
    LocalOnlyDownloadFactory factory(&ISceneGraph::FileNameOf);
    IAssetDownloadFactory::install(&factory);
    testsupport::LogCapture log;
    EXPECT_TRUE(m_runtime.DownloadSceneGraph("Lab", "Lesson", false));
    EXPECT_FALSE(m_runtime.DownloadSceneGraph("Lab", "Missing", false));
    EXPECT_FALSE(m_runtime.DownloadSceneGraph("Other", "Lesson", false));
    EXPECT_FALSE(m_runtime.DownloadSceneGraph("Lab", "Lesson", true)) << "no bag of that name";
    IAssetDownloadFactory::install(nullptr);
    const auto lines = log.matching("Download finished with error: ");
    // One line for each of the three refused downloads, in call order; the successful one logs
    // none, and the call without a factory came before the capture began.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].text.find("Lab.Missing"), std::string::npos);
    EXPECT_NE(lines[1].text.find("Other.Lesson"), std::string::npos);
    EXPECT_NE(lines[2].text.find("Lab.Lesson"), std::string::npos);
    EXPECT_EQ(lines[0].level, 3);
}

TEST_F(SceneLoading, AFailureOtherThanAFileErrorTakesTheFatalPath) {
    class FailingScene : public IScene {
    public:
        FailingScene() : IScene("Boom") {}
        bool onLoadingCompleted() override { throw std::runtime_error("broken"); }
    } scene;
    // State 6 is that of a loaded scene, so LoadScene goes on to the completion step, where the
    // override throws.
    scene.SetResourceState(6);
    // The exception stays inside LoadScene: the caller sees false, and the runtime records the
    // error with the scene's name.
    EXPECT_FALSE(scene.LoadScene(nullptr, true, true));
    EXPECT_EQ(m_runtime.m_errors, std::vector<std::string>{"IScene::LoadScene DataLoaded fatal Boom"});
    EXPECT_TRUE(readyList().empty()) << "never scheduled";
}

} // namespace sceneloadingtest
