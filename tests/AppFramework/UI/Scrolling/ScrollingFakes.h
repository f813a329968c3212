// Fakes for the scrolling tests: a behaviour that records the scroll requests its component receives, a scroll
// bar (guide 20 x 200 with a 20 x 20 thumb inside) under a receiving host, and a scrolling form in a scene.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../Behaviours/DragDropFakes.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/UI/Scrolling/IScrollerRequests.h"
#include "AppFramework/UI/Scrolling/UIScrollbar.h"
#include "AppFramework/UI/Scrolling/UIScrollingForm.h"

namespace scrollingfakes {

using namespace dragdropfakes;

// Records "value prev new", "activation active orientation" or "plain name" for every request; consumes
// none unless told.
class ScrollSpy : public RecordingBehaviour {
public:
    ScrollSpy() : RecordingBehaviour("ScrollSpy") {}
    bool OnCommand(ICommandSGRoutedRequest& request) override {
        if (auto* v = dynamic_cast<IScrollerValueCmdRequest*>(&request))
            m_seen.push_back("value " + fmt(v->m_previousValue) + " " + fmt(v->m_newValue));
        else if (auto* a = dynamic_cast<IScrollerActivationCmdRequest*>(&request))
            m_seen.push_back("activation " + std::to_string(a->m_active) + " " + std::to_string(a->m_orientation));
        else
            m_seen.push_back("plain " + std::string(request.GetCommandName().c_str()));
        return m_takes;
    }
    static std::string fmt(float v) {
        char text[32];
        snprintf(text, sizeof text, "%g", double(v));
        return text;
    }
    std::vector<std::string> m_seen;
    bool m_takes = true;
};

struct BarStage {
    BarStage() {
        host = makeComponent("Host", tRect<float>(0, 0, 400, 400));
        spy = new ScrollSpy();
        host->InsertChild(spy, -1);
        bar = new UIScrollbar();
        bar->SetSizeTo(MSizeMove::kSizeToOwnRect);
        bar->SetWorldRect(tRect<float>(0, 0, 20, 200), true);
        guide = makeComponent("Guide", tRect<float>(0, 0, 20, 200));
        thumb = makeComponent("Thumb", tRect<float>(0, 0, 20, 20));
        guide->InsertChild(thumb, -1);
        bar->InsertChild(guide, -1);
        host->InsertChild(bar, -1);
        scene->InsertChild(host, -1);
    }
    void activate() {
        host->onActiveTraversal(true);
        runFramePasses(*host);
    }
    float thumbY() const { return DragStage::locationOf(*thumb).y; }

    FakeWidgetRuntime runtime;
    std::unique_ptr<ScriptedScene> scene = std::make_unique<ScriptedScene>();
    UIScreenComponent* host;
    ScrollSpy* spy;
    UIScrollbar* bar;
    UIScreenComponent* guide;
    UIScreenComponent* thumb;
};

// A scene holding a 400 x 300 form (inertial scrolling on, no initial scroll done) whose children are
// added by the tests.
struct FormStage {
    FormStage() {
        form = new UIScrollingForm("Form");
        form->SetWorldRect(tRect<float>(0, 0, 400, 300), true);
        scene->InsertChild(form, -1);
    }
    UIScreenComponent* addChild(const char* name, const tRect<float>& rect) {
        UIScreenComponent* c = makeComponent(name, rect);
        form->InsertChild(c, -1);
        return c;
    }
    void activate() {
        form->onActiveTraversal(true);
        frame();
    }
    void frame() { runFramePasses(*form); }
    tPoint<float> scroll() { return form->GetScrollPoint(); }

    FakeWidgetRuntime runtime;
    DragScripts scripts;
    std::unique_ptr<ScriptedScene> scene = std::make_unique<ScriptedScene>();
    UIScrollingForm* form;
};

} // namespace scrollingfakes
