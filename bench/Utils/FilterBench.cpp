// The filter storages against references in the same run:
// - compressing 10 MB of realistic data (encoded records mixed with text) through GzipStorage at level 6,
//   against the gzip program compressing the same bytes from a file at -6 (started and waited for inside the
//   benchmark, its output going to /dev/null);
// - inflating that data again, read in fields of 8 bytes through GzipStorage, against gzip -d on the file;
// - the CRC-32 of 10 MB written through Crc32Storage in 64 KiB pieces, against zlib's crc32 over the same
//   bytes (the engine Crc32Storage uses) and against Crypto++'s table-driven CRC32 called directly, which is
//   about ten times slower. Each reports its throughput in GB/s.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <benchmark/benchmark.h>
#include <cryptopp/crc.h>

#include "Support/BenchRatios.h"
#include "Support/BenchScratch.h"

#include "Utils/Crypto/Crc32Storage.h"
#include "Utils/Crypto/GzipStorage.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IVariant.h"

extern char** environ;

namespace {

constexpr size_t kDataSize = 10 * 1000 * 1000;
constexpr unsigned int kPiece = 64 * 1024;

// Records as a cached object or a log writes them (ids, stamps, names, tagged values), between lines of
// text as a settings or listing file has them.
const ByteString& data() {
    static const ByteString bytes = [] {
        static const char* const words[] = {"activity",       "scene",  "timeline", "Intro",
                                            "button",         "reward", "audio",    "learner",
                                            "Scenes\\Main\\", "points", "phoneme",  "word"};
        MemStorage s(true);
        uint32_t state = 2463534242u;
        auto next = [&] {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return state;
        };
        for (int i = 0; s.Size() < kDataSize; ++i) {
            s << static_cast<unsigned int>(i) << static_cast<int>(next() % 2000) - 1000;
            s << static_cast<unsigned long long>(1700000000000ull + i * 37ull);
            s << QXString<char>(words[next() % 12]) + QXString<char>(std::to_string(next() % 500).c_str());
            s << IVariant(static_cast<int>(next() % 100000)) << IVariant(words[next() % 12]);
            std::string line;
            for (int w = 0; w < 8; ++w) {
                line += words[next() % 12];
                line += w % 3 == 2 ? std::to_string(next() % 10000) : std::string(" ");
            }
            line += '\n';
            s.WriteRaw(line.data(), static_cast<unsigned int>(line.size()));
        }
        ByteString out = s.m_buffer;
        out.resize(kDataSize);
        return out;
    }();
    return bytes;
}

const std::string& dataFile() {
    static const std::string path = [] {
        std::string nameText = benchsupport::tmpDir() + "/orrbenchXXXXXX";
        char* name = nameText.data();
        const int fd = mkstemp(name);
        if (fd < 0 || write(fd, data().data(), data().size()) != static_cast<ssize_t>(data().size()))
            std::abort();
        close(fd);
        return std::string(name);
    }();
    static const bool removedAtExit = [] { return std::atexit([] { std::remove(path.c_str()); }) == 0; }();
    (void)removedAtExit;
    return path;
}

// Runs a program, its standard output into `output`, and waits for it; the size of what it wrote.
off_t runProgram(const char* const* argv, const char* output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0)
        std::abort();
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::abort();
    struct stat info;
    return stat(output, &info) == 0 ? info.st_size : 0;
}

// gzip -6 -c on the data file.
off_t runGzip(const char* output) {
    const char* argv[] = {"gzip", "-6", "-c", dataFile().c_str(), nullptr};
    return runProgram(argv, output);
}

