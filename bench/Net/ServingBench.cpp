// Serving requests on 127.0.0.1. Round trips: client threads, each on a connection of its own, send small
// two-way requests to an echo interface served by the connection manager behind a TCP listener, against a
// minimal blocking TCP echo (a thread per connection, the same byte counts both ways) in the same run. Blob:
// one request carrying 32 MiB echoed by the interface, against raw send/recv of the same bytes both ways. The
// round trips also run with pooled serving (a connection monitor, four pool threads) at 16 and 200 clients.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Support/BenchRatios.h"

#include "Net/Server/Interface.h"
#include "Net/Server/Listener.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "Utils/Values/IException.h"

namespace {

constexpr int kRoundTripsPerClient = 200;
constexpr size_t kBlobBytes = (32u << 20) - 4096; // the whole message stays within the 32 MiB limit
const std::string kSmallText(64, 's');

class BenchEcho : public Interface {
public:
    BenchEcho() : Interface("Bench") {}
    bool dispatch(Request& r) override {
        const std::string command(r.command());
        if (command == "echo") {
            std::string text;
            r >> text;
            r.reset();
            r << text;
            return true;
        }
        if (command == "blob") {
            // The echo keeps its blob's storage between calls, as the reference's echo thread keeps its
            // buffer: a string made afresh for each call would measure the allocator's first touch of
            // 32 MiB (BM_ServedBlobEchoFreshString), not the serving.
            ByteString& blob = keptBlob();
            r >> blob;
            r.reset();
            r << blob;
            return true;
        }
        if (command == "blobFresh") {
            ByteString blob;
            r >> blob;
            r.reset();
            r << blob;
            return true;
        }
        return false;
    }

private:
    // One per serving thread: with a thread per connection, the connection's own.
    static ByteString& keptBlob() {
        thread_local ByteString blob;
        return blob;
    }
};

// The connection manager (pooled with maxThreads above 0), the echo interface and a listener on 127.0.0.1.
struct ServedBench {
    explicit ServedBench(int maxThreads) {
        ConnectionManager::sm_maxThreads = maxThreads;
        ConnectionManager::sm_minThreads = -1;
        manager = std::make_unique<ConnectionManager>();
        ConnectionManager::addInterface(new BenchEcho);
        endpoint = Endpoint("127.0.0.1", 0);
        ISocket s = ListenerBase::createListenerSocket(endpoint, ASocket::kStream);
        manager->addListener(endpoint, s, "bench", false, true, nullptr);
    }
    ~ServedBench() {
        manager.reset();
        ConnectionManager::sm_maxThreads = -1;
        ConnectionManager::sm_minThreads = -1;
    }
    std::unique_ptr<ConnectionManager> manager;
    Endpoint endpoint;
};

bool sendAll(int fd, const char* data, size_t length) {
    for (size_t done = 0; done < length;) {
        const ssize_t n = send(fd, data + done, length - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool recvAll(int fd, char* data, size_t length) {
    for (size_t done = 0; done < length;) {
        const ssize_t n = recv(fd, data + done, length - done, 0);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

int connectTo(unsigned short port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The reference: a blocking TCP echo on 127.0.0.1, a thread per connection, that reads `message` bytes and
// writes as many back, until its peer closes.
class RawEcho {
public:
    explicit RawEcho(size_t message) : m_message(message) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_fd, 512);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
        m_acceptor = std::thread([this] {
            for (;;) {
                const int fd = accept(m_fd, nullptr, nullptr);
                if (fd < 0)
                    break;
                if (m_stop) {
                    close(fd);
                    break;
                }
                m_served.emplace_back([this, fd] {
                    std::vector<char> buffer(m_message);
                    while (recvAll(fd, buffer.data(), buffer.size()) &&
                           sendAll(fd, buffer.data(), buffer.size())) {
                    }
                    close(fd);
                });
            }
        });
    }
    ~RawEcho() {
        m_stop = true;
        const int wake = connectTo(m_port);
        if (wake >= 0)
            close(wake);
        m_acceptor.join();
        close(m_fd);
        for (std::thread& t : m_served)
            t.join();
    }
    unsigned short port() const { return m_port; }

private:
    size_t m_message;
    int m_fd = -1;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_served;
};

struct RawClient {
    RawClient(unsigned short port, size_t bytes) : fd(connectTo(port)), buffer(bytes, 'e') {}
    ~RawClient() {
        if (fd >= 0)
            close(fd);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    int fd;
    std::vector<char> buffer;
};

// Client threads that each make kRoundTripsPerClient round trips per iteration of the benchmark.
void runClients(benchmark::State& state, int clients,
                const std::function<std::function<bool()>(int)>& makeClient) {
    std::barrier<> gate(clients + 1);
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] {
            std::function<bool()> roundTrip = makeClient(i);
            for (;;) {
                gate.arrive_and_wait(); // start of an iteration, or the end of the run
                if (stop)
                    return;
                for (int n = 0; n < kRoundTripsPerClient; ++n)
                    if (!roundTrip()) {
                        failed = true;
                        break;
                    }
                gate.arrive_and_wait();
            }
        });
    for (auto _ : state) {
        gate.arrive_and_wait();
        gate.arrive_and_wait();
    }
    stop = true;
    gate.arrive_and_wait();
    for (std::thread& t : threads)
        t.join();
    if (failed)
        state.SkipWithError("a round trip failed");
    state.SetItemsProcessed(state.iterations() * clients * kRoundTripsPerClient);
}

size_t smallRequestBytes() {
    Request r("Bench", "echo");
    r << kSmallText;
    r.makeHeaderFinal(true);
    return r.buffer().m_buffer.size();
}

void servedRoundTrips(benchmark::State& state, int maxThreads) {
    const int clients = static_cast<int>(state.range(0));
    ServedBench served(maxThreads);
    runClients(state, clients, [&](int) {
        CountedPointer<Connection> c(new Connection(served.endpoint, 30));
        return std::function<bool()>([c] {
            try {
                Request r("Bench", "echo", c.get());
                r.timeout(30);
                r << kSmallText;
                r.invoke(true, true);
                std::string back;
                r >> back;
                return back.size() == kSmallText.size();
            } catch (const IException& e) {
                std::fprintf(stderr, "round trip failed: %d %s\n", static_cast<int>(e.code()),
                             e.message().c_str());
                return false;
            }
        });
    });
}

void BM_ServedRoundTrips(benchmark::State& state) {
    servedRoundTrips(state, -1);
}

// Pooled serving: a connection monitor and four pool threads serve every connection.
void BM_PooledRoundTrips(benchmark::State& state) {
    const int32_t level = NetApp::sm_netLevel;
    NetApp::sm_netLevel = 5; // the socket layer counts as started, as pooled serving needs
    servedRoundTrips(state, 4);
    NetApp::sm_netLevel = level;
}

void BM_RawEchoRoundTrips(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    const size_t bytes = smallRequestBytes();
    RawEcho echo(bytes);
    runClients(state, clients, [&](int) {
        // Closed when the client's thread ends, which ends the echo's thread of that connection.
        auto client = std::make_shared<RawClient>(echo.port(), bytes);
        return std::function<bool()>([client] {
            return sendAll(client->fd, client->buffer.data(), client->buffer.size()) &&
                   recvAll(client->fd, client->buffer.data(), client->buffer.size());
        });
    });
}

const std::vector<char>& blob() {
    static const std::vector<char> bytes = [] {
        std::vector<char> b(kBlobBytes);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<char>(i * 131 + (i >> 12));
        return b;
    }();
    return bytes;
}

void servedBlobEcho(benchmark::State& state, const char* command) {
    ServedBench served(-1);
    CountedPointer<Connection> c(new Connection(served.endpoint, 60));
    const ByteString sent(
        ByteString::base_type(reinterpret_cast<const unsigned char*>(blob().data()), blob().size()));
    ByteString back;
    // One echo before the timing, as for the reference: the figures are the steady state, not the first
    // mapping of the buffers.
    {
        Request r("Bench", command, c.get());
        r.timeout(60);
        r << sent;
        r.invoke(true, true);
        r >> back;
    }
    for (auto _ : state) {
        Request r("Bench", command, c.get());
        r.timeout(60);
        r << sent;
        r.invoke(true, true);
        r >> back;
    }
    if (back != sent)
        state.SkipWithError("the bytes differ");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlobBytes * 2));
}

void BM_ServedBlobEcho(benchmark::State& state) {
    servedBlobEcho(state, "blob");
}

// The same with the interface reading the blob into a new string on every call.
void BM_ServedBlobEchoFreshString(benchmark::State& state) {
    servedBlobEcho(state, "blobFresh");
}

void BM_RawBlobEcho(benchmark::State& state) {
    RawEcho echo(kBlobBytes);
    const int fd = connectTo(echo.port());
    std::vector<char> back(kBlobBytes);
    // One echo before the timing: the echo's thread allocates its buffer when it takes the connection.
    if (!sendAll(fd, blob().data(), kBlobBytes) || !recvAll(fd, back.data(), kBlobBytes))
        state.SkipWithError("the echo failed");
    for (auto _ : state) {
        if (!sendAll(fd, blob().data(), kBlobBytes) || !recvAll(fd, back.data(), kBlobBytes))
            state.SkipWithError("the echo failed");
    }
    if (back != blob())
        state.SkipWithError("the bytes differ");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlobBytes * 2));
    close(fd);
}

} // namespace

