/*
 * Moves the content of the data nodes between memory, scene-file records and property values. In
 * records the base class part comes first, both when writing and when reading, and the grid uses
 * one cell routine for file and property bytes alike. Property calls go to the base class first,
 * and a non-zero count from it ends the call; otherwise the record's address decides which
 * property is meant. The dictionary overloads pass the class's own property list to the shared
 * helpers before calling the base class.
 */
#include "AppFramework/Framework/SceneGraph/IDataTable.h"

#include <algorithm>
#include <set>
#include <utility>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Utils/IMath.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace {

// Every stored cell takes at least one byte (its length), so a grid of more cells than bytes remain cannot
// be in the stream.
void dataGridCheckSize(Storage& in, int32_t rows, int32_t columns) {
    if (rows < 0 || columns < 0)
        throw IException(IException::kInvalidArgument, "Negative grid size");
    // Multiplied in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and pass. The cell limit
    // holds even when the stream cannot tell how much remains.
    const uint64_t cells = static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns);
    const uint64_t remaining = in.Remaining();
    if (cells > static_cast<uint64_t>(Table2d::kMaxCells) ||
        (remaining != Storage::kUnknownRemaining && cells > remaining))
        throw IException(IException::kOutOfRange, "Grid larger than its data");
}

void dataGridReadCells(Storage& in, Table2d& table) {
    int32_t rows = 0;
    int32_t columns = 0;
    in >> rows >> columns;
    dataGridCheckSize(in, rows, columns);
    table.Resize(rows, columns);
    if (rows == 0 || columns == 0)
        return; // no cells (and no loop over a count of rows that have none)
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            QXString<char> text;
            in >> text;
            // The cell is taken from the stream before this test, so one that has no place is
            // dropped and the next read still starts at the right cell.
            if (r < table.GetNumRows() && c < static_cast<int32_t>(table.Rows()[r].size()) &&
                c < table.GetNumColumns())
                table.Rows()[r][c] = text;
        }
    }
}

void dataGridWriteCells(const Table2d& table, Storage& out) {
    // One column count serves every row, so a reader can expect exactly rows times columns cells,
    // whatever the width of single rows in memory.
    const int32_t rows = table.GetNumRows();
    const int32_t columns = table.GetNumColumns();
    out << rows << columns;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c)
            out << table.GetData(r, c);
}

} // namespace

void Table2dToStorage(const Table2d& table, MemStorage& out) {
    dataGridWriteCells(table, out);
}

void StorageToTable2d(MemStorage& in, Table2d& table) {
    dataGridReadCells(in, table);
}

// IDataTable

const ISceneGNodeClassDescription& IDataTable::GetClassInfoS() {
    return NodeClasses::IDataTable;
}

void IDataTable::Write(Storage& out) {
    ISceneGNode::Write(out);
    out << m_header << static_cast<uint32_t>(m_table.size());
    for (uint32_t entry : m_table)
        out << entry;
}

void IDataTable::Read(FileBase* file, Storage& in) {
    ISceneGNode::Read(file, in);
    uint32_t count = 0;
    in >> m_header >> count;
    // New entries go behind those already in the table; nothing is cleared first.
    m_table.reserve(m_table.size() + Storage::reserveFor(count, sizeof(uint32_t)));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry;
        in >> entry;
        m_table.push_back(entry);
    }
}

void IDataTable::Visit(IVisitor& visitor) {
    visitor.Visit_IDataTable(*this);
}

unsigned int IDataTable::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (const unsigned int n = ISceneGNode::Get(info, out, as))
        return n;
    if (info == &g_PropDef_Table) {
        MemStorage bytes(true);
        // The count is signed here and unsigned in the file record, and m_header is left out, so
        // the two forms are not interchangeable.
        bytes << static_cast<int32_t>(m_table.size());
        for (uint32_t entry : m_table)
            bytes << entry;
        out.emplace_back(nullptr, info, IVariant(bytes.m_buffer));
        return 1;
    }
    if (info == &g_PropDef_Length) {
        out.emplace_back(nullptr, info, IVariant(static_cast<int32_t>(m_table.size())));
        return 1;
    }
    return 0;
}

unsigned int IDataTable::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (const unsigned int n = ISceneGNode::Set(it, end))
        return n;
    if (it == end)
        return 0;
    if (it->info == &g_PropDef_Table) {
        MemStorage bytes(it->value.toBlob(), false);
        int32_t count = 0;
        bytes >> count;
        // Compares entries with bytes, so it refuses just the counts that could not fit at one
        // byte per entry, such as 10 entries with 6 bytes left.
        if (count < 0 || static_cast<uint64_t>(count) > bytes.Remaining())
            throw IException(IException::kOutOfRange, "Table larger than its data");
        std::vector<uint32_t> table;
        table.reserve(Storage::reserveFor(static_cast<uint64_t>(count), sizeof(uint32_t)));
        for (int32_t i = 0; i < count; ++i) {
            uint32_t entry;
            bytes >> entry;
            table.push_back(entry);
        }
        // Reached only when all entries were read; an exception before this leaves both the table
        // and the iterator as they were.
        m_table = std::move(table);
        ++it;
        return 1;
    }
    if (it->info == &g_PropDef_Length) {
        const int32_t length = std::max<int32_t>(0, it->value.toInt32());
        ++it;
        // Growing {7, 8, 9} to length 5 gives {7, 8, 9, 0, 0}; shrinking it to 2 gives {7, 8}. A
        // new length also changes the value of Table, hence two notifications; an equal length
        // sends none.
        if (static_cast<size_t>(length) != m_table.size()) {
            m_table.resize(static_cast<size_t>(length), 0);
            onPropertyChanged(&g_PropDef_Length);
            onPropertyChanged(&g_PropDef_Table);
        }
        return 1;
    }
    return 0;
}

