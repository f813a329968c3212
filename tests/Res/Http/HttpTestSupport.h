// Helpers of the HTTP store's tests: the test web server (tests/data/Res/http_store_server.py) over http or
// https, a listener that never answers, and tinyproxy without authentication, all processes of the test on
// 127.0.0.1 that end with it. Certificates come from the tunnel tests' openssl helper.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Net/Client/SoapTunnelTestSupport.h"
#include "TestSupport/RunProgram.h"

namespace httptest {

using soaptunneltest::ServiceProcess;
using soaptunneltest::TestCertificates;

class HttpServer {
public:
    enum Mode { kPlain, kTls, kMute };

    // `root`: the folder served below "/tree" (see the script).
    explicit HttpServer(Mode mode, const std::string& body = "", const std::string& root = "")
        : m_process(arguments(mode, body, root)) {
        const std::string port = m_process.line("PORT ");
        EXPECT_FALSE(port.empty()) << m_process.allOutput();
        m_port = port.empty() ? 0 : std::stoi(port);
        m_scheme = mode == kTls ? "https" : "http";
    }

    int port() const { return m_port; }
    // "<scheme>://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path = "") const {
        return m_scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // The facts of the `index`-th request ({"path": ..., "agent": ...}), "" when it does not come.
    std::string request(size_t index = 0) {
        return m_process.line("REQUEST ", index, std::chrono::seconds(5));
    }
    size_t requests() { return m_process.count("REQUEST "); }
    // How many requests so far asked for exactly `path`.
    size_t requestsFor(const std::string& path) {
        const std::string wanted = "\"path\": \"" + path + "\"";
        size_t n = 0;
        for (size_t i = 0, all = requests(); i < all; ++i)
            n += request(i).find(wanted) != std::string::npos ? 1 : 0;
        return n;
    }

private:
    static std::vector<std::string> arguments(Mode mode, const std::string& body, const std::string& root) {
        std::vector<std::string> args{"/usr/bin/python3", testsupport::dataPath("Res/http_store_server.py")};
        if (mode == kMute)
            args.push_back("--mute");
        if (mode == kTls)
            args.insert(args.end(),
                        {"--tls", TestCertificates::get().serverCert, TestCertificates::get().serverKey});
        if (!body.empty())
            args.insert(args.end(), {"--body", testsupport::writeTempFile(body)});
        if (!root.empty())
            args.insert(args.end(), {"--root", root});
        return args;
    }

    ServiceProcess m_process;
    int m_port = 0;
    std::string m_scheme;
};

// tinyproxy on 127.0.0.1 without authentication, logging every connection and request line.
class OpenTinyProxy {
public:
    OpenTinyProxy() {
        for (int attempt = 0; attempt < 5 && !m_process; ++attempt) {
            m_port = soaptunneltest::freeLoopbackPort();
            const std::string config = "Port " + std::to_string(m_port) +
                                       "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n"
                                       "LogLevel Connect\n";
            auto process = std::make_unique<ServiceProcess>(
                std::vector<std::string>{"tinyproxy", "-d", "-c", testsupport::writeTempFile(config)});
            if (!process->line("", 0, std::chrono::seconds(20)).empty() && listening())
                m_process = std::move(process);
        }
        EXPECT_TRUE(m_process) << "tinyproxy did not start";
    }

    int port() const { return m_port; }
    // How many request lines the proxy logged that contain `text` ("CONNECT 127.0.0.1:443", "GET http://").
    size_t logged(const std::string& text) {
        if (!m_process)
            return 0;
        m_process->count("");
        size_t n = 0;
        const std::string all = m_process->allOutput();
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }

private:
    bool listening() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(m_port));
            const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            close(fd);
            if (ok)
                return true;
            usleep(20000);
        }
        return false;
    }

    int m_port = 0;
    std::unique_ptr<ServiceProcess> m_process;
};

} // namespace httptest
