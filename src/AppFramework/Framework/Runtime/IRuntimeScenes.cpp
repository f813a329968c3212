// IRuntime: the ready list, running scenes, the desktop scene, finding scenes by name, and stopping and
// deleting scenes.
#include <algorithm>

#include "AppFramework/Communication/Api/IAutomationMgr.h"
#include "AppFramework/Framework/App/IAppFramework.h"
#include "AppFramework/Framework/Files/IAssetBag.h"
#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/SystemOverlayScene.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Visuals/ICamera.h"
#include "AppFramework/GRAPHICS/Render/FrameGraphics.h"
#include "AppFramework/UI/Api/ViewerWidgets.h"
#include "Interp/Api/ScriptObjects.h"
#include "Res/Packs/IAssetDownload.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Log/ILogMgr.h"
#include "Utils/System/OS.h"

// Takes loaded scenes from a queue to the screen and tracks which ones run. Requests collect in a
// list guarded by a mutex; processReadyList takes them out one at a time, and onRunScene finishes
// the loading, then either announces the scene or makes it the desktop. SubmitDesktopScene retires
// or preempts the old desktop, moves the scenes drawn inside it to the new one and calls
// SubmitScene, which enters the scene in m_activeScenes and activates it. Other scenes are drawn
// by placing their cameras in the desktop's client node while each camera keeps its own parent. A
// desktop marked terminated stays in m_activeScenes until removeDeletedSceneGraphs sweeps it out.
std::vector<IRuntime::SubmitSceneRequest> IRuntime::g_arScenesReadyToRun;
// Guards g_arScenesReadyToRun. The functions that add, remove and drain requests take it
// themselves, so their callers do not lock it first.
QX::Mutex IRuntime::g_DownloadMutex;

namespace {

const char* runtimeSceneName(const FileBase* scene) {
    return scene != nullptr && scene->GetName() != nullptr ? scene->GetName()->c_str() : "";
}

// The static_casts to IScene in the methods below rely on this test. Null gives false, so callers
// need no null check of their own.
bool isSceneClass(const ISceneGraph* scene) {
    return scene != nullptr && scene->GetType() == 22;
}

// Restores the runtime's current scene when the scope ends.
class RuntimeCurrentSceneGuard {
public:
    // The previous scene is saved in the initialiser list, before the body replaces it. Nested
    // guards therefore unwind in reverse order, each restoring what it found.
    explicit RuntimeCurrentSceneGuard(IRuntime& runtime, FileBase* scene)
        : m_runtime(runtime), m_saved(runtime.GetCurrentScene()) {
        runtime.SetCurrentScene(scene);
    }
    // Runs on early returns too, which onRunScene depends on with its many exits.
    ~RuntimeCurrentSceneGuard() { m_runtime.SetCurrentScene(m_saved); }
    // A copy would restore the saved scene a second time, at the wrong moment.
    RuntimeCurrentSceneGuard(const RuntimeCurrentSceneGuard&) = delete;
    RuntimeCurrentSceneGuard& operator=(const RuntimeCurrentSceneGuard&) = delete;

private:
    IRuntime& m_runtime;
    FileBase* m_saved;
};

// The client node of a scene's main window, where attached scenes' cameras are drawn.
MGroup* runtimeClientNode(ISceneGraph* scene) {
    // A null at any step makes the result null, which the attach and detach methods take as a
    // desktop with nowhere to put a camera.
    ISceneGNode* viewer = scene != nullptr ? scene->GetMainViewer() : nullptr;
    MGroup* window = viewer != nullptr ? viewer->GetGroupInterface() : nullptr;
    return window != nullptr ? ViewerWidgets::installed().GetClientNode(window) : nullptr;
}

// Bit 1 asks for the bottom and bit 2 for the top of the desktop's client area. A null scene, or
// one without a main viewer, gives 0, the ordinary middle layer.
int runtimeLayeringFlags(ISceneGraph* scene) {
    ISceneGNode* viewer = scene != nullptr ? scene->GetMainViewer() : nullptr;
    return viewer != nullptr ? ViewerWidgets::installed().GetLayeringFlags(viewer) : 0;
}

// Unlike the helpers above, this one needs a scene that is not null.
ISceneGNode* runtimeCameraNode(ISceneGraph* scene) {
    return scene->GetSceneCamera();
}

} // namespace

