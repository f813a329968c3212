// The structural half of TCol: rows, mapping positions and selections onto rows, editing and styling.
#include "AppFramework/Text/TCol.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

TCol::TCol(const TCol& other)
    : TBase(other), m_colRect(other.m_colRect), m_reflowPending(other.m_reflowPending),
      m_firstDirtyRow(other.m_firstDirtyRow), m_defaultFontStyle(other.m_defaultFontStyle),
      m_defaultFontDesc(other.m_defaultFontDesc), m_noReflow(other.m_noReflow) {
    for (TRow* row : other.m_rows)
        if (!row->Runs().empty()) {
            TRow* copy = row->Clone();
            copy->SetColumn(this);
            m_rows.push_back(copy);
        }
}

TCol::~TCol() {
    RemoveAll();
}

// ---- rows ----

TCol::RowIter TCol::at(unsigned index) {
    return index < m_rows.size() ? std::next(m_rows.begin(), long(index)) : m_rows.end();
}

void TCol::destroyRow(RowIter it) {
    delete *it;
    m_rows.erase(it);
}

int TCol::GetRange() const {
    if (m_rows.empty())
        return 0;
    int sum = int(m_rows.size()) - 1;
    for (const TRow* row : m_rows)
        sum += row->GetRange();
    return sum;
}

int TCol::rowStart(unsigned index) const {
    int s = 0;
    unsigned k = 0;
    for (auto it = m_rows.begin(); it != m_rows.end() && k < index; ++it, ++k)
        s += (*it)->GetRange() + 1;
    return s;
}

TRow* TCol::GetRowPtr(unsigned index) const {
    return index < m_rows.size() ? *std::next(m_rows.begin(), long(index)) : nullptr;
}

TRow* TCol::GetOrAddRow(unsigned index) {
    if (m_rows.empty() || index == m_rows.size()) {
        m_untouchedTail = 0;
        m_rows.push_back(CreateNewRow());
        return m_rows.back();
    }
    return GetRowPtr(index);
}

TRow* TCol::GetLastRow() {
    if (m_rows.empty()) {
        m_untouchedTail = 0;
        m_rows.push_back(CreateNewRow());
    }
    return m_rows.back();
}

TRow* TCol::GetPreviousRow(TRow* row) {
    auto it = std::find(m_rows.begin(), m_rows.end(), row);
    return it == m_rows.end() || it == m_rows.begin() ? nullptr : *std::prev(it);
}

unsigned TCol::GetRow(TRow* row) const {
    if (m_rows.empty())
        return 0;
    return unsigned(std::distance(m_rows.begin(), std::find(m_rows.begin(), m_rows.end(), row)));
}

unsigned TCol::GetRow(const TCursor& position, TSelection*) {
    if ((position.x == 0 && position.y == 0) || m_rows.empty())
        return 0;
    int s = 0;
    unsigned k = 0;
    for (const TRow* row : m_rows) {
        const int n = row->GetRange();
        if (s <= position.x && position.x <= s + n)
            return k;
        s += n + 1;
        ++k;
    }
    return unsigned(m_rows.size()) - 1;
}

void TCol::AppendRow(TRow* row) {
    if (row == nullptr)
        return;
    row->SetColumn(this);
    m_rows.push_back(row);
    if (row->GetRange() > 0)
        SetForReflow(unsigned(m_rows.size()) - 1);
}

void TCol::InsertRowAfter(const TRow* row, TRow* added) {
    auto it = std::find(m_rows.begin(), m_rows.end(), row);
    added->SetColumn(this);
    m_rows.insert(it == m_rows.end() ? it : std::next(it), added);
}

void TCol::RemoveRow(unsigned index) {
    auto it = at(index);
    if (it != m_rows.end()) {
        m_untouchedTail = 0;
        m_rows.erase(it);
    }
}

void TCol::RemoveAll() {
    for (TRow* row : m_rows)
        delete row;
    m_rows.clear();
    m_untouchedTail = 0;
}

TRow* TCol::CreateNewRow() const {
    auto* row = new TRow(const_cast<TCol*>(this));
    row->SetFontDesc(m_defaultFontDesc);
    row->SetFontStyle(m_defaultFontStyle);
    return row;
}

