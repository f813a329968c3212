// Data table and data grid nodes: their properties, records, copies and the grid's cell access and column
// shuffle.
#include <algorithm>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/ChildNotification.h"
#include "AppFramework/Framework/SceneGraph/IDataTable.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace datanodestest {

// Logs the property infos carried by each properties-changed notice, in arrival order and with
// repeats kept, then hands the notice to MGroup so the normal handling still runs. Tests compare
// the exact sequence, so they must clear m_changed after the setup steps.
class NoticingGroup : public MGroup {
public:
    using MGroup::MGroup;
    void OnChildNotification(ChildNotification& n) override {
        if (n.m_code == ChildNotification::kPropertiesChanged)
            m_changed.insert(m_changed.end(), n.m_props.begin(), n.m_props.end());
        MGroup::OnChildNotification(n);
    }
    std::vector<const _data_member_info*> m_changed;
};

// Returns the number of list entries the node used: 1 when it knows the property, 0 when it does
// not. Set takes the iterators as named variables because it moves the first one past what it
// used.
unsigned int setValue(ISceneGNode& node, const _data_member_info* info, const IVariant& value) {
    IPropertyList list{IProperty(nullptr, info, value)};
    auto it = list.begin();
    auto end = list.end();
    return node.Set(it, end);
}

// A failed Get is reported by EXPECT, since ASSERT cannot be used in a function that returns a
// value. The test then runs on, so the empty list must be caught before front() is called.
IVariant valueOf(ISceneGNode& node, const _data_member_info* info) {
    IPropertyList out;
    EXPECT_EQ(node.Get(info, out, ISceneGNode::kValueAsHeld), 1u);
    return out.empty() ? IVariant() : out.front().value;
}

// The list form written field by field: a signed count, then the entries.
ByteString tableBytes(const std::vector<uint32_t>& entries) {
    MemStorage out(true);
    out << static_cast<int32_t>(entries.size());
    for (uint32_t entry : entries)
        out << entry;
    return out.m_buffer;
}

// A record as a file holds it after the id and name index, read back into a node the factory makes.
template <class Node> std::unique_ptr<ISceneGNode> readBack(ISceneGraphFactory& factory, Node& node) {
    MemStorage out(true);
    node.Write(out);
    // The node is found by its type number alone, so this also checks that the factory maps the
    // number to the right class. Callers static_cast the result on the strength of the check that
    // follows.
    std::unique_ptr<ISceneGNode> made(factory.CreateNode(node.GetType(), nullptr));
    EXPECT_NE(dynamic_cast<Node*>(made.get()), nullptr);
    MemStorage in(out.m_buffer, false);
    // Read begins after these two fields, so they must be taken off the stream first.
    uint32_t id, nameIndex;
    in >> id >> nameIndex;
    made->Read(nullptr, in);
    // Leftover bytes would mean that Read and Write disagree about the record's layout.
    EXPECT_EQ(in.Remaining(), 0u);
    return made;
}

