// The download protocol on 127.0.0.1: 64 MiB (64 files of 1 MiB) pulled by the download client and pushed by
// the service to a push download, at chunks of 65536 and 4096 bytes, against a plain TCP `send`/`recv` of the
// same number of bytes over loopback in the same run. The shared main prints each ratio. The work runs on
// other threads (the connections' and the service's), so the times are wall-clock times.
//
// The pull's split: the protocol asks for every chunk with a request of its own and answers it with one
// reply, and each piece carries a CRC-32 that the service computes and the client checks. Two more references
// show those shares: the same exchange of plain bytes (a request of 32 bytes, a reply of the chunk and a
// 16-byte header, one after the other on one loopback connection, `BM_DownloadRawExchange`), and zlib's
// CRC-32 of the 64 MiB twice (`BM_DownloadChecksumsTwice`). The report gives the fixed work of a chunk (from
// the pulls at the two chunk sizes: the difference of their times over the difference of their chunk counts)
// against the bare exchange's, and the 64 KiB pull against the bare exchange with the checksums added.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <list>
#include <thread>
#include <vector>

#include <zlib.h>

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

// One loopback TCP connection: a thread answers each request of 32 bytes with a reply of `chunk` + 16 bytes,
// and the caller asks until 64 MiB of chunks have come: the pull's exchange with nothing else in it.
void BM_DownloadRawExchange(benchmark::State& state) {
    const auto chunk = size_t(state.range(0));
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
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        state.SkipWithError("no loopback connection");
        close(client);
        close(listener);
        return;
    }
    const int server = accept(listener, nullptr, nullptr);
    const int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const size_t replyBytes = chunk + 16;
    std::thread answering([&] {
        std::vector<char> request(32), reply(replyBytes, 'x');
        for (;;) {
            size_t got = 0;
            while (got < request.size()) {
                const ssize_t n = recv(server, request.data() + got, request.size() - got, 0);
                if (n <= 0)
                    return;
                got += size_t(n);
            }
            for (size_t sent = 0; sent < reply.size();) {
                const ssize_t n = send(server, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                sent += size_t(n);
            }
        }
    });
    std::vector<char> request(32, 'r'), reply(replyBytes);
    uint64_t total = 0;
    bool failed = false;
    for (auto _ : state) {
        for (uint64_t done = 0; done < kDownloadBenchBytes && !failed; done += chunk) {
            if (send(client, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
                failed = true;
                break;
            }
            for (size_t got = 0; got < replyBytes;) {
                const ssize_t n = recv(client, reply.data() + got, replyBytes - got, 0);
                if (n <= 0) {
                    failed = true;
                    break;
                }
                got += size_t(n);
            }
            total += chunk;
        }
    }
    shutdown(client, SHUT_RDWR);
    close(client);
    answering.join();
    close(server);
    close(listener);
    if (failed || total != uint64_t(state.iterations()) * kDownloadBenchBytes)
        state.SkipWithError("the exchange broke off");
    state.SetBytesProcessed(int64_t(total));
}

// zlib's CRC-32 of 64 MiB in pieces of 64 KiB, twice: what the service and the client compute for the
// pieces of a pull.
void BM_DownloadChecksumsTwice(benchmark::State& state) {
    std::vector<unsigned char> piece(65536);
    for (size_t i = 0; i < piece.size(); ++i)
        piece[i] = static_cast<unsigned char>(i * 131 + 7);
    uLong sum = 0;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side)
            for (uint64_t done = 0; done < kDownloadBenchBytes; done += piece.size())
                sum += crc32_z(0, piece.data(), piece.size());
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDownloadBenchBytes));
}

double timeOf(const benchratio::Times& times, const char* name) {
    const auto found = times.find(name);
    return found == times.end() ? -1 : found->second;
}

// The fixed work of a chunk, ours and the bare exchange's, and the bytes' share.
void printPullSplit(const benchratio::Times& times) {
    const double pull64 = timeOf(times, "BM_DownloadPull/65536/iterations:5/real_time");
    const double pull4 = timeOf(times, "BM_DownloadPull/4096/iterations:5/real_time");
    const double raw64 = timeOf(times, "BM_DownloadRawExchange/65536/iterations:5/real_time");
    const double raw4 = timeOf(times, "BM_DownloadRawExchange/4096/iterations:5/real_time");
    const double stream = timeOf(times, "BM_DownloadRawTcp/iterations:5/real_time");
    const double checksums = timeOf(times, "BM_DownloadChecksumsTwice/iterations:5/real_time");
    if (pull64 < 0 || pull4 < 0 || raw64 < 0 || raw4 < 0 || stream < 0 || checksums < 0)
        return;
    // Times are in milliseconds per 64 MiB.
    const double chunks64 = double(kDownloadBenchBytes) / 65536, chunks4 = double(kDownloadBenchBytes) / 4096;
    const double ourFixed = (pull4 - pull64) / (chunks4 - chunks64) * 1000;
    const double bareFixed = (raw4 - raw64) / (chunks4 - chunks64) * 1000;
    std::printf(
        "Download pull, fixed work a chunk: %.1f us (the bare exchange: %.1f us); the bytes of 64 MiB at "
        "64 KiB chunks, fixed work taken out: %.1f ms (the bare exchange %.1f ms, the checksums twice "
        "%.1f ms, a plain stream %.1f ms)\n",
        ourFixed, bareFixed, pull64 - ourFixed * chunks64 / 1000, raw64 - bareFixed * chunks64 / 1000,
        checksums, stream);
    std::printf(
        "Download pull at 64 KiB against the bare exchange with the checksums added: %.2fx; the bare "
        "exchange with the checksums against a plain stream: %.2fx (target for the pull: 2.5x a plain "
        "stream)\n",
        pull64 / (raw64 + checksums), (raw64 + checksums) / stream);
    std::fflush(stdout);
}

} // namespace

BENCHMARK(BM_DownloadRawExchange)
    ->Arg(65536)
    ->Arg(4096)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK(BM_DownloadChecksumsTwice)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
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
const benchratio::Pair downloadExchange64k("BM_DownloadPull/65536/iterations:5/real_time",
                                           "BM_DownloadRawExchange/65536/iterations:5/real_time");
const benchratio::Pair downloadExchange4k("BM_DownloadPull/4096/iterations:5/real_time",
                                          "BM_DownloadRawExchange/4096/iterations:5/real_time");
const benchratio::Report pullSplit(&printPullSplit);
