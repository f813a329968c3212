// PackCacheManager's download queue: a pool of workers, each looping over the job its context holds; the
// reference queued last is served first; one fetch per path serves every waiter.
#include <thread>

#include "Net/Transport/ConnectionManager.h"
#include "Res/Integrity/ContentDigests.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Packs/PackCacheManager.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Threads/Thread.h"
#include "Utils/Threads/ThreadPool.h"

// Downloads packs and routing files on a pool of worker loops and lets callers wait for the
// results. QueuePackDownloads registers what the cache already holds and queues the rest;
// kickOffBackgroundWork moves queued references into idle contexts, where downloadWorkerFunc
// fetches and registers them, then records the outcome in m_completed for waitForPackCompletion.
// The queue, m_inProgress and m_completed share m_queueMutex, while each context has its own
// mutex, taken after m_queueMutex when both are needed. The gate tells an orderly spinDownWorkers
// from a pool stopped elsewhere.
IPackDownloadWork::IPackDownloadWork(PackCacheManager* manager, std::shared_ptr<Context> context,
                                     std::shared_ptr<Gate> gate)
    : Work(false, 0), m_manager(manager), m_context(std::move(context)), m_gate(std::move(gate)) {
    std::lock_guard<std::mutex> hold(m_gate->m_mutex);
    // Counting at construction rather than in start() includes items that the pool destroys
    // without running.
    ++m_gate->m_items;
}

// The verdict is taken under the gate's mutex, but loopsEnded runs after its release. Once
// spinDownWorkers has closed the gate, the manager is not touched here, so an item may be
// destroyed after the manager is gone.
IPackDownloadWork::~IPackDownloadWork() {
    bool last;
    {
        std::lock_guard<std::mutex> hold(m_gate->m_mutex);
        last = --m_gate->m_items == 0 && !m_gate->m_closed;
    }
    if (last)
        m_manager->loopsEnded();
}

void IPackDownloadWork::start() {
    {
        std::lock_guard<std::mutex> hold(m_gate->m_mutex);
        if (m_gate->m_closed)
            return;
        // Raised in the same locked section that reads m_closed, so spinDownWorkers either keeps
        // this loop from starting or sees it in m_running and waits for it.
        ++m_gate->m_running;
    }
    m_manager->downloadWorkerFunc(m_context.get());
    std::lock_guard<std::mutex> hold(m_gate->m_mutex);
    --m_gate->m_running;
    m_gate->m_ended.notify_all();
}

// Does not cut a running fetch short: the loop sees m_stop when it next comes round, and the
// signal wakes it if it is idle.
void IPackDownloadWork::interrupt() noexcept {
    Work::interrupt();
    QX::MutexLock hold(m_context->m_mutex);
    m_context->m_stop = true;
    m_context->m_cond.signal();
}

void PackCacheManager::spinUpWorkers() {
    if (m_pool)
        return;
    m_pool = CountedPointer<ThreadPolicy>(
        new ThreadPoolFair(static_cast<uint32_t>(m_workerCount), static_cast<uint32_t>(m_workerCount),
                           QX::Thread::kPriorityNormal, "PackDownloadWork"));
    // Cleared before any item is submitted, because waitForPackCompletion gives up on an
    // unfinished path as soon as it reads true.
    m_stopped.store(false);
    // Each pool gets a fresh gate, since a closed one would turn its items away.
    m_gate = std::make_shared<IPackDownloadWork::Gate>();
    for (uint64_t i = 0; i < m_workerCount; ++i) {
        auto context = std::make_shared<IPackDownloadWork::Context>();
        context->m_name = "DownloadWorker" + QXString<char>(std::to_string(i));
        m_workers.push_back(context);
        m_pool->submit(new IPackDownloadWork(this, context, m_gate));
    }
}

void PackCacheManager::loopsEnded() {
    m_stopped.store(true);
    // A waiter tests m_stopped and starts waiting under this mutex, so it either sees the flag or
    // is already waiting when the broadcast comes.
    QX::MutexLock hold(m_queueMutex);
    m_completedCond.broadcast();
}

// The order matters: the gate closes first so that no further loop starts, then the contexts are
// told to stop, and only when m_running is 0 are the queue and contexts cleared, as a loop still
// running would use them.
void PackCacheManager::spinDownWorkers() {
    if (!m_pool)
        return;
    m_stopped.store(true);
    {
        std::lock_guard<std::mutex> hold(m_gate->m_mutex);
        m_gate->m_closed = true;
    }
    for (auto& context : m_workers) {
        QX::MutexLock hold(context->m_mutex);
        context->m_stop = true;
        context->m_cond.signal();
    }
    m_pool->stop(true);
    {
        // Every loop ends after its current fetch; the contexts and this manager outlive them.
        std::unique_lock<std::mutex> hold(m_gate->m_mutex);
        m_gate->m_ended.wait(hold, [&] { return m_gate->m_running == 0; });
    }
    {
        QX::MutexLock hold(m_queueMutex);
        // Waiters wake once the mutex is released, find no result for their path and return false
        // because m_stopped is set.
        m_completedCond.broadcast();
        m_queue.clear();
        m_inProgress.clear();
        m_completed.clear();
    }
    m_pool = nullptr;
    m_workers.clear();
}

