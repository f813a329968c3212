/*
 * Keeps a row's text as a list of runs that the row owns, and turns row-local positions into
 * run-local ones by adding up run lengths from the front on each call. Positional edits and
 * queries mostly start from GetRunsInSelection, which gives the runs concerned with their spans.
 * Removing, replacing or styling a range goes through cutOffRun, which first isolates the range as
 * one run. A hard return is a flag on a run, not a character, so merging, splitting and removal
 * each have to decide which run carries it on. Write stores the runs after dropping empty ones,
 * and Read rebuilds them in a scratch row that replaces the current content once everything has
 * been read.
 */
#include "AppFramework/Text/TRow.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Text/TGraphic.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Values/IException.h"

namespace {

QXString<wchar_t> textOf(TRun& run) {
    QXString<wchar_t> text;
    run.GetText(text);
    return text;
}

// Runs that may merge: the same font and style, and the same read-only flag (merging would lose it).
bool sameLook(const TRun& a, const TRun& b) {
    // The hard-return flag is not compared here; each caller decides for itself what a merge may
    // do with it.
    return a.GetFontDesc() == b.GetFontDesc() && a.GetFontStyle() == b.GetFontStyle() &&
           a.GetReadOnly() == b.GetReadOnly();
}

} // namespace

TRow::TRow(const TRow& other)
    : TBase(other), m_horzAlign(other.m_horzAlign), m_height(other.m_height), m_col(other.m_col),
      m_fontStyle(other.m_fontStyle), m_fontDesc(other.m_fontDesc) {
    // Empty runs without a hard return are left out, so a run's index in the copy can be lower
    // than in the original.
    for (TRun* run : other.m_runs)
        if (run->GetRange() != 0 || run->GetHardReturn())
            m_runs.push_back(run->Clone());
}

TRow::~TRow() {
    Clear();
}

// ---- text ----

void TRow::GetText(QXString<wchar_t>& text) {
    text.clear();
    for (TRun* run : m_runs)
        text += textOf(*run);
}

void TRow::GetTextQuick(QXString<wchar_t>& text) {
    text.clear();
    for (TRun* run : m_runs) {
        QXString<wchar_t> part;
        run->GetTextQuick(part);
        text += part;
    }
}

void TRow::GetText(QXString<wchar_t>& text, const TSelection& range) {
    text.clear();
    RunList runs;
    std::list<TSelection> spans;
    GetRunsInSelection(runs, spans, range);
    auto span = spans.begin();
    for (TRun* run : runs) {
        // Both ends are shifted by the run's start, but just the lower one is clamped. With runs
        // "abc" and "defg" and the range (2, 5), the first run is asked for (2, 5) and the second
        // for (0, 2), so the run's own GetText has to cope with an end past its text.
        const int s = (span++)->Begin();
        QXString<wchar_t> part;
        run->GetText(part, TSelection(std::max(0, range.Begin() - s), range.End() - s));
        text += part;
    }
}

int TRow::GetRange() const {
    // Summed afresh on each call and stored nowhere, so run edits need no bookkeeping here, at the
    // price of a walk over the list.
    int sum = 0;
    for (const TRun* run : m_runs)
        sum += run->GetRange();
    return sum;
}

// ---- run list ----

TRun* TRow::CreateNewRun(TRun::_tType type) {
    TRun* run = nullptr;
    if (type == TRun::kText)
        run = new TText();
    else if (type == TRun::kGraphic)
        run = new TGraphic();
    if (run == nullptr)
        return nullptr;
    // A new run starts in the row's default look, which RemoveEmptyRun updates when a text run
    // disappears.
    run->SetFontDesc(m_fontDesc);
    run->SetFontStyle(m_fontStyle);
    return run;
}

TRun* TRow::GetLastRun() {
    // Appending and inserting rely on this to have a run to work on even in an empty row.
    if (m_runs.empty())
        m_runs.push_back(CreateNewRun(TRun::kText));
    return m_runs.back();
}

