// InertialScrolling: lets the pointer drag the contents of a scrolling form and fling them. A primary press
// arms it; once the pointer has moved more than 10 pixels it captures the mouse and the contents follow the
// pointer; a release flings them on along a cubic ease-out for one second (two scene animators with id
// -565), with a speed measured from the last samples. Embedded in the form, not a scene node; attached to any
// other component it moves that component by the pointer's movement instead.
#pragma once

#include <cstdint>

#include "AppFramework/Utils/tPoint.h"

class FileBase;
class Storage;
class UIScreenComponent;
struct IEvent;

class InertialScrolling {
public:
    enum State : int32_t { kIdle = 0, kPressed = 1, kTracking = 2 };
    // Pointer travel from the press, in pixels, that starts tracking.
    static constexpr int32_t m_iDragInitiateRadius = 10;
    // The id of the fling animators.
    static constexpr int kFlingAnimatorId = -565;

    InertialScrolling() = default;
    // A copy starts fresh: idle, detached, scale 1, no velocity.
    InertialScrolling(const InertialScrolling&) {}
    InertialScrolling& operator=(const InertialScrolling&) = delete;

    // Sets the driven component; detaching (null) a busy scroller releases its capture and makes it idle.
    void AttachTo(UIScreenComponent* component);
    // Offers one event; true when the scroller consumed it.
    bool HandleEvent(IEvent* event);
    void updateTracking(IEvent* event, bool released);
    void updateActor(tPoint<float>& delta, bool animate);

    // The stored scale (a float); a non-finite scale is an IException.
    void Read(FileBase* file, Storage& in);
    void Write(Storage& out) const;

    State GetState() const { return m_state; }
    UIScreenComponent* GetComponent() const { return m_component; }
    float GetScale() const { return m_scale; }
    // Non-finite scales are ignored.
    void SetScale(float scale);
    const tPoint<float>& GetVelocity() const { return m_velocity; }
    const tPoint<int>& GetStartPoint() const { return m_startPoint; }
    const tPoint<int>& GetLastPoint() const { return m_lastPoint; }
    int32_t GetLastInterval() const { return m_lastInterval; }

private:
    State m_state = kIdle;
    UIScreenComponent* m_component = nullptr;
    tPoint<int> m_startPoint;
    tPoint<int> m_lastPoint;
    // Event milliseconds; differences are taken modulo 2^32, so a wrapping clock still measures right.
    uint32_t m_lastTime = 0;
    int32_t m_lastInterval = 0;
    float m_scale = 1.0f;
    tPoint<float> m_velocity;
};
