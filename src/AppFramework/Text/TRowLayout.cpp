// The geometric half of TRow: measuring, placing runs on a common baseline, wrapping between rows, caret,
// hit and selection geometry, and drawing.
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "AppFramework/GRAPHICS/Render/APrimitiveRendererFont.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/Text/TRow.h"
#include "AppFramework/Text/TCol.h"
#include "AppFramework/Text/TTextRenderContext.h"

bool TRow::UpdateText(const TTextUpdateContext& ctx) {
    for (TRun* run : m_runs) {
        run->UpdateText(ctx);
        m_height = std::max(m_height, run->GetHeight());
    }
    return false;
}

unsigned TRow::GetHeight() {
    m_height = 0;
    for (const TRun* run : m_runs)
        m_height = std::max(m_height, run->GetHeight());
    if (m_height != 0)
        return m_height;
    APrimitiveRendererFont* font = APrimitiveRendererFont::Of(IGraphicsSystem::Instance()->GetCommune());
    if (font == nullptr)
        return 0;
    font->BeginDraw();
    IFontDesc desc = m_fontDesc;
    font->UseFont(desc);
    float w = 0.0f, h = 0.0f;
    font->GetDimensionsUnicode(L"I", w, h, -1, 0, nullptr, nullptr);
    m_height = unsigned(int(std::ceil(h)));
    font->EndDraw();
    return m_height;
}

int TRow::GetWidth() const {
    int sum = 0;
    for (const TRun* run : m_runs)
        sum += int(run->GetWidth());
    return sum;
}

void TRow::SetRowLocation(const tPoint<float>& p, const TTextUpdateContext& ctx) {
    m_location = p;
    if (m_runs.empty())
        return;
    const unsigned H = GetHeight();
    std::vector<unsigned> heights, descents;
    unsigned D = 0;
    for (const TRun* run : m_runs) {
        unsigned ascent = 0, descent = 0;
        const unsigned h = run->GetMetrics(ascent, descent);
        heights.push_back(h);
        descents.push_back(descent);
        if (h == H)
            D = std::max(D, descent);
    }
    float x = p.x;
    size_t i = 0;
    for (TRun* run : m_runs) {
        float y = p.y + float(H) - float(heights[i]);
        if (descents[i] != 0)
            y -= float(D) - float(descents[i]);
        run->SetRunLocation(tPoint<float>(x, y), ctx);
        x += float(run->GetWidth());
        ++i;
    }
}

void TRow::ExtraRun(const tRect<float>& rect, RunList& extra) {
    extra.clear();
    if (m_runs.empty())
        return;
    // The room in whole pixels, saturated: a width beyond the int range fits everything, and one that is no
    // number (from a damaged record) leaves no room.
    const float width = rect.right - rect.left;
    const int avail = !(width >= 0.0f) ? -1 : width >= 2147483648.0f ? INT_MAX : int(width);
    unsigned sum = 0;
    auto stop = m_runs.end();
    for (auto it = m_runs.begin(); it != m_runs.end(); ++it) {
        sum += (*it)->GetWidth();
        const bool last = std::next(it) == m_runs.end();
        if ((avail < 0 || sum > unsigned(avail)) || (!last && (*it)->GetHardReturn())) {
            stop = it;
            break;
        }
    }
    if (stop == m_runs.end())
        return;
    TRun* run = *stop;
    const float x0 = float(sum - run->GetWidth()) + rect.left;
    auto from = std::next(stop);
    if (rect.right <= x0) {
        // The runs before it fill the line exactly: the run starts at the right edge and goes to the next
        // row whole, with what follows. Keeping them all would leave the row overflowing, and a paragraph end
        // inside it with text after it.
        if (stop != m_runs.begin())
            from = stop;
    } else if (TRun* rest = run->SplitRun(tRect<float>(x0, rect.top, rect.right, rect.bottom), &rect)) {
        extra.push_back(rest);
    } else if (stop == m_runs.begin()) {
        // A first run that cannot be split stays (with or without a hard return): on the next row it would
        // be first again, and the rows would hand it on without end.
    } else if (from == m_runs.end() || !run->GetHardReturn()) {
        from = stop;
    }
    while (from != m_runs.end()) {
        extra.push_back(*from);
        from = m_runs.erase(from);
    }
}

