// ImeCandidateTool: the tool "ImeCandidate". The edits send it "Show", "Hide" and "CandidateChange" (the part
// of "ImeCandidate.<command>" after the dot). Show loads the candidate scene ("ImeCandidateScene" of project
// "Utils") the first time and submits the same scene object again later; Hide, and the end of the scene that
// asked for the list, terminate it without deleting it; CandidateChange passes the edit's candidates to the
// scene. What the tool and its scene ask of the runtime goes through `Runtime`, so tests can stand in for it.
#pragma once

#include <memory>

#include "AppFramework/Framework/Runtime/IExtensionMgr.h"
#include "Utils/Threads/MNotificationSender.h"

class IScene;
class ISceneGNode;
class ISceneGraph;
class ImeCandidateScene;

class ImeCandidateTool : public ITool {
public:
    class Runtime {
    public:
        virtual ~Runtime();
        // The runtime's notifications (scene loaded, started, finished).
        virtual ANotificationSender& Sender() = 0;
        virtual ISceneGNode* GetFocusActor() = 0;
        virtual void SetFocus(ISceneGNode* component, bool restoreOnRefusal) = 0;
        virtual bool SubmitScene(ISceneGraph* scene, bool autoStart) = 0;
        virtual void TerminateScene(ISceneGraph* scene) = 0;
        // Starts loading the scene's file into the scene object; false when the load cannot start.
        virtual bool LoadScene(IScene& scene) = 0;
    };

    ImeCandidateTool(IRuntime* runtime, const ExtensionDesc_t* desc, AExtensionModuleDLL* module);
    // With another view of the runtime (tests).
    ImeCandidateTool(std::unique_ptr<Runtime> calls, const ExtensionDesc_t* desc, AExtensionModuleDLL* module);
    // Stops listening; a candidate scene still running is terminated and deleted.
    ~ImeCandidateTool() override;

    bool OnInit() override { return ITool::OnInit(); }
    bool OnRun(ICommandSGRoutedRequest* request) override;
    bool OnClose() override { return ITool::OnClose(); }
    void OnActivation(bool) override {}
    virtual void onRuntimeNotification(INotificationMsg& message);

    bool ShowImeCandidateList();

    Runtime& calls() { return *m_calls; }
    int32_t IsShown() const { return m_shown; }
    ImeCandidateScene* GetCandidateScene() const { return m_candidateScene.get(); }
    ISceneGraph* GetRequestingScene() const { return m_requestingScene; }
    ISceneGNode* GetFocusTarget() const { return m_focusTarget; }

private:
    void hide();

    std::unique_ptr<Runtime> m_calls;
    int32_t m_shown = 0;
    std::unique_ptr<ImeCandidateScene> m_candidateScene;
    ISceneGraph* m_requestingScene = nullptr;
    ISceneGNode* m_focusTarget = nullptr;
    INotifyViaMember<ImeCandidateTool> m_listener{this, &ImeCandidateTool::onRuntimeNotification};
    bool m_listening = false;
};
