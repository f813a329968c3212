/*
 * Keeps a table of text cells whose rows may differ in length, and moves blocks of it to and from
 * separated text. Row 0 sets the width that resizing, inserting and bounds checks go by, so a
 * row's own size is checked as well before a cell is read or written. Growth is counted in 64 bits
 * before the rows change, so a request over the limit throws with the table intact. Pasting cuts
 * the text into views, resizes the table to fit and then fills the cells.
 */
#include "AppFramework/Utils/Table2d.h"

#include <algorithm>
#include <string_view>

#include "Utils/Values/IException.h"
#include "Utils/Text/StringStream.h"

namespace {

const char kErrorText[] = "Error";

void throwTooLarge(const char* function, int64_t rows, int64_t cells) {
    StringStream ss;
    ss << "Table2d::" << function << ": " << rows << " rows, " << cells << " cells exceed the limit of "
       << Table2d::kMaxCells;
    throw IException(IException::kOutOfRange, ss.str());
}

// The pieces of `text` between occurrences of `separator`, the piece after the last one included. An empty
// separator leaves the text whole.
std::vector<std::string_view> cutAt(std::string_view text, std::string_view separator) {
    // The pieces are views into `text`, which must outlive them. With ";" as separator, "a;;b"
    // gives "a", an empty piece and "b".
    std::vector<std::string_view> pieces;
    if (separator.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + separator.size();
    }
}

// The lines of `text` up to, not including, the first empty one.
std::vector<std::string_view> pastedLines(std::string_view text, std::string_view rowSep) {
    std::vector<std::string_view> lines = cutAt(text, rowSep);
    auto firstEmpty = std::find_if(lines.begin(), lines.end(), [](std::string_view l) { return l.empty(); });
    // A separator at the end of the text leaves an empty last piece, which is dropped here: with
    // ";" as row separator, "a;b;" gives two lines. Empty text gives none.
    lines.erase(firstEmpty, lines.end());
    return lines;
}

} // namespace

int64_t Table2d::cellCount() const noexcept {
    int64_t cells = 0;
    for (const TableRow& r : m_rows)
        cells += static_cast<int64_t>(r.size());
    return cells;
}

void Table2d::Resize(int rows, int cols) {
    resizeTo(rows, cols);
}

void Table2d::resizeTo(int64_t rows, int64_t cols) {
    if (rows < 0 || cols < 0) {
        StringStream ss;
        ss << "Table2d::Resize: negative size " << rows << " x " << cols;
        throw IException(IException::kInvalidArgument, ss.str());
    }
    if (rows == 0 || cols == 0) {
        m_rows.clear();
        return;
    }

    // The column change is measured against row 0 and applied to every row alike.
    int64_t diff = m_rows.empty() ? 0 : cols - GetNumColumns();
    size_t kept = static_cast<size_t>(std::min<int64_t>(rows, static_cast<int64_t>(m_rows.size())));

    // Count the result before touching anything, so that a refused request changes nothing.
    if (rows > kMaxCells || cols > kMaxCells)
        throwTooLarge("Resize", rows, rows * cols);
    // Both sizes are at most 2^22 here, so the product is at most 2^44 and cannot overflow.
    int64_t cells = (rows - static_cast<int64_t>(kept)) * cols;
    for (size_t i = 0; i < kept; ++i) {
        int64_t n = static_cast<int64_t>(m_rows[i].size());
        if (diff > 0)
            n += diff;
        else if (diff < 0 && n >= cols)
            n = cols;
        cells += n;
    }
    if (cells > kMaxCells)
        throwTooLarge("Resize", rows, cells);

    // Surplus rows go first, so the loop below changes exactly the `kept` rows that were counted
    // above.
    m_rows.resize(kept);
    for (TableRow& r : m_rows) {
        if (diff > 0)
            r.resize(r.size() + static_cast<size_t>(diff));
        else if (diff < 0 && static_cast<int64_t>(r.size()) >= cols)
            r.resize(static_cast<size_t>(cols));
    }
    m_rows.resize(static_cast<size_t>(rows), TableRow(static_cast<size_t>(cols)));
}

