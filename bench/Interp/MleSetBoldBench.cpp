// A script styling a whole multi-line edit: a javac-compiled loop making 20 MultiLineEdit.setBold calls,
// bold on and off in turn, over all 10,000 characters of a version-2 edit (the native resolves the edit,
// reads and clamps the selection object and hands an MLESetBoldCommand to the edit's ExecuteCommand, which
// saves the runs' old marks, sets the new one and lays the column out again), against the same 20
// MLESetBoldCommand objects executed directly on the same edit, in the same run (target: within 1.2x).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/Text/Edit/MleSelectionCommands.h"
#include "AppFramework/Text/Edit/UIMultiLineEdit.h"
#include "Interp/Classes/JClass.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/ScriptBench.h"
#include "Net/Transport/NetApp.h"
#include "Support/BenchRatios.h"
#include "TestSupport/StillVideoCard.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"

namespace {

constexpr int kBoldChars = 10000;
constexpr int kBoldCalls = 20;

const char* const kBoldBenchJava = R"(
import com.orrindal.MultiLineEdit;
import com.orrindal.TSelection;

public class BoldBench {
    static TSelection all;
    static int prepare(int n) {
        all = new TSelection();
        all.m_startx = 0;
        all.m_stopx = n;
        return n;
    }
    static int toggle(int e, int calls) {
        TSelection s = all;
        for (int i = 0; i < calls; i++)
            MultiLineEdit.setBold(e, (i & 1) == 0, s);
        return calls;
    }
}
)";

benchscript::CompiledScript& boldScript() {
    static benchscript::CompiledScript script(
        "boldBench", "BoldBench", kBoldBenchJava,
        {"BoldBench", "kex/lang/Object", "kex/lang/String", "com/orrindal/MultiLineEdit",
         "com/orrindal/TSelection", "com/orrindal/FontDesc", "com/orrindal/FontStyle", "com/orrindal/Color",
         "com/orrindal/Rect", "com/orrindal/WordHitParams"});
    return script;
}

// A version-2 edit of 10,000 characters, 300 pixels wide, laid out, in the no-display graphics system. Its
// undo capacity stays 0, so every executed command is destroyed at once, for the script as for the reference.
struct BoldEdit {
    BoldEdit() {
        IGraphicsSystem::Instance()->Initialize({"Skia"}, new testsupport::StillVideoCard());
        ready = IGraphicsSystem::Instance()->SetNoDisplayMode(64, 32, kPix32) == 0;
        edit.SetWorldRect(tRect<float>(0, 0, 300, 1.0e6f), true);
        const std::wstring words = L"The quick brown fox jumps over the lazy dog, again and again! ";
        std::wstring text;
        while (text.size() < size_t(kBoldChars))
            text += words;
        text.resize(size_t(kBoldChars));
        edit.SetFormattedText(QXString<wchar_t>(text.begin(), text.end()));
        edit.content().updateIfDirty();
        ready = ready && edit.GetRange() == kBoldChars;
    }
    ~BoldEdit() { IGraphicsSystem::Instance()->Shutdown(); }

    UIMultiLineEdit edit{"Bench"};
    bool ready = false;
};

void BM_ScriptSetBoldWholeEdit(benchmark::State& state) {
    AppLog::setMaxLogLevel(-1);
    NetApp::sm_usePackFiles = true;
    if (!boldScript().ok) {
        state.SkipWithError("javac or the converter failed");
        return;
    }
    BoldEdit bench;
    Interpreter machine;
    JClass* cls = benchscript::loadScriptClass(machine, "BoldBench");
    if (!bench.ready || cls == nullptr) {
        state.SkipWithError("the edit or the script class is not ready");
        return;
    }
    const int32_t handle = machine.m_native->m_resources.getHandle(&bench.edit, ScriptHandles::kNode);
    if (machine.RunMethod(cls, 0, UniqueString::Get("prepare"), UniqueString::Get("I"), {kBoldChars}, true)
            .toInt32() != kBoldChars) {
        state.SkipWithError("the script's selection was not made");
        return;
    }
    const QXString<char>* method = UniqueString::Get("toggle");
    const QXString<char>* types = UniqueString::Get("II");
    int sink = 0;
    for (auto _ : state)
        sink += machine.RunMethod(cls, 0, method, types, {handle, kBoldCalls}, true).toInt32();
    // An even number of calls ends with the text plain again.
    if (sink != kBoldCalls * int(state.iterations()) ||
        bench.edit.content().activeColumn().GetBold(TSelection(0, kBoldChars)) != 0)
        state.SkipWithError("the script did not style the edit");
    benchmark::DoNotOptimize(sink);
}

void BM_SetBoldCommandWholeEdit(benchmark::State& state) {
    BoldEdit bench;
    if (!bench.ready) {
        state.SkipWithError("the edit is not ready");
        return;
    }
    UIMultiLineEdit& edit = bench.edit;
    int sink = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBoldCalls; ++i)
            sink += edit.ExecuteCommand(
                        std::make_unique<MLESetBoldCommand>(&edit, TSelection(0, kBoldChars), (i & 1) == 0))
                        ? 1
                        : 0;
    }
    benchmark::DoNotOptimize(sink);
}

// One run is short: on a busy machine, compare the medians of --benchmark_repetitions=9 as well.
BENCHMARK(BM_ScriptSetBoldWholeEdit)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetBoldCommandWholeEdit)->Iterations(10)->Unit(benchmark::kMillisecond);
const benchratio::Pair mleSetBoldPair("BM_ScriptSetBoldWholeEdit/iterations:10",
                                      "BM_SetBoldCommandWholeEdit/iterations:10");

} // namespace
