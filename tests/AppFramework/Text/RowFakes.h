// Row test helpers: a row whose run list a test builds directly (without the merging of AppendRun), and a
// run standing in for an unresolved graphic, optionally of a fixed width, and a run of fixed metrics.
#pragma once

#include "AppFramework/Text/TRow.h"
#include "AppFramework/Text/TText.h"

namespace rowfakes {

// A row whose run list the tests build directly (without the merging of AppendRun).
struct OpenRow : TRow {
    using TRow::m_runs;
    TText* add(const wchar_t* text, bool bold = false, bool hardReturn = false) {
        auto* run = new TText();
        run->SetText(QXString<wchar_t>(text));
        run->SetBold(bold);
        run->SetHardReturn(hardReturn);
        m_runs.push_back(run);
        return run;
    }
};

// A run that takes no characters and merges with nothing, standing in for an unresolved graphic (stored
// text one space, quick text "X").
struct Pinned : TText {
    unsigned m_width = 0; // 0: measured as text
    unsigned GetWidth() const override { return m_width != 0 ? m_width : TText::GetWidth(); }
    Pinned() { SetText(QXString<wchar_t>(L" ")); }
    void GetTextQuick(QXString<wchar_t>& t) override { t = L"X"; }
    bool CanInsert() const override { return false; }
    bool CanCombine() const override { return false; }
    _tType GetType() const override { return kGraphic; }
    TRun* Clone() override { return new Pinned(*this); }
};

// A text run with fixed metrics: line height, descent and width.
struct Metered : TText {
    Metered(unsigned height, unsigned descent, unsigned width) : m_h(height), m_d(descent), m_w(width) {}
    unsigned GetMetrics(unsigned& ascent, unsigned& descent) const override {
        ascent = m_h - m_d;
        descent = m_d;
        return m_h;
    }
    unsigned GetHeight() const override { return m_h; }
    unsigned GetWidth() const override { return m_w; }
    unsigned m_h, m_d, m_w;
};

} // namespace rowfakes
