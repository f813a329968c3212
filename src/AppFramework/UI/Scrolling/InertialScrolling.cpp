/*
 * Turns a mouse drag on a component into scrolling that glides on after release. HandleEvent runs
 * the gesture from idle through pressed to tracking and back; updateTracking turns pointer samples
 * into movement and a smoothed speed; updateActor applies the movement to the component. The last
 * point, last time and speed are shared between samples, so they must be updated together. The
 * mouse stays captured while tracking, and each way out of that state has to release it.
 */
#include "AppFramework/UI/Scrolling/InertialScrolling.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Timelines/Animators.h"
#include "AppFramework/UI/Scrolling/UIScrollingForm.h"
#include "AppFramework/UI/Widgets/WidgetRuntime.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace {

constexpr tKey kFlingButton = 1;
constexpr tKey kFlingEscapeKey = 27;
constexpr tEventType kFlingSystemRelease = 21;
// Samples closer together than this (milliseconds) are dropped.
constexpr int32_t kMinSampleInterval = 5;
// A release this long (milliseconds) after the last sample has no speed left.
constexpr int32_t kVelocityLifetime = 99;
// A release slower than this on both axes starts no glide.
constexpr float kSlowRelease = 10.0f;
constexpr float kFlingDuration = 1.0f;
constexpr int kCubicEaseOut = 10;

} // namespace

void InertialScrolling::SetScale(float scale) {
    if (std::isfinite(scale))
        m_scale = scale;
}

// Detaching during a gesture ends it. The capture is released before m_component changes, because
// the release needs the component that took it.
void InertialScrolling::AttachTo(UIScreenComponent* component) {
    if (component == nullptr && m_state != kIdle) {
        if (m_state == kTracking && m_component != nullptr)
            WidgetRuntime::installed().CaptureMouse(false, m_component);
        m_state = kIdle;
    }
    m_component = component;
}

// True means the event belongs to the drag and is used up. A press returns false, so a plain click
// still reaches the component's other handling.
bool InertialScrolling::HandleEvent(IEvent* event) {
    if (m_component == nullptr || event == nullptr)
        return false;
    const tPoint<int> at(event->m_x, event->m_y);
    switch (event->m_type) {
    case IEvent::kButtonPressed:
        if (event->m_key != kFlingButton || m_state != kIdle)
            return false;
        // A running fling of this form stops where it is; other forms' flings go on.
        if (auto* scene = dynamic_cast<IScene*>(m_component->GetFileBase()))
            scene->GetAnimatorList().KillAnimatorsWithOwnerAndId(m_component, kFlingAnimatorId, false);
        m_startPoint = m_lastPoint = at;
        m_lastInterval = 0;
        m_lastTime = event->m_timeStamp;
        m_state = kPressed;
        return false;
    case IEvent::kBrowseOver: {
        if (event->IsEventOutsideOfWindow())
            return false;
        if (m_state == kTracking) {
            updateTracking(event, false);
            return true;
        }
        if (m_state != kPressed)
            return false;
        // The squared distance is compared in 64 bits, which avoids a square root and overflow.
        // The pointer must go beyond the radius: with a radius of 5, a move of (3, 4) gives 25
        // against 25 and does not start a drag yet.
        const int64_t dx = int64_t(at.x) - m_startPoint.x, dy = int64_t(at.y) - m_startPoint.y;
        if (dx * dx + dy * dy <= int64_t(m_iDragInitiateRadius) * m_iDragInitiateRadius)
            return false;
        // Without the capture the release could go unnoticed, so a refused capture ends the
        // gesture and a new press is needed.
        if (!WidgetRuntime::installed().CaptureMouse(true, m_component)) {
            m_state = kIdle;
            return false;
        }
        // The drag is measured from here, not from the press, so the content does not jump by the
        // distance used up in leaving the radius.
        m_startPoint = m_lastPoint = at;
        m_state = kTracking;
        updateTracking(event, false);
        return true;
    }
    case IEvent::kButtonReleased:
    case kFlingSystemRelease:
        if (m_state == kTracking) {
            // Escape ends the drag without a glide, and the content stays where it was dragged.
            if (event->m_key == kFlingEscapeKey) {
                WidgetRuntime::installed().CaptureMouse(false, m_component);
                m_state = kIdle;
                return true;
            }
            if (event->m_key != kFlingButton)
                return false;
            updateTracking(event, true);
            WidgetRuntime::installed().CaptureMouse(false, m_component);
            m_state = kIdle;
            return true;
        }
        if (m_state == kPressed && event->m_key == kFlingButton)
            m_state = kIdle;
        return false;
    default:
        return false;
    }
}

