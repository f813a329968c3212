// The automation manager's test stage: the graphics system in no-display mode (an offscreen compose canvas of
// 800 x 600 whose drawing context maps the canvas onto the display; text nodes measure with its fonts); a
// running scene "Lesson" of project "Lab" on a test runtime that
// allows automation, so that real widgets register with the real manager when they join the scene; a
// stage component (0, 0, 800, 600) in the scene's content group through which the widget runtime hit-tests
// (real hit detection over the components' canvas rectangles); a clock the test moves by hand.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../../Framework/Runtime/InputFakes.h"
#include "../../Framework/Runtime/RuntimeFakes.h"
#include "../../UI/Widgets/WidgetFakes.h"
#include "AppFramework/Communication/Automation/AutomationMgr.h"
#include "AppFramework/Communication/Automation/AutomationMgrControls.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/UI/Buttons/UIButtonBehavior.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "TestSupport/StillVideoCard.h"

namespace automationfakes {

// Microseconds that tests set; the manager's pause clock.
inline uint64_t& fakeMicros() {
    static uint64_t s_micros = 0;
    return s_micros;
}
inline uint64_t fakeClock() {
    return fakeMicros();
}

// A component of the given canvas rectangle that the hit test finds (box pick).
inline UIScreenComponent* makeBox(const char* name, const tRect<float>& rect) {
    auto* c = new UIScreenComponent(name);
    c->SetSizeTo(MSizeMove::kSizeToOwnRect);
    c->SetWorldRect(rect, true);
    c->SetBoxPick(true);
    return c;
}

// Any screen component (an edit, a list box) placed and sized as makeBox places its boxes.
template <class Component> Component* place(Component* c, const tRect<float>& rect) {
    c->SetSizeTo(MSizeMove::kSizeToOwnRect);
    c->SetWorldRect(rect, true);
    c->SetBoxPick(true);
    return c;
}

// The graphics system in no-display mode for the life of the object.
class OffscreenGraphics {
public:
    OffscreenGraphics() {
        IGraphicsSystem::Instance()->Initialize({"Skia"}, new testsupport::StillVideoCard());
        m_mode = IGraphicsSystem::Instance()->SetNoDisplayMode(800, 600, kPix32);
    }
    ~OffscreenGraphics() { IGraphicsSystem::Instance()->Shutdown(); }
    OffscreenGraphics(const OffscreenGraphics&) = delete;
    OffscreenGraphics& operator=(const OffscreenGraphics&) = delete;
    int m_mode = -1;
};

class AutomationStage {
public:
    AutomationStage() {
        fakeMicros() = 0;
        m_manager = std::make_unique<AutomationMgr>(&fakeClock);
        m_manager->SetEnabled(true);
        IAutomationMgr::install(m_manager.get());
        m_runtime.SetAllowAutomation(true, true);
        m_scene = runtimefakes::makeLoadedScene(m_runtime, "Lesson");
        m_runtime.SubmitDesktopScene(m_scene, true);
        m_stage = makeBox("Stage", tRect<float>(0, 0, 800, 600));
        m_stage->SetBoxPick(false);
        m_scene->GetContentGroup()->InsertChild(m_stage, -1);
        m_widgets.m_hitRoot = m_stage;
    }
    ~AutomationStage() {
        m_runtime.PurgeAllScenes();
        FileBase::RemoveAllFileBases();
        IAutomationMgr::install(nullptr);
    }
    AutomationStage(const AutomationStage&) = delete;
    AutomationStage& operator=(const AutomationStage&) = delete;

    AutomationMgr& manager() { return *m_manager; }
    UIScreenComponent* stage() { return m_stage; }

    // A component `name` at `rect` under `parent` (the stage by default) holding a button behaviour; built
    // whole before it joins the running scene, which activates (and registers) it.
    UIButtonBehavior* addButton(const char* name, const tRect<float>& rect, MGroup* parent = nullptr) {
        UIScreenComponent* component = makeBox(name, rect);
        auto* button = new UIButtonBehavior("Button");
        component->InsertChild(button, -1);
        (parent != nullptr ? parent : m_stage)->InsertChild(component, -1);
        return button;
    }
    // Adds a node built by the test (activating it when the stage is active).
    template <class Node> Node* add(Node* node, MGroup* parent = nullptr) {
        (parent != nullptr ? parent : m_stage)->InsertChild(node, -1);
        return node;
    }

    // The frame's layout passes (world bounds, canvas rectangles), then the manager's rebuild.
    bool frame() {
        widgetfakes::runFramePasses(*m_stage);
        return m_manager->EvaluateUIState(true);
    }

    // Names, in list order, of the current elements.
    std::vector<std::string> names() {
        QX::MutexLock hold(m_manager->GetMutex());
        std::vector<std::string> out;
        for (const auto& element : m_manager->GetUIState())
            out.push_back(element->m_name.c_str());
        return out;
    }

    // 0 when the offscreen canvas was made.
    int graphicsMode() const { return m_graphics.m_mode; }

private:
    OffscreenGraphics m_graphics;
    runtimefakes::RecordingMachine m_script;
    widgetfakes::FakeWidgetRuntime m_widgets;
    std::unique_ptr<AutomationMgr> m_manager;
    inputfakes::InputRuntime m_runtime;
    IScene* m_scene = nullptr;
    UIScreenComponent* m_stage = nullptr;
};

} // namespace automationfakes
