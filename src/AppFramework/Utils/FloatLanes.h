// FloatLanes: four or two floats compared with one vector comparison, giving the answers of the float
// comparison itself (a NaN never equal, +0 equal to -0), for checks asked of every child of a large pass (an
// unchanged rectangle, location or transform).
#pragma once

#include <cstdint>

namespace floatlanes {

using Four = float __attribute__((vector_size(16)));
using Two = float __attribute__((vector_size(8)));

// Whether every lane of x compares equal to the same lane of y.
inline bool AllEqual(const Four& x, const Four& y) {
    const auto same = x == y; // all bits set in a lane that compares equal
    uint64_t lanes[2];
    __builtin_memcpy(lanes, &same, sizeof lanes);
    return (lanes[0] & lanes[1]) == ~uint64_t(0);
}

inline bool AllEqual(const Two& x, const Two& y) {
    const auto same = x == y;
    uint64_t lanes = 0;
    __builtin_memcpy(&lanes, &same, sizeof lanes);
    return lanes == ~uint64_t(0);
}

} // namespace floatlanes
