// A server of this process for client tests: listens on a loopback address (127.0.0.1, 127.0.0.2, ...; port 0
// unless given), serves one connection after another on a thread of its own with the server side of
// Request, and answers each request through the test's handler. The handler can also make the server answer
// garbage, close in the middle of a reply, or never answer.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Net/Transport/Connection.h"
#include "Net/Wire/Endpoint.h"
#include "Net/Wire/Request.h"
#include "Utils/Values/IException.h"

namespace fakeserver {

enum class Answer { kReply, kGarbage, kCloseMidReply, kSilence };

class FakeServer {
public:
    // The handler reads the request's values and writes the reply's after r.reset(), or throws an
    // IException, which the client receives; what it answers says how the reply is sent.
    using Handler = std::function<Answer(Request& r)>;

    explicit FakeServer(Handler handler, const char* address = "127.0.0.1", unsigned short port = 0)
        : m_handler(std::move(handler)) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, address, &a.sin_addr);
        socklen_t length = sizeof a;
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << address << ":" << port;
        EXPECT_EQ(listen(m_fd, 16), 0);
        EXPECT_EQ(getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length), 0);
        m_endpoint = Endpoint(address, ntohs(a.sin_port));
        m_thread = std::thread([this] { run(); });
    }
    ~FakeServer() {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    const Endpoint& endpoint() const { return m_endpoint; }
    int requests() const { return m_requests; }
    int connections() const { return m_connections; }

private:
    void run() {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 50) != 1)
                continue;
            const int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            ++m_connections;
            serve(fd);
        }
    }

    void serve(int fd) {
        CountedPointer<Connection> conn(new Connection(ISocket(fd), true, Endpoint::empty, Endpoint::empty));
        try {
            while (!m_stop && conn->valid()) {
                if (!conn->waitForData(0, 50000))
                    continue;
                Request r(conn.get());
                if (!r.getNextMessage())
                    return;
                ++m_requests;
                Answer answer = Answer::kReply;
                try {
                    answer = m_handler(r);
                } catch (const IException& e) {
                    r.reset();
                    r.setException(e);
                }
                if (answer == Answer::kSilence) {
                    while (!m_stop && conn->valid())
                        usleep(20000);
                    return;
                }
                if (answer == Answer::kGarbage) {
                    static const char garbage[] = "HTTP/1.0 400 Bad Request\r\n\r\nnot a message at all";
                    conn->sendData(garbage, sizeof garbage - 1);
                    conn->disconnect();
                    return;
                }
                r.makeHeaderFinal(false);
                if (answer == Answer::kCloseMidReply) {
                    const ByteString& bytes = r.buffer().m_buffer;
                    const size_t half = bytes.size() / 2;
                    conn->sendData(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(half));
                    conn->disconnect();
                    return;
                }
                r.respond();
            }
        } catch (const IException&) {
            // The client went away.
        }
    }

    Handler m_handler;
    int m_fd = -1;
    Endpoint m_endpoint;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

} // namespace fakeserver