TRun* TRow::GetRun(int index) const {
    if (index < 0 || size_t(index) >= m_runs.size())
        return nullptr;
    return *std::next(m_runs.begin(), index);
}

int TRow::GetRun(const TCursor& at, TCursor* out) const {
    // `out` keeps its old value for the cursor (0, 0) and in an empty row, since no span was
    // filled in then; a caller should preset it.
    TSelection span;
    const int index = GetRun(at, &span);
    if (out != nullptr && !(at.x == 0 && at.y == 0) && !m_runs.empty() && span.Begin() <= at.x &&
        at.x <= span.End())
        *out = TCursor(at.x - span.Begin(), 0);
    return index;
}

int TRow::GetRun(const TCursor& at, TSelection* out) const {
    // The start of the row and an empty row both answer 0 without touching `out`, so index 0 does
    // not prove that a run exists.
    if ((at.x == 0 && at.y == 0) || m_runs.empty())
        return 0;
    int s = 0, index = 0;
    for (const TRun* run : m_runs) {
        const int e = s + run->GetRange();
        // Both ends count as inside and the first match wins. With spans (0, 3) and (3, 7), x = 3
        // gives index 0, whereas GetRunsInSelection picks the later run for the same caret.
        if (s <= at.x && at.x <= e) {
            if (out != nullptr)
                *out = TSelection(s, e);
            return index;
        }
        s = e;
        ++index;
    }
    // Past the end of the text the last run's index is returned and `out` stays as it was.
    return index - 1;
}

TRun* TRow::RemoveRun(int index) {
    // The run is unlinked but not deleted, so ownership passes to the caller; a bad index gives
    // null and changes nothing.
    TRun* run = GetRun(index);
    if (run != nullptr)
        m_runs.remove(run);
    return run;
}

void TRow::Clear() {
    for (TRun* run : m_runs)
        delete run;
    m_runs.clear();
    // The default font, style and alignment survive, so runs created afterwards still get the
    // row's look.
    m_height = 0;
}

TRow::RunList::iterator TRow::find(TRun* run) {
    return std::find(m_runs.begin(), m_runs.end(), run);
}

void TRow::destroyRun(TRun* run) {
    m_runs.remove(run);
    delete run;
}

// On a merge the given run is deleted, so a caller that still needs the run must go on with the
// returned pointer.
TRun* TRow::appendRun(TRun* run) {
    if (run == nullptr)
        return nullptr;
    if (run->CanCombine() && !m_runs.empty()) {
        TRun* last = m_runs.back();
        // A last run with a hard return takes no more text, because the paragraph ends there. An
        // empty run that merely carries a hard return is absorbed whatever its font: "ab" followed
        // by such a run becomes "ab" with the flag set.
        if (last->CanCombine() && !last->GetHardReturn() &&
            (sameLook(*last, *run) || (run->GetRange() == 0 && run->GetHardReturn()))) {
            last->SetText(textOf(*last) + textOf(*run));
            // The old last run had no hard return, as tested above, so taking the new run's flag
            // loses nothing.
            last->SetHardReturn(run->GetHardReturn());
            delete run;
            return last;
        }
    }
    m_runs.push_back(run);
    return run;
}

void TRow::AppendRun(TRun* run) {
    appendRun(run);
}

void TRow::PushRunFront(TRun* run) {
    if (run == nullptr)
        return;
    if (!m_runs.empty()) {
        TRun* first = m_runs.front();
        // A run with a hard return is not merged in front, since its paragraph end would then
        // vanish from between the two texts. The first run's own flag is still right after a
        // merge, because its text stays last.
        if (first->CanCombine() && run->CanCombine() && !run->GetHardReturn() && sameLook(*first, *run)) {
            first->SetText(textOf(*run) + textOf(*first));
            delete run;
            return;
        }
    }
    m_runs.push_front(run);
}

