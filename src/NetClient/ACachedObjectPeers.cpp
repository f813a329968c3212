// ACachedObjectProxy: sharing cached objects with the local peer group. A copy brought in step with the
// server (or held while the server is out of reach) is announced to every member ("COUpdateNotify2"); before
// a copy is brought in step its holder asks every member for a newer one ("COUpdateRequest").
//
// Peer messages carry the user id of the token with an empty token text (receivers never use it), and the
// type is checked before it names a folder, a row or a proxy. Requests and notices from an address that is
// not a member are answered "not found" or dropped.
#include <list>

#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "NetClient/ACOStore.h"
#include "NetClient/ACachedObjectProxy.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace {

// coReadHeader() reads these four numbers back in the same order. It is not the order of
// comparison, where the generation counts first, so the two functions must change together.
void coWriteHeader(Request& r, const ACachedObjectProxy::DataHeader& h) {
    r << static_cast<unsigned int>(h.oid) << static_cast<unsigned int>(h.ccoVersion)
      << static_cast<unsigned int>(h.localRevision) << static_cast<unsigned int>(h.generation);
}

ACachedObjectProxy::DataHeader coReadHeader(Request& r) {
    unsigned int oid = 0, version = 0, revision = 0, generation = 0;
    r >> oid >> version >> revision >> generation;
    // The fields are filled by position, so this line depends on the order in which DataHeader
    // declares them.
    return ACachedObjectProxy::DataHeader{oid, version, revision, generation};
}

} // namespace

void ACachedObjectProxy::startPeerShare() {
    QX::MutexLock hold(sm_copLock);
    // A second call ends here, so the handlers are registered and the reference is taken once per
    // group.
    if (sm_localPeerGroup)
        return;
    const QXString<char> name = LocalPeerGroup::getGroupName();
    if (name.empty())
        return;
    CountedPointer<LocalPeerGroup> group = LocalPeerGroup::findOrCreate(name);
    if (!group)
        return;
    sm_localPeerGroup = group;
    group->RegisterHandler("COUpdateRequest", &ACachedObjectProxy::onPeerDispatchCallback);
    group->RegisterHandler("COUpdateNotify2", &ACachedObjectProxy::onPeerDispatchCallback);
    // deinitialize() gives this reference back with Release(), after it has removed both handlers.
    group->AddRef();
}

// Sends token, type, header, values and changed names in the order in which
// onPeerDispatchCallback() reads them. The changed names go along so that a member storing this
// copy also knows which entries the server has yet to get.
void ACachedObjectProxy::informGroupOfNewCO() const {
    QX::MutexLock hold(sm_copLock);
    if (!sm_localPeerGroup || m_stale)
        return;
    Request request(sm_localPeerGroup->interfaceName(), "COUpdateNotify2");
    request << AuthToken(m_token.user, QXString<char>()) << m_type;
    coWriteHeader(request, m_header);
    // With no dictionary an empty one is written, so the receiver finds the same fields in either
    // case. The temporary lives until the end of this statement.
    request << static_cast<const VDictionary::base_type&>(m_modules ? *m_modules : VDictionary())
            << m_changedNames;
    sm_localPeerGroup->invokeToGroupMembersAsync(request);
}

// Asks the members one after another and takes over each newer copy at once, so the next member is
// asked with the improved header. Starting at version 5, a member's 7 is taken, and a later
// member's 6 in the same generation changes nothing.
void ACachedObjectProxy::syncCacheFromGroup() {
    QX::MutexLock hold(sm_copLock);
    // This counted reference keeps the group alive while the lock is released below, when
    // deinitialize() may clear sm_localPeerGroup.
    CountedPointer<LocalPeerGroup> group = sm_localPeerGroup;
    if (!group)
        return;
    std::list<Endpoint> members;
    group->getGroupMembersToIterate(members);
    bool failed = false;
    for (const Endpoint& member : members) {
        try {
            // Another proxy may have written the object while the lock was released for the
            // previous member. Reading the store again keeps the header sent here up to date.
            if (m_stale)
                readFromStore();
            // Members take only requests that carry the group's tag: a placeholder first, signed when sent.
            Request request(group->interfaceName(), "COUpdateRequest");
            PeerGroup::writeTagPlaceholder(request);
            request << AuthToken(m_token.user, QXString<char>()) << m_type;
            coWriteHeader(request, m_header);
            {
                // The lock must be free during the call, because the peer handler needs it: two
                // members asking each other at the same moment would otherwise both wait until
                // their calls time out. Leaving this block by continue or by an exception takes
                // the lock again.
                QX::MutexUnlock released(sm_copLock);
                // The list was copied before the loop, so a member may have left the group since
                // then; it is skipped without counting as a failure.
                if (!group->isAPeer(member))
                    continue;
                ConnectionManager* manager = NetApp::connMgr();
                CountedPointer<Connection> connection =
                    manager ? manager->connection(member, true, group->connectTimeout())
                            : CountedPointer<Connection>();
                if (!connection || !connection->valid()) {
                    failed = true;
                    continue;
                }
                if (!PeerGroup::sign(request))
                    throw IException(static_cast<IException::Code>(4),
                                     "No group key: the request cannot be signed");
                request.timeout(5);
                QX_LOG(AppLog::kDebug, "IAdmin", "ACachedObjectProxy", "syncCacheFromGroup",
                       "Invoking " << request.interfaceName() << "::" << request.command() << " to "
                                   << member.host << ": " << member.port);
                request.invoke(connection.get(), true, true);
            }
            bool found = false;
            // The reply arrives in the same request object. The header and the values follow only
            // when this flag is true, so nothing more may be read otherwise.
            request >> found;
            if (!found)
                continue;
            const DataHeader theirs = coReadHeader(request);
            VDictionary::base_type values;
            std::set<QXString<char>> names;
            request >> values >> names;
            // The answer was given for the header sent before the lock was released. The store may
            // have moved on since then, so the copy is refreshed first and the comparison is made
            // here once more.
            if (m_stale)
                readFromStore();
            if (theirs.oid != m_header.oid || !theirs.newerThan(m_header))
                continue; // a copy of another object, or not newer, changes nothing
            QX_LOG(AppLog::kDebug, "IAdmin", "ACachedObjectProxy", "syncCacheFromGroup",
                   "Got a newer entry from peer. Writing their version "
                       << theirs.generation << "." << theirs.ccoVersion << "." << theirs.localRevision
                       << " over our version " << m_header.generation << "." << m_header.ccoVersion << "."
                       << m_header.localRevision);
            m_header = theirs;
            m_modules = CountedPointer<VDictionary>(new VDictionary);
            static_cast<VDictionary::base_type&>(*m_modules) = std::move(values);
            // The member's unsent names replace ours along with its values. If its localRevision
            // is not 0, synchronizeCache() goes on to merge those names with the server.
            m_changedNames = std::move(names);
            m_dirty = true;
            writeToStore();
        } catch (const IException& e) {
            QX_LOG(AppLog::kWarning, "IAdmin", "ACachedObjectProxy", "getLatestDirFromGroup",
                   "Caught " << e << ", while trying to send to " << member.host << " (" << member.port
                             << ")");
            failed = true;
        }
    }
    // One sync() serves however many members could not be reached or threw, and it runs without
    // the lock. A member that had nothing newer does not lead here.
    if (failed) {
        QX::MutexUnlock released(sm_copLock);
        group->sync();
    }
}