void PackCacheManager::downloadWorkerFunc(IPackDownloadWork::Context* context) {
    for (;;) {
        PackReference job;
        {
            QX::MutexLock hold(context->m_mutex);
            if (context->m_stop)
                break;
            if (!context->m_busy) {
                // Waking proves nothing by itself, so the loop goes back to test m_stop and m_busy
                // again.
                context->m_cond.wait(0, 500);
                continue;
            }
            // The job is copied so that the fetch runs without the context's mutex; m_busy stays
            // set meanwhile, which keeps kickOffBackgroundWork from replacing it.
            job = context->m_job;
        }
        bool fetched = false;
        if (job.routing == 1) {
            ByteString bytes;
            fetched = fetchRoutingFromNet(job, context->m_name, bytes);
            if (fetched)
                registerRouting(job.name, bytes);
        } else {
            PackHeader header;
            fetched = fetchPackFromNet(job, context->m_name, header);
            if (fetched)
                registerGlobalLoadedPack(job.name, header, false);
        }
        {
            // The result is published only after registration, so a waiter that sees success finds
            // the file registered. This block ends before the context's mutex is taken, because
            // kickOffBackgroundWork locks the two in the opposite order.
            QX::MutexLock hold(m_queueMutex);
            m_inProgress.erase(job.name);
            m_completed[job.name] = fetched;
            // Every waiter looks for its own path: wake them all.
            m_completedCond.broadcast();
        }
        {
            QX::MutexLock hold(context->m_mutex);
            context->m_job = PackReference();
            context->m_busy = false;
        }
        // Called after m_busy is cleared, so this worker can hand itself the next queued job.
        kickOffBackgroundWork();
    }
}

// Each pass gives one reference to the first idle context and stops when the queue is empty or no
// context is free. With A, B and C queued and one idle worker, C is handed over and A and B stay
// until a worker finishes.
void PackCacheManager::kickOffBackgroundWork() {
    QX::MutexLock hold(m_queueMutex);
    while (!m_queue.empty()) {
        bool handed = false;
        for (auto& context : m_workers) {
            QX::MutexLock worker(context->m_mutex);
            if (context->m_busy || context->m_stop)
                continue;
            context->m_job = m_queue.back();
            m_queue.pop_back();
            context->m_busy = true;
            context->m_cond.signal();
            handed = true;
            break;
        }
        if (!handed)
            break;
    }
}

void PackCacheManager::addPackRefsToQueue(int, const std::vector<PackReference>& references) {
    for (const PackReference& reference : references) {
        // A path already queued or being fetched is not added again; its waiters share the one
        // result.
        if (!m_inProgress.insert(reference.name).second)
            continue;
        // Drops the result of an earlier attempt, which a waiter would otherwise take for the
        // outcome of this one.
        m_completed.erase(reference.name);
        m_queue.push_back(reference);
    }
}

// References that pass the disk check are registered at once, even when the call then returns
// false for being offline. The references added to `queued` are the ones to pass to
// WaitForPackDownloads.
bool PackCacheManager::QueuePackDownloads(int priority, const PackReferenceMap& references,
                                          std::vector<PackReference>& queued) {
    {
        QX::MutexLock hold(m_queueMutex);
        std::vector<const PackReference*> missing;
        for (const auto& [key, reference] : references) {
            PackHeader header;
            ByteString routing;
            if (!readCheckedFromDisk(reference, header, routing)) {
                missing.push_back(&reference);
                continue;
            }
            if (reference.routing == 1)
                registerRouting(reference.name, routing);
            else
                registerGlobalLoadedPack(reference.name, header, false);
        }
        if (missing.empty())
            return true;
        if (m_offline)
            return false;
        // The caller's list may already hold entries from earlier calls. If it has 3 and this call
        // appends 2, first is 3 and only the entries at 3 and 4 go to the queue.
        const size_t first = queued.size();
        for (const PackReference* reference : missing)
            if (reference->source == 2)
                queued.push_back(*reference);
        addPackRefsToQueue(priority, std::vector<PackReference>(queued.begin() + long(first), queued.end()));
    }
    // Outside the block above because kickOffBackgroundWork locks m_queueMutex itself.
    kickOffBackgroundWork();
    return true;
}

