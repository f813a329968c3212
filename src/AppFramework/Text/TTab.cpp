/*
 * Keeps a run of tabs as a count and derives its text, widths and drawing from that count.
 * CalcDims takes the tab size from the context and sets a provisional width; SetTabLocation then
 * works out the width of each tab from where the run stands in its row. Drawing and fitting use
 * those widths, or a whole stop for a tab that has none yet. For storage the count is turned into
 * tab characters in the inherited text and counted again on reading.
 */
#include "AppFramework/Text/TTab.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRendererFont.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/Text/TTextEffect.h"
#include "AppFramework/Text/TTextRenderContext.h"

namespace {

// Counting ends at the first other character: two tabs, a letter and a tab give 2.
unsigned leadingTabs(const QXString<wchar_t>& text) {
    unsigned n = 0;
    while (n < text.size() && text[n] == L'\t')
        ++n;
    return n;
}

} // namespace

TTab::TTab() {
    m_fontStyle.m_transparent = false;
}

TTab::TTab(const IFontDesc& desc, const IFontStyle& style) {
    m_fontDesc = desc;
    m_fontStyle = style;
}

TTab::TTab(const TTab& other) : TText2(other), m_tabs(other.m_tabs), m_tabSize(other.m_tabSize) {}

void TTab::GetText(QXString<wchar_t>& out) {
    out.assign(m_tabs, L'\t');
}

void TTab::GetText(QXString<wchar_t>& out, const TSelection& range) {
    out.assign(std::min(unsigned(std::abs(range.End() - range.Begin())), m_tabs), L'\t');
}

void TTab::Append(wchar_t c) {
    if (c == L'\t')
        ++m_tabs;
}

void TTab::Append(const QXString<wchar_t>& text) {
    m_tabs += leadingTabs(text);
}

bool TTab::Insert(const TCursor&, wchar_t c) {
    Append(c);
    return c == L'\t';
}

// The leading tabs are added even when the result is false: two tabs followed by a letter raise
// the count by 2 and return false.
bool TTab::Insert(const TCursor&, const QXString<wchar_t>& text) {
    Append(text);
    return leadingTabs(text) == text.size();
}

void TTab::Remove() {
    if (m_tabs > 0)
        --m_tabs;
}

bool TTab::Remove(const TCursor& at) {
    // The index just after the last tab is the place of the line end, so removing there joins the
    // rows and keeps the tabs.
    if (at.Index() == int(m_tabs) && GetHardReturn())
        SetHardReturn(false);
    else
        Remove();
    return true;
}

bool TTab::Remove(const TSelection& range) {
    const int n = std::abs(range.End() - range.Begin());
    if (n > GetRange())
        return false;
    // A range that reaches the end of a run with a hard return takes the line end as one of its
    // characters. With 3 tabs and a line end the range is 4 long; removing 2..4 clears the hard
    // return and one tab, leaving 2.
    if (std::max(range.Begin(), range.End()) < GetRange() || !GetHardReturn()) {
        m_tabs -= std::min(unsigned(n), m_tabs);
    } else {
        SetHardReturn(false);
        m_tabs -= std::min(unsigned(std::max(n - 1, 0)), m_tabs);
    }
    return true;
}

bool TTab::SetText(const QXString<wchar_t>& text) {
    m_tabs = leadingTabs(text);
    return true;
}

// With 3 tabs and a line end, k = 1 leaves 1 tab here and gives the tail 2 tabs and the line end;
// k = 3 gives a tail of no tabs that carries only the line end.
TRun* TTab::SplitRun(unsigned k) {
    if (k >= unsigned(GetRange()))
        return nullptr;
    // The copy is made before the hard return is cleared below, which is how the tail gets the
    // line end.
    auto* tail = new TTab(*this);
    tail->m_tabs = m_tabs - std::min(k, m_tabs);
    m_tabs = std::min(k, m_tabs);
    SetHardReturn(false);
    resetLocation();
    tail->resetLocation();
    return tail;
}

unsigned TTab::GetWidth() const {
    return ExtentOf(m_extent.x);
}

int TTab::GetWidth(const tRect<int>& rect) const {
    return m_tabs == 0 ? 0 : rect.left % 10 - 10 + 10 * int(m_tabs);
}

// Two tabs of size 5 measure 100 pixels here. SetTabLocation relies on the tab size stored by this
// call, so a new size takes effect only after measuring again.
void TTab::CalcDims(const TTextUpdateContext& ctx) {
    m_tabSize = ctx.m_tabSize;
    setExtentWidth(float(m_tabSize * m_tabs * 10));
}

void TTab::SetTabLocation(const tPoint<float>& at, const tPoint<float>& origin, int rowHeight,
                          const TTextUpdateContext& ctx) {
    if (m_tabs == 0)
        return;
    const unsigned step = stop();
    // A run left of its row's origin counts as standing at 0, since ExtentOf turns negative
    // lengths into 0.
    unsigned x = ExtentOf(at.x - origin.x);
    m_widths.clear();
    unsigned sum = 0;
    for (unsigned i = 0; i < m_tabs; ++i) {
        // With stops every 50 pixels, a tab at 120 gets 50 - 20 = 30 and the next, now at 150, a
        // full 50: a tab already on a stop moves on to the following one. The test for 0 avoids a
        // division by zero when the tab size is 0.
        const unsigned w = step == 0 ? 0 : step - x % step;
        m_widths.push_back(w);
        x += w;
        sum += w;
    }
    // The width is set first because placing builds the rectangle from the measured size; setting
    // the height afterwards only moves the bottom edge.
    setExtentWidth(float(sum));
    TText::SetRunLocation(at, ctx);
    setExtentHeight(float(rowHeight));
}

