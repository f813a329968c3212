// Helpers of the tunnel tests: the stand-in web service (tests/data/Net/soap_tunnel_service.py) and tinyproxy
// as processes of the test on 127.0.0.1, test certificates made with openssl at run time, and a Request's
// wire bytes as hex.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <netinet/in.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Net/Wire/ByteCopy.h"
#include "Net/Wire/Request.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/TempFiles.h"
#include "Utils/Values/IException.h"

extern char** environ;

namespace soaptunneltest {

// A program of the test whose output lines are kept; its standard input stays open until it is destroyed,
// which ends it (closing its input, then SIGTERM).
class ServiceProcess {
public:
    explicit ServiceProcess(const std::vector<std::string>& args) {
        int out[2];
        int in[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        m_pid = testsupport::spawnProcess(args, &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(in[0]);
        m_output = out[0];
        m_input = in[1];
        if (m_pid < 0) {
            m_pid = 0;
            ADD_FAILURE() << "cannot start " << args[0];
        }
    }

    ~ServiceProcess() {
        if (m_input >= 0)
            close(m_input);
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        if (m_output >= 0)
            close(m_output);
    }

    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // The `index`-th line (from 0) that starts with `prefix`, without the prefix; "" when none comes in time.
    std::string line(const std::string& prefix, size_t index = 0,
                     std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            size_t seen = 0;
            for (const std::string& l : m_lines)
                if (l.rfind(prefix, 0) == 0 && seen++ == index)
                    return l.substr(prefix.size());
            if (!readMore(deadline))
                return "";
        }
    }

    // How many lines starting with `prefix` have come so far (after reading what is waiting).
    size_t count(const std::string& prefix) {
        // Everything the program has written by now (until nothing more comes for a moment).
        for (int i = 0; i < 1000 && m_output >= 0; ++i) {
            pollfd p{m_output, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                break;
            readMore(std::chrono::steady_clock::now() + std::chrono::seconds(1));
        }
        size_t n = 0;
        for (const std::string& l : m_lines)
            n += l.rfind(prefix, 0) == 0;
        return n;
    }

    std::string allOutput() const {
        std::string all;
        for (const std::string& l : m_lines)
            all += l + "\n";
        return all;
    }

private:
    bool readMore(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_output < 0)
            return false;
        pollfd p{m_output, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return true;
        char chunk[65536];
        const ssize_t n = read(m_output, chunk, sizeof chunk);
        if (n <= 0) {
            close(m_output);
            m_output = -1;
            return false;
        }
        m_buffer.append(chunk, static_cast<size_t>(n));
        for (size_t end; (end = m_buffer.find('\n')) != std::string::npos;) {
            m_lines.push_back(m_buffer.substr(0, end));
            m_buffer.erase(0, end + 1);
        }
        return true;
    }

    pid_t m_pid = 0;
    int m_output = -1;
    int m_input = -1;
    std::string m_buffer;
    std::vector<std::string> m_lines;
};

// The stand-in web service in one of its modes (see the script), answering `reply` where the mode has a
// result.
class SoapService {
public:
    SoapService(const std::string& mode, const std::string& reply = "", const std::string& cert = "",
                const std::string& key = "")
        : m_process(arguments(mode, reply, cert, key)) {
        const std::string port = m_process.line("PORT ");
        EXPECT_FALSE(port.empty()) << m_process.allOutput();
        m_port = port.empty() ? 0 : std::stoi(port);
    }

    int port() const { return m_port; }
    std::string uri(const std::string& scheme = "http", const std::string& host = "127.0.0.1") const {
        return scheme + "://" + host + ":" + std::to_string(m_port) + "/ws/";
    }
    // The facts of the `index`-th request (a JSON object), "" when it does not come.
    std::string request(size_t index = 0) { return m_process.line("REQUEST ", index); }
    size_t requests() { return m_process.count("REQUEST "); }
    size_t connections() { return m_process.count("CONNECTION "); }

private:
    static std::vector<std::string> arguments(const std::string& mode, const std::string& reply,
                                              const std::string& cert, const std::string& key) {
        std::vector<std::string> args{"/usr/bin/python3", testsupport::dataPath("Net/soap_tunnel_service.py"),
                                      mode};
        if (!reply.empty())
            args.insert(args.end(), {"--reply", testsupport::writeTempFile(reply)});
        if (!cert.empty())
            args.insert(args.end(), {"--tls", cert, key});
        return args;
    }

    ServiceProcess m_process;
    int m_port = 0;
};

// A port of 127.0.0.1 that was free a moment ago (for programs that cannot be told to take port 0).
inline int freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// tinyproxy on 127.0.0.1 with basic authentication (`user`, `password`), in the foreground. tinyproxy cannot
// listen on port 0: a port that was just free is tried, and another one when tinyproxy could not take it.
class TinyProxy {
public:
    TinyProxy(const std::string& user, const std::string& password) {
        for (int attempt = 0; attempt < 5 && !m_process; ++attempt) {
            m_port = freeLoopbackPort();
            const std::string config = "Port " + std::to_string(m_port) +
                                       "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n"
                                       "LogLevel Connect\nBasicAuth " +
                                       user + " " + password + "\n";
            m_config = testsupport::writeTempFile(config);
            auto process =
                std::make_unique<ServiceProcess>(std::vector<std::string>{"tinyproxy", "-d", "-c", m_config});
            if (listening())
                m_process = std::move(process);
        }
        EXPECT_TRUE(m_process) << "tinyproxy did not start";
    }

    int port() const { return m_port; }
    // What tinyproxy has logged so far: the connections it took and the requests it forwarded.
    std::string log() {
        if (!m_process)
            return "";
        m_process->count("");
        return m_process->allOutput();
    }

private:
    // Whether something accepts connections on the port within a generous time.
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
    std::string m_config;
    std::unique_ptr<ServiceProcess> m_process;
};

// Certificates made once per test program with openssl: a CA and a server certificate for 127.0.0.1 that it
// signed, another CA, and a certificate of the first CA for another host name.
struct TestCertificates {
    std::string dir;
    std::string caFile;
    std::string otherCaFile;
    std::string serverCert;
    std::string serverKey;
    std::string otherHostCert;
    std::string otherHostKey;

    static const TestCertificates& get() {
        static const TestCertificates made = make();
        return made;
    }

private:
    static void run(const std::vector<std::string>& args) { testsupport::runProgram(args); }

    static void ca(const std::string& dir, const std::string& name) {
        run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", dir + "/" + name + ".key", "-out", dir + "/" + name + ".pem", "-days", "2", "-subj",
             "/CN=Orrindal test " + name});
    }

