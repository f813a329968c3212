// The fixed, border, tiler and flow algorithms over recording children: creation and defaults, the content
// box and its collapse, the tiler's table and cells, which children take cells, the flow's wrapping,
// alignment, used rectangle and size options.
#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Visuals/ILayoutFrame.h"
#include "AppFramework/Framework/Visuals/IShape3d.h"
#include "AppFramework/UI/Layouts/UILayout_Tiler.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "LayoutFakes.h"

namespace layoutalgorithmstest {

using layoutfakes::RecordingChild;
using Calls = std::vector<std::string>;

// Runs the layout algorithms over recording children and compares the rectangles they produce. A
// test adds children to the fixture's m_top, picks an algorithm by number with use() (1 fixed, 2
// flow, 3 tiler, 4 border, 5 grid), sets counts, padding and flags on m_layout after that, and
// calls run() for the used rectangle. The children log the calls they receive, so a test can tell
// a child left alone from one put back in the same place. Loops whose cases need different
// children empty m_top first. The last test works without the fixture and checks kept class
// answers against the participation rule.
class Layouts : public layoutfakes::LayoutFixture {};

TEST_F(Layouts, CreationDefaults) {
    struct Case {
        int algo;
        int typeId;
        float pad;
    };
    // The values are algorithm number, type id and padding. Numbers 0 and 1 both give type 1; from
    // 2 on the type equals the number. Only 3 and 5 start with padding, 2 and 1 units, which
    // matters to tests that leave the padding unset.
    for (const Case& c : {Case{0, 1, 0}, Case{1, 1, 0}, Case{2, 2, 0}, Case{3, 3, 2}, Case{4, 4, 0},
                          Case{5, 5, 1}, Case{6, 6, 0}}) {
        std::unique_ptr<ALayout> l(UILayout::Make(c.algo, &m_top));
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->GetTypeId(), c.typeId);
        EXPECT_EQ(l->GetRowPad(), c.pad);
        EXPECT_EQ(l->GetColPad(), c.pad);
        EXPECT_EQ(l->GetAlignmentFlags(), 9u);
        EXPECT_EQ(l->GetTopShape(), &m_top);
        EXPECT_EQ(l->GetContentExtent(), tRect<float>());
        std::unique_ptr<ALayout> copy(l->Clone());
        EXPECT_EQ(copy->GetTypeId(), c.typeId);
    }
    // Numbers on either side of 0 to 6 give null, not a default layout, so a caller has to check
    // the result of Make.
    EXPECT_EQ(UILayout::Make(7, &m_top), nullptr);
    EXPECT_EQ(UILayout::Make(-1, &m_top), nullptr);
    int rows = 0, columns = 0;
    std::unique_ptr<ALayout> grid(UILayout::Make(5, &m_top));
    EXPECT_TRUE(grid->GetNumRows(rows) && grid->GetNumColumns(columns));
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(columns, 2);
    std::unique_ptr<ALayout> tiler(UILayout::Make(3, &m_top));
    EXPECT_TRUE(tiler->GetNumRows(rows));
    EXPECT_EQ(rows, 10);
    // The four-value insets go through the rectangle form.
    tiler->SetInserts(1, 2, 3, 4);
    EXPECT_EQ(tiler->GetInsets(), tRect<float>(1, 2, 3, 4));
}

// Where two insets cross, both edges meet at one point inside the area. With 70 and 50 on a width
// of 100 the edges fall at 70 and 50 and meet halfway, at 60. With 150 on the left the result
// stops at the area's edge, 100, and a bottom inset of 80 on a height of 50 gives 0, not a
// negative edge.
TEST_F(Layouts, ContentBoxCollapsesWhereInsetsOverlap) {
    struct Case {
        tRect<float> insets;
        tRect<float> box;
    };
    // The border algorithm leaves its extent unchanged when there are no children, so one is
    // needed to see the content box at all.
    add(10, 10);
    for (const Case& c : {Case{{5, 6, 7, 8}, {5, 6, 93, 42}}, Case{{70, 10, 50, 10}, {60, 10, 60, 40}},
                          Case{{150, 0, 0, 80}, {100, 0, 100, 0}}, Case{{0, 40, 0, 40}, {0, 25, 100, 25}}}) {
        use(4, {0, 0, 100, 50}, c.insets);
        EXPECT_EQ(run(), c.box) << c.insets.left << " " << c.insets.top;
    }
}

