/*
 * Keeps a row's text as a list of owned runs and turns edits on character positions into edits on
 * whole runs. Replacing, styling and removing a selection go through SplitRuns, which cuts at the
 * selection's edges and lists the runs that cover it; typed text finds its run through GetRun.
 * Cutting leaves neighbours apart until ConsolidateRuns joins them. For layout, UpdateText comes
 * first, since it stores the rectangle that SetRowLocation aligns in; the caret and hit tests then
 * rely on the locations set there. The row's own font serves new runs and outlives the last text
 * run removed.
 */
#include "AppFramework/Text/TRow2.h"

#include <algorithm>
#include <vector>

#include "AppFramework/Text/TCol.h"
#include "AppFramework/Text/TGraphic2.h"
#include "AppFramework/Text/TTab.h"
#include "AppFramework/Text/TText2.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "Utils/Storage/Storage.h"

namespace {

QXString<wchar_t> runText(TRun& run) {
    QXString<wchar_t> text;
    run.GetText(text);
    return text;
}

} // namespace

// The caller owns the new run until it is put into a row's list; insertText deletes one that could
// not be placed.
TRun* TRow2::CreateNewRun(TRun::_tType type) {
    TRun* run = nullptr;
    switch (type) {
    case TRun::kText:
        run = new TText2();
        break;
    case TRun::kGraphic:
        run = new TGraphic2();
        break;
    case TRun::kTab:
        // A tab's font is fixed when it is made.
        return new TTab(m_fontDesc, m_fontStyle);
    default:
        return nullptr;
    }
    run->SetFontDesc(m_fontDesc);
    run->SetFontStyle(m_fontStyle);
    return run;
}

TRun* TRow2::GetLastRun() {
    if (m_runs.empty()) {
        TRun* run = CreateNewRun(TRun::kText);
        m_runs.push_back(run);
        // Without a column the run keeps the row's own font, which CreateNewRun gave it.
        if (m_col != nullptr) {
            TRow* previous = m_col->GetPreviousRow(this);
            if (previous == nullptr || previous->Runs().empty()) {
                IFontDesc desc;
                IFontStyle style;
                m_col->GetDefaultFontDesc(desc);
                m_col->GetDefaultFontStyle(style);
                run->SetFontDesc(desc);
                run->SetFontStyle(style);
            } else {
                run->SetFontDesc(previous->Runs().back()->GetFontDesc());
                run->SetFontStyle(previous->Runs().back()->GetFontStyle());
            }
            m_col->SetForReflow(0);
        }
    }
    return m_runs.back();
}

// Positions count through the runs in order. With ranges 3 and 4, position 3 gives index 0 and
// span 0..3, while position 5 gives index 1 and span 3..7. The span is left untouched when -1 is
// returned, as for an empty row.
int TRow2::GetRun(const TCursor& at, TSelection* span) const {
    int start = 0, index = 0;
    for (const TRun* run : m_runs) {
        const int end = start + run->GetRange();
        if (start <= at.Index() && at.Index() <= end) {
            if (span != nullptr)
                *span = TSelection(start, end);
            return index;
        }
        start = end;
        ++index;
    }
    return -1;
}

// Turns the position into one relative to the run found: with ranges 3 and 4, position 5 becomes
// local 2 in the second run.
int TRow2::GetRun(const TCursor& at, TCursor* local) const {
    TSelection span;
    const int index = GetRun(at, &span);
    if (index >= 0 && local != nullptr)
        *local = TCursor(at.Index() - span.Begin(), 0);
    return index;
}

void TRow2::AppendRun(TRun* run) {
    if (run != nullptr)
        m_runs.push_back(run);
}

void TRow2::PushRunFront(TRun* run) {
    if (run != nullptr)
        m_runs.push_front(run);
}

