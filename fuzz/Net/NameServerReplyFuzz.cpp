// Fuzz target for the name server's replies: the answers to "LocateServer" and "GetServerList" (with and
// without the names) are the input, read by the name-service client over a connection whose peer is the
// input. Only IException may come out, and the results must agree with what was read.
//
// Input: one byte (0: LocateServer, 1: GetServerList, 2: GetServerList with names), then the reply.
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "MemoryConnection.h"
#include "Net/Client/NameService.h"

namespace {

// A name-service client whose connection is the fuzz input.
class FuzzedNameService : public NameService {
public:
    FuzzedNameService(const uint8_t* data, size_t size) : NameService("127.0.0.1", NameService::defaultPort) {
        setConnection(CountedPointer<Connection>(new MemoryConnection(data, size)));
    }
    void assertConnection() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    FuzzedNameService ns(data + 1, size - 1);
    try {
        if (data[0] % 3 == 0) {
            QXString<char> host;
            unsigned short port = 0;
            const bool found = ns.locateServer("Supervisor", host, port);
            if (found != (port != 0 && !host.empty()))
                __builtin_trap();
        } else {
            std::vector<Endpoint> servers = {Endpoint("10.0.0.1", 1)};
            std::set<QXString<char>> names;
            const bool found = ns.findServer("Download", servers, data[0] % 3 == 2 ? &names : nullptr);
            if (found != !servers.empty())
                __builtin_trap();
        }
    } catch (const IException&) {
    }
    return 0;
}
