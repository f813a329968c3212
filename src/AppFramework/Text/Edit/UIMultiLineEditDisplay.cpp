// The multi-line edit's layout, drawing, scrolling by rows, scroll bar, caret placement, word highlight and
// the mapping between pixels and text positions. Every query brings the content up to date first.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <strings.h>

#include "AppFramework/Communication/Api/IAutomationMgr.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/TheRuntime.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/AVisual.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRendererFont.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/Text/Edit/UIMultiLineEdit.h"
#include "AppFramework/Text/Edit/UITextCursor.h"
#include "AppFramework/Text/TRow.h"
#include "AppFramework/Text/TTextEffect.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "AppFramework/UI/Scrolling/IScrollerRequests.h"
#include "AppFramework/UI/Scrolling/UIScrollbar.h"
#include "Utils/Text/StringConversion.h"
#include "Utils/Text/UniqueString.h"

namespace {

// Lays out, draws and scrolls the edit's text and translates between canvas pixels and text
// positions. Most queries first let the content object bring itself up to date, then read its
// active column, content rectangle and scroll position, whose y is the index of the first row
// shown. Here the scroll position changes in ScrollTo, which marks the content dirty and raises a
// refresh flag that the next UpdateTraversal consumes in updateScrolling. mapCursorToPixels and
// pixelsToCursor convert in the two directions, and scrolling, caret placement and hit testing
// build on them. Checks of m_contentVersion give the older content generations their own
// behaviour.
constexpr int kScrollbarSearchDepth = 1000;
constexpr float kCaretLeftMargin = 1.5f;
constexpr float kCaretRightMargin = 2.0f;
constexpr float kScrollbarPage = 10.0f;

bool mleCommandIs(const QXString<char>& name, const char* text) {
    return strcasecmp(name.c_str(), text) == 0;
}

} // namespace

unsigned UIMultiLineEdit::getRow(const TCursor& position) {
    m_content->updateIfDirty();
    return m_content->activeColumn().GetRow(position);
}

// The update runs only under size constraints. Otherwise the stored position is returned as it
// stands, without forcing a pending layout.
tPoint<int> UIMultiLineEdit::GetScroll() {
    if (m_content->sizeToConstraints())
        m_content->updateIfDirty();
    return m_content->scrollPosition();
}

// Only x is clamped, to 0..GetRange(), where the upper end is the place after the last character;
// y is kept as given. The view does not scroll, so a caller that needs the caret visible calls
// ScrollToCursor afterwards.
void UIMultiLineEdit::MoveCursor(const TCursor& cursor) {
    m_cursor = cursor;
    m_cursor.x = std::clamp(m_cursor.x, 0, GetRange());
    markRedraw();
}

// Traversals

void UIMultiLineEdit::UpdateTraversal(const IUpdateContext& ctx) {
    const unsigned r0 = getRow(m_cursor);
    if (m_contentVersion >= 1) {
        // The request is a one-shot, but it stays set until the edit accepts a caret and holds it,
        // so a request made before focus arrives is still served later.
        if (m_scrollToCaret && m_acceptCursor && holdsTextCursor()) {
            m_scrollToCaret = false;
            ScrollToCursor();
        }
        // The text may have shrunk since the last pass and left the scroll position beyond the
        // last row. With 5 rows and a first row of 8, ScrollTo moves to row 4; with no rows, the
        // inner max turns -1 into 0.
        const int rows = int(m_content->activeColumn().GetRowCount());
        const int first = m_content->scrollPosition().y;
        if (first >= rows)
            ScrollTo(0, std::max(rows - 1, 0), false, true);
        else if (first < 0)
            ScrollTo(0, 0, false, true);
    }
    updateScrolling();
    const unsigned r1 = getRow(m_cursor);
    // In the first-generation column a row break counts as a position: a reflow that moves the caret to
    // another row shifts it.
    if (r1 != r0 && m_contentVersion < 1)
        offsetACursor(m_cursor, int(r1) - int(r0));
    if (holdsTextCursor())
        updateCursor();
    UIScreenComponent::UpdateTraversal(ctx);
}