void TRow::RemoveEmptyRun(TRun* run) {
    // Callers may pass a run without checking it first: one that still holds text, or is not in
    // this row, is left alone.
    if (run == nullptr || run->GetRange() != 0)
        return;
    auto it = find(run);
    if (it == m_runs.end())
        return;
    // The flag moves to the previous run when there is one. A row's sole run does not enter this
    // branch and is destroyed along with its flag, which is why Remove(range) does not call this
    // method in that case.
    if (run->GetHardReturn() && m_runs.size() > 1) {
        // The first run has nobody before it to take the flag: it stays, so the paragraph still ends here.
        if (it == m_runs.begin())
            return;
        (*std::prev(it))->SetHardReturn(true);
    }
    m_runs.erase(it);
    // The row inherits the look of the vanished text run, so text typed next into an emptied row
    // continues in the same font. This has to be read before the run is deleted.
    if (run->GetType() == TRun::kText) {
        m_fontDesc = run->GetFontDesc();
        m_fontStyle = run->GetFontStyle();
    }
    delete run;
}

void TRow::GetRunsInSelection(RunList& runs, std::list<TSelection>& spans, const TSelection& range) const {
    runs.clear();
    spans.clear();
    int s = 0;
    for (TRun* run : m_runs) {
        const TSelection span(s, s + run->GetRange());
        if (range.Intersect(span)) {
            // A caret on a boundary can match several runs; each later match replaces the earlier
            // one, so a caret yields at most one run. Callers test for size 1 to tell a hit from a
            // miss.
            if (range.Begin() == range.End() && runs.size() == 1) {
                runs.clear();
                spans.clear();
            }
            runs.push_back(run);
            // Both lists grow and are cleared together, so the n-th span belongs to the n-th run;
            // callers walk them in step.
            spans.push_back(span);
        }
        s = span.End();
    }
}

int TRow::SplitRunText(TRun& run, const TSelection& range, QXString<wchar_t>& first,
                       QXString<wchar_t>& second) {
    first.clear();
    second.clear();
    const QXString<wchar_t> text = textOf(run);
    const int L = int(text.size()), M = range.Begin(), N = range.End();
    // The range may reach past this run when a selection covers several, so the substring
    // positions are clamped to the text, while the case is chosen from the unclamped ends.
    const int m = std::clamp(M, 0, L), n = std::clamp(N, 0, L);
    int kind;
    // With "abcdef", (0, 6) gives 1, (0, 2) gives 2 with first "ab", (4, 6) gives 3 with second
    // "ef", and (2, 4) gives 4 with first "cd", second "ef" and "ab" left in the run. A range that
    // starts inside the run and goes beyond its end is also a 4, with second empty.
    if (M == 0)
        kind = N >= L ? 1 : 2;
    else
        kind = N == L ? 3 : 4;
    switch (kind) {
    case 1:
        first = text.substr(0, size_t(n));
        run.Remove(TSelection(0, L));
        break;
    case 2:
        first = text.substr(0, size_t(n));
        run.Remove(TSelection(0, N));
        break;
    case 3:
        second = text.substr(size_t(m));
        run.Remove(TSelection(M, N));
        break;
    default:
        first = text.substr(size_t(m), size_t(std::max(0, n - m)));
        second = text.substr(size_t(n));
        run.Remove(TSelection(M, L));
        break;
    }
    return kind;
}

