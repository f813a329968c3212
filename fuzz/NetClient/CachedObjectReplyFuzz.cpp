// Fuzz target for the readers of the "CachedObjectProxy" server's replies: the input's bytes are what the
// server sends back (a plain message) to "load2" (the version, the values, the removed names, the check
// value) or to "merge2"/"save2" (the version and the check value), read as the proxy reads them. Only
// IException may come out, never a crash or another exception.
//
// Input: one byte choosing the reply, then the server's bytes.
#include <cstddef>
#include <cstdint>
#include <set>

#include "Net/MemoryConnection.h"
#include "Net/Wire/Request.h"
#include "NetClient/ACachedObjectProxy.h"
#include "Utils/Values/IException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const bool load = (data[0] & 1) == 0;
    CountedPointer<MemoryConnection> c(new MemoryConnection(data + 1, size - 1));
    Request r("CachedObjectProxy", load ? "load2" : "merge2", c.get());
    try {
        r.invoke(true, true);
        uint32_t version = 0;
        if (load) {
            VDictionary modules;
            std::set<QXString<char>> removed;
            ACachedObjectProxy::readLoadReply(r, version, modules, removed);
        } else {
            ACachedObjectProxy::readVersionReply(r, version);
        }
    } catch (const IException&) {
    }
    return 0;
}
