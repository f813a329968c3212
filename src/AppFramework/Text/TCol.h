// TCol: a column of rich text, an ordered list of owned rows inside a rectangle, with the default font
// description and style that new rows take. Column positions follow the row model: row k covers s(k) to
// s(k) + n(k) and the break to the next row takes one position of its own. The column maps positions and
// selections onto rows for editing and styling (TCol.cpp), lays its rows out, draws them and answers geometry
// (TColLayout.cpp), and gives out plain and formatted text and its scene-file record (TColText.cpp).
// Operations that change text mark the lowest changed row; the reflow happens at the next UpdateText.
#pragma once

#include <list>
#include <vector>

#include "AppFramework/GRAPHICS/Text/IFontDesc.h"
#include "AppFramework/Text/TRow.h"

class FileBase;
class Storage;
class TTextRenderContext;
class TTextUpdateContext;

class TCol : public TBase {
public:
    using RowList = std::list<TRow*>;
    using RowIter = RowList::iterator;
    // A styling or removing step applied to the row-local part of a selection.
    using RowProc = void (*)(const TSelection& local, TRow& row, const void* value);
    static constexpr unsigned kNoRow = 0xFFFFFFFFu;

    TCol() = default;
    // Copies the rectangle, the reflow marks, the defaults and the no-reflow flag, and a clone of every row
    // that has at least one run.
    TCol(const TCol& other);
    TCol& operator=(const TCol&) = delete;
    ~TCol() override;

    // ---- TBase ----
    // Appends the rows' texts to `text` without emptying it.
    void GetText(QXString<wchar_t>& text) override;
    void GetText(QXString<wchar_t>& text, const TSelection& range) override;
    unsigned GetNumberOfWords() override;
    // Words count from 1; the range is in column positions. The answer is the row's (always false).
    bool GetWord(unsigned index, QXString<wchar_t>& text, TSelection& range) override;
    void GetCursorRect(const TCursor& origin, TCursor& position, tRect<float>& rect, int& height) override;
    // Backgrounds of every row first, then the text; leaves `ctx` in the text pass.
    void Draw(TTextRenderContext& ctx) override;
    bool UpdateText(const TTextUpdateContext& ctx) override;
    void Append(wchar_t c) override;
    void Append(const QXString<wchar_t>& text) override;
    bool Replace(const TSelection& range, const QXString<wchar_t>& text) override;
    bool Insert(const TCursor& at, wchar_t c) override;
    bool Insert(const TCursor& at, const QXString<wchar_t>& text) override;
    void Remove() override;
    bool Remove(const TCursor& at) override;
    bool Remove(const TSelection& range) override;
    // The rows' extents plus one position per row break; 0 for no rows.
    int GetRange() const override;
    void Select(TSelection&) override {}
    void SelectSubRange(const TSelection&, TSelection&) override {}
    void ShiftSelectForward(TSelection&) override {}
    void ShiftSelectBackward(TSelection&) override {}