// The token is built on first use and lives until the program ends, so the returned reference
// stays valid. onRunScene sends it while the scene's resource state is still below 6.
const INotificationReason& IRuntime::GetSceneDownloadedNotificationToken() {
    static const INotificationReason token("SceneDownloaded");
    return token;
}
// Sent in place of starting the scene when its request carries kRequestDoNotStart.
const INotificationReason& IRuntime::GetSceneLoadedNotificationToken() {
    static const INotificationReason token("SceneLoaded");
    return token;
}
// SubmitScene sends this after a fresh activation, not when a scene that was still activated comes
// back. The token's text is "SceneNew", which differs from the method's name.
const INotificationReason& IRuntime::GetSceneStartNotificationToken() {
    static const INotificationReason token("SceneNew");
    return token;
}
// terminateScene sends this once the scene is deactivated and out of m_activeScenes, so IsRunning
// is already false for listeners.
const INotificationReason& IRuntime::GetSceneFinishedNotificationToken() {
    static const INotificationReason token("SceneFinished");
    return token;
}
// deleteScene sends this before it deletes the graph, so listeners can still use the scene pointer
// during the call.
const INotificationReason& IRuntime::GetSceneUnloadedNotificationToken() {
    static const INotificationReason token("SceneUnloaded");
    return token;
}

void IRuntime::sendSceneNotification(const INotificationReason& reason, ISceneGraph* scene) {
    SceneNotification message(reason, *this, scene);
    NotifyListeners(message);
}

// Loops over a copy of m_activeScenes, because a handler may submit or stop scenes and so change
// the list. Passing null as the exception leaves no scene out.
void IRuntime::sendSystemNotification(int reason, const ISceneGraph* except) {
    for (ISceneGraph* scene : std::vector<ISceneGraph*>(m_activeScenes)) {
        if (scene == except || !isSceneClass(scene))
            continue;
        // The overlay also resizes its built-in pause graphic.
        if (SystemOverlayScene* overlay = dynamic_cast<SystemOverlayScene*>(scene))
            overlay->OnSystemNotification(reason, m_desktopSize);
        else
            static_cast<IScene*>(scene)->OnSystemNotification(reason);
    }
}

// The ready list.

void IRuntime::AddSceneToReadyToRunList(const SubmitSceneRequest& request) {
    QX::MutexLock lock(g_DownloadMutex);
    g_arScenesReadyToRun.push_back(request);
}

// A file base that is not a scene graph is queued as a null scene; onRunScene logs it and returns
// false.
void IRuntime::AddSceneToReadyToRunList(FileBase* scene) {
    AddSceneToReadyToRunList(SubmitSceneRequest{dynamic_cast<ISceneGraph*>(scene), kRequestPlain});
}

// The manager's scheduling flag decides whether the scene starts or is just announced as loaded.
// Without a manager, or for a graph that is not a scene, the request gets kRequestDoNotStart.
void IRuntime::ScheduleSceneToRun(FileBase* scene) {
    auto* graph = dynamic_cast<ISceneGraph*>(scene);
    const bool run =
        isSceneClass(graph) && graph->GetSGMgr() != nullptr && graph->GetSGMgr()->GetSchedulingFlag();
    AddSceneToReadyToRunList(SubmitSceneRequest{graph, run ? kRequestPlain : kRequestDoNotStart});
}

// The result says that the request was queued, not that the scene ran.
bool IRuntime::ScheduleSceneToRun(const SubmitSceneRequest& request) {
    AddSceneToReadyToRunList(request);
    return true;
}

