#include "Utils/Threads/ThreadManager.h"

#include <algorithm>
#include <map>
#include <utility>

#include "Utils/Log/AppLog.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/System/OS.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Threads/ThreadPool.h"

namespace {

// The registry. Never destroyed, so that code asking for policies from static initialisers or during exit
// processing finds it ready.
struct PolicyRegistry {
    // Taken before any policy's own mutexes; never held while a policy is being stopped.
    QX::Mutex mapMutex;
    // By name in byte order.
    std::map<QXString<char>, CountedPointer<ThreadPolicy>> policies;
    QXString<char> defaultPolicyName{"free"};
};

PolicyRegistry& policyRegistry() {
    static PolicyRegistry* instance = new PolicyRegistry;
    return *instance;
}

enum class Kind { Free, None, Pool, Fair };

struct TableRow {
    const char* name;
    Kind kind;
    uint32_t minimum;
    uint32_t maximum; // 0 for "low": the number of processors
    QX::Thread::Priority priority;
};

// Matched by exact, case-sensitive name, in this order; every other name gets a pool of 0 to 1 threads.
constexpr TableRow kPolicyTable[] = {
    {"free", Kind::Free, 0, 0, QX::Thread::kPriorityNormal},
    {"pool", Kind::Pool, 5, 5, QX::Thread::kPriorityNormal},
    {"fairpool", Kind::Fair, 5, 5, QX::Thread::kPriorityNormal},
    {"AssetGroup", Kind::Pool, 1, 1, QX::Thread::kPriorityNormal},
    {"prediction", Kind::Pool, 1, 1, QX::Thread::kPriorityLow},
    {"interrupts", Kind::Pool, 0, 2, QX::Thread::kPriorityNormal},
    {"defer", Kind::Pool, 0, 1, QX::Thread::kPriorityNormal},
    {"PeerGroup", Kind::Pool, 1, 8, QX::Thread::kPriorityNormal},
    {"priority", Kind::Pool, 0, 1, QX::Thread::kPriorityHigh},
    {"reaper", Kind::Pool, 1, 1, QX::Thread::kPriorityLow},
    {"ASHttp", Kind::Pool, 0, 2, QX::Thread::kPriorityNormal},
    {"SuperLog", Kind::Pool, 1, 1, QX::Thread::kPriorityNormal},
    {"singleton", Kind::Pool, 1, 1, QX::Thread::kPriorityNormal},
    {"none", Kind::None, 0, 0, QX::Thread::kPriorityNormal},
    {"low", Kind::Fair, 0, 0, QX::Thread::kPriorityLow},
};

constexpr TableRow kOtherNames = {"", Kind::Pool, 0, 1, QX::Thread::kPriorityNormal};

// Removes the first registered policy (or the one under `name`) from the map, or gives null.
CountedPointer<ThreadPolicy> takeOut(PolicyRegistry& r, const QXString<char>* name, QXString<char>& takenName) {
    QX::MutexLock hold(r.mapMutex);
    auto it = name ? r.policies.find(*name) : r.policies.begin();
    if (it == r.policies.end())
        return nullptr;
    takenName = it->first;
    CountedPointer<ThreadPolicy> policy = std::move(it->second);
    r.policies.erase(it);
    return policy;
}

} // namespace

void ThreadManager::registerPolicy(ThreadPolicy* policy) {
    CountedPointer<ThreadPolicy> adopted(policy);
    if (!adopted)
        return;
    CountedPointer<ThreadPolicy> previous;
    {
        PolicyRegistry& r = policyRegistry();
        QX::MutexLock hold(r.mapMutex);
        CountedPointer<ThreadPolicy>& slot = r.policies[policy->name()];
        previous = std::move(slot);
        slot = std::move(adopted);
    }
    // The replaced policy, when this was its last reference, goes away outside the map mutex.
}

CountedPointer<ThreadPolicy> ThreadManager::GetThreadPolicy(const QXString<char>& name) {
    PolicyRegistry& r = policyRegistry();
    QX::MutexLock hold(r.mapMutex);
    auto it = r.policies.find(name);
    if (it != r.policies.end())
        return it->second; // null when the policy is being destroyed
    if (name == r.defaultPolicyName || name == "default")
        return GetThreadPolicy();
    // Made while the map mutex is held (the new policy registers itself on this thread), so that two threads
    // asking for the same new name get the same policy.
    return onPolicyNotFound(name);
}

CountedPointer<ThreadPolicy> ThreadManager::GetThreadPolicy() {
    PolicyRegistry& r = policyRegistry();
    QX::MutexLock hold(r.mapMutex);
    auto it = r.policies.find(r.defaultPolicyName);
    CountedPointer<ThreadPolicy> policy =
        it != r.policies.end() ? it->second : onPolicyNotFound(r.defaultPolicyName);
    if (!policy) {
        policy = CountedPointer<ThreadPolicy>(new ThreadFree(QX::Thread::kPriorityNormal));
        r.defaultPolicyName = policy->name();
    }
    return policy;
}

CountedPointer<ThreadPolicy> ThreadManager::onPolicyNotFound(const QXString<char>& name) {
    const TableRow* row = &kOtherNames;
    for (const TableRow& candidate : kPolicyTable) {
        if (name == candidate.name) {
            row = &candidate;
            break;
        }
    }
    uint32_t maximum = row->maximum;
    if (row->kind == Kind::Fair && maximum == 0)
        maximum = std::max<uint32_t>(1, OS::GetNumProcessors());
    switch (row->kind) {
    case Kind::Free:
        return CountedPointer<ThreadPolicy>(new ThreadFree(row->priority));
    case Kind::None:
        return CountedPointer<ThreadPolicy>(new ThreadNone(name));
    case Kind::Fair:
        return CountedPointer<ThreadPolicy>(new ThreadPoolFair(row->minimum, maximum, row->priority, name));
    case Kind::Pool:
        break;
    }
    return CountedPointer<ThreadPolicy>(new ThreadPool(row->minimum, maximum, row->priority, name));
}

void ThreadManager::ClearPolicy(const QXString<char>& name) {
    QXString<char> taken;
    CountedPointer<ThreadPolicy> policy = takeOut(policyRegistry(), &name, taken);
    if (!policy)
        return;
    // Logged and stopped without the map mutex: a logger or an item may ask for policies meanwhile.
    QX_LOG(AppLog::kDebug, "", "ThreadManager", "ClearPolicy", "Clearing Thread Policy (" << taken << ")");
    policy->stop(true);
    QX_LOG(AppLog::kDebug, "", "ThreadManager", "ClearPolicy",
           "Clearing Complete for Thread Policy (" << taken << ")");
}

void ThreadManager::Shutdown() {
    for (;;) {
        QXString<char> taken;
        CountedPointer<ThreadPolicy> policy = takeOut(policyRegistry(), nullptr, taken);
        if (!policy) {
            // An entry whose policy is being destroyed is dropped; the loop ends when the map is empty.
            PolicyRegistry& r = policyRegistry();
            QX::MutexLock hold(r.mapMutex);
            if (r.policies.empty())
                return;
            continue;
        }
        QX_LOG(AppLog::kDebug, "", "ThreadManager", "Shutdown",
               "Shutting Down Thread Policy (" << taken << ")");
        policy->stop(true);
        QX_LOG(AppLog::kDebug, "", "ThreadManager", "Shutdown",
               "Shut Down Complete for Thread Policy (" << taken << ")");
    }
}
