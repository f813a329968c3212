// Decoding a 1920 × 1080 run-length image to 32-bit pixels row by row (UnPackRow32, both row formats) against
// memcpy of the decoded bytes in the same run. The image mixes runs (some transparent) and literal blocks,
// as drawn pictures do.
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "AppFramework/GRAPHICS/Image/iRLEAlphaIterator.h"
#include "AppFramework/GRAPHICS/Image/iRLEIterator.h"
#include "Support/BenchRatios.h"

namespace runlengthbench {

constexpr unsigned kWidth = 1920, kHeight = 1080;

// Rows of packets: runs of 8 to 80 pixels (one in five transparent), literal blocks of 0 to 24 pixels.
std::vector<uint8_t> makeRows(bool alpha) {
    std::mt19937 rng(213);
    std::vector<uint8_t> out;
    if (alpha)
        out.push_back(254); // runs carry alpha
    for (unsigned y = 0; y < kHeight; ++y) {
        unsigned left = kWidth;
        while (left > 0) {
            const unsigned run = std::min(left, 8 + unsigned(rng() % 73));
            const unsigned literals = std::min(left - run, unsigned(rng() % 25));
            const uint8_t value = rng() % 5 == 0 ? 0 : uint8_t(1 + rng() % 255);
            out.push_back(uint8_t(run));
            if (!alpha || run != 0) {
                out.push_back(value);
                if (alpha && value != 0)
                    out.push_back(uint8_t(rng()));
            }
            out.push_back(uint8_t(literals));
            for (unsigned i = 0; i < literals; ++i)
                out.push_back(uint8_t(rng()));
            left -= run + literals;
        }
    }
    return out;
}

std::vector<RGBA_t> makePalette() {
    std::vector<RGBA_t> palette(256);
    for (int i = 0; i < 256; ++i)
        palette[i] = RGBA_t{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3), 255};
    return palette;
}

void BM_UnPackRow32Plain(benchmark::State& state) {
    const std::vector<uint8_t> rows = makeRows(false);
    const std::vector<RGBA_t> palette = makePalette();
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    for (auto _ : state) {
        iRLEIterator it(rows.data(), rows.data() + rows.size(), kWidth, kHeight);
        for (unsigned y = 0; y < kHeight; ++y)
            it.UnPackRow32(palette.data(), pixels.data() + size_t(y) * kWidth, true);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
}

void BM_UnPackRow32Alpha(benchmark::State& state) {
    const std::vector<uint8_t> rows = makeRows(true);
    const std::vector<RGBA_t> palette = makePalette();
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    for (auto _ : state) {
        iRLEAlphaIterator it(rows.data(), rows.data() + rows.size(), kWidth, kHeight);
        for (unsigned y = 0; y < kHeight; ++y)
            it.UnPackRow32(palette.data(), pixels.data() + size_t(y) * kWidth, true);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
}

// The reference: the decoded bytes copied row by row into a picture of the same size.
void BM_MemcpyDecoded(benchmark::State& state) {
    std::vector<uint32_t> decoded(size_t(kWidth) * kHeight, 0x12345678u), pixels(decoded.size());
    for (auto _ : state) {
        for (unsigned y = 0; y < kHeight; ++y)
            std::memcpy(pixels.data() + size_t(y) * kWidth, decoded.data() + size_t(y) * kWidth, kWidth * 4);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_UnPackRow32Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnPackRow32Alpha)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyDecoded)->Unit(benchmark::kMillisecond);
const benchratio::Pair runLengthPlainPair("BM_UnPackRow32Plain", "BM_MemcpyDecoded");
const benchratio::Pair runLengthAlphaPair("BM_UnPackRow32Alpha", "BM_MemcpyDecoded");

} // namespace runlengthbench