bool UIMultiLineEdit::WorldBoundsTraversal(IWorldBoundsTraversalContext& ctx) {
    const bool changed = UIScreenComponent::WorldBoundsTraversal(ctx);
    if (changed)
        m_content->markPendingOnly();
    return changed;
}

// A redraw that the content has asked for is picked up before the base traversal runs. The scroll
// bar is refreshed with it, since its range depends on the row count.
void UIMultiLineEdit::WorldToCanvasTraversal(IWorldToCanvasTraversalContext& ctx) {
    if (m_content->takeRedrawPending()) {
        markRedraw();
        m_scrollbarRefresh = true;
    }
    UIScreenComponent::WorldToCanvasTraversal(ctx);
}

void UIMultiLineEdit::onActiveTraversal(bool active) {
    UIScreenComponent::onActiveTraversal(active);
    if (active) {
        // The bar is looked up among the descendants by name, and both the type tag and the cast
        // must agree before it is kept. A failed search leaves an earlier m_vbar as it was, for
        // example one attached through OnCommand.
        ISceneGNode* found = SearchForDescendant(kScrollbarSearchDepth, UniqueString::Get("Scrollbar"));
        if (found != nullptr && found->GetType() == kScrollbarType) {
            if (auto* bar = dynamic_cast<UIScrollbar*>(found)) {
                m_vbar = bar;
                m_scrollbarRefresh = true;
            }
        }
    }
    if (theRuntime == nullptr || !theRuntime->IsAutomationAllowed())
        return;
    if (active)
        IAutomationMgr::installed().RegisterControl(this);
    else
        IAutomationMgr::installed().UnregisterControl(this);
}

// With scaling and rotation off, only the centre goes through the transform and the size is kept.
// A rectangle 0..100 by 0..20 under a scale of 2 has its centre moved from (50, 10) to (100, 20)
// and becomes 50..150 by 10..30.
tRect<float> UIMultiLineEdit::XformRectWorldToCanvas(const tRect<float>& rect, const ITransform2d& xf) {
    if (m_allowScalingAndRotation)
        return UIScreenComponent::XformRectWorldToCanvas(rect, xf);
    // The text stays upright and unscaled, centred where the transformed centre falls.
    if (xf.m_flags <= ITransform2d::kTranslate)
        return tRect<float>(rect.left + xf.tx, rect.top + xf.ty, rect.right + xf.tx, rect.bottom + xf.ty);
    tPoint<float> centre((rect.left + rect.right) * 0.5f, (rect.top + rect.bottom) * 0.5f);
    xf.Transform(centre);
    const float hw = (rect.right - rect.left) * 0.5f, hh = (rect.bottom - rect.top) * 0.5f;
    return tRect<float>(centre.x - hw, centre.y - hh, centre.x + hw, centre.y + hh);
}