namespace {

bool overflows(const TRow& row, float width, const tRect<float>& rect) {
    for (const TRun* run : row.Runs())
        if (run->GetHardReturn())
            return true;
    return width > rect.right - rect.left + 1.0f;
}

} // namespace

void TRow::handOn(const TTextUpdateContext& ctx, APrimitiveRendererFont& font, const tRect<float>& rect,
                  const TCursor& cursor, RowList& pending, RowList& emptied, const RunList& extra) {
    pending.pop_front();
    // When the last run handed on ends a paragraph, the row after this one begins another paragraph: the runs go
    // into a new row right after this one. Taking them in front of that row would push its own runs on in
    // turn, so that each following row's text moved into the row after it down to the column's end, away from
    // its row's own font and alignment.
    const bool created = pending.empty() || extra.back()->GetHardReturn();
    TRow* next = nullptr;
    if (created) {
        next = m_col != nullptr ? m_col->CreateNewRow() : new TRow();
        if (m_col != nullptr)
            m_col->InsertRowAfter(this, next);
        pending.push_front(next);
    } else {
        next = pending.front();
    }
    for (auto it = extra.rbegin(); it != extra.rend(); ++it)
        next->PushRunFront(*it);
    next->UpdateText(ctx);
    Reflow(ctx, font, rect, cursor, pending, emptied);
    if (m_col != nullptr) {
        // In a column the row is settled: it was examined just now, and one left at the front of pending (it
        // had to give runs away but had none to give) is done with, as the column would drop it; the column
        // examining it again would change nothing.
        if (!pending.empty() && pending.front() == next)
            pending.pop_front();
        return;
    }
    // A row no column took goes back to the caller at the front of pending, to be added to its column.
    if (created && (pending.empty() || pending.front() != next))
        pending.push_front(next);
}

bool TRow::Reflow(const TTextUpdateContext& ctx, APrimitiveRendererFont& font, const tRect<float>& rect,
                  const TCursor& cursor, RowList& pending, RowList& emptied) {
    if (pending.empty())
        return false;
    TRow* row = pending.front();
    if (row->m_col != nullptr)
        row->m_col->noteRowExamined(row);
    const float W = float(row->GetWidth());

    if (overflows(*row, W, rect)) {
        RunList extra;
        row->ExtraRun(rect, extra);
        if (extra.empty())
            return false;
        row->handOn(ctx, font, rect, cursor, pending, emptied, extra);
        return true;
    }

    if (pending.size() < 2) {
        pending.pop_front();
        return false;
    }
    TRow* next = *std::next(pending.begin());
    const float space = rect.right - rect.left - W;
    if (!next->m_runs.empty() && !next->m_runs.front()->CanCombine() &&
        float(next->m_runs.front()->GetWidth()) > space) {
        pending.pop_front();
        return false;
    }
    unsigned total = 0;
    for (const TRun* run : next->m_runs)
        total += run->GetWidth();
    const unsigned avg = total / (next->GetNumberOfWords() + 1);
    if (space >= float(avg)) {
        const int kept = row->GetRange();
        while (!next->m_runs.empty()) {
            TRun* run = next->m_runs.front();
            next->m_runs.pop_front();
            row->AppendRun(run);
        }
        row->UpdateText(ctx);
        RunList extra;
        if (overflows(*row, float(row->GetWidth()), rect))
            row->ExtraRun(rect, extra);
        if (!extra.empty() && row->GetRange() == kept) {
            // Nothing of the next row stayed: it takes its text back and keeps its place, font and alignment,
            // and the row fits as it was. Handing that text on to the row after it instead would shift every
            // following row's text into its successor on each layout.
            for (auto it = extra.rbegin(); it != extra.rend(); ++it)
                next->PushRunFront(*it);
            next->UpdateText(ctx);
            pending.pop_front();
            return Reflow(ctx, font, rect, cursor, pending, emptied);
        }
        emptied.push_back(next);
        pending.erase(std::next(pending.begin()));
        if (extra.empty())
            return Reflow(ctx, font, rect, cursor, pending, emptied);
        // The text that does not fit goes on to the row after, as when the row overflows by itself.
        row->handOn(ctx, font, rect, cursor, pending, emptied, extra);
        return true;
    }
    pending.pop_front();
    return false;
}

