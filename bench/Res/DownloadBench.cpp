// The download protocol on 127.0.0.1: 64 MiB (64 files of 1 MiB) pulled by the download client and pushed by
// the service to a push download, at chunks of 65536 and 4096 bytes, against a plain TCP `send`/`recv` of the
// same number of bytes over loopback in the same run. The shared main prints each ratio. The work runs on
// other threads (the connections' and the service's), so the times are wall-clock times.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <list>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Support/BenchRatios.h"

#include "NetBenchWorld.h"

#include "Res/Download/Download.h"
#include "Res/Download/PushDownload.h"
#include "Utils/Values/IException.h"

namespace {

constexpr uint64_t kDownloadBenchBytes = uint64_t(netbench::kNetBenchFiles) << 20;

// Counts what the service pushes.
class CountingPush : public PushDownload {
public:
    CountingPush() : PushDownload(15) {}
    bool storeData(std::list<QX::FileInfo>& pieces) override {
        for (const QX::FileInfo& piece : pieces)
            m_bytes += piece.data.size();
        return true;
    }
    uint64_t bytes() const { return m_bytes; }

private:
    uint64_t m_bytes = 0;
};

void BM_DownloadPull(benchmark::State& state) {
    netbench::World& world = netbench::World::get();
    const auto chunk = uint32_t(state.range(0));
    uint64_t total = 0;
    for (auto _ : state) {
        try {
            total += netbench::pullEveryFile(world, chunk);
        } catch (const IException& e) {
            state.SkipWithError(("the download failed: " + std::string(e.toString())).c_str());
            return;
        }
    }
    if (total != uint64_t(state.iterations()) * kDownloadBenchBytes)
        state.SkipWithError("bytes missing");
    state.SetBytesProcessed(int64_t(total));
}

void BM_DownloadPush(benchmark::State& state) {
    netbench::World& world = netbench::World::get();
    const FileVerList files = world.files();
    const auto chunk = uint32_t(state.range(0));
    uint64_t total = 0;
    for (auto _ : state) {
        try {
            CountingPush push;
            push.configureConnection(world.endpoint);
            push.download(files, chunk, "servedPath", 1, false, 0xFFFFFFFF);
            total += push.bytes();
            push.deinitialize();
        } catch (const IException& e) {
            state.SkipWithError(("the download failed: " + std::string(e.toString())).c_str());
            return;
        }
    }
    if (total != uint64_t(state.iterations()) * kDownloadBenchBytes)
        state.SkipWithError("bytes missing");
    state.SetBytesProcessed(int64_t(total));
}

// The same bytes sent with `send` and taken with `recv` over one loopback TCP connection, 65536 at a time.
void BM_DownloadRawTcp(benchmark::State& state) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        state.SkipWithError("no loopback listener");
        close(listener);
        return;
    }
    const int sender = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        state.SkipWithError("no loopback connection");
        close(sender);
        close(listener);
        return;
    }
    const int receiver = accept(listener, nullptr, nullptr);
    std::vector<char> out(65536, 'x');
    std::vector<char> in(65536);
    uint64_t total = 0;
    for (auto _ : state) {
        std::thread send_thread([&] {
            for (uint64_t sent = 0; sent < kDownloadBenchBytes;) {
                const ssize_t n = send(sender, out.data(), out.size(), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += uint64_t(n);
            }
        });
        for (uint64_t got = 0; got < kDownloadBenchBytes;) {
            const ssize_t n = recv(receiver, in.data(), in.size(), 0);
            if (n <= 0)
                break;
            got += uint64_t(n);
            total += uint64_t(n);
        }
        send_thread.join();
    }
    close(receiver);
    close(sender);
    close(listener);
    if (total != uint64_t(state.iterations()) * kDownloadBenchBytes)
        state.SkipWithError("bytes missing");
    state.SetBytesProcessed(int64_t(total));
}

} // namespace

BENCHMARK(BM_DownloadPull)
    ->Arg(65536)
    ->Arg(4096)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK(BM_DownloadPush)
    ->Arg(65536)
    ->Arg(4096)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK(BM_DownloadRawTcp)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
const benchratio::Pair downloadPull64k("BM_DownloadPull/65536/iterations:5/real_time",
                                       "BM_DownloadRawTcp/iterations:5/real_time");
const benchratio::Pair downloadPush64k("BM_DownloadPush/65536/iterations:5/real_time",
                                       "BM_DownloadRawTcp/iterations:5/real_time");
const benchratio::Pair downloadPull4k("BM_DownloadPull/4096/iterations:5/real_time",
                                      "BM_DownloadRawTcp/iterations:5/real_time");
const benchratio::Pair downloadPush4k("BM_DownloadPush/4096/iterations:5/real_time",
                                      "BM_DownloadRawTcp/iterations:5/real_time");