// Returns false from the early checks, before any drawing state is touched. After those checks the
// clip, the alpha and both colour keys are changed and both renderers are begun, so a new exit
// further down would have to undo all of this as the end of the method does.
bool UIMultiLineEdit::DrawTraversal(IDrawContext& dc) {
    const tRect<float> world = GetFinalizedWorldRect();
    const ITransform2d& xf = m_lastWorldTransform;
    const tRect<float> canvas = XformRectWorldToCanvas(world, xf);
    // Saturated: a record may give any size.
    tRect<int> box = CanvasPixels(canvas, true);
    if (box.left == box.right && box.top == box.bottom)
        return false;
    IArtistCommune* commune = dc.m_commune;
    if (commune == nullptr)
        return false;
    const tRect<int> clip = commune->GetClipRect();
    // The box is moved by the drawing origin and then cut to the clip already in force, so the
    // edit can narrow its parent's clip but not widen it.
    box = tRect<int>(std::max(box.left + dc.m_originX, clip.left), std::max(box.top + dc.m_originY, clip.top),
                     std::min(box.right + dc.m_originX, clip.right),
                     std::min(box.bottom + dc.m_originY, clip.bottom));
    if (box.right <= box.left || box.bottom <= box.top)
        return false;
    APrimitiveRendererFont* font = APrimitiveRendererFont::Of(commune);
    APrimitiveRenderer2d* r2d = commune->GetPrimitiveDrawer();
    if (font == nullptr || r2d == nullptr)
        return false;

    // The render context gets only a raw pointer to the effect. The owner of the temporary
    // selection effect is therefore declared at method level, where it outlives the drawing. An
    // explicit highlight takes the place of the selection's effect; the two are not drawn
    // together.
    std::unique_ptr<TSelectionEffect> selectionEffect;
    TTextEffect* effect = m_hiliteEffect.get();
    if (effect == nullptr) {
        IFontStyle style;
        style.m_textColor = m_selectionBGColor;
        style.m_backgroundColor = IRGB(171, 171, 171, 255);
        selectionEffect = std::make_unique<TSelectionEffect>(m_selection, style);
        effect = selectionEffect.get();
    }

    commune->SetClipRect(box);
    const int savedAlpha = commune->GetAlphaTrans();
    commune->SetAlphaTrans(m_alpha);
    font->BeginDraw();
    r2d->BeginDraw();
    const bool fontKey = font->GetRenderContext().m_colorKey, drawKey = r2d->GetRenderContext().m_colorKey;
    font->GetRenderContext().m_colorKey = dc.m_alphaWrite;
    r2d->GetRenderContext().m_colorKey = dc.m_alphaWrite;

    ITransform2d shifted = xf;
    // The translate flag is recomputed after adding the origin, because the sum may become zero or
    // stop being zero. A tx of -5 with an origin of 5 and no vertical shift clears the flag.
    if (dc.m_originX != 0 || dc.m_originY != 0) {
        shifted.tx += float(dc.m_originX);
        shifted.ty += float(dc.m_originY);
        if (shifted.tx != 0 || shifted.ty != 0)
            shifted.m_flags |= ITransform2d::kTranslate;
        else
            shifted.m_flags &= uint16_t(~ITransform2d::kTranslate);
    }
    // This must come before the content rectangle is read: the background and the text offset
    // below both depend on its current value.
    m_content->updateIfDirty();
    const tRect<float>& content = m_content->contentRect();
    if (!m_bgTransparent) {
        IBrushAttributes brush;
        brush.m_color = m_bgColor;
        r2d->SetBrushAttributes(brush);
        // A scaled or rotated background is filled in content coordinates through the transform.
        // In the other case the clipped canvas box is filled directly, which needs no transform.
        const bool scales = (xf.m_flags & (ITransform2d::kScale | ITransform2d::kRotate)) != 0;
        if (m_allowScalingAndRotation && scales)
            r2d->DrawRectFill(content.left, content.top, content.right, content.bottom, &shifted);
        else
            r2d->DrawRectFill(float(box.left), float(box.top), float(box.right), float(box.bottom), nullptr);
    }
    ITransform2d textXf;
    if (m_allowScalingAndRotation) {
        textXf = shifted;
    } else {
        // The translation brings the content's corner to the canvas corner plus the origin. With
        // content.left 10, canvas.left 50 and an origin of 5, tx is 45, so x = 10 is drawn at 55.
        textXf.tx = float(dc.m_originX) + canvas.left - content.left;
        textXf.ty = float(dc.m_originY) + canvas.top - content.top;
        textXf.m_flags = (textXf.tx != 0 || textXf.ty != 0) ? ITransform2d::kTranslate : 0;
    }
    TCursor scroll = m_content->scrollPosition();
    TTextRenderContext ctx(dc, textXf, world, &scroll, effect, true);
    ctx.m_focused = holdsTextCursor();
    ctx.m_showEffectWithoutFocus = m_highlightActive;
    TCol& col = m_content->activeColumn();
    // The edit description is drawn only while the text is empty. mapCursorToPixels makes the same
    // choice, and the two must agree or the caret would be measured against the wrong run.
    if (col.GetRange() == 0 && !m_content->GetEditDescription().empty())
        m_content->placeholderRun().Draw(ctx);
    else
        col.Draw(ctx);

    // The base class draws after the text and before the state is restored, so what it draws lies
    // over the text and uses this edit's clip, alpha and colour keys.
    UIScreenComponent::DrawTraversal(dc);

    font->GetRenderContext().m_colorKey = fontKey;
    r2d->GetRenderContext().m_colorKey = drawKey;
    font->EndDraw();
    r2d->EndDraw();
    commune->SetAlphaTrans(savedAlpha);
    commune->SetClipRect(clip);
    return true;
}