// Drops every request for the scene, duplicates included. It must run before a scene is deleted,
// or the queue would keep a dangling pointer. The pointer is compared, not followed.
void IRuntime::RemoveSceneFromReadyList(const ISceneGraph* scene) {
    QX::MutexLock lock(g_DownloadMutex);
    std::erase_if(g_arScenesReadyToRun, [scene](const SubmitSceneRequest& r) { return r.m_scene == scene; });
}

// Returns true once a request has been handled, even if onRunScene returned false for it.
bool IRuntime::processReadyList() {
    {
        // This first look lets a call with an empty list return without pausing and resuming the
        // runtime.
        QX::MutexLock lock(g_DownloadMutex);
        if (g_arScenesReadyToRun.empty())
            return false;
    }
    Pause(false);
    bool ran = false;
    for (;;) {
        SubmitSceneRequest request;
        {
            // The list is checked again on each pass, so requests added while a scene runs are
            // handled in this same call, oldest first.
            QX::MutexLock lock(g_DownloadMutex);
            if (g_arScenesReadyToRun.empty())
                break;
            // The request is copied and taken off the list before it runs, so changes to the list
            // during the run cannot affect it.
            request = g_arScenesReadyToRun.front();
            g_arScenesReadyToRun.erase(g_arScenesReadyToRun.begin());
        }
        // The lock is not held while the scene runs: workers may append meanwhile.
        onRunScene(request);
        ran = true;
    }
    Resume();
    return ran;
}

// False means a null scene or one without content. True also covers a scene that is not ready to
// start yet.
bool IRuntime::onRunScene(SubmitSceneRequest& request) {
    ISceneGraph* scene = request.m_scene;
    const char* name =
        scene != nullptr && scene->GetName() != nullptr ? scene->GetName()->c_str() : "<noname>";
    LOG_REL(AppLog::kNote, "IRuntime::onSceneStateChanged:  scene='%s' type=%d", name,
            scene != nullptr ? static_cast<int>(scene->GetType()) : 0);
    if (scene == nullptr)
        return false;
    RuntimeCurrentSceneGuard current(*this, scene);

    // Without a content group there is nothing to run, so the scene is cleared from the ready list
    // and the deletion set, then deleted.
    if (scene->GetContentGroup() == nullptr) {
        LOG_REL(AppLog::kNote, "IRuntime::onSceneStateChanged:  SCENE not found");
        RecoverableError(QXString<char>("orrindal was not able to find scene: '") + name + "'");
        // Nothing may keep naming the scene once it is removed.
        RemoveSceneFromReadyList(scene);
        m_scenesToDelete.erase(scene);
        // Out of the registry with its manager (which owns it), so the manager is not left behind.
        NodeRuntimeHost::DeleteSceneGraph(scene);
        return false;
    }
    // The request has already left the list, so a scene that stops here needs another request
    // before it can start.
    if (scene->GetResourceState() < 6) {
        sendSceneNotification(GetSceneDownloadedNotificationToken(), scene);
        return true;
    }
    if (!isSceneClass(scene))
        return true;

    ISceneGraph* target = scene;
    // The manager completes the load and may then hold a different graph, so the target is read
    // back from it. The <= 5 test below is the same threshold as the < 6 above.
    if (!static_cast<IScene*>(scene)->IsLoadingCompleted()) {
        ISGMgr* manager = scene->GetSGMgr();
        if (manager == nullptr)
            return true;
        manager->onSceneLoaded(scene);
        target = manager->GetSceneGraph();
        if (target == nullptr || target->GetResourceState() <= 5)
            return true;
    }
    if ((request.m_flags & kRequestDoNotStart) != 0) {
        sendSceneNotification(GetSceneLoadedNotificationToken(), target);
    } else {
        // Cleared on start, so a later ScheduleSceneToRun(FileBase*) queues the scene as not to be
        // started unless the flag is set again.
        if (target->GetSGMgr() != nullptr)
            target->GetSGMgr()->SetSchedulingFlag(false);
        // The original flags go along, so the preempt and resume bits reach SubmitDesktopScene.
        SubmitSceneRequest desktop{target, request.m_flags};
        SubmitDesktopScene(desktop);
    }
    if (!ScriptObjects::installed().IsStopped()) {
        if (target->GetScriptObject() == 0)
            target->createKexClassRef();
        // The name is that of the scene requested, while the object belongs to the target, which
        // may be another graph. The object is created first if its handle is still 0.
        ScriptObjects::installed().NotifyObject(scene->GetName(), target->GetScriptObject());
    }
    return true;
}

