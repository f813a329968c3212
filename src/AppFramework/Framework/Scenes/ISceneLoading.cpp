// IScene: finding, loading (on the calling thread or a worker), completing, restarting, reloading, and
// activation by the runtime.
#include "AppFramework/Framework/Files/IAssetBag.h"
#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/TheRuntime.h"
#include "AppFramework/Framework/SceneGraph/ISGSelection.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "Interp/Api/ScriptObjects.h"
#include "Res/Streams/ResStorage.h"
#include "Utils/Files/FileVer.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Values/IException.h"

namespace {

// UniqueString::Get gives the shared pointer for the text; the child searches and the class
// version list below take names in that form.
const QXString<char>* sceneLoadingName(const char* text) {
    return UniqueString::Get(QXString<char>(text));
}

// A scene may have no name. The empty string lets callers log it or call c_str() on it without a
// null check of their own.
QXString<char> sceneLoadingDisplayName(const IScene& scene) {
    return scene.GetName() != nullptr ? *scene.GetName() : QXString<char>();
}

// Halts script collection for as long as it lives.
class SceneLoadCollectionHalt {
public:
    SceneLoadCollectionHalt() {
        if (theRuntime != nullptr)
            theRuntime->HaltCollection();
    }
    ~SceneLoadCollectionHalt() {
        if (theRuntime != nullptr)
            theRuntime->ResumeCollection();
    }
    SceneLoadCollectionHalt(const SceneLoadCollectionHalt&) = delete;
    SceneLoadCollectionHalt& operator=(const SceneLoadCollectionHalt&) = delete;
};

// The loading work item's counted reference to its scene.
class SceneLoadWorkHold : public CountedBody {
public:
    explicit SceneLoadWorkHold(IScene* scene) : m_scene(scene) { scene->beginLoadHold(); }
    ~SceneLoadWorkHold() override { m_scene->endLoadHold(); }

private:
    IScene* m_scene;
};

} // namespace

// Returns null when the entry registered under these names is not an IScene. A scene that already
// has a manager comes back untouched.
IScene* IScene::FindScene(const QXString<char>* project, const QXString<char>* name, IRuntime* runtime) {
    // The factory first: making it completes the class registry that the file-base registry creates from.
    ISceneGraphFactory& factory = NodeRuntimeHost::installed().GetNodeFactory();
    auto* scene = dynamic_cast<IScene*>(FileBase::AddFileBase(project, name, 22));
    if (scene == nullptr || scene->GetSGMgr() != nullptr)
        return scene;
    ISGMgr::ms_pRT = runtime;
    ISGMgr* manager = factory.CreateSGMgr();
    // Without a manager the scene is still returned. Its GetSGMgr() is then still null, so the
    // next FindScene for it tries again.
    if (manager != nullptr)
        manager->ReplaceScene(scene);
    return scene;
}

// A temporary scene carrying the name and project is asked for its file name, so the result
// follows the same GetFileName(false) rule that LoadScene uses to open the file.
QXString<char> IScene::FileNameOf(const QXString<char>& project, const QXString<char>& name) {
    IScene named(name.c_str());
    named.SetProject(UniqueString::Get(project));
    return named.GetFileName(false);
}

QXString<char> ISceneGraph::FileNameOf(const QXString<char>& project, const QXString<char>& name,
                                       bool isBag) {
    if (!isBag)
        return IScene::FileNameOf(project, name);
    // The bag's name comes from a temporary IAssetBag in the same way, so the bag class decides
    // its own file name.
    IAssetBag named(name.c_str());
    named.SetProject(UniqueString::Get(project));
    return named.GetFileName(false);
}

// Builds the standard groups in memory and reads no file. Any resource state above 0 counts as
// already loaded and is refused.
bool IScene::InitNewScene() {
    if (GetResourceState() > 0)
        return false;
    onPostCreate(true);
    // State 6 makes a later LoadScene take its first branch, so it never looks for a file.
    // m_loadingCompleted is still false here, so that call also runs onLoadingCompleted.
    SetResourceState(6);
    RegisterWithFileBase(this);
    // This entry keeps the class version list from being empty; onActiveTraversal calls
    // LoadDependencies only for a list with entries.
    m_classVersions.emplace_back(sceneLoadingName("Utils.comorrindal"), 1, true);
    return true;
}

