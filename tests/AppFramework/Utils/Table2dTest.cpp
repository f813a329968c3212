#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Utils/Table2d.h"
#include "Utils/Values/IException.h"

namespace table2dtest {


using Rows = std::vector<std::vector<std::string>>;
const QXString<char> kNl("\n"), kTab("\t"), kCrLf("\r\n");

Table2d make(const Rows& rows) {
    Table2d t;
    for (const auto& r : rows) {
        Table2d::TableRow row;
        for (const auto& c : r)
            row.emplace_back(c);
        t.Rows().push_back(row);
    }
    return t;
}

Rows contents(const Table2d& t) {
    Rows out;
    for (const auto& r : t.Rows()) {
        out.emplace_back();
        for (const auto& c : r)
            out.back().push_back(c);
    }
    return out;
}

int32_t codeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const IException& e) {
        return e.code();
    }
    return -1;
}

TEST(Table2dResize, GrowsShrinksAndEmpties) {
    Table2d t = make({{"a", "b"}, {"c", "d"}});
    t.Resize(3, 3);
    EXPECT_EQ(contents(t), (Rows{{"a", "b", ""}, {"c", "d", ""}, {"", "", ""}}));
    t.Resize(1, 1);
    EXPECT_EQ(contents(t), (Rows{{"a"}}));
    t.Resize(0, 5);
    EXPECT_EQ(t.GetNumRows(), 0);
    EXPECT_EQ(t.GetNumColumns(), 0);
    t.Resize(2, 2);
    EXPECT_EQ(contents(t), (Rows{{"", ""}, {"", ""}}));
    t.Resize(2, 0);
    EXPECT_EQ(t.GetNumRows(), 0);
}

// The column change is measured against row 0 and applied to every row; shorter rows are not cut.
TEST(Table2dResize, RaggedRowsFollowRowZero) {
    Table2d grow = make({{"a", "b"}, {"c"}, {"d", "e", "f"}});
    grow.Resize(3, 3);
    EXPECT_EQ(contents(grow), (Rows{{"a", "b", ""}, {"c", ""}, {"d", "e", "f", ""}}));

    Table2d shrink = make({{"a", "b", "c"}, {"d"}, {"e", "f", "g", "h"}});
    shrink.Resize(3, 2);
    EXPECT_EQ(contents(shrink), (Rows{{"a", "b"}, {"d"}, {"e", "f"}}));
}

TEST(Table2dResize, BadSizesThrowAndChangeNothing) {
    Table2d t = make({{"a", "b"}, {"c", "d"}});
    EXPECT_EQ(codeOf([&] { t.Resize(-1, 2); }), IException::kInvalidArgument);
    EXPECT_EQ(codeOf([&] { t.Resize(2, -1); }), IException::kInvalidArgument);
    EXPECT_EQ(codeOf([&] { t.Resize(100000, 100000); }), IException::kOutOfRange);
    EXPECT_EQ(codeOf([&] { t.Resize(2, 0x7fffffff); }), IException::kOutOfRange);
    EXPECT_EQ(contents(t), (Rows{{"a", "b"}, {"c", "d"}}));
}

TEST(Table2dGetData, InsideAndOutside) {
    Table2d t = make({{"a", "b"}, {"c"}});
    EXPECT_EQ(t.GetData(0, 1), "b");
    EXPECT_EQ(t.GetData(1, 0), "c");
    for (auto [r, c] : {std::pair{1, 1}, {5, 0}, {2, 0}, {0, 2}, {-1, 0}, {0, -1}})
        EXPECT_EQ(t.GetData(r, c), "Error") << r << "," << c;
    // A cell beyond the width is "Error" even when that row is longer.
    Table2d wide = make({{"a"}, {"b", "c"}});
    EXPECT_EQ(wide.GetData(1, 1), "Error");
}

TEST(Table2dInsertRows, PositionsAndWidth) {
    Table2d t = make({{"a", "b"}, {"c", "d"}, {"e", "f"}});
    t.InsertRows(1, 1);
    EXPECT_EQ(contents(t), (Rows{{"a", "b"}, {"", ""}, {"c", "d"}, {"e", "f"}}));
    t.InsertRows(-1, 2);
    EXPECT_EQ(t.GetNumRows(), 6);
    EXPECT_EQ(contents(t)[5], (std::vector<std::string>{"", ""}));
    t.InsertRows(99, 1);
    EXPECT_EQ(t.GetNumRows(), 7);
    t.InsertRows(-5, 1); // below -1: at the front
    EXPECT_EQ(contents(t)[0], (std::vector<std::string>{"", ""}));
    EXPECT_EQ(contents(t)[1], (std::vector<std::string>{"a", "b"}));
    t.InsertRows(0, 0);
    EXPECT_EQ(t.GetNumRows(), 8);

    Table2d empty;
    empty.InsertRows(0, 1);
    EXPECT_EQ(contents(empty), (Rows{{}}));
}

TEST(Table2dInsertRows, BadCountsThrow) {
    Table2d t = make({{"a"}});
    EXPECT_EQ(codeOf([&] { t.InsertRows(0, -1); }), IException::kInvalidArgument);
    // Even rows without cells cost memory: the row count is bounded too.
    Table2d empty;
    EXPECT_EQ(codeOf([&] { empty.InsertRows(0, 0x7fffffff); }), IException::kOutOfRange);
    EXPECT_EQ(contents(t), (Rows{{"a"}}));
    EXPECT_EQ(empty.GetNumRows(), 0);
}

