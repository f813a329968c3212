// TCol2's queries over abutting rows: words, paragraphs and lines, the caret rectangle, the position under a
// point, selection rectangles, and drawing with a scrolled view. The origin cursor's row (when 0 < row <
// row count) is the first row taken into account; its position starts the running row start.
#include <algorithm>

#include "AppFramework/Text/TCol2.h"
#include "AppFramework/Text/TTextRenderContext.h"

// Answers how many rows the scrolled view leaves out and, on request, their summed positions and
// words. Both outputs are added to, not set, so they must hold zero on entry for plain totals.
unsigned TCol2::skipped(const TCursor& origin, int* range, unsigned* words) const {
    // An origin row outside 1 to count - 1 means nothing is skipped and leaves the outputs
    // untouched. For a column with rows the answer is thus a valid row index.
    if (origin.y <= 0 || size_t(origin.y) >= m_rows.size())
        return 0;
    auto it = m_rows.begin();
    for (int k = 0; k < origin.y; ++k, ++it) {
        if (range != nullptr)
            *range += (*it)->GetRange();
        if (words != nullptr)
            *words += (*it)->GetNumberOfWords();
    }
    return unsigned(origin.y);
}

// ---- words, paragraphs, lines ----

bool TCol2::GetWord(unsigned index, QXString<wchar_t>& text, TSelection& range) {
    unsigned before = 0;
    int start = 0;
    for (TRow* row : m_rows) {
        const unsigned words = row->GetNumberOfWords();
        // With rows of 3 and 2 words, index 3 stays in the first row (0 + 3 >= 3), while index 4
        // goes to the second as 4 - 3 = 1. Index 0 always lands in the first row.
        if (before + words >= index) {
            row->GetWord(index - before, text, range);
            // The row answers in its own positions. Since rows abut, the shift is the plain sum of
            // the ranges before it, with no extra position per row break.
            range = TSelection(range.Begin() + start, range.End() + start);
            return true;
        }
        before += words;
        start += row->GetRange();
    }
    return false;
}

// Counts words until the wanted one is reached, then runs on to the end of that paragraph, so
// rowOut is the paragraph's last row. Example: ranges 5, 4 and 6 with one word each and paragraph
// ends after the second and third rows; word 3 gives row 2 and the range 9 to 15. A word beyond
// the last leaves rowOut alone and the range (0, 0).
void TCol2::GetParagraphFromWord(unsigned word, unsigned& rowOut, TSelection& range, bool) {
    range = TSelection(0, 0);
    unsigned words = 0, k = 0;
    int position = 0, paragraphStart = 0;
    bool reached = false;
    for (TRow* row : m_rows) {
        words += row->GetNumberOfWords();
        position += row->GetRange();
        reached = reached || words >= word;
        if (reached)
            rowOut = k;
        if (endsParagraph(*row)) {
            if (reached)
                break;
            paragraphStart = position;
        }
        ++k;
    }
    if (reached)
        range = TSelection(paragraphStart, position);
}

// Lines count from 0 and are rows or whole paragraphs, depending on byRow. A line that does not
// exist gives (0, 0).
void TCol2::GetSelectionForLine(unsigned line, TSelection& range, bool byRow) {
    range = TSelection(0, 0);
    int start = 0, paragraphStart = 0;
    unsigned k = 0, paragraph = 0;
    for (TRow* row : m_rows) {
        const int end = start + row->GetRange();
        if (byRow && k == line) {
            range = TSelection(start, end);
            return;
        }
        // The last row closes a paragraph even without a line end, or unfinished text at the end
        // could not be selected. The increment must stay after the byRow test, which needs the
        // index of the current row.
        const bool last = ++k == m_rows.size();
        if (!byRow && (endsParagraph(*row) || last)) {
            if (paragraph == line) {
                range = TSelection(paragraphStart, end);
                return;
            }
            ++paragraph;
            paragraphStart = end;
        }
        start = end;
    }
}

