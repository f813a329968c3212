#include "KelvoryApp/URLHandOver.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "KelvoryApp/AppSequencer.h"
#include "Utils/Log/AppLog.h"

namespace {

bool fillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    return true;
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
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (dir == nullptr || dir[0] != '/')
        return std::string();
    return std::string(dir) + "/orrindal-url.sock";
}

bool URLHandOver::isOurURL(const char* text) {
    return text != nullptr && strncasecmp(text, "orrindal:", 9) == 0;
}

bool URLHandOver::sendToRunning(const std::string& url) {
    sockaddr_un address;
    if (url.empty() || url.size() > AppSequencer::kMaxURLLength || !fillAddress(socketPath(), address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                writeAll(fd, url.data(), url.size()) && ::shutdown(fd, SHUT_WR) == 0;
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
    sockaddr_un address;
    const std::string path = socketPath();
    if (!fillAddress(path, address))
        return false;
    if ([&] {
            // A socket that answers belongs to a running instance; one that refuses was left behind.
            const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const bool alive =
                probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            if (probe >= 0)
                ::close(probe);
            return alive;
        }())
        return false;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode))
            return false;
        ::unlink(path.c_str());
    }
    m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        return false;
    // The socket is made without any permission for others, then narrowed to 0600.
    const mode_t oldMask = ::umask(0177);
    const bool bound = ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::umask(oldMask);
    if (!bound || ::chmod(path.c_str(), 0600) != 0 || ::listen(m_socket, 8) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC) != 0) {
        ::close(m_socket);
        m_socket = -1;
        if (bound)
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
        ucred credentials{};
        socklen_t length = sizeof credentials;
        if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
            credentials.uid != ::getuid()) {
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