// ---- defaults ----

void TCol::SetDefaultFontDesc(const IFontDesc& desc) {
    if (m_rows.size() == 1 && m_rows.front()->Runs().empty())
        m_rows.front()->SetFontDesc(desc);
    m_defaultFontDesc = desc;
}

void TCol::SetDefaultFontStyle(const IFontStyle& style) {
    if (m_rows.size() == 1 && m_rows.front()->Runs().empty())
        m_rows.front()->SetFontStyle(style);
    m_defaultFontStyle = style;
}

void TCol::SetForReflow(unsigned row) const {
    markFrom(row);
    m_untouchedTail = 0;
}

void TCol::markFrom(unsigned row) const {
    if (m_firstDirtyRow == kNoRow || int(row) < int(m_firstDirtyRow))
        m_firstDirtyRow = row;
    m_reflowPending = true;
}

void TCol::markEdit(unsigned first, unsigned untouchedAfter) const {
    markFrom(first);
    m_untouchedTail = std::min(m_untouchedTail, untouchedAfter);
}

// ---- selections onto rows ----

void TCol::GetRowsInSelection(RowList& rows, std::list<TSelection>& spans, const TSelection& range, bool) {
    rows.clear();
    spans.clear();
    int b = 0;
    for (TRow* row : m_rows) {
        const TSelection span(b, b + row->GetRange());
        if (range.Intersect(span)) {
            rows.push_back(row);
            spans.push_back(span);
        }
        b = span.End() + 1;
    }
}

TSelection TCol::localPart(const TSelection& range, const TSelection& span, const TRow& row) {
    return TSelection(std::max(0, range.Begin() - span.Begin()),
                      std::min(range.End() - span.Begin(), row.GetRange()));
}

void TCol::GetRunsInSelection(std::list<TRun*>& runs, std::list<TSelection>& spans, const TSelection& range) {
    runs.clear();
    spans.clear();
    RowList rows;
    std::list<TSelection> rowSpans;
    GetRowsInSelection(rows, rowSpans, range, true);
    auto span = rowSpans.begin();
    for (TRow* row : rows) {
        const TSelection rs = *span++;
        TRow::RunList rowRuns;
        std::list<TSelection> runSpans;
        row->GetRunsInSelection(rowRuns, runSpans, localPart(range, rs, *row));
        auto runSpan = runSpans.begin();
        for (TRun* run : rowRuns) {
            runs.push_back(run);
            spans.emplace_back(runSpan->Begin() + rs.Begin(), runSpan->End() + rs.Begin());
            ++runSpan;
        }
    }
}

void TCol::dropEmptyRunsAfterReturn(TRow& row) {
    // Styling cuts a selection into a run of its own and may leave an empty run behind the paragraph end;
    // text typed at the row's end would go into it, after the return.
    std::vector<TRun*> empty;
    bool returned = false;
    for (TRun* run : row.Runs()) {
        if (returned && run->GetRange() == 0 && !run->GetHardReturn())
            empty.push_back(run);
        returned = returned || run->GetHardReturn();
    }
    for (TRun* run : empty)
        row.RemoveEmptyRun(run);
}

void TCol::SetGeneral(const TSelection& range, RowProc proc, const void* value) {
    const unsigned first = GetRow(TCursor(range.Begin(), 0));
    RowList rows;
    std::list<TSelection> spans;
    GetRowsInSelection(rows, spans, range, true);
    if (rows.empty())
        return;
    const unsigned untouched = rowsAfter(GetRow(rows.back()));
    // Each row gets its part from the selection's begin (or its start) to the selection's end (or its end).
    // Counting the length from the begin instead would reach past the end when the selection starts on the
    // break before its first row.
    auto span = spans.begin();
    for (TRow* row : rows) {
        proc(localPart(range, *span++, *row), *row, value);
        dropEmptyRunsAfterReturn(*row);
        // A row left without characters goes unless it ends a paragraph or is the last row behind one; a row
        // left without runs, whose break the selection covered, goes too (it would keep a position holding
        // nothing). The paragraph end is the last run's: empty runs styled or wrapped in front of it leave it
        // standing.
        auto it = std::find(m_rows.begin(), m_rows.end(), row);
        if (row->GetRange() == 0 && !endsParagraph(*row) && !keepsEmptiedRow(it, false))
            destroyRow(it);
    }
    markEdit(first, untouched);
}

