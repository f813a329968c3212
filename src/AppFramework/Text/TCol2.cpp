// TCol2's model and layout: abutting rows, editing across rows, the re-pouring reflow, row placement with
// vertical alignment, plain formatted text and the record.
#include "AppFramework/Text/TCol2.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "AppFramework/Text/TRow2.h"
#include "AppFramework/Text/TTab.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "Utils/Storage/Storage.h"

tRect<float> TCol2::BigRect() {
    const float s = float(INFINIT_RECT_SZ);
    return tRect<float>(0, 0, s, s);
}

// The base is default-constructed on purpose: TCol's copying constructor clones only rows that
// have a run, while here each row is cloned, empty ones included. The clones are pointed at this
// column before they are listed, so none of them works against the source column.
TCol2::TCol2(const TCol2& other) : TCol(), m_vertAlign(other.m_vertAlign) {
    m_colRect = other.m_colRect;
    m_reflowPending = other.m_reflowPending;
    m_firstDirtyRow = other.m_firstDirtyRow;
    m_defaultFontStyle = other.m_defaultFontStyle;
    m_defaultFontDesc = other.m_defaultFontDesc;
    m_noReflow = other.m_noReflow;
    for (TRow* row : other.m_rows) {
        TRow* copy = row->Clone();
        copy->SetColumn(this);
        m_rows.push_back(copy);
    }
}

TCol2::~TCol2() {
    TCol2::RemoveAll();
}

// The row is built for this column but not put in m_rows; the caller lists it and so gives it to
// the column. The const_cast is needed because a row takes a non-const column.
TRow* TCol2::CreateNewRow() const {
    auto* row = new TRow2(const_cast<TCol2*>(this));
    row->SetFontDesc(m_defaultFontDesc);
    row->SetFontStyle(m_defaultFontStyle);
    return row;
}

// Rows abut here: a row break takes no position of its own, unlike in TCol. Ranges 5 and 3 give 8,
// where the base model gives 9. Row starts taken from the base model therefore don't fit this
// class.
int TCol2::GetRange() const {
    int sum = 0;
    for (const TRow* row : m_rows)
        sum += row->GetRange();
    return sum;
}

// Spans are half open. With ranges 5 and 3, position 4 is in row 0, 5 in row 1, and 8, the
// column's end, falls through to the last row. A row of range 0 never matches in the loop and is
// found only as that last row. In an empty column the answer is 0 and `span` is left unwritten.
unsigned TCol2::GetRow(const TCursor& position, TSelection* span) {
    if (m_rows.empty())
        return 0;
    int start = 0;
    unsigned k = 0;
    for (const TRow* row : m_rows) {
        const int end = start + row->GetRange();
        if (start <= position.x && position.x < end) {
            if (span != nullptr)
                *span = TSelection(start, end);
            return k;
        }
        start = end;
        ++k;
    }
    // `start` is now the column's total range, so the last row's span is found by stepping back
    // over its own range.
    if (span != nullptr)
        *span = TSelection(start - m_rows.back()->GetRange(), start);
    return k - 1;
}

void TCol2::GetRowsInSelection(RowList& rows, std::list<TSelection>& spans, const TSelection& range, bool) {
    rows.clear();
    spans.clear();
    int start = 0;
    for (TRow* row : m_rows) {
        const TSelection span(start, start + row->GetRange());
        start = span.End();
        // Empty rows cover no position and are never reported.
        if (span.Begin() == span.End() || !range.Intersect(span))
            continue;
        // A selection starting right behind a paragraph's end belongs to the next paragraph, so
        // the row before it is left out. After a soft wrap there is no such exclusion, because
        // both rows are one paragraph.
        if (span.End() == range.Begin() && endsParagraph(*row))
            continue;
        rows.push_back(row);
        spans.push_back(span);
    }
}

void TCol2::RemoveAll() {
    TCol::RemoveAll();
    SetForReflow(0);
}

// The alignment acts only through the offset in SetEachRowsLocation, so a change shows after the
// next reflow.
void TCol2::SetVertAlign(int32_t alignment) {
    m_vertAlign = alignment;
    SetForReflow(0);
}

// ---- editing ----

