// The geometric half of TCol: reflow from the lowest marked row, row placement, two-pass drawing, visible
// rows, caret and pixel mapping, selection rectangles, words and lines.
#include <algorithm>

#include "AppFramework/GRAPHICS/Render/APrimitiveRendererFont.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/Text/TCol.h"
#include "AppFramework/Text/TText.h"
#include "AppFramework/Text/TTextRenderContext.h"

namespace {
// The rows before `r` (the origin's scroll row) are skipped when 0 < r < count.
unsigned skippedRows(const TCursor& origin, size_t count) {
    return origin.y > 0 && size_t(origin.y) < count ? unsigned(origin.y) : 0;
}
} // namespace

// ---- updating and reflow ----

bool TCol::UpdateText(const TTextUpdateContext& ctx) {
    UpdateRows(ctx);
    if (!m_reflowPending)
        return false;
    return Reflow(ctx, m_firstDirtyRow, true, ctx.m_cursor);
}

void TCol::UpdateRows(const TTextUpdateContext& ctx) {
    if (ctx.m_firstRow == TTextUpdateContext::kAllRows) {
        for (TRow* row : m_rows)
            row->UpdateText(ctx);
        return;
    }
    auto it = at(ctx.m_firstRow);
    for (uint32_t n = 0; n < ctx.m_rowCount && it != m_rows.end(); ++n, ++it)
        (*it)->UpdateText(ctx);
}

void TCol::SetColRect(const tRect<float>& rect) {
    if (rect.left == m_colRect.left && rect.top == m_colRect.top && rect.right == m_colRect.right &&
        rect.bottom == m_colRect.bottom)
        return;
    m_colRect = rect;
    SetForReflow(0);
}

bool TCol::Reflow(const TTextUpdateContext& ctx, unsigned first, bool loop, const TCursor* origin) {
    // A column less than a pixel wide (none, or a damaged record's: negative or not a number) has no room for
    // a character: wrapping there would move every run after a row's first into a row of its own, in a way
    // that depends on the rows it starts from, so that the rows laid out there and then at a width again
    // never came to rest. Its rows stay as they are, as in a column without a size.
    const float width = m_colRect.right - m_colRect.left;
    if (m_noReflow || !(width >= 1.0f)) {
        UpdateRows(ctx);
        SetEachRowsLocation(origin, ctx);
        // A column that never re-wraps (list rows) has placed its rows: the mark is used up, so the next
        // update does not place every row again. A column without a width keeps it for when it has one.
        if (m_noReflow) {
            m_firstDirtyRow = kNoRow;
            m_reflowPending = false;
        }
        return false;
    }
    APrimitiveRendererFont* font = APrimitiveRendererFont::Of(IGraphicsSystem::Instance()->GetCommune());
    if (font == nullptr)
        return false;
    // No row marked: everything is laid out again.
    if (first == kNoRow)
        first = 0;
    RowList pending(at(first), m_rows.end());
    RowList emptied;
    m_rowsExamined = 0;
    m_lastExamined = nullptr;
    if (loop) {
        // A row's change ends at its paragraph's end (a row reflow hands no run into the next paragraph), so
        // the rows after it are examined in turn: a new rectangle may wrap every paragraph, and an edit may
        // have touched several. Rows past the paragraphs an edit touched are left as they were laid out.
        while (!pending.empty() && !changeSettled(pending.size()))
            if (!TRow::Reflow(ctx, *font, m_colRect, TCursor(), pending, emptied) && !pending.empty())
                pending.pop_front();
    } else {
        TRow::Reflow(ctx, *font, m_colRect, TCursor(), pending, emptied);
    }
    m_lastExamined = nullptr;
    for (TRow* row : emptied) {
        auto it = std::find(m_rows.begin(), m_rows.end(), row);
        if (it != m_rows.end())
            m_rows.erase(it);
        delete row;
    }
    // A complete layout leaves every row laid out in this rectangle; a single row reflow (without `loop`)
    // says nothing about the rows after it.
    m_untouchedTail = loop ? unsigned(m_rows.size()) : 0;
    m_firstDirtyRow = kNoRow;
    m_reflowPending = false;
    UpdateRows(ctx);
    SetEachRowsLocation(origin, ctx);
    return true;
}

