// Fuzz target for what the network store takes from a download service: the values of a "prepare" reply (the
// pieces and the token), read as the client reads them, then consolidated, validated and stored in a memory
// store as a transfer that asked for "a", "b" and "dir\c" would. Only IException may come out of the reading;
// the consolidation itself must never fail.
#include <cstddef>
#include <cstdint>
#include <list>
#include <set>

#include "Net/Wire/FileVerRequest.h"
#include "Net/Wire/Request.h"
#include "Res/Remote/ASNet.h"
#include "Res/Stores/MemoryStore.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        AppLog::setMaxLogLevel(-1);
        return true;
    }();
    (void)quiet;
    std::list<QX::FileInfo> pieces;
    uint32_t token = 0;
    try {
        Request r("Download", "prepare");
        r.construct(MemStorage(ByteString(data, size), false), ByteOrder(ByteOrder::sm_hostByteOrder));
        r >> pieces >> token;
    } catch (const IException&) {
        return 0;
    }
    CountedPointer<MemoryStore> memory(new MemoryStore);
    std::set<QXString<char>> stored;
    ASNet::ParseFileInfoState state(
        FileVerList{FileVer("a", 0, 0), FileVer("b", 0, 0), FileVer("dir\\c", 0, 0)});
    state.parse(pieces);
    if (state.stagedBytes > ASNet::kFlushThreshold && state.hasConsolidated())
        state.flush(memory.get(), nullptr, stored);
    state.stageRemainingInfos();
    state.flush(memory.get(), nullptr, stored);
    return static_cast<int>(token & 0);
}