    static void leaf(const std::string& dir, const std::string& name, const std::string& host,
                     const std::string& altNames) {
        const std::string ext = dir + "/" + name + ".ext";
        std::ofstream(ext) << "subjectAltName=" << altNames << "\n";
        run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", dir + "/" + name + ".key", "-out", dir + "/" + name + ".csr", "-subj",
             "/CN=" + host});
        run({"openssl", "x509", "-req", "-in", dir + "/" + name + ".csr", "-CA", dir + "/ca.pem", "-CAkey",
             dir + "/ca.key", "-CAcreateserial", "-out", dir + "/" + name + ".pem", "-days", "2", "-extfile",
             ext});
    }

    static TestCertificates make() {
        TestCertificates c;
        std::string pattern = testing::TempDir() + "orrcertsXXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed for the certificates";
            return c;
        }
        c.dir = pattern;
        testsupport::removeAtExit(c.dir); // made once for the process: its keys go with it
        ca(c.dir, "ca");
        ca(c.dir, "otherca");
        leaf(c.dir, "server", "127.0.0.1", "IP:127.0.0.1,DNS:127.0.0.1");
        leaf(c.dir, "otherhost", "other.test", "DNS:other.test");
        c.caFile = c.dir + "/ca.pem";
        c.otherCaFile = c.dir + "/otherca.pem";
        c.serverCert = c.dir + "/server.pem";
        c.serverKey = c.dir + "/server.key";
        c.otherHostCert = c.dir + "/otherhost.pem";
        c.otherHostKey = c.dir + "/otherhost.key";
        return c;
    }
};

// A message's complete wire form as lower-case hex.
inline std::string wireHex(Request& request) {
    ByteCopy bytes;
    request.rawData(bytes);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < bytes.size(); ++i) {
        hex += digits[bytes.data()[i] >> 4];
        hex += digits[bytes.data()[i] & 15];
    }
    return hex;
}

// The wire form of a reply carrying `text`, or an exception when `code` is not 0.
inline std::string replyWire(const std::string& text, int code = 0) {
    Request reply("Status", "hello");
    if (code)
        reply.setException(IException(static_cast<IException::Code>(code), text.c_str()));
    else
        reply << text;
    ByteCopy bytes;
    reply.rawData(bytes);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

} // namespace soaptunneltest
