// Faults on the serving side over 127.0.0.1: a peer whose header announces 32 MiB and then falls silent
// costs the server no buffer of that size, and a listener that runs out of descriptors logs one critical line
// per burst of failed accepts and serves again once descriptors are free (run in a child process of its own,
// whose descriptor limit the test lowers and then fills).
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SERVERFAULTTEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SERVERFAULTTEST_SANITIZED 1
#endif
#endif
#ifdef SERVERFAULTTEST_SANITIZED
// The sanitizers' allocator statistics (their interface header is not installed with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <gtest/gtest.h>

#include "Net/Server/Interface.h"
#include "Net/Server/Listener.h"
#include "Net/SocketTestSupport.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/QXTimer.h"

namespace serverfaulttest {

using Clock = std::chrono::steady_clock;

// Bytes the process holds from the allocator now.
size_t allocatedBytes() {
#ifdef SERVERFAULTTEST_SANITIZED
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

class EchoInterface : public Interface {
public:
    EchoInterface() : Interface("Test") {}
    bool dispatch(Request& r) override {
        if (std::string(r.command()) != "echo")
            return false;
        std::string text;
        r >> text;
        if (r.replyExpected()) {
            r.reset();
            r << text;
        }
        return true;
    }
};

std::string echoOver(Connection* c, const std::string& text) {
    Request r("Test", "echo", c);
    r.timeout(10);
    r << text;
    r.invoke(true, true);
    std::string back;
    r >> back;
    return back;
}

// A manager with the echo interface and a TCP listener on 127.0.0.1 port 0; pooled serving with `maxThreads`
// above 0.
struct ServedEcho {
    explicit ServedEcho(int maxThreads = -1) : threads(maxThreads) {
        ConnectionManager::installServerWorker(nullptr);
        manager = std::make_unique<ConnectionManager>();
        ConnectionManager::addInterface(new EchoInterface);
        endpoint = Endpoint("127.0.0.1", 0);
        ISocket s = ListenerBase::createListenerSocket(endpoint, ASocket::kStream);
        manager->addListener(endpoint, s, "main", false, true, nullptr);
    }
    ServedEcho(const ServedEcho&) = delete;
    ServedEcho& operator=(const ServedEcho&) = delete;
    sockettest::ServingThreads threads;
    std::unique_ptr<ConnectionManager> manager;
    Endpoint endpoint;
};

unsigned short localPort(int fd) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0 || a.sin_family != AF_INET)
        return 0;
    return ntohs(a.sin_port);
}

unsigned short remotePort(int fd) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0 || a.sin_family != AF_INET)
        return 0;
    return ntohs(a.sin_port);
}

// The server's end of a client's connection in this process: the socket on the server's port whose peer is
// the client's port; -1 while the listener has not accepted it yet.
int serverEndOf(int clientFd, unsigned short serverPort) {
    const unsigned short clientPort = localPort(clientFd);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        if (fd != clientFd && localPort(fd) == serverPort && remotePort(fd) == clientPort)
            return fd;
    }
    return -1;
}

class ServerFaultsInBothModes : public ::testing::TestWithParam<int> {};