// Walks the touched runs from left to right, gathering the selected text in `*out`. With runs
// "abc" and "def" and the range (1, 5), the first run keeps "a" and yields a new run "bc" plus an
// empty remainder; the second gives up "de" and keeps "f". The row ends as "a", "bcde", "", "f",
// with `*out` on "bcde". Such empty remainders stay in the list until something drops them, as
// Write does.
void TRow::cutOffRun(const TSelection& range, TRun** out) {
    *out = nullptr;
    RunList runs;
    std::list<TSelection> spans;
    GetRunsInSelection(runs, spans, range);
    TRun* anchor = nullptr;
    TRun* before = nullptr;
    TRun* after = nullptr;
    auto clone = [](TRun& run, const QXString<wchar_t>& text) {
        TRun* copy = run.Clone();
        copy->SetText(text);
        return copy;
    };
    auto span = spans.begin();
    for (TRun* run : runs) {
        const TSelection here = *span++;
        // A run that matches the selection exactly is used as it stands, with nothing split or
        // cloned.
        if (here == range) {
            *out = run;
            continue;
        }
        QXString<wchar_t> first, second;
        const int kind = SplitRunText(
            *run, TSelection(std::max(0, range.Begin() - here.Begin()), range.End() - here.Begin()), first,
            second);
        // The anchor is the first run that was split; new runs are linked in beside it after the
        // loop, so the list does not change around it while spans are being matched.
        if (anchor == nullptr)
            anchor = run;
        switch (kind) {
        case 1:
            // A wholly covered later run is folded into the cut run, which also takes over its
            // hard-return flag, because the cut text now ends where that run ended.
            if (*out != nullptr) {
                (*out)->SetText(textOf(**out) + first);
                (*out)->SetHardReturn(run->GetHardReturn());
                // The run is about to be deleted, so it must not remain the anchor that find looks
                // up below.
                if (anchor == run)
                    anchor = nullptr;
                destroyRun(run);
            } else {
                // SplitRunText has emptied the run, so its text is put back; the run itself then
                // serves as the cut run and keeps its look and flag.
                run->SetText(first);
                *out = run;
            }
            break;
        case 2:
            if (*out != nullptr) {
                (*out)->SetText(textOf(**out) + first);
            } else {
                // The selection starts at this run's start and ends inside it. The head becomes a
                // new run without a hard return, since the rest of the line still follows it.
                before = clone(*run, first);
                before->SetHardReturn(false);
                *out = before;
            }
            break;
        case 3:
            if (*out == nullptr) {
                // The tail is cloned before the flag is cleared on the original, so that the hard
                // return goes with the text that now comes last.
                after = clone(*run, second);
                run->SetHardReturn(false);
                *out = after;
            }
            break;
        default:
            if (*out == nullptr) {
                // The run keeps its head, `before` takes the selected part and `after` the
                // remainder. Just `after` may carry the hard return, so the other two have it
                // cleared.
                before = clone(*run, first);
                *out = before;
                if (after == nullptr)
                    after = clone(*run, second);
                before->SetHardReturn(false);
                run->SetHardReturn(false);
            }
            break;
        }
    }
    // No anchor means that no new run was made: nothing was touched, or an existing run already
    // serves as the cut run.
    if (anchor == nullptr)
        return;
    auto at = find(anchor);
    if (before != nullptr && after != nullptr) {
        // Both are inserted ahead of the same successor, which gives the order anchor, `before`,
        // `after`. With "abcdef" and (2, 4) that is "ab", "cd", "ef".
        auto next = std::next(at);
        m_runs.insert(next, before);
        m_runs.insert(next, after);
    } else if (before != nullptr) {
        // A lone `before` comes from the head case, where the anchor holds the text behind the
        // selection, so it goes in front.
        m_runs.insert(at, before);
    } else if (after != nullptr) {
        m_runs.insert(std::next(at), after);
    }
}

// ---- editing ----

void TRow::Append(wchar_t c) {
    GetLastRun()->Append(c);
}

void TRow::Append(const QXString<wchar_t>& text) {
    GetLastRun()->Append(text);
}

