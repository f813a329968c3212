// The keys, buttons and limits of the multi-line edit's input, and the small helpers both of its key schemes
// use (UIMultiLineEditInput.cpp and UIMultiLineEditKeys1.cpp).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>

#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Text/Api/TSelection.h"
#include "Utils/Text/StringConversion.h"

namespace mleinput {

enum : int32_t {
    kPageUp = 33,
    kPageDown = 34,
    kEnd = 35,
    kHome = 36,
    kLeft = 37,
    kUp = 38,
    kRight = 39,
    kDown = 40,
    kDelete = 46,
    kSelectAll = 65,
    kCopy = 67,
    kPaste = 86,
    kCut = 88
};
enum : unsigned { kBackspace = 8, kTab = 9, kReturn = 13, kEscape = 27 };
constexpr tKey kLeftButton = 1;
constexpr tKey kRightButton = 2;
constexpr tKey kMiddleButton = 4;
constexpr int64_t kTripleClickMs = 499;
constexpr int32_t kWheelStep = 10;

inline int32_t lengthOf(const TSelection& s) {
    return std::abs(s.End() - s.Begin());
}

inline TSelection ordered(const TSelection& s) {
    return TSelection(std::min(s.Begin(), s.End()), std::max(s.Begin(), s.End()));
}

inline bool shift(const IEvent* event) {
    return event != nullptr && (event->m_modifiers & IEvent::kModShift) != 0;
}

// The first character of a script's answer, which is UTF-8 text; 0 for an empty or malformed one.
inline unsigned firstCodePoint(const QXString<char>& text) {
    if (text.empty())
        return 0;
    const QXString<wchar_t> wide = StringConversion::Utf8ToWide(std::string(text));
    return wide.empty() ? 0u : unsigned(wide[0]);
}

} // namespace mleinput
