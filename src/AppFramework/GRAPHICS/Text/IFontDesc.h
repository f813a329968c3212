// IFontDesc and IFontStyle: a font description (face, size, leading, angle, language, effects) and the style
// that text is drawn in (colours, transparency, alignments, render style with an outline record).
#pragma once

#include <cstdint>
#include <memory>

#include "AppFramework/GRAPHICS/Paint/IRGB.h"

class IFontDesc {
public:
    IFontDesc() = default;
    IFontDesc(int32_t pointSize, int32_t leading, uint8_t effects, float angle, int32_t language)
        : m_pointSize(pointSize), m_leading(leading), m_angle(angle), m_language(language),
          m_effects(effects) {}
    IFontDesc(const QXString<char>& faceName, int32_t pointSize, int32_t leading, uint8_t effects,
              float angle, int32_t language)
        : m_faceName(faceName), m_pointSize(pointSize), m_leading(leading), m_angle(angle),
          m_language(language), m_effects(effects) {}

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
    // A render style other than 0 gets a fresh outline record (width 1, style 0).
    IFontStyle(const IRGB& textColor, const IRGB& backgroundColor, bool transparent, int32_t horzAlign,
               int32_t vertAlign, int32_t renderStyle);
    // Equal colours, transparency, alignments and render style, and, for a render style other than 0, equal
    // line widths and line styles.
    bool operator==(const IFontStyle& o) const {
        return m_transparent == o.m_transparent && m_horzAlign == o.m_horzAlign &&
               m_vertAlign == o.m_vertAlign && m_textColor == o.m_textColor &&
               m_backgroundColor == o.m_backgroundColor && m_renderStyle == o.m_renderStyle &&
               (m_renderStyle == 0 ||
                (GetLineWidth() == o.GetLineWidth() && GetLineStyle() == o.GetLineStyle()));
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
    // Switches a style of render style 0 to render style 3 (with a fresh record) first.
    void SetLineWidth(uint16_t width);
    int32_t GetLineStyle() const { return m_outline ? m_outline->style : 0; }
    // As SetLineWidth.
    void SetLineStyle(int32_t style);

private:
    void ensureOutlineForLine();

    struct Outline {
        uint16_t width = 1;
        int32_t style = 0;
    };
    int32_t m_renderStyle = 0;
    std::unique_ptr<Outline> m_outline;
};