bool TCol2::Replace(const TSelection& range, const QXString<wchar_t>& text) {
    // The new text goes wholly into the first selected row, and the other rows just lose their
    // selected part. With ranges 5 and 4, replacing 3 to 7 puts the text over 3 to 5 of the first
    // row and removes 0 to 2 of the second.
    unsigned first = 0;
    if (m_rows.empty()) {
        GetLastRow()->GetLastRun()->SetText(text);
    } else {
        first = GetRow(TCursor(range.Begin(), 0));
        RowList rows;
        std::list<TSelection> spans;
        GetRowsInSelection(rows, spans, range, true);
        if (rows.empty())
            return false;
        // The spans were taken before any edit and stay in the old column positions, as `range`
        // does, so row-local parts remain right while the rows' ranges change.
        auto span = spans.begin();
        for (auto it = rows.begin(); it != rows.end(); ++it, ++span) {
            const int b = span->Begin(), n = span->End() - b;
            if (it == rows.begin()) {
                (*it)->Replace(TSelection(std::max(range.Begin() - b, 0), std::min(range.End() - b, n)),
                               text);
                // A selection that reaches the row's end covers its line end, which goes with the rest of the
                // selection: the paragraphs join (the row's replace keeps the line end of the part it
                // replaced).
                if (range.End() >= span->End() && endsParagraph(**it))
                    (*it)->Runs().back()->SetHardReturn(false);
                continue;
            }
            (*it)->Remove(TSelection(0, std::min(range.End() - b, n)));
            // Only the column's list loses the row here; `rows` is a separate list of pointers, so
            // the walk goes on undisturbed.
            if ((*it)->GetRange() == 0)
                destroyRow(std::find(m_rows.begin(), m_rows.end(), *it));
        }
    }
    // The inserted text may hold return characters; they must become row ends before the reflow
    // pours the runs.
    ProcessReturns();
    SetForReflow(first);
    return true;
}

// Takes out one position. Unlike the selection form, it keeps a row that the removal empties. When
// the row refuses, nothing is marked.
bool TCol2::Remove(const TCursor& position) {
    if (m_rows.empty())
        return false;
    TSelection span;
    const unsigned k = GetRow(position, &span);
    TRow* row = GetRowPtr(k);
    const int local = position.x - span.Begin();
    const bool removed = row->Remove(TSelection(local, local + 1));
    row->GetLastRun();
    if (!removed)
        return false;
    SetForReflow(k);
    return true;
}

bool TCol2::Remove(const TSelection& range) {
    // The rows are gathered only to learn whether there is anything to remove: SetGeneral gathers
    // them again and returns no result.
    RowList rows;
    std::list<TSelection> spans;
    GetRowsInSelection(rows, spans, range, true);
    if (rows.empty())
        return false;
    SetGeneral(range, &TCol::removeProc, nullptr);
    return true;
}

// Gives the row, its index and the position inside it; an empty column gets its first row on the
// way. With ranges 5 and 3, position 8 gives index 1 and pos 3. A position past the end gives a
// pos beyond the row's range, which callers have to handle.
TCol2::RowAt TCol2::rowAt(const TCursor& position) {
    const unsigned r = GetRow(position);
    TRow* row = GetOrAddRow(r);
    int before = 0;
    unsigned k = 0;
    for (auto it = m_rows.begin(); it != m_rows.end() && k < r; ++it, ++k)
        before += (*it)->GetRange();
    return RowAt{r, row, position.x - before};
}

