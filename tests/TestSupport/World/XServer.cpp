#include "TestSupport/World/XServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testsupport {

namespace {

// The display numbers tried, from the first up.
constexpr int kDisplayNumbers = 1000;
// Starts of the server on a number that looked free but was not (another server
// took it meanwhile) before giving up.
constexpr int kStartsTried = 32;

std::string lockFileOf(int number) {
    return "/tmp/.X" + std::to_string(number) + "-lock";
}

std::string socketFileOf(int number) {
    return "/tmp/.X11-unix/X" + std::to_string(number);
}

// A lock file's text as X servers write it: the process id in ten columns and a
// newline.
std::string lockText(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

// The process a lock file names; 0 when it names none.
pid_t lockHolder(const std::string& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[16] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    return n > 0 ? static_cast<pid_t>(std::atoi(text)) : 0;
}

bool alive(pid_t pid) {
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

// Removes the lock file `file` when the process it names has ended. It is moved
// aside first, so that of two processes that find it stale at once only one
// removes it; one that was taken anew meanwhile is put back.
void removeStaleLock(const std::string& file) {
    if (alive(lockHolder(file)))
        return;
    static std::atomic<unsigned> aside{0};
    const std::string moved = file + ".stale." + std::to_string(getpid()) + "." + std::to_string(aside++);
    if (rename(file.c_str(), moved.c_str()) != 0)
        return;
    if (alive(lockHolder(moved)))
        link(moved.c_str(), file.c_str());
    unlink(moved.c_str());
}

// A lock file's text for `pid` written whole under a name of its own beside the
// lock file, as X servers write theirs before they link it into place; its path
// (empty when it could not be written).
std::string draftLock(const std::string& file, pid_t pid) {
    static std::atomic<unsigned> drafts{0};
    const std::string draft = file + ".new." + std::to_string(getpid()) + "." + std::to_string(drafts++);
    const int fd = open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (fd < 0)
        return {};
    const std::string text = lockText(pid);
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (written)
        return draft;
    unlink(draft.c_str());
    return {};
}

// Takes the lock file of `number` for this process; false when another live
// process holds it. The file appears with the process id in it: one made empty
// and written afterwards would be read by a test choosing at the same moment as
// naming nobody, taken for a stale one and removed, and both tests would start a
// server on the number, the later one's socket file taking the earlier one's
// clients.
bool takeLock(int number) {
    const std::string file = lockFileOf(number);
    const std::string draft = draftLock(file, getpid());
    if (draft.empty())
        return false;
    bool taken = false;
    for (int attempt = 0; attempt < 2 && !taken; ++attempt) {
        taken = link(draft.c_str(), file.c_str()) == 0;
        if (!taken && errno != EEXIST)
            break;
        if (!taken)
            removeStaleLock(file);
    }
    unlink(draft.c_str());
    return taken;
}

// Makes the lock file of `number`, held by this process, name `pid` instead (in
// one step: a reader meanwhile finds the one process or the other).
bool nameInLock(int number, pid_t pid) {
    const std::string file = lockFileOf(number);
    const std::string draft = draftLock(file, pid);
    if (draft.empty())
        return false;
    if (rename(draft.c_str(), file.c_str()) == 0)
        return true;
    unlink(draft.c_str());
    return false;
}

// Whether a server answers on the Unix socket `path` (a leading '@': the
// abstract socket of that name in this thread's network namespace). A full
// backlog counts as an answer.
bool answers(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    const bool abstract = path[0] == '@';
    if (abstract)
        address.sun_path[0] = '\0';
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const auto size =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 0 : 1));
    const bool answered =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0 || errno == EAGAIN;
    close(fd);
    return answered;
}

// Starts Xvfb on display `number` under `launcher`; its process id (-1 when it
// could not start), and the number it wrote once it was ready to take clients
// in `written` (empty when it ended first, or said nothing for a minute).
pid_t startXvfb(int number, const std::string& screen, const Args& launcher, std::string& written) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    // The write end goes to the server under a number of its own (no
    // close-on-exec there).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // A server left behind by a test that died must not hold the test's output
    // open (CTest waits for its end).
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Args args = launcher;
    for (const std::string& arg :
         {std::string("Xvfb"), ":" + std::to_string(number), std::string("-displayfd"), std::string("3"),
          std::string("-screen"), std::string("0"), screen, std::string("-nolisten"), std::string("tcp"),
          std::string("-noreset")})
        args.push_back(arg);
    // A key repeats only once held for 30 s: a loaded machine may keep xdotool between a key's press and its
    // release longer than the server's usual 660 ms, and a typed letter would then come twice.
    for (const char* arg : {"-ardelay", "30000"})
        args.push_back(arg);
    // Only the socket file in this /tmp, no abstract socket: abstract sockets belong to the network
    // namespace, which the test runs of other roots on the machine share, and a client tries one before the
    // file, so a server of another run on the same number would take this server's clients.
    for (const char* arg : {"-nolisten", "local"})
        args.push_back(arg);
    const pid_t pid = spawnProcess(args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    written.clear();
    for (char c = 0; pid > 0;) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0 || read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        written += c;
    }
    close(fds[0]);
    return pid;
}

void endProcess(pid_t pid) {
    kill(pid, SIGTERM);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

XServer::XServer(const std::string& screen, const Args& launcher) {
    int starts = 0;
    for (int number = 0; number < kDisplayNumbers && starts < kStartsTried; ++number) {
        // Every server of the machine's /tmp, in whatever network namespace, is
        // kept off the number: one that announced it with a lock file, one whose
        // socket file answers, one whose abstract socket answers where this
        // thread's clients (xdotool, screenshots) look first. The server itself
        // refuses a number whose abstract socket is taken in its own namespace, and
        // ends.
        if (!takeLock(number))
            continue;
        if (answers(socketFileOf(number)) || answers("@" + socketFileOf(number))) {
            unlink(lockFileOf(number).c_str());
            continue;
        }
        ++starts;
        std::string written;
        const pid_t pid = startXvfb(number, screen, launcher, written);
        if (pid < 0) {
            unlink(lockFileOf(number).c_str());
            m_why = "Xvfb did not start";
            reportFailure(m_why);
            return;
        }
        // The lock names the server from now on, so that it is stale once the
        // server is gone.
        const bool named = nameInLock(number, pid);
        if (named && written == std::to_string(number)) {
            m_pid = pid;
            m_number = number;
            m_display = ":" + written;
            return;
        }
        endProcess(pid);
        unlink(lockFileOf(number).c_str());
    }
    m_why = starts == 0 ? "no free X display number" : "Xvfb wrote no display number";
    reportFailure(m_why);
}

XServer::~XServer() {
    if (m_pid > 0) {
        endProcess(m_pid);
        if (lockHolder(lockFileOf(m_number)) == m_pid)
            unlink(lockFileOf(m_number).c_str());
    }
}

Args XServer::environment() const {
    return {"DISPLAY=" + m_display, "LIBGL_ALWAYS_SOFTWARE=1", "SDL_VIDEODRIVER=x11"};
}

} // namespace testsupport