// The fixed algorithm reports the whole area even with insets of 1, while border reports what the
// insets leave: 30 - 3 = 27 and 40 - 4 = 36.
TEST_F(Layouts, FixedAndBorderLeaveChildrenAlone) {
    RecordingChild* a = add(10, 10);
    use(1, {1, 2, 30, 40}, {1, 1, 1, 1});
    EXPECT_EQ(run(), tRect<float>(1, 2, 30, 40));
    use(4, {0, 0, 30, 40}, {1, 2, 3, 4});
    EXPECT_EQ(run(), tRect<float>(1, 2, 27, 36));
    EXPECT_TRUE(a->calls.empty());

    // Declared before the layout that points to it, so it is destroyed after that layout.
    MGroup empty;
    std::unique_ptr<ALayout> border(UILayout::Make(4, &empty));
    border->SetLayoutArea({0, 0, 30, 40});
    border->RecalcLayout(0);
    EXPECT_EQ(border->GetContentExtent(), tRect<float>()); // no children: no change
}

// Columns are the count divided by the maximum rows, rounded up; rows are then the count divided
// by the columns, rounded up. 25 children with at most 10 rows give 3 columns and so 9 rows, not
// 10. A maximum of zero or less acts as 1, which puts the children in a single row.
TEST_F(Layouts, TilerTableFromCountAndMaximumRows) {
    struct Case {
        int children;
        int maxRows;
        size_t columns;
        size_t rows;
    };
    for (const Case& c :
         {Case{25, 10, 3, 9}, Case{10, 10, 1, 10}, Case{11, 10, 2, 6}, Case{4, -5, 4, 1}, Case{3, 0, 3, 1}}) {
        m_top.RemoveChildren();
        std::vector<RecordingChild*> kids;
        for (int i = 0; i < c.children; ++i)
            kids.push_back(add(5, 5));
        use(3, {0, 0, 600, 600});
        m_layout->SetPadding(0, 0);
        m_layout->SetNumRows(c.maxRows);
        run();
        // Distinct left and top edges stand for columns and rows. This relies on cells of one
        // column having exactly equal float edges.
        std::set<float> lefts, tops;
        for (RecordingChild* k : kids) {
            ASSERT_EQ(k->cells.size(), 1u);
            lefts.insert(k->cells[0].left);
            tops.insert(k->cells[0].top);
        }
        EXPECT_EQ(lefts.size(), c.columns) << c.children << " " << c.maxRows;
        EXPECT_EQ(tops.size(), c.rows) << c.children << " " << c.maxRows;
    }
}

// The tiler's default padding of 2 applies: (101 - 2) / 2 = 49.5 is cut to 49, so the cells span 0
// to 49 and 51 to 100. The used rectangle adds one padding after the last cell, 100 + 2 and 20 +
// 2, and so can exceed the area. A child gets its cell's centre first and the rectangle second.
TEST_F(Layouts, TilerCellsAreWholeUnitsAndTheUsedRectangleKeepsOnePadding) {
    RecordingChild* a = add(5, 5);
    RecordingChild* b = add(5, 5);
    use(3, {0, 0, 101, 20});
    m_layout->SetNumRows(1);
    EXPECT_EQ(run(), tRect<float>(0, 0, 102, 22));
    EXPECT_EQ(a->calls, (Calls{"SetLocation 24.5 10 false", "SetWorldRect 0 0 49 20 false"}));
    EXPECT_EQ(b->calls, (Calls{"SetLocation 75.5 10 false", "SetWorldRect 51 0 100 20 false"}));
}