// The desktop.

ISceneGraph* IRuntime::CreateDefaultDesktopScene() {
    ISceneGraph* scene =
        IScene::FindScene(UniqueString::Get("Orrindal"), UniqueString::Get("DefaultDesktop"), this);
    // A resource state of 0 or less marks a scene not yet set up. One that was found already
    // initialised is reused as it is.
    if (auto* made = dynamic_cast<IScene*>(scene); made != nullptr && made->GetResourceState() <= 0)
        made->InitNewScene();
    // The default desktop keeps the runtime's desktop size.
    if (scene != nullptr) {
        // SubmitDesktopScene reads the desired size back. With a 1024x768 desktop it finds
        // 1024x768 again, so sizeChanged is false and no resize notice goes out.
        scene->SetDesiredStageSize(m_desktopSize);
        scene->SetStageSize(m_desktopSize);
    }
    return scene;
}

// Without autoStart the scene still becomes the desktop; the flag is passed on to its activation.
void IRuntime::SubmitDesktopScene(ISceneGraph* scene, bool autoStart) {
    SubmitDesktopScene(
        SubmitSceneRequest{scene, autoStart ? kRequestPlain : kRequestPlain | kRequestDoNotStart});
}

void IRuntime::SubmitDesktopScene(const SubmitSceneRequest& request) {
    LOG_REL(AppLog::kNote, "v-- SubmitDesktopScene: new='%s'  curr='%s'", runtimeSceneName(request.m_scene),
            runtimeSceneName(m_pDesktopScene));
    // A null scene asks for the default desktop. markTerminated uses this when the current desktop
    // is being stopped.
    ISceneGraph* scene = request.m_scene != nullptr ? request.m_scene : CreateDefaultDesktopScene();
    if (scene == nullptr || scene == m_pDesktopScene)
        return;

    // A scene read from its file carries its stage size as the desired one.
    const Dimensions<int> stage = scene->GetDesiredStageSize();
    // Compared before SetDesktopSize overwrites m_desktopSize; afterwards the two would match and
    // scenes would miss the resize notice.
    const bool sizeChanged = stage.width != m_desktopSize.width || stage.height != m_desktopSize.height;
    SetDesktopSize(stage.width, stage.height, false);
    scene->SetStageSize(m_desktopSize);

    ISceneGraph* old = m_pDesktopScene;
    if (old != nullptr) {
        // The overlay comes with the first desktop change, once there is something to draw on.
        if (m_pSystemOverlay == nullptr && FrameGraphics::installed().GetDrawingCommune() != nullptr)
            createSystemOverlay();
        // A preempted desktop is paused and kept activated so that it can return. Otherwise it is
        // marked terminated and deactivated, and the next sweep removes it.
        const bool preempt = (request.m_flags & kRequestPreempt) != 0;
        if (preempt && isSceneClass(old))
            static_cast<IScene*>(old)->OnPreempted(true);
        invalidateBrowsingVaraiblesForScene(old);
        // Done while the old client node still holds the cameras. By the time the old desktop is
        // swept it is no longer m_pDesktopScene, so terminateScene does not finish the other
        // scenes along with it.
        transferScenesToNewDesktop(old, scene);
        if (preempt) {
            old->Pause(false);
            m_preemptedScenes.push_back(old);
            // Off the active list, the scene is out of the sweep's reach, and IsRunning is false,
            // so SubmitScene will accept it again later.
            std::erase(m_activeScenes, old);
        } else {
            old->SetTerminated(true);
            if (old->IsActivated()) {
                RuntimeCurrentSceneGuard current(*this, old);
                old->DeactivateScene();
            }
        }
        // Otherwise showFullscreen would later try to hide a window of a scene that may have been
        // deleted.
        if (m_pFullscreenScene == old) {
            m_pFullscreenWindow = nullptr;
            m_pFullscreenScene = nullptr;
        }
        // The new desktop is not in m_activeScenes yet and the old one is excepted, so this
        // reaches just the scenes that carry over.
        sendSystemNotification(8, old);
    }

    // The desktop's window fills the desktop.
    if (ISceneGNode* window = scene->GetMainViewer())
        ViewerWidgets::installed().MaximizeWindow(window);
    // Must be set before showFullscreen, which refuses windows of other scenes, and before
    // SubmitScene, where addToActiveScenes uses it to put the desktop first and not attach it to
    // itself.
    m_pDesktopScene = scene;
    // The new desktop owns every pixel: what the old one drew is not left where the new one draws nothing.
    FrameGraphics::installed().MarkWholeFrameDirty();
    if (m_bAllowRecordMacro)
        IAutomationMgr::installed().RecordSceneChange(scene);
    if (ISceneGNode* window = scene->GetMainViewer(); window != nullptr && window->IsActive())
        showFullscreen(window);
    if (isSceneClass(scene)) {
        // A strategy of 0 leaves the current one in force.
        if (const uint8_t strategy = static_cast<IScene*>(scene)->GetPreferredUpdateStrategy(); strategy != 0)
            FrameGraphics::installed().SetUpdateStrategy(strategy);
    }
    // Input typed for the old desktop is dropped.
    m_pEventQueue->FlushEvents();
    SubmitScene(scene, (request.m_flags & kRequestDoNotStart) == 0);

    // The stage's centre at the window's centre.
    if (ISceneGNode* window = scene->GetMainViewer();
        window != nullptr && window->GetGroupInterface() != nullptr) {
        ISceneGNode* form =
            window->GetGroupInterface()->SearchForDescendant(3, UniqueString::Get("ClientArea"));
        // For a 1024x768 desktop this scrolls to -512, -384. A window without a ClientArea node is
        // not scrolled.
        if (form != nullptr && form->GetGroupInterface() != nullptr)
            ViewerWidgets::installed().ScrollTo(form->GetGroupInterface(), -m_desktopSize.width * 0.5f,
                                                -m_desktopSize.height * 0.5f);
    }
    // The counterpart of OnPreempted(true), called once the scene is active and resumed.
    if ((request.m_flags & kRequestResumePreempted) != 0 && isSceneClass(scene))
        static_cast<IScene*>(scene)->OnPreempted(false);
    if (m_pApp != nullptr && m_pApp->GetConfigData().CopySceneNameToClipboard() && isUserUs())
        CopyRoutingPathToClipboard();
    // Sent last, so the new desktop, active by now, is told of the new size as well.
    if (sizeChanged)
        sendSystemNotification(0, nullptr);
    LOG_REL(AppLog::kNote, "^-- SubmitDesktopScene: %s", runtimeSceneName(scene));
}

