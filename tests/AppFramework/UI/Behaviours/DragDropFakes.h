// Fakes for the drag and drop tests: a scene with a script object, a script host that records the calls of
// the drag and drop methods and answers as told, an automation manager that records drags, a behaviour that
// records the drag commands a component receives, and a stage with a draggable item and a drop target.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../Widgets/WidgetFakes.h"
#include "AppFramework/Communication/Api/IAutomationMgr.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/UI/Behaviours/IBehaviorDrag.h"
#include "AppFramework/UI/Behaviours/IBehaviorDrop.h"

namespace dragdropfakes {

using namespace widgetfakes;

class ScriptedScene : public IScene {
public:
    ScriptedScene() : IScene("Scene") { m_scriptObject = 1; }
    ~ScriptedScene() override { m_scriptObject = 0; }
};

// A node of the camera type (24), which the window's client shows the scene through.
class DragCamera : public ISceneGNode {
public:
    using ISceneGNode::ISceneGNode;
    tSceneNodeType GetType() const override { return 24; }
};

// The script host, which is also the application window (at the origin) whose camera shows `m_shows`, so
// that canvas transforms are those of the scene.
class DragScripts : public NodeRuntimeHost {
public:
    DragScripts() {
        m_window.InsertChild(m_client, -1);
        m_client->InsertChild(m_camera, -1);
        NodeRuntimeHost::install(this);
    }
    ~DragScripts() override { NodeRuntimeHost::install(nullptr); }
    bool HasMethod(const QXString<char>* name, const FileBase*) override {
        return name != nullptr && m_methods.count(name->c_str()) != 0;
    }
    IVariant InvokeMethod(const QXString<char>* name, const FileBase* scene, const char*, IVariant argument,
                          bool report) override {
        return InvokeMethod(name, scene, std::vector<IVariant>{argument}, report);
    }
    IVariant InvokeMethod(const QXString<char>* name, const FileBase*, const std::vector<IVariant>& args,
                          bool) override {
        m_calls.push_back(name->c_str());
        m_args.push_back(args);
        auto it = m_answers.find(name->c_str());
        return it != m_answers.end() ? it->second : IVariant();
    }
    void NodeInputDisabled(ISceneGNode*) override {}
    bool IsAutomationAllowed() override { return m_automation; }
    MGroup* GetWindow() override { return &m_window; }
    MGroup* GetWindowClientNode(MGroup*) override { return m_client; }
    ISceneGNode* GetCameraTarget(ISceneGNode* camera) override {
        return camera == m_camera ? m_shows : nullptr;
    }

    MGroup m_window{"Window"};
    MGroup* m_client = new MGroup("Client");
    DragCamera* m_camera = new DragCamera("Camera");
    ISceneGNode* m_shows = nullptr;

