// The contexts passed down the rich-text tree: TTextRenderContext for drawing (draw context, transform,
// rectangle, running counters, an optional effect) with the pixel-snapping rule all rich text is drawn by;
// TListRenderContext, a render context that selects whole rows of a list and owns its row-selection effect;
// and TTextUpdateContext for measuring and layout.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "AppFramework/GRAPHICS/Paint/IRGB.h"
#include "AppFramework/Text/Api/TSelection.h"
#include "AppFramework/Utils/tRect.h"

class APrimitiveRenderer2d;
class APrimitiveRendererFont;
class IDrawContext;
class TTextEffect;
class UIScreenComponent;

class TTextRenderContext {
public:
    enum DrawMode : uint32_t { kBackgroundPass = 0, kTextPass = 1, kBothPasses = 2 };

    TTextRenderContext(IDrawContext& drawContext, const ITransform2d& transform, const tRect<float>& rect,
                       const TCursor* cursor, TTextEffect* effect, bool preDraw)
        : m_drawContext(drawContext), m_cursor(cursor), m_effect(effect), m_transform(transform),
          m_rect(rect), m_preDraw(preDraw) {}
    TTextRenderContext(const TTextRenderContext&) = default;
    TTextRenderContext& operator=(const TTextRenderContext&) = delete;
    virtual ~TTextRenderContext() = default;

    // The part of the effect's selection that concerns the run being drawn: the selection less the index
    // offset, each end raised to 0. Without an effect `out` stays as it is.
    virtual void getIndexSel(TSelection& out) const;

    // Whether a run applies the effect: there is one, and the owner has the focus or the effect shows anyway.
    bool effectApplies() const noexcept {
        return m_effect != nullptr && (m_focused || m_showEffectWithoutFocus);
    }

    // Under the identity or a pure translation the translated coordinates are rounded down to whole pixels
    // and drawn without a transform; otherwise the coordinates go unchanged with the transform. The fill uses
    // the 2-D renderer's current brush; the text the font renderer's current font, style and colours.
    static void drawRectFillPreserveSnap(APrimitiveRenderer2d* r2d, const tRect<float>& rect,
                                         const ITransform2d& xf);
    static void drawTextPreserveSnap(APrimitiveRendererFont* font, float x, float y, const ITransform2d& xf,
                                     const wchar_t* text, unsigned count, unsigned start);

    IDrawContext& m_drawContext;
    // The origin cursor: a text run takes its position as the first character it shows.
    const TCursor* m_cursor;
    TTextEffect* m_effect;
    ITransform2d m_transform;
    // The rectangle of the selected characters while a run draws them.
    tRect<float> m_effectRect;
    tRect<float> m_rect;
    // The background of highlighted runs of the later run classes, while focused.
    IRGB m_highlightColor{255, 255, 0, 255};
    bool m_focused = true;
    bool m_showEffectWithoutFocus = false;
    uint32_t m_drawMode = kBothPasses;
    // The position, in the effect selection's coordinates, of the first character of the run being drawn.
    uint32_t m_indexOffset = 0;
    bool m_preDraw;
    uint32_t m_rowIndex = 0;
};

class TListRenderContext : public TTextRenderContext {
public:
    // Pre-drawing on; a row-selection effect with an empty selection in the given colours (white text on
    // black without them), owned and installed.
    TListRenderContext(IDrawContext& drawContext, const ITransform2d& transform, const tRect<float>& rect,
                       const std::list<unsigned int>& selectedRows, const IRGB* textColor,
                       const IRGB* backgroundColor, const TCursor* cursor);
    TListRenderContext(const TListRenderContext&) = delete;
    ~TListRenderContext() override;

    // Every run of a selected row is selected whole: (0, 2147483647); other rows leave `out` as it is.
    void getIndexSel(TSelection& out) const override;

    const std::list<unsigned int>& GetSelectedRows() const noexcept { return m_selectedRows; }

private:
    std::list<unsigned int> m_selectedRows;
    std::unique_ptr<TTextEffect> m_rowEffect;
};

// Plain value: the component laid out, its layout rectangle, the origin cursor (may be null), the rows to
// update (first row all ones: every row) and the tab width in spaces.
class TTextUpdateContext {
public:
    static constexpr uint32_t kAllRows = 0xFFFFFFFFu;

    TTextUpdateContext(UIScreenComponent* owner, const tRect<float>& rect, const TCursor* cursor,
                       uint32_t firstRow, uint32_t rowCount, uint32_t tabSize)
        : m_owner(owner), m_rect(rect), m_cursor(cursor), m_firstRow(firstRow), m_rowCount(rowCount),
          m_tabSize(tabSize) {}

    UIScreenComponent* m_owner;
    tRect<float> m_rect;
    const TCursor* m_cursor;
    uint32_t m_firstRow;
    uint32_t m_rowCount;
    uint32_t m_tabSize;
};
