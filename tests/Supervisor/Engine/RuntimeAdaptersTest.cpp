// The engine over the real runtime: a learner's lesson whose scene comes from a small local store, run by the
// scene action through the runtime's scenes and completed by the runtime's own SceneFinished; the tool
// action's routed command; the log-off over the runtime (dialogs closed, pause left, the log-off scene
// queued).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "AppFramework/Framework/Runtime/RuntimeFakes.h"
#include "AppFramework/Framework/SceneGraph/INodeReference.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "Net/Transport/NetApp.h"
#include "Res/Files/ASFileSystem.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Packs/LocalOnlyDownloadFactory.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Engine/CSupervisor.h"
#include "Supervisor/Engine/EngineFakes.h"
#include "Supervisor/Engine/RuntimeAdapters.h"
#include "Supervisor/Model/AActivity.h"
#include "Supervisor/SupervisorTestSupport.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RecordingShell.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/ScopedValue.h"
#include "TestSupport/Threads.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"

namespace runtimeadapterstest {

using enginetest::drainFrames;
using enginetest::EntryPoints;
using runtimefakes::interned;

constexpr unsigned kLesson = 11;

// The recording script machine, whose scene objects have one external field, "bDeveloper".
class ExternMachine : public runtimefakes::RecordingMachine {
public:
    void GetVars(int, std::vector<const QXString<char>*>& names, bool) override {
        names.push_back(interned("bDeveloper"));
    }
    void SetField(int object, const QXString<char>* name, const IVariant& value) override {
        m_fields.push_back(std::to_string(object) + ":" + std::string(*name) + "=" +
                           std::string(value.toString()));
    }
    std::vector<std::string> m_fields;
};

// The runtime the log-off scene is made for.
runtimefakes::TestRuntime* g_runtime = nullptr;
ISceneGraph* makeLogoffScene() {
    return runtimefakes::makeLoadedScene(*g_runtime, "Logoff", "Sys");
}

class RuntimeAdapters : public ::testing::Test {
protected:
    // the scenes are the store's own files, not packs
    testsupport::ScopedValue<std::atomic<bool>> m_packFiles{NetApp::sm_usePackFiles, false};

    RuntimeAdapters() {
        writeLessonScene();
        m_store = CountedPointer<AssetStore>(new ASFileSystem(QXString<char>(m_dir.path().c_str()), 0));
        AssetStoreMgr::registerStore("lessonStore", m_store.get());
        AssetStoreMgr::StoreConfig config;
        AssetStoreMgr::registerPath("default", "lessonStore", config);
        g_runtime = &m_runtime;
        IAssetDownloadFactory::install(&m_downloads);

        superengine::Session::install(&m_session);
        superengine::ISuperLog::install(&m_log);
        superengine::installRuntimeAdapters();
        CSupervisor::installEntryPointSource(&EntryPoints::load);
        CSupervisor::installEngine();
        enginetest::createFactories(); // before the routing file is read
        EntryPoints::status = CSuperCache::Loaded;
        EntryPoints::items = {
            enginetest::entryPointOf(testsupport::dataPath("Supervisor/Engine/lesson.ini"), "Entry")};
        drainFrames();
    }
    ~RuntimeAdapters() override {
        CSupervisor::releaseInstance(kLesson);
        drainFrames();
        superengine::RuntimeLogoff::installSceneMaker(nullptr);
        enginetest::uninstallEngine();
        EntryPoints::items.clear();
        m_runtime.PurgeAllScenes();
        FileBase::RemoveAllFileBases();
        AssetStoreMgr::unregisterPath("default");
        AssetStoreMgr::unregisterStore(m_store.get());
        IAssetDownloadFactory::install(nullptr);
        g_runtime = nullptr;
    }

