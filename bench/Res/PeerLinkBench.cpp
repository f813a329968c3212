// An asset group of 50 MiB (50 random files of 1 MiB) from one installation to another on a local network:
// the download service of this program listens in one network namespace (10.79.0.1), the network store pulls
// the group (chunk 65536, checksums checked) from a second namespace (10.79.0.2) into a file-system store,
// the two namespaces on one link (a veth pair each, to a bridge of the test world's NetLan). Against it, in
// the same run, curl in the second namespace fetches the same 50 files from Python's http.server in the
// first, over the same link. The shared main prints the ratio of the times (the target is at least 0.7x
// curl's throughput: a ratio of at most 1.43). Network namespaces need root; without them both benchmarks
// report why and the ratio is not printed.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Support/BenchRatios.h"
#include "TestSupport/World/NetNamespace.h"
#include "TestSupport/World/Processes.h"
#include "Utils/Values/IException.h"

#include "NetBenchWorld.h"

#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Remote/ASNet.h"
#include "Res/Stores/AssetGroup.h"
#include "Res/Stores/AssetStoreChain.h"

namespace {

constexpr int kPeerLinkFiles = 50;
constexpr unsigned short kPeerLinkHttpPort = 8000; // free: the namespace is new

// The two namespaces, the service's listener in the first and Python's HTTP server there; made on first use,
// removed when the program ends.
class PeerLink {
public:
    static PeerLink& get() {
        static PeerLink link;
        return link;
    }
    bool ok() const { return m_ok; }
    const std::string& why() const { return m_why; }
    Endpoint service;

    // Runs `body` on this thread inside the second namespace, then comes back.
    template <class Body> bool inB(Body body) {
        const auto inside = m_lan.member("b").enter();
        if (inside.ok())
            body();
        return inside.ok();
    }
    // curl in the second namespace fetching every file from Python's HTTP server in the first.
    std::vector<std::string> curlAll() const {
        std::vector<std::string> args{"curl", "-sf"};
        for (int i = 0; i < kPeerLinkFiles; ++i) {
            args.push_back("-o");
            args.push_back("/dev/null");
            args.push_back(url(i));
        }
        return m_lan.member("b").command(args);
    }

private:
    PeerLink() : m_lan("10.79.0") {
        if (!m_lan.add("a", 1) || !m_lan.add("b", 2)) {
            m_why = "cannot make two network namespaces on one link: " + m_lan.why();
            return;
        }
        netbench::World& world = netbench::World::get();
        service = world.listenInNamespace(m_lan.member("a"), "10.79.0.1");
        if (service.host.empty()) {
            m_why = "cannot listen in the first namespace";
            return;
        }
        m_http = std::make_unique<testsupport::Process>(testsupport::Launch{
            .command = {"/usr/bin/python3", "-m", "http.server", std::to_string(kPeerLinkHttpPort), "--bind",
                        "10.79.0.1", "--directory", world.servedDir()},
            .launcher = m_lan.launcher("a")});
        for (int i = 0; i < 100 && m_http->started(); ++i) {
            if (testsupport::runQuietly(
                    m_lan.member("b").command({"curl", "-sf", "-o", "/dev/null", url(0)}))) {
                m_ok = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        m_why = "Python's http.server did not answer in the first namespace";
    }
    static std::string url(int file) {
        return "http://10.79.0.1:" + std::to_string(kPeerLinkHttpPort) + "/f" + std::to_string(file);
    }

    testsupport::NetLan m_lan;
    std::string m_why;
    bool m_ok = false;
    std::unique_ptr<testsupport::Process> m_http;
};

void BM_PeerLinkNetStore(benchmark::State& state) {
    PeerLink& link = PeerLink::get();
    if (!link.ok()) {
        state.SkipWithError(link.why().c_str());
        return;
    }
    CountedPointer<ASNet> store(new ASNet("received", "Download"));
    store->m_pushEnabled = false;
    store->m_chunkSize = 65536;
    store->m_searchPath = "servedPath";
    AssetStoreChain chain;
    AssetStoreMgr::GetStoreChain("receivedPath", chain);
    std::string error;
    for (auto _ : state) {
        CountedPointer<AssetGroup> group(new AssetGroup("receivedPath"));
        for (int i = 0; i < kPeerLinkFiles; ++i)
            group->Add(FileVer(("f" + std::to_string(i)).c_str(), 0, 0));
        link.inB([&] {
            try {
                store->preLoad(chain, *group, link.service, 1);
            } catch (const IException& e) {
                error = "the download failed: " + std::string(e.toString());
            }
        });
        if (error.empty() && !group->FilesToBring().empty())
            error = "files missing";
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPeerLinkFiles * (1 << 20));
}

void BM_PeerLinkCurl(benchmark::State& state) {
    PeerLink& link = PeerLink::get();
    if (!link.ok()) {
        state.SkipWithError(link.why().c_str());
        return;
    }
    const std::vector<std::string> args = link.curlAll();
    for (auto _ : state) {
        if (!testsupport::runQuietly(args)) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPeerLinkFiles * (1 << 20));
}

} // namespace

BENCHMARK(BM_PeerLinkNetStore)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_PeerLinkCurl)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
const benchratio::Pair peerLinkPair("BM_PeerLinkNetStore/iterations:5/real_time",
                                    "BM_PeerLinkCurl/iterations:5/real_time");