// The run itself keeps what is left over. With text "abcde" and range 5, local 1..3 is kind 4:
// first is "bc", second is "de" and the run keeps "a". Local 0..2 is kind 2 and leaves "cde" in
// the run; local 2..5 is kind 3 and leaves "ab".
int TRow2::SplitRunText(TRun& run, const TSelection& local, QXString<wchar_t>& first,
                        QXString<wchar_t>& second) {
    first.clear();
    second.clear();
    const QXString<wchar_t> t = runText(run);
    const int n = int(t.size());
    // Text positions are clamped to the text's length so that substr stays in range; the kind
    // below is judged by the unclamped selection against the run's range.
    const int b = std::clamp(local.Begin(), 0, n), e = std::clamp(local.End(), b, n);
    const int kind = (local.Begin() == 0 ? 2 : 4) - (local.End() == run.GetRange() ? 1 : 0);
    switch (kind) {
    case 1:
        first = t.substr(size_t(b), size_t(e - b));
        // Even a wholly selected run is emptied here, so the caller has to put first back, as
        // SplitRuns does.
        run.Remove(TSelection(0, n));
        break;
    case 2:
        first = t.substr(0, size_t(e));
        run.Remove(TSelection(0, local.End()));
        break;
    case 3:
        second = t.substr(size_t(b), size_t(e - b));
        run.Remove(TSelection(local.Begin(), local.End()));
        break;
    default:
        first = t.substr(size_t(b), size_t(e - b));
        second = t.substr(size_t(e));
        run.Remove(TSelection(local.Begin(), n));
        break;
    }
    return kind;
}

// With runs at 0..5 and 5..9, the selection 3..7 cuts the first at local 3..5 (kind 3) and the
// second at local 0..2 (kind 2). The row then holds four runs and out lists the middle two. Listed
// runs still belong to the row.
void TRow2::SplitRuns(const TSelection& range, RunList& out) {
    out.clear();
    RunList runs;
    std::list<TSelection> spans;
    GetRunsInSelection(runs, spans, range);
    auto span = spans.begin();
    // The loop walks a separate list, so pieces inserted into m_runs are not visited; spans
    // advances in step with it.
    for (TRun* run : runs) {
        const int rb = (span++)->Begin();
        const TSelection local(std::max(range.Begin() - rb, 0), std::min(range.End() - rb, run->GetRange()));
        // Read before the cut, because the cases below clear the run's line end and hand it to the
        // last piece.
        const bool lineEnd = run->GetHardReturn();
        auto at = find(run);
        // Other types are not cut: one that is only partly selected is listed whole, so the
        // caller's change reaches all of it.
        if (run->GetType() != TRun::kText && run->GetType() != TRun::kTab) {
            out.push_back(run);
            continue;
        }
        QXString<wchar_t> first, second;
        const int kind = SplitRunText(*run, local, first, second);
        // A piece starts as a clone to carry the run's font and other settings; its text and line
        // end are then replaced.
        auto piece = [&](const QXString<wchar_t>& text, bool ends) {
            TRun* clone = run->Clone();
            clone->SetText(text);
            clone->SetHardReturn(ends);
            return clone;
        };
        switch (kind) {
        case 1:
            run->SetText(first);
            out.push_back(run);
            break;
        case 2:
            // The selected head goes in as a new run in front; the original run keeps the tail
            // and, with it, the line end.
            out.push_back(*m_runs.insert(at, piece(first, false)));
            break;
        case 3:
            run->SetHardReturn(false);
            // The original run keeps the unselected head, so the line end moves to the new piece
            // behind it.
            out.push_back(*m_runs.insert(std::next(at), piece(second, lineEnd)));
            break;
        default: {
            run->SetHardReturn(false);
            // The order becomes head (the original run), middle, tail; only the middle is
            // selected, and only the tail may end the line.
            auto middle = m_runs.insert(std::next(at), piece(first, false));
            m_runs.insert(std::next(middle), piece(second, lineEnd));
            out.push_back(*middle);
            break;
        }
        }
    }
}

bool TRow2::MergeRuns(RunList::iterator first, RunList::iterator last) {
    // Nothing between the two: nothing merges, and first keeps its line end.
    if (first == last || std::next(first) == last)
        return false;
    // Starts false without looking at first: its line end would otherwise stand behind text that
    // used to follow it. Only a merged run can give the result a line end.
    bool lineEnd = false;
    for (auto it = std::next(first); it != last;) {
        (*first)->Append(runText(**it));
        lineEnd = lineEnd || (*it)->GetHardReturn();
        // Merged runs are destroyed, so pointers and iterators to them are dead afterwards; first
        // stays valid.
        delete *it;
        it = m_runs.erase(it);
    }
    (*first)->SetHardReturn(lineEnd);
    return true;
}

