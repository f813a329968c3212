// Encoding and decoding Request messages against plain references in the same run:
// - a request holding a 16 MiB blob, written and read back, against memcpy of the same bytes;
// - a request holding a million small integers (a sequence of int), written, and read back from a sender of
//   the other byte order, against a plain loop that reverses the bytes of each integer.
// The shared main prints each benchmark's time against its reference's.
#include <algorithm>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "Support/BenchRatios.h"

#include "Net/Wire/Request.h"
#include "Utils/Storage/MemStorage.h"

namespace {

constexpr size_t kBlobBytes = 16u << 20;
constexpr size_t kIntegers = 1000000;

const ByteString& blob() {
    static const ByteString bytes = [] {
        ByteString b(kBlobBytes, 0);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<unsigned char>(i * 131 + (i >> 12));
        return b;
    }();
    return bytes;
}

const std::vector<int>& integers() {
    static const std::vector<int> values = [] {
        std::vector<int> v(kIntegers);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<int>(i % 1000) - 500;
        return v;
    }();
    return values;
}

ByteString blobMessage() {
    Request r("Download", "getNext");
    r << blob();
    r.makeHeaderFinal(false);
    return r.buffer().m_buffer;
}

// The message of the integers as a sender of the other byte order writes it: header numbers, the count and
// every integer reversed.
ByteString foreignIntegerMessage() {
    Request r("Supervisor", "getSchedule");
    r << integers();
    r.makeHeaderFinal(false);
    ByteString m = r.buffer().m_buffer;
    m[2] = static_cast<unsigned char>(1 - m[2]);
    for (size_t at : {size_t(4), size_t(8), size_t(12)})
        std::reverse(m.begin() + at, m.begin() + at + 4);
    const size_t count = r.headerLength() + 1;
    std::reverse(m.begin() + count, m.begin() + count + 4);
    for (size_t i = 0; i < kIntegers; ++i)
        std::reverse(m.begin() + count + 4 + 4 * i, m.begin() + count + 8 + 4 * i);
    return m;
}

void BM_EncodeBlobRequest(benchmark::State& state) {
    for (auto _ : state) {
        Request r("Download", "getNext");
        r << blob();
        r.makeHeaderFinal(false);
        benchmark::DoNotOptimize(r.buffer().m_buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlobBytes);
}

void BM_DecodeBlobRequest(benchmark::State& state) {
    MemStorage stored(blobMessage(), false);
    ByteString out;
    for (auto _ : state) {
        Request r(static_cast<Connection*>(nullptr));
        r.swapMemory(stored, ByteOrder(ByteOrder::sm_hostByteOrder));
        r >> out;
        benchmark::DoNotOptimize(out.data());
        r.swapMemory(stored, ByteOrder(ByteOrder::sm_hostByteOrder)); // the message goes back
    }
    if (out != blob())
        state.SkipWithError("decoded blob differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlobBytes);
}

void BM_MemcpyBlob(benchmark::State& state) {
    const ByteString& source = blob();
    ByteString target(kBlobBytes, 0);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), kBlobBytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlobBytes);
}

void BM_EncodeIntegerRequest(benchmark::State& state) {
    for (auto _ : state) {
        Request r("Supervisor", "getSchedule");
        r << integers();
        r.makeHeaderFinal(false);
        benchmark::DoNotOptimize(r.buffer().m_buffer.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kIntegers);
}

void BM_DecodeForeignIntegerRequest(benchmark::State& state) {
    MemStorage stored(foreignIntegerMessage(), false);
    std::vector<int> out;
    for (auto _ : state) {
        Request r(static_cast<Connection*>(nullptr));
        r.swapMemory(stored, ByteOrder(ByteOrder::sm_hostByteOrder));
        r >> out;
        benchmark::DoNotOptimize(out.data());
        r.swapMemory(stored, ByteOrder(ByteOrder::sm_hostByteOrder));
    }
    if (out != integers())
        state.SkipWithError("decoded integers differ");
    state.SetItemsProcessed(int64_t(state.iterations()) * kIntegers);
}

// The reference: each integer's bytes reversed into a buffer of the same size.
void BM_ByteSwapLoopIntegers(benchmark::State& state) {
    const std::vector<int>& source = integers();
    std::vector<uint32_t> target(kIntegers);
    for (auto _ : state) {
        for (size_t i = 0; i < kIntegers; ++i)
            target[i] = __builtin_bswap32(static_cast<uint32_t>(source[i]));
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kIntegers);
}

BENCHMARK(BM_EncodeBlobRequest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBlobRequest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyBlob)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeIntegerRequest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeForeignIntegerRequest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ByteSwapLoopIntegers)->Unit(benchmark::kMicrosecond);

const benchratio::Pair encodeBlob("BM_EncodeBlobRequest", "BM_MemcpyBlob");
const benchratio::Pair decodeBlob("BM_DecodeBlobRequest", "BM_MemcpyBlob");
const benchratio::Pair encodeIntegers("BM_EncodeIntegerRequest", "BM_ByteSwapLoopIntegers");
const benchratio::Pair decodeIntegers("BM_DecodeForeignIntegerRequest", "BM_ByteSwapLoopIntegers");

} // namespace