    std::set<std::string> m_methods;
    std::map<std::string, IVariant> m_answers;
    std::vector<std::string> m_calls;
    std::vector<std::vector<IVariant>> m_args;
    bool m_automation = false;
};

class RecordingAutomation : public IAutomationMgr {
public:
    RecordingAutomation() { install(this); }
    ~RecordingAutomation() override { install(nullptr); }
    bool IsRecordingMacro() const override { return true; }
    void RegisterControl(ISceneGNode* node) override { m_log.push_back("register " + nameOf(node)); }
    void UnregisterControl(ISceneGNode* node) override { m_log.push_back("unregister " + nameOf(node)); }
    void RecordDragStart(ISceneGNode* node, const tPoint<int>& p) override {
        m_log.push_back("start " + nameOf(node) + " " + std::to_string(p.x) + "," + std::to_string(p.y));
    }
    void RecordDragEnd(UIScreenComponent* target, const tPoint<int>& p) override {
        m_log.push_back("end " + nameOf(target) + " " + std::to_string(p.x) + "," + std::to_string(p.y));
    }
    static std::string nameOf(ISceneGNode* node) {
        return node != nullptr ? node->GetName()->c_str() : "null";
    }
    std::vector<std::string> m_log;
};

// Records the type of every drag command its component receives, and whether a drag item came with it;
// consumes none, so the routing goes on to the next behaviour.
class DragCommandSpy : public RecordingBehaviour {
public:
    DragCommandSpy() : RecordingBehaviour("Spy") {}
    bool OnCommand(ICommandSGRoutedRequest& request) override {
        if (auto* drag = dynamic_cast<IDragCommandRequest*>(&request))
            m_seen.push_back(std::to_string(drag->m_type) + (drag->m_source != nullptr ? "" : " no item"));
        else
            m_seen.push_back("plain " + std::string(request.GetCommandName().c_str()));
        return false;
    }
    std::vector<std::string> m_seen;
};

inline UIScreenComponent* makeComponent(const char* name, const tRect<float>& rect) {
    auto* c = new UIScreenComponent(name);
    c->SetSizeTo(MSizeMove::kSizeToOwnRect);
    c->SetWorldRect(rect, true);
    c->SetBoxPick(true);
    return c;
}

// A stage (0, 0, 800, 600; no box pick: nothing is hit over it) holding an item (10, 10, 30, 30) with a drag
// behaviour and a target (300, 300, 400, 400: its rect (0, 0, 100, 100) moved by its location) holding a
// spy and a drop behaviour.
struct DragStage {
    DragStage() {
        stage = makeComponent("Stage", tRect<float>(0, 0, 800, 600));
        stage->SetBoxPick(false);
        scene->InsertChild(stage, -1);
        scene->SetContentNode(stage);
        scripts.m_shows = stage;
        item = makeComponent("Item", tRect<float>(10, 10, 30, 30));
        drag = new IBehaviorDrag("Drag");
        item->InsertChild(drag, -1);
        stage->InsertChild(item, -1);
        target = makeComponent("Target", tRect<float>(0, 0, 100, 100));
        target->SetJointTranslation(300, 300, 0);
        spy = new DragCommandSpy();
        target->InsertChild(spy, -1);
        drop = new IBehaviorDrop("Drop");
        target->InsertChild(drop, -1);
        stage->InsertChild(target, -1);
        runtime.m_hitRoot = stage;
        IBehaviorDrag::ms_eCursorType = 6;
    }
    void activate() {
        stage->onActiveTraversal(true);
        frame();
    }
    void frame() { runFramePasses(*stage); }
    // Hands an event to a drag behaviour (this stage's by default); the pointer is then at (x, y).
    bool event(tEventType type, int x, int y, tKey key = 1, EventSubType subtype = IEvent::kSubtypeMouse,
               IBehaviorDrag* to = nullptr) {
        IEvent e(type, subtype, key, 0, false, x, y);
        runtime.m_mouse = tPoint<int>(x, y);
        const bool taken = (to != nullptr ? to : drag)->HandleEvent(&e);
        frame();
        return taken;
    }
    // Press at (20, 20), move to (x, y), release there.
    void dragTo(int x, int y, IBehaviorDrag* to = nullptr) {
        event(IEvent::kButtonPressed, 20, 20, 1, IEvent::kSubtypeMouse, to);
        event(IEvent::kBrowseOver, x, y, 1, IEvent::kSubtypeMouse, to);
        event(IEvent::kButtonReleased, x, y, 1, IEvent::kSubtypeMouse, to);
    }
    // Runs the scene's animators to their end.
    void settle() {
        scene->GetAnimatorList().Update(1.0f);
        scene->GetAnimatorList().Update(5.0f);
        scene->GetAnimatorList().Update(6.0f);
        frame();
    }
    static tPoint<float> locationOf(const UIScreenComponent& c) {
        tPoint<float> p;
        c.GetLocation(p);
        return p;
    }

    FakeWidgetRuntime runtime;
    DragScripts scripts;
    std::unique_ptr<ScriptedScene> scene = std::make_unique<ScriptedScene>();
    UIScreenComponent* stage;
    UIScreenComponent* item;
    IBehaviorDrag* drag;
    UIScreenComponent* target;
    DragCommandSpy* spy;
    IBehaviorDrop* drop;
};

} // namespace dragdropfakes