void TRow2::ConsolidateRuns(RunList::iterator first, int count) {
    auto current = first;
    // Each step either merges a neighbour or moves on, so count - 1 steps cover count runs. Four
    // runs with fonts A A B B take three: merge, move, merge. An empty list has count 0 and takes
    // none.
    for (int steps = count - 1; steps > 0 && current != m_runs.end(); --steps) {
        auto next = std::next(current);
        if (next == m_runs.end())
            break;
        if ((*current)->CanCombineWith(**next, true)) {
            // An empty run holds no text to keep its values for: the text merged into it keeps its own.
            if ((*current)->GetRange() == 0) {
                (*current)->SetFontDesc((*next)->GetFontDesc());
                (*current)->SetFontStyle((*next)->GetFontStyle());
                (*current)->SetReadOnly((*next)->GetReadOnly());
            }
            // The range passed holds just the one run next, and current stays put so that it is
            // compared with its new neighbour in the following step.
            MergeRuns(current, std::next(next));
        }
        else
            current = next;
    }
}

void TRow2::ConsolidateRuns() {
    ConsolidateRuns(m_runs.begin(), int(m_runs.size()));
}

// Returns true only when the text went into a row that had no runs. Otherwise the first listed run
// survives with its own font and takes the whole text.
bool TRow2::Replace(const TSelection& range, const QXString<wchar_t>& text) {
    RunList listed;
    SplitRuns(range, listed);
    if (listed.size() == 1) {
        listed.front()->SetText(text);
        return false;
    }
    if (listed.empty()) {
        // The row has runs but the selection met none of them, so nothing changes.
        if (!m_runs.empty())
            return false;
        GetLastRun()->SetText(text);
        return true;
    }
    auto first = find(listed.front());
    // Merging reduces the selected runs to one and carries over a line end from those behind the
    // first; the joined text is then overwritten.
    if (MergeRuns(first, std::next(find(listed.back()))))
        (*first)->SetText(text);
    return false;
}

namespace {

// The run that takes typed text at a position: a graphic hands it to the next run that takes text, or to a
// new text run in its font put right after it.
template <class Insert> bool insertText(TRow2& row, const TCursor& at, Insert insert) {
    // Gives an empty row a text run, so that position 0 has a run to go to.
    row.GetLastRun();
    TSelection span;
    // A boundary belongs to the earlier run, so text typed between two runs extends the one before
    // it, and a local position of 0 occurs only in the row's first run.
    const int index = row.GetRun(at, &span);
    if (index < 0)
        return false;
    TRun* run = row.GetRun(index);
    int local = at.Index() - span.Begin();
    if (!run->CanInsert()) {
        TRun* next = row.GetRun(index + 1);
        if (index == 0 && local == 0) {
            // At the row's start, in front of a run that takes no text: the text goes in front of it, in a new
            // text run in its font.
            TRun* fresh = row.CreateNewRun(TRun::kText);
            fresh->SetFontStyle(run->GetFontStyle());
            fresh->SetFontDesc(run->GetFontDesc());
            row.PushRunFront(fresh);
            run = fresh;
        } else if (next != nullptr && next->CanInsert()) {
            run = next;
        } else {
            TRun* fresh = row.CreateNewRun(TRun::kText);
            fresh->SetFontStyle(run->GetFontStyle());
            fresh->SetFontDesc(run->GetFontDesc());
            // Insert takes ownership only when it succeeds, so a run it refuses is deleted here.
            if (!row.Insert(TCursor(span.End(), 0), fresh)) {
                delete fresh;
                return false;
            }
            run = fresh;
        }
        // In all three cases the text goes to the start of the run chosen, not to the position
        // within the run that refused it.
        local = 0;
    }
    return insert(*run, TCursor(local, 0));
}

} // namespace

