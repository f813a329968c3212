// The automation server under many connections, against the program itself (bin/orrindal of this build tree
// with automation on, at its login scene, headless under an X server of its own, against the course server of
// the same tree; in a network namespace of its own where this process may make one):
//   BM_WebDriverFindAlone          a client's find of the name field on a connection of its own, alone;
//   BM_WebDriverFindBesideIdle     the same while 1,000 other connections are held open and idle (more than
//                                  select could wait on). Target: answered within 10 ms;
//   BM_WebDriverFramesIdle         the program's frames per second while nobody calls;
//   BM_WebDriverFramesInStorm      the same while two clients open new connections as fast as they can, each
//                                  asking the title once and closing. Target: the frames of a storm within
//                                  10% of the idle ones (the storm costs the server's thread and workers the
//                                  work of its requests, and nothing of the frame).
// The frames are counted from outside the program: it starts with a small library preloaded
// (FrameCount/FrameCountShim.c) that counts the shell's call that begins each frame in a shared file.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "KelvoryApp/AutomatedProgram.h"
#include "Support/BenchRatios.h"
#include "Support/BenchScratch.h"

namespace webdriverconnections {

namespace {

using Clock = std::chrono::steady_clock;
using programstart::percentile;

constexpr uint16_t kPort = 40000;
constexpr int kIdleConnections = 1000;
constexpr int kFinds = 50;
constexpr std::chrono::seconds kFrameSpell{5};
constexpr int kStormClients = 2;

// The program's frame counter: a file of 8 bytes the preloaded library counts into, mapped here.
class FrameCounter {
public:
    FrameCounter() : m_path(benchsupport::makeFolder("webdriver-frames") + "/frames") {
        const int fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ftruncate(fd, sizeof(uint64_t)) != 0)
            return;
        void* shared = mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (shared != MAP_FAILED)
            m_count = static_cast<uint64_t*>(shared);
    }
    bool ok() const { return m_count != nullptr; }
    const std::string& path() const { return m_path; }
    uint64_t frames() const { return m_count != nullptr ? __atomic_load_n(m_count, __ATOMIC_RELAXED) : 0; }

private:
    std::string m_path;
    uint64_t* m_count = nullptr;
};

FrameCounter& frameCounter() {
    static FrameCounter counter;
    return counter;
}

// The program of the run, started once, with the frame counter preloaded and room for the connections of
// the benchmarks (the open-files limit raised to the hard one, which the program inherits).
programstart::AutomatedProgram& automatedProgram() {
    static const bool raised = [] {
        struct rlimit limit {};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return false;
        limit.rlim_cur = limit.rlim_max;
        return setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }();
    (void)raised;
    static programstart::AutomatedProgram program(
        "webdriver-connections", "", false,
        {"LD_PRELOAD=" ORRINDAL_FRAME_COUNT_SHIM, "ORRINDAL_FRAME_COUNT_FILE=" + frameCounter().path()});
    return program;
}

// A connection to the automation port (in the program's network), or -1.
int connectToProgram() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return fd;
    }
    if (fd >= 0)
        close(fd);
    return -1;
}

// Sends the request and reads its whole reply (framed by its Content-Length, within 10 s); whether one came
// with status 0.
bool exchange(int fd, const std::string& request) {
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
        return false;
    std::string reply;
    const auto end = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        const size_t head = reply.find("\r\n\r\n");
        if (head != std::string::npos) {
            const size_t length = reply.find("Content-Length: ");
            if (length != std::string::npos && length < head &&
                reply.size() >= head + 4 + std::stoul(reply.substr(length + 16)))
                return reply.find("\"status\": 0") != std::string::npos;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, int(left)) <= 0)
            return false;
        char chunk[4096];
        const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        reply.append(chunk, size_t(got));
    }
}

std::string findRequest() {
    const std::string body = R"({"using": "id", "value": "NameField"})";
    return "POST /session/1/element HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::map<std::string, std::vector<double>>& findTimes() {
    static std::map<std::string, std::vector<double>> times;
    return times;
}

std::map<std::string, double>& figures() {
    static std::map<std::string, double> values;
    return values;
}

bool ready(benchmark::State& state) {
    programstart::AutomatedProgram& program = automatedProgram();
    if (!program.ok()) {
        state.SkipWithError(program.problem().c_str());
        return false;
    }
    if (!frameCounter().ok()) {
        state.SkipWithError("no frame counter file");
        return false;
    }
    return true;
}

