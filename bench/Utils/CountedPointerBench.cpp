// Copying and destroying a shared handle: CountedPointer over an intrusive count against std::shared_ptr (the
// reference) in the same run. Each iteration makes one copy of a live handle and destroys it again.
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>

#include "Utils/Values/SmartBody.h"

namespace {

// libstdc++'s shared_ptr uses plain increments while the process has never started a second thread. The
// runtime always runs thread pools, so start (and join) one thread before the benchmarks run: both holders
// then pay for atomic counts, as they do in the application.
[[maybe_unused]] const bool processIsMultiThreaded = [] {
    std::thread([] {}).join();
    return true;
}();

struct Counted : CountedBody {
    int value = 1;
};
struct Plain {
    int value = 1;
};

void BM_CountedPointerCopyDestroy(benchmark::State& state) {
    CountedPointer<Counted> original(new Counted);
    for (auto _ : state) {
        CountedPointer<Counted> copy(original);
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_CountedPointerCopyDestroy);

void BM_SharedPtrCopyDestroy(benchmark::State& state) {
    auto original = std::make_shared<Plain>();
    for (auto _ : state) {
        std::shared_ptr<Plain> copy(original);
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_SharedPtrCopyDestroy);

} // namespace
