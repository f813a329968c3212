#include "AppFramework/Framework/Runtime/IRuntime.h"

#include <cstdarg>
#include <cstdio>
#include <optional>

#include "AppFramework/Communication/Api/IAutomationMgr.h"
#include "AppFramework/Framework/App/IAppFramework.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Runtime/IExtensionMgr.h"
#include "AppFramework/Framework/Runtime/ProfilerCanvasUpdater.h"
#include "AppFramework/Framework/Runtime/TheRuntime.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "AppFramework/GRAPHICS/Render/FrameGraphics.h"
#include "AppFramework/PrintSupport/Api/APrintManager.h"
#include "AudioEngineMix/Source/core/IAudioEngine.h"
#include "Interp/Api/ScriptObjects.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Log/ILogMgr.h"
#include "Utils/System/OS.h"
#include "Utils/Values/IException.h"

IRuntime::IRuntime()
    : m_pEventQueue(std::make_unique<IEventQueue>(50)),
      m_pOnscreenKeyboard(std::make_unique<OnscreenKeyboard_Null>()) {
    m_activeScenes.reserve(13);
    theRuntime = this;
    NodeRuntimeHost::install(this);
    // Every thread message is offered to the running scenes, so the runtime takes all classes.
    m_threadMessageHandler.RegisterFor(nullptr);
}

IRuntime::~IRuntime() {
    // A runtime that was initialised shuts the process's services down in their order (IRuntimeInit.cpp);
    // one that never was (tests, a failed start) only lets go of its scenes.
    m_bDestroying = true;
    if (m_pApp != nullptr)
        Shutdown();
    m_bShuttingDown = true;
    PurgeAllScenes();
    {
        QX::MutexLock lock(g_DownloadMutex);
        g_arScenesReadyToRun.clear();
    }
    if (&NodeRuntimeHost::installed() == this)
        NodeRuntimeHost::install(nullptr);
    if (theRuntime == this)
        theRuntime = nullptr;
}

APrintManager* IRuntime::GetPrintMgr() {
    if (m_pPrintMgr == nullptr)
        m_pPrintMgr.reset(APrintManager::create());
    return m_pPrintMgr.get();
}

const INotificationReason& IRuntime::GetStartOfFrameNotificationToken() {
    static const INotificationReason token("StartOfFrame");
    return token;
}

const INotificationReason& IRuntime::GetPreRenderNotificationToken() {
    static const INotificationReason token("PreRender");
    return token;
}

const INotificationReason& IRuntime::GetEndOfFrameNotificationToken() {
    static const INotificationReason token("EndOfFrame");
    return token;
}

namespace {

// Sends a notification without payload to the runtime's listeners.
void notifyRuntimeListeners(IRuntime& runtime, const INotificationReason& reason) {
    INotificationMsg message(reason, runtime);
    runtime.NotifyListeners(message);
}

} // namespace