// Both properties look at the same entries: the length resizes them, the table replaces them. The
// steps build on each other, so the table left by one step is what the next one starts from.
TEST(DataTable, LengthAndTableProperties) {
    ISceneGraphFactory factory;
    NoticingGroup parent("Parent");
    auto* table = new IDataTable("Numbers");
    parent.InsertChild(table, -1);
    parent.onActiveTraversal(true);
    // Drops whatever insertion and activation reported, leaving just the notices of the step under
    // test.
    parent.m_changed.clear();
    EXPECT_EQ(table->GetType(), 2);
    EXPECT_EQ(valueOf(*table, &g_PropDef_Length).toInt32(), 0);
    EXPECT_EQ(valueOf(*table, &g_PropDef_Table).toBlob(), tableBytes({}));

    EXPECT_EQ(setValue(*table, &g_PropDef_Length, IVariant(3)), 1u);
    EXPECT_EQ(table->GetTable(), (std::vector<uint32_t>{0, 0, 0}));
    // Growing from 0 to 3 adds zero entries and reports both properties, the length first.
    EXPECT_EQ(parent.m_changed, (std::vector<const _data_member_info*>{&g_PropDef_Length, &g_PropDef_Table}));
    parent.m_changed.clear();
    // Setting the length it already has still uses the entry, but nothing is announced.
    EXPECT_EQ(setValue(*table, &g_PropDef_Length, IVariant(3)), 1u);
    EXPECT_TRUE(parent.m_changed.empty());

    EXPECT_EQ(setValue(*table, &g_PropDef_Table, IVariant(tableBytes({7, 0xFFFFFFFFu, 42, 5}))), 1u);
    EXPECT_EQ(table->GetTable(), (std::vector<uint32_t>{7, 0xFFFFFFFFu, 42, 5}));
    EXPECT_EQ(valueOf(*table, &g_PropDef_Table).toBlob(), tableBytes({7, 0xFFFFFFFFu, 42, 5}));
    // Shrinking from 4 to 2 keeps the leading entries; the later checks rely on this two-entry
    // table.
    EXPECT_EQ(setValue(*table, &g_PropDef_Length, IVariant(2)), 1u);
    EXPECT_EQ(table->GetTable(), (std::vector<uint32_t>{7, 0xFFFFFFFFu}));

    // A count beyond the bytes, or a negative one, is refused before anything is allocated; the table stays.
    MemStorage liar(true);
    // Announces 0x7FFFFFFF entries but carries one.
    liar << static_cast<int32_t>(0x7FFFFFFF) << 1u;
    ByteString cut = tableBytes({1, 2});
    // The count still says 2, but the second entry is a byte short.
    cut.pop_back();
    for (const ByteString& bytes : {liar.m_buffer, cut}) {
        EXPECT_THROW(setValue(*table, &g_PropDef_Table, IVariant(bytes)), IException);
        EXPECT_EQ(table->GetTable(), (std::vector<uint32_t>{7, 0xFFFFFFFFu}));
    }
    EXPECT_EQ(setValue(*table, &g_PropDef_Grid, IVariant(1)), 0u) << "not a table property";

    // Record and copy keep the header word and the entries.
    std::unique_ptr<ISceneGNode> read = readBack(factory, *table);
    EXPECT_EQ(static_cast<IDataTable*>(read.get())->GetTable(), table->GetTable());
    EXPECT_EQ(static_cast<IDataTable*>(read.get())->GetHeaderWord(), 1u);
    std::unique_ptr<ISceneGNode> copy(table->Clone());
    // The clone is compared while the original is still alive, and each is deleted by its own
    // owner.
    EXPECT_EQ(static_cast<IDataTable*>(copy.get())->GetTable(), table->GetTable());
}

// A record that ends in the middle of an entry must raise instead of giving a shorter table. The
// id and name index are read outside the EXPECT_THROW, so the exception has to come from Read
// itself.
TEST(DataTable, DamagedRecordsRaise) {
    ISceneGraphFactory factory;
    IDataTable table("Numbers");
    setValue(table, &g_PropDef_Table, IVariant(tableBytes({1, 2, 3})));
    MemStorage out(true);
    table.Write(out);
    ByteString bytes = out.m_buffer;
    bytes.pop_back(); // the last entry cut short
    IDataTable read;
    MemStorage in(bytes, false);
    uint32_t id, nameIndex;
    in >> id >> nameIndex;
    EXPECT_THROW(read.Read(nullptr, in), IException);
}