    // ---- the column's own virtual operations ----
    virtual TCol* Clone() const { return new TCol(*this); }
    virtual void RemoveAll();
    virtual bool Insert(const TCursor& at, TRun* run);
    virtual void Append(TRun* run);
    virtual void SetVertAlign(int32_t) {}
    virtual int32_t GetVertAlign() { return 0; }
    // 0 no selected row has the flag, 1 some, 2 every selected row all through.
    virtual int GetReadOnly(const TSelection& range);
    virtual int GetBold(const TSelection& range);
    virtual int GetItalic(const TSelection& range);
    virtual int GetStrike(const TSelection& range);
    virtual int GetUnderline(const TSelection& range);
    // An empty column first gets a row.
    virtual TRow* GetLastRow();
    virtual TRow* GetPreviousRow(TRow* row);
    virtual bool GetWordFromCursor(const TCursor& origin, const TCursor& position, unsigned& wordIndex,
                                   unsigned& offset, bool flag);
    virtual bool GetParagraphFromCursor(const TCursor&, const TCursor&, TSelection&) { return false; }
    virtual void GetSelectionForLine(unsigned, TSelection& range, bool) { range = TSelection(0, 0); }
    virtual void GetParagraphFromWord(unsigned, unsigned&, TSelection&, bool) {}
    // The rectangle of the selection's part in its first row (all zero when there is none).
    virtual void GetSelectionLocation(const TCursor& origin, const TSelection& range, tRect<float>& rect);
    // One rectangle per row the selection touches.
    virtual void GetSelectionLocations(const TCursor& origin, const TSelection& range,
                                       std::vector<tRect<float>>& rects);
    // Replaces the content: every carriage return ends a paragraph, line feeds are dropped.
    virtual void SetFormattedText(const QXString<wchar_t>& text);
    // The text with a line end after every hard return: CR LF with `both`, else LF.
    virtual void GetFormattedText(QXString<wchar_t>& text, bool both);
    virtual void GetFormattedText(QXString<wchar_t>& text, const TSelection& range, bool both);
    // Takes the row, which then belongs to this column (null is ignored); marks the last row when it holds
    // characters.
    virtual void AppendRow(TRow* row);
    // The row holding a column position; the last row when none does, 0 in an empty column.
    virtual unsigned GetRow(const TCursor& position, TSelection* unused = nullptr);
    // Marks reflow from `row` (the lowest marked row wins).
    virtual void SetForReflow(unsigned row) const;
    virtual void InsertReturnAt(const TCursor& position);
    virtual void InsertTabAt(const TCursor& position, unsigned tabSize);
    virtual bool GetCursorAtPixel(const TCursor& origin, const tPoint<float>& point, TCursor& result,
                                  bool wholeChars);
    virtual void RegisterSharedResources(FileBase& file);
    // The record: the row count plus one, a carrier row holding the defaults, then the rows.
    virtual void Write(FileBase* file, Storage& out);
    // Appends the record's rows; a damaged record throws IException and leaves the rows as they were.
    virtual void Read(FileBase* file, Storage& in);
    virtual unsigned GetWordUnits() const;
    virtual void GetRunsInSelection(std::list<TRun*>& runs, std::list<TSelection>& spans,
                                    const TSelection& range);
    virtual void GetRowsInSelection(RowList& rows, std::list<TSelection>& spans, const TSelection& range,
                                    bool unused);
    // Splits runs at return characters and moves every run after a hard return to a row of its own.
    virtual void ProcessReturns();
    // Ends each row after its first run that ends a paragraph: the runs after it go to a new row of their own.
    void SplitRowsAtReturns();
    virtual bool Reflow(const TTextUpdateContext& ctx, unsigned first, bool loop, const TCursor* origin);
    // Calls `proc` on the row-local part of every selected row; rows left empty without a hard return go.
    virtual void SetGeneral(const TSelection& range, RowProc proc, const void* value);
    virtual TRow* CreateNewRow() const;
    virtual void UpdateRows(const TTextUpdateContext& ctx);
    virtual void SetEachRowsLocation(const TCursor* origin, const TTextUpdateContext& ctx);
    virtual void drawRows(TTextRenderContext& ctx, RowIter first, RowIter end);
    virtual void scrollContext(TTextRenderContext& ctx, RowIter& first, RowIter& end);

    // ---- rows ----
    TRow* GetRowPtr(unsigned index) const;
    // The row at the index; at the row count (and for any index in an empty column) a new row is appended;
    // null past that.
    TRow* GetOrAddRow(unsigned index);
    // The row's index; the row count when it is not in the column.
    unsigned GetRow(TRow* row) const;
    // Detaches the row without destroying it.
    void RemoveRow(unsigned index);
    // Puts `added` right after `row`, or at the end when `row` is not in the column; it belongs to this column.
    void InsertRowAfter(const TRow* row, TRow* added);
    unsigned GetRowCount() const noexcept { return unsigned(m_rows.size()); }
    const RowList& Rows() const noexcept { return m_rows; }

    // ---- defaults ----
    void SetDefaultFontDesc(const IFontDesc& desc);
    void SetDefaultFontStyle(const IFontStyle& style);
    void GetDefaultFontDesc(IFontDesc& desc) const { desc = m_defaultFontDesc; }
    void GetDefaultFontStyle(IFontStyle& style) const { style = m_defaultFontStyle; }
    void SetNoReflow(bool on) noexcept { m_noReflow = on; }
    bool GetReflowPending() const noexcept { return m_reflowPending; }
    unsigned GetFirstDirtyRow() const noexcept { return m_firstDirtyRow; }
    // The work of the last reflow: how many times it examined a row (a row examined again after taking the
    // next row up counts again).
    unsigned GetRowsExaminedByLastReflow() const noexcept { return m_rowsExamined; }

    // ---- styling a selection ----
    void SetFontStyle(const IFontStyle& style, const TSelection& range);
    void SetFontDesc(const IFontDesc& desc, const TSelection& range);
    void SetBold(const TSelection& range, bool on);
    void SetItalic(const TSelection& range, bool on);
    void SetStrike(const TSelection& range, bool on);
    void SetUnderline(const TSelection& range, bool on);
    void SetTextColor(const TSelection& range, const IRGB& color);
    void SetBGColor(const TSelection& range, const IRGB& color);
    void SetFontName(const TSelection& range, const QXString<char>& name);
    void SetPtSize(const TSelection& range, int points);
    void SetLeading(const TSelection& range, int leading);
    void SetReadOnly(const TSelection& range, bool on);
    // Aligns the whole paragraphs the selection touches. No reflow mark.
    void SetHorzAlign(const TSelection& range, int32_t alignment);
    // The single row's answer when the selection touches exactly one row; else false, output untouched.
    bool GetFontStyle(const TSelection& range, IFontStyle& style);
    bool GetFontDesc(const TSelection& range, IFontDesc& desc);