QXString<char> Table2d::GetData(int row, int col) const {
    if (row < 0 || col < 0 || row >= GetNumRows() || col >= GetNumColumns())
        return QXString<char>(kErrorText);
    const TableRow& r = m_rows[static_cast<size_t>(row)];
    // This row may be shorter than row 0, whose size was the bound in the check above.
    if (static_cast<size_t>(col) >= r.size())
        return QXString<char>(kErrorText);
    return r[static_cast<size_t>(col)];
}

void Table2d::InsertRows(int at, int count) {
    if (count < 0) {
        StringStream ss;
        ss << "Table2d::InsertRows: negative count " << count;
        throw IException(IException::kInvalidArgument, ss.str());
    }
    if (count == 0)
        return;
    int64_t rowCount = GetNumRows();
    int64_t where = at;
    if (where == -1 || where > rowCount)
        where = rowCount;
    else if (where < 0)
        where = 0;

    // A table without rows has width 0, so rows inserted into it have no cells, yet they still
    // count against the row limit.
    int64_t width = GetNumColumns();
    int64_t rows = rowCount + count;
    int64_t cells = cellCount() + count * width;
    if (rows > kMaxCells || cells > kMaxCells)
        throwTooLarge("InsertRows", rows, cells);
    m_rows.insert(m_rows.begin() + where, static_cast<size_t>(count), TableRow(static_cast<size_t>(width)));
}

QXString<char> Table2d::CopyData(int row, int col, int rows, int cols, const QXString<char>& rowSep,
                                 const QXString<char>& colSep) const {
    QXString<char> out;
    if (row < 0 || col < 0)
        return out;
    // Clipping may give zero or less, and then the loop does not run: 10 rows asked for from row 3
    // of 5 give 2, from row 7 they give -2.
    int64_t copiedRows = std::min<int64_t>(rows, int64_t(GetNumRows()) - row);
    // When only the columns lie outside the table, the row separators are still written.
    int64_t copiedCols = std::min<int64_t>(cols, int64_t(GetNumColumns()) - col);
    for (int64_t i = 0; i < copiedRows; ++i) {
        if (i > 0)
            out += rowSep;
        const TableRow& r = m_rows[static_cast<size_t>(row + i)];
        for (int64_t j = 0; j < copiedCols; ++j) {
            if (j > 0)
                out += colSep;
            size_t c = static_cast<size_t>(col + j);
            if (c < r.size())
                out += r[c];
            else
                out += kErrorText;
        }
    }
    return out;
}

void Table2d::PasteData(int row, int col, const QXString<char>& text, const QXString<char>& rowSep,
                        const QXString<char>& colSep) {
    if (row < 0 || col < 0) {
        StringStream ss;
        ss << "Table2d::PasteData: negative position " << row << ", " << col;
        throw IException(IException::kInvalidArgument, ss.str());
    }
    std::vector<std::string_view> lines = pastedLines(text, rowSep);

    // A line's cell count is one more than the occurrences of the column separator's first character.
    int64_t widest = 0;
    for (std::string_view line : lines) {
        int64_t n = 1;
        if (!colSep.empty())
            n += std::count(line.begin(), line.end(), colSep[0]);
        widest = std::max(widest, n);
    }
    // Two lines, the wider with 3 cells, pasted at (1, 2) make the table 3 x 5. Text without lines
    // pasted at row 0 or column 0 gives a zero size, which empties the table.
    resizeTo(int64_t(row) + static_cast<int64_t>(lines.size()), int64_t(col) + widest);

    int64_t rowCount = GetNumRows();
    int64_t width = GetNumColumns();
    for (size_t i = 0; i < lines.size(); ++i) {
        int64_t r = int64_t(row) + static_cast<int64_t>(i);
        if (r >= rowCount)
            break;
        TableRow& target = m_rows[static_cast<size_t>(r)];
        std::vector<std::string_view> cells = cutAt(lines[i], colSep);
        for (size_t j = 0; j < cells.size(); ++j) {
            int64_t c = int64_t(col) + static_cast<int64_t>(j);
            // A row that was shorter than row 0 can still be shorter after the resize, so pasted
            // cells past its end are dropped.
            if (c >= width || c >= static_cast<int64_t>(target.size()))
                break;
            QXString<char> cell(cells[j]);
            cell.trim();
            target[static_cast<size_t>(c)] = std::move(cell);
        }
    }
}
