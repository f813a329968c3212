// Dimensions: a width and a height.
#pragma once

template <class T> struct Dimensions {
    T width{};
    T height{};
};
