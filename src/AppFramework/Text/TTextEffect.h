// The text effects: how the selected characters of a run are drawn. A text run assigns its own style to the
// effect, then calls setupDraw, drawEffect, draws the selected part and calls cleanupDraw; the effect changes
// the shared font renderer's colours and modes in between and puts them back at the end.
// TSelectionEffect: inverse video (the multi-line edit's selection). TRowSelectionEffect: whole rows in the
// list's selection colours (installed by TListRenderContext). THiLiteWordEffect: a coloured highlight, with
// or without keeping the text colour (both edits).
#pragma once

#include "AppFramework/GRAPHICS/Paint/IRGB.h"
#include "AppFramework/GRAPHICS/Text/IFontDesc.h"
#include "AppFramework/Text/Api/TSelection.h"

class APrimitiveRenderer2d;
class APrimitiveRendererFont;
class TTextRenderContext;

class TTextEffect {
public:
    explicit TTextEffect(const TSelection& selection) : m_selection(selection) {}
    TTextEffect(const TSelection& selection, const IFontStyle& style)
        : m_style(style), m_selection(selection) {}
    TTextEffect(const TTextEffect&) = delete;
    TTextEffect& operator=(const TTextEffect&) = delete;
    virtual ~TTextEffect() = default;

    virtual void setupDraw(TTextRenderContext& ctx, APrimitiveRendererFont* font) = 0;
    virtual void drawEffect(TTextRenderContext& ctx, APrimitiveRenderer2d* r2d) = 0;
    virtual void cleanupDraw(TTextRenderContext& ctx, APrimitiveRendererFont* font) = 0;
    // The fill of an inline graphic inside the selection.
    virtual const IRGB& getBGColor() const = 0;

    // The style of the run being drawn.
    const IFontStyle& GetStyle() const noexcept { return m_style; }
    void SetStyle(const IFontStyle& style) { m_style = style; }
    // The range, in the positions of the whole content drawn; owners may move it between draws.
    const TSelection& GetSelection() const noexcept { return m_selection; }
    void SetSelection(const TSelection& selection) { m_selection = selection; }

protected:
    IFontStyle m_style;
    TSelection m_selection;
};

class TSelectionEffect : public TTextEffect {
public:
    // The graphic background stays opaque black (the base of the row selection).
    explicit TSelectionEffect(const TSelection& selection) : TTextEffect(selection) {}
    // The graphic background is the style's text colour.
    TSelectionEffect(const TSelection& selection, const IFontStyle& style)
        : TTextEffect(selection, style), m_graphicBGColor(style.m_textColor) {}

    // Inverted text colour; the glyphs' own background off (the fill comes from drawEffect).
    void setupDraw(TTextRenderContext& ctx, APrimitiveRendererFont* font) override;
    // Fills the effect rectangle with the inverted background colour.
    void drawEffect(TTextRenderContext& ctx, APrimitiveRenderer2d* r2d) override;
    // The style's text colour and transparent flag back.
    void cleanupDraw(TTextRenderContext& ctx, APrimitiveRendererFont* font) override;
    const IRGB& getBGColor() const override { return m_graphicBGColor; }

    // Red, green and blue replaced by 255 minus each; alpha kept.
    static IRGB Inverted(const IRGB& c);

protected:
    bool m_savedTransparent = false;
    IRGB m_graphicBGColor;
};

class TRowSelectionEffect : public TSelectionEffect {
public:
    TRowSelectionEffect(const TSelection& selection, const IRGB& textColor, const IRGB& backgroundColor)
        : TSelectionEffect(selection), m_textColor(textColor), m_backgroundColor(backgroundColor) {}

    // The row colours on an opaque background; the renderer's colours and the style's flag are kept.
    void setupDraw(TTextRenderContext& ctx, APrimitiveRendererFont* font) override;
    // Fills the context's rectangle (a row narrows it to its box): the whole row.
    void drawEffect(TTextRenderContext& ctx, APrimitiveRenderer2d* r2d) override;
    // Puts back the colours and the transparent flag, as the other effects do.
    void cleanupDraw(TTextRenderContext& ctx, APrimitiveRendererFont* font) override;
    // The row's background, so that an inline graphic of a selected row is filled like the row.
    const IRGB& getBGColor() const override { return m_backgroundColor; }

    const IRGB& GetTextColor() const noexcept { return m_textColor; }
    const IRGB& GetBackgroundColor() const noexcept { return m_backgroundColor; }

private:
    IRGB m_textColor;
    IRGB m_backgroundColor;
    bool m_savedRowTransparent = false;
    IRGB m_savedTextColor;
    IRGB m_savedBGColor;
};

class THiLiteWordEffect : public TTextEffect {
public:
    THiLiteWordEffect(const TSelection& selection, const IRGB& textColor, const IRGB& backgroundColor,
                      bool transparentMode, bool keepTextColor)
        : TTextEffect(selection), m_textColor(textColor), m_backgroundColor(backgroundColor),
          m_transparentMode(transparentMode), m_keepTextColor(keepTextColor) {}

    void setupDraw(TTextRenderContext& ctx, APrimitiveRendererFont* font) override;
    // Nothing: the background comes from the renderer's background colour.
    void drawEffect(TTextRenderContext&, APrimitiveRenderer2d*) override {}
    void cleanupDraw(TTextRenderContext& ctx, APrimitiveRendererFont* font) override;
    const IRGB& getBGColor() const override { return m_backgroundColor; }

private:
    bool m_savedTransparent = false;
    IRGB m_textColor;
    IRGB m_backgroundColor;
    bool m_transparentMode;
    bool m_keepTextColor;
    IRGB m_savedTextColor;
    IRGB m_savedBGColor;
};