// True means the scene is in the active list, including when it was there before the call. A null
// scene or one without content gives false.
bool IRuntime::SubmitScene(ISceneGraph* scene, bool autoStart) {
    if (scene == nullptr)
        return false;
    QX_LOG(AppLog::kInfo, "RT", "IRuntime", "SubmitScene",
           "v--IRuntime::SubmitScene '" << runtimeSceneName(scene) << "' autoStart=" << autoStart);
    if (IsRunning(scene)) {
        LOG_REL(AppLog::kNote, "SubmitScene: Scene '%s' has already been submitted", runtimeSceneName(scene));
        return true;
    }
    if (scene->GetContentGroup() == nullptr) {
        LOG_REL(AppLog::kNote, "ERROR: Scene '%s' does NOT have a ContentNode!", runtimeSceneName(scene));
        return false;
    }
    m_browseDirty = true;
    m_pBrowseActor = nullptr;
    // Clears a mark left from an earlier stop; with it still set, the next sweep would remove the
    // scene again.
    scene->SetTerminated(false);
    // Comes before activation, so the scene already counts as running and has its place in the
    // desktop while it activates.
    addToActiveScenes(scene);
    {
        RuntimeCurrentSceneGuard current(*this, scene);
        // A preempted desktop comes back still activated. It needs a redraw here and the Resume
        // below, not a second activation or start notification.
        if (scene->IsActivated()) {
            FrameGraphics::installed().MarkWholeFrameDirty();
        } else {
            scene->ActivateScene(autoStart);
            sendSceneNotification(GetSceneStartNotificationToken(), scene);
        }
    }
    if (scene->IsPaused())
        scene->Resume(false, 0);
    QX_LOG(AppLog::kInfo, "RT", "IRuntime", "SubmitScene",
           "^--IRuntime::SubmitScene '" << runtimeSceneName(scene) << "' autoStart=" << autoStart);
    return true;
}