TEST_F(Layouts, TilerSkipsHiddenChildrenAndPlainGroupsButCountsThem) {
    RecordingChild* a = add(5, 5);
    RecordingChild* hidden = addHidden(5, 5);
    auto* group = new MGroup();
    m_top.InsertChild(group, -1);
    RecordingChild* b = add(5, 5);
    RecordingChild* inputOnly = add(5, 5);
    inputOnly->SetVisible(false); // still input-enabled: takes part
    use(3, {0, 0, 500, 10});
    m_layout->SetPadding(0, 0);
    m_layout->SetNumRows(1); // 5 children: 5 columns of 100
    EXPECT_EQ(run(), tRect<float>(0, 0, 300, 10));
    EXPECT_EQ(a->cells, (std::vector<tRect<float>>{{0, 0, 100, 10}}));
    // Skipped children narrow the columns but leave no gap: b is the fourth child yet takes the
    // second cell, and the used width ends at 300 of 500.
    EXPECT_EQ(b->cells, (std::vector<tRect<float>>{{100, 0, 200, 10}}));
    EXPECT_EQ(inputOnly->cells, (std::vector<tRect<float>>{{200, 0, 300, 10}}));
    EXPECT_TRUE(hidden->calls.empty());
    EXPECT_EQ(group->GetGLocation(), tPoint<float>());
}

// Counts stop at 32767, the largest signed 16-bit value. Plain narrowing would typically turn
// 40000 into -25536, which the grid would take as a count without a table.
TEST_F(Layouts, CountsAboveWhatARecordHoldsAreBounded) {
    use(3, {0, 0, 10, 10});
    int n = 0;
    m_layout->SetNumRows(1 << 30);
    m_layout->GetNumRows(n);
    EXPECT_EQ(n, 32767);
    use(5, {0, 0, 10, 10});
    m_layout->SetNumRows(40000);
    m_layout->SetNumColumns(1 << 30);
    m_layout->GetNumRows(n);
    EXPECT_EQ(n, 32767);
    m_layout->GetNumColumns(n);
    EXPECT_EQ(n, 32767);
    m_layout->SetNumColumns(-3); // kept: the grid then places nothing
    m_layout->GetNumColumns(n);
    EXPECT_EQ(n, -3);
}

// An exact fit stays in the row: 60 + 40 fills 100, while 60 + 41 wraps to 10 + 3 = 13. A child
// wider than the box is neither shrunk nor moved down when it comes first, and once no width
// remains even 0.5 wraps.
TEST_F(Layouts, FlowWrapsWhenTheRemainingWidthRunsOut) {
    struct Case {
        float first;
        float second;
        tRect<float> secondAt;
    };
    // 100 wide, column padding 0, row padding 3; rows of height 10.
    for (const Case& c : {Case{60, 40, {60, 0, 100, 10}}, Case{60, 41, {0, 13, 41, 23}},
                          Case{150, 20, {0, 13, 20, 23}}, Case{100, 0.5f, {0, 13, 0.5f, 23}}}) {
        m_top.RemoveChildren();
        RecordingChild* a = add(c.first, 10);
        RecordingChild* b = add(c.second, 10);
        use(2, {0, 0, 100, 50});
        // Row padding comes first, column padding second.
        m_layout->SetPadding(3, 0);
        run();
        EXPECT_EQ(a->Rect(), tRect<float>(0, 0, c.first, 10));
        EXPECT_EQ(b->Rect(), c.secondAt) << c.first << " " << c.second;
        EXPECT_GE(b->boundsRuns, 1);
    }
}