// ---- editing ----

void TCol::Append(wchar_t c) {
    GetLastRow()->Append(c);
    SetForReflow(unsigned(m_rows.size()) - 1);
}

void TCol::Append(const QXString<wchar_t>& text) {
    GetLastRow()->Append(text);
    SetForReflow(unsigned(m_rows.size()) - 1);
}

void TCol::Append(TRun* run) {
    GetLastRow()->AppendRun(run);
    SetForReflow(unsigned(m_rows.size()) - 1);
}

// The row an insertion at a column position goes to, and the row-local position.
template <class InsertStep> bool TCol::insertAt(const TCursor& at, InsertStep insert) {
    RowList rows;
    std::list<TSelection> spans;
    GetRowsInSelection(rows, spans, TSelection(at.x, at.x), true);
    TRow* row;
    TCursor local(at);
    if (!rows.empty()) {
        row = rows.front();
        local.x = at.x - spans.front().Begin();
    } else {
        row = GetLastRow();
        local.x = row->GetRange();
    }
    // The rows after this one stay untouched: returns typed into it split it into rows of its own before
    // them.
    const unsigned untouched = rowsAfter(GetRow(row));
    const bool changed = insert(*row, local);
    if (changed) {
        ProcessReturns();
        markEdit(GetRow(row), untouched);
    }
    return changed;
}

bool TCol::Insert(const TCursor& at, wchar_t c) {
    return insertAt(at, [c](TRow& row, const TCursor& local) { return row.Insert(local, c); });
}

bool TCol::Insert(const TCursor& at, const QXString<wchar_t>& text) {
    return insertAt(at, [&text](TRow& row, const TCursor& local) { return row.Insert(local, text); });
}

bool TCol::Insert(const TCursor& at, TRun* run) {
    return insertAt(at, [run](TRow& row, const TCursor& local) { return row.Insert(local, run); });
}

bool TCol::Replace(const TSelection& range, const QXString<wchar_t>& text) {
    unsigned marked, untouched = 0;
    if (!m_rows.empty() && GetRange() != 0) {
        marked = GetRow(TCursor(range.Begin(), 0));
        RowList rows;
        std::list<TSelection> spans;
        GetRowsInSelection(rows, spans, range, true);
        if (rows.empty())
            return false;
        untouched = rowsAfter(GetRow(rows.back()));
        auto span = spans.begin();
        bool firstRow = true;
        for (TRow* row : rows) {
            const TSelection rs = *span++;
            if (firstRow) {
                row->Replace(TSelection(std::max(0, range.Begin() - rs.Begin()),
                                        std::min(range.End() - rs.Begin(), std::abs(rs.End() - rs.Begin()))),
                             text);
                firstRow = false;
                continue;
            }
            // Rows in between lose their whole text; the last selected row only its selected head.
            row->Remove(TSelection(0, std::min(range.End(), rs.End()) - rs.Begin()));
            if (row->GetRange() == 0)
                destroyRow(std::find(m_rows.begin(), m_rows.end(), row));
        }
    } else {
        GetLastRow()->GetLastRun()->SetText(text);
        marked = unsigned(m_rows.size()) - 1;
    }
    ProcessReturns();
    markEdit(marked, untouched);
    return true;
}

void TCol::Remove() {
    if (m_rows.empty())
        return;
    m_untouchedTail = 0;
    m_rows.back()->Remove();
    if (m_rows.back()->GetRange() == 0)
        destroyRow(std::prev(m_rows.end()));
}

