#include "AppFramework/Communication/Automation/WebDriverConnections.h"

#include <vector>

#include "Net/Transport/Connection.h"
#include "Platform/Sockets.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace {

// How often a waiting first request looks again at connections whose bytes are waiting but whose handler has
// not started yet (their start is told; their bytes are not).
constexpr std::chrono::milliseconds kRecheck{5};

// Whether bytes (or the peer's close) wait on the connection; never blocks, never takes its lock.
bool connectionReadable(Connection& connection) {
    try {
        return connection.valid() && connection.waitForData(0, 0);
    } catch (const IException&) {
        return false;
    }
}

} // namespace

void WebDriverConnections::accepted(const CountedPointer<Connection>& connection,
                                    std::chrono::milliseconds idleLimit) {
    if (!connection)
        return;
    std::lock_guard<std::mutex> hold(m_lock);
    Entry& entry = m_entries[connection.get()];
    entry = Entry();
    entry.connection = connection;
    entry.number = ++m_last;
    entry.acceptedAt = entry.idleSince = Clock::now();
    entry.idleLimit = idleLimit;
}

void WebDriverConnections::begin(Connection* connection) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto it = m_entries.find(connection);
        if (it == m_entries.end())
            return;
        it->second.busy = true;
        it->second.stalled = false;
    }
    m_changed.notify_all();
}

void WebDriverConnections::stalled(Connection* connection, bool stalled) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto it = m_entries.find(connection);
        if (it == m_entries.end())
            return;
        it->second.stalled = stalled;
    }
    m_changed.notify_all();
}

bool WebDriverConnections::underWay(const Entry& entry, Clock::time_point now) const {
    if (!entry.firstPending || entry.closing)
        return false;
    if (entry.busy ? !entry.stalled : connectionReadable(*entry.connection))
        return true;
    // Silent, or its request stopped coming: waited for only while the burst it may belong to lasts.
    return now < entry.acceptedAt + m_burst;
}

void WebDriverConnections::awaitTurn(Connection* connection) {
    std::unique_lock<std::mutex> hold(m_lock);
    const auto mine = m_entries.find(connection);
    if (mine == m_entries.end() || !mine->second.firstPending)
        return;
    const uint64_t number = mine->second.number;
    const Clock::time_point deadline = Clock::now() + m_limit;
    for (;;) {
        bool ahead = false;
        const Clock::time_point now = Clock::now();
        for (auto& [key, entry] : m_entries) {
            if (entry.number >= number || !entry.firstPending)
                continue;
            if (underWay(entry, now))
                ahead = true;
            else
                entry.firstPending = false; // silent or stalled: nobody's turn, now or later
        }
        if (!ahead)
            return;
        if (Clock::now() >= deadline)
            break;
        m_changed.wait_until(hold, std::min(deadline, Clock::now() + kRecheck));
    }
    // Those still ahead took longer than the limit: they are given up.
    for (auto& [key, entry] : m_entries)
        if (entry.number < number)
            entry.firstPending = false;
}

void WebDriverConnections::finished(Connection* connection, bool kept) {
    CountedPointer<Connection> released; // let go after the lock (see clear)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto it = m_entries.find(connection);
        if (it == m_entries.end())
            return;
        if (!kept) {
            released = it->second.connection;
            m_entries.erase(it);
        } else {
            it->second.firstPending = false;
            it->second.busy = false;
            it->second.stalled = false;
            it->second.idleSince = Clock::now();
        }
    }
    m_changed.notify_all();
}

size_t WebDriverConnections::closeSilent(Clock::time_point now) {
    size_t closed = 0;
    std::vector<CountedPointer<Connection>> released; // let go after the lock (see clear)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            Entry& entry = it->second;
            if (!entry.connection->valid()) {
                released.push_back(entry.connection);
                it = m_entries.erase(it);
                continue;
            }
            // A request that came in just now is served, not cut off: its handler is about to start.
            if (!entry.busy && !entry.closing && now - entry.idleSince >= entry.idleLimit &&
                !connectionReadable(*entry.connection)) {
                // Shut down under the lock: a handler that starts later finds the end; one that started
                // before is busy and not touched.
                const int fd = entry.connection->sock().descriptor();
                if (fd >= 0) {
                    Platform::socketShutdown(fd);
                    entry.closing = true;
                    entry.firstPending = false;
                    ++closed;
                }
            }
            ++it;
        }
    }
    if (closed != 0) {
        QX_LOG(AppLog::kInfo, "RT", "WebDriver", "closeSilent",
               "Closing " << closed << " web driver connection(s) silent for longer than the read time-out");
        m_changed.notify_all();
    }
    return closed;
}

void WebDriverConnections::clear() {
    // The entries leave the roster under its lock and are released after it: releasing the last hold on a
    // connection deletes it, which takes the connection's lock, under which its worker reads the roster.
    std::map<const Connection*, Entry> gone;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        gone.swap(m_entries);
    }
    m_changed.notify_all();
}

size_t WebDriverConnections::waiting() {
    std::lock_guard<std::mutex> hold(m_lock);
    size_t count = 0;
    for (const auto& [key, entry] : m_entries)
        count += entry.firstPending ? 1 : 0;
    return count;
}

size_t WebDriverConnections::size() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_entries.size();
}