bool IRuntime::RunGameLoop() {
    FrameGraphics& graphics = FrameGraphics::installed();

    enterPhase(kPhaseReadyList);
    const bool ranScenes = processReadyList();

    // The drawing context covers the desktop for the whole frame (when there is something to draw on).
    IArtistCommune* commune = graphics.GetDrawingCommune();
    std::optional<IDrawContext> drawContext;
    if (commune != nullptr)
        drawContext.emplace(commune, nullptr, tRect<int>(0, 0, m_desktopSize.width, m_desktopSize.height));

    if (m_bToggleStretchToDesktop) {
        m_bToggleStretchToDesktop = false;
        if (m_pApp != nullptr)
            m_pApp->SetStretchDesktopToWindow(!m_pApp->IsStretchToWindow());
    }
    if (FrameUpdateStrategy* strategy = graphics.GetUpdateStrategy())
        strategy->StartOfFrame(commune, m_pFullscreenWindow);
    // A frame left by an exception (the program then ends) still ends the strategy's frame: the draw context
    // the strategy keeps for the frame refers to the drawing commune, which is gone before the strategy is.
    struct FrameEnd {
        FrameGraphics& graphics;
        bool open = true;
        void end() {
            open = false;
            if (FrameUpdateStrategy* strategy = graphics.GetUpdateStrategy())
                strategy->CleanupAtEndOfFrame();
        }
        ~FrameEnd() {
            if (open)
                end();
        }
    } frameEnd{graphics};
    notifyRuntimeListeners(*this, GetStartOfFrameNotificationToken());

    enterPhase(kPhaseEvents);
    processEvents();
    if (ranScenes && m_pDesktopScene != nullptr && m_pDesktopScene->IsPaused())
        m_pDesktopScene->Resume(false, 0);
    // Input dispatch: what lies under the pointer, and the cursor it asks for.
    if (m_browseDirty)
        DetermineBrowsingActor();
    setMouseCursor(m_pBrowseActor != nullptr ? m_pBrowseActor->OnSetCursor() : 0, false);

    m_worldTime.Update();

    enterPhase(kPhaseThreadMessages);
    IThreadMessage::ProcessQueue();
    // Idle time, audio data and notifications (IRuntimePause.cpp, ISceneInactivity.cpp).
    IScene::UpdateInactiveTime();
    dispatchAudioNotifications();
    if (m_pAudioEngine != nullptr)
        m_pAudioEngine->Update();

    enterPhase(kPhaseUpdate);
    IAudioTrackBase::UpdateAudioTracks(IUpdateContext());
    // A scene started or terminated by another scene's update changes the list: walk a copy, and skip what
    // was taken off meanwhile. The copy uses the storage the runtime keeps for it (a frame run inside this
    // one finds none and makes its own).
    std::vector<ISceneGraph*> scenes;
    scenes.swap(m_frameScenes);
    scenes.assign(m_activeScenes.begin(), m_activeScenes.end());
    for (ISceneGraph* scene : scenes) {
        if (!IsRunning(scene) || scene->IsPaused() || scene->IsTerminated())
            continue;
        m_pCurrentScene = scene;
        scene->UpdateTraversal(IUpdateContext());
    }

    if (m_pFullscreenWindow != nullptr) {
        scenes.assign(m_activeScenes.begin(), m_activeScenes.end());
        for (ISceneGraph* scene : scenes) {
            if (!IsRunning(scene) || scene->IsTerminated() || scene->GetContentGroup() == nullptr)
                continue;
            m_pCurrentScene = scene;
            scene->GetContentGroup()->RunWorldBoundsTraversal();
        }
        m_pFullscreenWindow->RunWorldBoundsTraversal();
    }
    scenes.clear();
    m_frameScenes.swap(scenes);
    m_pCurrentScene = nullptr;

    // Input dispatch: the on-screen keyboard request of this frame.
    if (m_nKeyboardRequest == 2)
        m_pOnscreenKeyboard->ShowOnscreenKeyboard(1);
    else if (m_nKeyboardRequest == 1)
        m_pOnscreenKeyboard->HideOnscreenKeyboard();
    m_nKeyboardRequest = 0;

    const bool refreshProfiler = profilerWindowRefresh();

    enterPhase(kPhasePreRender);
    notifyRuntimeListeners(*this, GetPreRenderNotificationToken());

    enterPhase(kPhaseWorldToCanvas);
    WorldToCanvasTraversal();

    enterPhase(kPhaseDraw);
    if (FrameUpdateStrategy* strategy = graphics.GetUpdateStrategy())
        strategy->EndOfFrame();
    if (m_pProfilerCanvas && m_pProfilerCanvas->IsShown() && commune != nullptr)
        m_pProfilerCanvas->DrawCanvas(commune, refreshProfiler);

    enterPhase(kPhaseEndOfFrame);
    notifyRuntimeListeners(*this, GetEndOfFrameNotificationToken());
    graphics.SendSurfaceNotifications();
    graphics.UpdatePrimary();
    frameEnd.end();

    enterPhase(kPhaseRemoveScenes);
    removeDeletedSceneGraphs();
    if (m_pBrowseActor == nullptr)
        m_browseDirty = true;
    if (m_bAllowAutomation || m_bAllowRecordMacro)
        IAutomationMgr::installed().EvaluateUIState(true);

    // Scenes that started while the runtime is paused are paused too.
    if (ranScenes && m_nPauseCount != 0) {
        for (ISceneGraph* scene : m_activeScenes)
            if (scene != m_pSystemOverlay && !scene->IsPaused())
                scene->Pause(false);
    }
    m_nFramePhase = kPhaseNone;

    ScriptObjects::installed().CheckMemSizeAndInvokeGC(IsCollectionHalted());
    if (s_phaseObserver != nullptr)
        s_phaseObserver(kPhaseNone);
    return true;
}

void IRuntime::WorldToCanvasTraversal() {
    if (m_pFullscreenWindow == nullptr)
        return;
    m_pFullscreenWindow->CheckChildrenBoundsUpdated();
    IWorldToCanvasTraversalContext context;
    m_pFullscreenWindow->WorldToCanvasTraversal(context);
    FrameGraphics::installed().MarkAsDirty(context.m_dirtyRects);
}

// Node runtime host.

bool IRuntime::HasMethod(const QXString<char>* name, const FileBase* scene) {
    const auto* graph = dynamic_cast<const ISceneGraph*>(scene);
    return name != nullptr && graph != nullptr && graph->GetScriptObject() != 0;
}

IVariant IRuntime::InvokeMethod(const QXString<char>* name, const FileBase* scene, const char* text,
                                IVariant argument, bool report) {
    // Without a text the script receives the integer alone; with one, a script string of the text followed
    // by the integer.
    if (text == nullptr)
        return InvokeMethod(name, scene, std::vector<IVariant>{argument}, report);
    const auto* graph = dynamic_cast<const ISceneGraph*>(scene);
    if (m_bShuttingDown || name == nullptr || graph == nullptr || graph->GetScriptObject() == 0)
        return IVariant();
    try {
        return ScriptObjects::installed().InvokeMethod(graph->GetScriptObject(), name,
                                                       UniqueString::Get(text), argument, report);
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "RT", "IRuntime", "InvokeMethod", *name << ": " << e.message());
        return IVariant();
    }
}

IVariant IRuntime::InvokeMethod(const QXString<char>* name, const FileBase* scene,
                                const std::vector<IVariant>& arguments, bool report) {
    const auto* graph = dynamic_cast<const ISceneGraph*>(scene);
    if (m_bShuttingDown || name == nullptr || graph == nullptr || graph->GetScriptObject() == 0)
        return IVariant();
    try {
        return ScriptObjects::installed().InvokeMethod(graph->GetScriptObject(), name, arguments, report);
    } catch (const IException& e) {
        // A failing script method does not stop the frame.
        QX_LOG(AppLog::kError, "RT", "IRuntime", "InvokeMethod", *name << ": " << e.message());
        return IVariant();
    }
}

namespace {

thread_local FileBase* t_workerCurrentScene = nullptr;

} // namespace

FileBase* IRuntime::GetCurrentScene() {
    return std::this_thread::get_id() == m_mainThread ? m_pCurrentScene : t_workerCurrentScene;
}

void IRuntime::SetCurrentScene(FileBase* scene) {
    if (std::this_thread::get_id() == m_mainThread)
        m_pCurrentScene = scene;
    else
        t_workerCurrentScene = scene;
}

bool IRuntime::IsDesktopScene(const FileBase* scene) {
    return scene != nullptr && scene == m_pDesktopScene;
}
