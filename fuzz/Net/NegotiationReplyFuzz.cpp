// Fuzz target for the replies of the secure channel negotiation: the server's answers to the three phases of
// the key exchange, or to the legacy negotiation, are the input. Only IException may come out, and a channel
// cipher is installed only when the server's final status was 0 with acceptance.
//
// Input: one byte (bit 0: the legacy negotiation), then the server's replies back to back.
#include <cstddef>
#include <cstdint>

#include "MemoryConnection.h"
#include "Net/Security/NetSecurity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    CountedPointer<MemoryConnection> c(new MemoryConnection(data + 1, size - 1));
    bool agreed = false;
    try {
        agreed =
            (data[0] & 1) ? Net::NetSecurity::negotiate(c.get()) : Net::NetSecurity::negotiateECDH(c.get());
    } catch (const IException&) {
        agreed = false;
    }
    if (agreed != c->isSecure())
        __builtin_trap();
    return 0;
}