bool TRow2::Insert(const TCursor& at, wchar_t c) {
    return insertText(*this, at, [c](TRun& run, const TCursor& local) { return run.Insert(local, c); });
}

bool TRow2::Insert(const TCursor& at, const QXString<wchar_t>& text) {
    return insertText(*this, at,
                      [&text](TRun& run, const TCursor& local) { return run.Insert(local, text); });
}

// On true the row owns the run; on false it still belongs to the caller. A position that does not
// resolve to exactly one run appends it at the end.
bool TRow2::Insert(const TCursor& at, TRun* run) {
    RunList runs;
    std::list<TSelection> spans;
    GetRunsInSelection(runs, spans, TSelection(at.Index(), at.Index()));
    if (runs.size() != 1) {
        AppendRun(run);
        return true;
    }
    TRun* r = runs.front();
    const int rb = spans.front().Begin();
    const TSelection local(std::max(at.Index() - rb, 0), at.Index() - rb);
    auto it = find(r);
    if (local.End() == 0) {
        m_runs.insert(it, run);
    } else if (local.Begin() == r->GetRange()) {
        m_runs.insert(std::next(it), run);
    } else {
        const bool lineEnd = r->GetHardReturn();
        QXString<wchar_t> first, second;
        // The selection is empty, so a cut inside a run gives an empty first and the rest in
        // second: "abcde" at 2 leaves "ab" in the run and "cde" in second.
        const int kind = SplitRunText(*r, local, first, second);
        if (kind == 2 && first.empty()) {
            m_runs.insert(it, run);
        } else if (kind == 3 && second.empty()) {
            m_runs.insert(std::next(it), run);
        } else if (kind == 4) {
            TRun* tail = r->Clone();
            tail->SetText(second);
            tail->SetHardReturn(lineEnd);
            r->SetHardReturn(false);
            // The inner insert returns the tail's place, and the new run goes in front of it:
            // head, new run, tail.
            m_runs.insert(m_runs.insert(std::next(it), tail), run);
        } else {
            return false;
        }
    }
    // A graphic takes the font of the run before it, or of the one after it when it stands first.
    // At least two runs are needed for such a neighbour to exist.
    if (run->GetType() == TRun::kGraphic && m_runs.size() >= 2) {
        auto placed = find(run);
        const TRun* beside = placed == m_runs.begin() ? *std::next(placed) : *std::prev(placed);
        run->SetFontStyle(beside->GetFontStyle());
        run->SetFontDesc(beside->GetFontDesc());
    }
    return true;
}

void TRow2::Remove() {
    if (m_runs.empty())
        return;
    TRun* last = m_runs.back();
    last->Remove();
    RemoveEmptyRun(last);
}

bool TRow2::Remove(const TCursor& at) {
    TCursor local;
    const int index = GetRun(at, &local);
    if (index < 0)
        return false;
    TRun* run = GetRun(index);
    // The result is kept in a local because the run may be destroyed before it is returned.
    const bool result = run->Remove(local);
    if (run->GetRange() == 0)
        destroyRun(run);
    return result;
}

bool TRow2::Remove(const TSelection& range) {
    RunList listed;
    SplitRuns(range, listed);
    if (listed.empty())
        return false;
    // The row is about to lose its only text run. Its font is saved first, since an empty row
    // measures its height with m_fontDesc and new runs start from the row's font.
    if (m_runs.size() == 1 && listed.size() == 1 && listed.front()->GetType() == TRun::kText)
        takeFontOf(*listed.front());
    auto it = find(listed.front());
    // Fixed before the loop: this is the place behind the last run to go, and erasing other list
    // elements does not invalidate it.
    const auto end = std::next(find(listed.back()));
    while (it != end) {
        TRun* run = *it;
        it = m_runs.erase(it);
        run->Remove();
        delete run;
    }
    return true;
}

void TRow2::takeFontOf(const TRun& run) {
    m_fontDesc = run.GetFontDesc();
    m_fontStyle = run.GetFontStyle();
}

void TRow2::RemoveEmptyRun(TRun* run) {
    if (run == nullptr || run->GetRange() != 0)
        return;
    // The font has to be read before destroyRun ends the run.
    if (run->GetType() == TRun::kText)
        takeFontOf(*run);
    destroyRun(run);
}