void InertialScrolling::updateTracking(IEvent* event, bool released) {
    const int32_t ix = static_cast<int32_t>(int64_t(event->m_x) - m_lastPoint.x);
    const int32_t iy = static_cast<int32_t>(int64_t(event->m_y) - m_lastPoint.y);
    tPoint<float> d(static_cast<float>(ix), static_cast<float>(iy));
    const uint32_t t = event->m_timeStamp;
    // Subtracting the unsigned times first gives the right interval even when the millisecond
    // counter wraps between two samples.
    const int32_t interval = static_cast<int32_t>(t - m_lastTime);
    if (!released) {
        // A dropped sample leaves the last point and time untouched, so its movement is not lost
        // but counted in the next sample that passes.
        if ((ix == 0 && iy == 0) || interval < kMinSampleInterval)
            return;
        if (m_state == kTracking)
            updateActor(d, false);
        const float k = m_scale * 1000.0f;
        // Speed is in units per second, and the newest sample weighs 0.8 against 0.2 for the past.
        // At scale 1, 10 pixels in 19 ms give 10 * 1000 / 20 = 500, and starting from rest the
        // stored speed becomes 400.
        const float span = static_cast<float>(interval) + 1.0f;
        m_velocity.x = 0.2f * m_velocity.x + 0.8f * (d.x * k / span);
        m_velocity.y = 0.2f * m_velocity.y + 0.8f * (d.y * k / span);
        m_lastTime = t;
        m_lastInterval = interval;
        m_lastPoint = tPoint<int>(event->m_x, event->m_y);
        return;
    }
    m_lastPoint = tPoint<int>(event->m_x, event->m_y);
    tPoint<float> v;
    if (interval <= kVelocityLifetime) {
        // Speed fades with the pause before release: a stored 400 released after 20 ms keeps 0.8
        // of itself, 320, which makes a glide of 256 units.
        const float keep = static_cast<float>(100 - interval) / 100.0f;
        v = tPoint<float>(m_velocity.x * keep, m_velocity.y * keep);
    }
    if (std::fabs(v.x) > kSlowRelease || std::fabs(v.y) > kSlowRelease) {
        // SetScale and Read accept negative scales, so the limit's absolute value is used;
        // std::clamp needs its lower bound not to exceed the upper one.
        const float limit = m_scale * 800.0f;
        v.x = std::clamp(v.x, -std::fabs(limit), std::fabs(limit));
        v.y = std::clamp(v.y, -std::fabs(limit), std::fabs(limit));
        d = tPoint<float>(static_cast<float>(0.8 * double(v.x)), static_cast<float>(0.8 * double(v.y)));
    }
    if (v.x == 0.0f && v.y == 0.0f)
        return;
    // Below the slow-release threshold d is still the movement since the last sample, which is
    // applied here if it reaches half a unit.
    if (std::fabs(d.x) >= 0.5f || std::fabs(d.y) >= 0.5f)
        updateActor(d, true);
}

void InertialScrolling::updateActor(tPoint<float>& delta, bool animate) {
    if (m_component == nullptr)
        return;
    auto* form = dynamic_cast<UIScrollingForm*>(m_component);
    // A component that is not a scrolling form is moved itself, in one step, even when a glide was
    // asked for.
    if (form == nullptr) {
        m_component->SetLocationRel(delta.x, delta.y, false);
        return;
    }
    const tPoint<float> p = form->GetScrollPoint();
    // The form's constraint removes one axis: 2 leaves only horizontal movement, 1 only vertical.
    if (form->GetScrollerConstraint() == 2)
        delta.y = 0.0f;
    else if (form->GetScrollerConstraint() == 1)
        delta.x = 0.0f;
    if (!animate) {
        // The scroll point moves against the pointer: dragging the content 10 to the right lowers
        // the point's x by 10.
        form->ScrollBy(tPoint<float>(-delta.x, -delta.y));
        return;
    }
    auto* scene = dynamic_cast<IScene*>(form->GetFileBase());
    if (scene == nullptr)
        return;
    const auto ease = Animation::AnimationEquations(kCubicEaseOut);
    // Both axes use the same owner and animator id, so the next press in HandleEvent stops them
    // with one call.
    scene->AddAnimator(new NumericAnimator(kFlingAnimatorId, form, UniqueString::Get("Viewport.ScrollPoint.X"),
                                           p.x, p.x - delta.x, kFlingDuration, 0.0f, nullptr, ease));
    scene->AddAnimator(new NumericAnimator(kFlingAnimatorId, form, UniqueString::Get("Viewport.ScrollPoint.Y"),
                                           p.y, p.y - delta.y, kFlingDuration, 0.0f, nullptr, ease));
}

void InertialScrolling::Read(FileBase*, Storage& in) {
    float scale = 1.0f;
    in >> scale;
    // The value is checked before it is stored, so a bad record throws and leaves the current
    // scale as it was; SetScale ignores such a value silently instead.
    if (!std::isfinite(scale))
        throw IException(IException::kInvalidArgument, "inertial scrolling: the scale is not a finite number");
    m_scale = scale;
}

void InertialScrolling::Write(Storage& out) const {
    out << m_scale;
}
