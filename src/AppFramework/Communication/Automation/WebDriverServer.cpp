#include "AppFramework/Communication/Automation/WebDriverServer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Platform/ServerSockets.h"
#include "Platform/Sockets.h"
#include "Utils/Log/AppLog.h"

namespace {

// The readiness keys of the listener and of the wake-up descriptor; connections count from 2 up.
constexpr uint64_t kListenerKey = 0;
constexpr uint64_t kWakeKey = 1;
// How often the time limits are looked at.
constexpr std::chrono::milliseconds kScanPeriod{250};
// How much later than the start of a wait for readiness a request's receive time must be to be sure that the
// wait saw its connection ready: the kernel stamps bytes a moment before it queues them.
constexpr int64_t kStampMarginNs = 100000;
// How long accepting pauses when the open-files limit is reached.
constexpr std::chrono::milliseconds kAcceptPause{100};
// The most bytes kept of a connection that has not said where its request ends: a request at its bounds
// (lines, headers, body) and a little more. The parser refuses what passes the bounds before that.
constexpr size_t kMaxBuffered = size_t(WebDriver::kMaxContentLength) +
                                WebDriver::kMaxLineLength * (WebDriver::kMaxHeaderLines + 2) + 65536;

} // namespace

WebDriverServer::Connection::~Connection() {
    Platform::socketClose(m_fd);
}

bool WebDriverServer::Connection::send(const char* data, size_t size) {
    std::lock_guard<std::mutex> hold(m_sending);
    // From the first byte of the reply on, the client may send its next request.
    m_replying = true;
    while (size > 0 && !m_broken.load()) {
        const long sent = Platform::socketSend(m_fd, data, size, false);
        if (sent > 0) {
            data += sent;
            size -= size_t(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            Platform::socketPollWritable(m_fd, kSendTimeoutMs) > 0)
            continue;
        m_broken = true;
    }
    return !m_broken.load();
}

WebDriverServer::WebDriverServer(Deliver deliver, TimeLimit readTimeout)
    : m_deliver(std::move(deliver)), m_readTimeout(std::move(readTimeout)) {}

WebDriverServer::~WebDriverServer() {
    stop();
}

uint16_t WebDriverServer::open(uint16_t port) {
    uint16_t bound = 0;
    uint32_t loopback = 0;
    Platform::ipv4FromText("127.0.0.1", loopback);
    m_listener = Platform::serverListen(loopback, port, 512, bound);
    if (m_listener < 0) {
        QX_LOG(AppLog::kWarning, "Net", "INetwork", "openListener",
               "Could not open the " << WebDriver::kListenerName << " listener on 127.0.0.1 port " << port
                                     << ": " << std::strerror(errno));
        return 0;
    }
    m_set = Platform::readinessOpen();
    m_wake = Platform::wakeOpen();
    if (m_set < 0 || m_wake < 0 || Platform::readinessWatchKey(m_set, m_listener, kListenerKey, true) != 0 ||
        Platform::readinessWatchKey(m_set, m_wake, kWakeKey, true) != 0) {
        QX_LOG(AppLog::kWarning, "Net", "INetwork", "openListener",
               "Could not watch the " << WebDriver::kListenerName << " listener: " << std::strerror(errno));
        for (int* fd : {&m_listener, &m_set, &m_wake}) {
            if (*fd >= 0)
                Platform::socketClose(*fd);
            *fd = -1;
        }
        return 0;
    }
    m_thread = std::thread([this] { run(); });
    return bound;
}

void WebDriverServer::stop() {
    if (m_stopping.exchange(true))
        return;
    if (m_wake >= 0)
        Platform::wakeSignal(m_wake);
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
    // A worker still writing a reply finds its connection shut down; the descriptor is closed once the last
    // holder lets the connection go.
    for (auto& [key, entry] : m_entries)
        Platform::socketShutdown(entry.connection->descriptor());
    m_entries.clear();
    m_busy.clear();
    m_pass.clear();
    m_held.clear();
    for (int* fd : {&m_listener, &m_set, &m_wake}) {
        if (*fd >= 0)
            Platform::socketClose(*fd);
        *fd = -1;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    m_count = 0;
    m_completions.clear();
}

void WebDriverServer::done(const std::shared_ptr<Connection>& connection, bool keep) {
    if (!connection)
        return;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_completions.push_back(Completion{connection->key(), keep});
    }
    if (m_wake >= 0 && !m_stopping.load())
        Platform::wakeSignal(m_wake);
}

size_t WebDriverServer::connectionCount() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_count;
}

