// PeerCloseWatch: notices at once when the peer of an idle connection closes it. A server that stops closes
// its connections; until something reads from them, this side's sockets stay in CLOSE-WAIT and the server's
// in FIN-WAIT-2, the port of a server started again stays taken, and the next request meets a dead
// connection. One thread waits in poll for the peer's close (POLLRDHUP, or a reset) on every descriptor the
// owner lists, and hands each one whose peer closed to the owner, which closes its side.
//
//     PeerCloseWatch watch([this] { return idleClientSockets(); },
//                          [this](const PeerCloseWatch::Watched& w) { closeIfPeerClosed(w); });
//     watch.refresh(); // a connection was added: listed at once, not at the next round
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

class PeerCloseWatch {
public:
    // A descriptor and what the owner knows it by (never dereferenced here).
    struct Watched {
        int descriptor = -1;
        const void* identity = nullptr;
    };
    using List = std::function<std::vector<Watched>()>;
    using Closed = std::function<void(const Watched&)>;

    // Starts the thread. `list` is asked again at each round (after an event, a refresh, or at the latest
    // every `roundMs`); `closed` is called on the thread for each descriptor whose peer closed or reset it.
    PeerCloseWatch(List list, Closed closed, int roundMs = 500);
    // Stops and joins the thread.
    ~PeerCloseWatch();
    PeerCloseWatch(const PeerCloseWatch&) = delete;
    PeerCloseWatch& operator=(const PeerCloseWatch&) = delete;

    // Any thread: the list changed; the thread asks for it again now.
    void refresh();

private:
    void run();

    List m_list;
    Closed m_closed;
    int m_roundMs;
    int m_wake = -1; // eventfd
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
