// NodeRuntimeHost: what nodes need of the runtime: calling the script of their scene (whether the scene's
// script object has a method, and calling it) and dropping input focus inside a node whose input changes;
// and the runtime mode that gates notifications to parents. The
// runtime installs its implementation at start-up; until then a null host answers "no method" and empty
// results, so nodes work without scripts.
#pragma once

#include <cstdint>
#include <vector>

#include "AppFramework/Utils/Dimensions.h"
#include "Utils/Values/IVariant.h"

class FileBase;
class ISceneGNode;
class MGroup;
class ISceneGraphFactory;
namespace QXAudio {
class QXAudioEngine;
}

class NodeRuntimeHost {
public:
    virtual ~NodeRuntimeHost() = default;

    // Whether the script object of `scene` has a method of that interned name; false for a null scene.
    virtual bool HasMethod(const QXString<char>* name, const FileBase* scene) = 0;
    // Calls the method and returns its result; an empty variant when the scene is null or scripts are off.
    virtual IVariant InvokeMethod(const QXString<char>* name, const FileBase* scene, const char* signature,
                                  IVariant argument, bool report) = 0;
    virtual IVariant InvokeMethod(const QXString<char>* name, const FileBase* scene,
                                  const std::vector<IVariant>& arguments, bool report) = 0;

    // Drops keyboard focus, pointer capture, hover and the text cursor when they lie inside `node`.
    virtual void NodeInputDisabled(ISceneGNode* node) = 0;
    // A visual node is being destroyed: the browse object and the focus node stop naming it.
    virtual void VisualDestroyed(ISceneGNode*) {}

    // The application window (a group node), its client node that shows the scenes, and the node a camera
    // node shows; null while there is no window (or no such node).
    virtual MGroup* GetWindow() { return nullptr; }
    virtual MGroup* GetWindowClientNode(MGroup*) { return nullptr; }
    virtual ISceneGNode* GetCameraTarget(ISceneGNode*) { return nullptr; }
    // Whether a key (codes 1 and 2: the left and right mouse buttons) is held down now; false without a
    // runtime.
    virtual bool IsKeyPressed(int32_t /*key*/) { return false; }

    // Scene scheduling: a loaded scene or bag to be run, and one put on the list of scenes ready to run.
    virtual void ScheduleSceneToRun(FileBase*) {}
    virtual void AddSceneToReadyToRunList(FileBase*) {}
    // Deletes a graph its last user released: out of the registry of loaded files when it is registered
    // there, else directly.
    virtual void DeleteSceneGraph(FileBase* graph);
    // The runtime's node factory; without a runtime, one kept for the process.
    virtual ISceneGraphFactory& GetNodeFactory();
    // An error the program goes on after (content missing, for instance).
    virtual void RecoverableError(const QXString<char>& /*text*/) {}

    // The runtime's audio engine; null without one.
    virtual QXAudio::QXAudioEngine* GetAudioEngine() { return nullptr; }
    // The scene that commands and scripts act on now; the host keeps it (the null host in a plain member).
    virtual FileBase* GetCurrentScene() { return m_currentScene; }
    virtual void SetCurrentScene(FileBase* scene) { m_currentScene = scene; }
    // Whether `scene` is the runtime's desktop scene, and resizing the desktop to a stage size.
    virtual bool IsDesktopScene(const FileBase*) { return false; }
    virtual void SetDesktopSize(int32_t /*width*/, int32_t /*height*/, bool) {}
    // The desktop's width and height in pixels (1024 by 768 without a runtime).
    virtual Dimensions<int> GetDesktopDimensions() { return Dimensions<int>{1024, 768}; }
    // Told when a scene's custom mouse cursor changes (nothing by default).
    virtual void SceneChangedMouseCursors(FileBase* /*scene*/) {}
    // Whether the runtime is purging terminated scenes now (nodes deleted then are destroyed at once).
    virtual bool IsPurgingScenes() { return false; }
    // Whether the configuration allows UI automation or macro recording (controls then register with the
    // automation manager); false without a runtime.
    virtual bool IsAutomationAllowed() { return false; }

    // The host in use (never null: the null host while none is installed). Not owned; null removes.
    static void install(NodeRuntimeHost* host);
    static NodeRuntimeHost& installed();

private:
    FileBase* m_currentScene = nullptr;
};

// The host in use while none is installed, and the base of hosts whose scenes run no scripts: it finds no
// script method, answers every call with an empty value and ignores input being disabled.
class NullRuntimeHost : public NodeRuntimeHost {
public:
    bool HasMethod(const QXString<char>*, const FileBase*) override { return false; }
    IVariant InvokeMethod(const QXString<char>*, const FileBase*, const char*, IVariant, bool) override {
        return IVariant();
    }
    IVariant InvokeMethod(const QXString<char>*, const FileBase*, const std::vector<IVariant>&,
                          bool) override {
        return IVariant();
    }
    void NodeInputDisabled(ISceneGNode*) override {}
};

namespace ModeProtocol {
// The runtime mode: 0 in the running system; notifications from nodes to their parents go on in modes 0
// and 3.
extern int32_t rt_Mode;
} // namespace ModeProtocol