    // ---- layout and geometry (TColLayout.cpp) ----
    void SetColRect(const tRect<float>& rect);
    const tRect<float>& GetColRect() const noexcept { return m_colRect; }
    unsigned GetMaxRowWidth() const;
    int GetTotalRowHeight(unsigned n) const;
    unsigned GetNumberVisibleRows(bool wholeRowsOnly) const;
    void GetSelectionForWord(unsigned index, TSelection& range);
    unsigned GetNumberOfLines(bool rows);
    bool GetLine(unsigned line, QXString<wchar_t>& text, bool rows);

    static void setFontStyleProc(const TSelection& local, TRow& row, const void* value);
    static void setFontDescProc(const TSelection& local, TRow& row, const void* value);
    static void setBoldProc(const TSelection& local, TRow& row, const void* value);
    static void setItalicProc(const TSelection& local, TRow& row, const void* value);
    static void setStrikeProc(const TSelection& local, TRow& row, const void* value);
    static void setUnderlineProc(const TSelection& local, TRow& row, const void* value);
    static void setTextColorProc(const TSelection& local, TRow& row, const void* value);
    static void setBGColorProc(const TSelection& local, TRow& row, const void* value);
    static void setFontNameProc(const TSelection& local, TRow& row, const void* value);
    static void setPtSizeProc(const TSelection& local, TRow& row, const void* value);
    static void setLeadingProc(const TSelection& local, TRow& row, const void* value);
    static void setReadOnlyProc(const TSelection& local, TRow& row, const void* value);
    static void removeProc(const TSelection& local, TRow& row, const void* value);

protected:
    // The row-local part of `range` for a row with span `span`.
    static TSelection localPart(const TSelection& range, const TSelection& span, const TRow& row);
    static void dropEmptyRunsAfterReturn(TRow& row);
    // Whether the row's last run carries the hard-return flag.
    static bool endsParagraph(const TRow& row);
    // Whether a row left without characters stays in the column because a row break still needs its
    // position: a row that ended a paragraph (`endedParagraph`, before the edit) with a row after it, or the
    // last row behind a paragraph end. A row kept for its own paragraph end gets the flag back on an empty run.
    bool keepsEmptiedRow(RowIter it, bool endedParagraph);
    // Row start positions s(k), one per row.
    int rowStart(unsigned index) const;
    RowIter at(unsigned index);
    void destroyRow(RowIter it);
    int triState(const TSelection& range, int (TRow::*query)(const TSelection&));
    // Splits the run at the row-local position into a new row after it (return) or a tab run.
    void splitAt(const TCursor& position, bool tab);
    // Inserts through `insert(row, row-local position)` into the row holding the position (the last row when
    // none does), then splits rows at returns and marks the edit.
    template <class InsertStep> bool insertAt(const TCursor& at, InsertStep insert);
    // The mark of an edit of the column's own that knows how far it reached: reflow from `first`, and the
    // last `untouchedAfter` rows were not changed by it.
    void markEdit(unsigned first, unsigned untouchedAfter) const;
    // The number of rows after the row at `index` (0 for the last row and past it).
    unsigned rowsAfter(unsigned index) const noexcept {
        return index < m_rows.size() ? unsigned(m_rows.size()) - 1 - index : 0;
    }

    RowList m_rows;
    tRect<float> m_colRect;
    mutable bool m_reflowPending = true;
    mutable unsigned m_firstDirtyRow = kNoRow;
    IFontStyle m_defaultFontStyle;
    IFontDesc m_defaultFontDesc;
    bool m_noReflow = false;

private:
    friend class TRow;
    // Sets the reflow marks from `row` (the lowest marked row wins).
    void markFrom(unsigned row) const;
    // Whether a reflow has carried its change as far as it can reach: the row examined last ends a
    // paragraph (a row reflow hands nothing over a paragraph end) and the `remaining` rows after it, to the
    // column's end, are untouched rows the last layout laid out in this rectangle.
    bool changeSettled(size_t remaining) const;
    // Counted by the row reflow for each row it examines.
    void noteRowExamined(const TRow* row) noexcept {
        ++m_rowsExamined;
        m_lastExamined = row;
    }

    // The rows at the column's end that no edit touched since the last complete layout, which laid them out
    // in the current rectangle. Only an edit that says how far it reached keeps any (markEdit); any other
    // mark, a new rectangle or a row added or taken away without a mark leaves none, so the reflow then goes
    // on to the column's end.
    mutable unsigned m_untouchedTail = 0;
    unsigned m_rowsExamined = 0;
    const TRow* m_lastExamined = nullptr;
};