bool TCol2::GetWordFromCursor(const TCursor& origin, const TCursor& position, unsigned& wordIndex,
                              unsigned& second, bool flag) {
    second = 0xFFFFFFFFu;
    if (m_rows.empty())
        return false;
    int skippedRange = 0;
    const unsigned a = skipped(origin, &skippedRange, &wordIndex);
    // From here positions count from the first row taken into account, so the words of the skipped
    // rows are kept apart in wordIndex and those passed below in counter.
    const int p = position.x - skippedRange;
    unsigned counter = 0;
    int start = origin.x;
    for (auto it = at(a); it != m_rows.end(); ++it) {
        const int n = (*it)->GetRange();
        // Both ends are included, so a position on a row boundary belongs to the earlier row: with
        // ranges 5 and 4, position 5 asks the first row. GetCursorRect puts the same position in
        // the second.
        if (start <= p && p <= start + n) {
            const bool found =
                (*it)->GetWordFromCursor(origin, TCursor(p - start, position.y), counter, second, flag);
            wordIndex = found ? wordIndex + counter : 0;
            return found;
        }
        counter += (*it)->GetNumberOfWords();
        start += n;
    }
    return false;
}

bool TCol2::GetParagraphFromCursor(const TCursor& origin, const TCursor& position, TSelection& range) {
    if (m_rows.empty())
        return false;
    // The word must start at 0, because GetWordFromCursor adds the skipped rows' words to it. The
    // paragraph is then found through that word number, and a cursor without a word leaves the
    // range untouched.
    unsigned word = 0, second = 0, row = 0;
    if (!GetWordFromCursor(origin, position, word, second, false))
        return false;
    GetParagraphFromWord(word, row, range, false);
    return true;
}

// ---- caret, hit and selection geometry ----

void TCol2::GetCursorRect(const TCursor& origin, TCursor& position, tRect<float>& rect, int& height) {
    rect = tRect<float>(m_colRect.left, m_colRect.top, m_colRect.left, m_colRect.top);
    int skippedRange = 0;
    const unsigned a = skipped(origin, &skippedRange);
    const int p = position.x - skippedRange;
    int start = origin.x;
    auto it = at(a);
    // A caret in a row scrolled out above lies before start, so the walk goes back. With ranges 5
    // and 4 skipped and origin.x 0, position 7 becomes 7 - 9 = -2; one step back puts start at -4
    // and the local position at 2.
    while (p < start && it != m_rows.begin() && it != m_rows.end()) {
        --it;
        start -= (*it)->GetRange();
    }
    while (it != m_rows.end() && p >= start + (*it)->GetRange()) {
        start += (*it)->GetRange();
        ++it;
    }
    TRow* row;
    if (it != m_rows.end()) {
        row = *it;
    } else {
        // Past the last row: the caret is in the last row, at its end for the position at the text's end.
        row = GetLastRow();
        // The walk has already added the last row's range, so it is taken off again to get that
        // row's start.
        start -= row->GetRange();
    }
    TCursor local(p - start, position.y);
    row->GetCursorRect(origin, local, rect, height);
    // Rebuilt from local.x, so that a position changed by the row reaches the caller in column
    // positions.
    position.x = skippedRange + start + local.x;
}

bool TCol2::GetCursorAtPixel(const TCursor& origin, const tPoint<float>& point, TCursor& result,
                             bool wholeChars) {
    if ((point.x == 0.0f && point.y == 0.0f) || m_rows.empty()) {
        result = origin;
        return false;
    }
    int offset = 0;
    auto it = at(skipped(origin, &offset));
    // The top comes from the placed row and not from the column rectangle, so vertical alignment
    // is taken into account. Rows must have been placed before this is asked.
    float y = (*it)->GetLocation().y;
    TRow* taker = nullptr;
    if (point.y < y) {
        taker = *it;
    } else {
        for (; it != m_rows.end(); ++it) {
            const float bottom = y + float((*it)->GetHeight());
            // The second alternative ignores x, so a point beside a row still hits it. It also
            // includes the bottom edge: for a row from 100 to 120, y = 120 goes to that row and
            // not to the one below.
            if ((m_colRect.left <= point.x && point.x < m_colRect.right && y <= point.y &&
                 point.y < bottom) ||
                (y <= point.y && point.y <= bottom)) {
                taker = *it;
                break;
            }
            offset += (*it)->GetRange();
            y = bottom;
        }
    }
    // A point below the rows goes to the last one. The loop has counted its range too, so offset
    // steps back to its start.
    if (taker == nullptr) {
        taker = m_rows.back();
        offset -= taker->GetRange();
    }
    const bool answer = taker->GetCursorAtPixel(origin, point, result, wholeChars);
    result.x += offset;
    return answer;
}