TEST_P(ServerFaultsInBothModes, HeaderAnnouncing32MiBThenSilenceAllocatesNothingLikeIt) {
    ServedEcho served(GetParam());
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(served.endpoint.port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    int serverEnd = -1;
    for (const auto until = Clock::now() + std::chrono::seconds(10); serverEnd < 0 && Clock::now() < until;) {
        serverEnd = serverEndOf(client, served.endpoint.port);
        if (serverEnd < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(serverEnd, 0) << "the listener accepted the connection";
    const size_t before = allocatedBytes();

    // A plain header in big-endian order, a reply wanted, 32 MiB in all, names of 4 and 4 bytes; then the
    // first kilobyte of the body, and nothing more.
    std::vector<unsigned char> bytes = {'Q', 'X', 0, 1, 0x02, 0x00, 0x00, 0x00, 0, 0, 0, 4, 0, 0, 0, 4};
    bytes.resize(bytes.size() + 1024, 'x');
    ASSERT_EQ(send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    // The worker has taken every byte sent from the socket: it is reading the rest of the body.
    int pending = -1;
    for (const auto until = Clock::now() + std::chrono::seconds(10); pending != 0 && Clock::now() < until;) {
        ASSERT_EQ(ioctl(serverEnd, FIONREAD, &pending), 0);
        if (pending != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(pending, 0) << "the server read what was sent";
    const size_t during = allocatedBytes();
    EXPECT_LT(during, before + (4u << 20))
        << "the buffer grows with the bytes received, not the header's 32 MiB";

    // The peer gives up: its worker ends and the next client is served.
    close(client);
    CountedPointer<Connection> next(new Connection(served.endpoint, 8));
    EXPECT_EQ(echoOver(next.get(), "next"), "next");
}

size_t threadCount() {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++n;
    }
    return n;
}

INSTANTIATE_TEST_SUITE_P(Serving, ServerFaultsInBothModes, ::testing::Values(-1, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param > 0 ? std::string("Pooled")
                                                   : std::string("ThreadPerConnection");
                         });

// Runs one case of this program again in a child process of its own, with ORRINDAL_SERVER_FAULT_CHILD set;
// answers whether it passed, with its output.
bool passesInChild(const std::string& testName, std::string& output) {
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return false;
    output = testsupport::runProgram({"env", "-u", "GTEST_SHARD_INDEX", "-u", "GTEST_TOTAL_SHARDS",
                                      "ORRINDAL_SERVER_FAULT_CHILD=1", "timeout", "120", self,
                                      "--gtest_filter=" + testName});
    return output.find("[  PASSED  ] 1 test") != std::string::npos;
}

std::atomic<bool> serverFaultTimerRan{false};
void serverFaultTimerTick() {
    serverFaultTimerRan = true;
}

TEST(ServerFaults, AcceptsWithoutDescriptorsLogOncePerBurstAndResume) {
    if (getenv("ORRINDAL_SERVER_FAULT_CHILD") == nullptr) {
        std::string output;
        EXPECT_TRUE(passesInChild("ServerFaults.AcceptsWithoutDescriptorsLogOncePerBurstAndResume", output))
            << output;
        return;
    }
    // A small limit, so that taking every descriptor is quick.
    const rlimit limit{256, 256};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    CapturedLog log;
    ServedEcho served;
    const std::string failure = "accept returned INVALID_SOCKET.";
    // The manager's timers are pending: the timer thread looks at them whenever it wakes. It runs one event
    // here, while descriptors are there for the sanitizers' first checks of that code (see below).
    serverFaultTimerRan = false;
    {
        QXTimer<ITime> once(new FuncHandleG<void>(&serverFaultTimerTick), 0, 0);
        for (const auto until = Clock::now() + std::chrono::seconds(20);
             !serverFaultTimerRan && Clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(serverFaultTimerRan);
    }
    const size_t baseline = threadCount();
    // The paths the listener takes while descriptors are out have run once with descriptors (see below).
    QX_LOG(AppLog::kCritical, "Net", "ListenerThread", "run_undetached", "a critical line before the bursts");
    for (size_t burst = 1; burst <= 2; ++burst) {
        // The serving threads of the last burst have ended: no thread of the process ends while descriptors
        // are out (the sanitizers' own checks at a thread's end need a descriptor).
        for (const auto until = Clock::now() + std::chrono::seconds(20);
             threadCount() > baseline && Clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_LE(threadCount(), baseline);
        // The clients' sockets are made first and connect once every descriptor left is taken (the kernel
        // completes their connections in the backlog), so the listener's accepts fail.
        std::vector<int> clientFds;
        for (int i = 0; i < 3; ++i)
            clientFds.push_back(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(served.endpoint.port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // While descriptors are out, this thread only waits and reads the captured lines; everything is
        // checked after they are back (UndefinedBehaviorSanitizer's type checks need descriptors of their own
        // for code they have not seen before).
        const int base = open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(base, 0);
        std::vector<int> taken{base};
        int lastErrno = 0;
        for (int fd; (fd = dup(base)) >= 0 || (lastErrno = errno, false);)
            taken.push_back(fd);
        int connected = 0;
        for (const int fd : clientFds)
            connected += connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 1 : 0;
        size_t seen = 0;
        for (const auto until = Clock::now() + std::chrono::seconds(20); Clock::now() < until;) {
            seen = log.linesWith(failure).size();
            if (seen >= burst)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The listener keeps retrying (every 100 ms) without another line.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const std::vector<std::string> lines = log.linesWith(failure);
        for (const int fd : taken)
            close(fd);
        EXPECT_EQ(lastErrno, EMFILE);
        ASSERT_EQ(connected, 3);
        std::vector<CountedPointer<Connection>> clients;
        for (const int fd : clientFds)
            clients.emplace_back(new Connection(ISocket(fd), false, served.endpoint, Endpoint::empty));
        ASSERT_EQ(seen, burst);
        ASSERT_EQ(lines.size(), burst) << "one critical line per burst";
        EXPECT_NE(lines.back().find("SOCKERRNO = 24"), std::string::npos) << lines.back();
        for (size_t i = 0; i < clients.size(); ++i)
            EXPECT_EQ(echoOver(clients[i].get(), "served " + std::to_string(i)),
                      "served " + std::to_string(i));
        for (auto& c : clients)
            c->disconnect();
    }
}

} // namespace serverfaulttest
