// Helpers of the socket and connection tests: peer programs (the Python peer script, socat) started on
// 127.0.0.1 port 0, a loopback listener in this process (and one that hands what it accepts to a connection
// manager), a connection manager that records the failure list, option reads with getsockopt, and checks run
// in a forked child. Tests in network namespaces of their own use TestSupport/OwnNetwork.h (included here).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <netdb.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Endpoint.h"
#include "TestSupport/OwnNetwork.h"
#include "TestSupport/PipedProcess.h"
#include "TestSupport/RunInChild.h"
#include "TestSupport/RunProgram.h"

extern char** environ;

namespace sockettest {

// The connection manager's serving threads while the object lives: "MaxThreads" `maxThreads` (-1 a thread per
// connection; above 0 pooled serving, for which the socket layer counts as started) and "MinThreads" -1. At
// the end both go back to -1 and the socket layer's level to what it was; a manager made meanwhile must be
// gone by then.
class ServingThreads {
public:
    explicit ServingThreads(int32_t maxThreads) : m_netLevel(NetApp::sm_netLevel) {
        ConnectionManager::sm_maxThreads = maxThreads;
        ConnectionManager::sm_minThreads = -1;
        if (maxThreads > 0)
            NetApp::sm_netLevel = 5;
    }
    ~ServingThreads() {
        ConnectionManager::sm_maxThreads = -1;
        ConnectionManager::sm_minThreads = -1;
        NetApp::sm_netLevel = m_netLevel;
    }
    ServingThreads(const ServingThreads&) = delete;
    ServingThreads& operator=(const ServingThreads&) = delete;

private:
    int32_t m_netLevel;
};

// A peer program whose standard output and error the test reads line by line; its standard input stays
// open until the peer is destroyed, which then ends the program (closing its input, then SIGTERM).
class PeerProcess {
public:
    explicit PeerProcess(const std::vector<std::string>& args)
        : m_process(args, testsupport::PipedProcess::Errors::WithOutput) {}

    // The Python peer script with a script name and a byte count.
    static std::vector<std::string> python(const std::string& script, int count = 0) {
        return {"/usr/bin/python3", testsupport::dataPath("Net/socket_peer.py"), script,
                std::to_string(count)};
    }

    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // The next line that contains `marker`, or "" when none comes within the time or the output ends.
    std::string waitForLine(const std::string& marker,
                            std::chrono::seconds limit = std::chrono::seconds(20)) {
        return m_process.nextLine(marker, limit);
    }

    // The port the peer listens on: "PORT <n>" from the Python peer, "listening on AF=2 127.0.0.1:<n>" from
    // socat -d -d.
    unsigned short port() {
        const std::string line = waitForLine(m_python ? "PORT " : "listening on");
        const size_t at = line.find_last_of(" :");
        EXPECT_NE(at, std::string::npos) << "no port announced";
        return at == std::string::npos ? 0 : static_cast<unsigned short>(std::stoi(line.substr(at + 1)));
    }

    void expectSocat() { m_python = false; }
    pid_t pid() const { return m_process.pid(); }

private:
    testsupport::PipedProcess m_process;
    bool m_python = true;
};

// socat as an echo server on 127.0.0.1 port 0.
inline std::vector<std::string> socatEcho() {
    return {"socat", "-d", "-d", "TCP4-LISTEN:0,bind=127.0.0.1", "PIPE"};
}

// A TCP listener on 127.0.0.1 port 0 in this process, made with the system calls directly.
class LoopbackListener {
public:
    explicit LoopbackListener(int backlog = 8) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(listen(m_fd, backlog), 0);
        EXPECT_EQ(getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length), 0);
        m_port = ntohs(a.sin_port);
    }
    ~LoopbackListener() {
        if (m_fd >= 0)
            close(m_fd);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    unsigned short port() const { return m_port; }
    int fd() const { return m_fd; }
    Endpoint endpoint() const { return Endpoint("127.0.0.1", m_port); }
    // The next connection (waits at most 20 seconds); -1 when none came.
    int accept() {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 20000) != 1)
            return -1;
        return accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int m_fd = -1;
    unsigned short m_port = 0;
};

// A listener on 127.0.0.1 port 0 whose thread hands every accepted connection to the manager as a served
// (server-side) connection, as the program's TCP listener does.
class AcceptIntoManager {
public:
    explicit AcceptIntoManager(ConnectionManager& manager) : m_manager(manager) {
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p{m_listener.fd(), POLLIN, 0};
                if (poll(&p, 1, 50) != 1)
                    continue;
                const int fd = m_listener.accept();
                if (fd >= 0)
                    m_manager.add(CountedPointer<Connection>(
                                      new Connection(ISocket(fd), true, Endpoint::empty, Endpoint::empty)),
                                  nullptr, true);
            }
        });
    }
    ~AcceptIntoManager() {
        m_stop = true;
        m_thread.join();
    }
    AcceptIntoManager(const AcceptIntoManager&) = delete;
    AcceptIntoManager& operator=(const AcceptIntoManager&) = delete;

    Endpoint endpoint() const { return m_listener.endpoint(); }

private:
    ConnectionManager& m_manager;
    LoopbackListener m_listener{16};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A port on 127.0.0.1 where nothing listens: bound, never listening (a connect there is refused).
class RefusingPort {
public:
    RefusingPort() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length), 0);
        m_port = ntohs(a.sin_port);
    }
    ~RefusingPort() { close(m_fd); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    unsigned short port() const { return m_port; }

private:
    int m_fd = -1;
    unsigned short m_port = 0;
};

// A connection manager that records every endpoint put on the failure list; installed while it lives.
class RecordingManager : public ConnectionManager {
public:
    int incrementFailureCount(const Endpoint& endpoint, bool add) override {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_failures.push_back(endpoint);
        return static_cast<int>(m_failures.size());
    }
    std::vector<Endpoint> failures() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_failures;
    }
    bool failed(const Endpoint& endpoint) {
        for (const Endpoint& e : failures())
            if (e == endpoint)
                return true;
        return false;
    }

private:
    std::mutex m_mutex;
    std::vector<Endpoint> m_failures;
};

inline int intOption(int fd, int level, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    EXPECT_EQ(getsockopt(fd, level, name, &value, &length), 0);
    return value;
}

// Runs `body` in a process of its own (TestSupport/RunInChild.h: this test started anew, never a child forked
// off the test process and its threads) and answers its exit status (the child's own gtest failures are not
// seen by this process: the body reports through the status, 0 for success). A child killed by a signal gives
// 128 plus the signal.
using testsupport::runInChild;
using testsupport::sharedValue;

// The same in a child forked off this process, for a body that takes every descriptor away: a process started
// anew would meet the sanitizers' first checks of its types there, which need descriptors of their own (a
// forked child has them done already). Such a child can wait for ever on a lock another thread held at the
// fork: keep its body to what no other thread of the test holds.
inline int runInForkedChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        int status = 99;
        try {
            status = body();
        } catch (...) {
            status = 98;
        }
        _exit(status);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 97;
}

// Whether this machine's resolver knows "localhost" (a Debian system has it in /etc/hosts; a bare build root may
// have no hosts file at all). Tests of name lookups skip their "localhost" checks where it does not.
inline bool resolvesLocalhost() {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    const bool known = getaddrinfo("localhost", nullptr, &hints, &found) == 0;
    if (found)
        freeaddrinfo(found);
    return known;
}

} // namespace sockettest