bool TRow::Insert(const TCursor& at, wchar_t c) {
    RunList runs;
    std::list<TSelection> spans;
    GetRunsInSelection(runs, spans, TSelection(at.x, at.x));
    TRun* run;
    int position = at.x;
    if (runs.size() == 1) {
        run = runs.front();
        position = at.x - spans.front().Begin();
    } else {
        run = GetLastRun();
    }
    if (!run->CanInsert()) {
        auto it = std::next(find(run));
        if (it != m_runs.end() && (*it)->CanInsert()) {
            run = *it;
        } else {
            TRun* fresh = CreateNewRun(TRun::kText);
            // The list cannot be empty here, because either a run was hit or GetLastRun created
            // one, so back() is valid.
            fresh->SetFontStyle(m_runs.back()->GetFontStyle());
            fresh->SetFontDesc(m_runs.back()->GetFontDesc());
            // The fresh run copies the last run's font and style, so appendRun may merge and
            // delete it; from here on just the returned pointer may be used.
            run = appendRun(fresh);
            if (run != fresh) // merged into the last run: the character goes at its end
                position = run->GetRange();
        }
    }
    return run->Insert(TCursor(position, 0), c);
}

bool TRow::Insert(const TCursor& at, const QXString<wchar_t>& text) {
    RunList runs;
    std::list<TSelection> spans;
    GetRunsInSelection(runs, spans, TSelection(at.x, at.x));
    if (runs.size() == 1)
        return runs.front()->Insert(TCursor(at.x - spans.front().Begin(), 0), text);
    // Reached when the caret hits no run, as in an empty row, where GetLastRun supplies a text run
    // to insert into.
    return GetLastRun()->Insert(at, text);
}

bool TRow::Insert(const TCursor& at, TRun* newRun) {
    if (newRun == nullptr)
        return false;
    RunList runs;
    std::list<TSelection> spans;
    GetRunsInSelection(runs, spans, TSelection(at.x, at.x));
    if (runs.size() != 1) {
        // Appending can merge the new run into the last one and delete it, so a caller must not
        // use its pointer after a true result.
        AppendRun(newRun);
        return true;
    }
    TRun* run = runs.front();
    const int local = at.x - spans.front().Begin();
    QXString<wchar_t> first, second;
    auto it = find(run);
    // The range is a caret, so no text is lost: an empty run gives 1, its start 2, its end 3 and a
    // place inside 4. In "abcdef" at 2 the run keeps "ab" and `second` holds "cdef", which goes
    // into a run of its own behind the new one.
    switch (SplitRunText(*run, TSelection(local, local), first, second)) {
    case 1:
        return false;
    case 2:
        m_runs.insert(it, newRun);
        break;
    case 3:
        m_runs.insert(std::next(it), newRun);
        break;
    default: {
        TRun* rest = run->Clone();
        rest->SetText(second);
        // The paragraph end belongs behind the last piece, so the flag moves from the head to the
        // rest.
        rest->SetHardReturn(run->GetHardReturn());
        run->SetHardReturn(false);
        auto next = std::next(it);
        m_runs.insert(next, newRun);
        m_runs.insert(next, rest);
        break;
    }
    }
    // A graphic has the look of the text around it: that of the run before it, or of the run after
    // it when it comes first. The size test makes sure that such a neighbour exists.
    if (newRun->GetType() == TRun::kGraphic && m_runs.size() > 1) {
        auto pos = find(newRun);
        TRun* model = pos == m_runs.begin() ? *std::next(pos) : *std::prev(pos);
        newRun->SetFontStyle(model->GetFontStyle());
        newRun->SetFontDesc(model->GetFontDesc());
    }
    return true;
}

void TRow::Remove() {
    if (m_runs.empty())
        return;
    TRun* last = m_runs.back();
    last->Remove();
    RemoveEmptyRun(last);
}

bool TRow::Remove(const TCursor& at) {
    RunList runs;
    std::list<TSelection> spans;
    GetRunsInSelection(runs, spans, TSelection(at.x, at.x));
    if (runs.size() != 1)
        return false;
    TRun* run = runs.front();
    // The result is saved first, because RemoveEmptyRun may delete the run.
    const bool result = run->Remove(TCursor(at.x - spans.front().Begin(), 0));
    RemoveEmptyRun(run);
    return result;
}

