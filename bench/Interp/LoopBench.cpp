// The interpreter loop on a loop-heavy program (a sieve, nested int arithmetic, field updates and a virtual
// call per iteration) run through RunMethod, against java -Xint timing the same method with System.nanoTime
// after a warm-up, in the same run. javac compiles the program; the test converter makes the containers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Interp/Classes/JClass.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/ScriptBench.h"
#include "Net/Transport/NetApp.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Stores/AssetFileHandle.h"
#include "Res/Stores/LocalStore.h"
#include "Support/BenchRatios.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace {

// Both benchmarks report the time of one LoopBench.run(20000) call, and loopBenchPair names the
// two for comparison. Each first calls loopBenchSetup(), which on first use compiles the two Java
// classes and runs a java process once; this happens ahead of the timed loops. BM_LoopRunMethod
// then executes the method for real in every iteration, while BM_LoopJavaInterpreted runs nothing
// and replays the average stored in javaNs. If any step of the setup fails, ok stays false and
// both skip.
constexpr int kLoopBenchN = 20000;

// The result adds up the prime count, x and acc, so it depends on all three parts of the work. The
// array has n + 1 elements because the sieve indexes n itself, and at n = 20000 the start value i
// * 2 reaches at most 40000, far from int overflow.
const char* const kLoopBenchJava = R"(
public class LoopBench {
    int acc;
    int step(int v) { return v ^ (v >>> 3); }
    static int run(int n) {
        LoopBench self = new LoopBench();
        boolean[] composite = new boolean[n + 1];
        int count = 0;
        for (int i = 2; i <= n; i++) {
            if (!composite[i]) {
                count++;
                for (int j = i * 2; j <= n; j += i) composite[j] = true;
            }
        }
        int x = 0;
        for (int i = 0; i < n; i++) {
            for (int k = 0; k < 4; k++) x = x * 31 + (i ^ k) - (x >> 7);
            self.acc += self.step(x);
        }
        return count + x + self.acc;
    }
}
)";

// 50 untimed runs come first, then 200 timed ones whose average in whole nanoseconds is the only
// thing printed to standard output. The sink goes to standard error, where it keeps the results in
// use without disturbing the number that is parsed.
const char* const kLoopBenchMain = R"(
public class LoopBenchMain {
    public static void main(String[] args) {
        int n = Integer.parseInt(args[0]);
        int sink = 0;
        for (int i = 0; i < 50; i++) sink += LoopBench.run(n);
        int reps = 200;
        long start = System.nanoTime();
        for (int i = 0; i < reps; i++) sink += LoopBench.run(n);
        long end = System.nanoTime();
        System.out.println((end - start) / reps);
        System.err.println(sink);
    }
}
)";

// Returns what the command writes to standard output, joined from reads of at most 255 characters.
// A pipe that does not open gives an empty string, and the exit status is not passed on, so
// callers judge by the text.
std::string loopBenchRun(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        out += buffer;
    pclose(pipe);
    return out;
}

struct LoopBenchSetup {
    // Declared first so that the sources are compiled before the constructor body uses script.dir
    // as the class path. LoopBenchMain is compiled but missing from the list to convert, as only
    // java runs it.
    benchscript::CompiledScript script{"loopBench",
                                       {{"LoopBench", kLoopBenchJava}, {"LoopBenchMain", kLoopBenchMain}},
                                       {"LoopBench", "kex/lang/Object", "kex/lang/String"}};
    double javaNs = 0;
    bool ok = false;

    LoopBenchSetup() {
        if (!script.ok)
            return;
        // atof turns empty or non-numeric output into 0, so a java that is missing or stops early
        // leaves ok false through the check below.
        javaNs = std::atof(loopBenchRun("java -Xint -cp " + script.dir + " LoopBenchMain " +
                                        std::to_string(kLoopBenchN) + " 2>/dev/null")
                               .c_str());
        ok = javaNs > 0;
    }
};

LoopBenchSetup& loopBenchSetup() {
    // The static local is built on the first call and then shared, so compiling and the java run
    // happen once per process. Its script also keeps the class folder until exit.
    static LoopBenchSetup setup;
    return setup;
}

void BM_LoopRunMethod(benchmark::State& state) {
    AppLog::setMaxLogLevel(-1);
    NetApp::sm_usePackFiles = true;
    if (!loopBenchSetup().ok) {
        state.SkipWithError("javac, java or the converter failed");
        return;
    }
    Interpreter machine;
    machine.m_loader.InitStringClass();
    const ClsVerList none;
    JClass* cls = machine.m_loader.LoadClassFile(UniqueString::Get("LoopBench"), none);
    // A class that did not load would make every run a no-op: no time is reported for that.
    if (cls == nullptr) {
        state.SkipWithError("the class LoopBench did not load");
        return;
    }
    machine.m_loader.LoadDependentClasses(cls, none);
    const QXString<char>* run = UniqueString::Get("run");
    const QXString<char>* types = UniqueString::Get("I");
    int sink = 0;
    for (auto _ : state) {
        try {
            sink += machine.RunMethod(cls, 0, run, types, {kLoopBenchN}, true).toInt32();
        } catch (const IException& e) {
            state.SkipWithError(("LoopBench.run failed: " + std::string(e.toString())).c_str());
            return;
        }
        // There is no collector yet: free what the run made.
        for (uint32_t h = 1; h < machine.m_handleCount; ++h)
            machine.FreeHandle(int(h));
    }
    if (sink == 0)
        state.SkipWithError("LoopBench.run gave no result");
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_LoopRunMethod)->Unit(benchmark::kMicrosecond);

void BM_LoopJavaInterpreted(benchmark::State& state) {
    if (!loopBenchSetup().ok) {
        state.SkipWithError("javac, java or the converter failed");
        return;
    }
    // SetIterationTime takes seconds: an average of 5,000,000 ns is reported as 0.005 s.
    // UseManualTime in the registration makes this value count instead of the time the empty loop
    // takes.
    for (auto _ : state)
        state.SetIterationTime(loopBenchSetup().javaNs / 1e9);
}
BENCHMARK(BM_LoopJavaInterpreted)->UseManualTime()->Unit(benchmark::kMicrosecond);

const benchratio::Pair loopBenchPair("BM_LoopRunMethod", "BM_LoopJavaInterpreted");

} // namespace
