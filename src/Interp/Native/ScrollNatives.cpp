// The natives of com.orrindal.Scrollbar (range, value and increments of a scroll bar) and
// com.orrindal.Scroller (a scrolling form moved by scroll point, by offset and to named positions). Float
// arguments reach the widget as they are; the widgets apply their own rules. Every Scroller native first
// brings the form's bounds up to date; the three that scroll also stop the form's inertial scroll, so that a
// fling does not carry on after it.
#include <cstdint>
#include <memory>

#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Timelines/Animators.h"
#include "AppFramework/UI/Scrolling/InertialScrolling.h"
#include "AppFramework/UI/Scrolling/UIScrollbar.h"
#include "AppFramework/UI/Scrolling/UIScrollingForm.h"
#include "Interp/Native/NativeCall.h"
#include "Interp/Native/SceneNatives.h"

namespace scenenatives {

namespace {

UIScrollbar* barOf(const NativeCall& call) {
    return call.resolve<UIScrollbar>(0);
}

// The form with its bounds brought up to date by the executing (or desktop) scene.
UIScrollingForm* formOf(const NativeCall& call) {
    UIScrollingForm* form = call.resolve<UIScrollingForm>(0);
    updateWorldBounds(call.bridge(), form);
    return form;
}

// The form, its inertial scroll stopped (the animators its scene runs for it under the fling's id).
UIScrollingForm* formToScroll(const NativeCall& call) {
    UIScrollingForm* form = formOf(call);
    if (auto* scene = dynamic_cast<ISceneGraph*>(form->GetScene()))
        if (auto* animators = static_cast<Animators*>(scene->GetAnimators()))
            animators->KillAnimatorsWithOwnerAndId(form, InertialScrolling::kFlingAnimatorId, false);
    return form;
}

} // namespace

#define NATIVE(name)                                                                                         \
    uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

// com.orrindal.Scrollbar

NATIVE(Scrollbar_setMinMax) {
    NativeCall call(bridge, sp, handles);
    barOf(call)->SetMinMax(call.f(1), call.f(2));
    return call.none();
}

NATIVE(Scrollbar_getMin) {
    NativeCall call(bridge, sp, handles);
    float min = 0.0f, max = 0.0f;
    barOf(call)->GetMinMax(min, max);
    return call.pushFloat(min);
}

NATIVE(Scrollbar_getMax) {
    NativeCall call(bridge, sp, handles);
    float min = 0.0f, max = 0.0f;
    barOf(call)->GetMinMax(min, max);
    return call.pushFloat(max);
}

NATIVE(Scrollbar_setValue) {
    NativeCall call(bridge, sp, handles);
    barOf(call)->setValue(call.f(1), true);
    return call.none();
}

NATIVE(Scrollbar_getValue) {
    NativeCall call(bridge, sp, handles);
    return call.pushFloat(barOf(call)->GetValue());
}

NATIVE(Scrollbar_setUnitInc) {
    NativeCall call(bridge, sp, handles);
    barOf(call)->SetUnitIncrement(call.f(1));
    return call.none();
}

NATIVE(Scrollbar_getUnitInc) {
    NativeCall call(bridge, sp, handles);
    return call.pushFloat(barOf(call)->GetUnitIncrement());
}

NATIVE(Scrollbar_setPageInc) {
    NativeCall call(bridge, sp, handles);
    barOf(call)->SetPageIncrement(call.f(1));
    return call.none();
}

NATIVE(Scrollbar_getPageInc) {
    NativeCall call(bridge, sp, handles);
    return call.pushFloat(barOf(call)->GetPageIncrement());
}

// com.orrindal.Scroller

NATIVE(Scroller__scrollTo) {
    NativeCall call(bridge, sp, handles);
    formToScroll(call)->ScrollTo(tPoint<float>(call.f(1), call.f(2)));
    return call.none();
}

NATIVE(Scroller__scrollBy) {
    NativeCall call(bridge, sp, handles);
    formToScroll(call)->ScrollBy(tPoint<float>(call.f(1), call.f(2)));
    return call.none();
}

NATIVE(Scroller__scrollToEnum) {
    NativeCall call(bridge, sp, handles);
    // A value outside the named positions scrolls to (0, 0).
    formToScroll(call)->ScrollTo(UIScrollingForm::ScrollTo_t(call.i(1)));
    return call.none();
}

NATIVE(Scroller__getScrollPoint) {
    NativeCall call(bridge, sp, handles);
    return pushPoint2d(call, formOf(call)->GetScrollPoint());
}

NATIVE(Scroller__getContentRect) {
    NativeCall call(bridge, sp, handles);
    return pushRect(call, formOf(call)->GetContentArea());
}

#undef NATIVE

} // namespace scenenatives
