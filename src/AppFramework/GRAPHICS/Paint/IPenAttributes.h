// IPenAttributes and IBrushAttributes: how outlines are stroked and closed shapes filled, held by value by
// shape nodes and exchanged as the compound properties "Pen" and "Paint".
#pragma once

#include <cstdint>
#include <vector>

#include "AppFramework/GRAPHICS/Paint/AGraphicAttributes.h"
#include "AppFramework/GRAPHICS/Paint/IRGB.h"

class IPenAttributes : public AGraphicAttributes {
public:
    enum tDashStyle : int32_t { kSolid = 0, kDash = 1, kDot = 2, kDashDot = 3, kDashDotDot = 4, kCustom = 5 };

    IRGB m_color{0, 0, 0, 255};
    uint16_t m_width = 1;
    int32_t m_style = kSolid;
    int32_t m_alignment = 0;
    int32_t m_capStyle = 0;
    bool m_startArrowHead = false;
    bool m_endArrowHead = false;
    int32_t m_joinStyle = 0;
    int32_t m_dashCapStyle = 0;
    float m_dashOffset = 0.0f;
    std::vector<float> m_customDashPattern;
    bool m_antiAlias = true;

    // Every field, exactly (a NaN offset never equals).
    bool operator==(const IPenAttributes& o) const;
    bool operator!=(const IPenAttributes& o) const { return !(*this == o); }

    // The elements as "%g" numbers joined by ","; empty for an empty pattern.
    static QXString<char> CustomDashPatternToString(const std::vector<float>& pattern);
    // Replaces `pattern` with the numbers of `text`, skipping exactly one character after each.
    static void StringToCustomDashPattern(const QXString<char>& text, std::vector<float>& pattern);
};

class IBrushAttributes : public AGraphicAttributes {
public:
    IRGB m_color{255, 255, 255, 255};
    uint64_t m_reserved64 = 0;
    uint32_t m_reserved1 = 0;
    uint32_t m_reserved2 = 0;
    uint16_t m_reserved16 = 0;
    bool m_antiAlias = true;
    bool m_useGradient = false;
    int16_t m_gradientType = 0;
    IRGB m_gradientColor1{0, 0, 0, 255};
    float m_gradientLoc1X = -100.0f, m_gradientLoc1Y = 0.0f;
    IRGB m_gradientColor2{255, 255, 255, 255};
    float m_gradientLoc2X = 100.0f, m_gradientLoc2Y = 0.0f;
    float m_drawPoint1X = -100.0f, m_drawPoint1Y = 0.0f;
    float m_drawPoint2X = 100.0f, m_drawPoint2Y = 0.0f;

    // Every field but the reserved 64 bits.
    bool operator==(const IBrushAttributes& o) const;
    bool operator!=(const IBrushAttributes& o) const { return !(*this == o); }
};