// Scrolling

bool UIMultiLineEdit::OnCommand(ICommandSGRoutedRequest& request) {
    const QXString<char> name = request.GetCommandName();
    if (mleCommandIs(name, IScrollerActivationCmdRequest::CommandName)) {
        // Only a scroll bar's own activation request attaches it; a plain request of that name goes on.
        auto* activation = dynamic_cast<IScrollerActivationCmdRequest*>(&request);
        auto* bar = activation != nullptr && activation->m_source != nullptr &&
                            activation->m_source->GetType() == kScrollbarType
                        ? dynamic_cast<UIScrollbar*>(activation->m_source)
                        : nullptr;
        if (bar == nullptr)
            return UIScreenComponent::OnCommand(request);
        if (activation->m_orientation == IScrollerActivationCmdRequest::kVertical) {
            m_vbar = activation->m_active ? bar : nullptr;
            m_scrollbarRefresh = true;
        }
        return true;
    }
    if (mleCommandIs(name, "Scroll")) {
        auto* value = dynamic_cast<IScrollerValueCmdRequest*>(&request);
        if (value == nullptr)
            return UIScreenComponent::OnCommand(request);
        // These requests count as handled but move nothing: a jump to a location, a value without
        // a previous one, or a value that arrives while no bar is attached.
        if (request.m_parameters == "ToLocation" ||
            value->m_previousValue == IScrollerValueCmdRequest::kIgnoredPreviousValue || m_vbar == nullptr)
            return true;
        const TCursor& s = m_content->scrollPosition();
        const float delta = value->m_newValue - float(s.y);
        // A value beyond any row count is clamped by ScrollTo; one that is not a number moves nothing.
        if (!std::isfinite(delta))
            return true;
        // The limit of 2.0e9 lies inside the int range, so the cast is defined even for huge
        // values. The sum is formed in 64 bits for the same reason. The last argument is false
        // because the value came from the bar and must not be sent back to it.
        const int d = int(std::clamp(delta, -2.0e9f, 2.0e9f));
        if (d != 0)
            ScrollTo(s.x, int(std::clamp(int64_t(s.y) + d, int64_t(INT32_MIN), int64_t(INT32_MAX))), true, false);
        return true;
    }
    return UIScreenComponent::OnCommand(request);
}

