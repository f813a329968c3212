// 256 MiB through a 64 KiB mirrored ring between a producer and a consumer thread, in random chunk sizes of
// up to 16 KiB on each side, against one thread copying the same bytes in the same chunks with memcpy, in the
// same run. The argument is the size of the source and target blocks both read from and write to: 256 MiB
// (every byte has a place of its own, the pair the ratio is judged by) and 1 MiB (cycled, so that the copy
// runs from the caches: the ring's cost of handing bytes from one core to the other, unhidden). A bare
// hand-over of the same chunks between two threads shows what of that any hand-over pays.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Support/BenchRatios.h"

#include "AudioEngineMix/Source/utils/StreamingRingBuffer.h"

namespace {

constexpr size_t kTotal = 256u << 20;
constexpr unsigned kRingBytes = 64u << 10;
constexpr unsigned kMaxChunk = 16u << 10;

std::vector<unsigned> chunkSizes(unsigned seed) {
    std::mt19937 random(seed);
    std::vector<unsigned> sizes;
    size_t sum = 0;
    while (sum < kTotal) {
        const unsigned chunk =
            static_cast<unsigned>(std::min<size_t>(1 + random() % kMaxChunk, kTotal - sum));
        sizes.push_back(chunk);
        sum += chunk;
    }
    return sizes;
}

// Spins briefly, then gives the processor away: on a busy machine the other side may not be running.
void waitABit(unsigned& spins) {
    if (++spins < 64)
        __builtin_ia32_pause();
    else
        std::this_thread::yield();
}

void BM_MirroredRingTwoThreads(benchmark::State& state) {
    const std::vector<unsigned> writes = chunkSizes(1), reads = chunkSizes(2);
    const size_t kBlock = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> source(kBlock, 0x5A), target(kBlock, 0);
    for (auto _ : state) {
        QXAudio::StreamingRingBuffer ring(kRingBytes, false);
        std::thread producer([&] {
            unsigned spins = 0;
            size_t offset = 0;
            for (unsigned chunk : writes) {
                while (chunk > 0) { // what does not fit now goes in as room appears
                    QXAudio::validStreamingRange range;
                    ring.GetWritingRange(range);
                    const unsigned part = std::min(range.length, chunk);
                    if (part == 0) {
                        waitABit(spins);
                        continue;
                    }
                    spins = 0;
                    memcpy(range.data, source.data() + offset % (kBlock - kMaxChunk), part);
                    ring.CommitWrite(static_cast<int>(part));
                    offset += part;
                    chunk -= part;
                }
            }
        });
        unsigned spins = 0;
        size_t offset = 0;
        size_t index = 0;
        while (offset < kTotal) {
            QXAudio::validStreamingRange range;
            ring.GetReadingRange(range);
            const unsigned chunk = std::min(range.length, reads[index]);
            if (chunk == 0) {
                waitABit(spins);
                continue;
            }
            spins = 0;
            memcpy(target.data() + offset % (kBlock - kMaxChunk), range.data, chunk);
            ring.CommitRead(static_cast<int>(chunk));
            offset += chunk;
            index = (index + 1) % reads.size(); // a chunk cut short by the range is not made up
        }
        producer.join();
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}

// The least a hand-over between two threads costs, for comparison: the same chunks through a plain 64 KiB
// array, each side publishing only its own running count (no shared counter changed by both, no mirroring:
// a chunk that wraps is copied in two pieces). What this costs beyond one thread's memcpy is the bytes going
// from one core's caches to the other's. With `SharedFill` the two sides keep instead one count of the bytes
// in the array, which each changes with an atomic add (the ring's own design: one fill count, on a cache line
// both cores write): what that counter alone adds to a hand-over. With `Mirrored` the array is the ring's own
// kind of storage, made for each run as the ring makes it (one file mapped twice, back to back), so that a
// chunk that wraps is one copy: the ring's algorithm without the ring's class, which shows whether the
// mapping or the class's code costs what the ring pays beyond the shared count.
template <bool SharedFill, bool Mirrored = false> void handOverTwoThreads(benchmark::State& state) {
    const std::vector<unsigned> writes = chunkSizes(1), reads = chunkSizes(2);
    const size_t kBlock = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> source(kBlock, 0x5A), target(kBlock, 0);
    std::vector<unsigned char> ring(kRingBytes);
    struct alignas(64) Count {
        std::atomic<size_t> value{0};
    };
    for (auto _ : state) {
        Count written, read, fill;
        Platform::MirroredMemory mirror;
        unsigned char* storage = ring.data();
        if (Mirrored) {
            mirror = Platform::createMirroredMemory(kRingBytes);
            if (!mirror.base) {
                state.SkipWithError("no mirrored memory");
                break;
            }
            storage = mirror.base;
        }
        std::thread producer([&] {
            unsigned spins = 0;
            size_t offset = 0;
            for (unsigned chunk : writes) {
                while (chunk > 0) {
                    const size_t used = SharedFill ? fill.value.load(std::memory_order_acquire)
                                                   : offset - read.value.load(std::memory_order_acquire);
                    const unsigned part = static_cast<unsigned>(std::min<size_t>(kRingBytes - used, chunk));
                    if (part == 0) {
                        waitABit(spins);
                        continue;
                    }
                    spins = 0;
                    const size_t at = offset % kRingBytes;
                    const size_t first = Mirrored ? part : std::min<size_t>(part, kRingBytes - at);
                    const unsigned char* from = source.data() + offset % (kBlock - kMaxChunk);
                    memcpy(storage + at, from, first);
                    if (!Mirrored)
                        memcpy(storage, from + first, part - first);
                    offset += part;
                    if (SharedFill)
                        fill.value.fetch_add(part, std::memory_order_acq_rel);
                    else
                        written.value.store(offset, std::memory_order_release);
                    chunk -= part;
                }
            }
        });
        unsigned spins = 0;
        size_t offset = 0;
        size_t index = 0;
        while (offset < kTotal) {
            const size_t ready = SharedFill ? fill.value.load(std::memory_order_acquire)
                                            : written.value.load(std::memory_order_acquire) - offset;
            const unsigned chunk = static_cast<unsigned>(std::min<size_t>(ready, reads[index]));
            if (chunk == 0) {
                waitABit(spins);
                continue;
            }
            spins = 0;
            const size_t at = offset % kRingBytes;
            const size_t first = Mirrored ? chunk : std::min<size_t>(chunk, kRingBytes - at);
            unsigned char* to = target.data() + offset % (kBlock - kMaxChunk);
            memcpy(to, storage + at, first);
            if (!Mirrored)
                memcpy(to + first, storage, chunk - first);
            offset += chunk;
            if (SharedFill)
                fill.value.fetch_sub(chunk, std::memory_order_acq_rel);
            else
                read.value.store(offset, std::memory_order_release);
            index = (index + 1) % reads.size();
        }
        producer.join();
        if (Mirrored)
            Platform::releaseMirroredMemory(mirror);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}

void BM_BareHandOverTwoThreads(benchmark::State& state) {
    handOverTwoThreads<false>(state);
}

void BM_SharedFillHandOverTwoThreads(benchmark::State& state) {
    handOverTwoThreads<true>(state);
}

void BM_SharedFillMirroredHandOverTwoThreads(benchmark::State& state) {
    handOverTwoThreads<true, true>(state);
}

void BM_MemcpyOneThread(benchmark::State& state) {
    const std::vector<unsigned> writes = chunkSizes(1);
    const size_t kBlock = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> source(kBlock, 0x5A), target(kBlock, 0);
    for (auto _ : state) {
        size_t offset = 0;
        for (unsigned chunk : writes) {
            const size_t at = offset % (kBlock - kMaxChunk);
            memcpy(target.data() + at, source.data() + at, chunk);
            offset += chunk;
        }
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}

} // namespace

BENCHMARK(BM_MirroredRingTwoThreads)
    ->Arg(256 << 20)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BareHandOverTwoThreads)
    ->Arg(256 << 20)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SharedFillHandOverTwoThreads)
    ->Arg(256 << 20)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SharedFillMirroredHandOverTwoThreads)
    ->Arg(256 << 20)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MemcpyOneThread)->Arg(256 << 20)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