void TCol2::InsertReturnAt(const TCursor& position) {
    RowAt where = rowAt(position);
    // At the start of a row that merely continues a paragraph the text is already broken by the
    // wrap. Turning that wrap into a hard return on the previous row is enough; no row is added.
    if (where.index > 0 && where.pos == 0) {
        TRow* previous = GetRowPtr(where.index - 1);
        if (!previous->Runs().empty() && !previous->Runs().back()->GetHardReturn()) {
            previous->GetLastRun()->SetHardReturn(true);
            SetForReflow(where.index - 1);
            return;
        }
    }
    TRow* row = where.row;
    row->GetLastRun();
    TCursor local(0, 0);
    int index = row->GetRun(TCursor(where.pos, 0), &local);
    if (index < 0) {
        // Past the row's end: the break goes after its last run.
        index = int(row->Runs().size()) - 1;
        local = TCursor(row->GetRun(index)->GetRange(), 0);
    }
    TRun* run = row->GetRun(index);
    // When the break falls at the start of the run, its whole content has to move down: a clone
    // becomes the tail and the run itself stays, emptied, to carry the line end. The clone must be
    // taken before the text is cleared.
    TRun* tail = run->SplitRun(unsigned(local.x));
    if (tail == nullptr && local.x == 0) {
        tail = run->Clone();
        run->SetText(QXString<wchar_t>());
    }
    // Cloned from the split row rather than made by CreateNewRow, so that it starts from that
    // row's settings and not from the column's defaults.
    TRow* next = row->Clone();
    next->Clear();
    next->SetColumn(this);
    if (tail != nullptr)
        next->AppendRun(tail);
    // The tail went in first, so the runs behind it keep their order. Each removal moves the next
    // run down to index + 1.
    while (int(row->Runs().size()) > index + 1)
        next->AppendRun(row->RemoveRun(index + 1));
    // Set only after the split and the clone, so the tail cannot pick up the new flag.
    run->SetHardReturn(true);
    m_rows.insert(std::next(at(where.index)), next);
    SetForReflow(where.index);
}

void TCol2::InsertTabAt(const TCursor& position, unsigned) {
    RowAt where = rowAt(position);
    // At a soft wrap the tab goes to the end of the previous row, with the text it follows. That
    // is the same column position, and the reflow decides which line it ends up on.
    TRow* previous = where.index > 0 && where.pos == 0 ? GetRowPtr(where.index - 1) : nullptr;
    const bool onPrevious =
        previous != nullptr && !previous->Runs().empty() && !previous->Runs().back()->GetHardReturn();
    TRow* row = onPrevious ? previous : where.row;
    // The tab takes the font of the row's last text run, or the row's own.
    IFontDesc desc = row->GetFontDesc();
    IFontStyle style = row->GetFontStyle();
    for (auto it = row->Runs().rbegin(); it != row->Runs().rend(); ++it)
        if ((*it)->GetType() == TRun::kText) {
            desc = (*it)->GetFontDesc();
            style = (*it)->GetFontStyle();
            break;
        }
    auto* tab = new TTab(desc, style);
    if (onPrevious) {
        previous->AppendRun(tab);
    } else {
        row->GetLastRun();
        if (!row->Insert(TCursor(where.pos, where.pos), tab))
            row->AppendRun(tab);
    }
    SetForReflow(where.index);
}

void TCol2::SetGeneral(const TSelection& range, RowProc proc, const void* value) {
    const unsigned first = GetRow(TCursor(range.Begin(), 0));
    RowList rows;
    std::list<TSelection> spans;
    GetRowsInSelection(rows, spans, range, true);
    if (rows.empty())
        return;
    // `length` is the whole selection, `done` the part already handled and `q` the column position
    // reached. With ranges 5 and 4 and selection 3 to 7, the first row gets 3 to min(4 - 0 + 3, 5)
    // = 5, then the second gets 0 to min(4 - 2 + 0, 4) = 2.
    const int length = std::abs(range.End() - range.Begin());
    int q = range.Begin(), done = 0;
    auto span = spans.begin();
    for (TRow* row : rows) {
        const int b = span->Begin(), e = span->End();
        ++span;
        const int localBegin = std::max(q - b, 0);
        const int localEnd = std::min(length - done + localBegin, std::abs(e - b));
        proc(TSelection(localBegin, localEnd), *row, value);
        // Tested after `proc`, since a removing step may have emptied the row. The spans were
        // copied beforehand, so destroying a row does not shift the parts of the rows after it.
        if (!row->Runs().empty() && row->GetRange() == 0)
            destroyRow(std::find(m_rows.begin(), m_rows.end(), row));
        done += localEnd - localBegin;
        q += localEnd - localBegin;
    }
    SetForReflow(first);
}

// ---- reflow and placement ----