// Clamps both coordinates, stores them and optionally takes the caret and the bar along. From
// version 1 on, an unchanged request returns at once; version 0 goes on to the refresh and redraw.
// The delta is taken from the requested row, before clamping, so a moving caret can still travel
// when the view is already at its limit.
void UIMultiLineEdit::ScrollTo(int position, int row, bool moveCaret, bool updateScrollBar) {
    m_content->updateIfDirty();
    TCol& col = m_content->activeColumn();
    const TCursor s = m_content->scrollPosition();
    if (m_contentVersion >= 1 && position == s.x && row == s.y)
        return;
    const int64_t delta = int64_t(row) - int64_t(s.y);
    position = std::clamp(position, 0, col.GetRange());
    const int rows = int(col.GetRowCount());
    if (row >= rows)
        row = rows - 1;
    // This test follows the upper limit on purpose: with no rows, rows - 1 gives -1, and this line
    // brings it back to 0.
    if (row < 0)
        row = 0;
    if (position != s.x || row != s.y) {
        m_content->scrollPosition() = TCursor(position, row);
        m_content->markDirty();
    }
    if (delta != 0 && moveCaret) {
        // The caret follows the content: down (or up) by the heights of |delta| rows from its own row.
        tRect<float> caret;
        tPoint<float> point;
        TCursor at = m_cursor;
        mapCursorToPixels(at, point, &caret);
        const int step = delta > 0 ? 1 : -1;
        int l = int(getRow(m_cursor));
        float sum = 0;
        // Walks from the caret's row in the scroll direction and adds up heights. Leaving the
        // column ends the loop, so a delta of two billion costs no more steps than there are rows.
        // For a delta of 2 over rows 20 high, the sum is 40.
        for (int64_t i = 0; i < std::abs(delta); ++i) {
            if (l < 0 || l >= rows)
                break;
            if (TRow* r = col.GetRowPtr(unsigned(l)))
                sum += float(r->GetHeight());
            l += step;
        }
        // The middle of the caret is shifted, not its top, so that the point falls inside a row
        // and not on the border between two.
        const tPoint<float> target((caret.left + caret.right) * 0.5f,
                                   (caret.top + caret.bottom) * 0.5f + (step > 0 ? sum : -sum));
        pixelsToCursor(target, m_cursor, true);
    }
    if (m_vbar != nullptr && updateScrollBar)
        m_vbar->setValue(float(m_content->scrollPosition().y), true);
    m_scrollbarRefresh = true;
    markRedraw();
}

void UIMultiLineEdit::ScrollToRelative(int dPosition, int dRow, bool moveCaret, bool updateScrollBar) {
    if (dPosition == 0 && dRow == 0)
        return;
    const TCursor s = m_content->scrollPosition();
    ScrollTo(s.x + dPosition, s.y + dRow, moveCaret, updateScrollBar);
}

// A caret row above the view becomes the first row in one jump. One below the view is reached row
// by row, so the view moves no further than is needed to show it.
void UIMultiLineEdit::ScrollToCursor() {
    TCursor s = m_content->scrollPosition();
    const unsigned r = getRow(m_cursor);
    if (int64_t(r) < int64_t(s.y)) {
        ScrollTo(0, int(r), false, true);
        return;
    }
    TCol& col = m_content->activeColumn();
    // The caret may stand on a row that the column has not created yet. The row is added and laid
    // out first, because its location and height are needed below.
    if (r >= col.GetRowCount() && col.GetOrAddRow(r) != nullptr) {
        m_content->markDirty();
        m_content->updateIfDirty();
    }
    TRow* row = col.GetRowPtr(r);
    if (row == nullptr)
        return;
    const float bottom = m_content->contentRect().bottom;
    const int n = int(col.GetRowCount());
    const float t = row->GetLocation().y;
    const float h = float(row->GetHeight());
    if (s.y >= n - 1 || int(r) <= s.y || t + h <= bottom)
        return;
    float sum = 0;
    // t and h stay as measured before the first step, and sum stands for the rows that have left
    // at the top. With t 200, h 20, bottom 180 and rows of 20, the overhang goes 220, 200, 180,
    // and the loop stops after two rows. The test against s.y stops a row taller than the view
    // from being scrolled off at the top.
    do {
        s.y += 1;
        ScrollTo(s.x, s.y, false, true);
        if (TRow* out = col.GetRowPtr(unsigned(s.y - 1)))
            sum += float(out->GetHeight());
    } while (s.y < n - 1 && int(r) > s.y && t + h - sum > bottom);
}

