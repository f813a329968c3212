// Table2d: a two-dimensional table of text cells, with block copy and paste as separated text.
#pragma once

#include <cstdint>
#include <vector>

#include "Utils/Text/QXString.h"

// Rows of cells. Rows normally all have the same number of cells, but need not; the table's width (column
// count) is the number of cells of row 0, or 0 without rows. Cell addresses are (row, column) from 0.
class Table2d {
public:
    using TableRow = std::vector<QXString<char>>;

    // The most rows, and the most cells, a table may hold. Sizes come from scripts and pasted text; a request
    // beyond this throws IException::kOutOfRange and leaves the table as it was.
    static constexpr int64_t kMaxCells = int64_t(1) << 22;

    int GetNumRows() const noexcept { return static_cast<int>(m_rows.size()); }
    int GetNumColumns() const noexcept { return m_rows.empty() ? 0 : static_cast<int>(m_rows[0].size()); }

    // Direct access to the rows for callers that edit cells or columns themselves.
    std::vector<TableRow>& Rows() noexcept { return m_rows; }
    const std::vector<TableRow>& Rows() const noexcept { return m_rows; }

    // Makes the table rows x cols. Either size 0 empties it. Otherwise every row grows by the difference
    // between `cols` and the width, or rows with at least `cols` cells are cut to `cols`; then rows of `cols`
    // empty cells are appended, or rows removed from the end, to reach `rows`. Existing cells keep their
    // text. Negative sizes throw IException::kInvalidArgument.
    void Resize(int rows, int cols);

    // The cell's text, or "Error" when the row is outside the table, or the column is outside the width or
    // the row's own cells.
    QXString<char> GetData(int row, int col) const;

    // Inserts `count` rows of empty cells, as many as the width, before row `at`; -1 or a position past the
    // last row appends, positions below -1 insert at the front. A negative count throws
    // IException::kInvalidArgument.
    void InsertRows(int at, int count);

    // The block of up to rows x cols cells from (row, col), clipped to the table: cells joined by `colSep`,
    // rows by `rowSep`, no separator at the end, a cell past its row's end written as "Error". Empty when no
    // row of the block lies in the table (a negative start included). Separators are not escaped.
    QXString<char> CopyData(int row, int col, int rows, int cols, const QXString<char>& rowSep,
                            const QXString<char>& colSep) const;

    // Pastes `text` with its first cell at (row, col): lines end at `rowSep` and stop at the first empty
    // line; cells end at `colSep` and are trimmed of white space. The table is first resized to exactly
    // (row + lines) x (col + widest line), so it may shrink; cells that do not exist after that are dropped.
    // An empty separator does not split. A negative row or col throws IException::kInvalidArgument.
    void PasteData(int row, int col, const QXString<char>& text, const QXString<char>& rowSep,
                   const QXString<char>& colSep);

private:
    void resizeTo(int64_t rows, int64_t cols);
    int64_t cellCount() const noexcept;

    std::vector<TableRow> m_rows;
};