void TRow::GetCursorRect(const TCursor& start, TCursor& cursor, tRect<float>& rect, int& height) {
    rect = tRect<float>(m_location.x, m_location.y, m_location.x, m_location.y);
    if ((cursor.x == 0 && cursor.y == 0) || GetRange() == 0 || m_runs.empty())
        return;
    int a = start.x;
    for (TRun* run : m_runs) {
        const int range = run->GetRange();
        if (a < cursor.x && cursor.x <= a + range) {
            TCursor local(cursor.x - a, cursor.y);
            run->GetCursorRect(start, local, rect, height);
            rect.top = m_location.y;
            rect.bottom = m_location.y + float(GetHeight()) - float(run->GetFontDesc().m_leading);
            cursor.x = a + local.x;
            return;
        }
        a += range;
    }
}

bool TRow::GetCursorAtPixel(const TCursor& start, const tPoint<float>& point, TCursor& out, bool wholeChars) {
    if ((point.x == 0.0f && point.y == 0.0f) || GetRange() == 0) {
        out = TCursor(start.x, start.y);
        return false;
    }
    // A point in the margin left of the text is the row's start, not its end.
    if (!m_runs.empty() && point.x <= m_runs.front()->GetLocation().left) {
        out = TCursor(start.x, start.y);
        return false;
    }
    int sum = 0;
    for (TRun* run : m_runs) {
        const tRect<float> r = run->GetLocation();
        if (r.left < point.x && point.x <= r.right) {
            const bool result = run->GetCursorAtPixel(start, point, out, wholeChars);
            out.x += sum;
            return result;
        }
        sum += run->GetType() != TRun::kText ? 1 : run->GetRange();
    }
    out = TCursor(start.x + GetRange(), start.y);
    return false;
}

void TRow::GetSelectionLocation(const TCursor& start, const TSelection& sel, tRect<float>& rect) {
    rect = tRect<float>();
    const int n = GetRange();
    if (!(n > 0 && (sel.Begin() != 0 || sel.End() != 0) && sel.Begin() < n && start.x <= sel.Begin() &&
          sel.End() > start.x))
        return;
    std::vector<TRun*> listed;
    int a = start.x, f = 0;
    bool open = false, closed = false;
    for (TRun* run : m_runs) {
        const int s = a, e = a + run->GetRange();
        a = e;
        if (!open && e > sel.Begin()) {
            open = true;
            f = s;
        }
        const bool closes = s <= sel.End() && sel.End() <= e;
        if (closes && !open) {
            open = true;
            f = s;
        }
        if (open)
            listed.push_back(run);
        if (open && closes) {
            closed = true;
            break;
        }
    }
    if (!closed)
        return;
    auto wellFormed = [](const tRect<float>& q) {
        return q.left <= q.right && q.top <= q.bottom &&
               !(q.right - q.left == 0.0f && q.bottom - q.top == 0.0f);
    };
    int h = f;
    for (TRun* run : listed) {
        const int range = run->GetRange();
        const TSelection own(std::max(0, sel.Begin() - h), h + range < sel.End() ? range : sel.End() - h);
        tRect<float> q;
        run->GetSelectionLocation(own, q);
        h += range;
        if (!wellFormed(q))
            continue;
        if (!wellFormed(rect)) {
            rect = q;
        } else {
            rect.left = std::min(rect.left, q.left);
            rect.top = std::min(rect.top, q.top);
            rect.right = std::max(rect.right, q.right);
            rect.bottom = std::max(rect.bottom, q.bottom);
        }
    }
}

void TRow::Draw(TTextRenderContext& ctx) {
    const float x = m_location.x, y = m_location.y, H = float(m_height);
    const tRect<float> saved = ctx.m_rect;
    if (!(saved.right > x && saved.right - saved.left + x > saved.left && H + y > saved.top &&
          saved.bottom > y))
        return;
    ctx.m_rect = tRect<float>(x, y, x + (saved.right - saved.left), y + H);
    for (TRun* run : m_runs) {
        const int r = run->GetRange();
        run->Draw(ctx);
        ctx.m_indexOffset += uint32_t(r);
    }
    ctx.m_rect = saved;
}
