// AThreadFixupMap, the base of the per-thread object maps filled while object graphs are streamed, and
// ThreadFixupMapGuard, the per-thread registry that empties a thread's entries when its outermost guard ends.
#pragma once

#include <cstdint>

#include "Utils/Threads/Mutex.h"

class AThreadFixupMap {
public:
    enum CleanType : int32_t { kCleanDefault = 0, kCleanAll = 1 };

    AThreadFixupMap() = default;
    // Forgets this map in the registry, so that no later clean-up calls a destroyed map.
    virtual ~AThreadFixupMap();

    AThreadFixupMap(const AThreadFixupMap&) = delete;
    AThreadFixupMap& operator=(const AThreadFixupMap&) = delete;

    // Drops the calling thread's entries.
    virtual void CleanThreadFixupMap(CleanType type) = 0;
    // Drops every thread's entries.
    virtual void CleanupFixupMaps() = 0;

    // Guards every fixup map and the registry of ThreadFixupMapGuard. Never destroyed, so that maps that are
    // themselves statics may still lock it while they are destroyed at exit.
    static QX::Mutex& fixupMutex();
};

// While at least one guard lives on a thread, the entries that thread put into fixup maps stay; when its
// outermost guard ends, every map the thread registered drops that thread's entries.
class ThreadFixupMapGuard : public AThreadFixupMap {
public:
    ThreadFixupMapGuard();
    explicit ThreadFixupMapGuard(CleanType type);
    ~ThreadFixupMapGuard() override;

    // Called by a fixup map each time a thread asks it for its per-thread table. Null is ignored.
    static void registerForClean(AThreadFixupMap* map);

    // Raises the calling thread's pending clean type to `type`.
    void CleanThreadFixupMap(CleanType type) override;
    // Cleans every registered map completely and forgets all registrations.
    void CleanupFixupMaps() override;

private:
    friend class AThreadFixupMap;

    static void RefMe(CleanType type);
    static void DerefMe();
    static void forget(AThreadFixupMap* map);
};