void UIMultiLineEdit::updateScrolling() {
    if (!m_scrollbarRefresh)
        return;
    // The flag is cleared even without a bar. Nothing is lost, since both places that attach a bar
    // raise it again.
    m_scrollbarRefresh = false;
    if (m_vbar == nullptr)
        return;
    m_content->updateIfDirty();
    const unsigned rows = m_content->activeColumn().GetRowCount();
    const tRect<int> canvas = GetOwnCanvasRect();
    if ((canvas.left == canvas.right && canvas.top == canvas.bottom) || rows == 1) {
        m_vbar->SetInputEnabled(false);
        return;
    }
    m_vbar->SetInputEnabled(true);
    // The bar's value is the index of the first row shown, so the maximum is the last row's index:
    // 20 rows give 0..19.
    m_vbar->SetMinMax(0.0f, float(rows == 0 ? 0 : rows - 1));
    m_vbar->SetUnitIncrement(1.0f);
    m_vbar->SetPageIncrement(kScrollbarPage);
}

// True when the last row reaches or passes the bottom edge, or when the first row lies above the
// top edge. The second test keeps the wheel working after the end of the text has been scrolled
// into view.
bool UIMultiLineEdit::canScroll() {
    m_content->updateIfDirty();
    TCol& col = m_content->activeColumn();
    if (col.GetRange() == 0 || col.GetRowCount() == 0)
        return false;
    const tRect<float>& rect = m_content->contentRect();
    TRow* last = col.GetRowPtr(col.GetRowCount() - 1);
    TRow* first = col.GetRowPtr(0);
    if (last != nullptr && last->GetLocation().y + float(last->GetHeight()) >= rect.bottom)
        return true;
    return first != nullptr && first->GetLocation().y < rect.top;
}

// Geometry

void UIMultiLineEdit::mapCursorToPixels(TCursor& position, tPoint<float>& point, tRect<float>* rect) {
    m_content->updateIfDirty();
    TCol& col = m_content->activeColumn();
    tRect<float> r(0, 0, 0, 0);
    int height = 0;
    TCursor scroll = m_content->scrollPosition();
    if (col.GetRange() == 0 && !m_content->GetEditDescription().empty())
        m_content->placeholderRun().GetCursorRect(scroll, position, r, height);
    else
        col.GetCursorRect(scroll, position, r, height);
    if (m_contentVersion == 0) {
        const tRect<float>& content = m_content->contentRect();
        if (r.top > content.bottom && unsigned(scroll.y + 1) < col.GetRowCount())
            ScrollTo(0, scroll.y + 1, false, true);
        else if (r.top < content.top)
            ScrollTo(0, scroll.y - 1, false, true);
    }
    if (rect != nullptr)
        *rect = r;
    point = tPoint<float>(r.right, r.top);
}

void UIMultiLineEdit::mapPixelsToCursor(const tPoint<float>& point, TCursor& position, bool wholeCharacters) {
    pixelsToCursor(point, position, wholeCharacters);
}

bool UIMultiLineEdit::pixelsToCursor(const tPoint<float>& point, TCursor& position, bool wholeCharacters) {
    m_content->updateIfDirty();
    const TCursor scroll = m_content->scrollPosition();
    // The result starts from the horizontal scroll position and row 0 before the column fills it
    // in. The return value tells whether the column found a position at the point.
    position = TCursor(scroll.x, 0);
    return m_content->activeColumn().GetCursorAtPixel(scroll, point, position, wholeCharacters);
}

