// An asset group of 50 MiB (50 random files of 1 MiB) from one installation to another on a local network:
// the download service of this program listens in one network namespace (10.79.0.1), the network store pulls
// the group (chunk 65536, checksums checked) from a second namespace (10.79.0.2) into a file-system store,
// the two namespaces on one link (a veth pair each, to a bridge of the test world's NetLan). Against it, in
// the same run, curl in the second namespace fetches the same 50 files from Python's http.server in the
// first, over the same link. The shared main prints the ratio of the times (the target is at least 0.7x
// curl's throughput: a ratio of at most 1.43). Network namespaces need root; without them both benchmarks
// report why and the ratio is not printed.
//
// The network store's transfer is one request and one answer per chunk of 64 KiB (800 round trips for the
// group), each answer's pieces checksummed (CRC-32) by the service and checked again by the client. What that
// exchange costs with outside tools alone is BM_PeerLinkCurlChunked: curl fetches the same files in ranges of
// 64 KiB, one request per range on one kept-alive connection, from lighttpd in the first namespace, and each
// range's CRC-32 is computed twice as it arrives (once for the sender's checksum, once for the receiver's
// check). Paired with ours it shows our code's own share; paired with curl's whole-file fetch, the
// exchange's. Without lighttpd installed it is skipped with a message.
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
#include "Utils/Crypto/Crc32Storage.h"
#include "Utils/Values/IException.h"

#include "NetBenchWorld.h"

#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Remote/ASNet.h"
#include "Res/Stores/AssetGroup.h"
#include "Res/Stores/AssetStoreChain.h"

namespace {

constexpr int kPeerLinkFiles = 50;
constexpr unsigned short kPeerLinkHttpPort = 8000; // free: the namespace is new
constexpr unsigned short kPeerLinkRangePort = 8001;
constexpr uint32_t kPeerLinkChunk = 65536;
constexpr uint32_t kPeerLinkFileSize = 1u << 20;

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
    // Whether lighttpd serves the files in the first namespace (started on first use); why not, when not.
    bool rangeServer(std::string& why) {
        if (!m_rangeTried) {
            m_rangeTried = true;
            startRangeServer();
        }
        why = m_rangeWhy;
        return m_rangeWhy.empty();
    }
    // curl in the second namespace fetching every file from lighttpd in ranges of one chunk, one request per
    // range on one kept-alive connection (`--next` keeps curl's connections), every body to standard output.
    std::vector<std::string> curlChunked() const {
        std::vector<std::string> args{"curl"};
        for (int i = 0; i < kPeerLinkFiles; ++i)
            for (uint32_t at = 0; at < kPeerLinkFileSize; at += kPeerLinkChunk) {
                if (args.size() > 1)
                    args.push_back("--next");
                args.push_back("-sf");
                args.push_back("-r");
                args.push_back(std::to_string(at) + "-" + std::to_string(at + kPeerLinkChunk - 1));
                args.push_back(rangeUrl(i));
            }
        return m_lan.member("b").command(args);
    }

private:
    void startRangeServer() {
        if (!testsupport::runQuietly({"lighttpd", "-v"})) {
            m_rangeWhy = "lighttpd is not installed";
            return;
        }
        const std::string conf = netbench::World::get().servedDir() + "/../lighttpd.conf";
        std::FILE* out = std::fopen(conf.c_str(), "w");
        if (!out) {
            m_rangeWhy = "cannot write lighttpd's configuration";
            return;
        }
        std::fprintf(out,
                     "server.document-root = \"%s\"\nserver.bind = \"10.79.0.1\"\nserver.port = %u\n"
                     "server.max-keep-alive-requests = 100000\nserver.max-keep-alive-idle = 60\n",
                     netbench::World::get().servedDir().c_str(), unsigned(kPeerLinkRangePort));
        std::fclose(out);
        m_lighttpd = std::make_unique<testsupport::Process>(
            testsupport::Launch{.command = {"lighttpd", "-D", "-f", conf}, .launcher = m_lan.launcher("a")});
        for (int i = 0; i < 100 && m_lighttpd->running(); ++i) {
            if (testsupport::runQuietly(
                    m_lan.member("b").command({"curl", "-sf", "-r", "0-1", "-o", "/dev/null", rangeUrl(0)})))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        m_rangeWhy = "lighttpd did not answer in the first namespace";
    }
    static std::string rangeUrl(int file) {
        return "http://10.79.0.1:" + std::to_string(kPeerLinkRangePort) + "/f" + std::to_string(file);
    }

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
    bool m_rangeTried = false;
    std::string m_rangeWhy;
    std::unique_ptr<testsupport::Process> m_lighttpd;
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

// The exchange alone with outside tools: curl's ranged fetch of every chunk, each chunk's CRC-32 computed
// twice (the sender's checksum and the receiver's check) as the bytes come through a pipe.
void BM_PeerLinkCurlChunked(benchmark::State& state) {
    PeerLink& link = PeerLink::get();
    if (!link.ok()) {
        state.SkipWithError(link.why().c_str());
        return;
    }
    std::string why;
    if (!link.rangeServer(why)) {
        benchratio::skip(state, why);
        return;
    }
    const std::vector<std::string> args = link.curlChunked();
    std::vector<unsigned char> chunk(kPeerLinkChunk);
    uint32_t sums = 0;
    for (auto _ : state) {
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
            state.SkipWithError("cannot make a pipe");
            return;
        }
        testsupport::Process curl(testsupport::Launch{.command = args, .outputFd = pipeEnds[1]});
        close(pipeEnds[1]);
        uint64_t received = 0;
        for (;;) {
            size_t filled = 0;
            while (filled < chunk.size()) {
                const ssize_t n = read(pipeEnds[0], chunk.data() + filled, chunk.size() - filled);
                if (n <= 0)
                    break;
                filled += size_t(n);
            }
            if (filled == 0)
                break;
            sums ^= Crc32Storage::of(chunk.data(), filled);
            sums ^= Crc32Storage::of(chunk.data(), filled);
            received += filled;
        }
        close(pipeEnds[0]);
        if (!curl.waitForEnd(std::chrono::seconds(60)) || !curl.exitedWith(0) ||
            received != uint64_t(kPeerLinkFiles) * kPeerLinkFileSize) {
            state.SkipWithError("curl's ranged fetch failed");
            return;
        }
    }
    benchmark::DoNotOptimize(sums);
    state.SetBytesProcessed(int64_t(state.iterations()) * kPeerLinkFiles * (1 << 20));
}

} // namespace

BENCHMARK(BM_PeerLinkNetStore)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_PeerLinkCurl)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_PeerLinkCurlChunked)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
const benchratio::Pair peerLinkPair("BM_PeerLinkNetStore/iterations:5/real_time",
                                    "BM_PeerLinkCurl/iterations:5/real_time");
// Our share: against the same exchange made with outside tools.
const benchratio::Pair peerLinkOwnPair("BM_PeerLinkNetStore/iterations:5/real_time",
                                       "BM_PeerLinkCurlChunked/iterations:5/real_time");
// The exchange's share: a request per checksummed chunk against whole files.
const benchratio::Pair peerLinkExchangePair("BM_PeerLinkCurlChunked/iterations:5/real_time",
                                            "BM_PeerLinkCurl/iterations:5/real_time");