void WebDriverServer::run() {
    std::vector<uint64_t> keys;
    Clock::time_point nextScan = Clock::now() + kScanPeriod;
    while (!m_stopping.load()) {
        // Every request that arrived before this moment is on a connection the wait reports ready, or on one
        // whose reply is being written (see handOnInOrder).
        const int64_t mark = Platform::realTimeNs() - kStampMarginNs;
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextScan - Clock::now());
        // Requests held only until the wait's start has passed their arrival are looked at again at once;
        // those held for a connection whose reply is being written wait for that answer's end (which wakes
        // the wait).
        const int ready = Platform::readinessWaitKeys(
            m_set, m_heldForTime ? 0 : int(std::max<int64_t>(0, wait.count()) + 1), keys);
        if (m_stopping.load())
            break;
        if (ready < 0 && errno != EINTR) {
            QX_LOG(AppLog::kError, "RT", "WebDriver", "run", "Waiting for connections failed: " << errno);
            break;
        }
        const Clock::time_point now = Clock::now();
        for (const uint64_t key : keys) {
            if (key == kListenerKey)
                acceptAll(now);
            else if (key == kWakeKey)
                Platform::wakeDrain(m_wake);
            else
                readable(key, now);
        }
        completions(now);
        if (now >= nextScan) {
            scan(now);
            nextScan = now + kScanPeriod;
        }
        handOnInOrder(mark);
    }
}

void WebDriverServer::handOnInOrder(int64_t mark) {
    m_heldForTime = false;
    if (m_pass.empty() && m_held.empty())
        return;
    for (Arrival& arrival : m_pass)
        m_held.push_back(std::move(arrival));
    m_pass.clear();
    // The order the requests arrived in: by the receive time of their last bytes, then by the order they were
    // read whole.
    std::sort(m_held.begin(), m_held.end(), [](const Arrival& a, const Arrival& b) {
        return a.stamp != b.stamp ? a.stamp < b.stamp : a.order < b.order;
    });
    // Handed on are the requests that arrived before the wait began, unless a connection whose reply is being
    // written (not watched until its answer is done) already holds a request that came before them: its
    // client read the reply and sent on, and that request goes first once its connection is read again.
    int64_t limit = mark;
    for (const uint64_t key : m_busy) {
        const auto it = m_entries.find(key);
        if (it == m_entries.end() || !it->second.connection->replying())
            continue;
        int64_t stamp = 0;
        if (Platform::serverPeekStamp(it->second.connection->descriptor(), stamp) > 0 && stamp != 0)
            limit = std::min(limit, stamp - 1);
    }
    const auto later =
        std::find_if(m_held.begin(), m_held.end(), [&](const Arrival& a) { return a.stamp > limit; });
    m_heldForTime = later != m_held.end() && limit == mark;
    if (later == m_held.begin())
        return;
    std::vector<Arrival> ready(std::make_move_iterator(m_held.begin()), std::make_move_iterator(later));
    m_held.erase(m_held.begin(), later);
    m_deliver(ready);
}

void WebDriverServer::acceptAll(Clock::time_point now) {
    for (;;) {
        const int accepted = Platform::serverAccept(m_listener);
        if (accepted < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: the waiting connection stays in the backlog, and the listener is left
                // alone for a moment instead of being reported ready again at once.
                QX_LOG(AppLog::kWarning, "RT", "WebDriver", "AcceptMethod",
                       "Cannot take a web driver connection now: " << std::strerror(errno));
                Platform::readinessWatchKey(m_set, m_listener, kListenerKey, false);
                m_listenerPaused = true;
                m_listenerPausedUntil = now + kAcceptPause;
            }
            return;
        }
        const int fd = Platform::descriptorMoveUp(accepted, kLowestDescriptor);
        Platform::socketSetOption(fd, Platform::SocketOption::TcpNoDelay, 1);
        QX_LOG(AppLog::kInfo, "RT", "WebDriver", "AcceptMethod", "Adding new web driver connection");
        const uint64_t key = ++m_lastKey;
        Entry& entry = m_entries[key];
        entry.connection = std::make_shared<Connection>(fd, key);
        entry.state = State::kIdle;
        entry.since = now;
        entry.limit = m_readTimeout();
        watch(entry, true);
        {
            std::lock_guard<std::mutex> hold(m_lock);
            ++m_count;
        }
        // Its first request may have come with it: read now, it takes its place in this pass's order.
        readable(key, now);
    }
}

void WebDriverServer::watch(Entry& entry, bool reading) {
    Platform::readinessWatchKey(m_set, entry.connection->descriptor(), entry.connection->key(), reading);
    entry.watched = true;
}

