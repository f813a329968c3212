#include "Platform/ClickCounter.h"

#include <cstdlib>

namespace Platform {

int ClickCounter::press(int button, uint32_t time, int x, int y) {
    if (button < 1 || button > kButtons)
        return 0;
    Last& last = m_last[button - 1];
    // Unsigned difference: right across the clock's wrap; a stamp before the last press (a clock that went
    // back) is far in the future, so it starts a new click.
    const bool further = last.clicks > 0 && time - last.time <= m_intervalMs &&
                         std::abs(x - last.x) <= m_radius && std::abs(y - last.y) <= m_radius;
    last.clicks = further ? (last.clicks < 255 ? last.clicks + 1 : 255) : 1;
    last.time = time;
    last.x = x;
    last.y = y;
    return last.clicks;
}

int ClickCounter::clicks(int button) const {
    return button < 1 || button > kButtons ? 0 : m_last[button - 1].clicks;
}

} // namespace Platform
