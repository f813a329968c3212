/*
 * Implements the Supervisor's action and log-off services on top of the application runtime. Scene
 * lookups wrap the runtime's scenes in cached adapters, and scene-finished notices reach each
 * listener through a bridge object registered with the runtime. The global runtime pointer may be
 * null or change between calls, so it is read afresh on each use and a missing runtime turns the
 * call into a harmless "nothing found" or no action. One mutex guards the adapter and bridge maps,
 * and it is released before the runtime is asked to add or remove a listener.
 */
#include "Supervisor/Engine/RuntimeAdapters.h"

#include <atomic>

#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/TheRuntime.h"
#include "AppFramework/Framework/SceneGraph/INodeReference.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "Res/Assets/KeyAssetFile.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/OS.h"
#include "Utils/Text/UniqueString.h"

namespace superengine {

// --- scenes
// -------------------------------------------------------------------------------------------------

class RuntimeActions::SceneAdapter : public ActionRuntime::Scene {
public:
    explicit SceneAdapter(IScene* scene) : m_scene(scene) {}

    bool PrepareScene() override { return m_scene->PrepareScene(); }
    // A recorded load failure means the scene could not be read; an empty one leaves the script's
    // start as the cause. For scene "a.b" and failure "no file" the text is "its scene a.b cannot
    // be read: no file".
    String PrepareFailure() override {
        const String name = m_scene->GetQualifiedName();
        const String failure = m_scene->LoadFailure();
        if (!failure.empty())
            return "its scene " + name + " cannot be read: " + failure;
        return "the script of its scene " + name + " could not be started (the log says why)";
    }
    bool NeedsRuntimeUpdate() override {
        if (!m_scene->NeedsNewerRuntime())
            return false;
        // The scene's reader has started asking the server for the runtime it publishes (unless it already
        // knew of a newer one); the answer decides, so it is asked here too, at once.
        const uint32_t runtime = KeyAssetFile::GetRuntimeFormatVersion();
        // Asks only while the known server version is not newer, then compares again with the
        // fresh value. With runtime 7 and a known 9 nothing is asked and the result is true; with
        // a known 7 the server is asked, and an answer of 8 gives true, 7 gives false.
        if (KeyAssetFile::getServerRTFormatVersion() <= runtime)
            KeyAssetFile::checkServerRTFormatVersion(false, true);
        return KeyAssetFile::getServerRTFormatVersion() > runtime;
    }
    void GetExterns(std::vector<const String*>& names) override { m_scene->GetExterns(names); }
    void InitExtern(const String* name, const IVariant& value) override { m_scene->InitExtern(name, value); }
    void GetRefList(std::list<Ref>& refs) override {
        std::list<NodeRefs> found;
        m_scene->GetRefList(found);
        // Copies each name, so the caller's list does not depend on the scene's strings; a null
        // name becomes an empty one. Entries are appended to whatever the list already holds.
        for (const NodeRefs& ref : found)
            refs.push_back(Ref{ref.m_name != nullptr ? *ref.m_name : String(), ref.m_flags});
    }
    std::optional<bool> SetShortcut(const String& name, const String& project, const String& asset,
                                    const String& key, bool loadNow) override {
        // The cast gives null both for a missing shortcut and for a node that is not a reference,
        // so either yields nullopt. False is kept for a reference that did not accept its
        // properties.
        auto* reference = dynamic_cast<INodeReference*>(m_scene->GetShortcut(UniqueString::Get(name)));
        if (reference == nullptr)
            return std::nullopt;
        return reference->SetProperties(project, asset, key, loadNow);
    }
    void RunScene(bool onWorker, unsigned mode) override { m_scene->RunScene(onWorker, mode); }
    void OnParamChange(const String& name) override { m_scene->OnParamChange(name); }

private:
    IScene* m_scene;
};

RuntimeActions::RuntimeActions() = default;

// Removing a listener only unregisters its bridge and erases nothing from the map, so this loop's
// iteration stays valid. The lock must not be held here, as the removal takes it itself. The
// destructor is defined in this file because destroying the maps needs the complete adapter and
// bridge classes.
RuntimeActions::~RuntimeActions() {
    for (auto& [listener, bridge] : m_bridges)
        RemoveSceneFinishedListener(listener);
}

ActionRuntime::Scene* RuntimeActions::FindScene(const String* project, const String* name) {
    IRuntime* runtime = theRuntime;
    if (runtime == nullptr || name == nullptr)
        return nullptr;
    auto* scene = dynamic_cast<IScene*>(runtime->FindScene(project, name));
    if (scene == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    // Indexed by the scene's address: the first lookup creates the adapter and later ones return
    // the same pointer, which stays owned by the map.
    std::unique_ptr<SceneAdapter>& adapter = m_scenes[scene];
    if (!adapter)
        adapter = std::make_unique<SceneAdapter>(scene);
    return adapter.get();
}

bool RuntimeActions::OnCommand(const String& text) {
    IRuntime* runtime = theRuntime;
    if (runtime == nullptr)
        return false;
    ICommandSGRoutedRequest request(text.c_str(), nullptr);
    return runtime->OnCommand(nullptr, request);
}

// --- scene-finished notifications
// -----------------------------------------------------------------------------

// Hands the runtime's "SceneFinished" (which carries the scene) to one listener as the scene's qualified
// name.
class RuntimeActions::FinishedBridge : public ANotifyMethod {
public:
    explicit FinishedBridge(SceneFinishedListener* listener) : m_listener(listener) {}

    void OnNotify(INotificationMsg& message) override {
        // The reason has to be checked before the cast below, which is valid only for the
        // runtime's scene notifications.
        if (!(message.reason() == IRuntime::GetSceneFinishedNotificationToken()))
            return;
        // The runtime sends its scene tokens as scene notifications.
        ISceneGraph* scene = static_cast<IRuntime::SceneNotification&>(message).m_scene;
        if (scene == nullptr)
            return;
        // The listener may remove itself here; nothing of this bridge is touched after the call.
        m_listener->onSceneFinished(scene->GetQualifiedName());
    }

    // Not owned; it is also the bridge's key in the map, so the listener must stay alive while
    // registered.
    SceneFinishedListener* m_listener;
    // The runtime it is registered with, null when it is not registered.
    IRuntime* m_runtime = nullptr;
};

void RuntimeActions::AddSceneFinishedListener(SceneFinishedListener* listener) {
    IRuntime* runtime = theRuntime;
    if (runtime == nullptr || listener == nullptr)
        return;
    FinishedBridge* bridge;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::unique_ptr<FinishedBridge>& entry = m_bridges[listener];
        if (!entry)
            entry = std::make_unique<FinishedBridge>(listener);
        bridge = entry.get();
        // Adding the same listener twice under one runtime registers it once. If the runtime has
        // been replaced since, the pointers differ and the same bridge is registered with the new
        // one.
        if (bridge->m_runtime == runtime)
            return;
        bridge->m_runtime = runtime;
    }
    runtime->AddListener(IRuntime::GetSceneFinishedNotificationToken(), bridge, false);
}

void RuntimeActions::RemoveSceneFinishedListener(SceneFinishedListener* listener) {
    FinishedBridge* bridge = nullptr;
    IRuntime* registeredWith = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_bridges.find(listener);
        if (found == m_bridges.end())
            return;
        bridge = found->second.get();
        registeredWith = bridge->m_runtime;
        // Cleared under the lock, so a second removal finds null and does nothing. The bridge
        // itself stays in the map, because this may be running inside its own OnNotify; a later
        // add reuses it.
        bridge->m_runtime = nullptr;
    }
    // A runtime that has gone since took its listeners with it.
    if (registeredWith != nullptr && registeredWith == theRuntime)
        registeredWith->RemoveListener(IRuntime::GetSceneFinishedNotificationToken(), bridge);
}