namespace {

// The preconditions both selection-rectangle queries share, and the selection's ends counted from the
// origin's row.
bool selectionEnds(const TCol::RowList& rows, int range, const TCursor& origin, const TSelection& sel, int& b,
                   int& e) {
    if (rows.empty() || (sel.Begin() == 0 && sel.End() == 0) || sel.Begin() >= range ||
        origin.y >= int(rows.size()) || origin.x >= sel.End())
        return false;
    // With ranges 5, 4 and 6, origin (0, 1) and selection 7 to 12, the ends become 2 and 7:
    // positions 2 to 4 of the second row and the first 3 of the third. The test of origin.y above
    // keeps the walk inside the list.
    b = std::max(sel.Begin(), origin.x);
    e = std::min(sel.End(), range);
    auto it = rows.begin();
    for (int k = 0; k < origin.y; ++k, ++it) {
        b -= (*it)->GetRange();
        e -= (*it)->GetRange();
    }
    return true;
}

} // namespace

void TCol2::GetSelectionLocation(const TCursor& origin, const TSelection& range, tRect<float>& rect) {
    rect = tRect<float>(0, 0, 0, 0);
    int b = 0, e = 0;
    if (!selectionEnds(m_rows, GetRange(), origin, range, b, e))
        return;
    int start = origin.x;
    for (auto it = at(skipped(origin)); it != m_rows.end(); ++it) {
        const int n = (*it)->GetRange();
        // Just the row holding the selection's begin is measured, with the end cut to that row;
        // GetSelectionLocations covers the rows after it.
        if (start <= b && b < start + n) {
            (*it)->GetSelectionLocation(origin, TSelection(b - start, std::min(e, start + n) - start), rect);
            return;
        }
        start += n;
    }
}

void TCol2::GetSelectionLocations(const TCursor& origin, const TSelection& range,
                                  std::vector<tRect<float>>& rects) {
    rects.clear();
    int b = 0, e = 0;
    if (!selectionEnds(m_rows, GetRange(), origin, range, b, e))
        return;
    int start = origin.x;
    for (auto it = at(skipped(origin)); it != m_rows.end() && b < e; ++it) {
        const int n = (*it)->GetRange();
        if (start <= b && b < start + n) {
            tRect<float> rect(0, 0, 0, 0);
            (*it)->GetSelectionLocation(origin, TSelection(b - start, std::min(e, start + n) - start), rect);
            rects.push_back(rect);
            // The rest of the selection begins where the next row starts, and the loop stops once
            // b reaches e. A row with an empty range fails the test above and adds no rectangle.
            b = start + n;
        }
        start += n;
    }
}

// ---- drawing ----

void TCol2::scrollContext(TTextRenderContext& ctx, RowIter& first, RowIter& end) {
    if (ctx.m_cursor == nullptr)
        return;
    // Index and row number advance with the skipped rows, so drawing goes on with column-wide
    // numbering. If the cursor's row is past the end, first reaches end and no row is drawn.
    for (int r = 0; r < ctx.m_cursor->y && first != end; ++r, ++first) {
        ctx.m_indexOffset += uint32_t((*first)->GetRange());
        ++ctx.m_rowIndex;
    }
}

void TCol2::drawRows(TTextRenderContext& ctx, RowIter first, RowIter end) {
    for (; first != end; ++first) {
        // A row outside the drawing rectangle draws nothing but its characters still count.
        const uint32_t offset = ctx.m_indexOffset + uint32_t((*first)->GetRange());
        (*first)->Draw(ctx);
        // Assigned from the value worked out before Draw, so the offset moves by exactly the row's
        // range whatever Draw did to it.
        ctx.m_indexOffset = offset;
        ++ctx.m_rowIndex;
    }
}
