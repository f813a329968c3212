#include "Net/Transport/PeerCloseWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

PeerCloseWatch::PeerCloseWatch(List list, Closed closed, int roundMs)
    : m_list(std::move(list)), m_closed(std::move(closed)), m_roundMs(roundMs > 0 ? roundMs : 500),
      m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    m_thread = std::thread([this] { run(); });
}

PeerCloseWatch::~PeerCloseWatch() {
    m_stop.store(true, std::memory_order_release);
    refresh();
    if (m_thread.joinable())
        m_thread.join();
    if (m_wake >= 0)
        ::close(m_wake);
}

void PeerCloseWatch::refresh() {
    const uint64_t one = 1;
    if (m_wake >= 0 && ::write(m_wake, &one, sizeof one) < 0) {
        // The counter is full: the thread is woken already.
    }
}

void PeerCloseWatch::run() {
    std::vector<pollfd> fds;
    while (!m_stop.load(std::memory_order_acquire)) {
        const std::vector<Watched> watched = m_list ? m_list() : std::vector<Watched>();
        fds.clear();
        fds.push_back({m_wake, POLLIN, 0});
        for (const Watched& w : watched)
            fds.push_back({w.descriptor, POLLRDHUP, 0});
        // Without an event descriptor (none could be made) the round is the only wake-up.
        if (m_wake < 0)
            fds.front().fd = -1;
        const int ready = ::poll(fds.data(), fds.size(), m_roundMs);
        if (m_stop.load(std::memory_order_acquire))
            return;
        if (ready <= 0)
            continue;
        if (fds.front().revents & POLLIN) {
            uint64_t count = 0;
            if (::read(m_wake, &count, sizeof count) < 0) {
                // Read by nobody else; an empty counter only means the wake-up was taken already.
            }
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            // A descriptor closed meanwhile (POLLNVAL) leaves the list at the next round by itself.
            if (fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR))
                m_closed(watched[i - 1]);
        }
    }
}
