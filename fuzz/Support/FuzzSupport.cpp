/*
 * Support code around the fuzz targets' runs: seed output, orderly process end, scratch folders,
 * and two pure functions that the targets' checks rest on. Clean-up hangs on std::atexit, whose
 * handlers run in reverse order of registration, so whichever of shutDownThreadsAtExit and
 * makeTempFolder a target calls first has its handler run last. A trap or abort runs neither
 * handler, and the folders then stay on disk.
 */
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
        // A folder that does not exist shows up here as a failed open. The remaining seeds are
        // still tried, and the status stays 1.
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
                // The error_code overload matters: an exception leaving an exit handler would end
                // the process through std::terminate.
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            }
        });
        return folders;
    }();
    const bool shm = inMemory && access("/dev/shm", W_OK) == 0;
    std::string pattern = std::string(shm ? "/dev/shm/" : "/tmp/") + prefix + "XXXXXX";
    // mkdtemp overwrites the six X's in place, so from here on the pattern is the real folder
    // name.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "cannot make a folder %s\n", pattern.c_str());
        std::abort();
    }
    std::lock_guard<std::mutex> hold(*lock);
    made->push_back(pattern);
    return pattern;
}

// Searches depth first and stops at the first date, so a date inside a dictionary inside an array
// counts, while an empty container gives false.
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

uint16_t singleByteOracle(uint8_t byte) {
    static const uint16_t high[32] = {
        0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178,
    };
    // For example 0x85 takes high[5], 0x2026, while 0x81 and 0xE9 come back unchanged.
    return byte >= 0x80 && byte <= 0x9F ? high[byte - 0x80] : byte;
}

} // namespace fuzzsupport