// The resource state picks the path: 6 or more only completes and schedules, 3 loads dependencies
// and schedules, and any other value reads the file. In the first path loadDependencies has no
// effect. An IException is logged and gives false; other standard or unknown exceptions also go to
// the runtime's FatalError.
bool IScene::LoadScene(IVisitor* visitor, bool scheduleToRun, bool loadDependencies) {
    SetVisitor(visitor);
    const QXString<char> fileName = GetFileName(false);
    // A format with one %s for the scene's name. The branches for loaded scenes change it before
    // each stage, so the handlers below can report which stage failed; the reading path keeps this
    // first text.
    const char* step = "Scene crashed on load: %s";
    try {
        if (GetResourceState() >= 6) {
            step = "IScene::LoadScene DataLoaded fatal %s";
            if (!m_loadingCompleted)
                onLoadingCompleted();
            step = "IScene::AddSceneToReadyToRunList fatal %s";
            if (scheduleToRun)
                NodeRuntimeHost::installed().ScheduleSceneToRun(this);
            return true;
        }
        if (GetResourceState() == 3) {
            step = "IScene::LoadDependencies fatal %s";
            if (loadDependencies)
                LoadDependencies();
            step = "IScene::AddSceneToReadyToRunList fatal %s";
            if (scheduleToRun)
                NodeRuntimeHost::installed().ScheduleSceneToRun(this);
            return true;
        }
        ResStorage storage(FileVer(fileName, m_version, 0), false);
        if (storage.Size() == 0)
            throw IException(IException::kFile, fileName);
        // Also clears m_needsNewerRuntime, so the verdict of an earlier attempt does not outlast a
        // new read.
        setLoadFailure(QXString<char>());
        Read(nullptr, storage);
        // An exception from Read skips this line, so a scene that was only partly read is not
        // marked 3 here.
        SetResourceState(3);
        onLoadingCompleted();
        if (loadDependencies)
            LoadDependencies();
        if (scheduleToRun)
            NodeRuntimeHost::installed().ScheduleSceneToRun(this);
        return true;
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "RT", "IScene", "LoadScene",
               "Corrupt Scene: " << fileName << " (" << m_version << "). Caught " << e.message());
        // The file's own name as the message: the store has no such file, or an empty one, or one that is
        // not in the scene format (the store hands over no data then).
        setLoadFailure(fileName + ": " +
                       (e.message() == fileName ? QXString<char>("missing, empty or not a scene file")
                                                : QXString<char>(e.message())));
        // The flag has to be set after setLoadFailure, which resets it to false. That call has
        // released the lock by now, so taking it again cannot deadlock.
        if (e.code() == IException::kRuntimeVersion) {
            std::lock_guard<std::mutex> hold(m_loadFailureLock);
            m_needsNewerRuntime = true;
        }
    } catch (IException*) {
        // An exception thrown as a pointer goes on to the caller with no failure text recorded.
        // runSceneOnBGThread still posts EndLengthyOp before passing it on.
        throw;
    } catch (const std::exception& e) {
        char text[512];
        // A long scene name is cut to fit: snprintf writes at most 511 characters and the
        // terminator.
        snprintf(text, sizeof text, step, sceneLoadingDisplayName(*this).c_str());
        QX_LOG(AppLog::kError, "RT", "IScene", "LoadScene", text << ": " << e.what());
        setLoadFailure(fileName + ": " + e.what());
        if (theRuntime != nullptr)
            theRuntime->FatalError(QXString<char>(text));
    } catch (...) {
        char text[512];
        snprintf(text, sizeof text, step, sceneLoadingDisplayName(*this).c_str());
        QX_LOG(AppLog::kError, "RT", "IScene", "LoadScene", text);
        setLoadFailure(fileName + ": " + text);
        if (theRuntime != nullptr)
            theRuntime->FatalError(QXString<char>(text));
    }
    return false;
}

// Returns a copy made under the lock, so the caller can keep it while a worker starts another
// load.
QXString<char> IScene::LoadFailure() const {
    std::lock_guard<std::mutex> hold(m_loadFailureLock);
    return m_loadFailure;
}

