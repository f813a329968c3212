// Fuzz target for asset descriptors received in messages: any bytes read as a run of numbered descriptors
// must give descriptors (shared within the message, cycles included) or an IException, never a crash or a
// sanitizer report. The dependency lists of every descriptor read are cleared afterwards, so that the
// reference cycles a message may describe are released.
//
// Input: a whole message, read as descriptors until the data ends or an exception stops it.
#include <cstddef>
#include <cstdint>

#include "Net/Wire/Request.h"
#include "Res/Assets/IAssetDesc.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        AppLog::setMaxLogLevel(-1);
        return true;
    }();
    (void)quiet;
    ThreadFixupMapGuard guard;
    try {
        Request r("Assets", "descs");
        r.construct(MemStorage(ByteString(data, size), false), ByteOrder(ByteOrder::sm_hostByteOrder));
        for (int i = 0; i < 64; ++i) {
            CountedPointer<IAssetDesc> desc;
            r >> desc;
        }
    } catch (const IException&) {
    }
    // Every descriptor the message numbered is in this thread's read map until the guard ends.
    for (auto& [number, desc] : IAssetDesc::sm_fixup.GetThreadFixupMap())
        if (desc)
            desc->m_dependencies.clear();
    return 0;
}
