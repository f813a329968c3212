// OrrindalMain: the shell tool, run by the command "OrrindalMain". When the Supervisor tool runs, it starts
// the learner's default activity through it; otherwise it shows the default shell scene as the desktop scene,
// loading it first when needed and finishing when the runtime reports the scene loaded. A shell file that
// loads as something other than a scene is still shown, as an ordinary scene over an empty desktop.
#pragma once

#include <memory>

#include "AppFramework/Framework/Runtime/IExtensionMgr.h"
#include "Utils/Threads/MNotificationSender.h"

class ISceneGraph;

class OrrindalMain : public IShellFramework {
public:
    // What the shell tool asks of the runtime and its scenes: the runtime's own calls, or a fake in tests.
    class Runtime {
    public:
        virtual ~Runtime();
        virtual bool isToolRunning(const char* name) = 0;
        virtual bool OnCommand(const char* command) = 0;
        // The default shell scene's object (made empty and unloaded when none exists yet).
        virtual ISceneGraph* FindShellScene() = 0;
        // Loaded completely: load state 6 and the loading-completed flag set.
        virtual bool IsLoaded(ISceneGraph* scene) = 0;
        virtual bool IsSceneClass(ISceneGraph* scene) = 0;
        virtual void SetAutoDelete(ISceneGraph* scene, bool on) = 0;
        virtual void SubmitDesktopScene(ISceneGraph* scene, bool autoStart) = 0;
        virtual bool SubmitScene(ISceneGraph* scene, bool autoStart) = 0;
        virtual void TerminateScene(ISceneGraph* scene) = 0;
        virtual void AddSceneLoadedListener(ANotifyMethod* listener) = 0;
        virtual void RemoveSceneLoadedListener(ANotifyMethod* listener) = 0;
        // Loads the scene on this thread and schedules it to run, with what it depends on.
        virtual void LoadScene(ISceneGraph* scene) = 0;
        // The scene a scene-loaded notification names; null for any other notification.
        virtual ISceneGraph* LoadedSceneOf(INotificationMsg& message) = 0;
    };

    OrrindalMain(IRuntime* runtime, const ExtensionDesc_t* desc, AExtensionModuleDLL* module);
    // With another view of the runtime (tests).
    OrrindalMain(std::unique_ptr<Runtime> calls, const ExtensionDesc_t* desc, AExtensionModuleDLL* module);
    ~OrrindalMain() override;

    bool OnInit() override { return true; }
    bool OnRun(ICommandSGRoutedRequest* request) override;
    bool OnClose() override;
    void OnActivation(bool active) override;
    void onRuntimeNotification(INotificationMsg& message);

    ISceneGraph* shellScene() const { return m_pShellScene; }
    ISceneGraph* loadingScene() const { return m_pLoadingScene; }

private:
    std::unique_ptr<Runtime> m_calls;
    INotifyViaMember<OrrindalMain> m_sceneLoadedListener{this, &OrrindalMain::onRuntimeNotification};
    ISceneGraph* m_pShellScene = nullptr;
    ISceneGraph* m_pLoadingScene = nullptr;
};
