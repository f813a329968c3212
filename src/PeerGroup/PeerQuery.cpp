#include "PeerGroup/PeerQuery.h"

#include <algorithm>

#include "PeerGroup/LocalPeerDiscovery.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/IThreadMessage.h"

namespace {

// A "Discover" message that counts itself among its query's undelivered ones until it is released.
class DiscoverMessage : public IThreadMessage {
public:
    DiscoverMessage(const IVariant& answer, std::shared_ptr<std::atomic<int32_t>> backlog)
        : IThreadMessage(UniqueString::Get("PeerQuery"), UniqueString::Get("Discover"), answer),
          m_backlog(std::move(backlog)) {}
    ~DiscoverMessage() override { m_backlog->fetch_sub(1, std::memory_order_acq_rel); }

private:
    std::shared_ptr<std::atomic<int32_t>> m_backlog;
};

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

void AsynchronousPeerQuery::discoverOnce() {
    if (CountedPointer<LocalPeerDiscovery> holder = LocalPeerDiscovery::instance())
        LocalPeerDiscovery::discover();
}

void AsynchronousPeerQuery::OnNotify(INotificationMsg& message) {
    if (!(message.reason() == LocalPeerDiscovery::DiscoveredGroups()))
        return;
    const auto& note = static_cast<LocalPeerDiscovery::Notification&>(message);
    const int32_t backlogLimit = sm_maxBacklog.load(std::memory_order_relaxed);
    int32_t waiting = m_backlog->load(std::memory_order_acquire);
    do {
        if (waiting >= backlogLimit) {
            QX_LOG(AppLog::kWarning, "Peer", "AsynchronousPeerQuery", "OnNotify",
                   "An answer is dropped: " << waiting << " results wait to be handled");
            return;
        }
    } while (!m_backlog->compare_exchange_weak(waiting, waiting + 1, std::memory_order_acq_rel));
    const size_t maxGroups = size_t(std::max<int32_t>(0, sm_maxGroups.load(std::memory_order_relaxed)));
    const size_t maxName = size_t(std::max<int32_t>(0, sm_maxName.load(std::memory_order_relaxed)));
    if (note.groups.size() > maxGroups)
        QX_LOG(AppLog::kWarning, "Peer", "AsynchronousPeerQuery", "OnNotify",
               "An answer names " << note.groups.size() << " groups; the first " << maxGroups << " are kept");
    IVariant::VArray names;
    for (const QXString<char>& name : note.groups) {
        if (names.size() == maxGroups)
            break;
        if (name.size() > maxName)
            QX_LOG(AppLog::kWarning, "Peer", "AsynchronousPeerQuery", "OnNotify",
                   "A group name of " << name.size() << " bytes is cut to " << maxName);
        names.emplace_back(QXString<char>(name.substr(0, maxName)));
    }
    QXString<char> domain = note.domain;
    if (domain.size() > maxName) {
        QX_LOG(AppLog::kWarning, "Peer", "AsynchronousPeerQuery", "OnNotify",
               "A domain of " << domain.size() << " bytes is cut to " << maxName);
        domain.resize(maxName);
    }
    VDictionary answer;
    answer["groups"] = IVariant(names);
    answer["domain"] = IVariant(domain);
    answer["authenticated"] = IVariant(note.authenticated);
    IThreadMessage::Post(CountedPointer<IThreadMessage>(new DiscoverMessage(IVariant(answer), m_backlog)));
}
