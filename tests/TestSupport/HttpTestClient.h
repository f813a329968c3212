// A raw HTTP/1.1 client for tests of this process's HTTP servers on 127.0.0.1: it sends bytes exactly as the
// test writes them (malformed requests included) and reads replies framed by their Content-Length. Every
// wait is bounded (10 s), so a server that never answers fails the test instead of hanging it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace testsupport {

class HttpTestClient {
public:
    struct Reply {
        bool received = false;
        std::string statusLine;
        std::string headers; // every header line, each ended by CR LF
        std::string body;    // Content-Length bytes
        long contentLength = -1;
    };

    explicit HttpTestClient(uint16_t port) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(m_fd);
            m_fd = -1;
            return;
        }
        const int on = 1;
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~HttpTestClient() {
        if (m_fd >= 0)
            close(m_fd);
    }
    HttpTestClient(const HttpTestClient&) = delete;
    HttpTestClient& operator=(const HttpTestClient&) = delete;

    bool connected() const { return m_fd >= 0; }

    bool send(const std::string& bytes) {
        size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += static_cast<size_t>(n);
        }
        return true;
    }
    // Ends the sending side: the server reads the end of the stream.
    void shutdownSending() { shutdown(m_fd, SHUT_WR); }

    // One reply: the status line, the headers up to the empty line and Content-Length bytes of body.
    // `received` is false when the server closed the connection or sent nothing within the wait.
    Reply read() {
        Reply reply;
        std::string line;
        if (!readLine(reply.statusLine))
            return reply;
        for (;;) {
            if (!readLine(line))
                return reply;
            if (line.empty())
                break;
            reply.headers += line + "\r\n";
            const std::string name = "Content-Length: ";
            if (line.compare(0, name.size(), name) == 0)
                reply.contentLength = std::strtol(line.c_str() + name.size(), nullptr, 10);
        }
        if (reply.contentLength > 0 && !readBytes(static_cast<size_t>(reply.contentLength), reply.body))
            return reply;
        reply.received = true;
        return reply;
    }

    // Whether the server closed the connection (end of stream) within the wait, with nothing unread.
    bool closedByServer() { return m_buffered.empty() && !fillMore() && m_closed; }

    std::string exchange(const std::string& request) {
        send(request);
        const Reply reply = read();
        return reply.received ? reply.statusLine : std::string();
    }

private:
    // Reads what arrives next; false at the end of the stream (m_closed) or when nothing came within the
    // wait.
    bool fillMore() {
        if (m_closed)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1)
            return false;
        char chunk[4096];
        const ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            m_closed = true;
            return false;
        }
        m_buffered.append(chunk, static_cast<size_t>(n));
        return true;
    }
    bool readLine(std::string& line) {
        line.clear();
        for (;;) {
            const size_t end = m_buffered.find("\r\n");
            if (end != std::string::npos) {
                line = m_buffered.substr(0, end);
                m_buffered.erase(0, end + 2);
                return true;
            }
            if (!fillMore())
                return false;
        }
    }
    bool readBytes(size_t count, std::string& out) {
        while (m_buffered.size() < count)
            if (!fillMore())
                return false;
        out = m_buffered.substr(0, count);
        m_buffered.erase(0, count);
        return true;
    }

    int m_fd = -1;
    std::string m_buffered;
    bool m_closed = false;
};

} // namespace testsupport