namespace {

// Whole units of a length that may come from a damaged record: 0 when it is not a number, saturated to the
// range of int otherwise.
int wholeUnits(float length) {
    // Must come before the clamp: clamping passes a NaN through, and converting that to int is
    // undefined.
    if (std::isnan(length))
        return 0;
    // The largest int itself has no float form and would round up to 2^31, which no longer fits an
    // int.
    constexpr float kLargest = 2147483520.0f; // the largest float below 2^31
    return int(std::clamp(length, -kLargest, kLargest));
}

bool holdsSpace(TRun& run) {
    return run.FindFirstOf(L' ', 0) >= 0;
}

// The re-pour of one reflow: source rows at the front of the list, destination rows appended behind them.
class Pour {
public:
    Pour(TCol2& col, TCol::RowList& rows, const tRect<float>& rect, const TTextUpdateContext& ctx)
        : m_col(col), m_rows(rows), m_rect(rect), m_ctx(ctx) {}

    // Needs at least one row. Source rows are emptied, unlisted and deleted from the front until
    // the first destination row gets there. Line, pen and mode carry over from one source row to
    // the next, which is how soft-wrapped rows flow together again.
    void run() {
        newLine();
        m_dest->SetHorzAlign(m_rows.front()->GetHorzAlign());
        TRow* const firstDest = m_dest;
        while (m_rows.front() != firstDest) {
            TRow* src = m_rows.front();
            // Alignment belongs to a paragraph: it is read from the first source row and then from
            // the source row that follows a hard return. The destination row was already opened
            // with the old value, so it is corrected while still empty.
            if (m_takeAlign) {
                m_align = src->GetHorzAlign();
                if (m_dest->Runs().empty())
                    m_dest->SetHorzAlign(m_align);
                m_takeAlign = false;
            }
            // Not a plain walk over the runs: split tails and backed-up runs return to the front
            // of `src` and are poured again.
            while (!src->Runs().empty()) {
                switch (m_mode) {
                case Mode::Normal:
                    normal(*src);
                    break;
                case Mode::TrailingSpaces:
                    trailingSpaces(*src);
                    break;
                case Mode::BackUp:
                    backUp(*src);
                    break;
                }
            }
            m_rows.pop_front();
            delete src;
        }
    }

private:
    enum class Mode { Normal, TrailingSpaces, BackUp };

    // Each call lists a row at once, so text ending in a hard return leaves an empty last row. The
    // next reflow deletes that row like any other source row, so such rows don't pile up.
    void newLine() {
        m_dest = m_col.CreateNewRow();
        m_rows.push_back(m_dest);
        m_dest->SetHorzAlign(m_align);
        m_pen = m_rect.left;
        m_lineHasSpace = false;
        m_mode = Mode::Normal;
    }
    TRun* moveFront(TRow& src) {
        TRun* run = src.RemoveRun(0);
        m_dest->AppendRun(run);
        return run;
    }
    // Expects `run` to be in the destination already; the tail returns to the source as the next
    // run to pour. Both halves are updated because the pour goes on to measure them by width.
    void split(TRow& src, TRun& run, unsigned n) {
        TRun* tail = run.SplitRun(n);
        run.UpdateText(m_ctx);
        if (tail != nullptr) {
            tail->UpdateText(m_ctx);
            src.PushRunFront(tail);
        }
    }
    void breakAt(TRow& src, TRun& run, int n) {
        // A line end goes with the characters before it: cut off alone it would make a line of its own
        // (and a tab run of no tabs, which its record cannot hold).
        if (run.GetHardReturn() && n == run.GetRange() - 1)
            n = run.GetRange();
        // The move has to come before the split: the tail is pushed to the front of `src`, and
        // moving afterwards would take the tail instead. For "abc def" with n = 4, "abc " ends
        // this line and "def" starts the next.
        if (n > 0) {
            moveFront(src);
            if (n < run.GetRange())
                split(src, run, unsigned(n));
        }
        newLine();
    }

