// LocalPeerGroup: searches of the other members. The server keeps the members that are not searching
// themselves; a searching node asks it for them ("getPeersToSearch") and reports the end of its last search
// ("endSearch"), and every node that is not searching reports itself after each synchronisation.
#include <memory>

#include "Net/Transport/Connection.h"
#include "Net/Wire/Request.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

// Brackets this node's searches with a count, m_searchCount, and keeps the server's list of idle
// members, m_searchList. A search starts in getPeersToSearch, which raises the count, asks the
// server for the list and returns the members in ring order; after a true result the caller must
// call endSearch once, which reports to the server when the count falls to zero. The _i methods
// are the server's side of both requests and refuse when this node has another role. Shared state
// is read and changed under m_mutex, which is not held while a request travels.
bool LocalPeerGroup::getPeersToSearch(std::list<SearchEntry>& out) {
    int searches = 0;
    unsigned ownId = 0;
    IUserLocation own;
    {
        QX::MutexLock hold(m_mutex);
        searches = ++m_searchCount;
        ownId = m_id;
        own = m_myLocation;
    }
    bool result = false;
    MemberMap listed;
    try {
        CountedPointer<Connection> connection;
        std::unique_ptr<Request> r(makePeerRequest("getPeersToSearch", connection));
        *r << ownId << own;
        // If this node is the server, sendToServer dispatches the request locally, so the same
        // reply reading below serves both cases.
        sendToServer(*r, true);
        *r >> result;
        if (result)
            readMemberMap(*r, listed);
        else
            QX_LOG(AppLog::kInfo, "PeerGroup", "LocalPeerGroup", "getPeersToSearch",
                   "Peer server has rejected our request");
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "PeerGroup", "LocalPeerGroup", "getPeersToSearch", "Caught " << e);
        result = false;
    } catch (...) {
        QX_LOG(AppLog::kError, "PeerGroup", "LocalPeerGroup", "getPeersToSearch", "Unknown exception caught!");
        result = false;
    }
    if (result) {
        QX::MutexLock hold(m_mutex);
        // Runs with m_mutex held. Members are marked idle only for the first of overlapping
        // searches: with searches at 1 a listed member is idle, at 2 none is.
        const auto add = [&](const MemberMap::value_type& member) {
            SearchEntry entry;
            entry.endpoint = m_myLocation.GetConnectionAddress(member.second);
            entry.idle = searches < 2 && listed.count(member.first) != 0;
            out.push_back(entry);
        };
        // Starts just after this node's own id and wraps round, so that nodes begin at different
        // members. With ids 1, 3, 5 and m_id 3 the order is 5, 1, 3; an entry for this node itself
        // comes last.
        for (auto it = m_members.upper_bound(m_id); it != m_members.end(); ++it)
            add(*it);
        for (auto it = m_members.begin(); it != m_members.end() && it->first <= m_id; ++it)
            add(*it);
        return true;
    }
    // A search that was not accepted is not in progress: its caller does not end it.
    {
        QX::MutexLock hold(m_mutex);
        if (m_searchCount > 0)
            --m_searchCount;
    }
    restoreOrderFromChaos(true);
    return false;
}

// Overlapping searches share one report: with two running, the first call only lowers the count to
// 1 and returns true, and the second sends.
bool LocalPeerGroup::endSearch() {
    QX::MutexLock hold(m_mutex);
    if (m_searchCount > 0)
        --m_searchCount;
    if (m_searchCount > 0)
        return true;
    return endSearchX();
}

bool LocalPeerGroup::endSearchX() {
    QX::MutexLock hold(m_mutex);
    const IUserLocation serverAt = m_serverLocation;
    const unsigned ownId = m_id;
    const IUserLocation own = m_myLocation;
    QX_LOG(AppLog::kDebug, "PeerGroup", "LocalPeerGroup", "endSearch",
           "Invoking endSearch to " << serverAt.listener.host);
    // A server reports to itself: handled here, without releasing the holds of callers that iterate the
    // members.
    if (m_role == server)
        return endSearch_i(ownId, own);
    bool result = false;
    {
        // The locals above were copied because the members may change while the lock is given up
        // here; the lock is back before the server's location is compared again.
        QX::MutexUnlock released(m_mutex);
        try {
            CountedPointer<Connection> connection;
            std::unique_ptr<Request> r(makePeerRequest("endSearch", connection));
            *r << ownId << own;
            sendToServer(*r, true);
            QX_LOG(AppLog::kDebug, "PeerGroup", "LocalPeerGroup", "endSearch",
                   "Finished invoking endSearch to " << serverAt.listener.host);
            *r >> result;
            if (!result)
                QX_LOG(AppLog::kInfo, "PeerGroup", "LocalPeerGroup", "endSearchX",
                       "Peer server has rejected our request");
        } catch (const IException& e) {
            QX_LOG(AppLog::kWarning, "PeerGroup", "LocalPeerGroup", "endSearchX", "Caught " << e);
            result = false;
        } catch (...) {
            QX_LOG(AppLog::kError, "PeerGroup", "LocalPeerGroup", "endSearchX", "Unknown exception caught!");
            result = false;
        }
    }
    // A server that changed meanwhile is not blamed.
    if (!result && m_serverLocation == serverAt)
        restoreOrderFromChaos(true);
    return result;
}

// The asker is about to search, so it leaves the list before the copy is taken and does not find
// itself in the reply. On refusal out is left untouched.
bool LocalPeerGroup::getPeersToSearch_i(unsigned id, const IUserLocation&, MemberMap& out) {
    QX::MutexLock hold(m_mutex);
    if (m_role != server)
        return false;
    m_searchList.erase(id);
    out = m_searchList;
    return true;
}

bool LocalPeerGroup::endSearch_i(unsigned id, const IUserLocation& location) {
    QX::MutexLock hold(m_mutex);
    if (m_role != server)
        return false;
    // Assignment replaces an earlier entry, so repeated reports from one id only refresh its
    // location.
    m_searchList[id] = location;
    return true;
}

void LocalPeerGroup::OnRemoveDeadPeer(unsigned id, const IUserLocation& location) {
    QX::MutexLock hold(m_mutex);
    if (m_role != server) {
        // The list has meaning only on the server, so any other role drops the whole of it rather
        // than one entry.
        m_searchList.clear();
        return;
    }
    QX_LOG(AppLog::kDebug, "PeerGroup", "LocalPeerGroup", "OnRemoveDeadPeer",
           "Removing (" << id << ", " << location.listener.host << ") from the currentSearchList.");
    m_searchList.erase(id);
}

int LocalPeerGroup::searchCount() {
    QX::MutexLock hold(m_mutex);
    return m_searchCount;
}

PeerGroup::MemberMap LocalPeerGroup::searchList() {
    QX::MutexLock hold(m_mutex);
    return m_searchList;
}
