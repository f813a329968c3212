// Array creation: 100,000 int arrays of 16 elements through the interpreter's handle table, every other one
// freed at once so that every other handle stays live while the rest are made, against new/delete of the same
// storage in the same pattern.
#include <benchmark/benchmark.h>

#include <vector>

#include "Interp/Machine/Interpreter.h"
#include "Support/BenchRatios.h"
#include "Utils/Log/AppLog.h"

namespace {

constexpr int kArrays = 100000;
constexpr uint32_t kElements = 16;

void BM_ArrayCreationHandles(benchmark::State& state) {
    AppLog::setMaxLogLevel(-1);
    Interpreter machine;
    std::vector<int> live;
    live.reserve(kArrays / 2);
    for (auto _ : state) {
        for (int i = 0; i < kArrays; ++i) {
            const int handle = machine.NewArray(kElements, Interpreter::kInt);
            if (i % 2 == 0)
                live.push_back(handle);
            else
                machine.FreeHandle(handle);
        }
        for (int handle : live)
            machine.FreeHandle(handle);
        live.clear();
        machine.m_nextHandle = 1;
    }
}

void BM_ArrayCreationNewDelete(benchmark::State& state) {
    std::vector<uint32_t*> live;
    live.reserve(kArrays / 2);
    for (auto _ : state) {
        for (int i = 0; i < kArrays; ++i) {
            auto* storage = new uint32_t[kElements]();
            benchmark::DoNotOptimize(storage);
            if (i % 2 == 0)
                live.push_back(storage);
            else
                delete[] storage;
        }
        for (uint32_t* storage : live)
            delete[] storage;
        live.clear();
    }
}

} // namespace

BENCHMARK(BM_ArrayCreationHandles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayCreationNewDelete)->Unit(benchmark::kMillisecond);
const benchratio::Pair arrayCreationPair("BM_ArrayCreationHandles", "BM_ArrayCreationNewDelete");
