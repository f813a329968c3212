/*
 * Starts programs with posix_spawnp, waits for them and collects what they write. Process and
 * runCommand() both build file actions and hand them to spawnProcess(); Process keeps the pid and
 * reaps it by polling, while runCommand() drains a pipe and then blocks until the end. A pid is
 * signalled only until it has been reaped, which m_ended records. The pipe readers measure one
 * deadline over the whole call, and the path helpers at the end climb from the running executable
 * to its build tree.
 */
#include "TestSupport/World/Processes.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

// The argument or environment vector of posix_spawn over `strings` (which must outlive it).
std::vector<char*> spawnVector(const Args& strings) {
    // The pointers lead into `strings` itself, so a temporary passed here would leave them
    // dangling. posix_spawn takes char* but does not write to the strings, hence the cast.
    std::vector<char*> vector;
    for (const std::string& s : strings)
        vector.push_back(const_cast<char*>(s.c_str()));
    vector.push_back(nullptr);
    return vector;
}

// Whether the entry "NAME=value" is the variable that `other` ("NAME=..." or "NAME") names.
bool sameVariable(const std::string& entry, const std::string& other) {
    // Without a '=', find() gives npos and the whole of `other` is the name.
    const std::string name = other.substr(0, other.find('='));
    // The size test comes first so that entry[name.size()] exists. For the name "PATH",
    // "PATH=/bin" matches, but "PATHEXT=x" does not, as its character 4 is 'E'.
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
           entry[name.size()] == '=';
}

void (*g_failureReport)(const std::string&) = nullptr;

} // namespace

void reportFailure(const std::string& message) {
    if (g_failureReport != nullptr)
        g_failureReport(message);
    else
        std::fprintf(stderr, "%s\n", message.c_str());
}

void setFailureReport(void (*report)(const std::string& message)) {
    g_failureReport = report;
}

Args environmentWith(const Args& set, const Args& unset) {
    Args env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const auto named = [&](const std::string& other) { return sameVariable(entry, other); };
        // Inherited entries that `set` replaces are dropped here and the new ones appended below,
        // so the child does not get an old and a new value of one variable.
        if (std::none_of(set.begin(), set.end(), named) && std::none_of(unset.begin(), unset.end(), named))
            env.push_back(entry);
    }
    env.insert(env.end(), set.begin(), set.end());
    return env;
}

pid_t spawnProcess(const Args& args, const posix_spawn_file_actions_t* actions, const Args* environment) {
    if (args.empty())
        return -1;
    static const Args none;
    const std::vector<char*> argv = spawnVector(args);
    // The vector points into the strings of the environment given, which outlive the call.
    const std::vector<char*> envp = spawnVector(environment != nullptr ? *environment : none);
    pid_t pid = -1;
    // posix_spawnp returns an error number instead of setting errno, and the pid counts only when
    // that number is 0.
    return posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environment ? envp.data() : environ) ==
                   0
               ? pid
               : -1;
}