bool TCol::Remove(const TCursor& position) {
    RowList rows;
    std::list<TSelection> spans;
    GetRowsInSelection(rows, spans, TSelection(position.x, position.x), true);
    if (rows.size() == 1) {
        TRow* row = rows.front();
        const unsigned index = GetRow(row);
        const unsigned untouched = rowsAfter(index);
        TCursor local(position);
        local.x = std::max(0, position.x - spans.front().Begin());
        const bool endedParagraph = endsParagraph(*row);
        const bool result = row->Remove(local);
        if (row->GetRange() == 0 && keepsEmptiedRow(at(index), endedParagraph)) {
            if (result)
                markEdit(index, untouched);
        } else if (row->GetRange() == 0) {
            m_untouchedTail = std::min(m_untouchedTail, untouched);
            // The only row: later text keeps the format of the text deleted last.
            if (m_rows.size() == 1) {
                m_defaultFontStyle = row->GetFontStyle();
                m_defaultFontDesc = row->GetFontDesc();
            }
            destroyRow(at(index));
        } else if (result) {
            markEdit(index, untouched);
        }
        return result;
    }
    if (!rows.empty())
        return false;
    TRow* last = GetLastRow();
    TCursor local(position);
    local.x = last->GetRange();
    const bool endedParagraph = endsParagraph(*last);
    const bool result = last->Remove(local);
    m_untouchedTail = 0;
    if (last->GetRange() == 0 && !keepsEmptiedRow(std::prev(m_rows.end()), endedParagraph))
        destroyRow(std::prev(m_rows.end()));
    return result;
}

void TCol::removeProc(const TSelection& local, TRow& row, const void*) {
    row.Remove(local);
}

bool TCol::Remove(const TSelection& range) {
    RowList rows;
    std::list<TSelection> spans;
    GetRowsInSelection(rows, spans, range, true);
    // A selected row break joins the rows: the paragraph end before it goes with it (also for the row that
    // ends exactly where the selection begins, which the selection does not reach into).
    bool joined = false;
    int end = -1;
    unsigned index = 0, lastJoined = 0;
    for (TRow* row : m_rows) {
        end += row->GetRange() + 1;
        if (end >= range.Begin() && end < range.End() && endsParagraph(*row)) {
            row->Runs().back()->SetHardReturn(false);
            joined = true;
            lastJoined = index;
        }
        ++index;
    }
    if (rows.empty()) {
        // A selection holding nothing but row breaks reaches into no row; the paragraph ends it held are
        // gone, and the next layout joins the rows.
        if (joined)
            markEdit(GetRow(TCursor(range.Begin(), 0)), rowsAfter(lastJoined));
        return joined;
    }
    SetGeneral(range, &TCol::removeProc, nullptr);
    return true;
}

void TCol::ProcessReturns() {
    unsigned index = 0;
    for (TRow* row : m_rows) {
        if (row->ProcessReturns())
            m_untouchedTail = std::min(m_untouchedTail, rowsAfter(index));
        ++index;
    }
    SplitRowsAtReturns();
}

void TCol::SplitRowsAtReturns() {
    unsigned rowIndex = 0;
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it, ++rowIndex) {
        TRow* row = *it;
        if (row->Runs().size() < 2)
            continue;
        int index = 0;
        const int last = int(row->Runs().size()) - 1;
        for (const TRun* run : row->Runs()) {
            if (index < last && run->GetHardReturn())
                break;
            ++index;
        }
        if (index >= last)
            continue;
        m_untouchedTail = std::min(m_untouchedTail, rowsAfter(rowIndex));
        TRow* next = CreateNewRow();
        while (int(row->Runs().size()) > index + 1)
            next->PushRunFront(row->RemoveRun(int(row->Runs().size()) - 1));
        m_rows.insert(std::next(it), next);
    }
}

