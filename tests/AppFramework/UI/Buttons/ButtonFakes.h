// Fakes for the button, radio-group and dialog tests: a script machine that writes each call with its
// arguments, an automation manager that records clicks and registrations, a component that records the
// routed commands it is given, and a scene with a content tree to hang
// buttons in.
#pragma once

#include <string>
#include <vector>

#include "AppFramework/Communication/Api/IAutomationMgr.h"
#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "AppFramework/Framework/Runtime/InputFakes.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/UI/Buttons/UIButtonBehavior.h"
#include "AppFramework/UI/Buttons/UIDialogBehavior.h"
#include "AppFramework/UI/Buttons/UIRadioButtonBehavior.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"

namespace buttonfakes {

// Script calls as "Method(arg, ...)": nodes by name ("-" for none), integers as numbers, pointers as "ptr".
class ScriptLog : public runtimefakes::RecordingMachine {
public:
    IVariant InvokeMethod(int, const QXString<char>* method, const std::vector<IVariant>& args,
                          bool) override {
        std::string line = std::string(method->c_str()) + "(";
        for (size_t i = 0; i < args.size(); ++i) {
            if (i != 0)
                line += ", ";
            const IVariant& a = args[i];
            if (a.type() == IVariant::kPointer) {
                line += "ptr";
            } else if (a.type() == IVariant::kInt64) {
                ISceneGNode* node = NodeProps::NodeFromValue(a);
                line += node != nullptr && node->GetName() != nullptr ? node->GetName()->c_str() : "-";
            } else {
                line += std::to_string(a.toInt32());
            }
        }
        m_lines.push_back(line + ")");
        return IVariant();
    }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(m_lines);
        return out;
    }
    size_t count(const std::string& prefix) const {
        size_t n = 0;
        for (const std::string& l : m_lines)
            n += l.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    std::vector<std::string> m_lines;
};

class RecordingAutomation : public IAutomationMgr {
public:
    RecordingAutomation() { install(this); }
    ~RecordingAutomation() override { install(nullptr); }
    bool IsRecordingMacro() const override { return m_recording; }
    void RegisterControl(ISceneGNode* node) override { m_lines.push_back("register " + nameOf(node)); }
    void UnregisterControl(ISceneGNode* node) override { m_lines.push_back("unregister " + nameOf(node)); }
    void RecordClick(ISceneGNode* node, const tPoint<int>& at) override {
        m_lines.push_back("click " + nameOf(node) + " " + std::to_string(at.x) + "," + std::to_string(at.y));
    }
    static std::string nameOf(ISceneGNode* node) {
        return node != nullptr && node->GetName() != nullptr ? node->GetName()->c_str() : "-";
    }
    bool m_recording = false;
    std::vector<std::string> m_lines;
};

// A screen component that keeps the commands routed to it, with their sources, in its own list or in the one
// `m_log` points to.
class CommandComponent : public UIScreenComponent {
public:
    using UIScreenComponent::UIScreenComponent;
    bool OnCommand(ICommandSGRoutedRequest& request) override {
        m_log->push_back(std::string(request.m_command.c_str()) + " from " +
                         RecordingAutomation::nameOf(request.m_source));
        return true;
    }
    std::vector<std::string> m_commands;
    std::vector<std::string>* m_log = &m_commands;
};

// The switch of state visuals: a child per name given.
inline ISwitchNode* makeStates(const std::vector<const char*>& names) {
    auto* states = new ISwitchNode("States");
    for (const char* name : names)
        states->InsertChild(new MGroup(name), -1);
    return states;
}

inline std::string shown(const ISwitchNode* states) {
    ISceneGNode* child = states != nullptr ? states->GetActiveChild() : nullptr;
    return child != nullptr && child->GetName() != nullptr ? child->GetName()->c_str() : "-";
}

// The runtime, the script log, the automation fake and a loaded scene whose content group holds the tree.
class ButtonScene {
public:
    ButtonScene() {
        m_scene = runtimefakes::makeLoadedScene(m_runtime, "Lesson");
        m_runtime.SubmitDesktopScene(m_scene, true); // a running scene has its script object
    }
    ~ButtonScene() {
        m_runtime.PurgeAllScenes();
        FileBase::RemoveAllFileBases();
    }
    MGroup* content() { return m_scene->GetContentGroup(); }
    // A component `name` under `parent` with a button (and, when given, a switch of state visuals).
    UIButtonBehavior* addButton(MGroup* parent, const char* name, uint32_t style,
                                const std::vector<const char*>& visuals = {}, uint32_t group = 0) {
        // Built whole before it joins the (running) scene, which activates it.
        auto* component = new CommandComponent(name);
        auto* button = new UIButtonBehavior("Button");
        button->SetStyleFlags(style);
        button->SetGroupID(group);
        button->SetCommand(UniqueString::Get(QXString<char>("Go")));
        component->InsertChild(button, -1);
        if (!visuals.empty())
            component->InsertChild(makeStates(visuals), -1);
        parent->InsertChild(component, -1);
        return button;
    }

    ScriptLog m_script;
    inputfakes::InputRuntime m_runtime;
    RecordingAutomation m_automation;
    IScene* m_scene = nullptr;
};

} // namespace buttonfakes