bool IScene::NeedsNewerRuntime() const {
    std::lock_guard<std::mutex> hold(m_loadFailureLock);
    return m_needsNewerRuntime;
}

// Text and flag change under one lock. Every call clears the flag, so the newer-runtime case must
// set it afterwards.
void IScene::setLoadFailure(const QXString<char>& why) {
    std::lock_guard<std::mutex> hold(m_loadFailureLock);
    m_loadFailure = why;
    m_needsNewerRuntime = false;
}

// For the current scene both arguments are ignored: it is neither read again nor scheduled, only
// its restart handler runs.
void IScene::RunScene(bool onWorker, unsigned int flags) {
    if (theRuntime != nullptr && theRuntime->GetCurrentScene() == this) {
        // The scene's clock and audio stand still while the dependencies load. Resume with 0 goes
        // back to the time recorded here, so the loading does not count as scene time.
        Pause(true);
        LoadDependencies();
        Resume(true, 0);
        const QXString<char> rule(61, '=');
        QX_LOG(AppLog::kInfo, "RT", "IScene", "RunScene", rule);
        QX_LOG(AppLog::kInfo, "RT", "IScene", "RunScene",
               "Scene:" << sceneLoadingDisplayName(*this) << " calling restart...");
        QX_LOG(AppLog::kInfo, "RT", "IScene", "RunScene", rule);
        CallSceneHandler(kOnSceneRestart);
        return;
    }
    // Without a worker the same function runs on the calling thread, and RunScene returns only
    // after the load has ended.
    if (!onWorker) {
        runSceneOnBGThread(flags);
        return;
    }
    auto* work = new IBackgroundWork(
        new FuncHandleMA1<IScene, void, unsigned int>(this, &IScene::runSceneOnBGThread, flags),
        QXString<char>("IScene::runSceneOnBGThread"));
    work->priority(1);
    ThreadManager::GetThreadPolicy()->submit(work);
}

// Runs on whichever thread RunScene chose. Script collection stays halted for the load alone, and
// the scene is scheduled only after that block has ended.
void IScene::runSceneOnBGThread(unsigned int flags) {
    if (GetSGMgr() != nullptr)
        GetSGMgr()->SetSchedulingFlag(true);
    const QXString<char> name = sceneLoadingDisplayName(*this);
    QX_LOG(AppLog::kNote, "RT", "IScene", "runSceneOnBGThread", "Loading scene: " << name);
    bool loaded = false;
    {
        QX_LOG(AppLog::kDebug, "Interpreter", "IScene", "runSceneOnBGThread",
               "Halting garbage collector before loading scene: " << name);
        // The destructor resumes collection at the end of this block, also when LoadScene throws.
        SceneLoadCollectionHalt halt;
        IThreadMessage::Post("Runtime", "BeginLengthyOp", IVariant());
        try {
            // LoadScene is told not to schedule because it has no parameter for the flags; the
            // request below carries them.
            loaded = LoadScene(nullptr, false, true);
        } catch (...) {
            // Each BeginLengthyOp needs its EndLengthyOp, so the message is posted here too before
            // the exception moves on.
            IThreadMessage::Post("Runtime", "EndLengthyOp", IVariant());
            throw;
        }
        IThreadMessage::Post("Runtime", "EndLengthyOp", IVariant());
        QX_LOG(AppLog::kDebug, "Interpreter", "IScene", "runSceneOnBGThread",
               "Resuming garbage collector after loading scene: " << name);
    }
    // A scene that failed to load is not scheduled; the reason stays available from LoadFailure().
    if (loaded && theRuntime != nullptr)
        theRuntime->ScheduleSceneToRun(IRuntime::SubmitSceneRequest{this, flags});
}

// Gets a scene ready without scheduling it or loading its dependencies. A loaded scene that is
// active first gets its exit handler. The result says only whether a script object exists, not
// whether the load succeeded.
bool IScene::PrepareScene() {
    if (GetResourceState() <= 2)
        LoadScene(nullptr, false, false);
    else if (IsActivated() && m_scriptObject != 0)
        CallSceneHandler(kOnSceneExit);
    if (m_scriptObject == 0)
        createKexClassRef();
    return m_scriptObject != 0;
}

