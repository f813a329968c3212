// The natives of DataGrid, DataTable, Scrollbar and Scroller called by javac-compiled scripts
// (tests/data/Interp/java/sample): cells read and written, blocks pasted and copied as Python's csv module
// writes tab-separated text, '%f' texts as Python formats them, column and row edits (refused requests leave
// the table as it was), the shuffle against a model of its draws, a data table read as rows; a scroll bar's
// range, value and increments, and a scrolling form scrolled to points, by offsets and to named positions,
// its fling stopped by the scrolling natives only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/SceneGraph/IDataTable.h"
#include "AppFramework/Framework/Timelines/Animators.h"
#include "AppFramework/UI/Scrolling/ScrollingFakes.h"
#include "Interp/SceneBindingFixture.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/RunProgram.h"

namespace datascrolltest {

using interptest::nm;

// Fixture for the table and scrolling natives. Scripts are called with a node's handle, and the
// tests then read the node natively or through further script calls, so both views of the same
// data are compared.
class DataBindings : public interptest::BindingFixture {
protected:
    void SetUp() override {
        BindingFixture::SetUp();
        for (const char* cls : {"com.orrindal.DataGrid", "com.orrindal.DataTable", "com.orrindal.Scrollbar",
                                "com.orrindal.Scroller", "sample.GridScript", "sample.ScrollScript"})
            m_store.addClass(cls);
    }
    // A test may point the bridge at a runtime on its own stack; this reset keeps that address
    // from staying behind after the test.
    void TearDown() override { bridge().m_runtime = nullptr; }
    IVariant run(const char* cls, const char* method, const std::vector<IVariant>& args) {
        return m_machine.InvokeStaticMethod(nm(cls), nm(method), args, true);
    }
    // GridScript.<method> on the grid (or table) `node`.
    IVariant grid(const char* method, const ISceneGNode& node, std::vector<IVariant> args = {}) {
        // The handle is passed as an int in front of the test's arguments, so the lists in the
        // tests start with the script method's second parameter.
        args.insert(args.begin(), IVariant(int(h(&node))));
        return run("sample.GridScript", method, args);
    }
    std::string text(const char* method, const ISceneGNode& node, std::vector<IVariant> args) {
        return grid(method, node, std::move(args)).toString().c_str();
    }
    // A call that fails: the script's result is null and `logged` is in the log.
    bool fails(const std::function<IVariant()>& call, const std::string& logged) {
        // The call comes in as a function so that it runs while the capture exists. The &&
        // searches the log only after the call, and a null result without the expected line does
        // not count as the expected failure.
        CapturedLog captured;
        return call().isNull() && !captured.linesWith(logged).empty();
    }
    // Copies the whole table, so a snapshot taken before a call is not touched by later edits.
    // Rows keep their own lengths, which lets a comparison notice a row that is too short or too
    // long.
    static std::vector<std::vector<std::string>> cells(const IDataGridNode& g) {
        std::vector<std::vector<std::string>> out;
        for (const Table2d::TableRow& row : g.GetGrid().Rows()) {
            out.emplace_back();
            for (const QXString<char>& cell : row)
                out.back().push_back(cell.c_str());
        }
        return out;
    }
    // Writes the rows directly, without the natives, and does not even out their lengths. Tests
    // use this to get cells that lie below the column count but beyond their row's end.
    static void fill(IDataGridNode& g, const std::vector<std::vector<std::string>>& rows) {
        auto& target = g.GetGrid().Rows();
        target.clear();
        for (const auto& row : rows) {
            target.emplace_back();
            for (const std::string& cell : row)
                target.back().push_back(QXString<char>(cell));
        }
    }
    static IVariant s(const std::string& t) { return IVariant(QXString<char>(t)); }
    // For comparisons that must be exact: == takes -0.0f and 0.0f as equal, their bits differ. The
    // memcpy reads the bits without breaking the aliasing rules.
    static uint32_t bitsOf(float f) {
        uint32_t b;
        std::memcpy(&b, &f, sizeof b);
        return b;
    }
};

TEST_F(DataBindings, CellsAndTheirConversions) {
    IDataGridNode g;
    // The last row has two cells, yet the column count below is 3, so (2, 2) is a position inside
    // the counts without a cell.
    fill(g, {{"a", "b", "c"}, {"12abc", " -3", "2.5e1x"}, {"99999999999", "z"}});
    EXPECT_EQ(grid("columns", g).toInt32(), 3);
    EXPECT_EQ(grid("rows", g).toInt32(), 3);
    struct Read {
        int row, column;
        const char* text;
        int asInt;
        float asFloat;
    };
    // The same cell is read as text, int and float. "2.5e1x" shows the difference: the int stops
    // at the point and gives 2, the float takes the exponent too and gives 25. For the wrapped
    // value, 99999999999 - 23 * 4294967296 = 1215752191. "Error" starts with no digit, so it reads
    // as 0 both ways.
    const Read reads[] = {
        {0, 0, "a", 0, 0.0f},
        {1, 0, "12abc", 12, 12.0f},
        {1, 1, " -3", -3, -3.0f},
        {1, 2, "2.5e1x", 2, 25.0f},
        {2, 0, "99999999999", 1215752191, 1e11f}, // wrapped to 32 bits as glibc's atoi does
        {2, 2, "Error", 0, 0.0f},                 // below the column count, beyond the row
        {3, 0, "Error", 0, 0.0f},
        {0, 3, "Error", 0, 0.0f},
        {-1, 0, "Error", 0, 0.0f},
        {0, -1, "Error", 0, 0.0f},
    };
    for (const Read& r : reads) {
        EXPECT_EQ(text("get", g, {IVariant(r.row), IVariant(r.column)}), r.text) << r.row << "," << r.column;
        EXPECT_EQ(grid("getInt", g, {IVariant(r.row), IVariant(r.column)}).toInt32(), r.asInt) << r.text;
        EXPECT_EQ(grid("getFloat", g, {IVariant(r.row), IVariant(r.column)}).toFloat32(), r.asFloat)
            << r.text;
    }

    // The setters answer with the cell's text after the write: an int as plain digits, a float
    // with six decimals, and "Error" where there is no cell.
    EXPECT_EQ(text("set", g, {IVariant(0), IVariant(1), s("new")}), "new");
    EXPECT_EQ(text("setInt", g, {IVariant(0), IVariant(0), IVariant(-7)}), "-7");
    EXPECT_EQ(text("setFloat", g, {IVariant(0), IVariant(1), IVariant(1.5f)}), "1.500000");
    // Taken after the successful writes. The positions tried next include (2, 2), so the
    // comparison also shows that a write just beyond a short row does not lengthen it.
    const auto before = cells(g);
    for (auto [r, c] :
         {std::pair{2, 2}, std::pair{3, 0}, std::pair{0, 3}, std::pair{-1, 0}, std::pair{0, -1}}) {
        EXPECT_EQ(text("set", g, {IVariant(r), IVariant(c), s("x")}), "Error");
        EXPECT_EQ(text("setInt", g, {IVariant(r), IVariant(c), IVariant(5)}), "Error");
    }
    EXPECT_EQ(cells(g), before) << "writes outside the cells change nothing";
}

TEST_F(DataBindings, FloatTextsAreThoseOfPython) {
    IDataGridNode g;
    // 1e12f is stored as 999999995904, so its text has 12 digits, a point and 6 decimals: 19
    // characters, the longest length that still passes. 16777217 has no float of its own and
    // becomes 16777216.
    const std::vector<float> values = {-0.0f, 1.5f,  0.5f,        2.5f,    -7.25f, 1e12f,      3.14159274f,
                                       1e-7f, 5e-7f, 123456.789f, -999.5f, 1e-30f, 16777217.0f};
    std::vector<std::string> args = {"/usr/bin/python3", testsupport::dataPath("Interp/grid_reference.py"),
                                     "float"};
    for (float v : values) {
        char hexText[16];
        // The bits are handed over as eight hex digits, so Python formats exactly the same float
        // and no decimal conversion in between can round it.
        snprintf(hexText, sizeof hexText, "%08x", bitsOf(v));
        args.push_back(hexText);
    }
    std::istringstream expected(testsupport::runProgram(args));
    for (float v : values) {
        std::string line;
        std::getline(expected, line);
        // The grid was not filled: the test relies on a new one having a cell at (0, 0). The
        // expected lines are read in the order the values were passed.
        EXPECT_EQ(text("setFloat", g, {IVariant(0), IVariant(0), IVariant(v)}), line) << v;
    }
    // 20 characters or more: the formatting's own error reaches the script, the cell keeps its text.
    for (float v : {1e13f, -1e12f, 3.0e38f}) {
        // -1e12f has the 19 characters of 1e12f plus a sign, 20 in all; 1e13f has 13 digits before
        // the point and also reaches 20.
        EXPECT_TRUE(fails(
            [&] {
                return grid("setFloat", g, {IVariant(0), IVariant(0), IVariant(v)});
            },
            "QXString<char>::sprintf: Memory overrun"))
            << v;
        // The last text the loop above wrote, from 16777217.0f.
        EXPECT_EQ(g.GetGrid().GetData(0, 0), QXString<char>("16777216.000000"));
    }
}

TEST_F(DataBindings, PastingAndCopying) {
    IDataGridNode g;
    // Row "c" is one cell short and is filled up to the width of the block; "d" comes after the
    // empty line and is not pasted.
    EXPECT_EQ(grid("paste", g, {IVariant(0), IVariant(0), s("a\tb\r\nc\r\n\r\nd")}).toInt32(), 2);
    EXPECT_EQ(cells(g), (std::vector<std::vector<std::string>>{{"a", "b"}, {"c", ""}}))
        << "the empty line ends it";
    // A paste at (1, 2) into the 2 by 2 table widens both rows to four columns and keeps the old
    // cells, although only the second row receives text.
    grid("paste", g, {IVariant(1), IVariant(2), s("x\ty")});
    EXPECT_EQ(cells(g), (std::vector<std::vector<std::string>>{{"a", "b", "", ""}, {"c", "", "x", "y"}}));
    struct Copy {
        int row, column, rows, columns;
        const char* text;
    };
    // Lines are joined by a line end, with none after the last. A block that reaches too far is
    // cut to the table: 5 by 5 from (1, 3) leaves the single cell "y". A start outside the table
    // or a size of zero or less copies nothing.
    const Copy copies[] = {
        {0, 0, 2, 3, "a\tb\t\r\nc\t\tx"},
        {0, 0, 0, 3, ""},
        {1, 3, 5, 5, "y"},
        {0, 1, 1, 0, ""},
        {2, 0, 1, 1, ""},
        {-1, 0, 2, 2, ""},
        {0, 0, -2, 2, ""},
    };
    for (const Copy& c : copies)
        EXPECT_EQ(
            text("copy", g, {IVariant(c.row), IVariant(c.column), IVariant(c.rows), IVariant(c.columns)}),
            c.text)
            << c.row << "," << c.column << " " << c.rows << "x" << c.columns;
    // A cell beyond its row's end is copied as "Error".
    g.GetGrid().Rows()[1].resize(1);
    EXPECT_EQ(text("copy", g, {IVariant(0), IVariant(0), IVariant(2), IVariant(2)}), "a\tb\r\nc\tError");

    // Unlike the paste at (1, 2), one at (0, 0) leaves nothing of the old table: two rows become a
    // single row of three cells. The two tabs in a row give the empty cell in the middle.
    grid("paste", g, {IVariant(0), IVariant(0), s("  p \t\tq  \r\n")});
    EXPECT_EQ(cells(g), (std::vector<std::vector<std::string>>{{"p", "", "q"}})) << "trimmed, the table cut";
    const auto before = cells(g);
    EXPECT_TRUE(fails(
        [&] {
            return grid("paste", g, {IVariant(-1), IVariant(0), s("x")});
        },
        "negative paste"));
    // The far column would need millions of cells in one row. The comparison below shows that the
    // refusal comes before the table has grown.
    EXPECT_TRUE(fails([&] { return grid("paste", g, {IVariant(0), IVariant(5000000), s("x")}); }, "exceed"));
    EXPECT_EQ(cells(g), before);
    grid("paste", g, {IVariant(0), IVariant(0), s("")});
    EXPECT_EQ(grid("rows", g).toInt32(), 0);
    EXPECT_EQ(grid("columns", g).toInt32(), 0);
}

// Random plain cells: what Python's csv writer makes of them pastes into the same cells, and copying the
// block gives the writer's text back (without its last line end).
TEST_F(DataBindings, BlocksAreThoseOfPythonsCsvWriter) {
    for (auto [seed, rows, columns] : {std::tuple{1, 30, 12}, std::tuple{2, 1, 1}, std::tuple{3, 7, 40}}) {
        // The reference prints one cell per line, row by row, and then one last line with the
        // writer's whole text in hex. Hex keeps the tabs and line ends of that text from being
        // mixed up with the line-wise reading.
        std::istringstream out(testsupport::runProgram(
            {"/usr/bin/python3", testsupport::dataPath("Interp/grid_reference.py"), "block",
             std::to_string(seed), std::to_string(rows), std::to_string(columns)}));
        std::vector<std::vector<std::string>> expected(rows);
        std::string line;
        for (auto& row : expected)
            for (int c = 0; c < columns; ++c) {
                std::getline(out, line);
                row.push_back(line);
            }
        std::getline(out, line);
        std::string csvText;
        // Two hex digits make one character: "610962" becomes a, tab, b. The bound i + 1 keeps
        // both digits inside the line.
        for (size_t i = 0; i + 1 < line.size(); i += 2)
            csvText += char(std::stoi(line.substr(i, 2), nullptr, 16));
        IDataGridNode g;
        grid("paste", g, {IVariant(0), IVariant(0), s(csvText)});
        EXPECT_EQ(cells(g), expected) << seed;
        // The comparison below cuts two characters off the end; this makes sure that they are the
        // writer's last line end and not cell text.
        ASSERT_EQ(csvText.substr(csvText.size() - 2), "\r\n");
        EXPECT_EQ(text("copy", g, {IVariant(0), IVariant(0), IVariant(rows), IVariant(columns)}),
                  csvText.substr(0, csvText.size() - 2))
            << seed;
    }
}

TEST_F(DataBindings, ColumnAndRowEdits) {
    IDataGridNode g;
    fill(g, {{"a", "b"}, {"c", "d"}, {"e", "f"}});
    // Inserting two columns at 1 puts them between "c" and "d"; position -1 then appends one after
    // the last cell, which gives the five cells checked below.
    EXPECT_EQ(grid("insertColumns", g, {IVariant(1), IVariant(2)}).toInt32(), 4);
    EXPECT_EQ(grid("insertColumns", g, {IVariant(-1), IVariant(1)}).toInt32(), 5);
    EXPECT_EQ(cells(g)[1], (std::vector<std::string>{"c", "", "", "d", ""}));
    EXPECT_EQ(grid("removeColumns", g, {IVariant(1), IVariant(2)}).toInt32(), 3);
    // With nothing to remove, position -1 is accepted; with a count of 1 the same position is
    // refused in the table further down.
    EXPECT_EQ(grid("removeColumns", g, {IVariant(-1), IVariant(0)}).toInt32(), 3) << "a count of 0";
    // The new row gets as many empty cells as the table has columns, three here.
    EXPECT_EQ(grid("insertRows", g, {IVariant(1), IVariant(1)}).toInt32(), 4);
    EXPECT_EQ(cells(g)[1], (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(grid("insertRows", g, {IVariant(99), IVariant(1)}).toInt32(), 5) << "past the end appends";
    EXPECT_EQ(grid("removeRows", g, {IVariant(1), IVariant(1)}).toInt32(), 4);
    EXPECT_EQ(cells(g)[1], (std::vector<std::string>{"c", "d", ""}));
    EXPECT_EQ(grid("removeRows", g, {IVariant(-1), IVariant(5)}).toInt32(), 4) << "-1 removes nothing";
    // Position 9 lies past the last row. That removes nothing and is no failure, just as inserting
    // past the end appends instead of failing.
    EXPECT_EQ(grid("removeRows", g, {IVariant(9), IVariant(5)}).toInt32(), 4);
    // A row shorter than the position is left alone.
    g.GetGrid().Rows()[3].resize(1);
    grid("removeColumns", g, {IVariant(2), IVariant(1)});
    EXPECT_EQ(cells(g), (std::vector<std::vector<std::string>>{{"a", "b"}, {"c", "d"}, {"e", "f"}, {""}}));

    // Refused: the table stays as it was.
    const auto before = cells(g);
    // The requests meet a table with rows of 2, 2, 2 and 1 cells. Inserting at column 2 is refused
    // because of the last row alone; for the other three that position is exactly their end.
    struct Refused {
        const char* method;
        int a, b;
        const char* logged;
    };
    // Both "exceed" requests ask for 8388608 new cells: 2097152 columns in each of four rows, and
    // 4194304 rows of two columns.
    const Refused refused[] = {
        {"insertColumns", -2, 1, "below -1"},
        {"insertColumns", 0, -1, "negative count"},
        {"insertColumns", 2, 1, "beyond a row's end"},
        {"insertColumns", 0, 1 << 21, "exceed"},
        {"removeColumns", -1, 1, "before a row's start"},
        {"removeColumns", 1, 2, "past a row's end"},
        {"removeColumns", 0, -1, "negative count"},
        {"insertRows", -2, 1, "below -1"},
        {"insertRows", 0, -1, "negative count"},
        {"insertRows", 0, 1 << 22, "exceed"},
        {"removeRows", -2, 1, "below -1"},
        {"removeRows", 0, -1, "negative count"},
    };
    for (const Refused& r : refused) {
        EXPECT_TRUE(fails(
            [&] {
                return grid(r.method, g, {IVariant(r.a), IVariant(r.b)});
            },
            r.logged))
            << r.method << " " << r.a << " " << r.b;
        // Compared after each request, so a refusal that had already changed some of the rows
        // would be noticed at the request that caused it.
        EXPECT_EQ(cells(g), before) << r.method << " " << r.a << " " << r.b;
    }
    // A count that reaches past the last row is cut to the rows there are, here all four;
    // removeColumns refuses the same kind of excess.
    EXPECT_EQ(grid("removeRows", g, {IVariant(0), IVariant(100)}).toInt32(), 0);
    EXPECT_EQ(grid("insertRows", g, {IVariant(-1), IVariant(2)}).toInt32(), 2);
    EXPECT_EQ(grid("columns", g).toInt32(), 0) << "rows without cells";
    // Position 0 is the end of a row without cells, so the insertion is accepted and gives both
    // rows three cells.
    EXPECT_EQ(grid("insertColumns", g, {IVariant(0), IVariant(3)}).toInt32(), 3);
}

// The shuffle's draws: a position from 0..n-1 by rand, replaced by the first least used other position when
// it was used 2 or more times more; equal draws take no step. A model of that, from the same seed, predicts
// the row and how many numbers the shuffle drew.
std::vector<std::string> shuffleModel(std::vector<std::string> row, int first, int n, unsigned seed) {
    // Seeds the process-wide generator and leaves it just after the model's last draw. The test
    // takes the next number from there, so nothing else may call rand in between.
    std::srand(seed);
    std::vector<int> used(size_t(n), 0);
    auto draw = [&] {
        int i = std::rand() % n;
        // The search starts from a position other than i: 0, or 1 when i is 0 itself. That needs n
        // to be at least 2. The strict comparison below keeps the first of several equally little
        // used positions.
        int least = i == 0 ? 1 : 0;
        for (int k = 0; k < n; ++k)
            if (k != i && used[size_t(k)] < used[size_t(least)])
                least = k;
        // With i used twice and the other not at all, the other is taken; at 1 against 0 the draw
        // stands. This keeps the use counts from drifting more than 2 apart.
        if (used[size_t(i)] - used[size_t(least)] >= 2)
            i = least;
        ++used[size_t(i)];
        return i;
    };
    int swaps = 0;
    // Only real swaps count towards the 2 * n, 14 for seven cells. A pair of equal draws still
    // uses up random numbers and raises the use counts, which is why the model has to repeat it.
    while (swaps < 2 * n) {
        // The two draws run from left to right, and the second already sees the count raised by
        // the first. Swapping them would predict another row.
        const int a = draw(), b = draw();
        if (a == b)
            continue;
        std::swap(row[size_t(first + a)], row[size_t(first + b)]);
        ++swaps;
    }
    return row;
}

TEST_F(DataBindings, ShufflingKeepsTheRowsTexts) {
    IDataGridNode g;
    const std::vector<std::string> row = {"h0", "a", "b", "c", "d", "e", "f", "g", "t"};
    fill(g, {{"0", "1", "2", "3", "4", "5", "6", "7", "8"}, row});
    for (unsigned seed : {1u, 42u, 2026u}) {
        // The shuffle of the seed before has changed the row, while the model starts from the
        // original, so the grid is filled anew.
        fill(g, {{"0", "1", "2", "3", "4", "5", "6", "7", "8"}, row});
        const std::vector<std::string> predicted = shuffleModel(row, 1, 7, seed);
        // The number that follows the model's draws. After seeding again and shuffling, the
        // generator must give the same one, which catches an extra or a missing draw even if the
        // row came out right.
        const int next = std::rand();
        std::srand(seed);
        // Row 1, columns 1 to 7, both ends included: "h0" and "t" lie outside the range and must
        // stay in place.
        grid("shuffle", g, {IVariant(1), IVariant(1), IVariant(7)});
        EXPECT_EQ(std::rand(), next) << "as many draws as the model's";
        EXPECT_EQ(cells(g)[1], predicted) << seed;
        EXPECT_EQ(cells(g)[0], (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8"}));
    }
    // A long row: every text still there once (the draws find the least used column without a scan).
    IDataGridNode wide;
    std::vector<std::string> longRow;
    for (int i = 0; i < 50000; ++i)
        longRow.push_back(std::to_string(i));
    fill(wide, {longRow});
    grid("shuffle", wide, {IVariant(0), IVariant(0), IVariant(49999)});
    std::vector<std::string> shuffled = cells(wide)[0];
    EXPECT_NE(shuffled, longRow);
    // Both sides are sorted as texts, so equality means that no text was lost or doubled, whatever
    // the new order is.
    std::sort(shuffled.begin(), shuffled.end());
    std::sort(longRow.begin(), longRow.end());
    EXPECT_EQ(shuffled, longRow);

    const auto before = cells(g);
    // The last column may be one less than the first, which is a range without cells. Going back
    // further, as 3 to 1 does below, is refused.
    grid("shuffle", g, {IVariant(1), IVariant(3), IVariant(2)});
    grid("shuffle", g, {IVariant(1), IVariant(3), IVariant(3)});
    EXPECT_EQ(cells(g), before) << "no cell and one cell change nothing";
    // One bad bound at a time: reversed columns, a last column past index 8, a negative column, a
    // row past the end, a negative row, and the largest int as last column.
    for (auto [r, a, b] : {std::tuple{1, 3, 1}, std::tuple{1, 5, 9}, std::tuple{1, -1, 2},
                           std::tuple{2, 0, 1}, std::tuple{-1, 0, 1}, std::tuple{1, 0, 2147483647}}) {
        const std::vector<IVariant> args = {IVariant(r), IVariant(a), IVariant(b)};
        EXPECT_TRUE(fails([&] { return grid("shuffle", g, args); }, "Native method failed"))
            << r << " " << a << " " << b;
        EXPECT_EQ(cells(g), before);
    }
}

TEST_F(DataBindings, DataTables) {
    IDataTable t;
    // The table gets its size through the Length property, set natively; the writes past either
    // end below show that setAt does not make it grow.
    auto setLength = [&](int n) {
        IPropertyList props;
        props.emplace_back(nullptr, &g_PropDef_Length, IVariant(n));
        auto first = props.begin();
        auto last = props.end();
        t.Set(first, last);
    };
    EXPECT_EQ(grid("rows2d", t).toInt32(), 0) << "no values";
    EXPECT_EQ(grid("length", t).toInt32(), 0);
    setLength(6);
    // Read as rows, the first value is the number of rows and the others are the cells: five cells
    // over 2 rows give 5 / 2 = 2 columns, {1, 2} and {3, 4}, and the last value, 5, is left over.
    const int values[] = {2, 1, 2, 3, 4, 5};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(grid("setAt", t, {IVariant(i), IVariant(values[i])}).toInt32(), values[i]);
    EXPECT_EQ(grid("setAt", t, {IVariant(6), IVariant(9)}).toInt32(), 0);
    EXPECT_EQ(grid("setAt", t, {IVariant(-1), IVariant(9)}).toInt32(), 0);
    EXPECT_EQ(t.GetTable().size(), 6u);
    EXPECT_EQ(grid("length", t).toInt32(), 6);
    EXPECT_EQ(grid("value", t, {IVariant(5)}).toInt32(), 5);
    EXPECT_EQ(grid("getAt", t, {IVariant(2)}).toInt32(), 2);

    EXPECT_EQ(grid("rows2d", t).toInt32(), 2);
    std::vector<std::vector<int>> read;
    for (int r = 0; r < 2; ++r) {
        read.emplace_back();
        for (int c = 0; c < grid("columns2d", t, {IVariant(r)}).toInt32(); ++c)
            read.back().push_back(grid("cell2d", t, {IVariant(r), IVariant(c)}).toInt32());
    }
    EXPECT_EQ(read, (std::vector<std::vector<int>>{{1, 2}, {3, 4}}));
    struct Rows {
        int first;
        int rows;
        int columns;
    };
    // Only the first value changes, with five cells behind it: 5 rows of one, 1 row of five. For 6
    // rows there would be less than one cell each, so there are none, and the same goes for 0 and
    // -1.
    for (const Rows& r : {Rows{5, 5, 1}, Rows{1, 1, 5}, Rows{0, 0, 0}, Rows{6, 0, 0}, Rows{-1, 0, 0}}) {
        grid("setAt", t, {IVariant(0), IVariant(r.first)});
        EXPECT_EQ(grid("rows2d", t).toInt32(), r.rows) << r.first;
        if (r.rows > 0) {
            EXPECT_EQ(grid("columns2d", t, {IVariant(r.rows - 1)}).toInt32(), r.columns) << r.first;
        }
    }
    ISceneGNode plain("plain");
    EXPECT_TRUE(fails([&] { return grid("length", plain); }, "another class"));
    EXPECT_TRUE(fails([&] { return grid("rows", t); }, "another class")) << "a table is no grid";
}

// Scroll bars and forms of the scrolling tests' stages.
class ScrollBindings : public DataBindings {
protected:
    IVariant scroll(const char* method, const ISceneGNode& node, std::vector<IVariant> args = {}) {
        args.insert(args.begin(), IVariant(int(h(&node))));
        return run("sample.ScrollScript", method, args);
    }
    // For values that must come back bit for bit, such as -0.0f, which a float comparison could
    // not tell from 0.0f.
    uint32_t scrollBits(const char* method, const ISceneGNode& node, std::vector<IVariant> args = {}) {
        return bitsOf(scroll(method, node, std::move(args)).toFloat32());
    }
};

TEST_F(ScrollBindings, BarRangeValueAndIncrements) {
    scrollingfakes::BarStage stage;
    stage.activate();
    UIScrollbar& bar = *stage.bar;
    // The maximum asked for is below the minimum: the minimum wins, both ends become 10 and the
    // value moves there with them.
    scroll("range", bar, {IVariant(10.0f), IVariant(5.0f)});
    EXPECT_EQ(scroll("min", bar).toFloat32(), 10.0f);
    EXPECT_EQ(scroll("max", bar).toFloat32(), 10.0f);
    EXPECT_EQ(bar.GetValue(), 10.0f);
    scroll("range", bar, {IVariant(0.0f), IVariant(100.0f)});
    // The range changes above may have been seen too; only what setting the value causes is to be
    // counted. The value is still 10 then, as the "value 10 100" below shows.
    stage.spy->m_seen.clear();
    EXPECT_EQ(scroll("value", bar, {IVariant(150.0f)}).toFloat32(), 100.0f) << "clamped to the maximum";
    EXPECT_EQ(stage.spy->m_seen, (std::vector<std::string>{"value 10 100"}));
    scroll("value", bar, {IVariant(100.0f)});
    EXPECT_EQ(stage.spy->m_seen.size(), 1u) << "no change, no command";
    // The increments are kept as given, without clamping to the range of 0 to 100: negative,
    // negative zero, a subnormal and a value close to the largest float all come back with the
    // same bits.
    for (float v : {-2.5f, -0.0f, 1e-40f, 3.4e38f, 0.1f}) {
        EXPECT_EQ(scrollBits("unit", bar, {IVariant(v)}), bitsOf(v)) << v;
        EXPECT_EQ(scrollBits("page", bar, {IVariant(-v)}), bitsOf(-v)) << v;
    }
    EXPECT_TRUE(fails([&] { return scroll("min", *stage.thumb); }, "another class"));
}

// Records whether it was ended; never finishes on its own.
class FlingSpy : public Animator {
public:
    // Keeps the caller's pointer to the flag and writes through it later, so the flag has to
    // outlive the animator.
    FlingSpy(int id, ISceneGNode* owner, bool* ended) : m_id(id), m_owner(owner), m_ended(ended) {}
    bool Update(float) override { return false; }
    bool IsFinished() override { return false; }
    // Both arguments are ignored: being called at all is what the tests look for.
    void OnFinished(bool, bool) override { *m_ended = true; }
    bool DoesReferenceNode(const ISceneGNode* node) override { return node == m_owner; }
    int GetID() const override { return m_id; }
    ISceneGNode* GetOwnerNode() const override { return m_owner; }

private:
    int m_id;
    ISceneGNode* m_owner;
    bool* m_ended;
};

TEST_F(ScrollBindings, FormsScrollToPointsOffsetsAndNamedPositions) {
    // The points expected when nothing holds the form back, for content of 800 x 1200 seen through
    // a viewer of 400 x 300. Positions 1 to 3 name the content's far sides themselves, not those
    // less the viewer. Position 5 is the centre: (800 - 400) / 2 = 200 and (1200 - 300) / 2 = 450.
    // The positions 7, 8, 9 and -1 lead to the origin.
    struct Named {
        int position;
        float x, y;
    };
    // Position 6: minus half the stage size (the scene's default, 800 x 600).
    const Named named[] = {{0, 0, 0},   {1, 800, 0},   {2, 0, 1200},    {3, 800, 1200},
                           {4, 200, 0}, {5, 200, 450}, {6, -400, -300}, {7, 0, 0},
                           {8, 0, 0},   {9, 0, 0},     {-1, 0, 0}};
    for (bool keep : {false, true})
        for (const Named& n : named) {
            scrollingfakes::FormStage stage;
            stage.addChild("Page", tRect<float>(0, 0, 800, 1200));
            // Position 6 in the table is worked out from this default size, so another size would
            // make its numbers meaningless.
            ASSERT_EQ(stage.scene->GetStageSize().width, 800);
            ASSERT_EQ(stage.scene->GetStageSize().height, 600);
            stage.form->SetKeepViewerWithinContent(keep);
            // With this off and `keep` false, points outside the content stand as they are, such
            // as (-400, -300).
            stage.form->SetAutoScrollToKeepContentInView(false);
            IRuntime runtime;
            runtime.SetCurrentScene(stage.scene.get());
            bridge().m_runtime = &runtime;
            stage.activate();
            // Starts away from the origin, so that the positions expected at (0, 0) show a real
            // move.
            scroll("scrollTo", *stage.form, {IVariant(20.0f), IVariant(20.0f)});
            scroll("scrollToEnum", *stage.form, {IVariant(n.position)});
            // Kept inside the content, the 400 x 300 viewer stops at (400, 900).
            const float x = keep ? std::min(std::max(n.x, 0.0f), 400.0f) : n.x;
            const float y = keep ? std::min(std::max(n.y, 0.0f), 900.0f) : n.y;
            EXPECT_EQ(scroll("pointAxis", *stage.form, {IVariant(0)}).toFloat32(), x) << n.position << keep;
            EXPECT_EQ(scroll("pointAxis", *stage.form, {IVariant(1)}).toFloat32(), y) << n.position << keep;
            // The runtime and the stage both end with this pass of the loop, so the runtime lets
            // go of the scene and the bridge of the runtime before either is destroyed.
            runtime.SetCurrentScene(nullptr);
            bridge().m_runtime = nullptr;
        }

    // What the animators tell when they end; made before the stage, whose scene ends those left.
    bool ended[5] = {};
    scrollingfakes::FormStage stage;
    stage.addChild("Page", tRect<float>(0, 0, 800, 1200));
    stage.activate();
    const float sides[] = {0, 0, 800, 1200};
    for (int side = 0; side < 4; ++side)
        EXPECT_EQ(scroll("contentSide", *stage.form, {IVariant(side)}).toFloat32(), sides[side]);
    scroll("scrollTo", *stage.form, {IVariant(30.0f), IVariant(40.0f)});
    scroll("scrollBy", *stage.form, {IVariant(0.0f), IVariant(0.0f)});
    EXPECT_EQ(stage.form->GetScrollPoint(), tPoint<float>(30, 40));
    // Offsets add to the current point: 30 + 10.5 and 40 - 5 give (40.5, 35), values a float holds
    // exactly.
    scroll("scrollBy", *stage.form, {IVariant(10.5f), IVariant(-5.0f)});
    EXPECT_EQ(stage.form->GetScrollPoint(), tPoint<float>(40.5f, 35));
    // One bad coordinate voids the whole request: y stays at 35 although its offset of 1 is a
    // proper number.
    scroll("scrollBy", *stage.form, {IVariant(std::numeric_limits<float>::quiet_NaN()), IVariant(1.0f)});
    EXPECT_EQ(stage.form->GetScrollPoint(), tPoint<float>(40.5f, 35)) << "the form ignores what is no number";

    // A fling under way: the getters leave it, a scroll ends it (and only it).
    auto& animators = *static_cast<Animators*>(stage.scene->GetAnimators());
    // Only the first of the three has both the fling's id and the form as its owner. The others
    // match in one of the two, so ending by id alone or by owner alone would show.
    animators.Add(new FlingSpy(InertialScrolling::kFlingAnimatorId, stage.form, &ended[0]));
    animators.Add(new FlingSpy(-1, stage.form, &ended[1]));
    animators.Add(new FlingSpy(InertialScrolling::kFlingAnimatorId, stage.scene.get(), &ended[2]));
    scroll("pointAxis", *stage.form, {IVariant(0)});
    scroll("contentSide", *stage.form, {IVariant(0)});
    EXPECT_FALSE(ended[0]) << "the getters leave the fling";
    scroll("scrollBy", *stage.form, {IVariant(1.0f), IVariant(1.0f)});
    EXPECT_TRUE(ended[0]);
    EXPECT_FALSE(ended[1]) << "another id";
    EXPECT_FALSE(ended[2]) << "another owner";
    // The earlier spy has ended already, so each scrolling native gets a new one with a flag of
    // its own: scrollBy, scrollTo and scrollToEnum.
    animators.Add(new FlingSpy(InertialScrolling::kFlingAnimatorId, stage.form, &ended[3]));
    scroll("scrollTo", *stage.form, {IVariant(0.0f), IVariant(0.0f)});
    EXPECT_TRUE(ended[3]);
    animators.Add(new FlingSpy(InertialScrolling::kFlingAnimatorId, stage.form, &ended[4]));
    // The bridge's runtime was reset by the loop above, so position 3 is also shown to work
    // without one.
    scroll("scrollToEnum", *stage.form, {IVariant(3)});
    EXPECT_TRUE(ended[4]);
    EXPECT_TRUE(fails(
        [&] {
            return scroll("scrollBy", *stage.scene, {IVariant(1.0f), IVariant(1.0f)});
        },
        "another class"));
}

} // namespace datascrolltest
