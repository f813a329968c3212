// The name-service fail path: asking a name server that does not exist for a server, as start-up does when
// the configured name server is down. The port on 127.0.0.1 is bound but never listens, so every connect is
// refused; the reference is a bare socket, connect and close to the same port. A host name that does not
// resolve ("name-server.invalid") is timed as well. The target is 50 ms per failed query.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include <benchmark/benchmark.h>

#include "Support/BenchRatios.h"

#include "Net/Client/NameService.h"
#include "Net/Transport/NetApp.h"
#include "Utils/Values/IException.h"

namespace {

// A port of 127.0.0.1 bound for the run and never listened on: connects to it are refused.
struct RefusedPort {
    RefusedPort() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
    }
    ~RefusedPort() {
        if (fd >= 0)
            close(fd);
    }
    int fd = -1;
    unsigned short port = 0;
};

// One failed query per iteration; a query that does not fail with "assertConnection failed" fails the run.
void nameServiceFails(benchmark::State& state, const QXString<char>& host, unsigned short port) {
    NetApp::init();
    if (!NetApp::ready()) {
        state.SkipWithError("networking did not start");
        return;
    }
    NameService ns(host, port);
    for (auto _ : state) {
        QXString<char> found;
        unsigned short foundPort = 0;
        int code = 0;
        try {
            ns.locateServer("Supervisor", found, foundPort);
        } catch (const IException& e) {
            code = static_cast<int>(e.code());
        }
        if (code != 3079) {
            state.SkipWithError("the query did not fail to connect");
            break;
        }
    }
    NetApp::shutdown();
}

void BM_NameServiceRefused(benchmark::State& state) {
    RefusedPort refused;
    if (refused.port == 0) {
        state.SkipWithError("no port");
        return;
    }
    nameServiceFails(state, "127.0.0.1", refused.port);
}

// Each query to a port met for the first time, by a new client, as at start-up (nothing remembered from an
// earlier failure).
void BM_NameServiceRefusedFirstQuery(benchmark::State& state) {
    NetApp::init();
    if (!NetApp::ready()) {
        state.SkipWithError("networking did not start");
        return;
    }
    for (auto _ : state) {
        RefusedPort refused;
        NameService ns("127.0.0.1", refused.port);
        QXString<char> found;
        unsigned short foundPort = 0;
        int code = 0;
        const auto start = std::chrono::steady_clock::now();
        try {
            ns.locateServer("Supervisor", found, foundPort);
        } catch (const IException& e) {
            code = static_cast<int>(e.code());
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (code != 3079) {
            state.SkipWithError("the query did not fail to connect");
            break;
        }
    }
    NetApp::shutdown();
}

void BM_NameServiceUnresolvedHost(benchmark::State& state) {
    nameServiceFails(state, "name-server.invalid", NameService::defaultPort);
}

void BM_RawConnectRefused(benchmark::State& state) {
    RefusedPort refused;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(refused.port);
    for (auto _ : state) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            close(fd);
            state.SkipWithError("the port accepted a connection");
            break;
        }
        close(fd);
    }
}

BENCHMARK(BM_NameServiceRefused)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_NameServiceRefusedFirstQuery)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_NameServiceUnresolvedHost)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_RawConnectRefused)->Unit(benchmark::kMicrosecond)->UseRealTime();
const benchratio::Pair refusedPair("BM_NameServiceRefused/real_time", "BM_RawConnectRefused/real_time");
const benchratio::Pair firstRefusedPair("BM_NameServiceRefusedFirstQuery/manual_time",
                                        "BM_RawConnectRefused/real_time");

void printNameServiceFailPath(const benchratio::Times& times) {
    const auto refused = times.find("BM_NameServiceRefused/real_time");
    if (refused != times.end())
        std::printf("Name-service fail path, server refused: %.3f ms (target 50 ms: %s)\n",
                    refused->second / 1000, refused->second / 1000 < 50 ? "met" : "missed");
    const auto first = times.find("BM_NameServiceRefusedFirstQuery/manual_time");
    if (first != times.end())
        std::printf("Name-service fail path, first query of a new client: %.3f ms (target 50 ms: %s)\n",
                    first->second / 1000, first->second / 1000 < 50 ? "met" : "missed");
    const auto unresolved = times.find("BM_NameServiceUnresolvedHost/iterations:5/real_time");
    if (unresolved != times.end())
        std::printf("Name-service fail path, host not resolved: %.3f ms (target 50 ms: %s)\n",
                    unresolved->second, unresolved->second < 50 ? "met" : "missed");
}
const benchratio::Report nameServiceReport(&printNameServiceFailPath);

} // namespace
