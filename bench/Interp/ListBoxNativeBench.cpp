// A script filling one list box: a javac-compiled loop making 10,000 ListBox.appendItem calls through the
// interpreter (the native resolves the receiver through the handle table, reads the script String and
// appends the row), against UIListBox::AppendItemTabDel called directly with the same texts in the same
// order, in the same run. Each pass starts from an empty two-column list box. A second script loop passes
// String literals straight to the native (a new String at every evaluation), against the same reference.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "AppFramework/UI/ListBox/UIListBox.h"
#include "Interp/Classes/JClass.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/ScriptBench.h"
#include "Net/Transport/NetApp.h"
#include "Support/BenchRatios.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"

namespace {

constexpr int kListBenchRows = 10000;

// The texts, taken in turn (row i gets text i % 4) by the script and by the reference.
const char* const kListBenchTexts[] = {"Anna\tLesson 1: counting", "Ben\tLesson 2: shapes",
                                       "Chloe\tLesson 3: colours", "Dev\tLesson 4: letters"};

// The texts are made once (prepare) and kept in a static array, as a script keeps its constant rows: every
// evaluation of a String literal makes a new String, and that cost is the interpreter's, not the native's.
const char* const kListBenchJava = R"(
import com.orrindal.ListBox;

public class ListBench {
    static String[] texts;
    static int prepare() {
        texts = new String[] {"Anna\tLesson 1: counting", "Ben\tLesson 2: shapes",
                              "Chloe\tLesson 3: colours", "Dev\tLesson 4: letters"};
        return texts.length;
    }
    static int fill(int lb, int n) {
        String[] rows = texts;
        int last = 0;
        for (int i = 0; i < n; i++)
            last = ListBox.appendItem(lb, rows[i & 3]);
        return last;
    }
    static int fillLiterals(int lb, int n) {
        int last = 0;
        for (int i = 0; i < n; i++) {
            switch (i & 3) {
            case 0: last = ListBox.appendItem(lb, "Anna\tLesson 1: counting"); break;
            case 1: last = ListBox.appendItem(lb, "Ben\tLesson 2: shapes"); break;
            case 2: last = ListBox.appendItem(lb, "Chloe\tLesson 3: colours"); break;
            default: last = ListBox.appendItem(lb, "Dev\tLesson 4: letters"); break;
            }
        }
        return last;
    }
}
)";

benchscript::CompiledScript& listBenchScript() {
    static benchscript::CompiledScript script("listBench", "ListBench", kListBenchJava,
                                              {"ListBench", "com/orrindal/ListBox", "com/orrindal/FontStyle",
                                               "kex/lang/Object", "kex/lang/String"});
    return script;
}

// Runs one of the script's fill methods ("fill" with the kept texts, "fillLiterals" with literals) per pass.
void runScriptAppendItems(benchmark::State& state, const char* fill) {
    AppLog::setMaxLogLevel(-1);
    NetApp::sm_usePackFiles = true;
    if (!listBenchScript().ok) {
        state.SkipWithError("javac or the converter failed");
        return;
    }
    Interpreter machine;
    JClass* cls = benchscript::loadScriptClass(machine, "ListBench");
    if (cls == nullptr) {
        state.SkipWithError("the class did not load");
        return;
    }
    UIListBox list("List");
    list.SetNumberOfColumns(2);
    const int32_t handle = machine.m_native->m_resources.getHandle(&list, ScriptHandles::kNode);
    if (machine.RunMethod(cls, 0, UniqueString::Get("prepare"), UniqueString::Get(""), {}, true).toInt32() !=
        4) {
        state.SkipWithError("the script's texts were not made");
        return;
    }
    const QXString<char>* method = UniqueString::Get(fill);
    const QXString<char>* types = UniqueString::Get("II");
    int sink = 0;
    for (auto _ : state) {
        list.ClearContents();
        sink += machine.RunMethod(cls, 0, method, types, {handle, kListBenchRows}, true).toInt32();
        // As the runtime does at the end of every frame: collect once the objects made pass the threshold.
        machine.CheckMemSizeAndInvokeGC(false);
    }
    QXString<wchar_t> lastCell;
    if (list.GetNumberOfRows() == unsigned(kListBenchRows))
        list.GetCell(unsigned(kListBenchRows) - 1, 1, lastCell);
    if (list.GetNumberOfRows() != unsigned(kListBenchRows))
        state.SkipWithError("the script did not fill the list box");
    else if (lastCell != QXString<wchar_t>(L"Lesson 4: letters"))
        state.SkipWithError("the script filled the wrong texts");
    benchmark::DoNotOptimize(sink);
}

void BM_ScriptAppendItemTenThousand(benchmark::State& state) {
    runScriptAppendItems(state, "fill");
}

void BM_ScriptAppendLiteralTenThousand(benchmark::State& state) {
    runScriptAppendItems(state, "fillLiterals");
}

void BM_AppendItemTabDelTenThousand(benchmark::State& state) {
    UIListBox list("List");
    list.SetNumberOfColumns(2);
    std::vector<QXString<char>> texts;
    for (const char* text : kListBenchTexts)
        texts.emplace_back(text);
    unsigned sink = 0;
    for (auto _ : state) {
        list.ClearContents();
        for (int i = 0; i < kListBenchRows; ++i)
            sink += list.AppendItemTabDel(texts[size_t(i) & 3], nullptr);
    }
    benchmark::DoNotOptimize(sink);
}

// One run is short: on a busy machine, compare the medians of --benchmark_repetitions=9 as well.
BENCHMARK(BM_ScriptAppendItemTenThousand)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptAppendLiteralTenThousand)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendItemTabDelTenThousand)->Iterations(20)->Unit(benchmark::kMillisecond);
const benchratio::Pair listBoxNativePair("BM_ScriptAppendItemTenThousand/iterations:20",
                                         "BM_AppendItemTabDelTenThousand/iterations:20");
const benchratio::Pair listBoxLiteralPair("BM_ScriptAppendLiteralTenThousand/iterations:20",
                                          "BM_AppendItemTabDelTenThousand/iterations:20");

} // namespace