// Running means being in m_activeScenes, so a paused scene there counts and a preempted one does
// not. The pointer is not followed, so null is allowed.
bool IRuntime::IsRunning(const ISceneGraph* scene) const {
    return std::find(m_activeScenes.begin(), m_activeScenes.end(), scene) != m_activeScenes.end();
}

// Keeps the desktop first and the overlay last. Adding B to desktop, A, overlay gives desktop, A,
// B, overlay. RemoveAllNonDesktopScenes relies on this order when it skips index 0.
void IRuntime::addToActiveScenes(ISceneGraph* scene) {
    if (m_activeScenes.empty())
        m_activeScenes.push_back(scene);
    else if (scene == m_pDesktopScene)
        m_activeScenes.insert(m_activeScenes.begin(), scene);
    else if (m_pSystemOverlay != nullptr && m_activeScenes.back() == m_pSystemOverlay)
        m_activeScenes.insert(m_activeScenes.end() - 1, scene);
    else
        m_activeScenes.push_back(scene);
    if (scene != m_pDesktopScene && m_pDesktopScene != nullptr)
        addSceneToDesktop(m_pDesktopScene, scene);
}

// Without a client node or a camera nothing is attached, and the caller is not told.
void IRuntime::addSceneToDesktop(ISceneGraph* desktop, ISceneGraph* scene) {
    MGroup* client = runtimeClientNode(desktop);
    ISceneGNode* camera = runtimeCameraNode(scene);
    if (client == nullptr || camera == nullptr)
        return;
    camera->SetSaveable(false, false, QXString<char>("addSceneToDesktop"));
    if (MGroup* content = scene->GetContentGroup())
        content->SetUseBoundingVolume(true);
    // Read before the insertion so that it can be put back afterwards.
    MGroup* parent = camera->GetParent();

    const int layering = runtimeLayeringFlags(scene);
    const std::vector<ISceneGNode*>& children = client->GetChildren();
    const int count = static_cast<int>(children.size());
    int index;
    // The bottom bit is tested first, so it wins if both bits are set.
    if ((layering & 1) != 0) {
        index = 0;
    } else if ((layering & 2) != 0) {
        // On top of everything but the overlay: with four children and the overlay last, the index
        // is 3.
        index = count;
        if (count > 0 && m_pSystemOverlay != nullptr && children.back()->GetFileBase() == m_pSystemOverlay)
            --index;
    } else if (count == 0) {
        index = 1;
    } else {
        // Below the scenes that stay on top.
        int at = count - 1;
        // Steps down past top-layer cameras. For children form, A, T with T on top, it stops at A
        // and the index becomes 2, between A and T. Child 0 is not tested, so the new camera does
        // not go below it.
        while (at > 0) {
            // A child that belongs to no scene graph casts to null, gets flags 0 and ends the
            // search.
            auto* other = dynamic_cast<ISceneGraph*>(children[at]->GetFileBase());
            if ((runtimeLayeringFlags(other) & 2) == 0)
                break;
            --at;
        }
        index = at + 1;
    }
    // Needed for the empty client area, where the index 1 chosen above becomes 0.
    index = std::min(index, count);
    client->InsertChild(camera, index);
    // Drawn inside the desktop, still the scene's own.
    camera->setParent(parent);
}

