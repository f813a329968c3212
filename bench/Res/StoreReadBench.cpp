// Reading assets as the program does (a ResStorage over the "default" search path, size then the whole
// content): 200 files of 64 KiB in the file-system store; the same files found in the third store of a path
// whose first two stores (file-system stores too) do not hold them; and 200 "CMP2" files (a gzip stream of
// the same kind of content behind the 16-byte header), inflated on open. Warm (in the page cache) and cold
// (each file's pages dropped with posix_fadvise before the pass). References in the same run: open + pread +
// close of the same bytes; for "CMP2", `cat` of the same gzip streams piped into `zcat`; and the system calls
// a warm read through the stores makes, made alone, which show how much of a read is the stores' own work.
#include <fcntl.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <zlib.h>

#include <benchmark/benchmark.h>

#include "Support/BenchRatios.h"
#include "Support/BenchScratch.h"

#include "Res/Files/ASFileSystem.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Streams/ResStorage.h"

extern char** environ;

namespace storereadbench {

constexpr int kFiles = 200;
constexpr uint32_t kFileBytes = 64 << 10;

std::string fileName(const char* kind, int i) {
    char name[48];
    std::snprintf(name, sizeof name, "bench/%s%03d.bin", kind, i);
    return name;
}

// Lesson-like content: words and numbers, compressible about as much as scene text is.
std::string content(int seed) {
    static const char* const words[] = {"scene ",  "node ",  "timeline ", "button ", "speech ",
                                        "letter ", "apple ", "reading ",  "count ",  "shape "};
    std::string out;
    uint32_t x = uint32_t(seed) * 2654435761u + 1;
    while (out.size() < kFileBytes) {
        x = x * 1664525u + 1013904223u;
        out += words[(x >> 16) % 10];
        if ((x >> 8) % 4 == 0)
            out += std::to_string(x % 1000) + "\n";
    }
    out.resize(kFileBytes);
    return out;
}

std::string gzipOf(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(data.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The stores, the path and the reference copies, made once for the run.
struct StoreReadWorld {
    StoreReadWorld() {
        folder = benchsupport::makeFolder("store_read");
        files = CountedPointer<ASFileSystem>(new ASFileSystem(folder + "/files", 1000));
        empty1 = CountedPointer<ASFileSystem>(new ASFileSystem(folder + "/empty1", 1000));
        empty2 = CountedPointer<ASFileSystem>(new ASFileSystem(folder + "/empty2", 1000));
        for (int i = 0; i < kFiles; ++i) {
            const std::string plain = content(i);
            const std::string gz = gzipOf(content(i + kFiles));
            std::string cmp2 = "CMP2" + std::string(8, '\0');
            for (int shift : {24, 16, 8, 0})
                cmp2.push_back(char(kFileBytes >> shift));
            cmp2 += gz;
            for (const auto& [kind, bytes] : {std::pair<const char*, const std::string&>{"plain", plain},
                                              std::pair<const char*, const std::string&>{"cmp2", cmp2}}) {
                const std::string name = fileName(kind, i);
                CountedPointer<AssetFileHandle> h =
                    files->create(FileVer(name.c_str(), 1, uint32_t(bytes.size())));
                if (!h || h->FileSeekWrite(reinterpret_cast<const unsigned char*>(bytes.data()),
                                           int32_t(bytes.size()), 0) != int32_t(bytes.size()))
                    return;
                paths[kind].push_back(folder + "/files/" + name);
            }
            const std::string gzPath = folder + "/gz" + std::to_string(i) + ".gz";
            FILE* out = std::fopen(gzPath.c_str(), "wb");
            if (!out)
                return;
            std::fwrite(gz.data(), 1, gz.size(), out);
            std::fclose(out);
            gzPaths.push_back(gzPath);
        }
        AssetStoreMgr::registerStore("benchFiles", files.get());
        AssetStoreMgr::registerStore("benchEmpty1", empty1.get());
        AssetStoreMgr::registerStore("benchEmpty2", empty2.get());
        ok = true;
    }
    ~StoreReadWorld() {
        AssetStoreMgr::unregisterPath("default");
        for (AssetStore* store :
             {static_cast<AssetStore*>(files.get()), static_cast<AssetStore*>(empty1.get()),
              static_cast<AssetStore*>(empty2.get())})
            AssetStoreMgr::unregisterStore(store);
    }
    // The "default" path: the file store alone, or behind the two empty ones.
    void usePath(bool throughThree) {
        AssetStoreMgr::unregisterPath("default");
        AssetStoreMgr::StoreConfig config;
        AssetStoreMgr::registerPath(
            "default", throughThree ? "benchEmpty1,benchEmpty2,benchFiles" : "benchFiles", config);
    }

    std::string folder;
    CountedPointer<ASFileSystem> files, empty1, empty2;
    std::map<std::string, std::vector<std::string>> paths;
    std::vector<std::string> gzPaths;
    bool ok = false;
};

StoreReadWorld& world() {
    static StoreReadWorld made;
    return made;
}

void dropPages(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            fdatasync(fd);
            posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
}

// Reads every file of `kind` through ResStorage; false when one did not give its whole content.
bool readThroughStores(const char* kind, std::vector<unsigned char>& buffer) {
    for (int i = 0; i < kFiles; ++i) {
        ResStorage stream(FileVer(fileName(kind, i).c_str(), 0, 0), false);
        const uint32_t size = stream.Size();
        if (size != kFileBytes)
            return false;
        stream.Read(buffer.data(), size);
    }
    return true;
}

void storeReads(benchmark::State& state, const char* kind, bool throughThree, bool cold) {
    StoreReadWorld& w = world();
    if (!w.ok) {
        state.SkipWithError("the stores could not be written");
        return;
    }
    w.usePath(throughThree);
    std::vector<unsigned char> buffer(kFileBytes);
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            w.files->flushCache(0x1);
            dropPages(w.paths[kind]);
            state.ResumeTiming();
        }
        if (!readThroughStores(kind, buffer)) {
            state.SkipWithError("a file did not read whole");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFiles * kFileBytes);
}

void BM_StoreReadWarm(benchmark::State& state) {
    storeReads(state, "plain", false, false);
}
void BM_StoreReadThreeStoresWarm(benchmark::State& state) {
    storeReads(state, "plain", true, false);
}
void BM_StoreReadCold(benchmark::State& state) {
    storeReads(state, "plain", false, true);
}
void BM_StoreReadCmp2Warm(benchmark::State& state) {
    storeReads(state, "cmp2", false, false);
}

void preads(benchmark::State& state, bool cold) {
    StoreReadWorld& w = world();
    std::vector<unsigned char> buffer(kFileBytes);
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            dropPages(w.paths["plain"]);
            state.ResumeTiming();
        }
        for (const std::string& path : w.paths["plain"]) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || pread(fd, buffer.data(), kFileBytes, 0) != ssize_t(kFileBytes)) {
                state.SkipWithError("pread failed");
                break;
            }
            ::close(fd);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFiles * kFileBytes);
}