TEST(Table2dCopyData, Blocks) {
    Table2d t = make({{"a", "b"}, {"c", "d"}});
    struct Case {
        int row, col, rows, cols;
        const char* expected;
    };
    const Case cases[] = {
        {0, 0, 2, 2, "a\tb\nc\td"}, {0, 0, 9, 9, "a\tb\nc\td"}, // clipped to what exists
        {1, 1, 1, 1, "d"},          {0, 1, 2, 1, "b\nd"},
        {1, 0, 1, 5, "c\td"},       {2, 0, 1, 1, ""}, // no row in range
        {0, 0, 0, 2, ""},                             // no row asked for
        {0, 2, 2, 1, "\n"},                           // rows in range, no columns: just the row separator
        {-1, 0, 3, 2, ""},                            // a block starting above the table
        {0, -1, 2, 3, ""},                            // or left of it
    };
    for (const Case& c : cases)
        EXPECT_EQ(t.CopyData(c.row, c.col, c.rows, c.cols, kNl, kTab), c.expected)
            << c.row << "," << c.col << " " << c.rows << "x" << c.cols;
}

TEST(Table2dCopyData, ShortRowsGiveError) {
    Table2d t = make({{"a", "b", "c"}, {"d"}});
    EXPECT_EQ(t.CopyData(0, 0, 2, 3, kCrLf, QXString<char>(", ")), "a, b, c\r\nd, Error, Error");
}

TEST(Table2dPasteData, GrowsTableAndKeepsOtherCells) {
    Table2d t = make({{"keep"}});
    t.PasteData(1, 1, "a\tb\nc\td", kNl, kTab);
    EXPECT_EQ(contents(t), (Rows{{"keep", "", ""}, {"", "a", "b"}, {"", "c", "d"}}));
}

TEST(Table2dPasteData, LinesCellsAndTrimming) {
    Table2d t;
    t.PasteData(0, 0, "1\n2\n3", kNl, kTab);
    EXPECT_EQ(contents(t), (Rows{{"1"}, {"2"}, {"3"}}));

    // Cells are trimmed; a short line leaves the rest of its row as it was; a trailing separator adds no
    // line.
    t.PasteData(0, 0, "  x \t y\r\nz\r\n", kCrLf, kTab);
    EXPECT_EQ(contents(t), (Rows{{"x", "y"}, {"z", ""}}));

    // Lines after the first empty one are neither counted nor pasted.
    Table2d u;
    u.PasteData(0, 0, "a\tb\n\nc\td\te", kNl, kTab);
    EXPECT_EQ(contents(u), (Rows{{"a", "b"}}));

    // Empty separators do not split.
    Table2d v;
    v.PasteData(0, 0, "a\tb\nc", QXString<char>(), QXString<char>());
    EXPECT_EQ(contents(v), (Rows{{"a\tb\nc"}}));
}

// The table takes exactly the pasted extent: it shrinks as well as grows.
TEST(Table2dPasteData, ResizesToThePastedExtent) {
    Table2d t = make({{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}});
    t.PasteData(0, 0, "x", kNl, kTab);
    EXPECT_EQ(contents(t), (Rows{{"x"}}));
    t.PasteData(0, 0, "", kNl, kTab);
    EXPECT_EQ(t.GetNumRows(), 0);
}

// The column count comes from the separator's first character; the cells from the whole separator.
TEST(Table2dPasteData, MultiCharacterColumnSeparator) {
    Table2d t;
    t.PasteData(0, 0, "a;b;;c", kNl, QXString<char>(";;"));
    EXPECT_EQ(contents(t), (Rows{{"a;b", "c", "", ""}}));
}

TEST(Table2dPasteData, BadInputThrowsAndChangesNothing) {
    Table2d t = make({{"a"}});
    EXPECT_EQ(codeOf([&] { t.PasteData(-1, 0, "x", kNl, kTab); }), IException::kInvalidArgument);
    EXPECT_EQ(codeOf([&] { t.PasteData(0, -1, "x", kNl, kTab); }), IException::kInvalidArgument);
    EXPECT_EQ(codeOf([&] { t.PasteData(0x7fffffff, 0x7fffffff, "x", kNl, kTab); }), IException::kOutOfRange);
    // A short text asking for a huge block is refused before anything is allocated.
    std::string wide(5000, '\t');
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += wide + "\n";
    EXPECT_EQ(codeOf([&] { t.PasteData(0, 0, text, kNl, kTab); }), IException::kOutOfRange);
    EXPECT_EQ(contents(t), (Rows{{"a"}}));
}

TEST(Table2dCopyPaste, RoundTrip) {
    const Rows original{{"Name", "Score", "x y"}, {"Ann", "12", ""}, {"", "3.5", "-"}, {"Bob", "", "end"}};
    Table2d source = make(original);
    for (const auto& [rowSep, colSep] : {std::pair{kCrLf, kTab}, {kNl, QXString<char>(",")}, {kNl, kTab}}) {
        QXString<char> text = source.CopyData(0, 0, 99, 99, rowSep, colSep);
        Table2d copy;
        copy.PasteData(0, 0, text, rowSep, colSep);
        // A table whose last row is all empty would lose it (an empty line ends the paste); this one has
        // none.
        EXPECT_EQ(contents(copy), original);
        EXPECT_EQ(copy.CopyData(0, 0, 99, 99, rowSep, colSep), text);
    }

    // A block pasted at an offset copies back out unchanged.
    Table2d target = make({{"k"}});
    QXString<char> block = source.CopyData(1, 0, 2, 2, kCrLf, kTab);
    target.PasteData(2, 3, block, kCrLf, kTab);
    EXPECT_EQ(target.CopyData(2, 3, 2, 2, kCrLf, kTab), block);
    EXPECT_EQ(target.GetData(0, 0), "k");
}


} // namespace table2dtest
