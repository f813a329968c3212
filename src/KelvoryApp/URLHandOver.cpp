#include "KelvoryApp/URLHandOver.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "KelvoryApp/AppSequencer.h"
#include "Platform/AppDirectories.h"
#include "Utils/Log/AppLog.h"

namespace {

// Where the socket is: a file (path not empty), or a name in the abstract namespace.
struct HandOverAddress {
    sockaddr_un address{};
    socklen_t length = 0;
    std::string path;
    std::string name;
};

bool fitsSocket(const std::string& path) {
    return !path.empty() && path.size() < sizeof(sockaddr_un::sun_path);
}

// The folder the socket file is made in: the run-time folder, else the data folder; empty when neither is an
// absolute path.
std::string handOverFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return runtime;
    const std::string data = Platform::userDataDirectory("orrindal");
    return !data.empty() && data[0] == '/' ? data : std::string();
}

// FNV-1a of the text, in hexadecimal: a short stable name for a folder.
std::string folderHash(const std::string& text) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

bool handOverAddress(HandOverAddress& out) {
    out = HandOverAddress();
    out.address.sun_family = AF_UNIX;
    const std::string folder = handOverFolder();
    if (folder.empty())
        return false;
    const std::string path = folder + "/orrindal-url.sock";
    if (fitsSocket(path)) {
        std::memcpy(out.address.sun_path, path.c_str(), path.size());
        out.length = sizeof out.address;
        out.path = path;
        out.name = path;
        return true;
    }
    // An abstract name begins with a NUL byte and is as long as the length given says.
    const std::string name = "orrindal-url-" + std::to_string(::getuid()) + "-" + folderHash(folder);
    std::memcpy(out.address.sun_path + 1, name.c_str(), name.size());
    out.length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    out.name = "@" + name;
    return true;
}

// Whether the other end of the connected socket runs as this user.
bool peerIsThisUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           credentials.uid == ::getuid();
}

bool writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        length -= size_t(sent);
    }
    return true;
}

} // namespace

URLHandOver::~URLHandOver() {
    stop();
}

std::string URLHandOver::socketPath() {
    HandOverAddress address;
    return handOverAddress(address) ? address.path : std::string();
}

std::string URLHandOver::socketName() {
    HandOverAddress address;
    return handOverAddress(address) ? address.name : std::string();
}

bool URLHandOver::isOurURL(const char* text) {
    return text != nullptr && strncasecmp(text, "orrindal:", 9) == 0;
}

bool URLHandOver::sendToRunning(const std::string& url) {
    HandOverAddress address;
    if (url.empty() || url.size() > AppSequencer::kMaxURLLength || !handOverAddress(address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The URL may carry a sign-on token: it goes only to an instance of this user.
    bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&address.address), address.length) == 0 &&
                peerIsThisUser(fd) && writeAll(fd, url.data(), url.size()) && ::shutdown(fd, SHUT_WR) == 0;
    if (sent) {
        // The running instance answers with one byte once it took the URL.
        char answer = 0;
        ssize_t got;
        do
            got = ::recv(fd, &answer, 1, 0);
        while (got < 0 && errno == EINTR);
        sent = got == 1 && answer == '1';
    }
    ::close(fd);
    return sent;
}

bool URLHandOver::listen(Receiver receiver) {
    stop();
    HandOverAddress address;
    if (!handOverAddress(address))
        return false;
    const std::string& path = address.path;
    if ([&] {
            // A socket that answers belongs to a running instance; one that refuses was left behind.
            const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const bool alive = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&address.address),
                                                       address.length) == 0;
            if (probe >= 0)
                ::close(probe);
            return alive;
        }())
        return false;
    if (!path.empty()) {
        // The data folder may not be there yet at a first start; it is made as start-up makes it, private.
        std::error_code made;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), made);
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0) {
            if (!S_ISSOCK(info.st_mode))
                return false;
            ::unlink(path.c_str());
        }
    }
    m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        return false;
    // The socket is made without any permission for others, then narrowed to 0600.
    const mode_t oldMask = ::umask(0177);
    const bool bound = ::bind(m_socket, reinterpret_cast<sockaddr*>(&address.address), address.length) == 0;
    ::umask(oldMask);
    if (!bound || (!path.empty() && ::chmod(path.c_str(), 0600) != 0) || ::listen(m_socket, 8) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC) != 0) {
        ::close(m_socket);
        m_socket = -1;
        if (bound && !path.empty())
            ::unlink(path.c_str());
        return false;
    }
    m_path = path;
    m_receiver = std::move(receiver);
    m_thread = std::thread([this] { run(); });
    return true;
}

void URLHandOver::stop() {
    if (m_thread.joinable()) {
        const char wake = 1;
        (void)!::write(m_wake[1], &wake, 1);
        m_thread.join();
    }
    for (int* fd : {&m_socket, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    if (!m_path.empty())
        ::unlink(m_path.c_str());
    m_path.clear();
}

void URLHandOver::run() {
    for (;;) {
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        const int peer = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            continue;
        if (!peerIsThisUser(peer)) {
            QX_LOG(AppLog::kWarning, "App", "URLHandOver", "run", "Refused a URL from another user");
            ::close(peer);
            continue;
        }
        // A peer that sends nothing cannot hold the listener up for long.
        timeval timeout{2, 0};
        ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::string url;
        char buffer[1024];
        bool tooLong = false;
        for (;;) {
            const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            url.append(buffer, size_t(got));
            if (url.size() > AppSequencer::kMaxURLLength) {
                tooLong = true;
                break;
            }
        }
        const bool take = !tooLong && isOurURL(url.c_str()) && url.find('\0') == std::string::npos;
        const char answer = take ? '1' : '0';
        writeAll(peer, &answer, 1);
        ::close(peer);
        if (take && m_receiver)
            m_receiver(url);
    }
}