void TCol::splitAt(const TCursor& position, bool tab) {
    if (m_rows.empty())
        m_rows.push_back(CreateNewRow());
    const unsigned k = GetRow(position);
    const unsigned untouched = rowsAfter(k);
    auto rowIt = at(k);
    TRow* row = *rowIt;
    const int local = std::max(0, position.x - rowStart(k));
    TCursor offset(0, 0);
    int runIndex = row->GetRun(TCursor(local, 0), &offset);
    TRun* run = row->GetRun(runIndex);
    if (run == nullptr) {
        run = row->GetLastRun();
        runIndex = int(row->Runs().size()) - 1;
        offset = TCursor(0, 0);
    }
    TRun* tail = nullptr;
    if (offset.x == 0 && run->GetRange() > 0) {
        // At the start of the run the break goes before its text: the run is left empty and the tail
        // carries the text.
        tail = run->Clone();
        run->SetText(QXString<wchar_t>());
    } else {
        tail = run->SplitRun(unsigned(offset.x));
        if (tail == nullptr) {
            tail = run->Clone();
            tail->SetText(QXString<wchar_t>());
        }
    }
    TRow* next = row->Clone();
    next->Clear();
    // The runs after the split run follow the tail into the new row.
    TRow::RunList moved;
    while (int(row->Runs().size()) > runIndex + 1)
        moved.push_front(row->RemoveRun(int(row->Runs().size()) - 1));
    // The tail ends the paragraph the split run ended; a return ends the split run's row, a tab does not
    // (two runs keeping the flag would make a paragraph end of the tab).
    tail->SetHardReturn(run->GetHardReturn());
    run->SetHardReturn(!tab);
    if (tab)
        tail->SetHasTab(true);
    // An empty tail in front of moved runs carries nothing for a return; a tab keeps it for its flag.
    if (tail->GetRange() == 0 && !moved.empty() && !tab && !tail->GetHardReturn())
        delete tail;
    else
        next->AppendRun(tail);
    for (TRun* r : moved)
        next->AppendRun(r);
    // A run emptied for a tab holds nothing.
    if (tab)
        row->RemoveEmptyRun(run);
    m_rows.insert(std::next(rowIt), next);
    markEdit(k, untouched);
}

void TCol::InsertReturnAt(const TCursor& position) {
    splitAt(position, false);
}

void TCol::InsertTabAt(const TCursor& position, unsigned) {
    splitAt(position, true);
}

// ---- styling ----

#define TCOL_PROC(name, call, Type)                                                                          \
    void TCol::name(const TSelection& local, TRow& row, const void* value) {                                 \
        row.call(local, *static_cast<const Type*>(value));                                                   \
    }
TCOL_PROC(setBoldProc, SetBold, bool)
TCOL_PROC(setItalicProc, SetItalic, bool)
TCOL_PROC(setStrikeProc, SetStrike, bool)
TCOL_PROC(setUnderlineProc, SetUnderline, bool)
TCOL_PROC(setReadOnlyProc, SetReadOnly, bool)
TCOL_PROC(setTextColorProc, SetTextColor, IRGB)
TCOL_PROC(setBGColorProc, SetBGColor, IRGB)
TCOL_PROC(setFontNameProc, SetFontName, QXString<char>)
TCOL_PROC(setPtSizeProc, SetPtSize, int)
TCOL_PROC(setLeadingProc, SetLeading, int)
#undef TCOL_PROC

void TCol::setFontStyleProc(const TSelection& local, TRow& row, const void* value) {
    row.SetFontStyle(*static_cast<const IFontStyle*>(value), local);
}
void TCol::setFontDescProc(const TSelection& local, TRow& row, const void* value) {
    row.SetFontDesc(*static_cast<const IFontDesc*>(value), local);
}

void TCol::SetFontStyle(const IFontStyle& style, const TSelection& range) {
    SetGeneral(range, &setFontStyleProc, &style);
}
void TCol::SetFontDesc(const IFontDesc& desc, const TSelection& range) {
    SetGeneral(range, &setFontDescProc, &desc);
}
void TCol::SetBold(const TSelection& range, bool on) {
    SetGeneral(range, &setBoldProc, &on);
}
void TCol::SetItalic(const TSelection& range, bool on) {
    SetGeneral(range, &setItalicProc, &on);
}
void TCol::SetStrike(const TSelection& range, bool on) {
    SetGeneral(range, &setStrikeProc, &on);
}
void TCol::SetUnderline(const TSelection& range, bool on) {
    SetGeneral(range, &setUnderlineProc, &on);
}
void TCol::SetReadOnly(const TSelection& range, bool on) {
    SetGeneral(range, &setReadOnlyProc, &on);
}
void TCol::SetTextColor(const TSelection& range, const IRGB& color) {
    SetGeneral(range, &setTextColorProc, &color);
}
void TCol::SetBGColor(const TSelection& range, const IRGB& color) {
    SetGeneral(range, &setBGColorProc, &color);
}
void TCol::SetFontName(const TSelection& range, const QXString<char>& name) {
    SetGeneral(range, &setFontNameProc, &name);
}
void TCol::SetPtSize(const TSelection& range, int points) {
    SetGeneral(range, &setPtSizeProc, &points);
}
void TCol::SetLeading(const TSelection& range, int leading) {
    SetGeneral(range, &setLeadingProc, &leading);
}