const benchratio::Pair ringPair("BM_MirroredRingTwoThreads/268435456/real_time",
                                "BM_MemcpyOneThread/268435456/real_time");
const benchratio::Pair ringCachedPair("BM_MirroredRingTwoThreads/1048576/real_time",
                                      "BM_MemcpyOneThread/1048576/real_time");
const benchratio::Pair bareCachedPair("BM_BareHandOverTwoThreads/1048576/real_time",
                                      "BM_MemcpyOneThread/1048576/real_time");
const benchratio::Pair ringOverBarePair("BM_MirroredRingTwoThreads/1048576/real_time",
                                        "BM_BareHandOverTwoThreads/1048576/real_time");
// The same two rows at 256 MiB: what any hand-over of these chunks costs there, and the ring against it.
const benchratio::Pair barePair("BM_BareHandOverTwoThreads/268435456/real_time",
                                "BM_MemcpyOneThread/268435456/real_time");
const benchratio::Pair ringOverBareFullPair("BM_MirroredRingTwoThreads/268435456/real_time",
                                            "BM_BareHandOverTwoThreads/268435456/real_time");
// The hand-over with the ring's one shared fill count, against one memcpy and the ring against it.
const benchratio::Pair sharedFillPair("BM_SharedFillHandOverTwoThreads/268435456/real_time",
                                      "BM_MemcpyOneThread/268435456/real_time");
const benchratio::Pair ringOverSharedFillPair("BM_MirroredRingTwoThreads/268435456/real_time",
                                              "BM_SharedFillHandOverTwoThreads/268435456/real_time");
const benchratio::Pair ringOverSharedFillCachedPair("BM_MirroredRingTwoThreads/1048576/real_time",
                                                    "BM_SharedFillHandOverTwoThreads/1048576/real_time");
// The same hand-over on the ring's mirrored storage: the ring against it (its class's own share) and it
// against the hand-over on a plain array (the mapping's share).
const benchratio::Pair ringOverMirroredPair("BM_MirroredRingTwoThreads/268435456/real_time",
                                            "BM_SharedFillMirroredHandOverTwoThreads/268435456/real_time");
const benchratio::Pair
    mirroredOverSharedFillPair("BM_SharedFillMirroredHandOverTwoThreads/268435456/real_time",
                               "BM_SharedFillHandOverTwoThreads/268435456/real_time");
