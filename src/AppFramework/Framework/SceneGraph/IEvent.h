// IEvent: an input event as the scene graph sees it; the runtime's event model fills and extends it.
#pragma once

#include <cstdint>

struct IEvent {
    // 0 press, 1 release, 2 pointer move, 3 character, 10 and 18 double-click press and release, ...
    int32_t m_type = 0;
    // 0 mouse, 2 keyboard.
    int32_t m_subtype = 0;
    // The key code, or the mouse button (1 left, 2 right).
    int32_t m_key = 0;
};
