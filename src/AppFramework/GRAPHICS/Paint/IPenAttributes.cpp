/*
 * Compares pen and brush settings field by field and converts a pen's dash pattern between numbers
 * and text. The two pattern functions are a pair: StringToCustomDashPattern reads what
 * CustomDashPatternToString writes, and neither touches a pen's own fields.
 */
#include "AppFramework/GRAPHICS/Paint/IPenAttributes.h"

#include <cstdio>
#include <cstdlib>

bool IPenAttributes::operator==(const IPenAttributes& o) const {
    // The dash pattern counts even when m_style is not kCustom, so two solid pens with different
    // stored patterns are unequal.
    return m_color == o.m_color && m_width == o.m_width && m_style == o.m_style &&
           m_alignment == o.m_alignment && m_capStyle == o.m_capStyle &&
           m_startArrowHead == o.m_startArrowHead && m_endArrowHead == o.m_endArrowHead &&
           m_joinStyle == o.m_joinStyle && m_dashCapStyle == o.m_dashCapStyle &&
           m_dashOffset == o.m_dashOffset && m_customDashPattern == o.m_customDashPattern &&
           m_antiAlias == o.m_antiAlias;
}

QXString<char> IPenAttributes::CustomDashPatternToString(const std::vector<float>& pattern) {
    QXString<char> text;
    char number[32];
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (i > 0)
            text += ",";
        // %g keeps six significant digits: 1.2345678 is written as 1.23457 and does not read back
        // exactly.
        std::snprintf(number, sizeof number, "%g", double(pattern[i]));
        text += number;
    }
    return text;
}

void IPenAttributes::StringToCustomDashPattern(const QXString<char>& text, std::vector<float>& pattern) {
    pattern.clear();
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end) {
        char* stop = nullptr;
        const float v = std::strtof(p, &stop);
        // Without a number strtof leaves stop at p; 0 is stored and the step below still moves on,
        // so "5,,2" gives 5, 0, 2.
        pattern.push_back(stop == p ? 0.0f : v);
        p = stop + 1; // exactly one character after each number
    }
}

bool IBrushAttributes::operator==(const IBrushAttributes& o) const {
    // The gradient fields count even when m_useGradient is false.
    return m_color == o.m_color && m_reserved1 == o.m_reserved1 && m_reserved2 == o.m_reserved2 &&
           m_reserved16 == o.m_reserved16 && m_antiAlias == o.m_antiAlias &&
           m_useGradient == o.m_useGradient && m_gradientType == o.m_gradientType &&
           m_gradientColor1 == o.m_gradientColor1 && m_gradientLoc1X == o.m_gradientLoc1X &&
           m_gradientLoc1Y == o.m_gradientLoc1Y && m_gradientColor2 == o.m_gradientColor2 &&
           m_gradientLoc2X == o.m_gradientLoc2X && m_gradientLoc2Y == o.m_gradientLoc2Y &&
           m_drawPoint1X == o.m_drawPoint1X && m_drawPoint1Y == o.m_drawPoint1Y &&
           m_drawPoint2X == o.m_drawPoint2X && m_drawPoint2Y == o.m_drawPoint2Y;
}
