// A system native as scripts call it: a javac-compiled loop calling Variant.isNull (a native that does next to
// nothing) 10^6 times through the interpreter, against the same loop calling a static script method of the same
// shape; and the handle table's getPointer by kind (1,000 live handles) against an unlocked unordered_map find of
// the same size, in the same run.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "Interp/Classes/JClass.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/ScriptBench.h"
#include "Interp/Native/SystemNatives.h"
#include "Net/Transport/NetApp.h"
#include "Support/BenchRatios.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"

namespace {

// Passed to the script loops as n. With a million passes a run, 1 ms of measured time is 1 ns a
// pass.
constexpr int kSystemBenchCalls = 1000000;

const char* const kSystemBenchJava = R"(
import com.orrindal.Variant;

public class SystemBench {
    static boolean isNull(int v) { return v > 0; }
    static int nativeLoop(int n, int v) {
        int count = 0;
        for (int i = 0; i < n; i++) if (Variant.isNull(v)) count++;
        return count;
    }
    static int scriptLoop(int n, int v) {
        int count = 0;
        for (int i = 0; i < n; i++) if (SystemBench.isNull(v)) count++;
        return count;
    }
}
)";

benchscript::CompiledScript& systemBenchSetup() {
    static benchscript::CompiledScript script("systemBench", "SystemBench", kSystemBenchJava,
                                              {"SystemBench", "com/orrindal/Variant", "kex/lang/Object",
                                               "kex/lang/String"});
    return script;
}

// Shared body of both loop benchmarks: `loop` names the static method to run, and all else is set
// up alike, so the two times differ by the callee inside the loop.
void systemBenchLoop(benchmark::State& state, const char* loop) {
    AppLog::setMaxLogLevel(-1);
    NetApp::sm_usePackFiles = true;
    if (!systemBenchSetup().ok) {
        state.SkipWithError("javac or the converter failed");
        return;
    }
    Interpreter machine;
    JClass* cls = benchscript::loadScriptClass(machine, "SystemBench");
    const ClsVerList none;
    // Loaded before the timing, so that a Variant class that cannot be loaded ends the benchmark
    // with an error first.
    JClass* variant = machine.m_loader.LoadClassFile(UniqueString::Get("com.orrindal.Variant"), none);
    if (cls == nullptr || variant == nullptr) {
        state.SkipWithError("the classes did not load");
        return;
    }
    auto* value = new IVariant();
    const int32_t handle = machine.m_native->m_resources.getScriptOwnedHandle(value, ScriptHandles::kVariant);
    const QXString<char>* method = UniqueString::Get(loop);
    // One letter for each int parameter, n and v; the variant travels as its handle, a plain int
    // to the script.
    const QXString<char>* types = UniqueString::Get("II");
    // A run adds at most 1,000,000, so the int has room for 2,147 iterations.
    int sink = 0;
    for (auto _ : state)
        sink += machine.RunMethod(cls, 0, method, types, {kSystemBenchCalls, handle}, true).toInt32();
    benchmark::DoNotOptimize(sink);
    // The average count of true answers in a run. For scriptLoop with a positive handle it is
    // 1,000,000, as v > 0 holds on each pass.
    state.counters["true_per_run"] = double(sink) / double(state.iterations());
}

void BM_SystemNativeIsNullLoop(benchmark::State& state) {
    systemBenchLoop(state, "nativeLoop");
}
void BM_SystemScriptIsNullLoop(benchmark::State& state) {
    systemBenchLoop(state, "scriptLoop");
}

constexpr int kSystemBenchHandles = 1000;

// `values` owns the variants and the table is given raw pointers to them. When the vector grows it
// moves the unique_ptrs, not the variants, so the addresses already handed over stay valid.
void BM_HandleGetPointer(benchmark::State& state) {
    NativeInterface::NativeResource table;
    std::vector<std::unique_ptr<IVariant>> values;
    for (int i = 0; i < kSystemBenchHandles; ++i) {
        values.push_back(std::make_unique<IVariant>(i));
        table.getHandle(values.back().get(), ScriptHandles::kVariant);
    }
    // Not a value kept from getHandle: 500 relies on the new table having given out that number
    // among its 1,000.
    const int32_t handle = kSystemBenchHandles / 2;
    for (auto _ : state)
        benchmark::DoNotOptimize(table.getPointer<ScriptHandles::kVariant>(handle));
}

void BM_UnorderedMapFind(benchmark::State& state) {
    std::vector<std::unique_ptr<IVariant>> values;
    std::unordered_map<int32_t, const void*> table;
    for (int i = 0; i < kSystemBenchHandles; ++i) {
        values.push_back(std::make_unique<IVariant>(i));
        // Keys run from 1 to 1,000, so the search for 500 finds the variant made with i = 499.
        table[i + 1] = values.back().get();
    }
    const int32_t handle = kSystemBenchHandles / 2;
    for (auto _ : state) {
        auto it = table.find(handle);
        benchmark::DoNotOptimize(it != table.end() ? it->second : nullptr);
    }
}

// The names are plain strings and must stay equal to those of the functions registered below.
const benchratio::Pair systemBenchLoopPair("BM_SystemNativeIsNullLoop", "BM_SystemScriptIsNullLoop");
const benchratio::Pair systemBenchHandlePair("BM_HandleGetPointer", "BM_UnorderedMapFind");

} // namespace

BENCHMARK(BM_SystemNativeIsNullLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SystemScriptIsNullLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandleGetPointer);
BENCHMARK(BM_UnorderedMapFind);