bool TRow::Remove(const TSelection& range) {
    TRun* cut = nullptr;
    cutOffRun(range, &cut);
    if (cut == nullptr)
        return false;
    // Emptied rather than destroyed: a hard return the cut run carried goes to the run before it (or stays
    // on the emptied first run), so deleting a paragraph's last characters keeps the paragraph end.
    cut->Remove(TSelection(0, cut->GetRange()));
    cut->SetText(QXString<wchar_t>());
    // Three outcomes: with other runs present a hard return is passed on by RemoveEmptyRun; a sole
    // run with a hard return stays as an empty run; a run without one is destroyed outright, and
    // the row's default font is then left as it was.
    if (cut->GetHardReturn() && m_runs.size() > 1)
        RemoveEmptyRun(cut);
    else if (!cut->GetHardReturn())
        destroyRun(cut);
    return true;
}

bool TRow::Replace(const TSelection& range, const QXString<wchar_t>& text) {
    TRun* cut = nullptr;
    cutOffRun(range, &cut);
    if (cut != nullptr) {
        // The new text takes the look of the first run the selection touched. A caret works as an
        // insertion: replacing (2, 2) in "abcdef" with "X" gives "ab", "X", "cdef". An empty text
        // leaves an empty run, which the next call removes.
        const bool result = cut->Replace(TSelection(0, cut->GetRange()), text);
        RemoveEmptyRun(cut);
        return result;
    }
    // When no run was touched, just an empty row accepts the text; a range outside existing text
    // is refused.
    if (!m_runs.empty())
        return false;
    GetLastRun()->Replace(TSelection(0, 0), text);
    return true;
}

// ---- styling ----

template <class Setter> void TRow::styleSelection(const TSelection& range, Setter set) {
    // The cut run remains separate after the setter has run, even if it now looks like its
    // neighbours, so repeated styling can raise the number of runs.
    TRun* cut = nullptr;
    cutOffRun(range, &cut);
    if (cut != nullptr)
        set(*cut);
}

void TRow::SetReadOnly(const TSelection& range, bool on) {
    styleSelection(range, [on](TRun& r) { r.SetReadOnly(on); });
}
void TRow::SetBold(const TSelection& range, bool on) {
    styleSelection(range, [on](TRun& r) { r.SetBold(on); });
}
void TRow::SetItalic(const TSelection& range, bool on) {
    styleSelection(range, [on](TRun& r) { r.SetItalic(on); });
}
void TRow::SetStrike(const TSelection& range, bool on) {
    styleSelection(range, [on](TRun& r) { r.SetStrike(on); });
}
void TRow::SetUnderline(const TSelection& range, bool on) {
    styleSelection(range, [on](TRun& r) { r.SetUnderline(on); });
}
void TRow::SetTextColor(const TSelection& range, const IRGB& color) {
    styleSelection(range, [&color](TRun& r) { r.SetTextColor(color); });
}
void TRow::SetBGColor(const TSelection& range, const IRGB& color) {
    styleSelection(range, [&color](TRun& r) { r.SetBGColor(color); });
}
void TRow::SetFontName(const TSelection& range, const QXString<char>& name) {
    styleSelection(range, [&name](TRun& r) { r.SetFontName(name); });
}
void TRow::SetPtSize(const TSelection& range, int points) {
    styleSelection(range, [points](TRun& r) { r.SetPtSize(points); });
}
void TRow::SetLeading(const TSelection& range, int leading) {
    styleSelection(range, [leading](TRun& r) { r.SetLeading(leading); });
}
void TRow::SetFontStyle(const IFontStyle& style, const TSelection& range) {
    styleSelection(range, [&style](TRun& r) { r.SetFontStyle(style); });
    m_horzAlign = style.m_horzAlign;
}
void TRow::SetFontDesc(const IFontDesc& desc, const TSelection& range) {
    styleSelection(range, [&desc](TRun& r) { r.SetFontDesc(desc); });
}

