// 32 packs of 8 MiB fetched through the pack download queue (4 workers, the HTTP store, every pack checked
// against its MD5 and its header read) from the Python https server of HttpsBenchServer.h, against the curl
// program fetching the same 32 URLs from the same server into files with `--parallel --parallel-max 4`, in
// the same run; each iteration starts from an empty cache. The shared main prints the ratio.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "HttpsBenchServer.h"
#include "Support/BenchRatios.h"
#include "Support/BenchScratch.h"

#include "Res/Http/ASHttp.h"
#include "Res/Packs/ASPackWriter.h"
#include "Res/Packs/PackCacheManager.h"
#include "Utils/Crypto/FileMd5.h"

namespace {

constexpr int kPackQueuePacks = 32;
constexpr uint32_t kPackQueuePackBytes = 8u << 20;

// The packs in the server's folder (one asset each, filling the pack to 8 MiB) and their references.
struct PackQueueFixture {
    PackQueueFixture() {
        httpsbench::Server& server = httpsbench::Server::get();
        std::filesystem::create_directories(server.tree() + "/ctx/packs");
        std::mt19937 random(106);
        for (int i = 0; i < kPackQueuePacks; ++i) {
            const std::string asset = "asset" + std::to_string(i);
            const std::string name = "ctx/packs/q" + std::to_string(i) + ".pack";
            // Header: H, then the asset's offset, size, name length and name; the asset follows.
            const uint32_t headerLength = 12 + uint32_t(asset.size());
            const uint32_t size = kPackQueuePackBytes - 4 - headerLength;
            std::string bytes;
            for (uint32_t v : {headerLength, 4 + headerLength, size, uint32_t(asset.size())})
                for (int b = 0; b < 4; ++b)
                    bytes.push_back(char((v >> (8 * b)) & 0xFF));
            bytes += asset;
            const size_t start = bytes.size();
            bytes.resize(kPackQueuePackBytes);
            for (size_t at = start; at < bytes.size(); ++at)
                bytes[at] = char(random() & 0xFF);
            std::ofstream(server.tree() + "/" + name, std::ios::binary)
                .write(bytes.data(), std::streamsize(bytes.size()));
            QXString<char> md5;
            Security::fileMd5Hex((server.tree() + "/" + name).c_str(), md5);
            references[name.c_str()] = PackReference{0, name.c_str(), 2, md5};
            urls.push_back(server.url("/tree/" + name + "/0.ver"));
        }
        std::string patternText = benchsupport::tmpDir() + "/orrpackqueuebenchXXXXXX";
        char* pattern = patternText.data();
        folder = mkdtemp(pattern) ? pattern : "/tmp/orrpackqueuebench";
    }
    ~PackQueueFixture() {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    // An empty folder `name` below the fixture's folder.
    std::string emptyFolder(const std::string& name) const {
        std::error_code error;
        std::filesystem::remove_all(folder + "/" + name, error);
        std::filesystem::create_directories(folder + "/" + name);
        return folder + "/" + name;
    }

    PackReferenceMap references;
    std::vector<std::string> urls;
    std::string folder;
};

PackQueueFixture& packQueueFixture() {
    static PackQueueFixture f;
    return f;
}

void BM_PackQueueHttps(benchmark::State& state) {
    PackQueueFixture& f = packQueueFixture();
    httpsbench::Server& server = httpsbench::Server::get();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string cache = f.emptyFolder("cache");
        CountedPointer<ASPackWriter> writer(new ASPackWriter(cache.c_str()));
        CountedPointer<ASHttp> store(new ASHttp("localStore", server.url("/tree").c_str()));
        store->m_caFile = server.caFile().c_str();
        auto manager = std::make_unique<PackCacheManager>(cache.c_str(), 4, 4);
        manager->ResetContext("ctx", {CountedPointer<AssetStoreProxy>(store)}, writer.get());
        state.ResumeTiming();

        std::vector<PackReference> queued;
        if (!manager->QueuePackDownloads(0, f.references, queued) ||
            queued.size() != size_t(kPackQueuePacks) || !manager->WaitForPackDownloads(queued) ||
            !manager->AssetExists("asset0"))
            state.SkipWithError("the queue did not fetch every pack");

        state.PauseTiming();
        manager.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPackQueuePacks * kPackQueuePackBytes);
}

void BM_PackQueueCurlParallel(benchmark::State& state) {
    PackQueueFixture& f = packQueueFixture();
    httpsbench::Server& server = httpsbench::Server::get();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string out = f.emptyFolder("curl");
        std::vector<std::string> args{"curl",           "-s", "--fail",   "--parallel",
                                      "--parallel-max", "4",  "--cacert", server.caFile()};
        for (size_t i = 0; i < f.urls.size(); ++i)
            args.insert(args.end(), {"-o", out + "/q" + std::to_string(i) + ".pack", f.urls[i]});
        state.ResumeTiming();
        if (httpsbench::run(args, true) != 0)
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPackQueuePacks * kPackQueuePackBytes);
}

} // namespace

BENCHMARK(BM_PackQueueHttps)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_PackQueueCurlParallel)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
const benchratio::Pair packQueuePair("BM_PackQueueHttps/iterations:5/real_time",
                                     "BM_PackQueueCurlParallel/iterations:5/real_time");