// The system calls a warm read through the stores makes, alone: each store of the path asks the process's
// queue of folder changes for what changed (a read of an inotify descriptor that finds nothing), the stores
// before the one holding the file answer from what they know of their folders, and that one opens the file,
// takes its status (the length; its first bytes are kept from the last read of the unchanged file), reads the
// content and closes it. The store's own work is the difference between this and the read through the stores.
void storeSystemCalls(benchmark::State& state, bool throughThree) {
    StoreReadWorld& w = world();
    std::vector<unsigned char> buffer(kFileBytes);
    const int changes = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (changes < 0 ||
        inotify_add_watch(changes, (w.folder + "/files/bench").c_str(), IN_CREATE | IN_DELETE) < 0) {
        state.SkipWithError("no inotify descriptor");
        if (changes >= 0)
            ::close(changes);
        return;
    }
    char events[4096];
    for (auto _ : state) {
        for (int i = 0; i < kFiles; ++i) {
            for (int k = 0; k < (throughThree ? 3 : 1); ++k)
                if (::read(changes, events, sizeof events) >= 0) {
                    state.SkipWithError("the folder changed while it was read");
                    ::close(changes);
                    return;
                }
            const int fd = ::open(w.paths["plain"][size_t(i)].c_str(), O_RDONLY | O_CLOEXEC);
            struct stat status {};
            if (fd < 0 || fstat(fd, &status) != 0 ||
                pread(fd, buffer.data(), size_t(status.st_size), 0) != ssize_t(kFileBytes)) {
                state.SkipWithError("the system calls did not read the file");
                ::close(changes);
                return;
            }
            ::close(fd);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    ::close(changes);
    state.SetBytesProcessed(int64_t(state.iterations()) * kFiles * kFileBytes);
}

void BM_StoreSystemCallsWarm(benchmark::State& state) {
    storeSystemCalls(state, false);
}
void BM_StoreSystemCallsThreeStoresWarm(benchmark::State& state) {
    storeSystemCalls(state, true);
}

void BM_OpenPreadCloseWarm(benchmark::State& state) {
    preads(state, false);
}
void BM_OpenPreadCloseCold(benchmark::State& state) {
    preads(state, true);
}

// `cat` of the gzip streams piped into `zcat`, whose output goes to /dev/null.
void BM_CatZcatWarm(benchmark::State& state) {
    StoreReadWorld& w = world();
    std::vector<const char*> catArgs{"cat"};
    for (const std::string& path : w.gzPaths)
        catArgs.push_back(path.c_str());
    catArgs.push_back(nullptr);
    const char* zcatArgs[] = {"zcat", nullptr};
    for (auto _ : state) {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        posix_spawn_file_actions_t catActions, zcatActions;
        posix_spawn_file_actions_init(&catActions);
        posix_spawn_file_actions_adddup2(&catActions, pipeFds[1], 1);
        posix_spawn_file_actions_init(&zcatActions);
        posix_spawn_file_actions_adddup2(&zcatActions, pipeFds[0], 0);
        posix_spawn_file_actions_addopen(&zcatActions, 1, "/dev/null", O_WRONLY, 0);
        pid_t cat = -1, zcat = -1;
        const int catRc =
            posix_spawnp(&cat, "cat", &catActions, nullptr, const_cast<char**>(catArgs.data()), environ);
        const int zcatRc =
            posix_spawnp(&zcat, "zcat", &zcatActions, nullptr, const_cast<char**>(zcatArgs), environ);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        posix_spawn_file_actions_destroy(&catActions);
        posix_spawn_file_actions_destroy(&zcatActions);
        int catStatus = -1, zcatStatus = -1;
        if (catRc == 0)
            waitpid(cat, &catStatus, 0);
        if (zcatRc == 0)
            waitpid(zcat, &zcatStatus, 0);
        if (catRc != 0 || zcatRc != 0 || catStatus != 0 || zcatStatus != 0) {
            state.SkipWithError("cat | zcat failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFiles * kFileBytes);
}

BENCHMARK(BM_StoreReadWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreReadThreeStoresWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenPreadCloseWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreSystemCallsWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreSystemCallsThreeStoresWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreReadCold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenPreadCloseCold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreReadCmp2Warm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CatZcatWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
const benchratio::Pair warmPair("BM_StoreReadWarm/real_time", "BM_OpenPreadCloseWarm/real_time");
const benchratio::Pair threePair("BM_StoreReadThreeStoresWarm/real_time", "BM_OpenPreadCloseWarm/real_time");
const benchratio::Pair syscallsPair("BM_StoreSystemCallsWarm/real_time", "BM_OpenPreadCloseWarm/real_time");
const benchratio::Pair syscallsThreePair("BM_StoreSystemCallsThreeStoresWarm/real_time",
                                         "BM_OpenPreadCloseWarm/real_time");
const benchratio::Pair ownWorkPair("BM_StoreReadWarm/real_time", "BM_StoreSystemCallsWarm/real_time");
const benchratio::Pair ownWorkThreePair("BM_StoreReadThreeStoresWarm/real_time",
                                        "BM_StoreSystemCallsThreeStoresWarm/real_time");
const benchratio::Pair coldPair("BM_StoreReadCold/real_time", "BM_OpenPreadCloseCold/real_time");
const benchratio::Pair cmp2Pair("BM_StoreReadCmp2Warm/real_time", "BM_CatZcatWarm/real_time");

} // namespace storereadbench
