// The grid and box algorithms over recording children: the grid's table size, shared and fixed column widths
// and row heights, alignment in the cell, children that size themselves, and the counts that have no table;
// the box's bands, fixed centre, stretched edges and its named children.
#include <set>

#include <gtest/gtest.h>

#include "AppFramework/UI/Layouts/UILayout_Box.h"
#include "LayoutFakes.h"

namespace gridboxlayouttest {

using layoutfakes::RecordingChild;
using Calls = std::vector<std::string>;
using Rects = std::vector<tRect<float>>;
constexpr auto kDimsLockBoth = MSizeMove::kDimsLockBoth;
constexpr auto kDimsLockHeight = MSizeMove::kDimsLockHeight;
constexpr auto kDimsLockWidth = MSizeMove::kDimsLockWidth;
constexpr auto kSizeToContent = MSizeMove::kSizeToContent;
constexpr auto kSizeToOwnRect = MSizeMove::kSizeToOwnRect;

class GridLayout : public layoutfakes::LayoutFixture {
protected:
    ALayout& grid(const tRect<float>& area, int columns, float pad, unsigned flags = 9) {
        ALayout& l = use(5, area);
        l.SetNumColumns(columns);
        l.SetPadding(pad, pad);
        l.SetAlignmentFlags(flags);
        return l;
    }
};

TEST_F(GridLayout, TableSizeFromColumnsOrRows) {
    struct Case {
        int columns;
        int rows;
        int children;
        int hidden;
        size_t usedColumns;
        size_t usedRows;
    };
    // Two columns over five children: three rows whatever the row count. No column count: the rows are
    // given and the columns come from every child, hidden ones included (7 over 3 rows: 3 columns).
    for (const Case& c : {Case{2, 9, 5, 0, 2, 3}, Case{0, 3, 6, 1, 3, 2}, Case{4, 1, 3, 2, 3, 1}}) {
        m_top.RemoveChildren();
        std::vector<RecordingChild*> kids;
        for (int i = 0; i < c.children; ++i)
            kids.push_back(add(5, 5));
        for (int i = 0; i < c.hidden; ++i)
            addHidden(5, 5);
        grid({0, 0, 120, 90}, c.columns, 0);
        m_layout->SetNumRows(c.rows);
        run();
        std::set<float> lefts, tops;
        for (RecordingChild* k : kids) {
            ASSERT_EQ(k->cells.size(), 1u);
            lefts.insert(k->cells[0].left);
            tops.insert(k->cells[0].top);
        }
        EXPECT_EQ(lefts.size(), c.usedColumns) << c.columns << " " << c.rows;
        EXPECT_EQ(tops.size(), c.usedRows) << c.columns << " " << c.rows;
    }
}

TEST_F(GridLayout, FreeWidthAndHeightAreShared) {
    // A 40-wide width-locked child fixes the first of three columns: 100 - 2 paddings - 40 = 58, 29 each.
    RecordingChild* locked = add(40, 10, kSizeToOwnRect, kDimsLockWidth);
    RecordingChild* b = add(5, 5);
    RecordingChild* c = add(5, 5);
    grid({0, 0, 100, 10}, 3, 1);
    EXPECT_EQ(run(), tRect<float>(0, 0, 100, 10));
    EXPECT_EQ(locked->Rect(), tRect<float>(0, 0, 40, 10));
    EXPECT_EQ(b->calls, (Calls{"SetLocation 55.5 5 false", "SetWorldRect 41 0 70 10 false"}));
    EXPECT_EQ(c->Rect(), tRect<float>(71, 0, 100, 10));

    // 59 over two free columns: 29 each, the last unit lost; over two free rows: 29 and 30.
    m_top.RemoveChildren();
    std::vector<RecordingChild*> kids;
    for (int i = 0; i < 4; ++i)
        kids.push_back(add(5, 5));
    grid({0, 0, 60, 60}, 2, 1);
    EXPECT_EQ(run(), tRect<float>(0, 0, 59, 60));
    EXPECT_EQ(kids[1]->Rect(), tRect<float>(30, 0, 59, 29));
    EXPECT_EQ(kids[3]->Rect(), tRect<float>(30, 30, 59, 60));
}

TEST_F(GridLayout, LastFixedRowAbsorbsTheDifferenceUnlessTopAligned) {
    struct Case {
        float height;
        unsigned flags;
        float usedBottom;
        tRect<float> lastRow; // the first child of the second row
    };
    for (const Case& c :
         {Case{100, 0x1 | 0x10, 100, {0, 50, 50, 60}}, Case{100, 0x1 | 0x8, 20, {0, 10, 50, 20}},
          Case{15, 0x1 | 0x20, 15, {0, 5, 50, 15}}}) {
        m_top.RemoveChildren();
        std::vector<RecordingChild*> kids;
        for (int i = 0; i < 4; ++i)
            kids.push_back(add(10, 10, kSizeToOwnRect, kDimsLockHeight));
        grid({0, 0, 100, c.height}, 2, 0, c.flags);
        EXPECT_EQ(run().bottom, c.usedBottom) << c.flags;
        EXPECT_EQ(kids[2]->Rect(), c.lastRow) << c.flags;
    }
}

TEST_F(GridLayout, FixedSizeChildIsAlignedInItsCell) {
    struct Case {
        unsigned flags;
        tRect<float> at;
        size_t calls;
    };
    // A 60-wide locked child makes the column; the 20 x 10 locked child below has a 60 x 90 cell at (10, 20)
    // (60 x 10 when top-aligned).
    for (const Case& c : {Case{0x2 | 0x10, {30, 60, 50, 70}, 2}, Case{0x4 | 0x20, {50, 100, 70, 110}, 4},
                          Case{0x1 | 0x8, {10, 20, 30, 30}, 4}, Case{0, {0, 0, 20, 10}, 4}}) {
        m_top.RemoveChildren();
        add(60, 10, kSizeToOwnRect, kDimsLockBoth);
        RecordingChild* small = add(20, 10, kSizeToOwnRect, kDimsLockBoth);
        grid({10, 10, 110, 110}, 1, 0, c.flags);
        run();
        EXPECT_EQ(small->Rect(), c.at) << c.flags;
        EXPECT_EQ(small->calls.size(), c.calls) << c.flags;
    }
}

TEST_F(GridLayout, ChildThatSizesItselfIsMovedOntoTheCellCentre) {
    struct Case {
        unsigned flags;
        Calls calls;
    };
    // Column 0 free (90 wide), column 1 fixed by the 10 x 10 child, one row of 100 (10 when top-aligned).
    for (const Case& c :
         {Case{0x2 | 0x10, {"SetLocationRel 90 45 false"}}, Case{0, {"SetLocationRel 0 45 false"}},
          Case{0x1 | 0x8, {"SetLocationRel 90 0 false"}}}) {
        m_top.RemoveChildren();
        add(5, 5);
        RecordingChild* own = add(10, 10, kSizeToContent);
        grid({0, 0, 100, 100}, 2, 0, c.flags);
        run();
        EXPECT_EQ(own->calls, c.calls) << c.flags;
        run(); // already there: not moved again
        EXPECT_EQ(own->calls, c.calls) << c.flags;
    }
}

TEST_F(GridLayout, CountsWithoutATablePlaceNothing) {
    struct Case {
        int columns;
        int rows;
    };
    RecordingChild* a = add(5, 5);
    for (const Case& c : {Case{-1, 2}, Case{0, 0}, Case{0, -4}, Case{-32768, 1}}) {
        grid({0, 0, 100, 100}, c.columns, 1);
        m_layout->SetNumRows(c.rows);
        EXPECT_EQ(run(), tRect<float>()) << c.columns << " " << c.rows;
        EXPECT_TRUE(a->calls.empty());
    }
    // Columns but no participating child: no row; the used rectangle is the content box's corner.
    a->SetVisible(false);
    a->SetInputEnabled(false);
    grid({0, 0, 100, 100}, 2, 1);
    m_layout->SetInserts(1, 2, 3, 4);
    EXPECT_EQ(run(), tRect<float>(0, 0, 1 + 3, 2 - 1 + 4));
}

class BoxLayout : public layoutfakes::LayoutFixture {};

TEST_F(BoxLayout, CentreOfFixedSizeDecidesTheBox) {
    RecordingChild* c = addNamed("C", 50, 20, kSizeToContent);
    use(6, {0, 0, 204, 106}, {1, 2, 3, 4});
    EXPECT_EQ(run(), tRect<float>(0, 0, 54, 26)); // 50 x 20 plus the insets
    EXPECT_EQ(c->calls, (Calls{"SetLocation 26 12 false", "SetWorldRect 1 2 51 22 false"}));

    // Not fixed: never smaller than the content box, larger when the corners need it.
    c->SetSizeTo(kSizeToOwnRect);
    EXPECT_EQ(run(), tRect<float>(0, 0, 204, 106));
    addNamed("TL", 300, 10);
    EXPECT_EQ(run(), tRect<float>(0, 0, 1 + 300 + 3, 106));
}

TEST_F(BoxLayout, EdgesStretchBetweenTheCornersAndTheCentreFillsTheRest) {
    RecordingChild* tl = addNamed("TL", 20, 10);
    RecordingChild* t = addNamed("T", 5, 30);
    RecordingChild* l = addNamed("L", 15, 40);
    RecordingChild* c = addNamed("C", 8, 8);
    RecordingChild* br = addNamed("BR", 30, 12);
    RecordingChild* other = addNamed("X", 5, 5);
    use(6, {0, 0, 200, 100});
    EXPECT_EQ(run(), tRect<float>(0, 0, 200, 100));
    EXPECT_EQ(tl->Rect(), tRect<float>(0, 0, 20, 10));
    EXPECT_EQ(t->Rect(), tRect<float>(20, 0, 200, 30));
    EXPECT_EQ(l->Rect(), tRect<float>(0, 10, 15, 100)); // from the corner's height, not the edge's
    EXPECT_EQ(c->Rect(), tRect<float>(15, 30, 200, 100));
    EXPECT_EQ(br->Rect(), tRect<float>(170, 88, 200, 100));
    EXPECT_TRUE(other->calls.empty());

    // A fixed centre: only the corner's 10 counts for the top band.
    m_top.RemoveChildren();
    addNamed("TL", 20, 10);
    addNamed("T", 5, 30);
    addNamed("L", 15, 40);
    c = addNamed("C", 50, 20, kSizeToContent);
    EXPECT_EQ(run(), tRect<float>(0, 0, 65, 30));
    EXPECT_EQ(c->Rect(), tRect<float>(15, 30, 65, 30));
}

TEST_F(BoxLayout, NamedChildrenAreFoundAgainAndNotCopied) {
    RecordingChild* c = addNamed("C", 10, 10);
    c->SetVisible(false); // hidden named children are placed too
    c->SetInputEnabled(false);
    auto& box = static_cast<UILayout_Box&>(use(6, {0, 0, 50, 50}));
    EXPECT_EQ(box.GetPlaced(UILayout_Box::kC), nullptr); // Make does not look
    box.SetTopShape(&m_top);
    EXPECT_EQ(box.GetPlaced(UILayout_Box::kC), static_cast<MSizeMove*>(c));
    std::unique_ptr<ALayout> copy(box.Clone());
    EXPECT_EQ(static_cast<UILayout_Box&>(*copy).GetPlaced(UILayout_Box::kC), nullptr);
    run();
    EXPECT_EQ(c->Rect(), tRect<float>(0, 0, 50, 50));
    m_top.RemoveChildren();
    EXPECT_EQ(run(), tRect<float>(0, 0, 50, 50));
    EXPECT_EQ(box.GetPlaced(UILayout_Box::kC), nullptr);
}

} // namespace gridboxlayouttest
