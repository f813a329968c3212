#include "Support/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <unistd.h>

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

std::string makeTempFolder(const char* prefix, bool inMemory) {
    // Reachable from a global for the whole run (never reported as a leak); the exit handler owns nothing
    // that static destructors could have ended before it runs.
    static std::mutex* lock = new std::mutex;
    static std::vector<std::string>* made = [] {
        auto* folders = new std::vector<std::string>;
        std::atexit([] {
            std::lock_guard<std::mutex> hold(*lock);
            for (const std::string& folder : *made) {
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            }
        });
        return folders;
    }();
    const bool shm = inMemory && access("/dev/shm", W_OK) == 0;
    std::string pattern = std::string(shm ? "/dev/shm/" : "/tmp/") + prefix + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "cannot make a folder %s\n", pattern.c_str());
        std::abort();
    }
    std::lock_guard<std::mutex> hold(*lock);
    made->push_back(pattern);
    return pattern;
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
