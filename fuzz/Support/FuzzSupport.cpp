#include "Support/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "Utils/Threads/ThreadManager.h"
#include "Utils/Values/VDictionary.h"

namespace fuzzsupport {

void writeSeedsIfAsked(const std::function<Seeds()>& make) {
    const char* folder = std::getenv("ORRINDAL_FUZZ_WRITE_SEEDS");
    if (!folder || !*folder)
        return;
    int status = 0;
    for (const auto& [name, bytes] : make()) {
        const std::string path = std::string(folder) + "/" + name + ".bin";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            status = 1;
        }
    }
    std::exit(status);
}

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
