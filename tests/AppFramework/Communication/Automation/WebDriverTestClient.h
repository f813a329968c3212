// A small HTTP/1.1 client of the automation server for tests: one kept-alive TCP connection to 127.0.0.1,
// requests written whole, replies read by their Content-Length. A request the server leaves unanswered shows
// as the connection closing (the server closes a connection whose request it does not answer).
//
// `pump` runs while the client waits (the test's frame loop: the thread-message drain), so a reply that
// needs the main thread can come while the test's own thread waits for it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace webdrivertest {

struct HttpReply {
    bool answered = false; // false: the connection closed (or nothing came in time)
    std::string statusLine;
    std::string headers;
    long contentLength = -1;
    std::string body;
};

class WebDriverTestClient {
public:
    explicit WebDriverTestClient(uint16_t port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~WebDriverTestClient() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WebDriverTestClient(const WebDriverTestClient&) = delete;
    WebDriverTestClient& operator=(const WebDriverTestClient&) = delete;

    bool connected() const { return m_fd >= 0; }

    // Sends one request (with a Content-Length when there is a body) and reads its reply, running `pump`
    // between polls; gives up after `limit`.
    HttpReply request(const std::string& method, const std::string& path, const std::string& body = "",
                      const std::function<void()>& pump = {},
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (!body.empty() || method == "POST")
            text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        text += "\r\n" + body;
        if (m_fd < 0 || ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) != ssize_t(text.size()))
            return HttpReply();
        return readReply(pump, limit);
    }

private:
    HttpReply readReply(const std::function<void()>& pump, std::chrono::milliseconds limit) {
        HttpReply reply;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const size_t end = m_buffer.find("\r\n\r\n");
            if (end != std::string::npos && reply.contentLength < 0) {
                const std::string head = m_buffer.substr(0, end);
                const size_t lineEnd = head.find("\r\n");
                reply.statusLine = head.substr(0, lineEnd);
                reply.headers = lineEnd == std::string::npos ? "" : head.substr(lineEnd + 2);
                const size_t at = reply.headers.find("Content-Length: ");
                reply.contentLength = at == std::string::npos ? 0 : std::stol(reply.headers.substr(at + 16));
                m_buffer.erase(0, end + 4);
            }
            if (reply.contentLength >= 0 && m_buffer.size() >= size_t(reply.contentLength)) {
                reply.body = m_buffer.substr(0, size_t(reply.contentLength));
                m_buffer.erase(0, size_t(reply.contentLength));
                reply.answered = true;
                return reply;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return reply;
            if (pump)
                pump();
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 5) > 0) {
                char chunk[4096];
                const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
                if (got <= 0) {
                    ::close(m_fd);
                    m_fd = -1;
                    return reply;
                }
                m_buffer.append(chunk, size_t(got));
            }
        }
    }

    int m_fd = -1;
    std::string m_buffer;
};

} // namespace webdrivertest
