// One frame of a list box of 10,000 rows (two columns, 400 × 300, about 18 rows on view): a row is selected,
// the list scrolls by one line, then the update, world-to-canvas and drawing passes run into an off-screen
// commune and the canvas is finished. Reported as a fraction of the 16.7 ms frame budget (target below 0.1),
// with the same frame over 100 rows beside it in the same run.
#include <cstdio>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/UI/ListBox/UIListBox.h"
#include "Support/BenchRatios.h"
#include "TestSupport/StillVideoCard.h"

namespace {

constexpr int kListWidth = 400;
constexpr int kListHeight = 300;

using ListBenchCard = testsupport::StillVideoCard;

void BM_ListBoxFrame(benchmark::State& state) {
    IGraphicsSystem* graphics = IGraphicsSystem::Instance();
    graphics->Initialize({"Skia"}, new ListBenchCard());
    if (graphics->SetNoDisplayMode(64, 32, kPix32) != 0) {
        state.SkipWithError("no graphics system");
        return;
    }
    std::unique_ptr<IArtistCommune> target(graphics->CreateCommune(kListWidth, kListHeight, kPix32, 7,
                                                                   SurfaceType_t(1), VideoMemoryLocation_t(0)));
    {
        UIScreenComponent root("Root");
        root.SetSizeTo(MSizeMove::kSizeToOwnRect);
        root.SetWorldRect(tRect<float>(0, 0, kListWidth, kListHeight), true);
        auto* list = new UIListBox();
        list->SetWorldRect(tRect<float>(0, 0, kListWidth, kListHeight), true);
        list->SetNumberOfColumns(2);
        const int rows = int(state.range(0));
        for (int i = 0; i < rows; ++i) {
            const std::wstring text = L"Row " + std::to_wstring(i) + L"\tValue " + std::to_wstring(i * 7);
            list->AppendItemWTabDel(QXString<wchar_t>(text.c_str()), nullptr);
        }
        root.InsertChild(list, -1);
        root.onActiveTraversal(true);
        IWorldBoundsTraversalContext bounds;
        bounds.m_force = true;
        root.WorldBoundsTraversal(bounds);
        IWorldToCanvasTraversalContext canvas;
        root.WorldToCanvasTraversal(canvas);
        const IUpdateContext update;
        int n = 0;
        for (auto _ : state) {
            // Down the list and back, a line per frame.
            const int phase = n % (2 * (rows - 1));
            const unsigned row = unsigned(phase < rows - 1 ? phase : 2 * (rows - 1) - phase);
            list->SelectItem(row);
            list->scrollVerticalNumberOfLines(phase < rows - 1 ? 1 : -1, true);
            ++n;
            root.UpdateTraversal(update);
            IWorldToCanvasTraversalContext toCanvas;
            root.WorldToCanvasTraversal(toCanvas);
            IDrawContext ctx(target.get(), nullptr, tRect<int>(0, 0, kListWidth, kListHeight));
            root.DrawTraversal(ctx);
            target->GetCanvas()->GetPtr(true, kMemoryRead); // finishes Cairo's drawing
            target->GetCanvas()->ReturnPtr();
        }
        state.SetLabel(std::to_string(list->GetNumberVisibleRowsNoUpdate(true)) + " rows on view");
    }
    target.reset();
    graphics->Shutdown();
}

void printListBudget(const benchratio::Times& times) {
    for (const char* name : {"BM_ListBoxFrame/10000", "BM_ListBoxFrame/100"}) {
        const auto it = times.find(name);
        if (it != times.end())
            std::printf("%s: %.4f of the 16.7 ms frame budget (target below 0.1)\n", name, it->second / 16.7e6);
    }
}

BENCHMARK(BM_ListBoxFrame)->Arg(10000)->Arg(100);
const benchratio::Report listBudget(&printListBudget);

} // namespace