// Undoes addSceneToDesktop and does nothing if the camera is not in this desktop. The camera's own
// parent is saved and restored around the removal.
void IRuntime::detachSceneFromDesktop(ISceneGraph* desktop, ISceneGraph* scene) {
    MGroup* client = runtimeClientNode(desktop);
    ISceneGNode* camera = runtimeCameraNode(scene);
    if (client == nullptr || camera == nullptr)
        return;
    MGroup* parent = camera->GetParent();
    const std::vector<ISceneGNode*>& children = client->GetChildren();
    auto it = std::find(children.begin(), children.end(), camera);
    if (it == children.end())
        return;
    client->RemoveChild(static_cast<int>(it - children.begin()), false);
    camera->setParent(parent);
}

// Null until showFullscreen has accepted a window, and again after that window's scene ends.
MGroup* IRuntime::GetWindow() {
    return m_pFullscreenWindow != nullptr ? m_pFullscreenWindow->GetGroupInterface() : nullptr;
}

MGroup* IRuntime::GetWindowClientNode(MGroup* window) {
    return window != nullptr ? ViewerWidgets::installed().GetClientNode(window) : nullptr;
}

// A node that is not a camera gives null.
ISceneGNode* IRuntime::GetCameraTarget(ISceneGNode* camera) {
    auto* viewer = dynamic_cast<ICamera*>(camera);
    return viewer != nullptr ? viewer->GetViewNode() : nullptr;
}

// deleteScene calls this so that other scenes' cameras are not destroyed with this scene's nodes.
void IRuntime::detachForeignCameras(ISceneGraph* desktop) {
    MGroup* client = runtimeClientNode(desktop);
    if (client == nullptr)
        return;
    // Runs from the last child to the first, so a removal does not shift the children still to be
    // visited. The check inside covers a list that shrank by more than one.
    for (size_t i = client->GetChildren().size(); i-- > 0;) {
        if (i >= client->GetChildren().size())
            continue;
        ISceneGNode* child = client->GetChildren()[i];
        if (child->GetType() != 24 || child->GetFileBase() == desktop)
            continue;
        MGroup* parent = child->GetParent();
        client->RemoveChild(static_cast<int>(i), false);
        child->setParent(parent);
    }
}

void IRuntime::transferScenesToNewDesktop(ISceneGraph* oldDesktop, ISceneGraph* newDesktop) {
    MGroup* client = runtimeClientNode(oldDesktop);
    if (client == nullptr)
        return;
    const size_t visits = client->GetChildren().size();
    size_t index = 0;
    // The index moves on just when a child stays. With form, A, B, the form is passed, A leaves
    // and B slides into index 1, then B leaves too. The visit count, fixed at the start, keeps the
    // loop finite if children are added meanwhile.
    for (size_t visit = 0; visit < visits && index < client->GetChildren().size(); ++visit) {
        ISceneGNode* child = client->GetChildren()[index];
        auto* owner = dynamic_cast<ISceneGraph*>(child->GetFileBase());
        if (child->GetType() != 24 || owner == nullptr || owner == oldDesktop) {
            ++index;
            continue;
        }
        if (owner->GetViewGroup() != nullptr)
            detachSceneFromDesktop(oldDesktop, owner);
        addSceneToDesktop(newDesktop, owner);
        if (index < client->GetChildren().size() && client->GetChildren()[index] == child)
            ++index; // not moved after all
    }
}

