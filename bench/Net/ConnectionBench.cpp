// 32 MiB over a loopback TCP connection: Connection::sendData on one side and Connection::readData on the
// other, 64 KiB per call, against a raw send/recv loop of the same bytes over the same kind of socket pair in
// the same run. The shared main prints the ratio.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Support/BenchRatios.h"

#include "Net/Transport/Connection.h"

namespace {

// Must stay a whole multiple of kChunk, here 512 calls of 64 KiB, because the Connection loops
// pass a full kChunk every time and would otherwise run past the end of both buffers.
constexpr size_t kTotal = 32u << 20;
constexpr size_t kChunk = 64u << 10;

const std::vector<char>& payload() {
    static const std::vector<char> bytes = [] {
        std::vector<char> b(kTotal);
        // i * 131 alone repeats every 256 bytes; the shifted term moves the pattern on by one per
        // 4 KiB, so byte 0 is 0 and byte 4096 is 1, and swapped neighbouring blocks show up in the
        // comparison.
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<char>(i * 131 + (i >> 12));
        return b;
    }();
    return bytes;
}

// A connected TCP pair on 127.0.0.1: the client's and the accepted descriptor.
struct LoopbackPair {
    int client = -1;
    int server = -1;
    LoopbackPair() {
        // The port is left at zero, so the kernel picks a free one and getsockname reads it back
        // for the connect. One thread can connect and then accept because the backlog completes
        // the handshake.
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener, 1);
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
        client = socket(AF_INET, SOCK_STREAM, 0);
        connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
        server = accept(listener, nullptr, nullptr);
        close(listener);
    }
};

void BM_ConnectionSendReadData(benchmark::State& state) {
    LoopbackPair pair;
    // The sockets are already connected; the endpoint ports 1 and 2 are not the ports they really
    // use.
    CountedPointer<Connection> sender(
        new Connection(ISocket(pair.client), false, Endpoint("127.0.0.1", 1), Endpoint("127.0.0.1", 2)));
    CountedPointer<Connection> receiver(
        new Connection(ISocket(pair.server), true, Endpoint("127.0.0.1", 2), Endpoint("127.0.0.1", 1)));
    const std::vector<char>& data = payload();
    std::vector<char> in(kTotal);
    for (auto _ : state) {
        // Sending needs its own thread: 32 MiB outgrows the socket buffers, so a sender with
        // nobody reading would block.
        std::thread writer([&] {
            for (size_t done = 0; done < kTotal; done += kChunk)
                sender->sendData(data.data() + done, kChunk);
        });
        for (size_t done = 0; done < kTotal; done += kChunk)
            receiver->readData(in.data() + done, kChunk);
        writer.join();
        benchmark::DoNotOptimize(in.data());
    }
    // Compared after the loop to keep the check out of the timing; it sees what the last iteration
    // left.
    if (in != data)
        state.SkipWithError("the bytes differ");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void BM_RawSendRecvLoop(benchmark::State& state) {
    LoopbackPair pair;
    const std::vector<char>& data = payload();
    std::vector<char> in(kTotal);
    for (auto _ : state) {
        std::thread writer([&] {
            for (size_t done = 0; done < kTotal;) {
                // send and recv may move fewer bytes than asked, so each loop advances by the
                // returned count. MSG_NOSIGNAL turns a closed peer into an error return instead of
                // SIGPIPE.
                const ssize_t n =
                    send(pair.client, data.data() + done, std::min(kChunk, kTotal - done), MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                done += static_cast<size_t>(n);
            }
        });
        for (size_t done = 0; done < kTotal;) {
            const ssize_t n = recv(pair.server, in.data() + done, std::min(kChunk, kTotal - done), 0);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        writer.join();
        benchmark::DoNotOptimize(in.data());
    }
    if (in != data)
        state.SkipWithError("the bytes differ");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
    // LoopbackPair has no destructor, so the raw descriptors are closed here.
    close(pair.client);
    close(pair.server);
}

} // namespace

// UseRealTime also appends "/real_time" to the reported name, which the pair below has to repeat.
BENCHMARK(BM_ConnectionSendReadData)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawSendRecvLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// Wall-clock times: the work is shared by two threads.
const benchratio::Pair connectionPair("BM_ConnectionSendReadData/real_time", "BM_RawSendRecvLoop/real_time");
