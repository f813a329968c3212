// The https server of the HTTP benchmarks: a test CA and a server certificate for 127.0.0.1 made with openssl
// in a folder of its own, and tests/data/Res/http_store_server.py (found under $ORRINDAL_SOURCE_DIR, default
// the source tree the program was built from) listening on 127.0.0.1 with them until the program ends,
// serving the files of its folder `tree()` below "/tree". One per program, made on first use.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Support/BenchScratch.h"

extern char** environ;

namespace httpsbench {

// Runs a program to its end (standard error to /dev/null when `quiet`); its wait status.
inline int run(const std::vector<std::string>& args, bool quiet) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 1;
    if (rc == 0)
        waitpid(pid, &status, 0);
    return status;
}

class Server {
public:
    static Server& get() {
        static Server server;
        return server;
    }
    // "https://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(m_port) + path;
    }
    std::string caFile() const { return m_dir + "/ca.pem"; }
    // The folder served below "/tree" (empty at first).
    std::string tree() const { return m_dir + "/tree"; }
    bool running() const { return m_port != 0; }

private:
    Server() {
        m_dir = benchsupport::makeFolder("orrhttpsbench");
        const std::string d = m_dir;
        mkdir(tree().c_str(), 0700);
        run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-days", "2", "-subj", "/CN=Orrindal bench CA"},
            true);
        run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", d + "/server.key", "-out", d + "/server.csr", "-subj", "/CN=127.0.0.1"},
            true);
        if (FILE* ext = fopen((d + "/server.ext").c_str(), "w")) {
            fputs("subjectAltName=IP:127.0.0.1\n", ext);
            fclose(ext);
        }
        run({"openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey",
             d + "/ca.key", "-CAcreateserial", "-out", d + "/server.pem", "-days", "2", "-extfile",
             d + "/server.ext"},
            true);
        const std::string script = benchsupport::sourceDir() + "/tests/data/Res/http_store_server.py";
        int out[2];
        int in[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<std::string> args{"/usr/bin/python3", script,   "--tls", d + "/server.pem",
                                      d + "/server.key",  "--root", tree()};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(in[0]);
        m_input = in[1];
        std::string line;
        char c = 0;
        pollfd p{out[0], POLLIN, 0};
        while (poll(&p, 1, 20000) > 0 && read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        // The server logs a line per request: read and dropped so that a long run never fills the pipe.
        m_drain = std::thread([fd = out[0]] {
            char chunk[4096];
            while (read(fd, chunk, sizeof chunk) > 0) {
            }
            close(fd);
        });
        if (line.rfind("PORT ", 0) == 0)
            m_port = std::atoi(line.c_str() + 5);
    }
    ~Server() {
        if (m_input >= 0)
            close(m_input);
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_drain.joinable())
            m_drain.join();
        std::error_code error;
        std::filesystem::remove_all(m_dir, error);
    }

    std::string m_dir;
    pid_t m_pid = 0;
    int m_input = -1;
    int m_port = 0;
    std::thread m_drain;
};

} // namespace httpsbench