// The row leaves 100 - 70 = 30 units across and 50 - 10 = 40 down. Flags 0x1, 0x2 and 0x4 put it
// at 0, 15 or 30; 0x8, 0x10 and 0x20 put it at 0, 20 or 40. Without a horizontal flag it goes
// right, as the first case shows.
TEST_F(Layouts, FlowAlignsRowsAndTheBlock) {
    struct Case {
        unsigned flags;
        float firstLeft;
        float top;
    };
    // 10, 20, 30 wide with column padding 5 in a 100 x 50 box: the row is 70 wide and 10 high.
    for (const Case& c :
         {Case{0x8, 30, 0}, Case{0x1 | 0x8, 0, 0}, Case{0x2 | 0x10, 15, 20}, Case{0x4 | 0x20, 30, 40}}) {
        m_top.RemoveChildren();
        RecordingChild* a = add(10, 10);
        RecordingChild* b = add(20, 5);
        RecordingChild* d = add(30, 10);
        use(2, {0, 0, 100, 50});
        m_layout->SetPadding(0, 5);
        m_layout->SetAlignmentFlags(c.flags);
        run();
        EXPECT_EQ(a->Rect(), tRect<float>(c.firstLeft, c.top, c.firstLeft + 10, c.top + 10)) << c.flags;
        // The 5-high child stays at the top of its 10-high row even when the block is centred or
        // at the bottom. Its offset of 15 is the first width plus one padding.
        EXPECT_EQ(b->Rect(), tRect<float>(c.firstLeft + 15, c.top, c.firstLeft + 35, c.top + 5));
        EXPECT_EQ(d->Rect(), tRect<float>(c.firstLeft + 40, c.top, c.firstLeft + 70, c.top + 10));
    }
}

TEST_F(Layouts, FlowUsedRectangleHugsLeftAndTopOnly) {
    add(30, 10);
    add(40, 20);
    // The insets leave 200 - 1 - 3 = 196, and 30 + 5 + 40 + 5 = 80 of that is taken before this
    // child.
    add(120, 5); // 116 remain: wraps
    use(2, {0, 0, 200, 100}, {1, 2, 3, 4});
    m_layout->SetPadding(6, 5);
    m_layout->SetAlignmentFlags(0x1 | 0x8);
    // Rows: 20 high, then 6 padding and 5 high; the widest row ends at 1 + 120.
    EXPECT_EQ(run(), tRect<float>(0, 0, 121 + 3, 2 + 31 + 4));
    // With right and bottom alignment the used rectangle is the whole area, although the rows
    // themselves have not changed size.
    m_layout->SetAlignmentFlags(0x4 | 0x20);
    EXPECT_EQ(run(), tRect<float>(0, 0, 200, 100));
}

// The children take 30, 10, 10 and 10 units with no padding, so their places start at 0, 30, 40
// and 50. The kSizeToActor child is not moved but still uses up its 30. A kSizeToContent child is
// moved by the difference only: from (53, 2) to (50, 0) is -3, -2.
TEST_F(Layouts, FlowSizeOptions) {
    RecordingChild* actor = add(30, 10, MSizeMove::kSizeToActor);
    actor->MoveTo(500, 500);
    RecordingChild* placed = add(10, 10, MSizeMove::kSizeToContent); // already at its place: 30, 0
    placed->MoveTo(30, 0);
    // An offset of 0.00005 counts as already in place, so rounding noise does not cause a move.
    RecordingChild* nearly = add(10, 10, MSizeMove::kSizeToContent);
    nearly->MoveTo(40.00005f, 0);
    RecordingChild* off = add(10, 10, MSizeMove::kSizeToContent);
    off->MoveTo(53, 2);
    use(2, {0, 0, 100, 50});
    run();
    EXPECT_TRUE(actor->calls.empty());
    EXPECT_EQ(actor->Rect().left, 500);
    EXPECT_TRUE(placed->calls.empty());
    EXPECT_TRUE(nearly->calls.empty());
    EXPECT_EQ(off->calls, (Calls{"SetLocationRel -3 -2 false"}));
}

TEST_F(Layouts, FlowMovesPlainGroupsByTheirBoundingVolumeAndSkipsEmptyOnes) {
    auto* empty = new MGroup();
    m_top.InsertChild(empty, -1);
    RecordingChild* a = add(10, 10);
    use(2, {0, 0, 100, 50});
    run();
    EXPECT_EQ(empty->GetGLocation(), tPoint<float>()); // zero bounding volume: not an item
    // Starting at 0 shows that the empty group ahead of this child took no width.
    EXPECT_EQ(a->Rect(), tRect<float>(0, 0, 10, 10));

    MGroup none;
    std::unique_ptr<ALayout> flow(UILayout::Make(2, &none));
    flow->SetLayoutArea({0, 0, 10, 10});
    flow->RecalcLayout(0);
    EXPECT_EQ(flow->GetContentExtent(), tRect<float>());
}