bool IScene::reload(IVisitor* visitor, bool scheduleToRun) {
    MGroup* content = GetContentGroup();
    // Noted before anything is taken apart, because the content group may be a different node
    // after the load.
    const bool wasVisible = content != nullptr && content->IsVisible();
    // With the flag still set, onLoadingCompleted would return at once and the newly read graph
    // would not be completed.
    m_loadingCompleted = false;
    ISceneGraph::reload(visitor, scheduleToRun);
    // State 0 sends LoadScene down its reading path; 3 or 6 would make it keep the old graph.
    SetResourceState(0);
    // The loop walks a copy of the map, so it stays valid if detaching nodes changes the original.
    // The scene itself may be an entry and is skipped.
    for (const auto& entry : std::map<uint32_t, ISceneGNode*>(GetResourceMap())) {
        ISceneGNode* node = entry.second;
        if (node == nullptr || node == this)
            continue;
        if (MGroup* parent = node->GetParent())
            parent->RemoveChild(node, false);
        // The first child is removed until none is left, so the indexes that shift with each
        // removal do not matter.
        if (MGroup* group = node->GetGroupInterface())
            while (!group->GetChildren().empty())
                group->RemoveChild(0, false);
    }
    LoadScene(visitor, scheduleToRun, true);
    // Runs even when the load failed, so the standard groups are present again. After a successful
    // load this is the second pass, which finds the groups already there.
    onPostCreate(false);
    if (wasVisible && GetContentGroup() != nullptr)
        GetContentGroup()->SetVisible(true);
    return true;
}

// Does its work once per load; reload clears the flag to allow another pass.
bool IScene::onLoadingCompleted() {
    if (m_loadingCompleted)
        return true;
    ISceneGraph::onLoadingCompleted();
    onPostCreate(false);
    // Set only after the steps above: if one throws, the flag stays false and a later LoadScene in
    // state 6 tries them again.
    m_loadingCompleted = true;
    if (IVisitor* visitor = GetVisitor())
        Visit(*visitor);
    return true;
}

// The order matters: the standard groups must exist before "Contents" is looked up, and the
// content group must be set before its input state is copied and the post-load traversal runs.
void IScene::onPostCreate(bool clearResources) {
    ISceneGraph::onPostCreate(clearResources);
    SetActivated(false);
    addCategoryNodes();
    ISceneGNode* contents = SearchForDescendant(1, sceneLoadingName("Contents"));
    if (contents != nullptr && contents->GetGroupInterface() != nullptr) {
        SetContentNode(contents->GetGroupInterface());
        setupViewer();
    }
    if (MGroup* shortcuts = GetShortcutGroup())
        Reorder(shortcuts, 0);
    if (ISceneGNode* viewGroup = GetViewGroup())
        Reorder(viewGroup, 1);
    // EnableInput decides by the content group's flag alone whether there is anything to change,
    // so the scene's own flag has to start out equal to it.
    if (MGroup* content = GetContentGroup())
        SetInputEnabled(content->IsInputEnabled());
    IInitContext context;
    onPostLoadTraversal(context);
    if (clearResources)
        ClearResourceList();
    addDefaultGlobalReferences();
}

// Makes only the groups that are missing, so repeated calls add nothing. A content group that is
// already set counts as "Contents" even under another name.
void IScene::addCategoryNodes() {
    ISceneGraphFactory* factory = GetSGMgr() != nullptr ? GetSGMgr()->GetFactory() : nullptr;
    if (factory == nullptr)
        factory = &NodeRuntimeHost::installed().GetNodeFactory();
    ISGSelection selection;
    ISceneGNode* contents = nullptr;
    for (const char* category : {"Shortcuts", "ViewGroup", "Contents"}) {
        ISceneGNode* existing = GetChildNamed(sceneLoadingName(category));
        if (existing != nullptr) {
            if (QXString<char>(category) == "Contents")
                contents = existing;
            continue;
        }
        if (QXString<char>(category) == "Contents" && GetContentGroup() != nullptr)
            continue;
        ISceneGNode* made = factory->CreateNode(5, category);
        if (made == nullptr)
            continue;
        selection.Add(made);
        if (QXString<char>(category) == "Contents")
            contents = made;
    }
    if (!selection.GetNodes().empty()) {
        if (ISGMgr* manager = GetSGMgr()) {
            manager->Execute(manager->CreateAddCommand(selection, this, 0, true));
        } else {
            // New groups go in front in the order of the list above. A scene holding only
            // "Contents" gets "Shortcuts" at 0 and "ViewGroup" at 1, which leaves "Contents" at 2.
            int at = 0;
            for (ISceneGNode* node : selection.GetNodes())
                InsertChild(node, at++);
        }
    }
    // Covers a "Contents" child that was found as well as one just made; a content group set
    // earlier is kept.
    if (GetContentGroup() == nullptr && contents != nullptr && contents->GetGroupInterface() != nullptr)
        SetContentNode(contents->GetGroupInterface());
}

