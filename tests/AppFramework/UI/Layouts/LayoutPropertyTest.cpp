// Property test over random children (sizes, locks, size options), counts and paddings with fixed seeds: the
// cells the tiler and the grid hand out never overlap, and every cell lies inside the content box whenever
// the sizes fit (for the tiler: the insets and the paddings between its cells fit the area; for the grid: the
// area is large enough for any table drawn).
#include <random>

#include <gtest/gtest.h>

#include "LayoutFakes.h"

namespace layoutpropertytest {

using layoutfakes::RecordingChild;

bool overlap(const tRect<float>& a, const tRect<float>& b) {
    constexpr float kSlack = 1e-3f;
    return std::min(a.right, b.right) - std::max(a.left, b.left) > kSlack &&
           std::min(a.bottom, b.bottom) - std::max(a.top, b.top) > kSlack;
}

bool inside(const tRect<float>& cell, const tRect<float>& box) {
    return cell.left >= box.left && cell.top >= box.top && cell.right <= box.right &&
           cell.bottom <= box.bottom;
}

class LayoutProperties : public layoutfakes::LayoutFixture {
protected:
    // Random children: 1 to 30, some hidden, some plain groups, sizes 1 to 40, random locks and options.
    std::vector<RecordingChild*> randomChildren(std::mt19937& rng, bool withOwnSize) {
        m_top.RemoveChildren();
        std::vector<RecordingChild*> kids;
        const int n = std::uniform_int_distribution<int>(1, 30)(rng);
        std::uniform_int_distribution<int> size(1, 40), pick(0, 9), lock(0, 3);
        for (int i = 0; i < n; ++i) {
            const int kind = pick(rng);
            if (kind == 0) {
                m_top.InsertChild(new MGroup(), -1);
                continue;
            }
            const auto option =
                withOwnSize && kind == 1 ? MSizeMove::kSizeToContent : MSizeMove::kSizeToOwnRect;
            RecordingChild* k = kind == 2 ? addHidden(float(size(rng)), float(size(rng)))
                                          : add(float(size(rng)), float(size(rng)), option,
                                                MSizeMove::DimsLocked_t(lock(rng)));
            if (kind != 2 && option == MSizeMove::kSizeToOwnRect)
                kids.push_back(k);
        }
        return kids;
    }
    static void checkCells(const std::vector<RecordingChild*>& kids, const tRect<float>& box, bool fits,
                           unsigned seed) {
        for (size_t i = 0; i < kids.size(); ++i) {
            if (kids[i]->cells.empty())
                continue;
            const tRect<float>& a = kids[i]->cells.front();
            if (fits) {
                EXPECT_TRUE(inside(a, box)) << "seed " << seed << " child " << i;
            }
            for (size_t j = i + 1; j < kids.size(); ++j) {
                if (!kids[j]->cells.empty()) {
                    EXPECT_FALSE(overlap(a, kids[j]->cells.front()))
                        << "seed " << seed << " " << i << "/" << j;
                }
            }
        }
    }
};

TEST_F(LayoutProperties, TilerCellsNeverOverlapAndFitTheBox) {
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::mt19937 rng(seed);
        const std::vector<RecordingChild*> kids = randomChildren(rng, false);
        std::uniform_int_distribution<int> extent(0, 400), pad(0, 4), rows(-2, 12), inset(0, 30);
        const float l = float(extent(rng)), t = float(extent(rng));
        const tRect<float> area(l, t, l + float(extent(rng)), t + float(extent(rng)));
        const tRect<float> insets(float(inset(rng)), float(inset(rng)), float(inset(rng)), float(inset(rng)));
        use(3, area, insets);
        const float rowPad = float(pad(rng)), colPad = float(pad(rng));
        const int maxRows = rows(rng);
        m_layout->SetPadding(rowPad, colPad);
        m_layout->SetNumRows(maxRows);
        run();
        // The sizes fit when the insets and the paddings between the table's cells fit the area.
        const int n = m_top.GetNumChildren(), m = std::max(1, maxRows), columns = (n - 1) / m + 1;
        const int tableRows = (n + columns - 1) / columns;
        const tRect<float> box(area.left + insets.left, area.top + insets.top, area.right - insets.right,
                               area.bottom - insets.bottom);
        const bool fits = box.left <= box.right && box.top <= box.bottom &&
                          float(columns - 1) * colPad <= box.right - box.left &&
                          float(tableRows - 1) * rowPad <= box.bottom - box.top;
        checkCells(kids, box, fits, seed);
    }
}

TEST_F(LayoutProperties, GridCellsNeverOverlapAndFitTheBoxWhenLargeEnough) {
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::mt19937 rng(seed);
        const std::vector<RecordingChild*> kids = randomChildren(rng, true);
        std::uniform_int_distribution<int> pad(0, 4), columns(0, 5), rows(1, 5), flags(0, 0x3F), coin(0, 1);
        // Large: any table of up to 30 rows or columns of 40 plus padding fits; small: any size, where only
        // the number of calls is checked.
        const bool large = coin(rng) == 1;
        const float w = large ? 2000.0f : float(std::uniform_int_distribution<int>(0, 200)(rng));
        const float h = large ? 2000.0f : float(std::uniform_int_distribution<int>(0, 200)(rng));
        use(5, {10, 20, 10 + w, 20 + h}, {2, 3, 4, 5});
        m_layout->SetPadding(float(pad(rng)), float(pad(rng)));
        m_layout->SetNumColumns(columns(rng));
        m_layout->SetNumRows(rows(rng));
        m_layout->SetAlignmentFlags(unsigned(flags(rng)));
        run();
        if (large)
            checkCells(kids, tRect<float>(12, 23, 10 + w - 4, 20 + h - 5), true, seed);
        for (RecordingChild* k : kids)
            EXPECT_LE(k->cells.size(), 2u) << "seed " << seed; // the cell, then at most the aligned place
    }
}

} // namespace layoutpropertytest
