// Fuzz target for the status and listen-proxy clients' readers of the server's replies: the input's bytes are
// what the server sends back (a plain message) to "queryActivityState", "getLocations", "sendLogEx" or
// "makeProxy", read as the client reads them. Only IException may come out, never a crash or another
// exception.
//
// Input: one byte choosing the command, then the server's bytes.
#include <cstddef>
#include <cstdint>
#include <map>

#include "Net/MemoryConnection.h"
#include "Net/Wire/AuthToken.h"
#include "Net/Wire/IUserLocation.h"
#include "NetClient/IProxy.h"
#include "NetClient/IUserStatus.h"
#include "NetClient/NSuperLog.h"
#include "Utils/Values/IException.h"

namespace {

// A client on an in-memory connection that replays the input.
template <class Client> class ReplayedStatusClient : public Client {
public:
    explicit ReplayedStatusClient(const CountedPointer<Connection>& connection) {
        this->m_useSpecificEndpoint = true;
        this->setConnection(connection);
    }
    void assertConnection() override {}
};

void runStatusCommand(const CountedPointer<Connection>& connection, unsigned which) {
    switch (which) {
    case 0: {
        ReplayedStatusClient<IUserStatus> status(connection);
        std::map<QXString<char>, UserStatus::UserState> states;
        states["a"].m_ids = {1};
        status.queryActivityState(1, IUserLocation(), states);
        break;
    }
    case 1: {
        ReplayedStatusClient<IUserStatus> status(connection);
        std::map<unsigned int, IUserLocation> locations{{1, IUserLocation()}};
        status.getUserLocations(1, IUserLocation(), locations);
        break;
    }
    case 2: {
        ReplayedStatusClient<NSuperLog> log(connection);
        unsigned long long oid = 0;
        log.sendLogEx(AuthToken(1, "t"), ISuperLogRecord(), "s", oid);
        break;
    }
    default: {
        ReplayedStatusClient<IProxy> proxy(connection);
        Endpoint relay;
        proxy.makeProxy(1, relay);
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    CountedPointer<MemoryConnection> c(new MemoryConnection(data + 1, size - 1));
    try {
        runStatusCommand(c, data[0] % 4);
    } catch (const IException&) {
    }
    return 0;
}
