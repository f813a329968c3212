// Peer queries: which local peer groups exist and which domain each serves, learnt through
// LocalPeerDiscovery. Both register as listeners of "discoveredGroups" for their whole life, which keeps
// discovery alive.
//
// SynchronousPeerQuery repeats "discover" every two seconds for a number of seconds (or until the first
// answer) and lets a caller wait for the collected groups. AsynchronousPeerQuery sends one "discover" and
// posts every answer to the main thread as the thread message "PeerQuery" / "Discover": at most
// sm_maxBacklog of its messages wait to be handled (further answers are dropped), and an answer keeps at most
// sm_maxGroups group names of at most sm_maxName bytes (and a domain of as many), each cut logged.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "Utils/Threads/Condition.h"
#include "Utils/Threads/MNotificationSender.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Threads/QXTimer.h"
#include "Utils/Values/VDictionary.h"

class SynchronousPeerQuery : public ANotifyMethod {
public:
    // Registers with discovery and starts a run of `seconds`.
    SynchronousPeerQuery(unsigned seconds, bool stopOnFirst);
    // Unregisters, then completes the run so that no waiter stays blocked.
    ~SynchronousPeerQuery() override;

    void OnNotify(INotificationMsg& message) override;

    // Starts a new run unless one is in progress; the groups of earlier runs stay.
    void requery(unsigned seconds);
    // Waits until the run has completed; group name to the domain (a string) of the last announce naming it.
    VDictionary& activeGroups();
    // Groups learnt only from announces without a valid group tag (a subset of activeGroups' keys).
    const VDictionary& unauthenticatedGroups();
    // Ends the run at once.
    void queryComplete();
    // The one-second tick: completes after the limit, else sends a "discover" on even ticks.
    void timerCallback();

private:
    bool m_done = false;
    bool m_stopOnFirst;
    QX::Mutex m_queryMutex;
    QX::Condition m_condition{m_queryMutex};
    std::unique_ptr<QXTimer<ITime>> m_timer;
    uint32_t m_tickLimit = 0;
    uint32_t m_ticks = 0;
    VDictionary m_groups;
    VDictionary m_unauthenticated;
};

class AsynchronousPeerQuery : public ANotifyMethod {
public:
    static inline std::atomic<int32_t> sm_maxBacklog{16};
    static inline std::atomic<int32_t> sm_maxGroups{64};
    static inline std::atomic<int32_t> sm_maxName{255};

    // Registers with discovery and sends one "discover".
    AsynchronousPeerQuery();
    ~AsynchronousPeerQuery() override;

    // Posts "PeerQuery" / "Discover" with a dictionary: "groups" (the names, ascending), "domain" and
    // "authenticated" (whether the announce carried a valid group tag).
    void OnNotify(INotificationMsg& message) override;
    // Sends one "discover".
    void query() const;
    // Sends one "discover" while a query of any kind keeps discovery alive (nothing otherwise).
    static void discoverOnce();
    // This query's messages posted and not yet released.
    int32_t backlog() const { return m_backlog->load(std::memory_order_acquire); }

private:
    std::shared_ptr<std::atomic<int32_t>> m_backlog = std::make_shared<std::atomic<int32_t>>(0);
};