// Cutting first confines the change to the selection. An empty selection inside a text run styles
// the empty run that SplitRuns puts there.
template <class Apply> void TRow2::styleRuns(const TSelection& range, Apply apply) {
    RunList listed;
    SplitRuns(range, listed);
    for (TRun* run : listed)
        apply(*run);
}

void TRow2::SetReadOnly(const TSelection& range, bool on) {
    styleRuns(range, [on](TRun& run) { run.SetReadOnly(on); });
}
void TRow2::SetBold(const TSelection& range, bool on) {
    styleRuns(range, [on](TRun& run) { run.SetBold(on); });
}
void TRow2::SetItalic(const TSelection& range, bool on) {
    styleRuns(range, [on](TRun& run) { run.SetItalic(on); });
}
void TRow2::SetStrike(const TSelection& range, bool on) {
    styleRuns(range, [on](TRun& run) { run.SetStrike(on); });
}
void TRow2::SetUnderline(const TSelection& range, bool on) {
    styleRuns(range, [on](TRun& run) { run.SetUnderline(on); });
}
void TRow2::SetTextColor(const TSelection& range, const IRGB& color) {
    styleRuns(range, [&color](TRun& run) { run.SetTextColor(color); });
}
void TRow2::SetBGColor(const TSelection& range, const IRGB& color) {
    styleRuns(range, [&color](TRun& run) { run.SetBGColor(color); });
}
void TRow2::SetFontName(const TSelection& range, const QXString<char>& name) {
    styleRuns(range, [&name](TRun& run) { run.SetFontName(name); });
}
void TRow2::SetPtSize(const TSelection& range, int points) {
    styleRuns(range, [points](TRun& run) { run.SetPtSize(points); });
}
void TRow2::SetLeading(const TSelection& range, int leading) {
    styleRuns(range, [leading](TRun& run) { run.SetLeading(leading); });
}
void TRow2::SetFontStyle(const IFontStyle& style, const TSelection& range) {
    // Alignment belongs to the whole row, even when the range covers only part of it, and shows at
    // the next SetRowLocation.
    m_horzAlign = style.m_horzAlign;
    styleRuns(range, [&style](TRun& run) { run.SetFontStyle(style); });
}
void TRow2::SetFontDesc(const IFontDesc& desc, const TSelection& range) {
    styleRuns(range, [&desc](TRun& run) { run.SetFontDesc(desc); });
}

bool TRow2::UpdateText(const TTextUpdateContext& ctx) {
    for (TRun* run : m_runs) {
        run->UpdateText(ctx);
        // The height only grows here; GetHeight starts again from 0 and can lower it.
        m_height = std::max(m_height, run->GetHeight());
    }
    m_updateRect = ctx.m_rect;
    return false;
}

// Alignment shifts the starting x, and each run then gets a top that puts its baseline level with
// that of the tallest run.
void TRow2::SetRowLocation(const tPoint<float>& p, const TTextUpdateContext& ctx) {
    const int w = GetWidth();
    const float room = m_updateRect.right - m_updateRect.left;
    const float unbounded = float(kUnboundedSize);
    int indent = 0;
    // Both sides have to be bounded for the row to be aligned. In a room of 200 a row 60 wide is
    // indented by 140 for alignment 2 and by 100 - 30 = 70 for alignment 1. A row wider than the
    // room counts as the room's width, so right alignment cannot give a negative indent.
    if (room < unbounded && m_updateRect.bottom - m_updateRect.top < unbounded) {
        // A damaged record's room may be far out of range: whole units saturate.
        const int wi = TText::WholeUnits(std::min(float(w), room));
        if (m_horzAlign == 2)
            indent = TText::WholeUnits(room - float(wi));
        else if (m_horzAlign == 1)
            indent = TText::WholeUnits(room * 0.5f - float(wi / 2));
    }
    m_location = p;
    // The location is stored before this return, so an empty row still has a place for its caret.
    if (m_runs.empty())
        return;
    const unsigned h = GetHeight();
    std::vector<unsigned> heights, descents;
    unsigned dmax = 0;
    for (const TRun* run : m_runs) {
        unsigned ascent = 0, descent = 0;
        heights.push_back(run->GetMetrics(ascent, descent));
        descents.push_back(descent);
        // Only runs as tall as the row set the reference descent; the deepest of them counts.
        if (heights.back() == h)
            dmax = std::max(dmax, descent);
    }
    float x = p.x + float(indent);
    size_t i = 0;
    for (TRun* run : m_runs) {
        float top = p.y + float(h) - float(heights[i]);
        // With a row height of 20 and reference descent 5, a run 12 high with descent 3 gets top 8
        // - 2 = 6, and both baselines lie at 15. A run without a descent skips this and stands on
        // the row's bottom edge.
        if (descents[i] != 0)
            top -= float(dmax) - float(descents[i]);
        if (run->GetType() == TRun::kTab)
            static_cast<TTab*>(run)->SetTabLocation(tPoint<float>(x, top), p, int(h), ctx);
        else
            run->SetRunLocation(tPoint<float>(x, top), ctx);
        x += float(run->GetWidth());
        ++i;
    }
}

