// Fuzz target for the reply reader: a two-way Request invoked over a connection whose peer's bytes are the
// input, read as plain messages or, with a channel cipher under a fixed key, as "QZ" messages; then every
// value of a reply that was read. Only IException may come out, never a crash or another exception.
//
// Input: one settings byte (bit 0: the connection has the channel cipher; bit 1: the request is sent
// secure), then the peer's bytes.
#include <cstddef>
#include <cstdint>

#include "MemoryConnection.h"
#include "Net/Security/ChannelCiphers.h"
#include "Net/Wire/Request.h"
#include "Utils/Values/IVariant.h"

namespace {
const unsigned char kKey[] = "fuzz-channel-key-0123456789abcdef";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t settings = data[0];
    CountedPointer<MemoryConnection> c(new MemoryConnection(data + 1, size - 1));
    if (settings & 1)
        c->secure(new Net::DefaultSecureAlgorithm(kKey, sizeof kKey - 1));
    Request r("Echo", "ask", c.get());
    r.secure((settings & 2) && (settings & 1));
    r << 1;
    try {
        r.invoke(true, true);
        for (int i = 0; i < 1000 && r.nextType() != Request::kEnd && r.nextType() != 0; ++i) {
            IVariant v;
            r >> v;
        }
    } catch (const IException&) {
    }
    // The peer's bytes also read as a request arriving on the server side.
    CountedPointer<MemoryConnection> server(new MemoryConnection(data + 1, size - 1));
    if (settings & 1)
        server->secure(new Net::DefaultSecureAlgorithm(kKey, sizeof kKey - 1));
    Request incoming(server.get());
    if (incoming.isQXRequest())
        incoming.getNextMessage();
    return 0;
}