bool TCol::endsParagraph(const TRow& row) {
    return !row.Runs().empty() && row.Runs().back()->GetHardReturn();
}

bool TCol::keepsEmptiedRow(RowIter it, bool endedParagraph) {
    // Every row break is a position of the column and a paragraph end is one of the text: dropping the row
    // would take a line away with the row's last character (the break after it), or leave the paragraph end
    // before it without a position (the last row).
    TRow* row = *it;
    const bool last = std::next(it) == m_rows.end();
    if (endedParagraph && !last) {
        if (!endsParagraph(*row))
            row->GetLastRun()->SetHardReturn(true);
        return true;
    }
    if (last && it != m_rows.begin() && endsParagraph(**std::prev(it))) {
        // An empty run, as a return at the text's end leaves; it takes the row's style, which is that of the
        // text deleted last.
        row->GetLastRun();
        return true;
    }
    return false;
}

void TCol::SetHorzAlign(const TSelection& range, int32_t alignment) {
    RowList rows;
    std::list<TSelection> spans;
    GetRowsInSelection(rows, spans, range, true);
    if (rows.empty())
        return;
    for (TRow* row : rows)
        row->SetHorzAlign(alignment);
    auto first = std::find(m_rows.begin(), m_rows.end(), rows.front());
    while (first != m_rows.begin()) {
        --first;
        if (endsParagraph(**first))
            break;
        (*first)->SetHorzAlign(alignment);
    }
    for (auto it = std::find(m_rows.begin(), m_rows.end(), rows.back()); it != m_rows.end(); ++it) {
        auto next = std::next(it);
        if (endsParagraph(**it) || next == m_rows.end())
            break;
        (*next)->SetHorzAlign(alignment);
    }
}

int TCol::triState(const TSelection& range, int (TRow::*query)(const TSelection&)) {
    RowList rows;
    std::list<TSelection> spans;
    GetRowsInSelection(rows, spans, range, true);
    if (rows.empty())
        return 0;
    size_t all = 0, some = 0;
    auto span = spans.begin();
    for (TRow* row : rows) {
        const int answer = (row->*query)(localPart(range, *span++, *row));
        all += answer == 2 ? 1 : 0;
        some += answer == 1 ? 1 : 0;
    }
    if (all == rows.size())
        return 2;
    return some > 0 ? 1 : 0;
}

int TCol::GetReadOnly(const TSelection& range) {
    return triState(range, &TRow::GetReadOnly);
}
int TCol::GetBold(const TSelection& range) {
    return triState(range, &TRow::GetBold);
}
int TCol::GetItalic(const TSelection& range) {
    return triState(range, &TRow::GetItalic);
}
int TCol::GetStrike(const TSelection& range) {
    return triState(range, &TRow::GetStrike);
}
int TCol::GetUnderline(const TSelection& range) {
    return triState(range, &TRow::GetUnderline);
}

bool TCol::GetFontStyle(const TSelection& range, IFontStyle& style) {
    RowList rows;
    std::list<TSelection> spans;
    GetRowsInSelection(rows, spans, range, true);
    if (rows.size() != 1)
        return false;
    bool single = false;
    style = rows.front()->GetFontStyle(localPart(range, spans.front(), *rows.front()), single);
    return single;
}

bool TCol::GetFontDesc(const TSelection& range, IFontDesc& desc) {
    RowList rows;
    std::list<TSelection> spans;
    GetRowsInSelection(rows, spans, range, true);
    if (rows.size() != 1)
        return false;
    bool single = false;
    desc = rows.front()->GetFontDesc(localPart(range, spans.front(), *rows.front()), single);
    return single;
}