Process::Process(const Launch& launch) {
    Args args = launch.launcher;
    args.insert(args.end(), launch.command.begin(), launch.command.end());
    if (args.empty())
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // A descriptor wins over a file name. The duplicate made by dup2 does not carry close-on-exec,
    // so a descriptor opened with O_CLOEXEC still reaches the program as its output.
    if (launch.outputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, launch.outputFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO,
                                         launch.output.empty() ? "/dev/null" : launch.output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (launch.errorsFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, launch.errorsFd, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(
            &actions, STDERR_FILENO, launch.errors.empty() ? "/dev/null" : launch.errors.c_str(),
            O_WRONLY | O_CREAT | (launch.appendErrors ? O_APPEND : O_TRUNC), 0600);
    m_pid = spawnProcess(args, &actions, launch.environment ? &*launch.environment : nullptr);
    posix_spawn_file_actions_destroy(&actions);
}

Process::~Process() {
    // stop() also reaps, so no zombie stays behind in a long test program.
    if (m_pid > 0 && !m_ended)
        stop(SIGKILL);
}

bool Process::running() {
    // A limit of 0 still makes one waitpid call, so asking also reaps a process that has just
    // ended.
    return m_pid > 0 && !waitForEnd(std::chrono::milliseconds(0));
}

bool Process::waitForEnd(std::chrono::milliseconds limit) {
    // A process that was not started counts as ended, so callers do not wait out the limit for it.
    if (m_pid <= 0)
        return true;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!m_ended) {
        const pid_t reaped = waitpid(m_pid, &m_status, WNOHANG);
        // An error other than an interruption means there is no such child left to wait for;
        // polling on would only use up the limit.
        if (reaped == m_pid || (reaped < 0 && errno != EINTR)) {
            m_ended = true;
            break;
        }
        // The time is checked after waitpid, so that even a limit of 0 looks at the process once.
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int Process::stop(int signal, std::chrono::milliseconds grace) {
    if (m_pid <= 0 || m_ended)
        return -1;
    // The pid cannot have passed to another process yet: until it is reaped, the kernel keeps it
    // reserved.
    kill(m_pid, signal);
    if (!waitForEnd(grace)) {
        kill(m_pid, SIGKILL);
        while (waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
        }
        m_ended = true;
    }
    return m_status;
}

bool Process::exitedWith(int code) const {
    // Before the end m_status is only its initial -1, so m_ended has to be tested first.
    return m_ended && WIFEXITED(m_status) && WEXITSTATUS(m_status) == code;
}

std::string endedHow(int status) {
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    return WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status)) : "unknown end";
}

namespace {

// Waits up to the deadline for `fd` to be readable; false when the time ran out first.
bool readable(int fd, std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    // A negative timeout would make poll wait without limit, so no time left answers false before
    // the call. poll also reports a closed writer as ready; the read that follows then returns 0.
    return left.count() > 0 && poll(&p, 1, static_cast<int>(left.count())) > 0;
}

} // namespace

bool readUntil(int fd, const std::string& text, std::string& out, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char chunk[4096];
    // The whole of `out` is searched each time, so a text split over two chunks is found, as is
    // one that was there before the call.
    while (out.find(text) == std::string::npos) {
        if (!readable(fd, deadline))
            return false;
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out.append(chunk, static_cast<size_t>(n));
    }
    return true;
}

std::string firstLine(int fd, std::chrono::milliseconds limit) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (char c = 0;;) {
        // A line cut short by the deadline or by the writer's end is dropped, not returned in
        // part.
        if (!readable(fd, deadline) || read(fd, &c, 1) != 1)
            return "";
        if (c == '\n')
            return line;
        line += c;
    }
}

std::string readAll(int fd, std::chrono::milliseconds limit) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char chunk[4096];
    while (readable(fd, deadline)) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0)
            break;
        out.append(chunk, static_cast<size_t>(n));
    }
    return out;
}

int runCommand(const Args& command, std::string& output, bool withErrors) {
    output.clear();
    int fds[2];
    // Close-on-exec keeps the pipe's own two descriptors out of the program; it gets only the
    // duplicates on its standard streams.
    if (command.empty() || pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (withErrors)
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    const pid_t pid = spawnProcess(command, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must go before reading: while it is open, the loop below would not
    // see the end of the pipe.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    char buffer[4096];
    ssize_t n;
    // Output is drained before waitpid, since a program that fills the pipe blocks and would not
    // end.
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0)
            output.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool runQuietly(const Args& command) {
    std::string ignored;
    return runCommand(command, ignored, true) == 0;
}

size_t occurrences(const std::string& haystack, const std::string& needle) {
    size_t found = 0;
    // Advancing by one place counts overlaps: "aa" stands twice in "aaa".
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
        ++found;
    return found;
}

std::string fileText(const std::string& path) {
    // In one piece: tests read growing logs and screenshots again and again while they wait.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string buildTree() {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
    // From /b/bin/test it tries /b/bin, then /b, then the root, and stops once no slash is left.
    for (size_t slash; (slash = dir.find_last_of('/')) != std::string::npos;) {
        dir.resize(slash);
        if (access((dir + "/CMakeCache.txt").c_str(), F_OK) == 0)
            return dir;
    }
    reportFailure("the running program is in no build tree");
    return ".";
}

std::string builtProgram(const std::string& name) {
    return buildTree() + "/bin/" + name;
}

std::string builtCourse(const std::string& name) {
    return buildTree() + "/courses/" + name;
}

std::string courseSigningKey(const std::string& course) {
    std::string key = fileText(course + "/signing-key.pub");
    key.erase(std::remove(key.begin(), key.end(), '\n'), key.end());
    return key;
}

} // namespace testsupport
