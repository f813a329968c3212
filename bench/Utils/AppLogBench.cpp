// The cost of a logging statement whose level is not wanted, next to an empty loop as the reference: such a
// statement only counts the event and tests the level.
#include <cstdio>

#include <benchmark/benchmark.h>

#include "Support/BenchRatios.h"

#include "Utils/Log/ALogger.h"
#include "Utils/Log/AppLog.h"

namespace {

class NullLogger : public ALogger {
public:
    NullLogger() : ALogger(0x1F, 0x1F) {} // up to warnings
    bool logMsg(int32_t, const QXString<char>&) override { return true; }
};

void EmptyLoop(benchmark::State& state) {
    for (auto _ : state)
        benchmark::ClobberMemory();
}
BENCHMARK(EmptyLoop);

// No logger registered: nothing but level 0 passes.
void DisabledLogNoLogger(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        QX_LOG(AppLog::kDebug, "Bench", "Bench", "disabled", "value " << i);
        ++i;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(DisabledLogNoLogger);

// A logger that takes warnings and more severe levels; the statement logs at debug.
void DisabledLogBelowLoggers(benchmark::State& state) {
    AppLog::addLogger(new NullLogger, "");
    int i = 0;
    for (auto _ : state) {
        QX_LOG(AppLog::kDebug, "Bench", "Bench", "disabled", "value " << i);
        ++i;
        benchmark::ClobberMemory();
    }
    AppLog::clearLoggers(AppLog::AllLoggers, "");
}
BENCHMARK(DisabledLogBelowLoggers);

// Each disabled statement against the empty loop: its cost per statement is the difference.
void printStatementCosts(const benchratio::Times& times) {
    auto reference = times.find("EmptyLoop");
    if (reference == times.end())
        return;
    for (const char* name : {"DisabledLogNoLogger", "DisabledLogBelowLoggers"}) {
        auto it = times.find(name);
        if (it == times.end())
            continue;
        std::printf("%s: %.2f ns per statement, empty loop %.2f ns, difference %.2f ns, ratio %.2f\n", name,
                    it->second, reference->second, it->second - reference->second,
                    reference->second > 0 ? it->second / reference->second : 0.0);
    }
}
const benchratio::Report statementCosts(&printStatementCosts);

} // namespace