// Activation readies script, clock and dependencies, then calls OnEnter, activates the nodes and
// calls OnStart. Deactivation stops the animators, deactivates the nodes and only then calls the
// exit handler. The scene is the host's current one throughout, so handlers can rely on it.
void IScene::onActiveTraversal(bool active) {
    NodeRuntimeHost& host = NodeRuntimeHost::installed();
    host.SetCurrentScene(this);
    const QXString<char> name = sceneLoadingDisplayName(*this);
    if (active) {
        if (m_scriptObject == 0)
            createKexClassRef();
        m_clock.Reset();
        // The next update resets the clock once more, so time spent in the dependencies and the
        // start handlers does not count as scene time.
        m_rewindPending = true;
        SetSceneMode(0);
        ResetIdleTime();
        if (!m_classVersions.empty()) {
            try {
                LoadDependencies();
            } catch (...) {
                // Activation goes on without the dependencies that failed.
            }
        }
        // From here on each PreRender notification destroys the nodes deleted since the last one.
        if (theRuntime != nullptr)
            theRuntime->AddListener(PreRenderToken(), this, false);
        changeFlag(kActive, false);
        // Taken before OnEnter, so a fault in the enter handler, the node activation or OnStart
        // makes the later count differ.
        const uint32_t faultsBefore = ScriptObjects::installed().FaultCount();
        QX_LOG(AppLog::kInfo, "RT", "IScene", "onActiveTraversal", "Scene:" << name << " calling OnEnter...");
        CallSceneHandler(kOnSceneEnter);
        QX_LOG(AppLog::kInfo, "RT", "IScene", "onActiveTraversal",
               "Scene:" << name << " onActivateTraversal...");
        ISceneGraph::onActiveTraversal(true);
        QX_LOG(AppLog::kInfo, "RT", "IScene", "onActiveTraversal", "Scene:" << name << " calling OnStart...");
        CallSceneHandler(kOnSceneStart);
        QX_LOG(AppLog::kInfo, "RT", "IScene", "onActiveTraversal", "Scene:" << name << " OnStart Completed");
        // A script that failed while its scene started: whoever ran the scene (the curriculum, for an
        // activity's scene) is told, on the main thread, with the scene's name.
        if (ScriptObjects::installed().FaultCount() != faultsBefore) {
            QX_LOG(AppLog::kError, "RT", "IScene", "onActiveTraversal",
                   "Scene:" << name << ": its script failed as the scene started");
            IThreadMessage::Post(UniqueString::Get("Runtime"), UniqueString::Get("SceneStartFailed"),
                                 IVariant(GetQualifiedName()));
        }
        return;
    }
    if (m_customMouse != nullptr) {
        m_customMouse = nullptr;
        host.SceneChangedMouseCursors(this);
    }
    m_animators.AbortAll(false);
    changeFlag(kActive, true);
    ISceneGraph::onActiveTraversal(false);
    if (m_scriptObject != 0)
        CallSceneHandler(kOnSceneExit);
    // Checked a second time because the node deactivation or the exit handler may have set a
    // custom mouse again.
    if (m_customMouse != nullptr) {
        m_customMouse = nullptr;
        host.SceneChangedMouseCursors(this);
    }
    if (theRuntime != nullptr)
        theRuntime->RemoveListener(PreRenderToken(), this);
    // The listener is gone, so no PreRender will empty the set any more; nodes deleted up to and
    // during the exit handler are destroyed here.
    processDeletedNodes();
    host.SetCurrentScene(nullptr);
}