// Accepts just a window of the current desktop, so m_pDesktopScene must be set before the call.
void IRuntime::showFullscreen(ISceneGNode* window) {
    if (window == nullptr || window->GetFileBase() != m_pDesktopScene || window == m_pFullscreenWindow ||
        (m_pSystemOverlay != nullptr && window->GetFileBase() == m_pSystemOverlay))
        return;
    window->SetVisible(true);
    if (m_pFullscreenWindow != nullptr) {
        // The old window is hidden with its own scene as the current one.
        RuntimeCurrentSceneGuard current(*this, m_pFullscreenScene);
        m_pFullscreenWindow->SetVisible(false);
    }
    m_pFullscreenWindow = window;
    m_pFullscreenScene = window->GetFileBase();
    FrameGraphics::installed().MarkWholeFrameDirty();
}

// Finding scenes by name.

namespace {

// "Main" names the default shell; "project.name" overrides the project.
void runtimeResolveSceneName(const QXString<char>*& project, const QXString<char>*& name) {
    if (name == nullptr)
        return;
    // Splits at the last dot: "a.b.Intro" becomes project "a.b" and name "Intro". Both parameters
    // are references to the caller's pointers, so the caller sees the change.
    const size_t dot = name->rfind('.');
    if (dot != QXString<char>::npos) {
        // The project must be cut out first, because the next line replaces the name it is read
        // from.
        project = UniqueString::Get(name->substr(0, dot));
        name = UniqueString::Get(name->substr(dot + 1));
    }
}

} // namespace

ISceneGraph* IRuntime::FindScene(const QXString<char>* project, const QXString<char>* name) {
    // Replaced before the split, so the default shell may itself be of the form project.name.
    if (name != nullptr && (*name == "OrrindalMain" || *name == "Main") && !m_defaultShell.empty())
        name = UniqueString::Get(m_defaultShell);
    runtimeResolveSceneName(project, name);
    ISceneGraph* scene = IScene::FindScene(project, name, this);
    // The scene found may be waiting for the deletion sweep, and the caller is about to use it.
    if (scene != nullptr)
        removeFromDeletedScenes(scene);
    return scene;
}

// Resolves names as FindScene does, but without the default shell.
ISceneGraph* IRuntime::FindAssetBag(const QXString<char>* project, const QXString<char>* name) {
    runtimeResolveSceneName(project, name);
    ISceneGraph* bag = IAssetBag::FindAssetBag(project, name, this);
    if (bag != nullptr)
        removeFromDeletedScenes(bag);
    return bag;
}

// A manager that is returned does not prove that loading worked, since a failure is just logged.
// Null means that no scene was found or that it has no manager.
ISGMgr* IRuntime::LoadScene(const QXString<char>* project, const QXString<char>* name, IVisitor* visitor) {
    LOG_REL(AppLog::kNote, "v-- IRuntime::LoadScene: proj=%s  scene=%s",
            project ? project->c_str() : "<none>", name ? name->c_str() : "<none>");
    ISceneGraph* scene = FindScene(project, name);
    if (scene == nullptr)
        return nullptr;
    const bool loaded = scene->LoadScene(visitor, true, true);
    LOG_REL(AppLog::kNote, "^-- IRuntime::LoadScene: %s", loaded ? "Ok" : "ERROR");
    return scene->GetSGMgr();
}

bool IRuntime::DownloadSceneGraph(const QXString<char>& project, const QXString<char>& name, bool wait) {
    CountedPointer<IAssetDownload> download =
        IAssetDownloadFactory::CreateStandaloneDownload(project, name, wait);
    if (download.get() == nullptr)
        return false;
    download->Download(1);
    // The state is read straight after Download returns, so a download still in progress at that
    // point also counts as a failure.
    if (download->isDownloaded() && !download->isError())
        return true;
    QX_LOG(AppLog::kError, "", "IRuntime", "DownloadSceneGraph",
           (download->isDownloaded() ? "Download finished with error: " : "Download never finished: ")
               << project << "." << name);
    return false;
}