void UIMultiLineEdit::GetRect(RectType_t type, tRect<float>& out) {
    if (m_sizeTo == kSizeToContent) {
        m_content->updateIfDirty();
        out = m_content->contentRect();
    } else {
        out = m_rect;
        if (m_contentVersion == 0) {
            // Version 0 rounds each edge away from zero, so 1.2 becomes 2 and -1.2 becomes -2.
            auto away = [](float c) { return c > 0 ? std::ceil(c) : std::floor(c); };
            out = tRect<float>(away(out.left), away(out.top), away(out.right), away(out.bottom));
        }
    }
    if (type != kContentRect)
        return;
    const float w = out.right - out.left, h = out.bottom - out.top;
    // Each inset is limited to the full width or height, yet two opposite insets can still cross.
    // For 0..100 with insets 80 and 60 the edges become 80 and 40, and both then settle on the
    // middle, 60.
    out.left += std::min(m_insets.left, w);
    out.right -= std::min(m_insets.right, w);
    out.top += std::min(m_insets.top, h);
    out.bottom -= std::min(m_insets.bottom, h);
    if (out.left > out.right)
        out.left = out.right = (out.left + out.right) * 0.5f;
    if (out.top > out.bottom)
        out.top = out.bottom = (out.top + out.bottom) * 0.5f;
}

void UIMultiLineEdit::sizeRectToContent(const tRect<float>& childBounds, const tRect<int>& childCanvas,
                                        const ITransform2d& xf, tRect<float>& outLocal, tRect<float>& outCanvas,
                                        std::vector<const _data_member_info*>& changed) {
    m_content->updateIfDirty();
    const tRect<float> before = m_rect;
    m_rect = m_content->contentRect();
    CalcRectPropChanges(before, m_rect, changed);
    // The world rectangle has to be updated from the new m_rect before it is transformed to the
    // canvas below.
    updateActorFinalizedWorldRect(changed);
    if (!UsesBoundingVolume())
        return;
    outCanvas = XformRectWorldToCanvas(GetFinalizedWorldRect(), xf);
    outLocal = tRect<float>(outCanvas.left - xf.tx, outCanvas.top - xf.ty, outCanvas.right - xf.tx,
                            outCanvas.bottom - xf.ty);
    if (GetClipChildren())
        return;
    // An inverted rectangle counts as empty and is replaced, not merged, so its edges do not leak
    // into the union.
    auto grow = [](tRect<float>& r, const tRect<float>& by) {
        if (r.left > r.right || r.top > r.bottom) {
            r = by;
            return;
        }
        r = tRect<float>(std::min(r.left, by.left), std::min(r.top, by.top), std::max(r.right, by.right),
                         std::max(r.bottom, by.bottom));
    };
    grow(outLocal, childBounds);
    grow(outCanvas, tRect<float>(float(childCanvas.left), float(childCanvas.top), float(childCanvas.right),
                                 float(childCanvas.bottom)));
}

void UIMultiLineEdit::SetSizeTo(SizingOption option) {
    UIScreenComponent::SetSizeTo(option);
    const bool on = m_sizeTo == kSizeToContent;
    if (on != m_content->sizeToConstraints()) {
        m_content->setSizeToConstraintsFlag(on);
        m_content->markDirty();
        if (on)
            OnBoundsChanged();
    }
    ScrollTo(0, 0, false, true);
    if (on) {
        const float width = m_rect.right - m_rect.left;
        // The current width is passed for both of the first two limits, and the other two are left
        // out. A width that is not finite becomes 0, and a huge one is clamped before the cast to
        // int.
        const int32_t w = std::isfinite(width) ? int32_t(std::clamp(width, -2.0e9f, 2.0e9f)) : 0;
        reportConstraintChanges(m_content->SetSizeToConstraints(&w, &w, nullptr, nullptr));
    }
}

