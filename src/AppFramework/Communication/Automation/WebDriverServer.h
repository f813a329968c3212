// WebDriverServer: the automation server's listener and connections, served by one thread of its own over a
// readiness set (epoll), however many connections there are: it accepts them, reads their bytes as they
// come, finds whole requests in them (WebDriverRequestParser) and hands those on, in the order in which they
// arrived at this machine, to whoever answers them (the workers, WebDriverWorkers); a connection then waits,
// unread, until its request was answered (done). Nothing here runs on the main thread or waits for it.
//
// The order of arrival. Each read takes the kernel's receive time of its bytes; a request counts as arrived
// when its last byte did. Requests are handed on sorted by that time, and only once no request that arrived
// before them can still be unread: those that arrived before a wait for readiness began (the wait reports
// their connections) and before any request waiting on a connection whose reply is being written (its
// client read the reply and sent on; it is read once the answer is done). So a client that sends several
// requests at once on connections of its own (an action sequence: a pointer move, a press, a release), new
// ones or kept-alive ones, has them handed on in the order it sent them.
//
// Time limits. A request must arrive whole within the read time-out from its first byte (else it is refused
// with 408); a connection that says nothing for longer than the read time-out after its last reply (or its
// acceptance) is closed, as the replies' Keep-Alive hint says. A connection is closed gracefully: its sending
// side is shut and what the client still sends is read and dropped, for at most kLinger, so that the client
// reads the last reply instead of a reset.
//
// The connections' descriptors are kept at numbers of 1024 and above where the open-files limit allows, so
// that however many a client holds open, the numbers below stay free for the parts of the program that wait
// on their sockets with select (which cannot take higher numbers).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AppFramework/Communication/Automation/WebDriver.h"
#include "AppFramework/Communication/Automation/WebDriverPeer.h"
#include "AppFramework/Communication/Automation/WebDriverRequest.h"

class WebDriverServer {
public:
    using Clock = std::chrono::steady_clock;

    // How long a closing connection is read (and what comes dropped) before it is closed for good.
    static constexpr std::chrono::milliseconds kLinger{2000};
    // How long a reply may wait for its client to take its bytes before the client counts as gone.
    static constexpr int kSendTimeoutMs = 10000;
    // The descriptor numbers below this are left to select's users.
    static constexpr int kLowestDescriptor = 1024;

    // One accepted connection, as the code that answers its request sees it. Sends may come from any thread.
    class Connection : public WebDriverPeer {
    public:
        Connection(int fd, uint64_t key) : m_fd(fd), m_key(key) {}
        ~Connection() override;
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;
        bool send(const char* data, size_t size) override;
        uint64_t key() const { return m_key; }
        int descriptor() const { return m_fd; }
        // Whether a reply went out since the request was handed on (the client may be sending on).
        bool replying() const { return m_replying.load(); }
        void quiet() { m_replying = false; }

    private:
        const int m_fd;
        const uint64_t m_key;
        std::mutex m_sending;
        std::atomic<bool> m_broken{false};
        std::atomic<bool> m_replying{false};
    };

    // A request read whole, or one refused, with the connection it came on.
    struct Arrival {
        std::shared_ptr<Connection> connection;
        WebDriver::HttpRequest request;
        bool refused = false;
        WebDriverRequestParser::Refusal refusal;
        // The kernel's receive time of its last byte (nanoseconds of CLOCK_REALTIME), and the order it was
        // read whole in.
        int64_t stamp = 0;
        uint64_t order = 0;
    };
    // Takes the requests of one pass, in the order they arrived (the server's thread).
    using Deliver = std::function<void(std::vector<Arrival>& arrivals)>;
    // The read time-out in milliseconds, asked for each new request and each idle spell.
    using TimeLimit = std::function<std::chrono::milliseconds()>;

    WebDriverServer(Deliver deliver, TimeLimit readTimeout);
    // Stops the server.
    ~WebDriverServer();
    WebDriverServer(const WebDriverServer&) = delete;
    WebDriverServer& operator=(const WebDriverServer&) = delete;

    // Opens the listener on 127.0.0.1 and `port` (0: any free one) and starts the server's thread; the port
    // bound, 0 when the listener could not be opened (logged).
    uint16_t open(uint16_t port);
    // Closes the listener and every connection (a reply being written fails) and ends the thread; requests
    // not handed on yet are dropped. Not from the server's own thread.
    void stop();
    // The request of `connection` was answered: the connection reads its next request (`keep`), or it is
    // closed once its client has read the reply. Any thread.
    void done(const std::shared_ptr<Connection>& connection, bool keep);
    // How many connections are open.
    size_t connectionCount();

private:
    enum class State { kIdle, kReading, kBusy, kClosing };
    struct Entry {
        std::shared_ptr<Connection> connection;
        std::string bytes;
        State state = State::kIdle;
        // Since when it is idle (kIdle), reads its request (kReading), or closes (kClosing).
        Clock::time_point since;
        std::chrono::milliseconds limit{0};
        int64_t stamp = 0;
        bool peerClosed = false;
        bool hungUp = false;
        bool continueSent = false;
        bool watched = false;
    };
    struct Completion {
        uint64_t key = 0;
        bool keep = false;
    };

    void run();
    // Hands on the requests read whole, with those held back before, in the order they arrived, as far as
    // none that arrived before them can still be unread (`mark`: the start of this pass's wait).
    void handOnInOrder(int64_t mark);
    void acceptAll(Clock::time_point now);
    void readable(uint64_t key, Clock::time_point now);
    // Finds the next request in the entry's bytes and hands it on, refuses it, or waits for more bytes; a
    // connection whose client closed without a request is closed (the entry is gone then).
    void parse(Entry& entry, Clock::time_point now);
    void handOn(Entry& entry, Arrival&& arrival);
    void refuse(Entry& entry, const WebDriverRequestParser::Refusal& refusal);
    void completions(Clock::time_point now);
    void scan(Clock::time_point now);
    void watch(Entry& entry, bool reading);
    // Shuts the sending side and reads on until the client closes or kLinger passes.
    void beginClosing(Entry& entry, Clock::time_point now);
    void close(uint64_t key);

    const Deliver m_deliver;
    const TimeLimit m_readTimeout;
    int m_listener = -1;
    int m_set = -1;
    int m_wake = -1;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    // The server's thread only.
    std::map<uint64_t, Entry> m_entries;
    // The connections whose request is being answered.
    std::set<uint64_t> m_busy;
    // The requests read whole in this pass, and those held back for a request that may have come before them.
    std::vector<Arrival> m_pass;
    std::vector<Arrival> m_held;
    // Whether the first of them waits only for time to pass the start of a wait (not for a reply's end).
    bool m_heldForTime = false;
    uint64_t m_lastKey = 1;
    uint64_t m_lastOrder = 0;
    Clock::time_point m_listenerPausedUntil{};
    bool m_listenerPaused = false;
    // Guarded by m_lock: the answered requests, and the count of open connections.
    std::mutex m_lock;
    std::vector<Completion> m_completions;
    size_t m_count = 0;
};