    void normal(TRow& src) {
        TRun& r = *src.Runs().front();
        if (r.GetHardReturn())
            m_takeAlign = true;
        // A run that exactly fills the rest of the line still fits.
        if (float(r.GetWidth()) <= m_rect.right - m_pen) {
            moveFront(src);
            m_pen += float(r.GetWidth());
            if (r.GetHardReturn())
                newLine();
            else if (holdsSpace(r))
                m_lineHasSpace = true;
            return;
        }
        tRect<float> room = m_rect;
        room.left = m_pen;
        const int n = int(r.NumCharsThatFit(room));
        const bool text = r.GetType() == TRun::kText;
        QXString<wchar_t> chars;
        if (text)
            r.GetText(chars);
        // The line is full at a space or behind the last character. Spaces at the break hang on
        // this line: "abc  def" with n = 3 breaks at 5. If only spaces are left and no line end
        // follows, the next run may begin with more of them, hence the TrailingSpaces mode.
        if (text && (size_t(n) >= chars.size() || chars[size_t(n)] == L' ')) {
            const int k = size_t(n) < chars.size() ? r.FindFirstNotOf(L' ', n) : -1;
            if (k >= 0) {
                breakAt(src, r, k);
            } else if (!r.GetHardReturn()) {
                moveFront(src);
                m_mode = Mode::TrailingSpaces;
            } else {
                breakAt(src, r, r.GetRange());
            }
            return;
        }
        if (text) {
            // The limit lies inside a word, so the break goes behind the last space before it:
            // "abc def" with n = 5 finds the space at 3 and breaks at 4.
            const size_t last = chars.rfind(L' ', size_t(n));
            if (last != QXString<wchar_t>::npos) {
                breakAt(src, r, int(last) + 1);
                return;
            }
        }
        // This run offers no break, but an earlier one on the line does, so the word's beginning
        // has to come back from there.
        if (m_lineHasSpace) {
            m_mode = Mode::BackUp;
        } else if (n == 0) {
            // A run that cannot place one character stands alone on an empty line.
            if (m_dest->Runs().empty())
                moveFront(src);
            // If the line already held runs, this run is still in the source and is tried again
            // with the full width. The line is then empty, so a run that still cannot place a
            // character is moved and the pour always gets on.
            newLine();
        } else {
            breakAt(src, r, n);
        }
    }

    // Runs of spaces join the finished line even beyond its edge, without moving the pen. The
    // first other character ends the mode; for "  ab" the two spaces stay and "ab" starts the next
    // line.
    void trailingSpaces(TRow& src) {
        TRun& r = *src.Runs().front();
        if (r.GetHardReturn())
            m_takeAlign = true;
        const int k = r.FindFirstNotOf(L' ', 0);
        if (k < 0) {
            moveFront(src);
            if (r.GetHardReturn())
                newLine();
            return;
        }
        if (k > 0 && r.GetType() == TRun::kText) {
            moveFront(src);
            split(src, r, unsigned(k));
        }
        newLine();
    }

    // Takes one step per call: runs go back from the line's end to the front of the source, in
    // order, until one holds a space. That run is cut behind its last space: "one two" has it at
    // 3, so "one " stays and "two" leads the next line.
    void backUp(TRow& src) {
        if (m_dest->Runs().empty()) {
            // Only a run that says it holds a space starts a back-up; should none say where, the line is
            // started afresh.
            m_lineHasSpace = false;
            m_mode = Mode::Normal;
            return;
        }
        TRun& r = *m_dest->Runs().back();
        const int p = r.FindLastOf(L' ', 0);
        if (p < 0) {
            src.PushRunFront(m_dest->RemoveRun(int(m_dest->Runs().size()) - 1));
            return;
        }
        if (p < r.GetRange() - 1)
            split(src, r, unsigned(p + 1));
        newLine();
    }

    TCol2& m_col;
    TCol::RowList& m_rows;
    const tRect<float> m_rect;
    const TTextUpdateContext& m_ctx;
    TRow* m_dest = nullptr;
    float m_pen = 0;
    Mode m_mode = Mode::Normal;
    bool m_takeAlign = true;
    bool m_lineHasSpace = false;
    int32_t m_align = 0;
};

} // namespace

bool TCol2::Reflow(const TTextUpdateContext& ctx, unsigned, bool, const TCursor* origin) {
    // Refused reflows return before the marks are cleared, so the column stays pending. The row
    // index and loop flag are ignored, since the whole column is poured each time.
    if (m_noReflow || m_rows.empty() ||
        (m_colRect.right - m_colRect.left == 0.0f && m_colRect.bottom - m_colRect.top == 0.0f))
        return false;
    // Every row object is replaced here, so row pointers taken before a reflow are dead
    // afterwards.
    Pour(*this, m_rows, m_colRect, ctx).run();
    m_firstDirtyRow = kNoRow;
    m_reflowPending = false;
    for (TRow* row : m_rows)
        if (auto* row2 = dynamic_cast<TRow2*>(row))
            row2->ConsolidateRuns();
    UpdateRows(ctx);
    SetEachRowsLocation(origin, ctx);
    return true;
}

