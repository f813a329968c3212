// The natives of com.orrindal.DataGrid (the text cells of a data-grid node, exchanged in blocks as text with
// "\r\n" between rows and a tab between cells) and com.orrindal.DataTable (the integers of a data-table node,
// also read as a two-dimensional array). They edit the node's table directly and report no change.
//
// Sizes go through Table2d, whose cap and negative-size refusals throw before anything is allocated. The
// column and row edits check every row first and change nothing when one request cannot be carried out whole:
// a count below 0, a position below -1, cells inserted beyond a row's end or removed past it, a shuffled
// range that reaches outside its row (its texts would be overwritten by "Error") all fail the call (8192).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "AppFramework/Framework/SceneGraph/IDataTable.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/Native/NativeCall.h"
#include "Interp/Native/SceneNatives.h"
#include "Interp/Native/SystemNatives.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace scenenatives {

namespace {

const char kRowSeparator[] = "\r\n";
const char kCellSeparator[] = "\t";

IDataGridNode* gridOf(const NativeCall& call) {
    return call.resolve<IDataGridNode>(0);
}

IDataTable* tableOf(const NativeCall& call) {
    return call.resolve<IDataTable>(0);
}

// The text of a cell the script reads: "Error" outside the table or the row.
QXString<char> cellText(const NativeCall& call) {
    return gridOf(call)->GetGrid().GetData(call.i(1), call.i(2));
}

// A count and a position as the column and row edits take them: a count of 0 or more, a position of -1 or
// more.
void checkEdit(const NativeCall& call, int32_t position, int32_t count) {
    if (count < 0)
        call.fail("a negative count");
    if (position < -1)
        call.fail("a position below -1");
}

void refuseTooLarge(int64_t rows, int64_t cells) {
    StringStream ss;
    ss << "DataGrid.insertColumns: " << rows << " rows, " << cells << " cells exceed the limit of "
       << Table2d::kMaxCells;
    throw IException(IException::kOutOfRange, ss.str());
}

} // namespace

#define NATIVE(name)                                                                                         \
    uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

// com.orrindal.DataGrid

NATIVE(DataGrid_getNumColumns) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(gridOf(call)->GetGrid().GetNumColumns());
}

NATIVE(DataGrid_getNumRows) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(gridOf(call)->GetGrid().GetNumRows());
}

NATIVE(DataGrid_setData) {
    NativeCall call(bridge, sp, handles);
    IDataGridNode* grid = gridOf(call);
    grid->setData(call.i(1), call.i(2), call.string(3));
    return call.none();
}

NATIVE(DataGrid_setDataAsInt) {
    NativeCall call(bridge, sp, handles);
    QXString<char> text;
    text.sprintf(20, "%d", call.i(3));
    gridOf(call)->setData(call.i(1), call.i(2), text);
    return call.none();
}

NATIVE(DataGrid_setDataAsFloat) {
    NativeCall call(bridge, sp, handles);
    IDataGridNode* grid = gridOf(call);
    // Texts of 20 characters or more (from 1e13 up, from -1e12 down) throw IException code 1; the cell keeps
    // its text.
    QXString<char> text;
    text.sprintf(20, "%f", double(call.f(3)));
    grid->setData(call.i(1), call.i(2), text);
    return call.none();
}

NATIVE(DataGrid_getData) {
    NativeCall call(bridge, sp, handles);
    return call.pushString(cellText(call));
}

NATIVE(DataGrid_getDataAsInt) {
    NativeCall call(bridge, sp, handles);
    // atoi's reading (leading blanks, a sign, digits), with a value past 32 bits wrapped as glibc's atoi
    // wraps it rather than left undefined.
    return call.pushInt(int32_t(uint32_t(std::strtol(cellText(call).c_str(), nullptr, 10))));
}

NATIVE(DataGrid_getDataAsFloat) {
    NativeCall call(bridge, sp, handles);
    return call.pushFloat(float(std::atof(cellText(call).c_str())));
}

NATIVE(DataGrid_pasteData) {
    NativeCall call(bridge, sp, handles);
    IDataGridNode* grid = gridOf(call);
    const int32_t row = call.i(1), column = call.i(2);
    const QXString<char> text = call.string(3);
    if (row < 0 || column < 0)
        call.fail("a negative paste position");
    grid->pasteData(row, column, text, kRowSeparator, kCellSeparator);
    return call.none();
}

NATIVE(DataGrid_copyData) {
    NativeCall call(bridge, sp, handles);
    return call.pushString(
        gridOf(call)->copyData(call.i(1), call.i(2), call.i(3), call.i(4), kRowSeparator, kCellSeparator));
}

NATIVE(DataGrid_shuffleColumns) {
    NativeCall call(bridge, sp, handles);
    IDataGridNode* grid = gridOf(call);
    const int32_t row = call.i(1), first = call.i(2), last = call.i(3);
    const int64_t n = int64_t(last) - first + 1;
    if (n < 0)
        call.fail("a column range that ends before it starts");
    if (n == 0)
        return call.none();
    const Table2d& table = grid->GetGrid();
    if (row < 0 || row >= table.GetNumRows() || first < 0 ||
        int64_t(last) >= int64_t(table.Rows()[size_t(row)].size()) || last >= table.GetNumColumns())
        call.fail("a column range outside the row");
    // One cell: every draw names it, nothing to swap.
    if (n > 1)
        grid->ShuffleColumns(row, first, last);
    return call.none();
}

