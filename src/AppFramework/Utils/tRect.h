// tRect: a plain rectangle, used with int and float coordinates. Right and bottom lie outside the rectangle.
#pragma once

#include <type_traits>

template <class T>
struct tRect {
    T left = 0;
    T top = 0;
    T right = 0;
    T bottom = 0;

    constexpr tRect() = default;
    constexpr tRect(T l, T t, T r, T b) : left(l), top(t), right(r), bottom(b) {}

    constexpr T Width() const { return right - left; }
    constexpr T Height() const { return bottom - top; }
    // No area: right at or before left, or bottom at or above top.
    constexpr bool IsEmpty() const { return right <= left || bottom <= top; }

    constexpr bool operator==(const tRect&) const = default;

    // The process-wide all-zero rectangle (rectEmpty), the bounds of an empty group.
    static const tRect& GetEmptyRect()
        requires std::is_same_v<T, float>;
};

inline constexpr tRect<float> rectEmpty{0.0f, 0.0f, 0.0f, 0.0f};

template <class T>
const tRect<T>& tRect<T>::GetEmptyRect()
    requires std::is_same_v<T, float>
{
    return rectEmpty;
}