bool IDataTable::Get(VDictionary& out, bool all) {
    GetProp(GetClassInfoS().m_props, out, all);
    return ISceneGNode::Get(out, all);
}

bool IDataTable::Set(const VDictionary& in) {
    SetProp(GetClassInfoS().m_props, in);
    return ISceneGNode::Set(in);
}

// IDataGridNode

IDataGridNode::IDataGridNode(const char* name) : ISceneGNode(name) {
    m_grid.Resize(1, 1);
}

const ISceneGNodeClassDescription& IDataGridNode::GetClassInfoS() {
    return NodeClasses::IDataGridNode;
}

void IDataGridNode::Write(Storage& out) {
    ISceneGNode::Write(out);
    dataGridWriteCells(m_grid, out);
}

void IDataGridNode::Read(FileBase* file, Storage& in) {
    ISceneGNode::Read(file, in);
    dataGridReadCells(in, m_grid);
}

void IDataGridNode::Visit(IVisitor& visitor) {
    visitor.Visit_IDataGridNode(*this);
}

unsigned int IDataGridNode::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (const unsigned int n = ISceneGNode::Get(info, out, as))
        return n;
    if (info == &g_PropDef_Grid) {
        MemStorage bytes(true);
        Table2dToStorage(m_grid, bytes);
        out.emplace_back(nullptr, info, IVariant(bytes.m_buffer));
        return 1;
    }
    return 0;
}

unsigned int IDataGridNode::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (const unsigned int n = ISceneGNode::Set(it, end))
        return n;
    if (it == end || it->info != &g_PropDef_Grid)
        return 0;
    MemStorage bytes(it->value.toBlob(), false);
    // Advanced before decoding, so the iterator has passed this property even when reading the
    // bytes throws.
    ++it;
    // Read into a copy, so that bytes that do not read leave the grid as it was.
    Table2d grid = m_grid;
    StorageToTable2d(bytes, grid);
    m_grid = std::move(grid);
    return 1;
}

bool IDataGridNode::Get(VDictionary& out, bool all) {
    GetProp(GetClassInfoS().m_props, out, all);
    return ISceneGNode::Get(out, all);
}

bool IDataGridNode::Set(const VDictionary& in) {
    SetProp(GetClassInfoS().m_props, in);
    return ISceneGNode::Set(in);
}

void IDataGridNode::setData(int row, int column, const QXString<char>& text) {
    if (row < 0 || row >= m_grid.GetNumRows() || column < 0 || column >= m_grid.GetNumColumns())
        return;
    Table2d::TableRow& cells = m_grid.Rows()[static_cast<size_t>(row)];
    // Rows can differ in width, so the grid's column count does not prove that this row has the
    // cell.
    if (static_cast<size_t>(column) >= cells.size())
        return;
    cells[static_cast<size_t>(column)] = text;
}

void IDataGridNode::ShuffleColumns(int row, int first, int last) {
    // With fewer than two columns every pass would pick the same column twice and add a pass: never ending.
    if (last <= first)
        return;
    const int n = last - first + 1;
    std::vector<int> counts(static_cast<size_t>(n), 0);
    // The columns ordered by (use count, column): the first other column with the lowest count is found in
    // logarithmic time, so that a long row does not take quadratic time.
    std::set<std::pair<int, int>> byUse;
    for (int k = 0; k < n; ++k)
        byUse.emplace(0, k);
    auto pick = [&]() {
        int i = IMath::GenRandomInt32(0, n);
        // The first entry is the least used column, unless it is the drawn one; then the second
        // is, which exists because n is at least 2.
        auto least = byUse.begin();
        if (least->second == i)
            ++least;
        // With counts {3, 1, 1} and a draw of 0 the lead is 2, so offset 1 is taken instead. This
        // keeps the counts from drifting more than 2 apart.
        if (counts[static_cast<size_t>(i)] - least->first >= 2)
            i = least->second;
        int& count = counts[static_cast<size_t>(i)];
        // The entry is keyed by the old count, so it has to be erased before the count goes up.
        byUse.erase({count, i});
        byUse.emplace(++count, i);
        return i;
    };
    int passes = 2 * n;
    for (int done = 0; done < passes; ++done) {
        const int i = pick();
        const int j = pick();
        if (i == j) {
            // A pass that picks one column twice swaps nothing and is made up for by another, so
            // four columns get eight real swaps. Its two picks still count as uses.
            ++passes;
            continue;
        }
        const QXString<char> a = m_grid.GetData(row, first + i);
        const QXString<char> b = m_grid.GetData(row, first + j);
        setData(row, first + i, b);
        setData(row, first + j, a);
    }
}
