/*
 * Keeps a reference count per thread, along with the fixup maps that thread has touched, so that a
 * thread's table entries last exactly as long as its guards. Guards raise and lower the count,
 * maps add themselves through registerForClean when asked for a table, and the last guard to end
 * calls back into those maps. All of this runs under fixupMutex, which the maps' own clean-up
 * locks again on the same thread, so the mutex has to be re-entrant.
 */
#include "Utils/Threads/ThreadFixupMapGuard.h"

#include <map>
#include <set>
#include <vector>

#include <pthread.h>

#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"
#include "Utils/Threads/Thread.h"

namespace {

struct RegInfo {
    int32_t refCount = 0;
    AThreadFixupMap::CleanType cleanType = AThreadFixupMap::kCleanDefault;
    std::set<AThreadFixupMap*> maps;
};

// The registrations per thread and the set of every map ever registered. Never destroyed, so that maps that
// are themselves statics may still unregister during exit processing.
struct FixupRegistry {
    std::map<pthread_t, RegInfo> regMap;
    std::set<AThreadFixupMap*> allRegistered;
};

FixupRegistry& fixupRegistry() {
    static FixupRegistry* instance = new FixupRegistry;
    return *instance;
}

enum class CleanMode { kPerThread, kWhole };

// Runs one map's clean-up; a failing map is logged and the caller goes on with the next one.
void processRegisteredCleaner(AThreadFixupMap* map, AThreadFixupMap::CleanType type, CleanMode mode) {
    if (!map)
        return;
    // The per-thread clean-up runs inside a guard's destructor, where an escaping exception would
    // terminate the program.
    try {
        if (mode == CleanMode::kPerThread)
            map->CleanThreadFixupMap(type);
        else
            map->CleanupFixupMaps();
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "Utils", "ThreadFixupMapGuard", "processRegisteredCleaner",
               "Caught " << e << " while calling CleanThreadFixupMap!");
    } catch (...) {
        QX_LOG(AppLog::kError, "Utils", "ThreadFixupMapGuard", "processRegisteredCleaner",
               "Caught unknown exception while calling CleanThreadFixupMap!");
    }
}

} // namespace

QX::Mutex& AThreadFixupMap::fixupMutex() {
    static QX::Mutex* mutex = new QX::Mutex;
    return *mutex;
}

AThreadFixupMap::~AThreadFixupMap() {
    ThreadFixupMapGuard::forget(this);
}

ThreadFixupMapGuard::ThreadFixupMapGuard() {
    RefMe(kCleanDefault);
}

ThreadFixupMapGuard::ThreadFixupMapGuard(CleanType type) {
    RefMe(type);
}

ThreadFixupMapGuard::~ThreadFixupMapGuard() {
    DerefMe();
}

void ThreadFixupMapGuard::RefMe(CleanType type) {
    QX::MutexLock hold(fixupMutex());
    RegInfo& info = fixupRegistry().regMap[QX::Thread::currentThreadID()];
    ++info.refCount;
    // The type only rises: a kCleanDefault guard nested in a kCleanAll one leaves kCleanAll in
    // force.
    if (type > info.cleanType)
        info.cleanType = type;
}

void ThreadFixupMapGuard::DerefMe() {
    QX::MutexLock hold(fixupMutex());
    auto& regMap = fixupRegistry().regMap;
    auto it = regMap.find(QX::Thread::currentThreadID());
    // CleanupFixupMaps may have cleared the entry while this guard was still alive.
    if (it == regMap.end())
        return;
    // With two nested guards the inner one sees 2 and returns, and the outer one sees 1 and goes
    // on to clean.
    if (it->second.refCount-- > 1)
        return;
    // Taken out before any map is called, so that a registration made during the clean-up goes
    // into a fresh entry and not into the set being walked.
    const std::set<AThreadFixupMap*> maps = std::move(it->second.maps);
    const CleanType type = it->second.cleanType;
    regMap.erase(it);
    for (AThreadFixupMap* map : maps)
        processRegisteredCleaner(map, type, CleanMode::kPerThread);
}

void ThreadFixupMapGuard::registerForClean(AThreadFixupMap* map) {
    if (!map)
        return;
    QX::MutexLock hold(fixupMutex());
    FixupRegistry& reg = fixupRegistry();
    // Without a guard this creates an entry with count 0, whose maps are cleaned when a later
    // outermost guard on the thread ends.
    reg.regMap[QX::Thread::currentThreadID()].maps.insert(map);
    reg.allRegistered.insert(map);
}

void ThreadFixupMapGuard::CleanThreadFixupMap(CleanType type) {
    QX::MutexLock hold(fixupMutex());
    auto& regMap = fixupRegistry().regMap;
    auto it = regMap.find(QX::Thread::currentThreadID());
    if (it != regMap.end() && it->second.cleanType < type)
        it->second.cleanType = type;
}

void ThreadFixupMapGuard::CleanupFixupMaps() {
    QX::MutexLock hold(fixupMutex());
    FixupRegistry& reg = fixupRegistry();
    // A copy, because released objects may register or forget maps while the loop runs.
    const std::vector<AThreadFixupMap*> maps(reg.allRegistered.begin(), reg.allRegistered.end());
    for (AThreadFixupMap* map : maps)
        processRegisteredCleaner(map, kCleanAll, CleanMode::kWhole);
    reg.regMap.clear();
    reg.allRegistered.clear();
}

void ThreadFixupMapGuard::forget(AThreadFixupMap* map) {
    QX::MutexLock hold(fixupMutex());
    FixupRegistry& reg = fixupRegistry();
    if (reg.allRegistered.erase(map) == 0)
        return;
    // Several threads may have registered the same map, so each thread's set is searched.
    for (auto& [thread, info] : reg.regMap)
        info.maps.erase(map);
}
