// Starting the program and what it needs from outside, as the benchmarks of this folder do it: the build tree
// they belong to, processes started with an environment of their own and ended again, lines read from their
// output with a time limit, an X server of its own (Xvfb -displayfd), the course server of the same tree with
// the sample course, and the learner's folders with the program's configuration for that server.
//
// Every start takes an optional `prefix` put before the command (for instance `nsenter -t <pid> -n` to run it
// in another network namespace).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/ProgramHome.h"

extern char** environ;

namespace programstart {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Args = std::vector<std::string>;

// The build tree this benchmark was built in (the folder above it holding CMakeCache.txt), or "".
inline fs::path buildTree() {
    std::error_code ignored;
    fs::path dir = fs::read_symlink("/proc/self/exe", ignored).parent_path();
    for (; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
        if (fs::exists(dir / "CMakeCache.txt", ignored))
            return dir;
    return {};
}

inline fs::path builtProgram(const char* name) {
    return buildTree() / "bin" / name;
}

// This process's environment without the entries that `set` gives ("NAME=value") or `unset` names ("NAME="),
// then the entries of `set`.
inline Args environmentWith(const Args& set, const Args& unset = {}) {
    const auto named = [](const std::string& entry, const std::string& other) {
        const size_t equals = other.find('=');
        return entry.compare(0, equals + 1, other, 0, equals + 1) == 0;
    };
    Args env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const auto matches = [&](const std::string& other) { return named(entry, other); };
        if (std::none_of(set.begin(), set.end(), matches) &&
            std::none_of(unset.begin(), unset.end(), matches))
            env.push_back(entry);
    }
    env.insert(env.end(), set.begin(), set.end());
    return env;
}

// Starts `args` (the program looked up on PATH) with the environment `env`; standard output to `outFd`,
// errors to `errFd` (nowhere when -1), standard input from /dev/null. Descriptors without close-on-exec stay
// open in the child. The child's id, or -1.
inline pid_t launch(const Args& args, const Args& env, int outFd, int errFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (errFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv, envp;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

inline Args prefixed(const Args& prefix, Args args) {
    args.insert(args.begin(), prefix.begin(), prefix.end());
    return args;
}

// Lets `pid` run up to `wait` longer, then ends it (SIGTERM, SIGKILL after `grace`) and reaps it; how it
// ended, as text.
inline std::string end(pid_t pid, std::chrono::milliseconds grace,
                       std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
    if (pid <= 0)
        return "not started";
    int status = 0;
    const auto termAt = Clock::now() + wait;
    bool signalled = false;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (!signalled && Clock::now() >= termAt) {
            kill(pid, SIGTERM);
            signalled = true;
        }
        if (signalled && Clock::now() > termAt + grace) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    return WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status)) : "unknown end";
}

// Reads from `fd` until `text` has come (true) or `limit` passed or the writer closed (false); all read stays
// in `out`.
inline bool readUntil(int fd, const std::string& text, std::string& out, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    char chunk[4096];
    while (out.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
            return false;
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        out.append(chunk, size_t(n));
    }
    return true;
}

// The first line `fd` gives within `limit`, or "". Reads byte by byte, so that nothing after the line is
// taken from the descriptor.
inline std::string firstLine(int fd, std::chrono::milliseconds limit) {
    std::string line;
    const auto deadline = Clock::now() + limit;
    for (char c = 0;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0 || read(fd, &c, 1) != 1)
            return "";
        if (c == '\n')
            return line;
        line += c;
    }
}

// Everything `fd` gives until its writer closes it (or `limit` passed).
inline std::string readAll(int fd, std::chrono::milliseconds limit) {
    std::string out;
    const auto deadline = Clock::now() + limit;
    char chunk[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
            return out;
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return out;
        out.append(chunk, size_t(n));
    }
}

// An X server of its own at 1280x1024x24 ("Xvfb -displayfd"); `display()` is ":N", or "" when it did not
// start.
class XServer {
public:
    explicit XServer(const Args& prefix = {}) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        // The write end stays open in the X server (no close-on-exec); ours closes after the launch.
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        m_pid = launch(prefixed(prefix, {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                         "1280x1024x24", "-nolisten", "tcp"}),
                       environmentWith({}), -1, -1);
        close(fds[1]);
        const std::string line = m_pid > 0 ? firstLine(fds[0], std::chrono::seconds(10)) : "";
        close(fds[0]);
        if (!line.empty())
            m_display = ":" + line;
    }
    ~XServer() { end(m_pid, std::chrono::milliseconds(1000)); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool ok() const { return !m_display.empty(); }
    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// The course server of this build tree serving the sample course on 127.0.0.1 with its state in `folder`;
// `port()` is 0 when it did not start. Its errors go to `folder`/server.log.
class CourseServer {
public:
    explicit CourseServer(const std::string& folder, const Args& prefix = {}) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        const int errors =
            open((folder + "/server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        m_pid = launch(prefixed(prefix, {builtProgram("orrindal-course-server").string(), "--course",
                                         (buildTree() / "courses" / "sample").string(), "--state",
                                         folder + "/state.sqlite", "--port", "0"}),
                       environmentWith({}), fds[1], errors);
        close(fds[1]);
        if (errors >= 0)
            close(errors);
        // The server's further output is not read; it writes little.
        m_output = fds[0];
        const std::string line = m_pid > 0 ? firstLine(m_output, std::chrono::seconds(10)) : "";
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos && line.size() < 6)
            m_port = static_cast<unsigned short>(std::stoul(line));
    }
    ~CourseServer() {
        end(m_pid, std::chrono::milliseconds(5000));
        if (m_output >= 0)
            close(m_output);
    }
    CourseServer(const CourseServer&) = delete;
    CourseServer& operator=(const CourseServer&) = delete;

    unsigned short port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_output = -1;
    unsigned short m_port = 0;
};

// Makes the learner's configuration folder under `home` and writes the program's configuration
// for the course server on 127.0.0.1:`port`, as tools/run.sh writes it; `appConfig` adds lines ("Name =
// value\n") to its [AppConfig] section.
inline void writeProgramConfig(const std::string& home, unsigned short port,
                               const std::string& appConfig = "") {
    const std::string at = std::to_string(port);
    testsupport::ProgramHome(home).writeUserIni(
        "[AppConfig]\nNSHost = 127.0.0.1\nNSPort = " + at + "\nLoginScene = Main.OrrindalLogin\n" +
        appConfig +
        "\n[UserConfig]\nDefaultDomain = sample\n\n[Download]\nassetSearchPath = samples localStore "
        "course\n\n"
        "[course]\ntype = net\nserverEP = 127.0.0.1:" +
        at + "\n");
}

// The environment of the program headless on `display` with the learner's folders under `home` (software GL,
// SDL's dummy audio driver), this process's otherwise, without its own settings of the program's run; `extra`
// adds entries.
inline Args programEnvironment(const std::string& display, const std::string& home, Args extra = {}) {
    Args set = {"DISPLAY=" + display, "LIBGL_ALWAYS_SOFTWARE=1", "SDL_AUDIODRIVER=dummy",
                "ORRINDAL_HEADLESS=1"};
    const Args folders = testsupport::ProgramHome(home).environment();
    set.insert(set.end(), folders.begin(), folders.end());
    set.insert(set.end(), extra.begin(), extra.end());
    return environmentWith(set, {"ORRINDAL_EXIT_AFTER_FRAMES=", "ORRINDAL_LOG_LEVEL="});
}

} // namespace programstart