// Returns false only for a command that is neither of the two. A refused request is answered with
// false in the reply, and a refused notice gets no answer, but both return true.
bool ACachedObjectProxy::onPeerDispatchCallback(Request& request) {
    const QXString<char> command = request.command();
    const bool asking = command == "COUpdateRequest";
    if (!asking && command != "COUpdateNotify2")
        return false;
    auto notFound = [&request, asking] {
        if (asking) {
            // The handler below also comes here after an exception, when a reply may be half
            // written; the reset leaves just the single false in it.
            request.reset();
            request << false;
        }
        return true;
    };
    try {
        AuthToken token;
        QXString<char> type;
        request >> token >> type;
        const DataHeader header = coReadHeader(request);
        CountedPointer<LocalPeerGroup> group;
        {
            // The lock is held just long enough to copy the pointer. Checking membership and
            // reading the values then do not hold up the other users of the store.
            QX::MutexLock hold(sm_copLock);
            group = sm_localPeerGroup;
        }
        // A member calls from its host and a port of its own (never its listener's): membership is by host.
        if (!group || !group->isMemberHost(request.address()) || !isValidType(type))
            return notFound();
        if (ConnectionManager::sm_trace)
            QX_LOG(AppLog::kDebug, "IAdmin", "ACachedObjectProxy", "onPeerDispatchCallback",
                   "Received " << request.interfaceName() << "::" << command << ", type = " << type
                               << ", address = " << request.address().host << ": " << request.address().port);
        VDictionary::base_type values;
        std::set<QXString<char>> names;
        if (!asking)
            request >> values >> names;
        CountedPointer<CachedObjectProxy> temp(
            new CachedObjectProxy(AuthToken(token.user, QXString<char>()), type, "CachedObjectProxy"));
        QX::MutexLock hold(sm_copLock);
        if (!sm_coStoreImpl)
            return notFound();
        // readData() takes the header by reference and may change it, so it gets a copy; the
        // sender's own header is still needed if the notice is stored.
        DataHeader probe = header;
        // One comparison serves both commands: for a request, true means there is a copy to send
        // back; for a notice, false means the sender's copy is to be stored.
        const bool newer = sm_coStoreImpl->readData(temp.get(), probe);
        if (asking) {
            request.reset();
            request << newer;
            if (newer) {
                coWriteHeader(request, temp->m_header);
                request << static_cast<const VDictionary::base_type&>(*temp->m_modules)
                        << temp->m_changedNames;
            }
            return true;
        }
        if (!newer) {
            temp->m_stale = false;
            temp->m_header = header;
            temp->m_modules = CountedPointer<VDictionary>(new VDictionary);
            static_cast<VDictionary::base_type&>(*temp->m_modules) = std::move(values);
            temp->m_changedNames = std::move(names);
            temp->m_dirty = true;
            sm_coStoreImpl->writeData(temp.get());
            // Left dirty, the temporary proxy would persist itself in its destructor: it would
            // raise localRevision, add a journal entry and start an upload for a copy that was
            // merely received.
            temp->m_dirty = false; // what the store refused stays unsaved: the sender still has it
        }
        return true;
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "IAdmin", "ACachedObjectProxy", "onPeerDispatchCallback", "Caught " << e);
        return notFound();
    }
}