void TCol2::SetEachRowsLocation(const TCursor* origin, const TTextUpdateContext& ctx) {
    if (m_rows.empty())
        return;
    const unsigned a = origin != nullptr ? skipped(*origin) : 0;
    int64_t total = 0; // a sum of saturated heights
    tPoint<float> pen(m_colRect.left, m_colRect.top);
    // Row `a` sits at the rectangle's top and the rows before it are stacked upwards from there.
    // With heights of 10 and a = 2, row 1 lies 10 above the top and row 0 lies 20 above. Both
    // loops add to `total`, which thus covers all rows.
    for (auto it = at(a); it != m_rows.begin();) {
        --it;
        const int h = wholeUnits((*it)->GetHeight());
        pen.y -= float(h);
        total += h;
        (*it)->SetRowLocation(pen, ctx);
    }
    pen = tPoint<float>(m_colRect.left, m_colRect.top);
    for (auto it = at(a); it != m_rows.end(); ++it) {
        (*it)->SetRowLocation(pen, ctx);
        const int h = wholeUnits((*it)->GetHeight());
        pen.y += float(h);
        total += h;
    }
    const int64_t height = wholeUnits(m_colRect.bottom - m_colRect.top);
    int64_t offset = 0;
    // For height 100 and total 31, alignment 2 shifts by 69 and alignment 1 by 50 - 15 = 35; other
    // values leave the rows at the top. Rows taller than the rectangle give a negative shift and
    // start above it.
    if (m_vertAlign == 2)
        offset = height - total;
    else if (m_vertAlign == 1)
        offset = height / 2 - total / 2;
    // A second pass is needed because the offset depends on the height of all rows.
    for (TRow* row : m_rows) {
        const tPoint<float> p = row->GetLocation();
        row->SetRowLocation(tPoint<float>(p.x, p.y + float(offset)), ctx);
    }
}

// ---- text forms and record ----

void TCol2::SetFormattedText(const QXString<wchar_t>& text) {
    // Here the line feed ends a paragraph and carriage returns are dropped, the reverse of TCol.
    // "ab\r\ncd" gives "ab" with a hard return and "cd" without. A final line feed adds no further
    // row, and empty text leaves no rows.
    RemoveAll();
    QXString<wchar_t> part;
    auto addRow = [this, &part](bool lineEnd) {
        TRow* row = CreateNewRow();
        row->TRow::Append(part);
        row->GetLastRun()->SetHardReturn(lineEnd);
        m_rows.push_back(row);
        part.clear();
    };
    for (const wchar_t c : text) {
        if (c == L'\r')
            continue;
        if (c == L'\n')
            addRow(true);
        else
            part += c;
    }
    if (!part.empty())
        addRow(false);
    SetForReflow(0);
}

void TCol2::Write(FileBase* file, Storage& out) {
    TCol::Write(file, out);
    // One byte behind the base record, so only the low eight bits of the alignment are kept. Read
    // has to take it in the same order.
    out << static_cast<unsigned char>(m_vertAlign);
}

void TCol2::Read(FileBase* file, Storage& in) {
    // Kept for the rollback below: the base read appends its rows and may change the defaults. If
    // it throws itself, it has already left the rows as they were, so it stands outside the try.
    const size_t before = m_rows.size();
    const IFontDesc desc = m_defaultFontDesc;
    const IFontStyle style = m_defaultFontStyle;
    TCol::Read(file, in);
    unsigned char alignment = 0;
    try {
        in >> alignment;
    } catch (...) {
        // The rows just read go again: a record without its last byte changes nothing.
        while (m_rows.size() > before)
            destroyRow(std::prev(m_rows.end()));
        m_defaultFontDesc = desc;
        m_defaultFontStyle = style;
        throw;
    }
    // Assigned only once the byte has been read, so a failed read keeps the old alignment.
    m_vertAlign = alignment;
}