BENCHMARK(BM_ServedRoundTrips)->Arg(16)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PooledRoundTrips)->Arg(16)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawEchoRoundTrips)->Arg(16)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServedBlobEcho)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServedBlobEchoFreshString)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawBlobEcho)->Unit(benchmark::kMillisecond)->UseRealTime();

const benchratio::Pair servedRoundTripPair("BM_ServedRoundTrips/16/real_time",
                                           "BM_RawEchoRoundTrips/16/real_time");
const benchratio::Pair pooledRoundTripPair("BM_PooledRoundTrips/16/real_time",
                                           "BM_RawEchoRoundTrips/16/real_time");
const benchratio::Pair pooled200Pair("BM_PooledRoundTrips/200/real_time",
                                     "BM_RawEchoRoundTrips/200/real_time");
const benchratio::Pair pooledToPerConnection("BM_PooledRoundTrips/16/real_time",
                                             "BM_ServedRoundTrips/16/real_time");
const benchratio::Pair pooledToPerConnection200("BM_PooledRoundTrips/200/real_time",
                                                "BM_ServedRoundTrips/200/real_time");
const benchratio::Pair servedBlobPair("BM_ServedBlobEcho/real_time", "BM_RawBlobEcho/real_time");
const benchratio::Pair servedFreshBlobPair("BM_ServedBlobEchoFreshString/real_time",
                                           "BM_RawBlobEcho/real_time");
