// tPoint: a plain two-dimensional point, used with int and float coordinates.
#pragma once

template <class T>
struct tPoint {
    T x = 0;
    T y = 0;

    constexpr tPoint() = default;
    constexpr tPoint(T px, T py) : x(px), y(py) {}

    constexpr bool operator==(const tPoint&) const = default;
};
