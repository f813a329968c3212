// Storing a 200 MB batch through the volume store's done (200 files of 1 MiB, filled beforehand, into
// volumes of the default 10 MB), against a sequential write of the same bytes with write(2) into one new
// file. Both start from an empty folder: the store is purged, the reference file deleted, outside the timing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "Res/Volumes/ASVolumeStore.h"
#include "Support/BenchRatios.h"
#include "Support/BenchScratch.h"

namespace {

constexpr unsigned kVolumeBenchFiles = 200;
constexpr unsigned kVolumeBenchFileSize = 1u << 20;

// Fills the batch once, outside any timing, and keeps a second copy of the bytes in memory so that
// the reference writes exactly the same content.
struct VolumeBenchFixture {
    VolumeBenchFixture() {
        std::string patternText = benchsupport::tmpDir() + "/orr_volume_benchXXXXXX";
        char* pattern = patternText.data();
        folder = mkdtemp(pattern);
        store = CountedPointer<ASVolumeStore>(
            new ASVolumeStore(QXString<char>((folder + "/store").c_str()), 10, 0));
        for (unsigned i = 0; i < kVolumeBenchFiles; ++i) {
            std::string bytes(kVolumeBenchFileSize, char('a' + i % 26));
            // The fill letter repeats every 26 files, so files 0 and 26 would be identical; the
            // index in the first byte, below 256 for all 200, keeps every file different.
            bytes[0] = char(i);
            CountedPointer<AssetFileHandle> h =
                store->create(FileVer("bench/file" + std::to_string(i), 1, kVolumeBenchFileSize));
            if (!h || h->Save(reinterpret_cast<const unsigned char*>(bytes.data()), kVolumeBenchFileSize) !=
                          int32_t(kVolumeBenchFileSize))
                abort();
            batch.push_back(h);
            contents.push_back(std::move(bytes));
        }
    }
    // The handles and the store are let go before the folder is deleted. Left to the members' own
    // destructors, they would go only after remove_all had run.
    ~VolumeBenchFixture() {
        batch.clear();
        store = nullptr;
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    CountedPointer<ASVolumeStore> store;
    std::vector<CountedPointer<AssetFileHandle>> batch;
    std::vector<std::string> contents;
};

VolumeBenchFixture& volumeBenchFixture() {
    static VolumeBenchFixture f;
    return f;
}

void BM_VolumeStoreDone200MB(benchmark::State& state) {
    VolumeBenchFixture& f = volumeBenchFixture();
    for (auto _ : state) {
        state.PauseTiming();
        // Every iteration hands the same 200 handles to done, so the store is emptied first to
        // make each pass store the whole batch anew.
        f.store->Purge();
        state.ResumeTiming();
        f.store->done(f.batch);
    }
    // Checks, after the timed loop, that the batch's last file can be opened at its full size. The
    // 199 is kVolumeBenchFiles - 1 and must follow that constant.
    if (f.store->open(FileVer("bench/file199", 1, 0), false)->size() != kVolumeBenchFileSize)
        abort();
    // The 64-bit cast comes first so the whole product is 64-bit: at 209,715,200 bytes a pass, 21
    // iterations already exceed 32 bits.
    state.SetBytesProcessed(int64_t(state.iterations()) * kVolumeBenchFiles * kVolumeBenchFileSize);
}

void BM_SequentialWrite200MB(benchmark::State& state) {
    VolumeBenchFixture& f = volumeBenchFixture();
    const std::string path = f.folder + "/sequential.bin";
    for (auto _ : state) {
        // On the first pass there may be nothing to delete, so the result is ignored.
        state.PauseTiming();
        ::unlink(path.c_str());
        state.ResumeTiming();
        // Opening and closing are part of the measured time. No fsync follows, so the time covers
        // handing the bytes to the kernel, not their reaching the disk.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            abort();
        for (const std::string& bytes : f.contents)
            if (::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
                abort();
        ::close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kVolumeBenchFiles * kVolumeBenchFileSize);
}

} // namespace

// Wall-clock time is used because waiting for the disk does not show up in CPU time. MinTime and
// UseRealTime also become part of the benchmark's name, so changing either here means changing the
// strings in the pair below.
BENCHMARK(BM_VolumeStoreDone200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_SequentialWrite200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
const benchratio::Pair volumeDonePair("BM_VolumeStoreDone200MB/min_time:2.000/real_time",
                                      "BM_SequentialWrite200MB/min_time:2.000/real_time");
