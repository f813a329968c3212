// 64 MiB in 1 MiB files pulled by the network store (chunk 65536) from a download service of this program on
// 127.0.0.1 into a file-system store, against the same transfer through the bare download client that
// discards the bytes, in the same run. The shared main prints the ratio; a report adds each one's peak
// resident memory above the level before it ran (VmHWM, reset through /proc/self/clear_refs).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Support/BenchRatios.h"

#include "Net/Server/Listener.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Res/Download/Download.h"
#include "Res/Download/Download_i.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Remote/ASNet.h"
#include "Res/Stores/AssetGroup.h"
#include "Res/Stores/AssetStoreChain.h"
#include "Utils/Config/ConfigFile.h"

namespace {

constexpr int kNetBenchFiles = 64;
constexpr uint32_t kNetBenchChunk = 65536;

long netBenchPeakKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

long netBenchCurrentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// Peak resident memory above the level before each benchmark, KiB (-1: not run).
long g_netBenchPeakBare = -1;
long g_netBenchPeakNet = -1;

void netBenchResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The service, its store of 64 random files, and the client's file-system store, made once for the program.
class NetBenchWorld {
public:
    static NetBenchWorld& get() {
        static NetBenchWorld world;
        return world;
    }
    FileVerList files() const {
        FileVerList list;
        for (int i = 0; i < kNetBenchFiles; ++i)
            list.emplace_back(("f" + std::to_string(i)).c_str(), 0, 0);
        return list;
    }
    Endpoint endpoint;
    ConfigFile file{true};
    AssetStoreMgr::StoreConfig config;

private:
    NetBenchWorld() {
        // ORRINDAL_BENCH_DIR chooses the file system (default /tmp).
        const char* base = std::getenv("ORRINDAL_BENCH_DIR");
        std::string pattern = std::string(base ? base : "/tmp") + "/orrnetbenchXXXXXX";
        const std::string dir = mkdtemp(pattern.data()) ? pattern : "/tmp/orrnetbench";
        m_dir = dir;
        std::filesystem::create_directories(dir + "/served");
        std::mt19937 random(7);
        std::vector<char> bytes(1u << 20);
        for (int i = 0; i < kNetBenchFiles; ++i) {
            for (char& c : bytes)
                c = static_cast<char>(random());
            std::ofstream(dir + "/served/f" + std::to_string(i), std::ios::binary)
                .write(bytes.data(), bytes.size());
        }
        file.insert("served", "type", IVariant("fs"));
        file.insert("served", "path", IVariant((dir + "/served").c_str()));
        file.insert("received", "type", IVariant("fs"));
        file.insert("received", "path", IVariant((dir + "/received").c_str()));
        config.configuration = &file;
        AssetStoreMgr::registerPath("servedPath", "served", config);
        AssetStoreMgr::registerPath("receivedPath", "received", config);
        NetApp::sm_AlwaysUseSendProxy = NetApp::kProxyNever;
        ConnectionManager::installServerWorker(nullptr);
        m_manager = std::make_unique<ConnectionManager>();
        NetApp::sm_ready = true;
        auto* service = new Download_i("Download");
        service->addSearchPath("servedPath");
        ConnectionManager::addInterface(service);
        endpoint = Endpoint("127.0.0.1", 0);
        ISocket socket = ListenerBase::createListenerSocket(endpoint, ASocket::kStream);
        m_manager->addListener(endpoint, socket, "bench", false, true, nullptr);
    }

public:
    ~NetBenchWorld() {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

private:
    std::string m_dir;
    std::unique_ptr<ConnectionManager> m_manager;
};

void BM_NetStoreBareClient(benchmark::State& state) {
    NetBenchWorld& world = NetBenchWorld::get();
    const FileVerList files = world.files();
    const long before = netBenchCurrentKiB();
    netBenchResetPeak();
    uint64_t total = 0;
    for (auto _ : state) {
        Download client("Download", kNetBenchChunk);
        client.useSpecificEndpoint(world.endpoint);
        std::list<QX::FileInfo> pieces;
        uint32_t token = client.prepare(files, "servedPath", 1, false, pieces, 0xFFFFFFFF);
        bool more = token != 0;
        for (;;) {
            for (const QX::FileInfo& piece : pieces)
                total += piece.data.size();
            if (!more)
                break;
            more = client.getNext(token, pieces);
        }
    }
    g_netBenchPeakBare = netBenchPeakKiB() - before;
    if (total != uint64_t(state.iterations()) * kNetBenchFiles * (1u << 20))
        state.SkipWithError("bytes missing");
    state.SetBytesProcessed(int64_t(total));
}

void BM_NetStorePulled(benchmark::State& state) {
    NetBenchWorld& world = NetBenchWorld::get();
    CountedPointer<ASNet> store(new ASNet("received", "Download"));
    store->m_pushEnabled = false;
    store->m_chunkSize = kNetBenchChunk;
    store->m_searchPath = "servedPath";
    AssetStoreChain chain;
    AssetStoreMgr::GetStoreChain("receivedPath", chain);
    const long before = netBenchCurrentKiB();
    netBenchResetPeak();
    for (auto _ : state) {
        CountedPointer<AssetGroup> group(new AssetGroup("receivedPath"));
        for (const FileVer& f : world.files())
            group->Add(f);
        store->preLoad(chain, *group, world.endpoint, 1);
        if (!group->FilesToBring().empty())
            state.SkipWithError("files missing");
    }
    g_netBenchPeakNet = netBenchPeakKiB() - before;
    state.SetBytesProcessed(int64_t(state.iterations()) * kNetBenchFiles * (1 << 20));
}

void netBenchReport(const benchratio::Times&) {
    if (g_netBenchPeakBare < 0 && g_netBenchPeakNet < 0)
        return;
    std::printf(
        "peak resident memory above the level before the run: bare client %ld KiB, network store %ld KiB\n",
        g_netBenchPeakBare, g_netBenchPeakNet);
}

} // namespace

BENCHMARK(BM_NetStoreBareClient)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NetStorePulled)->Unit(benchmark::kMillisecond)->Iterations(5);
const benchratio::Pair netStorePair("BM_NetStorePulled/iterations:5", "BM_NetStoreBareClient/iterations:5");
const benchratio::Report netStoreReport(&netBenchReport);
