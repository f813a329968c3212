// IEvent: the one record through which input and user-interface events travel (keys, typed characters,
// mouse buttons, pointer moves, the scroll wheel, input-method events and the browse events the runtime makes
// from hit testing). Events are made on the main thread, queued in an IEventQueue and lent to their handlers.
#pragma once

#include <cstdint>
#include <memory>

using tEventType = int32_t;
using EventSubType = int32_t;
using tKey = int32_t;

// Anything an event may carry along; destroyed with the event.
class IEventAttachment {
public:
    virtual ~IEventAttachment() = default;
};

struct IEvent {
    // Types: 0 press, 1 release, 2 pointer moved, 3 character, 4 input method, 6 browse over, 7 browse enter,
    // 8 browse leave, 10 multi-click press, 11 and 12 enter and leave within the same top actor, 18
    // multi-click release, 19 scroll wheel.
    enum : tEventType {
        kButtonPressed = 0,
        kButtonReleased = 1,
        kPointerMoved = 2,
        kKeyboardChar = 3,
        kIme = 4,
        kBrowseOver = 6,
        kBrowseEnter = 7,
        kBrowseLeave = 8,
        kMultiClickPressed = 10,
        kBrowseEnterSameActor = 11,
        kBrowseLeaveSameActor = 12,
        kMultiClickReleased = 18,
        kScrollWheel = 19
    };
    enum : EventSubType { kSubtypeMouse = 0, kSubtypeTouch = 1, kSubtypeKeyboard = 2 };
    // Modifier bits.
    enum : uint64_t { kModAlt = 1, kModShift = 2, kModCtrl = 4 };
    // The coordinate that marks a pointer outside the window.
    static constexpr int32_t kOutsideWindow = -10000;

    // A press of no key: type 0, keyboard subtype, everything else zero, a hardware event.
    IEvent();
    // Keys, characters, buttons and the scroll wheel.
    IEvent(tEventType type, EventSubType subtype, tKey key, unsigned short modifiers, bool repeat, int x,
           int y);
    // A pointer move (type 2); the runtime sets another type for browse events.
    IEvent(EventSubType subtype, int x, int y, unsigned long modifiers);
    virtual ~IEvent();

    IEvent(const IEvent&) = delete;
    IEvent& operator=(const IEvent&) = delete;

    // True when x or y marks a pointer outside the window.
    bool IsEventOutsideOfWindow() const { return m_x == kOutsideWindow || m_y == kOutsideWindow; }
    // Whether the runtime sees that key (1 and 2: the left and right mouse buttons) held down now.
    bool IsKeyPressed(tKey key) const;

    // Milliseconds of the monotonic clock when the event was made.
    uint32_t m_timeStamp = 0;
    tEventType m_type = 0;
    EventSubType m_subtype = kSubtypeKeyboard;
    uint64_t m_modifiers = 0;
    int32_t m_x = 0;
    int32_t m_y = 0;
    // The key code, the character, the mouse button (1 left, 2 right), or ten times the scroll distance.
    tKey m_key = 0;
    bool m_repeat = false;
    bool m_hardwareEvent = true;
    std::unique_ptr<IEventAttachment> m_attachment;
};
