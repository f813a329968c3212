/*
 * Accepts connections for many listening sockets on one thread and passes each to the current
 * accept method. The monitor reports ready sockets through its condition; the pool thread collects
 * them, accepts and re-arms them for the next round. A process-wide map, changed only under its
 * mutex, links accept methods to pools.
 */
#include "Net/Server/ListenerPool.h"

#include <map>

#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/SocketMonitor.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Threads/Mutex.h"

namespace {

struct ListenerPoolMethodMap {
    QX::Mutex mutex;
    std::map<ListenerBase::AcceptMethod, ListenerPool*> pools;
};

ListenerPoolMethodMap& listenerPoolMethods() {
    // Never deleted, so a pool destroyed during process exit still finds the map and its mutex.
    static ListenerPoolMethodMap* map = new ListenerPoolMethodMap;
    return *map;
}

} // namespace

ListenerPool::ListenerPool() : m_monitor(std::make_unique<ISocketMonitor>(true)) {
    start_undetached();
    m_started = true;
}

// The pool thread uses the monitor, so it must have ended (shutdown, then join) before the pool is
// destroyed.
ListenerPool::~ListenerPool() {
    {
        ListenerPoolMethodMap& map = listenerPoolMethods();
        QX::MutexLock hold(map.mutex);
        for (auto it = map.pools.begin(); it != map.pools.end();) {
            if (it->second == this)
                it = map.pools.erase(it);
            else
                ++it;
        }
    }
    m_monitor.reset();
}

void ListenerPool::AddSocket(const ISocket& socket) {
    ISocket(socket).setBlocking(false);
    m_monitor->StartMonitoring(static_cast<const ASocket&>(socket));
}

void ListenerPool::SetAcceptMethod(AcceptMethod method) {
    ListenerPoolMethodMap& map = listenerPoolMethods();
    QX::MutexLock hold(map.mutex);
    // The old entry is erased only if it is still this pool's; another pool may have taken that
    // method over since.
    if (AcceptMethod old = GetAcceptMethod()) {
        const auto it = map.pools.find(old);
        if (it != map.pools.end() && it->second == this)
            map.pools.erase(it);
    }
    map.pools[method] = this;
    ListenerBase::SetAcceptMethod(method);
}

ListenerPool* ListenerPool::GetPoolForMethod(AcceptMethod method) {
    ListenerPoolMethodMap& map = listenerPoolMethods();
    QX::MutexLock hold(map.mutex);
    const auto it = map.pools.find(method);
    return it == map.pools.end() ? nullptr : it->second;
}

void ListenerPool::shutdown() {
    // The flag is set before the wake-up; the other way round the thread could wake, see no
    // shutdown and wait again.
    ListenerBase::shutdown();
    m_monitor->Notify();
}

void* ListenerPool::run_undetached(void*) {
    if (shuttingDown())
        return nullptr;
    // The cast relies on the monitor having been built with a condition notifier, as the
    // constructor does.
    auto* condition = static_cast<ISocketCondition*>(m_monitor->notifier());
    for (;;) {
        condition->Wait();
        if (shuttingDown())
            break;
        std::set<ISocket> signalled;
        m_monitor->GetSignaledSockets(signalled);
        for (const ISocket& listening : signalled) {
            ISocket accepted;
            Endpoint peer;
            if (ISocket(listening).accept(accepted, peer)) {
                CountedPointer<Connection> connection(new Connection(accepted, true, peer, Endpoint::empty));
                // Read anew for each connection, so a changed method applies from the next one.
                AcceptMethod method =
                    GetAcceptMethod() ? GetAcceptMethod() : &ConnectionManager::defaultListenerAcceptMethod;
                method(connection);
            } else {
                QX_LOG(AppLog::kCritical, "Net", "ListenerPool", "run_undetached",
                       "accept returned INVALID_SOCKET.\n\tPossible Cause: too many open sockets on "
                       "NT/9x,\n\tor "
                       "not enough available FDs on Unix.\nSOCKERRNO = "
                           << ISocket::lastError());
            }
        }
        // Re-armed only after the accepts, so a connection already taken does not signal its
        // socket again. A failed accept re-arms it too.
        if (!signalled.empty())
            m_monitor->StartMonitoring(signalled);
        if (shuttingDown())
            break;
    }
    return nullptr;
}
