#include "QX_Tools/ImeCandidate/ImeCandidateTool.h"

#include <cstring>
#include <string>

#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Runtime/ACommand.h"
#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Text/MImeScreenComponent.h"
#include "QX_Tools/ImeCandidate/ImeCandidateScene.h"

namespace {

// The interface id under which the edits answer with their input-method part.
constexpr tSGInterfaceID kImeInterface = 15;

// The runtime's own calls; a tool made without a runtime does nothing and loads nothing.
class RuntimeCalls : public ImeCandidateTool::Runtime {
public:
    explicit RuntimeCalls(IRuntime* runtime) : m_runtime(runtime) {}
    ANotificationSender& Sender() override { return m_runtime != nullptr ? *m_runtime : m_none; }
    ISceneGNode* GetFocusActor() override { return m_runtime != nullptr ? m_runtime->GetFocusActor() : nullptr; }
    void SetFocus(ISceneGNode* component, bool restoreOnRefusal) override {
        if (m_runtime != nullptr)
            m_runtime->SetFocus(component, restoreOnRefusal);
    }
    bool SubmitScene(ISceneGraph* scene, bool autoStart) override {
        return m_runtime != nullptr && m_runtime->SubmitScene(scene, autoStart);
    }
    void TerminateScene(ISceneGraph* scene) override {
        if (m_runtime != nullptr)
            m_runtime->TerminateScene(scene);
        // A scene still waiting to run must not run after it was hidden (or deleted).
        IRuntime::RemoveSceneFromReadyList(scene);
    }
    // Reads the file named by the scene's project and name into it and hands it to the runtime, which
    // announces it with the scene-loaded notification.
    bool LoadScene(IScene& scene) override { return m_runtime != nullptr && scene.LoadScene(nullptr, true, true); }

private:
    IRuntime* m_runtime;
    MNotificationSender m_none;
};

// The first token of the tool's command: the text up to the first parameter delimiter.
std::string firstToken(const QXString<char>& text) {
    const std::string all(text.c_str());
    return all.substr(0, all.find_first_of(ACommand::strFnParameterChars));
}

ISceneGraph* sceneOf(ISceneGNode* node) {
    return node != nullptr ? dynamic_cast<ISceneGraph*>(node->GetFileBase()) : nullptr;
}

} // namespace

ImeCandidateTool::Runtime::~Runtime() = default;

ImeCandidateTool::ImeCandidateTool(IRuntime* runtime, const ExtensionDesc_t* desc, AExtensionModuleDLL* module)
    : ITool(runtime, desc, module), m_calls(std::make_unique<RuntimeCalls>(runtime)) {}

ImeCandidateTool::ImeCandidateTool(std::unique_ptr<Runtime> calls, const ExtensionDesc_t* desc,
                                   AExtensionModuleDLL* module)
    : ITool(nullptr, desc, module), m_calls(std::move(calls)) {}

ImeCandidateTool::~ImeCandidateTool() {
    if (m_listening) {
        m_calls->Sender().RemoveListener(IRuntime::GetSceneStartNotificationToken(), &m_listener);
        m_calls->Sender().RemoveListener(IRuntime::GetSceneFinishedNotificationToken(), &m_listener);
    }
    if (m_candidateScene != nullptr) {
        m_candidateScene->SetAutoDelete(false);
        m_calls->TerminateScene(m_candidateScene.get());
    }
}

bool ImeCandidateTool::OnRun(ICommandSGRoutedRequest* request) {
    if (!ITool::OnRun(request))
        return false;
    if (request == nullptr)
        return true;
    const std::string command = firstToken(request->m_parameters);
    if (command == "Show") {
        m_requestingScene = sceneOf(request->m_source);
        m_focusTarget = m_calls->GetFocusActor();
        ShowImeCandidateList();
    } else if (command == "Hide") {
        m_requestingScene = nullptr;
        m_focusTarget = nullptr;
        hide();
    } else if (command == "CandidateChange") {
        // Only a node with an input-method part has candidates; any other source is ignored.
        void* part = nullptr;
        if (request->m_source != nullptr && request->m_source->GetInterface(kImeInterface, &part) == 0 &&
            part != nullptr && m_candidateScene != nullptr) {
            MImeScreenComponent::CandidateInfo info;
            static_cast<MImeScreenComponent*>(part)->GetCurrentCandidates(info);
            m_candidateScene->SetCandidateList(info.m_candidates, info.m_selected, info.m_firstVisible,
                                               info.m_visibleCount);
        }
    }
    return true;
}

bool ImeCandidateTool::ShowImeCandidateList() {
    if (m_candidateScene != nullptr) {
        m_calls->SubmitScene(m_candidateScene.get(), true);
        m_shown = 1;
        return true;
    }
    m_candidateScene = std::make_unique<ImeCandidateScene>(*this);
    // The tool keeps the scene: the runtime never deletes it.
    m_candidateScene->SetAutoDelete(false);
    if (!m_candidateScene->OnRun())
        return false;
    if (!m_listening) {
        m_calls->Sender().AddListener(IRuntime::GetSceneStartNotificationToken(), &m_listener, false);
        m_calls->Sender().AddListener(IRuntime::GetSceneFinishedNotificationToken(), &m_listener, false);
        m_listening = true;
    }
    return true;
}

void ImeCandidateTool::hide() {
    if (m_candidateScene != nullptr) {
        m_candidateScene->SetAutoDelete(false);
        m_calls->TerminateScene(m_candidateScene.get());
    }
    m_shown = 0;
}

void ImeCandidateTool::onRuntimeNotification(INotificationMsg& message) {
    if (!(message.reason() == IRuntime::GetSceneFinishedNotificationToken()))
        return;
    // The runtime sends this reason only as a scene notification.
    ISceneGraph* finished = static_cast<IRuntime::SceneNotification&>(message).m_scene;
    if (finished == nullptr || finished != m_requestingScene)
        return;
    m_requestingScene = nullptr;
    hide();
}