void WebDriverServer::readable(uint64_t key, Clock::time_point now) {
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    Entry& entry = it->second;
    const int fd = entry.connection->descriptor();
    if (entry.state == State::kBusy) {
        // Only a hang-up or an error is reported while a request is answered: the connection is no longer
        // watched, and is closed once the answer is done.
        Platform::readinessForget(m_set, fd);
        entry.watched = false;
        entry.hungUp = true;
        return;
    }
    char chunk[65536];
    for (;;) {
        int64_t stamp = 0;
        const long count = Platform::serverReceive(fd, chunk, sizeof chunk, stamp);
        if (count > 0) {
            if (entry.state != State::kClosing) {
                entry.bytes.append(chunk, size_t(count));
                entry.stamp = stamp != 0 ? stamp : Platform::realTimeNs();
                if (entry.bytes.size() >= kMaxBuffered)
                    break;
            }
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // The end of the stream, or the connection failed.
        entry.peerClosed = true;
        if (count < 0 || entry.state == State::kClosing) {
            close(key);
            return;
        }
        break;
    }
    if (entry.state != State::kClosing)
        parse(entry, now);
}

void WebDriverServer::parse(Entry& entry, Clock::time_point now) {
    if (entry.bytes.empty()) {
        if (entry.peerClosed)
            close(entry.connection->key());
        return;
    }
    WebDriverRequestParser parser(entry.bytes.data(), entry.bytes.size());
    Arrival arrival;
    const WebDriverRequestParser::Outcome outcome = parser.parse(arrival.request, arrival.refusal);
    if (outcome == WebDriverRequestParser::Outcome::kRequest) {
        entry.bytes.erase(0, parser.consumed());
        handOn(entry, std::move(arrival));
        return;
    }
    if (outcome == WebDriverRequestParser::Outcome::kRefused) {
        refuse(entry, arrival.refusal);
        return;
    }
    if (!parser.begun()) {
        // Empty lines, and nothing more: no request yet.
        if (entry.peerClosed)
            close(entry.connection->key());
        return;
    }
    if (entry.state != State::kReading) {
        entry.state = State::kReading;
        entry.since = now;
        entry.limit = m_readTimeout();
    }
    if (entry.peerClosed) {
        // The client closed its side in the middle of the request: it may still read the answer.
        refuse(entry, parser.cutShort(true));
        return;
    }
    if (parser.awaitsContinue() && !entry.continueSent) {
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        entry.connection->send(kContinue, sizeof kContinue - 1);
        entry.continueSent = true;
    }
}

void WebDriverServer::handOn(Entry& entry, Arrival&& arrival) {
    arrival.connection = entry.connection;
    arrival.stamp = entry.stamp;
    arrival.order = ++m_lastOrder;
    entry.state = State::kBusy;
    entry.continueSent = false;
    entry.connection->quiet();
    m_busy.insert(entry.connection->key());
    // Unread until the request is answered: nothing of the next request is read as part of this one, and a
    // client that sends more meanwhile is read afterwards.
    watch(entry, false);
    m_pass.push_back(std::move(arrival));
}

void WebDriverServer::refuse(Entry& entry, const WebDriverRequestParser::Refusal& refusal) {
    Arrival arrival;
    arrival.refused = true;
    arrival.refusal = refusal;
    // Nothing more of this connection is read as a request.
    entry.bytes.clear();
    handOn(entry, std::move(arrival));
}

void WebDriverServer::completions(Clock::time_point now) {
    std::vector<Completion> answered;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        answered.swap(m_completions);
    }
    for (const Completion& completion : answered) {
        const auto it = m_entries.find(completion.key);
        if (it == m_entries.end())
            continue;
        Entry& entry = it->second;
        m_busy.erase(completion.key);
        if (entry.hungUp) {
            close(completion.key);
        } else if (!completion.keep || entry.peerClosed) {
            beginClosing(entry, now);
        } else {
            entry.state = State::kIdle;
            entry.since = now;
            entry.limit = m_readTimeout();
            watch(entry, true);
            // The next request may be there already (its client read the reply), or have come with this one.
            readable(completion.key, now);
        }
    }
}

void WebDriverServer::beginClosing(Entry& entry, Clock::time_point now) {
    Platform::socketShutdownSending(entry.connection->descriptor());
    entry.state = State::kClosing;
    entry.since = now;
    entry.limit = kLinger;
    entry.bytes.clear();
    if (entry.peerClosed) {
        close(entry.connection->key());
        return;
    }
    watch(entry, true);
}

void WebDriverServer::close(uint64_t key) {
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    const int fd = it->second.connection->descriptor();
    if (it->second.watched)
        Platform::readinessForget(m_set, fd);
    Platform::socketShutdown(fd);
    // The descriptor is closed when the last holder (a reply being written) lets the connection go.
    m_entries.erase(it);
    m_busy.erase(key);
    std::lock_guard<std::mutex> hold(m_lock);
    --m_count;
}

void WebDriverServer::scan(Clock::time_point now) {
    if (m_listenerPaused && now >= m_listenerPausedUntil) {
        m_listenerPaused = false;
        Platform::readinessWatchKey(m_set, m_listener, kListenerKey, true);
    }
    std::vector<uint64_t> silent, over, lingered;
    for (auto& [key, entry] : m_entries) {
        if (now - entry.since < entry.limit)
            continue;
        if (entry.state == State::kIdle)
            silent.push_back(key);
        else if (entry.state == State::kReading)
            over.push_back(key);
        else if (entry.state == State::kClosing)
            lingered.push_back(key);
    }
    for (const uint64_t key : silent)
        close(key);
    for (const uint64_t key : lingered)
        close(key);
    for (const uint64_t key : over) {
        Entry& entry = m_entries[key];
        WebDriverRequestParser parser(entry.bytes.data(), entry.bytes.size());
        WebDriver::HttpRequest partial;
        WebDriverRequestParser::Refusal refusal;
        parser.parse(partial, refusal);
        refuse(entry, parser.cutShort(false));
    }
    if (!silent.empty())
        QX_LOG(AppLog::kInfo, "RT", "WebDriver", "closeSilent",
               "Closing " << silent.size()
                          << " web driver connection(s) silent for longer than the read time-out");
}
