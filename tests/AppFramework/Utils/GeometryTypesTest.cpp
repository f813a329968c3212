/*
 * Checks the rectangle and point types in two ways. Static assertions pin the memory layout, so a
 * reordered or added field stops the build, and the tests cover size, emptiness and the shared
 * empty rectangle at run time.
 */
#include <cstddef>
#include <type_traits>

#include <gtest/gtest.h>

#include "AppFramework/Utils/tPoint.h"
#include "AppFramework/Utils/tRect.h"

namespace geometrytypestest {


// Stored values and raw copies rely on these being plain fields in this order.
static_assert(std::is_trivially_copyable_v<tRect<int>> && std::is_standard_layout_v<tRect<float>>);
static_assert(sizeof(tRect<int>) == 16 && offsetof(tRect<int>, left) == 0 && offsetof(tRect<int>, top) == 4 &&
              offsetof(tRect<int>, right) == 8 && offsetof(tRect<int>, bottom) == 12);
static_assert(sizeof(tPoint<float>) == 8 && offsetof(tPoint<float>, y) == 4);

TEST(tRect, WidthHeightAndEmptiness) {
    struct Case {
        tRect<int> r;
        int width, height;
        bool empty;
    };
    // Width is right - left and is not clamped: 2 - 5 = -3 for the crossed rectangle. A zero or
    // negative side makes the rectangle empty.
    const Case cases[] = {
        {{0, 0, 10, 5}, 10, 5, false}, {{-4, -2, -1, 3}, 3, 5, false},
        {{3, 3, 3, 9}, 0, 6, true},   // right on left: no area
        {{0, 7, 10, 7}, 10, 0, true}, // bottom on top
        {{5, 0, 2, 4}, -3, 4, true},  // crossed
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.r.Width(), c.width);
        EXPECT_EQ(c.r.Height(), c.height);
        EXPECT_EQ(c.r.IsEmpty(), c.empty);
    }
    // Sides below 1 still count as area; rounding them to whole numbers would make this rectangle
    // empty.
    EXPECT_TRUE(tRect<float>(0.5f, 0.5f, 0.75f, 0.6f).IsEmpty() == false);
}

TEST(tRect, EmptyRectIsOneSharedZeroRectangle) {
    const tRect<float>& a = tRect<float>::GetEmptyRect();
    // Addresses are compared, not values, since equal copies would pass a value check.
    EXPECT_EQ(&a, &tRect<float>::GetEmptyRect());
    EXPECT_EQ(&a, &rectEmpty);
    EXPECT_EQ(a, tRect<float>(0, 0, 0, 0));
    EXPECT_TRUE(a.IsEmpty());
}


} // namespace geometrytypestest
