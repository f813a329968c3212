// One frame of a layout frame holding 1,000 screen components: the flow, tiler and grid algorithms each
// arrange them (as the frame runs a layout: children re-read, area set, recalculated), then the frame's
// bounds pass and 20 hit tests through its hit traversal. The whole frame is reported against the 16.7 ms
// budget of a 60 Hz frame; the three layouts alone are paired with the same arithmetic (rows, tables, cells)
// over plain rectangles in a vector.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/ILayoutFrame.h"
#include "AppFramework/UI/Layouts/UILayout.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "Support/BenchRatios.h"

namespace {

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

struct Scene {
    Scene() {
        m_old = ALayout::RegisterMaker(&UILayout::Make);
        frame.reset(static_cast<ILayoutFrame*>(static_cast<ISceneGNode*>(ILayoutFrame::CreateObject())));
        frame->SetWorldRect(kFrameRect, true);
        for (int i = 0; i < kComponents; ++i) {
            auto* c = new UIScreenComponent();
            c->SetSizeTo(MSizeMove::kSizeToOwnRect);
            c->SetWorldRect(tRect<float>(0, 0, widthOf(i), heightOf(i)), true);
            frame->InsertChild(c, -1);
        }
        frame->onActiveTraversal(true);
        for (int algo : {2, 3, 5}) {
            ALayout* l = UILayout::Make(algo, frame.get());
            l->SetPadding(kPad, kPad);
            l->SetNumRows(kTilerRows);
            l->SetNumColumns(kGridColumns);
            layouts.emplace_back(l);
        }
    }
    ~Scene() {
        layouts.clear();
        frame.reset();
        ALayout::RegisterMaker(m_old);
    }
    void runLayouts() {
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
        scene.frame->OnBoundsChanged();
        benchmark::DoNotOptimize(scene.frame->WorldBoundsTraversal(bounds));
        for (int h = 0; h < 20; ++h) {
            IHitDetectContext hit;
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
    Plain() : rects(kComponents), centres(kComponents) {
        for (int i = 0; i < kComponents; ++i)
            rects[size_t(i)] = tRect<float>(0, 0, widthOf(i), heightOf(i));
    }
    void place(size_t i, const tRect<float>& cell) {
        centres[i] = tPoint<float>((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
        rects[i] = cell;
    }
    void flow() {
        rowCounts.clear();
        rowWidths.clear();
        rowHeights.clear();
        const float aw = kFrameRect.right;
        float remaining = aw, top = 0, bottom = 0, width = 0;
        int count = 0;
        for (const tRect<float>& r : rects) {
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
                const float w = rects[item].right - rects[item].left,
                            h = rects[item].bottom - rects[item].top;
                place(item, tRect<float>(x, y, x + w, y + h));
                x += w + kPad;
            }
            y += rowHeights[row] + kPad;
        }
    }
    void tiler() {
        const int n = kComponents, columns = (n - 1) / kTilerRows + 1;
        const int rows = n / columns + (columns * (n / columns) < n ? 1 : 0);
        const float cw = std::trunc((kFrameRect.right - float(columns - 1) * kPad) / float(columns));
        const float ch = std::trunc((kFrameRect.bottom - float(rows - 1) * kPad) / float(rows));
        size_t item = 0;
        for (int r = 0; r < rows && item < rects.size(); ++r)
            for (int c = 0; c < columns && item < rects.size(); ++c, ++item) {
                const float x = float(c) * (cw + kPad), y = float(r) * (ch + kPad);
                place(item, tRect<float>(x, y, x + cw, y + ch));
            }
    }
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
        benchmark::ClobberMemory();
    }
}

void printBudget(const benchratio::Times& times) {
    const auto it = times.find("BM_LayoutFrameOneFrame");
    if (it != times.end())
        std::printf("BM_LayoutFrameOneFrame: %.4f of the 16.7 ms frame budget (target below 0.1)\n",
                    it->second / 16.7e6);
}

BENCHMARK(BM_LayoutFrameOneFrame);
BENCHMARK(BM_LayoutRecalcs);
BENCHMARK(BM_LayoutArithmeticOnRects);
const benchratio::Pair layoutPair("BM_LayoutRecalcs", "BM_LayoutArithmeticOnRects");
const benchratio::Report layoutBudget(&printBudget);

} // namespace