// Returns true on every path, so a hit is told from a miss by result, which stays untouched unless
// a word is found. Word index 0 means no word. The letter starts as the largest unsigned value, so
// the size check leaves result.letter empty when no letter was determined.
bool UIMultiLineEdit::HitTestPoint(int x, int y, HitTestReturn& result) {
    ITransform2d toWorld;
    GetCanvasToWorldTransform(toWorld, false);
    tPoint<float> p{float(x), float(y)};
    toWorld.Transform(p);
    const tRect<float> world = GetFinalizedWorldRect();
    if (!(world.left <= p.x && p.x < world.right && world.top <= p.y && p.y < world.bottom))
        return true;
    TCursor position;
    if (!pixelsToCursor(p, position, true))
        return true;
    TCol& col = m_content->activeColumn();
    unsigned wordIndex = 0, letter = unsigned(-1);
    const bool found = col.GetWordFromCursor(m_content->scrollPosition(), position, wordIndex, letter, true);
    if (!found || wordIndex == 0 || wordIndex > col.GetNumberOfWords() + 1)
        return true;
    QXString<wchar_t> word;
    TSelection range;
    col.GetWord(wordIndex, word, range);
    NarrowString(result.word, word);
    result.letter.clear();
    if (letter < word.size())
        NarrowString(result.letter, QXString<wchar_t>(1, word[letter]));
    result.wordIndex = int32_t(wordIndex);
    result.letterIndex = int32_t(letter);
    result.wordBegin = range.Begin();
    result.wordEnd = range.End();
    return true;
}

// Highlight

void UIMultiLineEdit::HighlightSelection(const TSelection& range) {
    if (range.Begin() == range.End()) {
        m_hiliteEffect.reset();
        m_highlightActive = false;
    } else {
        // An existing effect only takes the new range; the colours are read when the effect is
        // created. An empty range drops the effect, so the next highlight picks up the current
        // colours.
        if (m_hiliteEffect)
            m_hiliteEffect->SetSelection(range);
        else
            m_hiliteEffect = std::make_unique<THiLiteWordEffect>(range, m_autoHLTextColor, m_autoHLBGColor,
                                                                 m_ignoreHLBGColor, m_ignoreHLTextColor);
        m_highlightActive = true;
    }
    m_highlightRange = range;
    markRedraw();
}

// Returns the index after the highlighted word, so a caller can step through the text by passing
// the result back in. An end of 0 is taken as no word, and the answer is then 0.
unsigned UIMultiLineEdit::HighlightWord(unsigned index) {
    m_content->updateIfDirty();
    TSelection range;
    m_content->activeColumn().GetSelectionForWord(index, range);
    HighlightSelection(range);
    if (range.End() != 0) {
        m_hiliteWord = int32_t(index);
        return index + 1;
    }
    m_hiliteWord = 0;
    return 0;
}

// Caret and focus

void UIMultiLineEdit::updateCursor() {
    if (theRuntime == nullptr || !m_acceptCursor)
        return;
    auto* caret = dynamic_cast<UITextCursor*>(theRuntime->GetTextCursor());
    if (caret == nullptr)
        return;
    tRect<float> r;
    tPoint<float> point;
    TCursor at = m_cursor;
    mapCursorToPixels(at, point, &r);
    caret->SetDimensions(1, r.bottom - r.top);
    const tRect<float>& content = m_content->contentRect();
    // The caret is kept inside the content by its margins. For content from 0 to 200, x stays
    // between 1.5 and 198.
    float x = r.right;
    if (content.left + kCaretLeftMargin > x)
        x = content.left + kCaretLeftMargin;
    else if (x > content.right - kCaretRightMargin)
        x = content.right - kCaretRightMargin;
    const float y = r.top + (r.bottom - r.top) * 0.5f;
    tPoint<float> location;
    GetLocation(location);
    // The translation is relative to the edit's own location, and y is the middle of the caret: a
    // rectangle from 40 to 60 gives 50.
    caret->SetJointTranslation(x - location.x, y - location.y, 0);
}

bool UIMultiLineEdit::OnFocusChange(bool gained) {
    if (gained && m_acceptCursor && theRuntime != nullptr) {
        theRuntime->GrabTextCursor(this);
        updateCursor();
    }
    // The render context is told whether the edit holds the caret, so a visible selection has to
    // be redrawn when the focus changes.
    if (m_selection.Begin() != m_selection.End())
        markRedraw();
    return true;
}

int UIMultiLineEdit::OnSetCursor() {
    if (m_acceptCursor)
        return kTextBeamCursor;
    if (m_trackWordClicks)
        return kPointingHandCursor;
    return UIScreenComponent::OnSetCursor();
}
