// A TCP relay on 127.0.0.1 in front of the course server, for road tests that put it between the program and
// the course store (RoadFixture::storePort). It passes everything until told otherwise: to drop (the first
// bytes of each reply from the server pass, then both ends of the connection close, as a server that goes
// away in the middle of a transfer) or to hold (the replies stop where they are and the connections stay
// open, as a transfer that stalls).
//
//     m_relay = std::make_unique<roadfixture::StoreRelay>(server().port());   // in storePort()
//     m_relay->mode(roadfixture::StoreRelay::kHold);                         // Counting's files stall
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace roadfixture {

class StoreRelay {
public:
    enum Mode { kPass, kDrop, kHold };

    explicit StoreRelay(unsigned short target) : m_target(target) {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(m_listener, 16) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
            pipe2(m_wake, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "cannot open the relay";
            return;
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~StoreRelay() {
        if (m_thread.joinable()) {
            (void)!write(m_wake[1], "x", 1);
            m_thread.join();
        }
        for (int fd : {m_listener, m_wake[0], m_wake[1]})
            if (fd >= 0)
                close(fd);
    }
    StoreRelay(const StoreRelay&) = delete;
    StoreRelay& operator=(const StoreRelay&) = delete;

    unsigned short port() const { return m_port; }
    void mode(Mode mode) { m_mode = mode; }
    // How many connections it cut in the middle of a reply (kDrop), and how many replies it holds (kHold).
    int cut() const { return m_cut; }
    int held() const { return m_held; }

private:
    struct Link {
        int client;
        int server;
        bool holding = false;
    };
    static constexpr size_t kPassedBeforeTheCut = 48;

    int connectToTarget() const {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_target);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return fd;
        if (fd >= 0)
            close(fd);
        return -1;
    }
    static bool sendAll(int fd, const char* data, size_t size) {
        while (size > 0) {
            const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= size_t(n);
        }
        return true;
    }
    void run() {
        std::vector<Link> links;
        for (;;) {
            std::vector<pollfd> fds{{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            for (const Link& link : links) {
                fds.push_back({link.client, POLLIN, 0});
                // A held reply is left in the server's socket.
                fds.push_back({link.server, short(link.holding ? 0 : POLLIN), 0});
            }
            if (poll(fds.data(), fds.size(), 200) < 0)
                continue;
            if (fds[1].revents != 0)
                break;
            std::vector<Link> kept;
            if (fds[0].revents & POLLIN) {
                const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = client >= 0 ? connectToTarget() : -1;
                if (server >= 0)
                    kept.push_back({client, server});
                else if (client >= 0)
                    close(client);
            }
            for (size_t i = 0; i < links.size(); ++i) {
                Link link = links[i];
                bool open = true;
                char buffer[16384];
                if (fds[2 + 2 * i].revents != 0) {
                    const ssize_t n = recv(link.client, buffer, sizeof buffer, 0);
                    open = n > 0 && sendAll(link.server, buffer, size_t(n));
                }
                if (open && (fds[3 + 2 * i].revents & POLLIN) != 0) {
                    const Mode mode = m_mode;
                    if (mode == kHold) {
                        link.holding = true;
                        ++m_held;
                    } else {
                        const ssize_t n = recv(link.server, buffer, sizeof buffer, 0);
                        if (n > 0 && mode == kDrop) {
                            sendAll(link.client, buffer, std::min(size_t(n), kPassedBeforeTheCut));
                            ++m_cut;
                            open = false;
                        } else {
                            open = n > 0 && sendAll(link.client, buffer, size_t(n));
                        }
                    }
                } else if (open && (fds[3 + 2 * i].revents & (POLLHUP | POLLERR)) != 0 && !link.holding) {
                    open = false;
                }
                if (open) {
                    kept.push_back(link);
                } else {
                    close(link.client);
                    close(link.server);
                }
            }
            links.swap(kept);
        }
        for (const Link& link : links) {
            close(link.client);
            close(link.server);
        }
    }

    unsigned short m_target;
    unsigned short m_port = 0;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<Mode> m_mode{kPass};
    std::atomic<int> m_cut{0};
    std::atomic<int> m_held{0};
    std::thread m_thread;
};

} // namespace roadfixture
