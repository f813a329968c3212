// Reading many small assets: 10,000 files of 512 bytes from one container store (open by name and read
// whole through the handle, and through ResStorage over the default search path, which holds the container
// as its local store), against pread of the same bytes from loose files in a folder, opened once beforehand
// (the cost of reading alone) and opened for each read (what a store of loose files pays).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "Res/Container/ASContainer.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Streams/ResStorage.h"
#include "Support/BenchRatios.h"
#include "Support/BenchScratch.h"
#include "Utils/Config/ConfigFile.h"

namespace {

constexpr unsigned kFiles = 10000;
constexpr unsigned kSize = 512;

std::string nameOf(unsigned i) {
    return "assets/dir" + std::to_string(i % 50) + "/file" + std::to_string(i);
}

std::string contentOf(unsigned i) {
    return std::string(kSize, char('a' + i % 26));
}

struct Fixture {
    Fixture() {
        std::string patternText = benchsupport::tmpDir() + "/orr_container_benchXXXXXX";
        char* pattern = patternText.data();
        folder = mkdtemp(pattern);
        // The container is made by the store factory and is the default search path's local store.
        config.insert("localStore", "type", IVariant("container"));
        config.insert("localStore", "path", IVariant(QXString<char>((folder + "/store").c_str())));
        AssetStoreMgr::StoreConfig storeConfig;
        storeConfig.configuration = &config;
        AssetStoreMgr::registerPath("default", "localStore", storeConfig);
        store = dynamic_cast<ASContainer*>(AssetStoreMgr::fetchExistingStore("localStore").get());
        for (unsigned i = 0; i < kFiles; ++i) {
            const std::string bytes = contentOf(i);
            CountedPointer<AssetFileHandle> h = store->create(FileVer(nameOf(i), 1, kSize));
            h->Save(reinterpret_cast<const unsigned char*>(bytes.data()), kSize);
            const std::string path = folder + "/loose/" + nameOf(i);
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || ::write(fd, bytes.data(), kSize) != kSize)
                abort();
            ::close(fd);
            loosePaths.push_back(path);
        }
    }
    ~Fixture() {
        store = nullptr;
        AssetStoreMgr::clearSearchPaths();
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    ConfigFile config{true};
    CountedPointer<ASContainer> store;
    std::vector<std::string> loosePaths;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ContainerRead10k(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<FileVer> names;
    for (unsigned i = 0; i < kFiles; ++i)
        names.emplace_back(nameOf(i), 0, 0);
    unsigned char buffer[kSize];
    for (auto _ : state) {
        for (const FileVer& ver : names) {
            CountedPointer<AssetFileHandle> h = f.store->open(ver, false);
            if (h->Load(buffer, kSize) != int32_t(kSize))
                abort();
            benchmark::DoNotOptimize(buffer);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFiles);
}

void BM_ResStorageRead10k(benchmark::State& state) {
    fixture();
    std::vector<FileVer> names;
    for (unsigned i = 0; i < kFiles; ++i)
        names.emplace_back(nameOf(i), 0, 0);
    unsigned char buffer[kSize];
    for (auto _ : state) {
        for (const FileVer& ver : names) {
            ResStorage stream(ver, false);
            stream.Read(buffer, kSize);
            benchmark::DoNotOptimize(buffer);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFiles);
}

// The files' descriptors are open only while this benchmark runs: 10,000 of them left open would push every
// later socket of the program past the 1,024 descriptors that select() takes, and the network benchmarks that
// follow could not connect.
void BM_LoosePread10k(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<int> descriptors;
    for (const std::string& path : f.loosePaths)
        descriptors.push_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    unsigned char buffer[kSize];
    for (auto _ : state) {
        for (int fd : descriptors) {
            if (::pread(fd, buffer, kSize, 0) != kSize)
                abort();
            benchmark::DoNotOptimize(buffer);
        }
    }
    for (int fd : descriptors)
        ::close(fd);
    state.SetItemsProcessed(int64_t(state.iterations()) * kFiles);
}

void BM_LooseOpenPread10k(benchmark::State& state) {
    Fixture& f = fixture();
    unsigned char buffer[kSize];
    for (auto _ : state) {
        for (const std::string& path : f.loosePaths) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::pread(fd, buffer, kSize, 0) != kSize)
                abort();
            ::close(fd);
            benchmark::DoNotOptimize(buffer);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFiles);
}

} // namespace

BENCHMARK(BM_ContainerRead10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResStorageRead10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoosePread10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LooseOpenPread10k)->Unit(benchmark::kMillisecond);
const benchratio::Pair preadPair("BM_ContainerRead10k", "BM_LoosePread10k");
const benchratio::Pair openPreadPair("BM_ContainerRead10k", "BM_LooseOpenPread10k");
const benchratio::Pair resStorageOpenPreadPair("BM_ResStorageRead10k", "BM_LooseOpenPread10k");
const benchratio::Pair resStoragePreadPair("BM_ResStorageRead10k", "BM_LoosePread10k");
