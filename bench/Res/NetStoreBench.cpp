// 64 MiB in 1 MiB files pulled by the network store (chunk 65536) from a download service of this program on
// 127.0.0.1 into a file-system store on a tmpfs (NetBenchWorld.h), against the same transfer through the bare
// download client that discards the bytes, in the same run, by the process's CPU time (service and client
// together). The shared main prints the ratio; a report adds
// each one's peak resident memory above the level before it ran (VmHWM, reset through /proc/self/clear_refs).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <list>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "Support/BenchRatios.h"
#include "Utils/Values/IException.h"

#include "NetBenchWorld.h"

#include "Res/Download/Download.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Remote/ASNet.h"
#include "Res/Stores/AssetGroup.h"
#include "Res/Stores/AssetStoreChain.h"

namespace {

using netbench::kNetBenchFiles;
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

void BM_NetStoreBareClient(benchmark::State& state) {
    netbench::World& world = netbench::World::get();
    const long before = netBenchCurrentKiB();
    netBenchResetPeak();
    uint64_t total = 0;
    for (auto _ : state) {
        try {
            total += netbench::pullEveryFile(world, kNetBenchChunk);
        } catch (const IException& e) {
            state.SkipWithError(("the download failed: " + std::string(e.toString())).c_str());
            return;
        }
    }
    g_netBenchPeakBare = netBenchPeakKiB() - before;
    if (total != uint64_t(state.iterations()) * kNetBenchFiles * (1u << 20))
        state.SkipWithError("bytes missing");
    state.SetBytesProcessed(int64_t(total));
}

void BM_NetStorePulled(benchmark::State& state) {
    netbench::World& world = netbench::World::get();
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
        try {
            store->preLoad(chain, *group, world.endpoint, 1);
        } catch (const IException& e) {
            state.SkipWithError(("the download failed: " + std::string(e.toString())).c_str());
            return;
        }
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

// Both by the process's CPU time: the service, the client and the store's writes run on threads of this
// process, and their wall time (what the ratio was judged by) depended on whether the scheduler ran the
// service beside the client or between its requests, from run to run.
BENCHMARK(BM_NetStoreBareClient)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();
BENCHMARK(BM_NetStorePulled)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();
const benchratio::Pair netStorePair("BM_NetStorePulled/iterations:5", "BM_NetStoreBareClient/iterations:5");
const benchratio::Report netStoreReport(&netBenchReport);