bool TCol::changeSettled(size_t remaining) const {
    return m_lastExamined != nullptr && remaining <= m_untouchedTail && endsParagraph(*m_lastExamined);
}

void TCol::SetEachRowsLocation(const TCursor* origin, const TTextUpdateContext& ctx) {
    if (m_rows.empty())
        return;
    unsigned start = 0;
    if (origin != nullptr)
        start = skippedRows(*origin, m_rows.size());
    if (start > 0) {
        tPoint<float> up(m_colRect.left, m_colRect.top);
        auto it = at(start);
        while (it != m_rows.begin()) {
            --it;
            up.y -= float((*it)->GetHeight());
            (*it)->SetRowLocation(up, ctx);
        }
    }
    tPoint<float> p(m_colRect.left, m_colRect.top);
    for (auto it = at(start); it != m_rows.end(); ++it) {
        (*it)->SetRowLocation(p, ctx);
        p.y += float((*it)->GetHeight());
    }
}

// ---- drawing ----

void TCol::scrollContext(TTextRenderContext& ctx, RowIter& first, RowIter& end) {
    if (ctx.m_cursor == nullptr || ctx.m_cursor->y <= 0)
        return;
    for (int r = 0; r < ctx.m_cursor->y && first != end; ++r, ++first) {
        ctx.m_indexOffset += uint32_t((*first)->GetRange() + 1);
        ++ctx.m_rowIndex;
    }
}

void TCol::drawRows(TTextRenderContext& ctx, RowIter first, RowIter end) {
    for (; first != end; ++first) {
        (*first)->Draw(ctx);
        ctx.m_indexOffset += 1;
        ++ctx.m_rowIndex;
    }
}

void TCol::Draw(TTextRenderContext& ctx) {
    RowIter first = m_rows.begin(), end = m_rows.end();
    scrollContext(ctx, first, end);
    TTextRenderContext background(ctx);
    background.m_drawMode = TTextRenderContext::kBackgroundPass;
    drawRows(background, first, end);
    ctx.m_drawMode = TTextRenderContext::kTextPass;
    drawRows(ctx, first, end);
}

// ---- measures ----

unsigned TCol::GetMaxRowWidth() const {
    int widest = 0;
    for (const TRow* row : m_rows)
        widest = std::max(widest, row->GetWidth());
    return unsigned(widest);
}

int TCol::GetTotalRowHeight(unsigned n) const {
    int sum = 0;
    unsigned k = 0;
    for (auto it = m_rows.begin(); it != m_rows.end() && k < n; ++it, ++k)
        sum += int((*it)->GetHeight());
    return sum;
}

unsigned TCol::GetNumberVisibleRows(bool wholeRowsOnly) const {
    const int H = TText::WholeUnits(m_colRect.bottom - m_colRect.top);
    if (H == 0 || m_rows.empty())
        return 0;
    int total = 0;
    unsigned count = 0;
    for (TRow* row : m_rows) {
        const int h = int(row->GetHeight());
        if (wholeRowsOnly) {
            total += h;
            if (total > H)
                break;
        } else {
            if (total >= H)
                break;
            total += h;
        }
        ++count;
    }
    return count;
}

// ---- positions, pixels and rectangles ----