int TRow::countFlag(const TSelection& range, bool (*flag)(const TRun&)) {
    RunList runs;
    std::list<TSelection> spans;
    GetRunsInSelection(runs, spans, range);
    int inside = 0, set = 0;
    auto span = spans.begin();
    for (TRun* run : runs) {
        // Runs that merely touch the edge of the range are skipped. With "abc" bold and "def"
        // plain, (0, 3) counts one run and gives 2, while (1, 5) counts two with one set and gives
        // 1.
        const TSelection here = *span++;
        // An empty run (left by editing) holds no selected character.
        if (here.End() > here.Begin() && here.End() > range.Begin() && here.Begin() < range.End()) {
            ++inside;
            set += flag(*run) ? 1 : 0;
        }
    }
    return set == 0 ? 0 : set < inside ? 1 : 2;
}

int TRow::GetReadOnly(const TSelection& range) {
    return countFlag(range, [](const TRun& r) { return r.GetReadOnly(); });
}
int TRow::GetBold(const TSelection& range) {
    // The effects are single bits in one field; the getters below test 1 for bold, 2 for italic, 4
    // for underline and 8 for strike.
    return countFlag(range, [](const TRun& r) { return (r.GetFontDesc().m_effects & 1) != 0; });
}
int TRow::GetItalic(const TSelection& range) {
    return countFlag(range, [](const TRun& r) { return (r.GetFontDesc().m_effects & 2) != 0; });
}
int TRow::GetUnderline(const TSelection& range) {
    return countFlag(range, [](const TRun& r) { return (r.GetFontDesc().m_effects & 4) != 0; });
}
int TRow::GetStrike(const TSelection& range) {
    return countFlag(range, [](const TRun& r) { return (r.GetFontDesc().m_effects & 8) != 0; });
}

const IFontStyle& TRow::GetFontStyle(const TSelection& range, bool& single) const {
    RunList runs;
    std::list<TSelection> spans;
    GetRunsInSelection(runs, spans, range);
    // `single` is false both for several runs and for none. When it is true the reference points
    // into that run and must not outlive it.
    single = runs.size() == 1;
    return single ? runs.front()->GetFontStyle() : m_fontStyle;
}

const IFontDesc& TRow::GetFontDesc(const TSelection& range, bool& single) const {
    RunList runs;
    std::list<TSelection> spans;
    GetRunsInSelection(runs, spans, range);
    single = runs.size() == 1;
    return single ? runs.front()->GetFontDesc() : m_fontDesc;
}

// ---- record ----

void TRow::RegisterSharedResources(FileBase& file) {
    // These are the same font and style whose ids Write looks up in the file's tables, so
    // registration belongs before writing.
    file.GetFontTable().RegisterFont(m_fontDesc);
    file.GetStyleTable().RegisterStyle(m_fontStyle);
    for (TRun* run : m_runs)
        if (run->GetRange() != 0)
            run->RegisterSharedResources(file);
}

void TRow::Write(FileBase* file, Storage& out) {
    // Writing changes the row: empty runs without a hard return are deleted, so pointers to them
    // become invalid. This comes before the count is written, so that the count matches the run
    // records that follow.
    for (auto it = m_runs.begin(); it != m_runs.end();) {
        if ((*it)->GetRange() == 0 && !(*it)->GetHardReturn()) {
            delete *it;
            it = m_runs.erase(it);
        } else {
            ++it;
        }
    }
    const uint32_t fontID =
        file != nullptr ? file->GetFontTable().GetID(m_fontDesc) : IUniqueFontTable::kNoID;
    const uint32_t styleID =
        file != nullptr ? file->GetStyleTable().GetID(m_fontStyle) : IUniqueStyleTable::kNoID;
    out << static_cast<unsigned int>(fontID) << static_cast<unsigned int>(styleID)
        << static_cast<unsigned int>(m_runs.size());
    for (TRun* run : m_runs) {
        out << static_cast<int>(run->GetType());
        run->Write(file, out);
    }
}

