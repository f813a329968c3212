// An asset group of 50 MiB (50 random files of 1 MiB) from one installation to another on a local network:
// the download service of this program listens in one network namespace (10.79.0.1), the network store pulls
// the group (chunk 65536, checksums checked) from a second namespace (10.79.0.2) into a file-system store,
// the two namespaces joined by a veth pair. Against it, in the same run, curl in the second namespace fetches
// the same 50 files from Python's http.server in the first, over the same link. The shared main prints the
// ratio of the times (the target is at least 0.7x curl's throughput: a ratio of at most 1.43). Network
// namespaces need root; without them both benchmarks report why and the ratio is not printed.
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
#include "TestSupport/RunProgram.h"
#include "Utils/Values/IException.h"

#include "NetBenchWorld.h"

#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Remote/ASNet.h"
#include "Res/Stores/AssetGroup.h"
#include "Res/Stores/AssetStoreChain.h"

extern char** environ;

namespace {

constexpr int kPeerLinkFiles = 50;
constexpr unsigned short kPeerLinkHttpPort = 8000; // free: the namespace is new

bool peerLinkRun(const std::vector<std::string>& args) {
    std::string out;
    return testsupport::runProgramStatus(args, out) == 0;
}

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
    std::string served() const { return m_served; }
    std::string nsA() const { return m_prefix + "a"; }
    std::string nsB() const { return m_prefix + "b"; }

    // Runs `body` on this thread inside the second namespace, then comes back.
    template <class Body> bool inB(Body body) {
        const int home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int there = ::open(("/var/run/netns/" + nsB()).c_str(), O_RDONLY | O_CLOEXEC);
        const bool entered = home >= 0 && there >= 0 && ::setns(there, CLONE_NEWNET) == 0;
        if (entered) {
            body();
            ::setns(home, CLONE_NEWNET);
        }
        if (home >= 0)
            ::close(home);
        if (there >= 0)
            ::close(there);
        return entered;
    }

    ~PeerLink() {
        if (m_http > 0) {
            kill(m_http, SIGTERM);
            waitpid(m_http, nullptr, 0);
        }
        for (const std::string& ns : {nsA(), nsB()})
            peerLinkRun({"ip", "netns", "del", ns});
    }

private:
    PeerLink() : m_prefix("orrlink" + std::to_string(getpid())) {
        if (geteuid() != 0) {
            m_why = "network namespaces need root";
            return;
        }
        if (!peerLinkRun({"ip", "netns", "add", nsA()}) || !peerLinkRun({"ip", "netns", "add", nsB()}) ||
            !peerLinkRun({"ip", "-n", nsA(), "link", "add", "eth0", "type", "veth", "peer", "name", "eth0",
                          "netns", nsB()})) {
            m_why = "cannot make two network namespaces joined by a veth pair";
            return;
        }
        int host = 1;
        for (const std::string& ns : {nsA(), nsB()}) {
            peerLinkRun({"ip", "-n", ns, "addr", "add", "10.79.0." + std::to_string(host++) + "/24", "dev", "eth0"});
            peerLinkRun({"ip", "-n", ns, "link", "set", "eth0", "up"});
            peerLinkRun({"ip", "-n", ns, "link", "set", "lo", "up"});
        }
        netbench::World& world = netbench::World::get();
        m_served = world.servedDir();
        service = world.listenInNamespace("/var/run/netns/" + nsA(), "10.79.0.1");
        if (service.host.empty()) {
            m_why = "cannot listen in the first namespace";
            return;
        }
        std::vector<std::string> args{"ip",        "netns",       "exec", nsA(), "/usr/bin/python3", "-m",
                                      "http.server", std::to_string(kPeerLinkHttpPort), "--bind", "10.79.0.1",
                                      "--directory", m_served};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&m_http, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_http = -1;
        posix_spawn_file_actions_destroy(&actions);
        for (int i = 0; i < 100 && m_http > 0; ++i) {
            if (peerLinkRun({"ip", "netns", "exec", nsB(), "curl", "-sf", "-o", "/dev/null", url(0)})) {
                m_ok = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        m_why = "Python's http.server did not answer in the first namespace";
    }
    std::string url(int file) const {
        return "http://10.79.0.1:" + std::to_string(kPeerLinkHttpPort) + "/f" + std::to_string(file);
    }

public:
    std::vector<std::string> curlAll() const {
        std::vector<std::string> args{"ip", "netns", "exec", nsB(), "curl", "-sf"};
        for (int i = 0; i < kPeerLinkFiles; ++i) {
            args.push_back("-o");
            args.push_back("/dev/null");
            args.push_back(url(i));
        }
        return args;
    }

private:
    std::string m_prefix;
    std::string m_why;
    std::string m_served;
    bool m_ok = false;
    pid_t m_http = -1;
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
        if (!peerLinkRun(args)) {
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
