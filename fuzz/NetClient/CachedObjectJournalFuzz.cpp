// Fuzz target for the reader of the cached-object journal ("cop.log", "cop.wrk"): the input is the file's
// bytes, gathered into entries as the upload pass gathers them. Only IException may come out (the reader
// catches it itself), never a crash; the length of whole records never passes the input's.
#include <cstddef>
#include <cstdint>
#include <set>

#include "NetClient/ACachedObjectProxy.h"
#include "Utils/Text/QXString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ByteString bytes(data, size);
    std::set<ACachedObjectProxy::ForwardEntry> entries;
    uint64_t complete = 0;
    const bool whole = ACachedObjectProxy::readJournal(bytes, entries, &complete);
    if (complete > size || (whole && complete != size))
        __builtin_trap();
    return 0;
}