void TRow2::GetCursorRect(const TCursor& anchor, TCursor& cursor, tRect<float>& rect, int& height) {
    rect = tRect<float>(m_location.x, m_location.y, m_location.x, m_location.y);
    TCursor local;
    const int index = GetRun(cursor, &local);
    TRun* run = nullptr;
    // A position outside a row that has runs leaves the empty rectangle at the row's corner. For a
    // row without runs, GetLastRun creates one, so asking for the caret can change the row; height
    // is not set then.
    if (index < 0) {
        if (!m_runs.empty())
            return;
        run = GetLastRun();
    } else {
        run = GetRun(index);
        run->GetCursorRect(anchor, local, rect, height);
    }
    // The caret spans the row's height rather than its run's, less the run's leading: height 20
    // with leading 3 gives 17.
    rect.top = m_location.y;
    rect.bottom = m_location.y + float(GetHeight()) - float(run->GetFontDesc().m_leading);
}

// Only p.x is tested. A point at or left of the first run's left edge gives the row's start, and
// one that no run covers gives the row's end; both return false.
bool TRow2::GetCursorAtPixel(const TCursor& anchor, const tPoint<float>& p, TCursor& out, bool wholeChars) {
    int position = 0;
    if (!m_runs.empty() && p.x > m_runs.front()->GetLocation().left) {
        int start = 0;
        for (TRun* run : m_runs) {
            const tRect<float> r = run->GetLocation();
            if (r.left <= p.x && p.x <= r.right) {
                run->GetCursorAtPixel(anchor, p, out, wholeChars);
                // The run answers with its own position, so the ranges of the runs before it are
                // added: local 2 behind a run of range 3 becomes 5.
                out.Index(out.Index() + start);
                return true;
            }
            start += run->GetRange();
        }
        // The line end counts in the range, so a row of range 8 that ends a paragraph gives 7.
        position = GetRange() - (m_runs.back()->GetHardReturn() ? 1 : 0);
    }
    out = TCursor(position + anchor.Index(), anchor.y);
    return false;
}

void TRow2::Write(FileBase* file, Storage& out) {
    TRow::Write(file, out);
    out << static_cast<unsigned char>(m_horzAlign);
}

void TRow2::Read(FileBase* file, Storage& in) {
    TRow::Read(file, in);
    unsigned char alignment = 0;
    in >> alignment;
    // The byte is taken as it is; SetRowLocation indents only for 1 and 2, so other values leave
    // the row at the left.
    m_horzAlign = alignment;
}

// The stored number is compared with the known types before it is cast to the enum; unknown types,
// and tabs in older versions, give null.
TRun* TRow2::runForRecord(unsigned type, uint32_t version) {
    if (type == TRun::kTab && version < kTabsFromVersion)
        return nullptr;
    return type == TRun::kText || type == TRun::kGraphic || type == TRun::kTab
               ? CreateNewRun(TRun::_tType(type))
               : nullptr;
}