void TRow::Read(FileBase* file, Storage& in) {
    const uint32_t version = file != nullptr ? file->GetFormatVersion() : 0;
    // Everything is read into a scratch row. If a later step throws, its destructor frees the runs
    // read so far and this row has not been touched.
    TRow fresh(m_col);
    unsigned int fontID = 0, styleID = 0, count = 0;
    in >> fontID;
    fresh.m_fontDesc = file != nullptr ? file->GetFontTable().GetFont(fontID) : IFontDesc();
    in >> styleID;
    fresh.m_fontStyle = file != nullptr ? file->GetStyleTable().GetStyle(styleID) : IFontStyle();
    in >> count;
    // Checking the count before the loop makes a damaged record fail at once instead of after a
    // long run of reads; the check is skipped when the storage cannot tell how much is left.
    const uint64_t left = in.Remaining();
    if (left != Storage::kUnknownRemaining && count > left)
        throw IException(IException::kGeneral, "TRow: the run count exceeds the record");
    for (unsigned int i = 0; i < count; ++i) {
        // Records without stored types leave this at the text type.
        unsigned int type = TRun::kText;
        if (version > kTypedRunsAfterVersion)
            in >> type;
        // The pointer owns the run until it is released into the scratch row, so a failing Read or
        // a skipped empty run frees it. The virtual calls go to this row, not to the scratch row,
        // which is a plain TRow and would miss a derived row's overrides.
        std::unique_ptr<TRun> run(runForRecord(type, version));
        if (!run)
            throw IException(IException::kGeneral, "TRow: a row holds no run of this type");
        run->Read(file, in);
        if (run->GetRange() == 0 && !run->GetHardReturn())
            continue;
        if (mergesRunsOnRead())
            fresh.AppendRun(run.release());
        else
            fresh.m_runs.push_back(run.release());
    }
    if (version <= kOldReturnsUpToVersion) {
        // Line breaks come first, because splitting at them can add runs, and ProcessTabs then
        // sees those as well.
        fresh.ProcessReturns();
        fresh.ProcessTabs();
    }
    // Clear deletes the old runs and resets the height; the swap leaves the scratch row empty, so
    // its destructor deletes nothing that is now in use. Alignment, location and column are not
    // part of the record and stay.
    Clear();
    m_runs.swap(fresh.m_runs);
    m_fontDesc = fresh.m_fontDesc;
    m_fontStyle = fresh.m_fontStyle;
}

TRun* TRow::runForRecord(unsigned type, uint32_t) {
    // The number comes straight from the record, so it is checked before the cast to the enum.
    return type == TRun::kText || type == TRun::kGraphic ? CreateNewRun(TRun::_tType(type)) : nullptr;
}

bool TRow::ProcessReturns() {
    bool changed = false;
    for (auto it = m_runs.begin(); it != m_runs.end(); ++it) {
        TRun* run = *it;
        const QXString<wchar_t> text = textOf(*run);
        // A carriage return, or in its absence a lone line feed, ends the line.
        size_t e = text.find(L'\r');
        if (e == QXString<wchar_t>::npos)
            e = text.find(L'\n');
        if (e == QXString<wchar_t>::npos)
            continue;
        changed = true;
        // The break is the last character, so the flag replaces it and no split is needed.
        if (e + 1 == text.size()) {
            run->SetHardReturn(true);
            run->Remove();
            continue;
        }
        // The split falls just behind the break: "ab\rcd" becomes "ab\r" and "cd", and the first
        // part then loses its last character and gets the flag.
        TRun* rest = run->SplitRun(unsigned(e + 1));
        run->SetHardReturn(true);
        run->Remove();
        if (rest != nullptr)
            m_runs.insert(std::next(it), rest);
    }
    return changed;
}

void TRow::ProcessTabs() {
    // The flag is set where a tab is found and is not cleared elsewhere, so a run that already has
    // it keeps it.
    for (TRun* run : m_runs)
        if (textOf(*run).find(L'\t') != QXString<wchar_t>::npos)
            run->SetHasTab(true);
}
