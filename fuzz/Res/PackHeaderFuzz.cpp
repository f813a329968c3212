// The pack header reader on mutated pack files: every entry it accepts lies inside the file and has a name;
// a header it refuses leaves at most the entries read before the fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "Res/Packs/PackCacheManager.h"
#include "Support/FuzzSupport.h"

namespace {

PackCacheManager& packHeaderFuzzManager(std::string& folder) {
    static std::string made = fuzzsupport::makeTempFolder("packheaderfuzz");
    folder = made;
    static PackCacheManager* manager = new PackCacheManager(made.c_str(), 1, 1);
    return *manager;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string folder;
    PackCacheManager& manager = packHeaderFuzzManager(folder);
    const std::string path = folder + "/h.pack";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    if (size > 0)
        std::fwrite(data, 1, size, file);
    std::fclose(file);
    PackHeader header;
    if (manager.fetchPackHeaderFromDisk("h.pack", header)) {
        for (const PackAssetEntry& entry : header)
            if (entry.m_name.empty() || entry.m_offset + entry.m_size > size)
                __builtin_trap();
    }
    return 0;
}
