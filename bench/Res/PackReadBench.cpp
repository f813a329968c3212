// Reading assets out of a pack with a warm open-file cache: PackCacheManager::ReadAssetBytes on assets of
// 4 KiB to 16 MiB, against a bare pread loop over the same bytes of the same file (descriptor opened once).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "Res/Packs/PackCacheManager.h"
#include "Support/BenchRatios.h"
#include "Support/BenchScratch.h"

namespace {

// Indexes into this list double as asset names: asset "2" is the 1 MiB one. The fixture, both
// benchmarks and the registered ranges all rely on that numbering.
const std::vector<uint32_t> kPackBenchSizes = {4u << 10, 64u << 10, 1u << 20, 16u << 20};

struct PackBenchFixture {
    PackBenchFixture() {
        std::string patternText = benchsupport::tmpDir() + "/orr_pack_benchXXXXXX";
        // mkdtemp overwrites the six X's in place, so it needs a writable buffer rather than a
        // literal.
        char* pattern = patternText.data();
        folder = mkdtemp(pattern);
        std::filesystem::create_directories(folder + "/ctx/packs");
        // Header: H, then per asset offset, size, name length, name; the assets follow.
        std::string header;
        // The header's length has to be known before any entry is written, because each entry
        // holds its asset's offset from the start of the file. Four entries of 12 bytes plus a
        // one-character name make 52; with the 4-byte length word in front, the first asset starts
        // at 56 and the second at 56 + 4096 = 4152.
        uint32_t headerLength = 0;
        for (size_t i = 0; i < kPackBenchSizes.size(); ++i)
            headerLength += 12 + uint32_t(std::to_string(i).size());
        uint32_t offset = 4 + headerLength;
        // Writes the low byte first whatever the host's byte order: 56 becomes 38 00 00 00 in hex.
        auto put32 = [](std::string& out, uint32_t v) {
            for (int b = 0; b < 4; ++b)
                out.push_back(char((v >> (8 * b)) & 0xFF));
        };
        put32(header, headerLength);
        for (size_t i = 0; i < kPackBenchSizes.size(); ++i) {
            const std::string name = std::to_string(i);
            put32(header, offset);
            put32(header, kPackBenchSizes[i]);
            put32(header, uint32_t(name.size()));
            header += name;
            offsets.push_back(offset);
            offset += kPackBenchSizes[i];
        }
        std::ofstream pack(folder + "/ctx/packs/b.pack", std::ios::binary);
        pack << header;
        for (uint32_t size : kPackBenchSizes)
            pack << std::string(size, 'x');
        // Flushes the stream's buffer, so the pack is complete on disk before the manager and the
        // descriptor below use it.
        pack.close();
        manager = new PackCacheManager(folder.c_str(), 1, 4);
        manager->RegisterPacksFromDisk({{"b", PackReference{0, "ctx/packs/b.pack", 2, ""}}});
        fd = ::open((folder + "/ctx/packs/b.pack").c_str(), O_RDONLY | O_CLOEXEC);
    }
    ~PackBenchFixture() {
        ::close(fd);
        delete manager;
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    PackCacheManager* manager;
    std::vector<uint32_t> offsets;
    int fd = -1;
};

// Built on the first call and shared by both benchmarks, so they read the same file; removed at
// program exit.
PackBenchFixture& packBenchFixture() {
    static PackBenchFixture f;
    return f;
}

void BM_PackReadAssetBytes(benchmark::State& state) {
    PackBenchFixture& f = packBenchFixture();
    const size_t i = size_t(state.range(0));
    const QXString<char> name(std::to_string(i));
    std::vector<unsigned char> bytes;
    for (auto _ : state) {
        if (!f.manager->ReadAssetBytes(name, bytes))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPackBenchSizes[i]);
}

void BM_PackBarePread(benchmark::State& state) {
    PackBenchFixture& f = packBenchFixture();
    const size_t i = size_t(state.range(0));
    std::vector<unsigned char> bytes;
    for (auto _ : state) {
        // Only the first iteration allocates and zero-fills; afterwards the size is unchanged and
        // this does nothing.
        bytes.resize(kPackBenchSizes[i]);
        // pread takes its own offset and leaves the file position alone, so every iteration reads
        // the same bytes without a seek. A short read counts as a failure.
        if (::pread(f.fd, bytes.data(), bytes.size(), off_t(f.offsets[i])) != ssize_t(bytes.size()))
            state.SkipWithError("pread failed");
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPackBenchSizes[i]);
}

} // namespace

// Both ends are included, giving the suffixes /0 to /3 that the pairs below name. A new size needs
// a wider range here and a pair of its own.
BENCHMARK(BM_PackReadAssetBytes)->DenseRange(0, 3);
BENCHMARK(BM_PackBarePread)->DenseRange(0, 3);
const benchratio::Pair packRead4k("BM_PackReadAssetBytes/0", "BM_PackBarePread/0");
const benchratio::Pair packRead64k("BM_PackReadAssetBytes/1", "BM_PackBarePread/1");
const benchratio::Pair packRead1m("BM_PackReadAssetBytes/2", "BM_PackBarePread/2");
const benchratio::Pair packRead16m("BM_PackReadAssetBytes/3", "BM_PackBarePread/3");