TEST_F(Layouts, ParticipationRule) {
    RecordingChild* visible = add(1, 1);
    RecordingChild* hidden = addHidden(1, 1);
    MGroup group;
    ISceneGNode plain;
    EXPECT_TRUE(ALayout::DoesNodeParticipantInLayout(visible));
    EXPECT_FALSE(ALayout::DoesNodeParticipantInLayout(hidden));
    // Taking part does not promise a cell: a plain group passes here, yet the tiler gives it none.
    EXPECT_TRUE(ALayout::DoesNodeParticipantInLayout(&group));
    EXPECT_FALSE(ALayout::DoesNodeParticipantInLayout(&plain));
    EXPECT_FALSE(ALayout::DoesNodeParticipantInLayout(nullptr));
}

// A run keeps the class answers of the child it asked last: over random sequences of children of several
// classes (size-and-move parts at different places in the node, groups, plain nodes, 3-D shapes, hidden ones,
// runs of one class and changes of class), every answer and part is the one the rule gives when asked afresh.
TEST(ParticipationAnswers, ARunsKeptClassAnswersMatchTheRuleAskedAfresh) {
    std::vector<std::unique_ptr<ISceneGNode>> pool;
    for (int i = 0; i < 4; ++i) {
        pool.emplace_back(new RecordingChild(1, 1));
        pool.emplace_back(new UIScreenComponent("C"));
        pool.emplace_back(new MGroup("G"));
        pool.emplace_back(new ISceneGNode());
        pool.emplace_back(new IShape3d());
        // The cast chooses the MGroup base as the path to ISceneGNode.
        pool.emplace_back(static_cast<MGroup*>(new ILayoutFrame("F")));
    }
    // Five steps through a pool that repeats six classes hide a different class on each hit.
    // Indices 0, 10 and 20 stay input-enabled; 5 and 15 lose both, so either kind of hidden node
    // occurs.
    for (size_t i = 0; i < pool.size(); i += 5) {
        pool[i]->SetVisible(false);
        pool[i]->SetInputEnabled(i % 2 == 0);
    }
    for (unsigned seed = 1; seed <= 60; ++seed) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
        std::uniform_int_distribution<int> runLength(1, 6);
        // One object serves the whole sequence of a seed, so an answer kept from an earlier class
        // would show up as a mismatch after the class changes.
        UILayout::ClassAnswers answers;
        // The inner loop advances the count, so the last run may carry it a little past 300.
        for (int asked = 0; asked < 300;) {
            ISceneGNode* node = pool[pick(rng)].get();
            // Runs of one node stand for runs of siblings of one class.
            for (int k = runLength(rng); k > 0; --k, ++asked) {
                // A marker that is neither null nor a real part, and is never dereferenced. If
                // only one of the two calls writes its output, the comparison below fails.
                MSizeMove* kept = reinterpret_cast<MSizeMove*>(0x1);
                MSizeMove* fresh = reinterpret_cast<MSizeMove*>(0x1);
                const bool byAnswers = answers.Participates(node, kept);
                const bool byRule = UILayout::Participates(node, fresh);
                ASSERT_EQ(byAnswers, byRule) << "seed " << seed << " asked " << asked;
                ASSERT_EQ(kept, fresh) << "seed " << seed << " asked " << asked;
            }
        }
    }
    MSizeMove* part = reinterpret_cast<MSizeMove*>(0x1);
    UILayout::ClassAnswers answers;
    // A null node must also clear the output, so a caller cannot go on with a part left from an
    // earlier question.
    EXPECT_FALSE(answers.Participates(nullptr, part));
    EXPECT_EQ(part, nullptr);
}

} // namespace layoutalgorithmstest
