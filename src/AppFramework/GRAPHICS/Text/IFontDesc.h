// IFontDesc and IFontStyle: a font description (face, size, leading, angle, language, effects) and the style
// that text is drawn in (colours, transparency, alignments, render style with an outline record).
#pragma once

#include <cstdint>
#include <memory>

#include "AppFramework/GRAPHICS/Paint/IRGB.h"

class IFontDesc {
public:
    // A value derived from the description (emptied whenever the face, size or angle changes).
    QXString<char> m_derived;
    QXString<char> m_faceName{"Arial"};
    int32_t m_pointSize = 10;
    int32_t m_leading = 0;
    float m_angle = 0.0f;
    int32_t m_language = 0;
    uint8_t m_effects = 0;

    bool operator==(const IFontDesc& o) const {
        return m_faceName == o.m_faceName && m_pointSize == o.m_pointSize && m_leading == o.m_leading &&
               m_angle == o.m_angle && m_language == o.m_language && m_effects == o.m_effects;
    }
};

class IFontStyle {
public:
    IFontStyle() = default;
    IFontStyle(const IFontStyle& o);
    IFontStyle& operator=(const IFontStyle& o);
    // Equal colours, transparency, alignments, render style and outline.
    bool operator==(const IFontStyle& o) const {
        return m_textColor == o.m_textColor && m_backgroundColor == o.m_backgroundColor &&
               m_transparent == o.m_transparent && m_horzAlign == o.m_horzAlign && m_vertAlign == o.m_vertAlign &&
               m_renderStyle == o.m_renderStyle && GetLineWidth() == o.GetLineWidth() &&
               GetLineStyle() == o.GetLineStyle();
    }

    IRGB m_textColor{0, 0, 0, 255};
    IRGB m_backgroundColor{255, 255, 255, 255};
    bool m_transparent = true;
    int32_t m_horzAlign = 0;
    int32_t m_vertAlign = 0;

    int32_t GetRenderStyle() const { return m_renderStyle; }
    // A render style other than 0 keeps an outline record (width 1, style 0 when new); 0 frees it.
    void SetRenderStyle(int32_t style);
    uint16_t GetLineWidth() const { return m_outline ? m_outline->width : 1; }
    void SetLineWidth(uint16_t width);
    int32_t GetLineStyle() const { return m_outline ? m_outline->style : 0; }
    void SetLineStyle(int32_t style);

private:
    struct Outline {
        uint16_t width = 1;
        int32_t style = 0;
    };
    int32_t m_renderStyle = 0;
    std::unique_ptr<Outline> m_outline;
};
