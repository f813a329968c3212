// Typing into a multi-line edit through its commands: 1,000 characters, one MLEInsertTextCommand each, run
// through the undo history's ExecuteCommand into a 10,000-character second-generation edit (each command
// copies the run it filled for undo, which lays the column out), against the same 1,000 characters inserted
// directly on the column, each followed by the same layout, in the same run (target: within 1.5x).
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/Text/Edit/MleTextCommands.h"
#include "AppFramework/Text/Edit/MleUndoHistory.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "Support/BenchRatios.h"
#include "TextBenchSupport.h"

namespace mlecommandsbench {

constexpr int kTyped = 1000;

// The edit's rectangle: 300 pixels wide (as the column benchmark), unbounded downwards.
class Frame : public UIScreenComponent {
public:
    tRect<float> GetFinalizedWorldRect() override { return tRect<float>(0, 0, 300, 1.0e6f); }
};

// An edit with no node around it: a content manager laid out in the frame's rectangle and an undo history.
class Edit : public MleCommandTarget {
public:
    Edit() : content(2), history(nullptr) {
        IGraphicsSystem::Instance()->Initialize({"Skia"}, new textbench::BenchCard());
        ready = IGraphicsSystem::Instance()->SetNoDisplayMode(64, 32, kPix32) == 0;
        history.SetMaxUndoLevels(kTyped * 2);
        content.SetOwner(&frame);
        content.activeColumn().SetDefaultFontDesc(IFontDesc(QXString<char>("Arial"), 12, 0, 0, 0.0f, 0));
    }
    ~Edit() override {
        history.ClearUndoStack();
        content.activeColumn().RemoveAll();
        IGraphicsSystem::Instance()->Shutdown();
    }
    void reset() {
        history.ClearUndoStack();
        const std::wstring text = textbench::makeText(10000);
        content.activeColumn().RemoveAll();
        content.activeColumn().SetFormattedText(QXString<wchar_t>(text.begin(), text.end()));
        content.markDirty();
        content.updateIfDirty();
    }
    MleContentMgr& contentMgr() override { return content; }
    void MoveCursor(const TCursor& c) override { cursor = c; }
    void clearSelection() override {}
    void SetSelection(const TSelection&) override {}
    void ScrollToRelative(int, int, bool, bool) override {}
    bool ExecuteCommand(std::unique_ptr<MLECommand> command) override {
        return history.ExecuteCommand(std::move(command));
    }
    void SetMleText(const QXString<wchar_t>&) override {}

    Frame frame;
    MleContentMgr content;
    MleUndoHistory history;
    TCursor cursor{5000, 0};
    bool ready = false;
};

void BM_MleTypeThroughCommands(benchmark::State& state) {
    Edit edit;
    if (!edit.ready) {
        state.SkipWithError("no graphics system");
        return;
    }
    const QXString<wchar_t> x(L"x");
    for (auto _ : state) {
        state.PauseTiming();
        edit.reset();
        state.ResumeTiming();
        for (int i = 0; i < kTyped; ++i)
            edit.ExecuteCommand(std::make_unique<MLEInsertTextCommand>(&edit, TCursor(5000 + i, 0), x));
        edit.content.updateIfDirty();
    }
}

void BM_MleTypeOnColumn(benchmark::State& state) {
    Edit edit;
    if (!edit.ready) {
        state.SkipWithError("no graphics system");
        return;
    }
    const QXString<wchar_t> x(L"x");
    for (auto _ : state) {
        state.PauseTiming();
        edit.reset();
        state.ResumeTiming();
        for (int i = 0; i < kTyped; ++i) {
            edit.content.activeColumn().Insert(TCursor(5000 + i, 0), x);
            edit.content.markDirty();
            edit.content.updateIfDirty();
        }
    }
}

BENCHMARK(BM_MleTypeThroughCommands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MleTypeOnColumn)->Unit(benchmark::kMillisecond);
const benchratio::Pair typing("BM_MleTypeThroughCommands", "BM_MleTypeOnColumn");

} // namespace mlecommandsbench
