// DeferralWork: the background work item that fetches the definition of one deferred graph node (through
// CSuperCache::LoadDeferred) on the "defer" thread policy. Callers that need the definition at once wait for
// it with state() and Wait(). Its own states: 1 queued, 2 running, then one of 0 (failed: no graph, or the
// load failed), 3 (finished without loading: the request was no longer pending and nothing was cached, or the
// graph already had its definition), 4 (loaded) and 5 (cancelled while queued: it never runs); the destructor
// forces 0.
#pragma once

#include <cstdint>

#include "Supervisor/Host/ASupervisorHost.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Utils/Threads/Condition.h"
#include "Utils/Threads/Mutex.h"

class DeferralWork : public ADeferralWork {
public:
    enum WorkState : int32_t {
        kWorkFailed = 0,
        kWorkQueued = 1,
        kWorkRunning = 2,
        kWorkSkipped = 3,
        kWorkLoaded = 4,
        kWorkCancelled = 5
    };

    DeferralWork(unsigned int oid, const CountedPointer<IActivityGraph>& graph);
    ~DeferralWork() override;

    // The state in the terms of the definition factory: queued is pending, running is running, 3 and 4 are
    // done, 0 is failed, 5 is cancelled.
    State state() const override;
    // The item's own state (WorkState).
    int32_t workState() const;
    // Returns once the item has run (at once when it has); a spurious wake-up waits again.
    void Wait() override;
    void Cancel() override;
    void start() override;
    void done() override {}

private:
    int32_t m_workState = kWorkQueued;
    CountedPointer<IActivityGraph> m_graph;
    uint32_t m_oid;
    mutable QX::Mutex m_workMutex;
    QX::Condition m_workCondition{m_workMutex};
};
