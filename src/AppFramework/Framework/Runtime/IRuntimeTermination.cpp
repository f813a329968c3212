// IRuntime: stopping scenes in two steps (marked first, removed at a safe point, normally the end of the
// frame), deleting them, and purging every scene at shutdown.
#include <algorithm>
#include <thread>

#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Log/ILogMgr.h"
#include "Utils/System/OS.h"

void IRuntime::markTerminated(ISceneGraph* scene) {
    if (scene == m_pDesktopScene) {
        // The window is never left empty: the default desktop replaces it.
        SubmitDesktopScene(SubmitSceneRequest{nullptr, kRequestPlain});
        return;
    }
    invalidateBrowsingVaraiblesForScene(scene);
    scene->SetTerminated(true);
    if (MGroup* content = scene->GetContentGroup()) {
        content->SetVisible(false);
        content->SetInputEnabled(false);
    }
}

void IRuntime::TerminateScene(ISceneGraph* scene) {
    if (scene == nullptr)
        return;
    markTerminated(scene);
    if (m_nFramePhase == kPhaseNone)
        removeDeletedSceneGraphs();
}

void IRuntime::RemoveAllNonDesktopScenes() {
    const std::vector<ISceneGraph*> scenes(m_activeScenes);
    for (size_t i = 1; i < scenes.size(); ++i)
        if (IsRunning(scenes[i]))
            markTerminated(scenes[i]);
    if (m_nFramePhase == kPhaseNone)
        removeDeletedSceneGraphs();
}

void IRuntime::DeleteSceneGraph(FileBase* graph) {
    auto* scene = dynamic_cast<ISceneGraph*>(graph);
    if (scene == nullptr) {
        NodeRuntimeHost::DeleteSceneGraph(graph);
        return;
    }
    if (scene->IsTerminated())
        return;
    if (scene->GetType() == 22) {
        scene->SetAutoDelete(true);
        scene->SetTerminated(true);
        // A scene that is not running is deleted by the next sweep as well.
        if (!IsRunning(scene))
            m_scenesToDelete.insert(scene);
    } else {
        m_scenesToDelete.insert(scene);
    }
}

void IRuntime::terminateScene(ISceneGraph* scene) {
    if (!IsRunning(scene))
        return;
    invalidateBrowsingVaraiblesForScene(scene);
    if (scene->IsActivated()) {
        const FileBase* saved = m_pCurrentScene;
        m_pCurrentScene = scene;
        scene->DeactivateScene();
        m_pCurrentScene = saved == scene ? nullptr : const_cast<FileBase*>(saved);
    }
    std::erase(m_activeScenes, scene);
    if (m_pFullscreenScene == scene) {
        m_pFullscreenWindow = nullptr;
        m_pFullscreenScene = nullptr;
    }
    if (scene == m_pDesktopScene) {
        // Every scene drawn inside the desktop finishes with it.
        for (ISceneGraph* other : std::vector<ISceneGraph*>(m_activeScenes))
            if (other != scene && other != m_pSystemOverlay)
                terminateScene(other);
    } else if (m_pDesktopScene != nullptr && scene->GetViewGroup() != nullptr) {
        detachSceneFromDesktop(m_pDesktopScene, scene);
    }
    RemoveSceneFromReadyList(scene);
    if (m_pMouseCaptureNode != nullptr) {
        OS_CaptureMouse(nullptr, false);
        m_pMouseCaptureNode = nullptr;
    }
    sendSceneNotification(GetSceneFinishedNotificationToken(), scene);
    // After the deactivation: the tracks it handed over to play on detached (not to be cut, or near their
    // end) name the scene, which may be deleted next.
    IAudioTrackBase::StopAudioTracks(scene);
}

namespace {

bool runtimeSceneLoadHeld(ISceneGraph* scene) {
    auto* loading = dynamic_cast<IScene*>(scene);
    return loading != nullptr && loading->IsLoadHeld();
}

} // namespace