    // "Lab.Lesson": its script class, a content group, and in its shortcuts group the reference "pic" whose
    // bag and key come from the activity's parameter.
    void writeLessonScene() {
        IScene written("Lesson");
        written.SetProject(interned("Lab"));
        auto* shortcuts = new MGroup("Shortcuts");
        written.InsertChild(shortcuts, -1);
        auto* pic = new INodeReference("pic");
        pic->SetReferenceFlags(1 | 2 | 4);
        shortcuts->InsertChild(pic, -1);
        auto* contents = new MGroup("Contents");
        written.InsertChild(contents, -1);
        written.SetContentNode(contents);
        for (ISceneGNode* node : std::vector<ISceneGNode*>{&written, shortcuts, pic, contents})
            node->RegisterWithFileBase(&written);
        written.GetClassVersions().emplace_back(interned("Lab.Lesson"), 1, true);
        MemStorage out(true);
        written.Write(out);
        EXPECT_EQ(system(("mkdir -p " + m_dir / "QX/Lab").c_str()), 0);
        testsupport::writeFile(
            m_dir / "QX/Lab/Lesson.irt",
            std::string(reinterpret_cast<const char*>(out.m_buffer.data()), out.m_buffer.size()));
    }

    CountedPointer<CSupervisor> loaded() {
        CountedPointer<CSupervisor> s = CSupervisor::instance(kLesson);
        EXPECT_EQ(s->Load(), CSuperCache::Loaded);
        s->GetData()->setTransientData("Supervisor", "bDeveloper", IVariant(true));
        return s;
    }
    static std::vector<std::string> stackOf(const CSupervisor& s) {
        std::vector<std::string> names;
        for (const auto& node : s.GetCurrentActivityList())
            names.push_back(std::string(node->name()));
        return names;
    }
    IScene* lesson() {
        return dynamic_cast<IScene*>(m_runtime.FindScene(interned("Lab"), interned("Lesson")));
    }