// Each iteration: a new client connects, finds the name field and reads the answer, timed from its connect;
// with `idle` connections held open beside it meanwhile.
void runFinds(benchmark::State& state, int idle, const char* name) {
    if (!ready(state))
        return;
    const auto inside = automatedProgram().enterNetwork();
    std::vector<int> held;
    for (int i = 0; i < idle; ++i) {
        const int fd = connectToProgram();
        if (fd < 0) {
            state.SkipWithError(("connection " + std::to_string(i) + " was refused").c_str());
            break;
        }
        held.push_back(fd);
    }
    // The server has taken them by the time the first find's connection is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<double>& times = findTimes()[name];
    times.clear();
    const std::string request = findRequest();
    for (auto _ : state) {
        const auto began = Clock::now();
        const int fd = connectToProgram();
        const bool answered = fd >= 0 && exchange(fd, request);
        const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
        if (fd >= 0)
            close(fd);
        if (!answered) {
            state.SkipWithError("a find was not answered");
            break;
        }
        times.push_back(seconds * 1000);
        state.SetIterationTime(seconds);
    }
    for (const int fd : held)
        close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

void BM_WebDriverFindAlone(benchmark::State& state) {
    runFinds(state, 0, "alone");
}

void BM_WebDriverFindBesideIdle(benchmark::State& state) {
    runFinds(state, kIdleConnections, "beside");
}

// The frames of one spell of kFrameSpell, with `storm` clients opening connections meanwhile.
void runFrames(benchmark::State& state, int storm, const char* name) {
    if (!ready(state))
        return;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> connections{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < storm; ++i)
        clients.emplace_back([&] {
            const auto inside = automatedProgram().enterNetwork();
            const std::string request = "GET /session/1/title HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            while (!stop.load()) {
                const int fd = connectToProgram();
                if (fd >= 0 && exchange(fd, request))
                    ++connections;
                if (fd >= 0)
                    close(fd);
            }
        });
    // The storm under way before the spell.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (auto _ : state) {
        const uint64_t before = frameCounter().frames();
        const uint64_t connectionsBefore = connections.load();
        const auto began = Clock::now();
        std::this_thread::sleep_for(kFrameSpell);
        const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
        figures()[std::string(name) + " fps"] = double(frameCounter().frames() - before) / seconds;
        figures()[std::string(name) + " connections/s"] =
            double(connections.load() - connectionsBefore) / seconds;
        state.SetIterationTime(seconds);
    }
    stop = true;
    for (std::thread& client : clients)
        client.join();
    state.counters["fps"] = figures()[std::string(name) + " fps"];
    state.counters["connections/s"] = figures()[std::string(name) + " connections/s"];
}

void BM_WebDriverFramesIdle(benchmark::State& state) {
    runFrames(state, 0, "idle");
}

void BM_WebDriverFramesInStorm(benchmark::State& state) {
    runFrames(state, kStormClients, "storm");
}

void report(const benchratio::Times&) {
    const std::vector<double>& alone = findTimes()["alone"];
    const std::vector<double>& beside = findTimes()["beside"];
    if (!alone.empty() && !beside.empty()) {
        const double slowest = *std::max_element(beside.begin(), beside.end());
        std::printf(
            "find on a new connection (%zu calls): alone p50 %.2f ms; beside %d idle connections p50 %.2f "
            "ms (%.2fx), slowest %.2f ms (target within 10 ms: %s)\n",
            alone.size(), percentile(alone, 0.5), kIdleConnections, percentile(beside, 0.5),
            percentile(beside, 0.5) / percentile(alone, 0.5), slowest, slowest <= 10 ? "met" : "not met");
    }
    std::map<std::string, double>& f = figures();
    if (f.count("idle fps") != 0 && f.count("storm fps") != 0 && f["idle fps"] > 0)
        std::printf("frames: idle %.1f fps; during a storm of %.0f new connections a second %.1f fps (%.2fx, "
                    "target within 10%%: %s)\n",
                    f["idle fps"], f["storm connections/s"], f["storm fps"], f["storm fps"] / f["idle fps"],
                    f["storm fps"] >= 0.9 * f["idle fps"] ? "met" : "not met");
}

BENCHMARK(BM_WebDriverFindAlone)->Iterations(kFinds)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebDriverFindBesideIdle)->Iterations(kFinds)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebDriverFramesIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebDriverFramesInStorm)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
const benchratio::Pair findPair("BM_WebDriverFindBesideIdle/iterations:50",
                                "BM_WebDriverFindAlone/iterations:50");
const benchratio::Report connectionsReport(&report);

} // namespace

} // namespace webdriverconnections