// --- log-off
// --------------------------------------------------------------------------------------------------

namespace {

std::atomic<RuntimeLogoff::SceneMaker> g_logoffSceneMaker{nullptr};

} // namespace

void RuntimeLogoff::installSceneMaker(SceneMaker maker) {
    g_logoffSceneMaker.store(maker);
}

void RuntimeLogoff::closeAllDialogs() {
    if (IRuntime* runtime = theRuntime)
        runtime->CloseAllDialogs();
}

void RuntimeLogoff::queueLogoffScene() {
    const SceneMaker maker = g_logoffSceneMaker.load();
    // The maker is called only when a runtime exists to show its scene. No maker, no runtime and a
    // maker that returns null all end in the warning below, with nothing queued.
    ISceneGraph* scene = maker != nullptr && theRuntime != nullptr ? maker() : nullptr;
    if (scene == nullptr) {
        QX_LOG(AppLog::kWarning, "Supervisor", "CSupervisor", "RunLogoff", "No log-off scene to show");
        return;
    }
    IRuntime::AddSceneToReadyToRunList(IRuntime::SubmitSceneRequest{scene, IRuntime::kRequestPlain});
}

void RuntimeLogoff::exitApp() {
    OS_ExitApp();
}

void installRuntimeAdapters() {
    // Both services are installed by address, so they are static to outlive this call.
    static RuntimeActions actions;
    static RuntimeLogoff logoff;
    ActionRuntime::install(&actions);
    LogoffScene::install(&logoff);
}

} // namespace superengine
