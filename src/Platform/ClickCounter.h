// Platform::ClickCounter: counts a button's presses into single, double and triple clicks by the times the
// window system stamped on them, not by when the program reads them. A busy program reads a learner's two
// clicks a second apart in one go, and a double click whose second press it reads late; counted by the
// reading time, the first became a double click and the second two single ones.
#pragma once

#include <cstdint>

namespace Platform {

class ClickCounter {
public:
    // A press follows the button's last press as a further click when it comes at most `intervalMs` after it
    // and at most `radius` pixels away from it, in each direction.
    ClickCounter(uint32_t intervalMs, int radius) : m_intervalMs(intervalMs), m_radius(radius) {}

    void setLimits(uint32_t intervalMs, int radius) {
        m_intervalMs = intervalMs;
        m_radius = radius;
    }
    // The press of `button` (1 to kButtons) stamped at `time` (milliseconds of the window system's clock,
    // which wraps around) at window position (x, y): the clicks it makes, 1 for a first click. 0 for a button
    // out of range.
    int press(int button, uint32_t time, int x, int y);
    // The clicks of the button's last press, which its release carries; 0 before any press or out of range.
    int clicks(int button) const;

    static constexpr int kButtons = 8;

private:
    struct Last {
        uint32_t time = 0;
        int x = 0, y = 0;
        int clicks = 0;
    };
    uint32_t m_intervalMs;
    int m_radius;
    Last m_last[kButtons];
};

} // namespace Platform
