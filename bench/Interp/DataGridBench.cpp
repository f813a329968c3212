// A script pasting a 1000 x 100 block of tab-separated text into a data grid and copying it back out
// (DataGrid.pasteData and DataGrid.copyData through the interpreter), against a memchr split of the same text
// into the same cells, in the same run. javac compiles the script; the test converter makes the containers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "AppFramework/Framework/SceneGraph/IDataTable.h"
#include "Interp/Classes/JClass.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/ScriptBench.h"
#include "Net/Transport/NetApp.h"
#include "Support/BenchRatios.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"

namespace {

constexpr int kGridBenchRows = 1000;
constexpr int kGridBenchColumns = 100;

// The script returns the length of the copied text, which lets the benchmark check the round trip
// without reading the cells.
const char* const kGridBenchJava = R"(
import com.orrindal.DataGrid;

public class GridBench {
    static int run(int grid, String text, int rows, int columns) {
        DataGrid.pasteData(grid, 0, 0, text);
        return DataGrid.copyData(grid, 0, 0, rows, columns).length();
    }
}
)";

// Cells of 1 to 8 letters and digits, rows ended by "\r\n".
std::string gridBenchText() {
    // The seed is fixed, so the text is the same on every run. Bits 16 to 18 of the seed give a
    // cell's length, and shifts by 0, 3, 6 and so on give its characters, all from a to z, so no
    // cell can contain a separator. The first seed is 1397464464: 21323 % 8 = 3 gives length 4,
    // and the cell is "geku".
    std::string text;
    uint32_t seed = 83;
    for (int r = 0; r < kGridBenchRows; ++r) {
        for (int c = 0; c < kGridBenchColumns; ++c) {
            if (c > 0)
                text += '\t';
            seed = seed * 1103515245u + 12345u;
            const int length = 1 + int((seed >> 16) % 8);
            for (int k = 0; k < length; ++k)
                text += char('a' + (seed >> (k * 3)) % 26);
        }
        text += "\r\n";
    }
    return text;
}

struct GridBenchSetup {
    benchscript::CompiledScript script{"gridBench",
                                       "GridBench",
                                       kGridBenchJava,
                                       {"GridBench", "com/orrindal/DataGrid", "com/orrindal/NativeResource",
                                        "kex/lang/Object", "kex/lang/String"}};
    std::string text = gridBenchText();
};

// Built on the first call and kept, so the script is compiled once, outside the timed loops, and
// both benchmarks split the very same text.
GridBenchSetup& gridBenchSetup() {
    static GridBenchSetup setup;
    return setup;
}

void BM_ScriptPasteAndCopyGrid(benchmark::State& state) {
    AppLog::setMaxLogLevel(-1);
    NetApp::sm_usePackFiles = true;
    GridBenchSetup& setup = gridBenchSetup();
    if (!setup.script.ok) {
        state.SkipWithError("javac or the converter failed");
        return;
    }
    Interpreter machine;
    if (!machine.InitInterpreter(nullptr)) {
        state.SkipWithError("the interpreter did not start");
        return;
    }
    machine.m_loader.InitStringClass();
    IDataGridNode grid;
    // The script knows the grid only by this integer handle, while the grid itself lives on this
    // stack frame and must outlast every call below.
    const int handle =
        machine.m_native->m_resources.getHandle(static_cast<ISceneGNode*>(&grid), ScriptHandles::kNode);
    const QXString<char>* cls = UniqueString::Get("GridBench");
    const QXString<char>* run = UniqueString::Get("run");
    // The order follows the parameters of run: grid, text, rows, columns. The list is built once,
    // so the copy of the text into a QXString is not timed.
    const std::vector<IVariant> args = {IVariant(handle), IVariant(QXString<char>(setup.text)),
                                        IVariant(kGridBenchRows), IVariant(kGridBenchColumns)};
    int64_t copied = 0;
    // Every pass pastes at cell 0, 0 of the same grid, so from the second pass on the cells
    // already hold this text.
    for (auto _ : state)
        copied += machine.InvokeStaticMethod(cls, run, args, true).toInt32();
    // The generated text ends its last row with "\r\n" but the copied text is expected without it,
    // hence two characters fewer per iteration.
    if (copied != int64_t(state.iterations()) * int64_t(setup.text.size() - 2))
        state.SkipWithError("the block did not come back whole");
    benchmark::DoNotOptimize(copied);
}
BENCHMARK(BM_ScriptPasteAndCopyGrid)->Unit(benchmark::kMillisecond);

void BM_MemchrSplitGrid(benchmark::State& state) {
    const std::string& text = gridBenchSetup().text;
    size_t cells = 0;
    for (auto _ : state) {
        std::vector<std::vector<std::string>> rows;
        const char* at = text.data();
        const char* end = at + text.size();
        while (at < end) {
            // The row's end is found first, so that the tab search below cannot run into the next
            // row. For "ab\tc\r\n" the end is at 4: the tab at 2 closes "ab", the next search
            // finds none and "c" runs to the end, and the following row starts at 6.
            const char* lineEnd = static_cast<const char*>(std::memchr(at, '\r', size_t(end - at)));
            if (lineEnd == nullptr)
                lineEnd = end;
            std::vector<std::string>& row = rows.emplace_back();
            while (true) {
                const char* tab = static_cast<const char*>(std::memchr(at, '\t', size_t(lineEnd - at)));
                const char* cellEnd = tab != nullptr ? tab : lineEnd;
                // Each cell is copied into a string of its own, and the rows are destroyed within
                // the iteration, so allocating and freeing them is timed too.
                row.emplace_back(at, size_t(cellEnd - at));
                if (tab == nullptr)
                    break;
                at = tab + 1;
            }
            at = lineEnd + 2;
        }
        // The first row's width stands for all rows, as the generator gives each 100 cells: 1000 *
        // 100 = 100,000 per pass.
        cells += rows.size() * rows[0].size();
        benchmark::DoNotOptimize(rows);
    }
    benchmark::DoNotOptimize(cells);
}
BENCHMARK(BM_MemchrSplitGrid)->Unit(benchmark::kMillisecond);

const benchratio::Pair gridBenchPair("BM_ScriptPasteAndCopyGrid", "BM_MemchrSplitGrid");

} // namespace