NATIVE(DataGrid_insertColumns) {
    NativeCall call(bridge, sp, handles);
    IDataGridNode* grid = gridOf(call);
    const int32_t position = call.i(1), count = call.i(2);
    checkEdit(call, position, count);
    std::vector<Table2d::TableRow>& rows = grid->GetGrid().Rows();
    if (count == 0 || rows.empty())
        return call.none();
    int64_t cells = 0;
    for (const Table2d::TableRow& r : rows) {
        if (position > int64_t(r.size()))
            call.fail("cells inserted beyond a row's end");
        cells += int64_t(r.size()) + count;
    }
    const int64_t width = int64_t(rows[0].size()) + count;
    if (int64_t(rows.size()) * width > Table2d::kMaxCells || cells > Table2d::kMaxCells)
        refuseTooLarge(int64_t(rows.size()), std::max(cells, int64_t(rows.size()) * width));
    for (Table2d::TableRow& r : rows) {
        const auto at = position == -1 ? r.end() : r.begin() + position;
        r.insert(at, size_t(count), QXString<char>());
    }
    return call.none();
}

NATIVE(DataGrid_insertRows) {
    NativeCall call(bridge, sp, handles);
    IDataGridNode* grid = gridOf(call);
    const int32_t position = call.i(1), count = call.i(2);
    checkEdit(call, position, count);
    grid->GetGrid().InsertRows(position, count);
    return call.none();
}

NATIVE(DataGrid_removeColumns) {
    NativeCall call(bridge, sp, handles);
    IDataGridNode* grid = gridOf(call);
    const int32_t position = call.i(1), count = call.i(2);
    checkEdit(call, position, count);
    if (count == 0)
        return call.none();
    if (position < 0)
        call.fail("cells removed before a row's start");
    std::vector<Table2d::TableRow>& rows = grid->GetGrid().Rows();
    // A row shorter than the position is left alone; one that holds the position but not all the cells
    // counted from it would be cut short.
    for (const Table2d::TableRow& r : rows)
        if (int64_t(r.size()) >= position && int64_t(position) + count > int64_t(r.size()))
            call.fail("cells removed past a row's end");
    for (Table2d::TableRow& r : rows)
        if (int64_t(r.size()) >= position)
            r.erase(r.begin() + position, r.begin() + position + count);
    return call.none();
}

NATIVE(DataGrid_removeRows) {
    NativeCall call(bridge, sp, handles);
    IDataGridNode* grid = gridOf(call);
    const int32_t position = call.i(1), count = call.i(2);
    checkEdit(call, position, count);
    std::vector<Table2d::TableRow>& rows = grid->GetGrid().Rows();
    const int64_t rowCount = int64_t(rows.size());
    const int64_t start = position == -1 || position > rowCount ? rowCount : position;
    const int64_t removed = std::min<int64_t>(count, rowCount - start);
    rows.erase(rows.begin() + start, rows.begin() + start + removed);
    return call.none();
}

// com.orrindal.DataTable

NATIVE(DataTable_getData) {
    NativeCall call(bridge, sp, handles);
    const std::vector<uint32_t>& values = tableOf(call)->GetTable();
    return call.pushReference(systemnatives::newIntArray(
        call, reinterpret_cast<const int32_t*>(values.data()), uint32_t(values.size())));
}

NATIVE(DataTable_get2dData) {
    NativeCall call(bridge, sp, handles);
    // A copy: making the arrays runs no script, but the values are read once, before any object is made.
    const std::vector<uint32_t> values = tableOf(call)->GetTable();
    // Value 0 is the number of rows; the rows share the values after it, whole rows only. A row count of 0,
    // or above the values it would divide, gives no rows.
    const uint64_t after = values.empty() ? 0 : values.size() - 1;
    const uint32_t rows = values.empty() ? 0 : values[0];
    Interpreter& machine = call.machine();
    if (rows == 0 || rows > after) {
        const int32_t none = machine.NewArray(0, UniqueString::Get("[I"));
        return call.pushReference(none);
    }
    const uint32_t perRow = uint32_t(after / rows);
    const int32_t outer = machine.NewArray(rows, UniqueString::Get("[I"));
    if (outer <= 0)
        call.fail("the array of rows cannot be made");
    for (uint32_t i = 0; i < rows; ++i) {
        const int32_t inner = systemnatives::newIntArray(
            call, reinterpret_cast<const int32_t*>(values.data() + 1 + size_t(perRow) * i), perRow);
        // Read the table afresh: making the row may have moved it.
        static_cast<JArray*>(machine.m_handles[outer].m_object)->m_data[i] = uint32_t(inner);
    }
    return call.pushReference(outer);
}

NATIVE(DataTable_setAt) {
    NativeCall call(bridge, sp, handles);
    IDataTable* table = tableOf(call);
    // The index compared unsigned: a negative one is beyond every table.
    const uint32_t index = uint32_t(call.i(1));
    if (index < table->GetTable().size())
        table->GetEntries()[index] = uint32_t(call.i(2));
    return call.none();
}

NATIVE(DataTable_getAt) {
    NativeCall call(bridge, sp, handles);
    const std::vector<uint32_t>& values = tableOf(call)->GetTable();
    const uint32_t index = uint32_t(call.i(1));
    return call.pushInt(index < values.size() ? int32_t(values[index]) : 0);
}

#undef NATIVE

} // namespace scenenatives
