// One frame of a layout frame holding 1,000 screen components: the flow, tiler and grid algorithms each
// arrange them (as the frame runs a layout: children re-read, area set, recalculated), then the frame's
// bounds pass and 20 hit tests through its hit traversal. The whole frame is reported against the 16.7 ms
// budget of a 60 Hz frame; the three layouts alone are paired with the same arithmetic (rows, tables, cells)
// over plain rectangles in a vector, and with the per-child steps on the nodes taken plainly around that
// arithmetic.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "AppFramework/Framework/Mixins/MSizeMove.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/ILayoutFrame.h"
#include "AppFramework/UI/Layouts/UILayout.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "Support/BenchRatios.h"

namespace {

// Times three layouts over one set of children and sets them against two hand-written references.
// `Scene` owns a frame with its children and the layout objects, `Plain` does the arithmetic on
// bare rectangles, and `NodeSteps` does it on the children of a `Scene` of its own. In each of
// them flow, tiler and grid run in turn over the same items, so each arrangement starts from the
// rectangles the one before it left. The node reference is first checked against the real layouts
// and is timed only if both place the children alike.
constexpr int kComponents = 1000;
constexpr int kGridColumns = 25;
constexpr int kTilerRows = 40;
constexpr float kPad = 2;
const tRect<float> kFrameRect(0, 0, 1024, 768);

float widthOf(int i) {
    return 20.0f + float(i % 13);
}
float heightOf(int i) {
    return 10.0f + float(i % 7);
}

// Registers the layout maker for its lifetime and puts the earlier value back at the end. Two
// scenes may be alive at once as long as they are destroyed in reverse order of construction, as
// locals are; otherwise the wrong maker would be left registered.
struct Scene {
    Scene() {
        m_old = ALayout::RegisterMaker(&UILayout::Make);
        // `static_cast` makes no run-time check, so the created object must really be an
        // `ILayoutFrame`.
        frame.reset(static_cast<ILayoutFrame*>(static_cast<ISceneGNode*>(ILayoutFrame::CreateObject())));
        frame->SetWorldRect(kFrameRect, true);
        for (int i = 0; i < kComponents; ++i) {
            auto* c = new UIScreenComponent();
            c->SetSizeTo(MSizeMove::kSizeToOwnRect);
            c->SetWorldRect(tRect<float>(0, 0, widthOf(i), heightOf(i)), true);
            frame->InsertChild(c, -1);
        }
        frame->onActiveTraversal(true);
        // The layouts are made for the frame but held here, and `runLayouts` calls them directly.
        // Each gets the same padding, row count and column count, which must match the constants
        // used by `Plain` and `NodeSteps` for the comparison to hold.
        for (int algo : {2, 3, 5}) {
            ALayout* l = UILayout::Make(algo, frame.get());
            l->SetPadding(kPad, kPad);
            l->SetNumRows(kTilerRows);
            l->SetNumColumns(kGridColumns);
            layouts.emplace_back(l);
        }
    }
    ~Scene() {
        // The layouts were made with a pointer to the frame, so they go first, and the maker is
        // restored once both are gone.
        layouts.clear();
        frame.reset();
        ALayout::RegisterMaker(m_old);
    }
    void runLayouts() {
        // The vector order matters: the rectangles left by the last layout are the ones the next
        // call starts from.
        for (const std::unique_ptr<ALayout>& l : layouts) {
            l->OnChildrenChanged();
            l->SetLayoutArea(kFrameRect);
            l->RecalcLayout(0);
            benchmark::DoNotOptimize(l->GetContentExtent());
        }
    }
    std::unique_ptr<ILayoutFrame> frame;
    std::vector<std::unique_ptr<ALayout>> layouts;
    ALayout::Maker m_old = nullptr;
};

void BM_LayoutFrameOneFrame(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        scene.runLayouts();
        IWorldBoundsTraversalContext bounds;
        bounds.m_force = true;
        // The layouts have just moved the children, so the bounds are marked as changed and
        // recomputed before the hit tests read them.
        scene.frame->OnBoundsChanged();
        benchmark::DoNotOptimize(scene.frame->WorldBoundsTraversal(bounds));
        for (int h = 0; h < 20; ++h) {
            IHitDetectContext hit;
            // The strides spread the points over the frame: h = 8 gives x = 1048 % 1024 = 24 and y
            // = 568.
            hit.m_x = (h * 131) % 1024;
            hit.m_y = (h * 71) % 768;
            IHitDetectReturnData out;
            benchmark::DoNotOptimize(scene.frame->HitDetectTraversal(hit, out));
        }
    }
}