void IRuntime::deleteScene(ISceneGraph* scene) {
    if (scene == nullptr)
        return;
    // A worker still loading the scene finishes first (the sweep defers such scenes; this waits only at
    // shutdown and for direct deletions).
    while (runtimeSceneLoadHeld(scene))
        std::this_thread::yield();
    RemoveSceneFromReadyList(scene);
    LOG_REL(1, "================== Deleting Scene: %s ==================",
            scene->GetName() != nullptr ? scene->GetName()->c_str() : "");
    if (IsRunning(scene))
        terminateScene(scene);
    // A scene that was not running (or whose desktop changed) may still have its camera in the desktop's
    // client area: it leaves before the camera is deleted with the scene.
    if (m_pDesktopScene != nullptr && scene != m_pDesktopScene && scene->GetViewGroup() != nullptr)
        detachSceneFromDesktop(m_pDesktopScene, scene);
    sendSceneNotification(GetSceneUnloadedNotificationToken(), scene);
    if (scene == m_pDesktopScene) {
        m_pDesktopScene = nullptr;
        m_pFullscreenWindow = nullptr;
        m_pFullscreenScene = nullptr;
    }
    if (scene == m_pSystemOverlay)
        m_pSystemOverlay = nullptr;
    std::erase(m_preemptedScenes, scene);
    m_scenesToDelete.erase(scene);
    if (m_pCurrentScene == scene)
        m_pCurrentScene = nullptr;
    // Other scenes' cameras shown in this scene's client area (it was a desktop) stay theirs: they leave it
    // before its nodes are deleted.
    detachForeignCameras(scene);
    // No detached track outlives the graph it names (a finished scene's or an asset bag's chunk still
    // playing).
    IAudioTrackBase::StopAudioTracks(scene);
    // The manager owns the scene; a scene without one leaves the registry (or is deleted) directly.
    NodeRuntimeHost::DeleteSceneGraph(scene);
}

void IRuntime::removeDeletedSceneGraphs() {
    for (ISceneGraph* scene : m_activeScenes)
        if (scene->IsTerminated())
            m_scenesToDelete.insert(scene);
    // A deleted scene's script may delete others: repeat until a round adds nothing.
    // Scenes a worker is still loading wait for a later sweep.
    std::set<ISceneGraph*> deferred;
    while (!m_scenesToDelete.empty()) {
        std::set<ISceneGraph*> round;
        round.swap(m_scenesToDelete);
        for (ISceneGraph* scene : round) {
            if (scene->IsAutoDelete() && runtimeSceneLoadHeld(scene)) {
                deferred.insert(scene);
                continue;
            }
            if (scene == m_pSystemOverlay)
                m_pSystemOverlay = nullptr;
            if (scene->IsAutoDelete()) {
                // Removed from later rounds by deleteScene itself.
                deleteScene(scene);
            } else {
                terminateScene(scene);
            }
        }
        // A scene of this round that was deleted must not be visited again.
        for (ISceneGraph* scene : round)
            if (deferred.count(scene) == 0)
                m_scenesToDelete.erase(scene);
    }
    m_scenesToDelete.insert(deferred.begin(), deferred.end());
}

void IRuntime::deletePreemptedScenes(int logLevel) {
    LOG_REL(logLevel, "Deleting %d preempted scenes...", static_cast<int>(m_preemptedScenes.size()));
    while (!m_preemptedScenes.empty()) {
        ISceneGraph* scene = m_preemptedScenes.back();
        m_preemptedScenes.pop_back();
        if (scene->IsActivated()) {
            scene->DeactivateScene();
            IAudioTrackBase::StopAudioTracks(scene);
        }
        deleteScene(scene);
    }
}

bool IRuntime::IsOkToShutdown() {
    for (ISceneGraph* scene : m_activeScenes)
        if (scene->GetType() == 22 && !static_cast<IScene*>(scene)->onOkToShutdown())
            return false;
    return true;
}

void IRuntime::PurgeAllScenes() {
    const int32_t phase = m_nFramePhase;
    m_nFramePhase = kPhaseRemoveScenes;
    m_purging = true;
    m_pBrowseActor = nullptr;
    for (ISceneGraph* scene : m_activeScenes) {
        invalidateBrowsingVaraiblesForScene(scene);
        if (scene != m_pSystemOverlay)
            scene->SetTerminated(true);
    }
    deletePreemptedScenes(AppLog::kNote);
    removeDeletedSceneGraphs();
    while (ISceneGraph* scene = FileBase::GetFirstFileBase(22)) {
        {
            QX::MutexLock lock(g_DownloadMutex);
            g_arScenesReadyToRun.clear();
        }
        deleteScene(scene);
    }
    FileBase::ClearAllProtos();
    while (ISceneGraph* graph = FileBase::GetFirstFileBase(3))
        deleteScene(graph);
    m_scenesToDelete.clear();
    if (m_pSystemOverlay != nullptr)
        deleteScene(m_pSystemOverlay);
    m_purging = false;
    m_nFramePhase = phase;
}
