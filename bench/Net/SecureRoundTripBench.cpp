// Latency of one small request over the secure channel on 127.0.0.1: a client connection that has agreed its
// cipher with the served NetSecurity interface sends an enciphered 64-byte text to an echo interface of the
// connection manager (a serving thread per connection) and reads the enciphered answer. The reference is a
// blocking TCP echo of the same number of bytes both ways over one loopback connection. Each round trip is
// timed on its own; p50 and p99 are reported (target: p50 within 3x of the echo's).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <cryptopp/default.h>
#include <cryptopp/filters.h>

#include "Support/BenchRatios.h"

#include "Net/Security/NetSecurity.h"
#include "Net/Server/Interface.h"
#include "Net/Server/Listener.h"
#include "Net/Server/NetSecurity_i.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Wire/Request.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace securetripbench {

const std::string kText(64, 't');
constexpr int kTrips = 4000;

class SecureBenchEcho : public Interface {
public:
    SecureBenchEcho() : Interface("SecureBench") {}
    bool dispatch(Request& r) override {
        std::string text;
        r >> text;
        r.reset();
        r << text;
        return true;
    }
};

struct Latencies {
    std::vector<double> us;
    double percentile(double p) {
        if (us.empty())
            return 0;
        std::sort(us.begin(), us.end());
        return us[std::min(us.size() - 1, size_t(p * double(us.size())))];
    }
};

Latencies g_secure, g_plain;
size_t g_sealedBytes = 0;

void BM_SecureRoundTrip(benchmark::State& state) {
    ConnectionManager::sm_maxThreads = -1;
    ConnectionManager::sm_minThreads = -1;
    auto manager = std::make_unique<ConnectionManager>();
    // Each run's manager gets its interfaces: a manager that shuts down empties the registry.
    ConnectionManager::addInterface(new NetSecurity_i);
    ConnectionManager::addInterface(new SecureBenchEcho);
    Endpoint at("127.0.0.1", 0);
    ISocket socket = ListenerBase::createListenerSocket(at, ASocket::kStream);
    manager->addListener(at, socket, "secure bench", false, true, nullptr);
    CountedPointer<Connection> client(new Connection(at, 30));
    auto trip = [&] {
        Request r("SecureBench", "say", client.get());
        r.timeout(30);
        r.secure(true);
        r << kText;
        r.invoke(true, true);
        std::string back;
        r >> back;
        return back.size() == kText.size() && r.secure();
    };
    try {
        // The first secure request agrees the cipher: start-up, not a round trip.
        if (!client->connected() || !trip() || !client->isSecure()) {
            state.SkipWithError("the secure channel was not agreed");
            return;
        }
        Request sized("SecureBench", "say", client.get());
        sized << kText;
        ByteString sealed;
        sized.encryptedForm(*client->algorithm(), sealed);
        g_sealedBytes = sealed.size();
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            const bool ok = trip();
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.SetIterationTime(seconds);
            g_secure.us.push_back(seconds * 1e6);
            if (!ok) {
                state.SkipWithError("a round trip failed");
                break;
            }
        }
    } catch (const IException& e) {
        state.SkipWithError(("secure round trip: " + std::string(e.message())).c_str());
    }
    client->disconnect();
    manager.reset();
}

bool sendAll(int fd, const char* data, size_t length) {
    for (size_t done = 0; done < length;) {
        const ssize_t n = send(fd, data + done, length - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool recvAll(int fd, char* data, size_t length) {
    for (size_t done = 0; done < length;) {
        const ssize_t n = recv(fd, data + done, length - done, 0);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// A blocking echo of `bytes`-byte messages on one loopback connection, served by a thread.
void BM_PlainEchoRoundTrip(benchmark::State& state) {
    const size_t bytes = g_sealedBytes > 0 ? g_sealedBytes : 160;
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        close(listener);
        state.SkipWithError("no listener");
        return;
    }
    std::thread echo([listener, bytes] {
        const int fd = accept(listener, nullptr, nullptr);
        std::vector<char> buffer(bytes);
        while (fd >= 0 && recvAll(fd, buffer.data(), bytes) && sendAll(fd, buffer.data(), bytes)) {
        }
        if (fd >= 0)
            close(fd);
    });
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected = connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    std::vector<char> buffer(bytes, 'e');
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok =
            connected && sendAll(client, buffer.data(), bytes) && recvAll(client, buffer.data(), bytes);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        g_plain.us.push_back(seconds * 1e6);
        if (!ok) {
            state.SkipWithError("the echo failed");
            break;
        }
    }
    close(client);
    echo.join();
    close(listener);
}

// What the channel's cipher format costs by itself for one round trip: the request enciphered and deciphered,
// and the answer likewise, with Crypto++'s DefaultEncryptor and DefaultDecryptor (a fresh salt per message,
// and with it a key derivation of 2,500 SHA-256 rounds on each side).
void BM_CipherFormatFourTransforms(benchmark::State& state) {
    const std::string passphrase(32, 'k');
    const std::string message(g_sealedBytes > 48 ? g_sealedBytes - 48 : 104, 'm');
    for (auto _ : state) {
        for (int way = 0; way < 2; ++way) {
            std::string sealed, back;
            CryptoPP::StringSource(
                message, true,
                new CryptoPP::DefaultEncryptor(passphrase.c_str(), new CryptoPP::StringSink(sealed)));
            CryptoPP::StringSource(
                sealed, true,
                new CryptoPP::DefaultDecryptor(passphrase.c_str(), new CryptoPP::StringSink(back)));
            if (back != message)
                state.SkipWithError("the message did not come back");
        }
    }
}

BENCHMARK(BM_SecureRoundTrip)->Iterations(kTrips)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainEchoRoundTrip)->Iterations(kTrips)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CipherFormatFourTransforms)->Unit(benchmark::kMicrosecond);
const benchratio::Pair formatPair("BM_SecureRoundTrip/iterations:4000/manual_time",
                                  "BM_CipherFormatFourTransforms");
const benchratio::Pair tripPair("BM_SecureRoundTrip/iterations:4000/manual_time",
                                "BM_PlainEchoRoundTrip/iterations:4000/manual_time");

void printPercentiles(const benchratio::Times&) {
    const double secure50 = g_secure.percentile(0.5), secure99 = g_secure.percentile(0.99);
    const double plain50 = g_plain.percentile(0.5), plain99 = g_plain.percentile(0.99);
    if (secure50 <= 0 || plain50 <= 0)
        return;
    std::printf(
        "Secure round trip (%zu bytes each way): p50 %.1f us, p99 %.1f us; plain TCP echo: p50 %.1f us, "
        "p99 %.1f us; p50 ratio %.2f (target 3: %s), p99 ratio %.2f\n",
        g_sealedBytes, secure50, secure99, plain50, plain99, secure50 / plain50,
        secure50 / plain50 <= 3 ? "met" : "missed", secure99 / plain99);
}
const benchratio::Report percentileReport(&printPercentiles);

} // namespace securetripbench
