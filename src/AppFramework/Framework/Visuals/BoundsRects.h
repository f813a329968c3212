// Rectangle helpers the canvas node and the layout frame share when they gather bounds.
#pragma once

#include <algorithm>

#include "AppFramework/Utils/tRect.h"

namespace boundsrects {

// Ordered (left at or before right, top at or above bottom) and not a single point: a rectangle that counts as
// bounds.
template <class T> bool isBounds(const tRect<T>& r) {
    return r.left <= r.right && r.top <= r.bottom && !(r.left == r.right && r.top == r.bottom);
}

// Grows `into` to cover `r`; `into` is replaced when it holds no bounds yet (`intoValid` false).
template <class T> void widen(tRect<T>& into, const tRect<T>& r, bool intoValid) {
    if (!intoValid) {
        into = r;
        return;
    }
    into.left = std::min(into.left, r.left);
    into.top = std::min(into.top, r.top);
    into.right = std::max(into.right, r.right);
    into.bottom = std::max(into.bottom, r.bottom);
}

} // namespace boundsrects
