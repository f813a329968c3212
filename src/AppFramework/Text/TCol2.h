// TCol2: the column of the second-generation text model, the store and layout engine of the multi-line
// edit. Its rows are TRow2 and they abut: row n + 1 starts where row n's range ends, and a paragraph ends at
// a run's line end, which takes one position. A reflow pours every run of every row again into fresh rows
// (trailing spaces hang, a word that does not fit backs up to the last space of the line), rows are placed
// with the column's vertical alignment, and the record is the first-generation column's followed by the
// vertical alignment byte (TCol2.cpp). Words, paragraphs, lines, caret, hit and selection geometry and the
// scrolled drawing follow the abutting positions (TCol2Queries.cpp).
#pragma once

#include "AppFramework/Text/TCol.h"

class TCol2 : public TCol {
public:
    // A width or height of the column rectangle at or beyond this means no bound to the row layout.
    static constexpr int32_t INFINIT_RECT_SZ = 0x3FFFFFFF;
    // (0, 0, S, S) with S the unbounded size as a float.
    static tRect<float> BigRect();

    TCol2() = default;
    // Every member and a clone of every row, empty rows too; the clones belong to this column.
    TCol2(const TCol2& other);
    ~TCol2() override;

    TCol* Clone() const override { return new TCol2(*this); }
    TRow* CreateNewRow() const override;
    // The sum of the rows' ranges.
    int GetRange() const override;
    // The first row whose [start, end) holds the position; at or past the end the last row. `span` gets the
    // row's range in column positions; an empty column answers 0 and leaves it untouched.
    unsigned GetRow(const TCursor& position, TSelection* span = nullptr) override;
    using TCol::GetRow;
    // Rows that are not empty and that the selection reaches, with their whole ranges; a row that ends with
    // a line end exactly where the selection begins is left out.
    void GetRowsInSelection(RowList& rows, std::list<TSelection>& spans, const TSelection& range,
                            bool unused) override;

    bool Replace(const TSelection& range, const QXString<wchar_t>& text) override;
    // The one position after the cursor; a line end removed joins the paragraph with the next.
    bool Remove(const TCursor& at) override;
    // The rows' parts of the selection go (a selected line end with its position).
    bool Remove(const TSelection& range) override;
    using TCol::Remove;
    // Deletes the rows and marks the column for reflow from row 0.
    void RemoveAll() override;
    void InsertReturnAt(const TCursor& position) override;
    void InsertTabAt(const TCursor& position, unsigned tabSize) override;
    void SetGeneral(const TSelection& range, RowProc proc, const void* value) override;
    // 0 top, 1 centre, 2 bottom; setting marks the column for reflow from row 0.
    void SetVertAlign(int32_t alignment) override;
    int32_t GetVertAlign() override { return m_vertAlign; }

    // Re-pours every run into rows as wide as the column; the row and flag arguments are not used.
    bool Reflow(const TTextUpdateContext& ctx, unsigned first, bool loop, const TCursor* origin) override;
    void SetEachRowsLocation(const TCursor* origin, const TTextUpdateContext& ctx) override;

    // Carriage returns are dropped and every line feed ends a paragraph row.
    void SetFormattedText(const QXString<wchar_t>& text) override;
    // The first-generation record, then the vertical alignment byte. A damaged record throws IException and
    // leaves the column as it was.
    void Write(FileBase* file, Storage& out) override;
    void Read(FileBase* file, Storage& in) override;

    // ---- queries (TCol2Queries.cpp) ----
    bool GetWord(unsigned index, QXString<wchar_t>& text, TSelection& range) override;
    void GetParagraphFromWord(unsigned word, unsigned& row, TSelection& range, bool unused) override;
    void GetSelectionForLine(unsigned line, TSelection& range, bool byRow) override;
    bool GetWordFromCursor(const TCursor& origin, const TCursor& position, unsigned& wordIndex,
                           unsigned& second, bool flag) override;
    bool GetParagraphFromCursor(const TCursor& origin, const TCursor& position, TSelection& range) override;
    void GetCursorRect(const TCursor& origin, TCursor& position, tRect<float>& rect, int& height) override;
    // (0, 0) is no point: the origin comes back and the answer is false.
    bool GetCursorAtPixel(const TCursor& origin, const tPoint<float>& point, TCursor& result,
                          bool wholeChars) override;
    void GetSelectionLocation(const TCursor& origin, const TSelection& range, tRect<float>& rect) override;
    void GetSelectionLocations(const TCursor& origin, const TSelection& range,
                               std::vector<tRect<float>>& rects) override;
    void drawRows(TTextRenderContext& ctx, RowIter first, RowIter end) override;
    void scrollContext(TTextRenderContext& ctx, RowIter& first, RowIter& end) override;

private:
    // Row r of a cursor and the cursor's position within it, for the line end and the tab.
    struct RowAt {
        unsigned index;
        TRow* row;
        int pos;
    };
    RowAt rowAt(const TCursor& position);
    // The rows before the origin's row (when 0 < origin.y < row count): how many, their ranges and words.
    unsigned skipped(const TCursor& origin, int* range = nullptr, unsigned* words = nullptr) const;

    int32_t m_vertAlign = 0;
};