// Covers cell access at the edges, then the byte form, the record and the clone. The grid is
// carried from step to step, and `other` keeps its good contents to show that refused input
// changes nothing.
TEST(DataGrid, CellsPropertyAndRecord) {
    ISceneGraphFactory factory;
    IDataGridNode grid("Grid");
    EXPECT_EQ(grid.GetType(), 85);
    // A new grid: one row of one empty cell.
    MemStorage expected(true);
    expected << static_cast<int32_t>(1) << static_cast<int32_t>(1) << QXString<char>();
    EXPECT_EQ(valueOf(grid, &g_PropDef_Grid).toBlob(), expected.m_buffer);

    grid.GetGrid().Resize(2, 3);
    struct Cell {
        int row, column;
        const char* text;
        bool inside;
    };
    // Two opposite corners of the 2 by 3 grid, then one step beyond each of its four edges.
    const Cell cells[] = {
        {0, 0, "a", true},  {1, 2, "f", true},  {-1, 0, "x", false},
        {2, 0, "x", false}, {0, 3, "x", false}, {0, -1, "x", false},
    };
    for (const Cell& c : cells) {
        // A write outside the grid must be dropped without harm; reading the same place then gives
        // the text "Error".
        grid.setData(c.row, c.column, c.text);
        EXPECT_EQ(grid.GetGrid().GetData(c.row, c.column), c.inside ? c.text : "Error") << c.row << c.column;
    }
    // A short row: columns past its own cells are outside too.
    grid.GetGrid().Rows()[1].resize(1);
    // Column 2 is within the grid's three columns, but row 1 now has a single cell, so the bound
    // that counts is the row's own size.
    grid.setData(1, 2, "y");
    EXPECT_EQ(grid.GetGrid().GetData(1, 2), "Error");
    // Brings back the width but not the text: the "f" at row 1, column 2 was cut off and returns
    // empty. That is why "a" is the one text left in the bytes below.
    grid.GetGrid().Rows()[1].resize(3);

    // The property's bytes: counts, then the cells row by row.
    MemStorage form(true);
    form << static_cast<int32_t>(2) << static_cast<int32_t>(3);
    for (const char* text : {"a", "", "", "", "", ""})
        form << QXString<char>(text);
    EXPECT_EQ(valueOf(grid, &g_PropDef_Grid).toBlob(), form.m_buffer);

    IDataGridNode other;
    EXPECT_EQ(setValue(other, &g_PropDef_Grid, IVariant(form.m_buffer)), 1u);
    EXPECT_EQ(other.GetGrid().GetNumRows(), 2);
    EXPECT_EQ(other.GetGrid().GetNumColumns(), 3);
    EXPECT_EQ(other.GetGrid().GetData(0, 0), "a");

    std::unique_ptr<ISceneGNode> read = readBack(factory, grid);
    EXPECT_EQ(static_cast<IDataGridNode*>(read.get())->GetGrid().Rows(), grid.GetGrid().Rows());
    std::unique_ptr<ISceneGNode> copy(grid.Clone());
    EXPECT_EQ(static_cast<IDataGridNode*>(copy.get())->GetGrid().Rows(), grid.GetGrid().Rows());

    // A size of 0 holds no cells whatever the other size (and reading it loops over nothing).
    MemStorage none(true);
    none << static_cast<int32_t>(0x7FFFFFFF) << static_cast<int32_t>(0);
    IDataGridNode emptied;
    EXPECT_EQ(setValue(emptied, &g_PropDef_Grid, IVariant(none.m_buffer)), 1u);
    EXPECT_EQ(emptied.GetGrid().GetNumRows(), 0);

    // Sizes the bytes cannot hold, or negative ones, raise before the grid is resized.
    struct Bad {
        int32_t rows, columns;
    };
    // In turn: 10,000,000,000 cells, more than 32 bits can count; a negative row count; and three
    // cells announced with one text present.
    for (const Bad& b : {Bad{100000, 100000}, Bad{-1, 2}, Bad{3, 1}}) {
        MemStorage bad(true);
        bad << b.rows << b.columns << QXString<char>("only one");
        EXPECT_THROW(setValue(other, &g_PropDef_Grid, IVariant(bad.m_buffer)), IException) << b.rows;
        EXPECT_EQ(other.GetGrid().GetData(0, 0), "a") << "the grid stays as it was";
        EXPECT_EQ(other.GetGrid().GetNumRows(), 2);
    }
}

// The range is inclusive: columns 2 to 5 of row 0 may change places, while row 1 and columns 0, 1,
// 6 and 7 must stay.
TEST(DataGrid, ShuffleKeepsTheRangesTextsAndTouchesNothingElse) {
    IDataGridNode grid("Grid");
    grid.GetGrid().Resize(2, 8);
    // Row 0 gets "0" to "7" and row 1 "10" to "17". With no text used twice, a lost, doubled or
    // strayed cell shows up.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 8; ++c)
            grid.setData(r, c, QXString<char>(std::to_string(r * 10 + c).c_str()));
    const std::vector<Table2d::TableRow> before = grid.GetGrid().Rows();

    bool moved = false;
    // The grid is not reset between rounds, so shuffles pile up, yet each result is still compared
    // with the first arrangement.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::srand(seed);
        grid.ShuffleColumns(0, 2, 5);
        const auto& rows = grid.GetGrid().Rows();
        EXPECT_EQ(rows[1], before[1]);
        for (int c : {0, 1, 6, 7})
            EXPECT_EQ(rows[0][c], before[0][c]);
        // The iterator end is exclusive, so +2 to +6 covers columns 2 to 5.
        std::vector<QXString<char>> range(rows[0].begin() + 2, rows[0].begin() + 6);
        std::vector<QXString<char>> original(before[0].begin() + 2, before[0].begin() + 6);
        // Must come before the sort, which wipes out the order. One shuffle may by chance give the
        // original order, so it is enough that some round moved a cell.
        moved = moved || range != original;
        // Sorting both sides compares the texts regardless of their order.
        std::sort(range.begin(), range.end());
        std::sort(original.begin(), original.end());
        EXPECT_EQ(range, original);
    }
    EXPECT_TRUE(moved);

    // One column, or an empty range: unchanged, and the call ends.
    const std::vector<Table2d::TableRow> now = grid.GetGrid().Rows();
    grid.ShuffleColumns(0, 3, 3);
    grid.ShuffleColumns(0, 5, 2);
    EXPECT_EQ(grid.GetGrid().Rows(), now);
}

} // namespace datanodestest