void BM_LayoutRecalcs(benchmark::State& state) {
    Scene scene;
    for (auto _ : state)
        scene.runLayouts();
}

// The same three arrangements over rectangles in a vector: flow rows, the tiler's table and cells, the
// grid's free widths and heights and cells, each cell's centre and rectangle stored.
struct Plain {
    std::vector<tRect<float>> rects;
    std::vector<tPoint<float>> centres;
    std::vector<int> rowCounts;
    std::vector<float> rowWidths, rowHeights, widths, heights;
    // These sizes are seen by the first `flow` only. Every arrangement overwrites `rects`, so
    // later rounds measure the cells that `grid` stored.
    Plain() : rects(kComponents), centres(kComponents) {
        for (int i = 0; i < kComponents; ++i)
            rects[size_t(i)] = tRect<float>(0, 0, widthOf(i), heightOf(i));
    }
    void place(size_t i, const tRect<float>& cell) {
        centres[i] = tPoint<float>((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
        rects[i] = cell;
    }
    // Works in two passes: the first breaks the items into rows and records each row's count and
    // height, the second places them. The second pass can still read an item's size from `rects`
    // because `place` overwrites an item only after it has been measured.
    void flow() {
        rowCounts.clear();
        rowWidths.clear();
        rowHeights.clear();
        const float aw = kFrameRect.right;
        float remaining = aw, top = 0, bottom = 0, width = 0;
        int count = 0;
        for (const tRect<float>& r : rects) {
            const float w = r.right - r.left, h = r.bottom - r.top;
            // An item that doesn't fit starts a new row, unless the row is still empty; without
            // the count test an item wider than the frame would record an empty row. With the
            // initial widths, 37 items fit in the first row: 31 is left before the last one, which
            // is 30 wide. In later rounds the items are 39 wide and 25 fit.
            if (remaining - w < 0 && count > 0) {
                rowCounts.push_back(count);
                rowWidths.push_back(width);
                rowHeights.push_back(bottom - top);
                top = bottom + kPad;
                remaining = aw;
                count = 0;
                width = 0;
            }
            ++count;
            bottom = std::max(bottom, top + h);
            // The padding is charged after each item, so `remaining` may drop below zero after the
            // last one in a row. That is harmless, since the test above compares the item's width
            // without its padding.
            remaining -= w + kPad;
            width += w;
        }
        // The loop records a row only when the next one begins, so the last row is added here.
        rowCounts.push_back(count);
        rowWidths.push_back(width);
        rowHeights.push_back(bottom - top);
        size_t item = 0;
        float y = 0;
        for (size_t row = 0; row < rowCounts.size(); ++row) {
            float x = 0;
            for (int i = 0; i < rowCounts[row]; ++i, ++item) {
                const float w = rects[item].right - rects[item].left,
                            h = rects[item].bottom - rects[item].top;
                place(item, tRect<float>(x, y, x + w, y + h));
                x += w + kPad;
            }
            y += rowHeights[row] + kPad;
        }
    }
    void tiler() {
        // Both divisions round up. For 1000 items and 40 wanted rows, columns = 999 / 40 + 1 = 25
        // and rows = 1000 / 25 = 40, with no extra row because nothing is left over.
        const int n = kComponents, columns = (n - 1) / kTilerRows + 1;
        const int rows = n / columns + (columns * (n / columns) < n ? 1 : 0);
        // Cells are cut to whole units and the rest stays free at the right and bottom: 976 / 25 =
        // 39.04 becomes 39, and 690 / 40 = 17.25 becomes 17.
        const float cw = std::trunc((kFrameRect.right - float(columns - 1) * kPad) / float(columns));
        const float ch = std::trunc((kFrameRect.bottom - float(rows - 1) * kPad) / float(rows));
        size_t item = 0;
        for (int r = 0; r < rows && item < rects.size(); ++r)
            for (int c = 0; c < columns && item < rects.size(); ++c, ++item) {
                const float x = float(c) * (cw + kPad), y = float(r) * (ch + kPad);
                place(item, tRect<float>(x, y, x + cw, y + ch));
            }
    }
    // Treats every column and row as free, so the space left after padding is shared equally. The
    // columns drop their remainder, while the last row takes up that of the rows.
    void grid() {
        const int nc = kGridColumns, nr = (kComponents + nc - 1) / nc;
        widths.assign(size_t(nc), 0);
        heights.assign(size_t(nr), 0);
        const float w = float(int(kFrameRect.right - float(nc - 1) * kPad) / nc);
        const float hFree = kFrameRect.bottom - float(nr - 1) * kPad;
        const int share = int(hFree) / nr;
        for (float& v : widths)
            v = w;
        for (float& v : heights)
            v = float(share);
        // 690 shared by 40 rows gives 17 each and leaves 10, so the last row is 27 high and ends
        // exactly at 768.
        heights.back() += hFree - float(nr * share);
        size_t item = 0;
        float y = 0;
        for (int r = 0; r < nr; ++r) {
            float x = 0;
            for (int c = 0; c < nc && item < rects.size(); ++c, ++item) {
                place(item, tRect<float>(x, y, x + widths[size_t(c)], y + heights[size_t(r)]));
                x += widths[size_t(c)] + kPad;
            }
            y += heights[size_t(r)] + kPad;
        }
    }
};

void BM_LayoutArithmeticOnRects(benchmark::State& state) {
    Plain plain;
    for (auto _ : state) {
        plain.flow();
        plain.tiler();
        plain.grid();
        benchmark::DoNotOptimize(plain.rects.data());
        // Makes the compiler treat the stored rectangles as read, so the writes of each round
        // can't be dropped.
        benchmark::ClobberMemory();
    }
}

// The steps the three arrangements must take on each child, in their plainest form: the participation rule
// (ALayout::DoesNodeParticipantInLayout), the size-and-move part asked for by interface id, the child's
// bounds traversal where the flow and the grid measure and where the grid aligns, and every read and move
// through the part's virtual operations, with the arithmetic of Plain around them. Our layouts against this
// show their own share of a recalculation; this against BM_LayoutArithmeticOnRects shows what the per-child
// steps on the nodes add to the arithmetic. The scene's layouts keep their default left and top alignment,
// which is all the placing below handles.
struct NodeSteps {
    // Supplies the frame and children. The layouts inside it are built but not run, so the
    // children move only through the steps below.
    Scene scene;
    // `parts` and `nodes` run in parallel: the same index means the same child in both. They hold
    // plain pointers to children of `scene` and are rebuilt by `collect` at the start of each
    // arrangement.
    std::vector<MSizeMove*> parts;
    std::vector<ISceneGNode*> nodes;
    std::vector<int> rowCounts;
    std::vector<float> rowWidths, rowHeights, widths, heights;

    static tPoint<float> centre(const tRect<float>& r) {
        return tPoint<float>((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    static bool same(const tRect<float>& a, const tRect<float>& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
    // The participating children that have a part, in child order.
    void collect() {
        parts.clear();
        nodes.clear();
        for (ISceneGNode* child : scene.frame->GetChildren())
            if (ALayout::DoesNodeParticipantInLayout(child))
                if (MSizeMove* part = UILayout::SizeMoveOf(child)) {
                    parts.push_back(part);
                    nodes.push_back(child);
                }
    }
    void flow() {
        collect();
        rowCounts.clear();
        rowWidths.clear();
        rowHeights.clear();
        // One context serves all the siblings of a pass instead of a new one for each child.
        SiblingBoundsContext bounds;
        const float aw = kFrameRect.right;
        float remaining = aw, top = 0, bottom = 0, width = 0;
        int count = 0;
        for (size_t i = 0; i < parts.size(); ++i) {
            // The traversal must come before the read, so that the finalized rectangle measured
            // here reflects where the previous arrangement put the child.
            nodes[i]->RunWorldBoundsTraversal(bounds);
            const tRect<float> r = parts[i]->GetFinalizedWorldRect();
            const float w = r.right - r.left, h = r.bottom - r.top;
            if (remaining - w < 0 && count > 0) {
                rowCounts.push_back(count);
                rowWidths.push_back(width);
                rowHeights.push_back(bottom - top);
                top = bottom + kPad;
                remaining = aw;
                count = 0;
                width = 0;
            }
            ++count;
            bottom = std::max(bottom, top + h);
            remaining -= w + kPad;
            width += w;
        }
        rowCounts.push_back(count);
        rowWidths.push_back(width);
        rowHeights.push_back(bottom - top);
        size_t item = 0;
        float y = 0;
        for (size_t row = 0; row < rowCounts.size(); ++row) {
            float x = 0;
            for (int i = 0; i < rowCounts[row]; ++i, ++item) {
                MSizeMove* part = parts[item];
                tRect<float> now;
                // The placing pass takes the size from the child's current rectangle, whereas the
                // row breaking above used the finalized one.
                part->GetRect(now);
                const tRect<float> target(x, y, x + (now.right - now.left), y + (now.bottom - now.top));
                // A child with another sizing mode isn't moved, but `x` still advances past it, so
                // its place in the row stays reserved.
                if (part->GetSizeTo() == MSizeMove::kSizeToOwnRect) {
                    part->SetLocation(centre(target), false);
                    part->SetWorldRect(target, false);
                }
                x += (now.right - now.left) + kPad;
            }
            y += rowHeights[row] + kPad;
        }
    }
    void tiler() {
        collect();
        // The table is sized from all the children, but the cells are filled from the
        // participating ones. If some didn't take part, the last cells would stay empty.
        const int n = scene.frame->GetNumChildren(), columns = (n - 1) / kTilerRows + 1;
        const int rows = n / columns + (columns * (n / columns) < n ? 1 : 0);
        const float cw = std::trunc((kFrameRect.right - float(columns - 1) * kPad) / float(columns));
        const float ch = std::trunc((kFrameRect.bottom - float(rows - 1) * kPad) / float(rows));
        size_t item = 0;
        for (int r = 0; r < rows && item < parts.size(); ++r)
            for (int c = 0; c < columns && item < parts.size(); ++c, ++item) {
                const float x = float(c) * (cw + kPad), y = float(r) * (ch + kPad);
                const tRect<float> cell(x, y, x + cw, y + ch);
                // Unlike the flow and the grid, the tiler gives each child its cell without asking
                // for the sizing mode.
                parts[item]->SetLocation(centre(cell), false);
                parts[item]->SetWorldRect(cell, false);
            }
    }
    // Goes through three stages: measure the children that fix a column or row size, share the
    // remaining space among the other columns and rows, then place and align each child. Zero
    // marks a column or row as free until the sharing has filled it in.
    void grid() {
        collect();
        const int nc = kGridColumns, nr = (int(parts.size()) + nc - 1) / nc;
        widths.assign(size_t(nc), 0);
        heights.assign(size_t(nr), 0);
        SiblingBoundsContext bounds;
        for (size_t i = 0; i < parts.size(); ++i) {
            nodes[i]->RunWorldBoundsTraversal(bounds);
            const tRect<float> r = parts[i]->GetFinalizedWorldRect();
            const bool own = parts[i]->GetSizeTo() == MSizeMove::kSizeToContent;
            const int locked = parts[i]->GetDimensionsLocked();
            const size_t c = i % size_t(nc), row = i / size_t(nc);
            // A locked value of 1 fixes the width, 2 the height and 3 both; a child sized to its
            // content fixes both as well. The largest such child decides the column or row.
            if (locked == 1 || locked == 3 || own)
                widths[c] = std::max(widths[c], r.right - r.left);
            if (locked == 2 || locked == 3 || own)
                heights[row] = std::max(heights[row], r.bottom - r.top);
        }
        float freeW = kFrameRect.right - float(nc - 1) * kPad;
        int zeroW = 0;
        for (float w : widths) {
            if (w != 0)
                freeW -= w;
            else
                ++zeroW;
        }
        // The division is reached only for a column that is still zero, and then `zeroW` is at
        // least 1. With all 25 columns free each gets 976 / 25 = 39.
        for (float& w : widths)
            if (w == 0)
                w = float(int(freeW) / zeroW);
        float freeH = kFrameRect.bottom - float(nr - 1) * kPad;
        int zeroH = 0, lastZero = -1;
        for (int i = 0; i < nr; ++i) {
            if (heights[size_t(i)] != 0) {
                freeH -= heights[size_t(i)];
            } else {
                ++zeroH;
                lastZero = i;
            }
        }
        // Without a free row there is nothing to share, and the guard also avoids a division by
        // zero and the index -1 in `lastZero`. As in `Plain`, the last free row takes the
        // remainder.
        if (zeroH > 0) {
            const int share = int(freeH) / zeroH;
            for (float& h : heights)
                if (h == 0)
                    h = float(share);
            heights[size_t(lastZero)] += freeH - float(zeroH) * float(share);
        }
        size_t item = 0;
        float y = 0;
        for (int r = 0; r < nr; ++r) {
            float x = 0;
            for (int c = 0; c < nc && item < parts.size(); ++c, ++item) {
                MSizeMove* part = parts[item];
                const tRect<float> cell(x, y, x + widths[size_t(c)], y + heights[size_t(r)]);
                if (part->GetSizeTo() == MSizeMove::kSizeToOwnRect) {
                    part->SetLocation(centre(cell), false);
                    part->SetWorldRect(cell, false);
                    // The child first gets the whole cell, then its bounds are run and its
                    // rectangle is read back, since the size it ends up with may differ from the
                    // cell. The aligned rectangle keeps that size at the cell's top left corner.
                    nodes[item]->RunWorldBoundsTraversal(bounds);
                    tRect<float> now;
                    part->GetRect(now);
                    const tRect<float> aligned(cell.left, cell.top, cell.left + (now.right - now.left),
                                               cell.top + (now.bottom - now.top));
                    // Exact comparison is enough here: it only saves a second move when the child
                    // already sits where it should.
                    if (!same(aligned, now)) {
                        part->SetLocation(centre(aligned), false);
                        part->SetWorldRect(aligned, false);
                    }
                }
                x += widths[size_t(c)] + kPad;
            }
            y += heights[size_t(r)] + kPad;
        }
    }
    void run() {
        // The order must be that of the layouts in `Scene`, because each step measures what the
        // one before it left.
        flow();
        tiler();
        grid();
    }
};

// Every child's rect and finalized rect, in child order.
std::vector<tRect<float>> placedRects(ILayoutFrame& frame) {
    // Child i takes the entries 2i and 2i + 1. Every child must have a size-and-move part, as the
    // pointer is used without a test.
    std::vector<tRect<float>> out;
    for (ISceneGNode* child : frame.GetChildren()) {
        MSizeMove* part = UILayout::SizeMoveOf(child);
        tRect<float> r;
        part->GetRect(r);
        out.push_back(r);
        out.push_back(part->GetFinalizedWorldRect());
    }
    return out;
}

void BM_LayoutNodeStepsPlain(benchmark::State& state) {
    // Two separate scenes start out identical, so the steps and the layouts can be run side by
    // side without disturbing each other's children.
    NodeSteps steps;
    Scene layouts;
    // The reference must leave every child where our layouts leave it, in a first run and in the steady
    // state.
    for (int run = 0; run < 2; ++run) {
        // The first run starts from the initial sizes, the second from the cells the grid left,
        // which is also where each timed iteration starts.
        steps.run();
        layouts.runLayouts();
        if (placedRects(*steps.scene.frame) != placedRects(*layouts.frame)) {
            state.SkipWithError("the plain steps place the children elsewhere than the layouts");
            return;
        }
    }
    for (auto _ : state) {
        steps.run();
        benchmark::DoNotOptimize(steps.parts.data());
    }
}

void printBudget(const benchratio::Times& times) {
    const auto it = times.find("BM_LayoutFrameOneFrame");
    // The times are in nanoseconds here, so 835,000 prints as 0.05.
    if (it != times.end())
        std::printf("BM_LayoutFrameOneFrame: %.4f of the 16.7 ms frame budget (target below 0.1)\n",
                    it->second / 16.7e6);
}

BENCHMARK(BM_LayoutFrameOneFrame);
BENCHMARK(BM_LayoutRecalcs);
BENCHMARK(BM_LayoutArithmeticOnRects);
BENCHMARK(BM_LayoutNodeStepsPlain);
// The names must match the registered benchmarks exactly for a pair to find its times.
const benchratio::Pair layoutPair("BM_LayoutRecalcs", "BM_LayoutArithmeticOnRects");
const benchratio::Pair layoutStepsPair("BM_LayoutRecalcs", "BM_LayoutNodeStepsPlain");
const benchratio::Pair stepsPair("BM_LayoutNodeStepsPlain", "BM_LayoutArithmeticOnRects");
const benchratio::Report layoutBudget(&printBudget);

} // namespace
