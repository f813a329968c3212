#include "PeerGroup/PeerQuery.h"

#include "PeerGroup/LocalPeerDiscovery.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/IThreadMessage.h"

namespace {

// Sends one "discover" while holding the instance, which the query's own use keeps alive.
void peerQueryDiscover() {
    CountedPointer<LocalPeerDiscovery> holder = LocalPeerDiscovery::instance();
    LocalPeerDiscovery::discover();
}

} // namespace

SynchronousPeerQuery::SynchronousPeerQuery(unsigned seconds, bool stopOnFirst) : m_stopOnFirst(stopOnFirst) {
    LocalPeerDiscovery::addRef(this);
    requery(seconds);
}

SynchronousPeerQuery::~SynchronousPeerQuery() {
    LocalPeerDiscovery::releaseRef(this);
    queryComplete();
}

void SynchronousPeerQuery::requery(unsigned seconds) {
    QX::MutexLock hold(m_queryMutex);
    if (m_timer)
        return;
    m_done = false;
    m_tickLimit = seconds;
    m_ticks = 0;
    m_timer.reset(new QXTimer<ITime>(
        new FuncHandleM<SynchronousPeerQuery, void>(this, &SynchronousPeerQuery::timerCallback), 0, 1));
}

void SynchronousPeerQuery::timerCallback() {
    bool send = false;
    {
        QX::MutexLock hold(m_queryMutex);
        const uint32_t seen = m_ticks++;
        if (seen >= m_tickLimit)
            queryComplete();
        else
            send = seen % 2 == 0;
    }
    // Sent without the query's mutex: a notification holds the discovery sender's mutex and then takes the
    // query's, and the last user's release holds discovery's lock and then takes the sender's, so sending
    // under the query's mutex (which takes discovery's lock) could close a cycle.
    if (send)
        peerQueryDiscover();
}

void SynchronousPeerQuery::queryComplete() {
    std::unique_ptr<QXTimer<ITime>> detached;
    {
        QX::MutexLock hold(m_queryMutex);
        detached = std::move(m_timer);
        m_done = true;
        m_condition.broadcast();
    }
    // A tick that completes the run still holds the mutex here (its own hold); the timer thread lets a
    // callback destroy its own timer.
    detached.reset();
}

void SynchronousPeerQuery::OnNotify(INotificationMsg& message) {
    if (!(message.reason() == LocalPeerDiscovery::DiscoveredGroups()))
        return;
    const auto& note = static_cast<LocalPeerDiscovery::Notification&>(message);
    {
        QX::MutexLock hold(m_queryMutex);
        if (m_done)
            return;
        for (const QXString<char>& name : note.groups) {
            m_groups[name] = IVariant(note.domain);
            if (note.authenticated)
                m_unauthenticated.erase(name);
            else
                m_unauthenticated[name] = IVariant(note.domain);
        }
        if (!m_stopOnFirst)
            return;
    }
    // Completed without the query's mutex: ending the run destroys the timer, which waits for a tick in
    // progress, and that tick waits for the query's mutex.
    queryComplete();
}

VDictionary& SynchronousPeerQuery::activeGroups() {
    QX::MutexLock hold(m_queryMutex);
    while (!m_done)
        m_condition.wait();
    return m_groups;
}

const VDictionary& SynchronousPeerQuery::unauthenticatedGroups() {
    activeGroups();
    return m_unauthenticated;
}

AsynchronousPeerQuery::AsynchronousPeerQuery() {
    LocalPeerDiscovery::addRef(this);
    query();
}

AsynchronousPeerQuery::~AsynchronousPeerQuery() {
    LocalPeerDiscovery::releaseRef(this);
}

void AsynchronousPeerQuery::query() const {
    peerQueryDiscover();
}

void AsynchronousPeerQuery::OnNotify(INotificationMsg& message) {
    if (!(message.reason() == LocalPeerDiscovery::DiscoveredGroups()))
        return;
    const auto& note = static_cast<LocalPeerDiscovery::Notification&>(message);
    IVariant::VArray names;
    for (const QXString<char>& name : note.groups)
        names.emplace_back(name);
    VDictionary answer;
    answer["groups"] = IVariant(names);
    answer["domain"] = IVariant(note.domain);
    answer["authenticated"] = IVariant(note.authenticated);
    IThreadMessage::Post("PeerQuery", "Discover", IVariant(answer));
}
