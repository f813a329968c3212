// PackReference: one pack or routing file as the pack manager keys it, and PackDownloadWork, a caller's
// record of the pack downloads it queued (to wait for or abort them later).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "Utils/Text/QXString.h"

class PackManager;

struct PackReference {
    // 1 for a routing file, 0 for a pack.
    uint32_t routing = 0;
    QXString<char> name;
    // 1: listed in the local manifest (registered from disk); 2: listed in the global manifest (downloaded).
    uint32_t source = 0;
    // Taken from the manifest entry; only the pack manager reads it.
    QXString<char> check;
};

// References keyed by their names, the form in which they are handed to the pack manager.
using PackReferenceMap = std::map<QXString<char>, PackReference>;

struct PackDownloadWork {
    enum State : int32_t { kNotQueued = 0, kQueued = 1, kNothingToWait = 2 };

    int32_t state = kNotQueued;
    bool failed = false;
    PackManager* packManager = nullptr; // the manager that queued the downloads (state kQueued)
    std::vector<PackReference> references;
};
