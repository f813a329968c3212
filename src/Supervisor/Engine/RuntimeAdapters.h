// The engine's neighbours over the real runtime. RuntimeActions gives the activity actions the runtime's
// scenes (found by project and name, prepared, fed and started), its routed commands and its scene-finished
// notification; RuntimeLogoff closes the runtime's dialogs, queues the log-off scene on the ready list and
// ends the application. Both reach the runtime through `theRuntime` at each call, so they may be installed
// before the runtime exists and stay installed after it is gone (then they find no scene and do nothing).
//
//     superengine::RuntimeLogoff::installSceneMaker(&makeLogoffScene);   // the log-off scene's maker
//     superengine::installRuntimeAdapters();                            // once, at start-up
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "Supervisor/Engine/EngineServices.h"

class IRuntime;
class IScene;
class ISceneGraph;

namespace superengine {

class RuntimeActions : public ActionRuntime {
public:
    RuntimeActions();
    ~RuntimeActions() override;

    // The scene of that project and name (created by the runtime when needed), or null: no runtime, no such
    // scene, or an asset bag rather than a scene.
    Scene* FindScene(const String* project, const String* name) override;
    // Builds a routed command of the text without a source node and hands it to the runtime's tools.
    bool OnCommand(const String& text) override;
    void AddSceneFinishedListener(SceneFinishedListener* listener) override;
    void RemoveSceneFinishedListener(SceneFinishedListener* listener) override;

private:
    class SceneAdapter;
    class FinishedBridge;

    std::mutex m_lock;
    // One adapter per scene object, kept while this exists (an adapter only names its scene).
    std::map<IScene*, std::unique_ptr<SceneAdapter>> m_scenes;
    // One bridge per listener; a bridge is kept after removal, since a listener usually removes itself from
    // within its own notification.
    std::map<SceneFinishedListener*, std::unique_ptr<FinishedBridge>> m_bridges;
};

class RuntimeLogoff : public LogoffScene {
public:
    // Makes the built-in log-off scene (owned by the runtime once queued).
    using SceneMaker = ISceneGraph* (*)();
    // Null forgets the maker; without one no log-off scene is queued (a warning says so).
    static void installSceneMaker(SceneMaker maker);

    void closeAllDialogs() override;
    void queueLogoffScene() override;
    void exitApp() override;
};

// Installs a RuntimeActions and a RuntimeLogoff for the rest of the process.
void installRuntimeAdapters();

} // namespace superengine
