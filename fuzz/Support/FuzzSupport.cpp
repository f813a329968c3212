#include "Support/FuzzSupport.h"

#include <cstdlib>

#include "Utils/Threads/ThreadManager.h"
#include "Utils/Values/VDictionary.h"

namespace fuzzsupport {

void shutDownThreadsAtExit() {
    static const bool registered = [] { return std::atexit([] { ThreadManager::Shutdown(); }) == 0; }();
    (void)registered;
}

bool holdsDate(const IVariant& v) {
    switch (v.type()) {
    case IVariant::kDate:
        return true;
    case IVariant::kArray:
        for (const IVariant& element : v.toVArray())
            if (holdsDate(element))
                return true;
        return false;
    case IVariant::kDictionary:
        for (const auto& entry : *v.toVDictionary())
            if (holdsDate(entry.second))
                return true;
        return false;
    default:
        return false;
    }
}

} // namespace fuzzsupport
