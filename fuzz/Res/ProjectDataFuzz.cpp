// Fuzz target for asset-project data as the cache files, the server and the peers hand it over: a gzip stream
// holding one message whose value is the project list (root project) or a vector of asset descriptors, read
// exactly as the project module reads it; and the dependency lists of the file store's projects file. Any
// input gives values or an IException, never a crash or a sanitizer report.
//
// Input: the first byte chooses the reader (0: project list, 1: descriptors, 2: dependency list text), the
// rest is the data.
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>

#include "Net/Wire/Request.h"
#include "Res/Assets/IAssetDesc.h"
#include "Res/Projects/FileAssetProjectStore.h"
#include "Res/Projects/IAssetProject.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Threads/ThreadFixupMapGuard.h"
#include "Utils/Values/IException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        AppLog::setMaxLogLevel(-1);
        return true;
    }();
    (void)quiet;
    if (size == 0)
        return 0;
    const uint8_t reader = data[0] % 3;
    const ByteString bytes(data + 1, size - 1);
    if (reader == 2) {
        OidSet oids;
        FileAssetProjectStore::decodeOidString(oids, QXString<char>(bytes.begin(), bytes.end()));
        if (oids.count(0))
            __builtin_trap(); // 0 never names a project
        return 0;
    }
    ThreadFixupMapGuard guard(AThreadFixupMap::kCleanDefault);
    try {
        MemStorage stored(bytes, false);
        Request message("", "");
        IAssetProject::readProjectMessage(stored, message);
        if (reader == 0) {
            std::map<QXString<char>, uint32_t> list;
            message >> list;
        } else {
            std::list<CountedPointer<IAssetDesc>> descs;
            message >> descs;
        }
    } catch (const IException&) {
    }
    // Descriptors of one message may need each other: release the cycles.
    for (auto& [number, desc] : IAssetDesc::sm_fixup.GetThreadFixupMap())
        if (desc)
            desc->m_dependencies.clear();
    return 0;
}