// Takes the references one after another; one that finished earlier is found at once, since its
// result stays in m_completed. A reference that was never queued has no result, so the wait for it
// lasts until the pool stops. False means the pool stopped, while failed downloads are reported
// through `failed`.
bool PackCacheManager::waitForPackCompletion(const std::vector<PackReference>& references,
                                             std::list<PackReference>& failed) {
    failed.clear();
    for (const PackReference& reference : references) {
        QX::MutexLock hold(m_queueMutex);
        for (;;) {
            auto found = m_completed.find(reference.name);
            if (found != m_completed.end()) {
                if (!found->second)
                    failed.push_back(reference);
                break;
            }
            // Tested after the lookup, so a result already recorded still counts when the pool has
            // stopped.
            if (m_stopped.load())
                return false;
            m_completedCond.wait(0, 200);
        }
    }
    return true;
}

bool PackCacheManager::WaitForPackDownloads(const std::vector<PackReference>& references) {
    std::list<PackReference> failed;
    if (!waitForPackCompletion(references, failed))
        return false;
    if (failed.empty())
        return true;
    StringStream list;
    list << "Download failed for " << failed.size() << " pack files:\n";
    for (const PackReference& reference : failed)
        list << "  " << reference.name << "\n";
    QX_LOG(AppLog::kInfo, "Download", "PackManager", "WaitForPackDownloads", list.str());

    bool wait = true;
    unsigned retries = 0;
    for (;;) {
        if (wait) {
            // The two waits are shared by the whole list, not granted per file. With A and B
            // failed: after 100 ms A fails again, after 2000 ms it succeeds, and B is tried
            // without a pause; if B then fails, the call returns false.
            if (retries == 2)
                return false;
            const unsigned long ms = gDownloadRetryWaits[retries];
            QX_LOG(AppLog::kInfo, "Download", "PackManager", "WaitForPackDownloads",
                   "Waiting " << ms << " ms, then will retry");
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            if (ConnectionManager* connections = ConnectionManager::instance())
                connections->resetFailureList();
            ++retries;
            wait = false;
        }
        const PackReference next = failed.front();
        {
            QX::MutexLock hold(m_queueMutex);
            addPackRefsToQueue(0, {next});
        }
        kickOffBackgroundWork();
        // A separate list is needed because waitForPackCompletion clears the one it is given, and
        // `failed` still holds the files to retry.
        std::list<PackReference> again;
        if (!waitForPackCompletion({next}, again))
            return false;
        if (!again.empty())
            wait = true;
        else
            failed.pop_front();
        if (failed.empty())
            return true;
    }
}

// Only references still in the queue are withdrawn. One already handed to a worker stays in
// m_inProgress, and its fetch runs to the end and records its own result.
void PackCacheManager::AbortPackDownloads(std::vector<PackReference>& references) {
    QX::MutexLock hold(m_queueMutex);
    for (const PackReference& reference : references) {
        if (!m_inProgress.count(reference.name))
            continue;
        for (auto queued = m_queue.begin(); queued != m_queue.end(); ++queued) {
            if (queued->name != reference.name)
                continue;
            m_queue.erase(queued);
            m_inProgress.erase(reference.name);
            // Waiters on an aborted path learn at once that it did not arrive.
            m_completed[reference.name] = false;
            m_completedCond.broadcast();
            break;
        }
    }
}

bool PackCacheManager::fetchPackFromNet(const PackReference& reference, const QXString<char>& worker,
                                        PackHeader& header) const {
    // What arrives is checked against the publisher's digests: they are in place first.
    ContentDigests::refresh(AssetStoreMgr::sm_defaultSearchPath);
    if (!fetchFromRemoteStores(reference.name, "fetchPackFromNet", worker.c_str(),
                               "Could not fetch packfile from net: "))
        return false;
    ByteString unused;
    PackReference pack = reference;
    // The copy is marked as a pack whatever the caller's reference says, so that the header is
    // what gets read.
    pack.routing = 0;
    return readCheckedFromDisk(pack, header, unused);
}

bool PackCacheManager::fetchRoutingFromNet(const PackReference& reference, const QXString<char>& worker,
                                           ByteString& bytes) const {
    ContentDigests::refresh(AssetStoreMgr::sm_defaultSearchPath);
    if (!fetchFromRemoteStores(reference.name, "fetchRoutingFromNet", worker.c_str(),
                               "Could not fetch routing from net: "))
        return false;
    PackHeader unused;
    PackReference routing = reference;
    routing.routing = 1;
    // A successful transfer is not enough: the result is true only if the cached file also passes
    // its MD5 check and can be read.
    return readCheckedFromDisk(routing, unused, bytes);
}