unsigned TTab::NumCharsThatFit(const tRect<float>& available) {
    const unsigned width = ExtentOf(available.right - available.left);
    if (width == 0 || m_tabs == 0)
        return 0;
    unsigned sum = 0, count = 0;
    // The test comes before the addition: widths of 30, 50 and 50 in a space of 60 give 2, as the
    // sum is still 30 when the second tab is taken.
    while (count < m_tabs && sum < width)
        sum += widthOf(count++);
    return count;
}

// A run that is not measured leaves the rectangle and the height as the caller passed them.
void TTab::GetCursorRect(const TCursor& from, TCursor& to, tRect<float>& rect, int& height) {
    if (!measured())
        return;
    rect = tRect<float>(m_location.left, m_location.top, m_location.left, m_location.top);
    float x = m_location.left;
    // The limit is the number of widths worked out at placement, so a cursor on the line end reads
    // no width beyond the last tab.
    const size_t end = std::min(m_widths.size(), size_t(std::max(0, to.Index())));
    for (size_t i = size_t(std::max(0, from.Index())); i < end; ++i) {
        rect.left = x;
        x += float(m_widths[i]);
        rect.right = x;
    }
    if (rect.left == m_location.left)
        rect.right = x + 1.0f;
    APrimitiveRendererFont* font = measuringRenderer();
    float h = 0.0f;
    if (font != nullptr) {
        font->BeginDraw();
        h = heightOfI(font);
        font->EndDraw();
    }
    height = int(h + 0.5f);
    rect.bottom = rect.top + h;
}

void TTab::Draw(TTextRenderContext& ctx) {
    if (m_tabs == 0 || ctx.m_drawMode == TTextRenderContext::kTextPass)
        return;
    IArtistCommune* commune = ctx.m_drawContext.m_commune;
    if (ctx.m_preDraw && commune != nullptr) {
        // The style is switched to transparent only for PreDraw and then restored, because the
        // background fill below tests the same flag.
        const bool transparent = m_fontStyle.m_transparent;
        m_fontStyle.m_transparent = true;
        PreDraw(*commune);
        m_fontStyle.m_transparent = transparent;
    }
    APrimitiveRendererFont* font = APrimitiveRendererFont::Of(commune);
    APrimitiveRenderer2d* r2d = commune != nullptr ? commune->GetPrimitiveDrawer() : nullptr;
    const float left = m_location.left + m_alignmentOffset.x;
    const tRect<float> cell(left, ctx.m_rect.top, left + float(GetWidth()), ctx.m_rect.bottom);
    // A highlighted run is filled even when its style is transparent, and the highlight color then
    // replaces the background color.
    if (r2d != nullptr && (!m_fontStyle.m_transparent || m_highlighted)) {
        IBrushAttributes brush;
        brush.m_color = m_highlighted ? ctx.m_highlightColor : m_fontStyle.m_backgroundColor;
        r2d->SetBrushAttributes(brush);
        TTextRenderContext::drawRectFillPreserveSnap(r2d, cell, ctx.m_transform);
    }
    TSelection sel;
    ctx.getIndexSel(sel);
    const int first = ctx.m_cursor != nullptr ? ctx.m_cursor->Index() : 0;
    // The end is held to the tab count, so a selection that takes in the line end draws no effect
    // for it.
    const int begin = std::max(sel.Begin(), first), end = std::min(sel.End(), int(m_tabs));
    if (begin >= end || begin < 0 || !ctx.effectApplies())
        return;
    float from = cell.left, width = 0.0f;
    // One pass gathers both values: tabs before the selection move its left edge, the selected
    // ones make its width. For widths 30, 50, 50 and a selection of 1..3, the edge moves by 30 and
    // the width is 100.
    for (int i = 0; i < end; ++i)
        (i < begin ? from : width) += float(widthOf(size_t(i)));
    // The context belongs to the caller, so its effect rectangle is put back after the effect has
    // drawn.
    const tRect<float> saved = ctx.m_effectRect;
    ctx.m_effectRect = tRect<float>(from, ctx.m_rect.top, from + width, ctx.m_rect.top + float(GetHeight()));
    ctx.m_effect->SetStyle(GetFontStyle());
    ctx.m_effect->setupDraw(ctx, font);
    ctx.m_effect->drawEffect(ctx, r2d);
    ctx.m_effect->cleanupDraw(ctx, font);
    ctx.m_effectRect = saved;
}

void TTab::Write(FileBase* file, Storage& out) {
    // The inherited text is not kept up to date while the count changes, so it is filled from the
    // count just before it is stored.
    GetText(m_text);
    TText2::Write(file, out);
}

void TTab::Read(FileBase* file, Storage& in) {
    if (file != nullptr && file->GetFormatVersion() < kTabsFromVersion)
        return;
    TText2::Read(file, in);
    const unsigned tabs = leadingTabs(m_text);
    m_tabs = tabs != 0 ? tabs : 1;
}