void setThroughput(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["GB/s"] =
        benchmark::Counter(static_cast<double>(bytes) / 1e9, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_GzipStorageCompress(benchmark::State& state) {
    const ByteString& in = data();
    size_t compressed = 0;
    for (auto _ : state) {
        MemStorage out(true);
        GzipStorage gz(out, 6);
        for (size_t at = 0; at < in.size(); at += kPiece)
            gz.Write(in.data() + at, static_cast<unsigned int>(std::min<size_t>(kPiece, in.size() - at)));
        gz.Close();
        compressed = out.m_buffer.size();
        benchmark::DoNotOptimize(out.m_buffer.data());
    }
    setThroughput(state, in.size());
    state.counters["compressed"] = static_cast<double>(compressed);
}
BENCHMARK(BM_GzipStorageCompress)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4);

void BM_GzipProgram(benchmark::State& state) {
    dataFile();
    off_t compressed = 0;
    for (auto _ : state)
        compressed = runGzip("/dev/null");
    const std::string sized = dataFile() + ".gz";
    compressed = runGzip(sized.c_str());
    std::remove(sized.c_str());
    setThroughput(state, data().size());
    state.counters["compressed"] = static_cast<double>(compressed);
}
BENCHMARK(BM_GzipProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4);

const ByteString& compressedData() {
    static const ByteString bytes = [] {
        MemStorage out(true);
        GzipStorage gz(out, 6);
        gz.Write(data().data(), static_cast<unsigned int>(data().size()));
        gz.Close();
        return out.m_buffer;
    }();
    return bytes;
}

// Inflating the same data read back in fields of a few bytes, as stream readers take it.
void BM_GzipStorageInflateFields(benchmark::State& state) {
    const ByteString& packed = compressedData();
    unsigned char field[8];
    for (auto _ : state) {
        MemStorage in(packed, false);
        GzipStorage gz(in, 6);
        for (size_t at = 0; at + sizeof field <= kDataSize; at += sizeof field)
            gz.ReadRaw(field, sizeof field);
        benchmark::DoNotOptimize(field);
    }
    setThroughput(state, kDataSize);
}
BENCHMARK(BM_GzipStorageInflateFields)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_GunzipProgram(benchmark::State& state) {
    const std::string packed = dataFile() + ".in.gz";
    runGzip(packed.c_str());
    const char* argv[] = {"gzip", "-d", "-c", packed.c_str(), nullptr};
    for (auto _ : state)
        runProgram(argv, "/dev/null");
    std::remove(packed.c_str());
    setThroughput(state, kDataSize);
}
BENCHMARK(BM_GunzipProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_Crc32Storage(benchmark::State& state) {
    const ByteString& in = data();
    Crc32Storage crc(true);
    for (auto _ : state) {
        for (size_t at = 0; at < in.size(); at += kPiece)
            crc.Write(in.data() + at, static_cast<unsigned int>(std::min<size_t>(kPiece, in.size() - at)));
        benchmark::DoNotOptimize(crc.crc32());
    }
    setThroughput(state, in.size());
}
BENCHMARK(BM_Crc32Storage)->Unit(benchmark::kMillisecond);

void BM_Crc32Zlib(benchmark::State& state) {
    const ByteString& in = data();
    for (auto _ : state) {
        uLong crc = crc32(0, Z_NULL, 0);
        for (size_t at = 0; at < in.size(); at += kPiece)
            crc = crc32(crc, in.data() + at, static_cast<uInt>(std::min<size_t>(kPiece, in.size() - at)));
        benchmark::DoNotOptimize(crc);
    }
    setThroughput(state, in.size());
}
BENCHMARK(BM_Crc32Zlib)->Unit(benchmark::kMillisecond);

void BM_Crc32CryptoPPDirect(benchmark::State& state) {
    const ByteString& in = data();
    CryptoPP::CRC32 hash;
    CryptoPP::byte digest[4];
    for (auto _ : state) {
        for (size_t at = 0; at < in.size(); at += kPiece)
            hash.Update(in.data() + at, std::min<size_t>(kPiece, in.size() - at));
        hash.Final(digest);
        benchmark::DoNotOptimize(digest);
    }
    setThroughput(state, in.size());
}
BENCHMARK(BM_Crc32CryptoPPDirect)->Unit(benchmark::kMillisecond);

// Both run for several seconds in real time (gzip runs in a child process), which names them so.
const benchratio::Pair gzipPair("BM_GzipStorageCompress/min_time:4.000/real_time",
                                "BM_GzipProgram/min_time:4.000/real_time");
const benchratio::Pair inflatePair("BM_GzipStorageInflateFields/min_time:2.000/real_time",
                                   "BM_GunzipProgram/min_time:2.000/real_time");
const benchratio::Pair crcPair("BM_Crc32Storage", "BM_Crc32Zlib");
const benchratio::Pair crcLibraryPair("BM_Crc32Storage", "BM_Crc32CryptoPPDirect");

} // namespace
