/*
 * Runs one deferred load from queue to final state. start() copies the graph and oid under
 * m_workMutex, does the slow load without that lock, then publishes a single result and wakes
 * every waiter. state(), Wait() and Cancel() may come from other threads and meet start() only
 * through m_workState, so each reads or changes it under m_workMutex. Installing a definition is
 * guarded separately by AActivityDefinitionFactory::sm_mutex, because another thread may fill the
 * same graph while this item is loading.
 */
#include "Supervisor/Cache/DeferralWork.h"

#include "Net/Transport/NetApp.h"
#include "Supervisor/Cache/CSuperCache.h"
#include "Supervisor/Model/IActivityGraphDefinition.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace {

// Whether the graph still holds only the stub of its definition.
bool deferralGraphIsDeferred(const IActivityGraph& graph) {
    const CountedPointer<IActivityGraphDefinition> definition = graph.definition();
    return definition && definition->isDeferred();
}

} // namespace

DeferralWork::DeferralWork(unsigned int oid, const CountedPointer<IActivityGraph>& graph)
    : m_graph(graph), m_oid(oid) {}

DeferralWork::~DeferralWork() {
    QX::MutexLock hold(m_workMutex);
    m_workState = kWorkFailed;
}

ADeferralWork::State DeferralWork::state() const {
    // workState() takes the lock once and returns a copy, so the whole mapping works on one value
    // even if start() moves on meanwhile.
    switch (workState()) {
    case kWorkQueued:
        return kPending;
    case kWorkRunning:
        return kRunning;
    case kWorkSkipped:
    case kWorkLoaded:
        return kDone;
    case kWorkCancelled:
        return kCancelled;
    default:
        return kFailed;
    }
}

int32_t DeferralWork::workState() const {
    QX::MutexLock hold(m_workMutex);
    return m_workState;
}

void DeferralWork::Wait() {
    QX::MutexLock hold(m_workMutex);
    // A cancelled item also ends the wait, since 5 is neither queued nor running.
    while (m_workState == kWorkQueued || m_workState == kWorkRunning)
        m_workCondition.wait();
}

void DeferralWork::Cancel() {
    QX::MutexLock hold(m_workMutex);
    // Only a queued item can be cancelled. Once start() has set 2, the load runs to its end and
    // this call changes nothing.
    if (m_workState != kWorkQueued)
        return;
    m_workState = kWorkCancelled;
    m_workCondition.broadcast();
}

void DeferralWork::start() {
    CountedPointer<IActivityGraph> graph;
    unsigned int oid;
    {
        // The lock covers only the check and the copies. Held across the load, it would block
        // state() and Cancel() for as long as the load takes.
        QX::MutexLock hold(m_workMutex);
        if (m_workState == kWorkCancelled)
            return;
        m_workState = kWorkRunning;
        graph = m_graph;
        oid = m_oid;
    }
    int32_t result = kWorkFailed;
    if (graph) {
        // With a graph present the result starts as 3 and changes only if a branch below loads,
        // finds or fails to get the definition.
        result = kWorkSkipped;
        CountedPointer<IActivityGraphDefinition> definition;
        if (IActivityGraphDefinitionFactory::isActive(oid)) {
            QX_LOG(AppLog::kDebug, "Supervisor", "DeferralWork", "start",
                   "Loading deferred definition " << graph->getActivityName());
            if (!deferralGraphIsDeferred(*graph)) {
                // Another thread gave the graph its definition before this item ran.
                QX::MutexLock hold(AActivityDefinitionFactory::sm_mutex);
                IActivityGraphDefinitionFactory::markDone(oid, false);
            } else {
                bool loaded = false;
                // No exception may leave this block: markDone() and the final broadcast must still
                // run, or threads in Wait() would sleep on state 2.
                try {
                    loaded = CSuperCache::LoadDeferred(graph->UserId(), oid, definition, true);
                } catch (const IException& e) {
                    QX_LOG(NetApp::ready() ? AppLog::kError : AppLog::kWarning, "Supervisor", "DeferralWork",
                           "start", "Caught " << e);
                    loaded = false;
                } catch (...) {
                    QX_LOG(NetApp::ready() ? AppLog::kCritical : AppLog::kWarning, "Supervisor",
                           "DeferralWork", "start", "Caught unknown exception.");
                    loaded = false;
                }
                // The load ran without this mutex, so the graph is tested again under it; a
                // definition installed meanwhile by another thread is kept, not overwritten.
                QX::MutexLock hold(AActivityDefinitionFactory::sm_mutex);
                if (loaded && definition && deferralGraphIsDeferred(*graph)) {
                    IActivityGraphDefinitionFactory::cacheIt(oid, definition);
                    graph->definition(definition);
                    result = kWorkLoaded;
                    QXString<char> name;
                    {
                        QX::MutexLock definitionLock(definition->mutex());
                        name = definition->name();
                    }
                    QX_LOG(AppLog::kDebug, "Supervisor", "DeferralWork", "start",
                           "Finished loading deferred definition with oid = " << oid << ", name = " << name);
                } else if (deferralGraphIsDeferred(*graph)) {
                    result = kWorkFailed;
                    QX_LOG(AppLog::kWarning, "Supervisor", "DeferralWork", "start",
                           "Error loading deferred definition with oid = " << oid << "!");
                } else {
                    result = kWorkSkipped;
                    QX_LOG(AppLog::kWarning, "Supervisor", "DeferralWork", "start",
                           "Problem averted! Will not try to continue LoadDeferred process because another "
                           "thread has already loaded it.");
                }
                // This reports whether the load succeeded, not whether its definition was used: if
                // another thread won, loaded can be true while the result is 3.
                IActivityGraphDefinitionFactory::markDone(oid, loaded);
            }
        } else if (IActivityGraphDefinitionFactory::isCached(oid, definition)) {
            graph->definition(definition);
            result = kWorkLoaded;
        }
    }
    {
        QX::MutexLock hold(m_workMutex);
        m_workState = result;
        m_workCondition.broadcast();
    }
    graph = nullptr;
}