void TCol::GetCursorRect(const TCursor& origin, TCursor& position, tRect<float>& rect, int& height) {
    rect = tRect<float>(m_colRect.left, m_colRect.top, m_colRect.left, m_colRect.top);
    int chars = 0;
    for (const TRow* row : m_rows)
        chars += row->GetRange();
    if ((position.x == 0 && position.y == 0) || chars == 0)
        return;
    int p = position.x, sum = 0;
    auto it = m_rows.begin();
    for (unsigned k = skippedRows(origin, m_rows.size()); k > 0; --k, ++it)
        sum += (*it)->GetRange() + 1;
    p -= sum;
    int b = origin.x;
    TRow* row = nullptr;
    for (; it != m_rows.end(); ++it) {
        const int n = (*it)->GetRange();
        if (b <= p && p <= b + n) {
            row = *it;
            break;
        }
        b += n + 1;
    }
    if (row == nullptr) {
        row = m_rows.back();
        b -= row->GetRange() + 1;
    }
    TCursor local(p - b, position.y);
    row->GetCursorRect(origin, local, rect, height);
    position.x = sum + b + local.x;
}

bool TCol::GetCursorAtPixel(const TCursor& origin, const tPoint<float>& point, TCursor& result,
                            bool wholeChars) {
    int chars = 0;
    for (const TRow* row : m_rows)
        chars += row->GetRange();
    if ((point.x == 0.0f && point.y == 0.0f) || chars == 0) {
        result = origin;
        return false;
    }
    int sum = 0;
    auto it = m_rows.begin();
    for (unsigned k = skippedRows(origin, m_rows.size()); k > 0; --k, ++it)
        sum += (*it)->GetRange() + 1;
    float top = m_colRect.top;
    for (; it != m_rows.end(); ++it) {
        const float bottom = top + float((*it)->GetHeight());
        if (m_colRect.left <= point.x && point.x < m_colRect.right && top <= point.y && point.y < bottom) {
            const bool answer = (*it)->GetCursorAtPixel(origin, point, result, wholeChars);
            result.x += sum;
            return answer;
        }
        sum += (*it)->GetRange() + 1;
        top = bottom;
    }
    TRow* last = m_rows.back();
    const bool answer = last->GetCursorAtPixel(origin, point, result, wholeChars);
    result.x += sum - (last->GetRange() + 1);
    return answer;
}

namespace {

// The checks and the shared start of both selection-rectangle operations: the row iterator to walk from
// and the selection's ends, both in the positions counted from there.
bool selectionStart(TCol::RowList& rows, int R, const TCursor& origin, const TSelection& range,
                    TCol::RowIter& it, int& b, int& e) {
    if (R <= 0 || (range.Begin() == 0 && range.End() == 0) || range.Begin() >= R || origin.y < 0 ||
        size_t(origin.y) >= rows.size() || range.End() <= origin.x)
        return false;
    b = std::max(range.Begin(), origin.x);
    e = std::min(range.End(), R);
    it = rows.begin();
    for (int r = origin.y; r > 0; --r, ++it) {
        b -= (*it)->GetRange() + 1;
        e -= (*it)->GetRange() + 1;
    }
    // A selection that begins in a row scrolled away shows from the first visible row on; one that ends
    // there shows nothing.
    if (e <= origin.x)
        return false;
    b = std::max(b, origin.x);
    return true;
}

} // namespace

void TCol::GetSelectionLocation(const TCursor& origin, const TSelection& range, tRect<float>& rect) {
    rect = tRect<float>(0, 0, 0, 0);
    RowIter it;
    int b = 0, e = 0;
    if (!selectionStart(m_rows, GetRange(), origin, range, it, b, e))
        return;
    for (int start = origin.x; it != m_rows.end(); ++it) {
        const int n = (*it)->GetRange();
        if (start <= b && b < start + n) {
            e = std::min(e, start + n);
            (*it)->GetSelectionLocation(origin, TSelection(b - start, e - start), rect);
            return;
        }
        start += n + 1;
    }
}

