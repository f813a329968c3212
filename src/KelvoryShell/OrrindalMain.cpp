/*
 * Shows the program's main scene, or hands the start to the Supervisor tool when that is running.
 * OnRun shows a scene that is already loaded at once; otherwise it registers a listener, starts
 * the load and returns, and onRuntimeNotification finishes the work when the scene arrives. A
 * non-null m_pLoadingScene marks that the listener is registered, which is how OnRun avoids a
 * second load and the destructor knows what to remove. Both constructors route the runtime work
 * through m_calls.
 */
#include "KelvoryShell/OrrindalMain.h"

#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "Utils/Text/UniqueString.h"

namespace {

// The runtime's own calls.
class RuntimeCalls : public OrrindalMain::Runtime {
public:
    explicit RuntimeCalls(IRuntime* runtime) : m_runtime(runtime) {}
    bool isToolRunning(const char* name) override { return m_runtime->isToolRunning(name) != nullptr; }
    bool OnCommand(const char* command) override {
        ICommandSGRoutedRequest request(command, nullptr);
        return m_runtime->OnCommand(nullptr, request);
    }
    ISceneGraph* FindShellScene() override {
        // "Main" names the default shell scene of the configuration.
        return m_runtime->FindScene(nullptr, UniqueString::Get("Main"));
    }
    // IsSceneClass goes first: it turns away null and settles the type before the cast to IScene.
    bool IsLoaded(ISceneGraph* scene) override {
        return IsSceneClass(scene) && scene->GetResourceState() == 6 &&
               static_cast<IScene*>(scene)->IsLoadingCompleted();
    }
    bool IsSceneClass(ISceneGraph* scene) override { return scene != nullptr && scene->GetType() == 22; }
    // Needs a scene that is not null; OnRun, onRuntimeNotification and OnClose each test theirs
    // before they call it.
    void SetAutoDelete(ISceneGraph* scene, bool on) override { scene->SetAutoDelete(on); }
    void SubmitDesktopScene(ISceneGraph* scene, bool autoStart) override {
        m_runtime->SubmitDesktopScene(scene, autoStart);
    }
    bool SubmitScene(ISceneGraph* scene, bool autoStart) override {
        return m_runtime->SubmitScene(scene, autoStart);
    }
    void TerminateScene(ISceneGraph* scene) override { m_runtime->TerminateScene(scene); }
    void AddSceneLoadedListener(ANotifyMethod* listener) override {
        m_runtime->AddListener(IRuntime::GetSceneLoadedNotificationToken(), listener, false);
    }
    void RemoveSceneLoadedListener(ANotifyMethod* listener) override {
        m_runtime->RemoveListener(IRuntime::GetSceneLoadedNotificationToken(), listener);
    }
    void LoadScene(ISceneGraph* scene) override { scene->LoadScene(nullptr, true, true); }
    ISceneGraph* LoadedSceneOf(INotificationMsg& message) override {
        if (!(message.reason() == IRuntime::GetSceneLoadedNotificationToken()))
            return nullptr;
        // The runtime sends this reason only as a scene notification.
        return static_cast<IRuntime::SceneNotification&>(message).m_scene;
    }

private:
    IRuntime* m_runtime;
};

} // namespace

OrrindalMain::Runtime::~Runtime() = default;

OrrindalMain::OrrindalMain(IRuntime* runtime, const ExtensionDesc_t* desc, AExtensionModuleDLL* module)
    : IShellFramework(runtime, desc, module), m_calls(std::make_unique<RuntimeCalls>(runtime)) {}

// The base gets a null runtime here, so the runtime work of this class depends on the object
// passed in, which must not be null.
OrrindalMain::OrrindalMain(std::unique_ptr<Runtime> calls, const ExtensionDesc_t* desc,
                           AExtensionModuleDLL* module)
    : IShellFramework(nullptr, desc, module), m_calls(std::move(calls)) {}

// The listener is a member: with a load still under way, the runtime would otherwise keep a
// pointer into a destroyed object.
OrrindalMain::~OrrindalMain() {
    if (m_pLoadingScene != nullptr)
        m_calls->RemoveSceneLoadedListener(&m_sceneLoadedListener);
}

bool OrrindalMain::OnRun(ICommandSGRoutedRequest* request) {
    if (m_calls->isToolRunning("Supervisor"))
        return m_calls->OnCommand("Supervisor.RunDefaultActivity()");
    ISceneGraph* scene = m_calls->FindShellScene();
    m_pShellScene = scene;
    if (scene != nullptr && m_calls->IsLoaded(scene)) {
        // Kept by the runtime as long as the shell shows it.
        m_calls->SetAutoDelete(scene, false);
        m_calls->SubmitDesktopScene(scene, true);
        return true;
    }
    ITool::OnRun(request);
    if (scene == nullptr || m_pLoadingScene != nullptr)
        return true; // nothing to load, or its load is under way already
    // The listener and m_pLoadingScene are set before the load starts, so that a notification sent
    // from within LoadScene would be recognised too.
    m_calls->AddSceneLoadedListener(&m_sceneLoadedListener);
    m_pLoadingScene = scene;
    m_calls->LoadScene(scene);
    return true;
}

void OrrindalMain::onRuntimeNotification(INotificationMsg& message) {
    ISceneGraph* graph = m_calls->LoadedSceneOf(message);
    if (graph == nullptr || graph != m_pLoadingScene)
        return;
    m_calls->RemoveSceneLoadedListener(&m_sceneLoadedListener);
    m_pLoadingScene = nullptr;
    if (m_calls->IsSceneClass(graph)) {
        m_pShellScene = graph;
        m_calls->SetAutoDelete(graph, false);
        m_calls->SubmitDesktopScene(graph, true);
        return;
    }
    // A graph of another class is not used as the desktop: the desktop is given null and the graph
    // goes to SubmitScene, with its auto-delete setting left alone.
    m_calls->SubmitDesktopScene(nullptr, true);
    m_calls->SubmitScene(graph, true);
}

bool OrrindalMain::OnClose() {
    if (m_pShellScene != nullptr) {
        // Reverses the SetAutoDelete(false) made when the scene was shown, and comes first because
        // the scene is not touched again after TerminateScene.
        m_calls->SetAutoDelete(m_pShellScene, true);
        m_calls->TerminateScene(m_pShellScene);
    }
    return true;
}

void OrrindalMain::OnActivation(bool) {
    m_calls->SubmitDesktopScene(m_pShellScene, true);
}