    testsupport::ScopedTempDir m_dir;
    CountedPointer<AssetStore> m_store;
    // The program's downloads without a network: an asset is there when a local store holds its file.
    LocalOnlyDownloadFactory m_downloads{&ISceneGraph::FileNameOf};
    ExternMachine m_machine;
    runtimefakes::TestRuntime m_runtime;
    enginetest::FakeSession m_session{kLesson};
    enginetest::RecordingLog m_log;
    supervisortest::ScopedRecordingProxies m_proxies;
};

TEST_F(RuntimeAdapters, ASceneFromTheStoreRunsThroughTheActionAndItsEndCompletesTheActivity) {
    CountedPointer<CSupervisor> s = loaded();
    s->NI_RunFirstActivity();
    drainFrames();
    ASSERT_EQ(stackOf(*s), (std::vector<std::string>{"Course", "Lesson"}));
    IScene* scene = lesson();
    ASSERT_NE(scene, nullptr);
    // Prepared on this thread: read from the store, with a script object that got the learner's value.
    EXPECT_NE(scene->GetShortcut(interned("pic")), nullptr);
    ASSERT_NE(scene->GetScriptObject(), 0);
    EXPECT_EQ(m_machine.m_fields,
              (std::vector<std::string>{std::to_string(scene->GetScriptObject()) + ":bDeveloper=true"}));
    // The shortcut of the scene file was pointed at the parameter's bag and key.
    EXPECT_EQ(m_log.namesOfType(superengine::ISuperLog::ActivityParameter),
              (std::vector<std::string>{"Lab.Lesson"}));
    const std::vector<IVariant> parameters = [&] {
        std::vector<IVariant> found;
        for (const auto& e : m_log.events)
            if (e.type == superengine::ISuperLog::ActivityParameter)
                found.push_back(e.data);
        return found;
    }();
    EXPECT_EQ(std::string(parameters[0].toVDictionary()->at("pic").toString()), "Art.Pics(Cat)");
    EXPECT_EQ(m_log.namesOfType(superengine::ISuperLog::SceneRun), (std::vector<std::string>{"Lab.Lesson"}));

    // Started on a worker with run mode 1; the frame makes it the desktop.
    ASSERT_TRUE(testsupport::waitFor([&] {
        QX::MutexLock lock(IRuntime::g_DownloadMutex);
        return !IRuntime::g_arScenesReadyToRun.empty();
    }));
    ASSERT_TRUE(testsupport::waitFor([] { return ThreadManager::GetThreadPolicy()->numberWorking() == 0; }));
    {
        QX::MutexLock lock(IRuntime::g_DownloadMutex);
        ASSERT_EQ(IRuntime::g_arScenesReadyToRun.size(), 1u);
        EXPECT_EQ(IRuntime::g_arScenesReadyToRun[0].m_scene, scene);
        EXPECT_EQ(IRuntime::g_arScenesReadyToRun[0].m_flags, 1u);
    }
    m_runtime.RunGameLoop();
    ASSERT_EQ(m_runtime.GetDesktopScene(), scene);
    EXPECT_EQ(stackOf(*s), (std::vector<std::string>{"Course", "Lesson"}));

    // Another scene's end is ignored; the lesson's own completes the activity and Done begins, whose tool
    // action's routed command "Sys.Pause" pauses the runtime.
    IScene* other = runtimefakes::makeLoadedScene(m_runtime, "Other");
    m_runtime.SubmitScene(other, true);
    m_runtime.TerminateScene(other);
    EXPECT_EQ(stackOf(*s), (std::vector<std::string>{"Course", "Lesson"}));
    EXPECT_FALSE(m_runtime.IsPaused());
    m_runtime.TerminateScene(scene);
    EXPECT_EQ(stackOf(*s), (std::vector<std::string>{"Course", "Done"}));
    EXPECT_TRUE(m_runtime.IsPaused());
}

TEST_F(RuntimeAdapters, LogoffClosesTheDialogsLeavesPauseAndQueuesTheLogoffScene) {
    CountedPointer<CSupervisor> s = loaded();
    s->NI_RunFirstActivity();
    drainFrames();
    ASSERT_TRUE(testsupport::waitFor([] { return ThreadManager::GetThreadPolicy()->numberWorking() == 0; }));
    m_runtime.RunGameLoop();
    {
        QX::MutexLock lock(IRuntime::g_DownloadMutex);
        IRuntime::g_arScenesReadyToRun.clear();
    }
    // Without the log-off scene's maker nothing is queued, and the rest of the log-off still happens.
    m_runtime.Pause(false);
    m_runtime.Pause(false);
    s->RunLogoff();
    EXPECT_TRUE(stackOf(*s).empty());
    EXPECT_FALSE(m_runtime.IsPaused());
    {
        QX::MutexLock lock(IRuntime::g_DownloadMutex);
        EXPECT_TRUE(IRuntime::g_arScenesReadyToRun.empty());
    }
    // With it, the made scene waits on the ready list as a plain request.
    superengine::RuntimeLogoff::installSceneMaker(&makeLogoffScene);
    s->NI_RunFirstActivity();
    drainFrames();
    ASSERT_TRUE(testsupport::waitFor([] { return ThreadManager::GetThreadPolicy()->numberWorking() == 0; }));
    m_runtime.Pause(false);
    s->RunLogoff();
    EXPECT_TRUE(stackOf(*s).empty());
    EXPECT_FALSE(m_runtime.IsPaused());
    QX::MutexLock lock(IRuntime::g_DownloadMutex);
    std::vector<std::string> queued;
    for (const IRuntime::SubmitSceneRequest& request : IRuntime::g_arScenesReadyToRun)
        queued.push_back(request.m_scene->GetQualifiedName().c_str() + std::string(" ") +
                         std::to_string(request.m_flags));
    // The lesson of the second run waits as well; the log-off scene comes after it.
    ASSERT_FALSE(queued.empty());
    EXPECT_EQ(queued.back(), "Sys.Logoff 1");
}

TEST_F(RuntimeAdapters, AppShutdownAsksTheShellToEndTheApplication) {
    testsupport::RecordingShell shell;
    CountedPointer<CSupervisor> s = loaded();
    s->RunAppShutdown();
    EXPECT_EQ(shell.exits, 1);
}

} // namespace runtimeadapterstest