void TCol::GetSelectionLocations(const TCursor& origin, const TSelection& range,
                                 std::vector<tRect<float>>& rects) {
    rects.clear();
    RowIter it;
    int b = 0, e = 0;
    if (!selectionStart(m_rows, GetRange(), origin, range, it, b, e))
        return;
    bool inside = false;
    for (int start = origin.x; it != m_rows.end(); ++it) {
        const int n = (*it)->GetRange();
        // A selection beginning on a row break starts with the row after it.
        if (!inside && b < start + n)
            inside = true;
        if (inside) {
            const int from = std::max(b, start) - start, to = std::min(e, start + n) - start;
            if (to > from) {
                tRect<float> rect(0, 0, 0, 0);
                (*it)->GetSelectionLocation(origin, TSelection(from, to), rect);
                rects.push_back(rect);
            }
            if (start + n >= e)
                return;
        }
        start += n + 1;
    }
}

// ---- words and lines ----

unsigned TCol::GetNumberOfWords() {
    unsigned sum = 0;
    for (TRow* row : m_rows)
        sum += row->GetNumberOfWords();
    return sum;
}

unsigned TCol::GetWordUnits() const {
    unsigned sum = 0;
    for (TRow* row : m_rows)
        sum += row->GetNumberOfWords();
    return sum;
}

bool TCol::GetWord(unsigned index, QXString<wchar_t>& text, TSelection& range) {
    if (m_rows.empty())
        return false;
    unsigned before = 0;
    int s = 0;
    for (TRow* row : m_rows) {
        const unsigned words = row->GetNumberOfWords();
        if (before + words >= index) {
            const bool answer = row->GetWord(index - before, text, range);
            range = TSelection(range.Begin() + s, range.End() + s);
            return answer;
        }
        before += words;
        s += row->GetRange() + 1;
    }
    return false;
}

void TCol::GetSelectionForWord(unsigned index, TSelection& range) {
    QXString<wchar_t> scratch;
    GetWord(index, scratch, range);
}

bool TCol::GetWordFromCursor(const TCursor& origin, const TCursor& position, unsigned& wordIndex,
                             unsigned& offset, bool) {
    wordIndex = 0;
    offset = 0xFFFFFFFFu;
    int chars = 0;
    for (const TRow* row : m_rows)
        chars += row->GetRange();
    if (chars == 0)
        return false;
    int p = position.x;
    auto it = m_rows.begin();
    for (unsigned k = skippedRows(origin, m_rows.size()); k > 0; --k, ++it) {
        p -= (*it)->GetRange() + 1;
        wordIndex += (*it)->GetNumberOfWords();
    }
    unsigned wordsBefore = 0;
    for (int start = origin.x; it != m_rows.end(); ++it) {
        const int n = (*it)->GetRange();
        if (start <= p && p <= start + n) {
            const bool answer =
                (*it)->GetWordFromCursor(origin, TCursor(p - start, position.y), wordsBefore, offset, true);
            if (answer)
                wordIndex += wordsBefore;
            else
                wordIndex = 0;
            return answer;
        }
        wordsBefore += (*it)->GetNumberOfWords();
        start += n + 1;
    }
    return false;
}

unsigned TCol::GetNumberOfLines(bool rows) {
    if (rows)
        return unsigned(m_rows.size());
    unsigned paragraphs = 0;
    for (const TRow* row : m_rows)
        paragraphs += endsParagraph(*row) ? 1 : 0;
    if (!m_rows.empty() && !endsParagraph(*m_rows.back()))
        ++paragraphs;
    return paragraphs;
}

bool TCol::GetLine(unsigned line, QXString<wchar_t>& text, bool rows) {
    text.clear();
    if (rows) {
        TRow* row = GetRowPtr(line);
        if (row == nullptr)
            return false;
        row->GetText(text);
        return true;
    }
    unsigned paragraph = 0;
    bool appended = false;
    for (TRow* row : m_rows) {
        if (paragraph == line) {
            QXString<wchar_t> part;
            row->GetText(part);
            text += part;
            appended = true;
        }
        if (endsParagraph(*row) && ++paragraph > line)
            break;
    }
    return appended;
}
