// TRow2: a row of the second-generation column. Its runs are TText2, TGraphic2 and TTab. It cuts runs
// exactly at the edges of a selection (a clone per cut piece, the line end staying with the last), merges
// neighbours back together, inserts characters, strings and whole runs, removes and styles selections
// without merging (the column's next reflow consolidates), places its runs with the row's horizontal
// alignment within the rectangle of the last update and on a common baseline, and answers caret and hit
// geometry. Its record is the first-generation row's followed by the alignment byte.
#pragma once

#include "AppFramework/Text/TRow.h"

class TRow2 : public TRow {
public:
    // A width or height of the update rectangle at or beyond this (the column's unbounded rectangle) means
    // no bound: the row is not aligned.
    static constexpr int32_t kUnboundedSize = 0x3FFFFFFF;
    // Tab runs are stored from this file format version on.
    static constexpr uint32_t kTabsFromVersion = 0x90039;

    explicit TRow2(TCol* col = nullptr) : TRow(col) {}
    // The first-generation copy (runs that are not empty or end a paragraph, as clones) and the update
    // rectangle; the location is not copied.
    TRow2(const TRow2& other) : TRow(other), m_updateRect(other.m_updateRect) {}
    TRow* Clone() const override { return new TRow2(*this); }

    // 0 TText2, 2 TGraphic2, 4 TTab, with the row's font description and style; null for other types.
    TRun* CreateNewRun(TRun::_tType type) override;
    // An empty row first gets a text run in the font of the previous row's last run (or the column's
    // defaults), and the column is marked for reflow from row 0.
    TRun* GetLastRun() override;
    // The first run whose [start, start + range] holds the position (a boundary belongs to the earlier run);
    // -1 when none does.
    int GetRun(const TCursor& at, TCursor* local) const override;
    int GetRun(const TCursor& at, TSelection* span) const override;
    using TRow::GetRun;
    // Neither merges: the run is appended / put in front as it is (null is ignored).
    void AppendRun(TRun* run) override;
    void PushRunFront(TRun* run) override;
    // Cuts the run-local selection out of the run's text: 1 whole, 2 head, 3 tail, 4 middle (2 when it begins
    // at 0, else 4, less one when it ends at the run's range).
    int SplitRunText(TRun& run, const TSelection& local, QXString<wchar_t>& first,
                     QXString<wchar_t>& second) override;
    // Cuts runs so that whole runs cover the selection, and lists them in order; an empty selection inside a
    // text run gives one empty run there.
    void SplitRuns(const TSelection& range, RunList& out);
    // Merges the runs strictly between first and last into first; false when there are none.
    bool MergeRuns(RunList::iterator first, RunList::iterator last);
    // Merges combinable neighbours from first, at most count - 1 steps.
    virtual void ConsolidateRuns(RunList::iterator first, int count);
    virtual void ConsolidateRuns();

    bool Replace(const TSelection& range, const QXString<wchar_t>& text) override;
    bool Insert(const TCursor& at, wchar_t c) override;
    bool Insert(const TCursor& at, const QXString<wchar_t>& text) override;
    bool Insert(const TCursor& at, TRun* run) override;
    void Remove() override;
    bool Remove(const TCursor& at) override;
    bool Remove(const TSelection& range) override;
    // A run of range 0 goes; a text run leaves its font to the row.
    void RemoveEmptyRun(TRun* run) override;

    void SetReadOnly(const TSelection& range, bool on) override;
    void SetBold(const TSelection& range, bool on) override;
    void SetItalic(const TSelection& range, bool on) override;
    void SetStrike(const TSelection& range, bool on) override;
    void SetUnderline(const TSelection& range, bool on) override;
    void SetTextColor(const TSelection& range, const IRGB& color) override;
    void SetBGColor(const TSelection& range, const IRGB& color) override;
    void SetFontName(const TSelection& range, const QXString<char>& name) override;
    void SetPtSize(const TSelection& range, int points) override;
    void SetLeading(const TSelection& range, int leading) override;
    // The row takes the style's horizontal alignment too.
    void SetFontStyle(const IFontStyle& style, const TSelection& range) override;
    void SetFontDesc(const IFontDesc& desc, const TSelection& range) override;
    using TRow::SetFontDesc;
    using TRow::SetFontStyle;

    // Measures the runs, raises the height, keeps the context's rectangle.
    bool UpdateText(const TTextUpdateContext& ctx) override;
    void SetRowLocation(const tPoint<float>& p, const TTextUpdateContext& ctx) override;
    void GetCursorRect(const TCursor& anchor, TCursor& cursor, tRect<float>& rect, int& height) override;
    // Right of the text of a row that ends a paragraph: the position before the line end.
    bool GetCursorAtPixel(const TCursor& anchor, const tPoint<float>& p, TCursor& out,
                          bool wholeChars) override;
    // The first-generation record, then the horizontal alignment as one byte.
    void Write(FileBase* file, Storage& out) override;
    void Read(FileBase* file, Storage& in) override;

    const tRect<float>& GetUpdateRect() const noexcept { return m_updateRect; }

protected:
    TRun* runForRecord(unsigned type, uint32_t version) override;
    bool mergesRunsOnRead() const override { return false; }

private:
    template <class Apply> void styleRuns(const TSelection& range, Apply apply);
    // Takes a text run's font as the row's.
    void takeFontOf(const TRun& run);

    tRect<float> m_updateRect;
};
