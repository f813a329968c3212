// Presses counted into clicks by their time stamps: within the interval and the radius of the button's last
// press a further click, else a first one; each button apart; across the wrap of the window system's clock.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/ClickCounter.h"

namespace clickcountertest {

struct Press {
    int button;
    uint32_t time;
    int x, y;
};

TEST(ClickCounter, CountsPressesByTheirStamps) {
    struct Case {
        const char* name;
        std::vector<Press> presses;
        std::vector<int> clicks;
    } cases[] = {
        {"one press", {{1, 1000, 10, 10}}, {1}},
        {"a double click", {{1, 1000, 10, 10}, {1, 1200, 10, 10}}, {1, 2}},
        {"a triple click", {{1, 1000, 10, 10}, {1, 1200, 11, 9}, {1, 1400, 12, 8}}, {1, 2, 3}},
        {"at the interval's end", {{1, 1000, 10, 10}, {1, 1500, 10, 10}}, {1, 2}},
        {"just past the interval (two clicks read together)", {{1, 1000, 10, 10}, {1, 1501, 10, 10}}, {1, 1}},
        {"a second apart", {{1, 1000, 10, 10}, {1, 2000, 10, 10}, {1, 2100, 10, 10}}, {1, 1, 2}},
        {"at the radius", {{1, 1000, 10, 10}, {1, 1100, 42, -22}}, {1, 2}},
        {"beyond the radius", {{1, 1000, 10, 10}, {1, 1100, 43, 10}}, {1, 1}},
        {"another button", {{1, 1000, 10, 10}, {3, 1100, 10, 10}, {1, 1200, 10, 10}}, {1, 1, 2}},
        {"across the clock's wrap", {{1, 0xFFFFFF00u, 10, 10}, {1, 0x00000010u, 10, 10}}, {1, 2}},
        {"a stamp before the last", {{1, 5000, 10, 10}, {1, 4900, 10, 10}}, {1, 1}},
        {"buttons out of range", {{0, 1000, 10, 10}, {9, 1000, 10, 10}}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Platform::ClickCounter counter(500, 32);
        std::vector<int> clicks;
        for (const Press& p : c.presses)
            clicks.push_back(counter.press(p.button, p.time, p.x, p.y));
        EXPECT_EQ(clicks, c.clicks);
    }
}

TEST(ClickCounter, AReleaseCarriesItsPresssClicksAndTheLimitsCanChange) {
    Platform::ClickCounter counter(500, 32);
    EXPECT_EQ(counter.clicks(1), 0) << "no press yet";
    counter.press(1, 100, 0, 0);
    counter.press(1, 300, 0, 0);
    EXPECT_EQ(counter.clicks(1), 2);
    EXPECT_EQ(counter.clicks(3), 0);
    // A test's own double-click time (SDL_MOUSE_DOUBLE_CLICK_TIME) takes effect at the next press.
    counter.setLimits(5000, 32);
    EXPECT_EQ(counter.press(1, 4000, 0, 0), 3);
    counter.setLimits(500, 0);
    EXPECT_EQ(counter.press(1, 4100, 1, 0), 1) << "a radius of 0 takes only the same pixel";
}

} // namespace clickcountertest
