// Fakes for the input dispatch and focus tests: screen components (node type 12) and visuals that journal
// the events and focus changes they get, a full-screen window whose hit test answers from a table, a window
// that journals cursor changes, and input services that journal what the dispatch asks of them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "AppFramework/Framework/Behaviours/MBehavior.h"
#include "AppFramework/Framework/Runtime/RuntimeFakes.h"
#include "AppFramework/Framework/Runtime/RuntimeInputServices.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Video/AWindow.h"

namespace inputfakes {

using runtimefakes::Journal;

// A node that journals "<name> <event type>[/<subtype>]" for every event it is offered.
template <class Base> class Journaling : public Base {
public:
    Journaling(const char* name, Journal& journal) : Base(name), m_journal(journal) {}
    bool HandleEvent(IEvent* event) override {
        m_journal.add(std::string(this->GetName()->c_str()) + " " + std::to_string(event->m_type) +
                      (event->m_subtype == IEvent::kSubtypeTouch ? "/touch" : ""));
        return m_takes;
    }
    Journal& m_journal;
    bool m_takes = true;
};

// A screen component: node type 12, accepting or refusing focus.
class FakeComponent : public Journaling<MGroup>, public MFocusTarget {
public:
    FakeComponent(const char* name, Journal& journal, FileBase* scene) : Journaling<MGroup>(name, journal) {
        setFileBaseLink(scene);
    }
    const ISceneGNodeClassDescription& GetClassInfoV() const override {
        return NodeClasses::UIScreenComponent;
    }
    bool OnFocusChange(bool gained) override {
        m_journal.add(std::string(GetName()->c_str()) + (gained ? " focus" : " blur"));
        return !gained || m_acceptsFocus;
    }
    ISceneGNode* Clone() const override {
        auto* copy =
            new FakeComponent((std::string(GetName()->c_str()) + "'").c_str(), m_journal, m_fileBase);
        return copy;
    }
    void SetCanvasRect(const tRect<int>& rect) { m_canvasRect = rect; }
    bool m_acceptsFocus = true;
};

class FakeVisual : public Journaling<ISceneGNode> {
public:
    FakeVisual(const char* name, Journal& journal, FileBase* scene) : Journaling<ISceneGNode>(name, journal) {
        setFileBaseLink(scene);
    }
};

// The full-screen window: what lies under a point is looked up in `m_hits` (left to right bands of x).
class HitWindow : public MGroup {
public:
    struct Hit {
        ISceneGNode* visual;
        ISceneGNode* component;
    };
    HitWindow() : MGroup("Window") {}
    bool HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) override {
        ++m_tests;
        auto it = m_hits.upper_bound(ctx.m_x);
        if (it == m_hits.begin())
            return false;
        --it;
        out.m_actor = it->second.component;
        out.m_hit = it->second.visual != nullptr ? it->second.visual : it->second.component;
        return out.m_actor != nullptr;
    }
    // From x = key on (until the next key), the hit.
    std::map<int, Hit> m_hits;
    int m_tests = 0;
};

class CursorWindow : public AWindow {
public:
    explicit CursorWindow(Journal& journal) : m_journal(journal) {}
    bool SwitchToFullscreen() override { return true; }
    bool SwitchToWindowed() override { return true; }
    bool Show(bool) override { return true; }
    void Minimize(bool) override {}
    bool IsFullScreen() override { return true; }
    bool IsMinimized() override { return false; }
    bool IsDoubleBuffered() override { return true; }
    bool HasFocus() override { return true; }
    bool SetFramePosition(int, int) override { return true; }
    void GetFramePosition(int& x, int& y) override { x = y = 0; }
    bool SetContentDimensions(int, int) override { return true; }
    void GetContentDimensions(int& w, int& h) override { w = 1024, h = 768; }
    void ChangeCursor(MCursorType_t type) override {
        m_cursor = type;
        m_journal.add("cursor " + std::to_string(type));
    }
    MCursorType_t GetCursor() override { return m_cursor; }
    IEventQueue* SetEventSink(IEventQueue* queue) override { return std::exchange(m_eventSink, queue); }
    Journal& m_journal;
    MCursorType_t m_cursor = 1;
};

class RecordingInputServices : public RuntimeInputServices {
public:
    explicit RecordingInputServices(Journal& journal) : m_journal(journal) { install(this); }
    ~RecordingInputServices() override { install(nullptr); }
    void OnPauseKey(IRuntime&) override { m_journal.add("pause key"); }
    bool HasRight(const QXString<char>& right) override { return m_rights.count(right.c_str()) != 0; }
    bool HasOverlay(IRuntime&) override { return true; }
    void ShowCustomMouse(IRuntime&, bool show) override {
        m_journal.add(show ? "overlay show mouse" : "overlay hide mouse");
    }
    void InstallCursor(IRuntime&, ISceneGNode* component, int32_t type, const tPoint<float>*) override {
        m_journal.add("overlay cursor " +
                      std::string(component != nullptr ? component->GetName()->c_str() : "-") + " " +
                      std::to_string(type));
    }
    void SetMouseCursor(IRuntime&, int32_t type) override { m_journal.add("overlay type " + std::to_string(type)); }
    Journal& m_journal;
    std::set<std::string> m_rights;
};

// A runtime whose desktop scene, window and full-screen window tests set directly.
class InputRuntime : public runtimefakes::TestRuntime {
public:
    void SetDesktop(ISceneGraph* scene) { m_pDesktopScene = scene; }
    void SetFullscreenWindow(ISceneGNode* window) { m_pFullscreenWindow = window; }
};

inline IEvent* button(tEventType type, tKey key, int x = 10, int y = 10, unsigned short modifiers = 0) {
    return new IEvent(type, key <= 2 ? IEvent::kSubtypeMouse : IEvent::kSubtypeKeyboard, key, modifiers,
                      false, x, y);
}

inline IEvent* move(int x, int y) {
    return new IEvent(IEvent::kSubtypeMouse, x, y, 0);
}

} // namespace inputfakes
