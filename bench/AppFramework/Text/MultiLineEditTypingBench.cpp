// One keystroke at the end of a multi-line edit of 10,240 characters in 200 rows (400 x 300, fontconfig's
// "Arial" at 12 points, no row wrapping): the typed character as the edit receives it (its insertion command),
// the reflow, the scroll to the caret and the caret's rectangle; against Pango laying out the same text with
// that character at the same width, and finding the caret's place, in the same run. The character is taken
// back (undone, laid out again) outside the timing. Targets: within 3x, and below a quarter of the 16.7 ms
// frame budget.
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/Text/Edit/UIMultiLineEdit.h"
#include "Support/BenchRatios.h"
#include "TextBenchSupport.h"

namespace mletypingbench {

constexpr int kRows = 200;
constexpr size_t kLength = 10240;
constexpr int kPoints = 12;
constexpr int kWidth = 400;
constexpr int kHeight = 300;

// 200 rows of the sample text joined by line feeds, 10,240 characters in all.
std::wstring makeText() {
    const size_t perRow = (kLength - (kRows - 1)) / kRows;
    size_t extra = (kLength - (kRows - 1)) % kRows;
    const std::wstring words = textbench::makeText(perRow + 1);
    std::wstring text;
    for (int i = 0; i < kRows; ++i) {
        if (i != 0)
            text += L'\n';
        const size_t n = perRow + (extra != 0 ? 1 : 0);
        if (extra != 0)
            --extra;
        text += words.substr(0, n);
    }
    return text;
}

// An editable edit holding the text, laid out, the caret at its end.
struct TypingEdit {
    TypingEdit() {
        edit.SetWorldRect(tRect<float>(0, 0, float(kWidth), float(kHeight)), true);
        IFontDesc desc(QXString<char>("Arial"), kPoints, 0, 0, 0.0f, 0);
        edit.SetEditFontDesc(desc);
        edit.SetMaxNumChars(2 * kLength);
        edit.undoHistory().SetMaxUndoLevels(50);
        edit.SetReadOnly(false);
        edit.SetAcceptCursor(true);
        const std::wstring text = makeText();
        edit.SetMleText(QXString<wchar_t>(text.begin(), text.end()));
        edit.undoHistory().ClearUndoStack();
        IWorldBoundsTraversalContext bounds;
        bounds.m_force = true;
        edit.WorldBoundsTraversal(bounds);
        IWorldToCanvasTraversalContext canvas;
        edit.WorldToCanvasTraversal(canvas);
        edit.MoveCursor(TCursor(edit.GetRange(), 0));
        edit.SetSelection(TSelection(edit.GetRange(), edit.GetRange()));
        placeCaret();
    }
    // The reflow, the scroll to the caret and the caret's rectangle, as the edit's next update does them.
    float placeCaret() {
        edit.content().updateIfDirty();
        edit.ScrollToCursor();
        TCursor caret;
        edit.GetCursor(caret);
        tPoint<float> point;
        tRect<float> rect;
        edit.mapCursorToPixels(caret, point, &rect);
        return rect.right;
    }
    UIMultiLineEdit edit;
};

void BM_MultiLineEditKeystroke(benchmark::State& state) {
    IGraphicsSystem* graphics = IGraphicsSystem::Instance();
    graphics->Initialize({"Skia"}, new textbench::BenchCard());
    if (graphics->SetNoDisplayMode(64, 32, kPix32) != 0) {
        state.SkipWithError("no graphics system");
        return;
    }
    {
        TypingEdit e;
        const int before = e.edit.GetRange();
        bool typed = true;
        for (auto _ : state) {
            IEvent key(IEvent::kKeyboardChar, IEvent::kSubtypeKeyboard, tKey('x'), 0, false, 0, 0);
            e.edit.HandleEvent(&key);
            benchmark::DoNotOptimize(e.placeCaret());
            state.PauseTiming();
            typed = typed && e.edit.GetRange() == before + 1;
            e.edit.scriptUndo();
            e.placeCaret();
            state.ResumeTiming();
        }
        if (!typed || e.edit.GetRange() != before)
            state.SkipWithError("the keystroke was refused or not taken back");
        state.counters["rows"] = double(e.edit.content().activeColumn().GetRowCount());
        state.counters["chars"] = double(before);
    }
    graphics->Shutdown();
}

void BM_PangoKeystrokeLayout(benchmark::State& state) {
    const std::wstring wide = makeText();
    textbench::PangoParagraph p(std::string(wide.begin(), wide.end()), kPoints, float(kWidth));
    const std::string typed = p.text + "x";
    int lines = 0;
    for (auto _ : state) {
        lines = p.setText(typed);
        PangoRectangle strong, weak;
        pango_layout_get_cursor_pos(p.layout, int(typed.size()), &strong, &weak);
        benchmark::DoNotOptimize(strong);
        state.PauseTiming();
        p.setText(p.text);
        state.ResumeTiming();
    }
    state.counters["rows"] = double(lines);
    state.counters["chars"] = double(wide.size());
}

void printBudget(const benchratio::Times& times) {
    const auto keystroke = times.find("BM_MultiLineEditKeystroke");
    if (keystroke != times.end())
        std::printf("keystroke in a 200-row edit: %.4f of the 16.7 ms frame budget (target: below 0.25)\n",
                    keystroke->second / 1000.0 / 16.7);
}

BENCHMARK(BM_MultiLineEditKeystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PangoKeystrokeLayout)->Unit(benchmark::kMicrosecond);
const benchratio::Pair keystrokePair("BM_MultiLineEditKeystroke", "BM_PangoKeystrokeLayout");
const benchratio::Report keystrokeBudget(&printBudget);

} // namespace mletypingbench
