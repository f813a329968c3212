// Fuzz target for the login client's readers of the server's replies: the input's bytes are what the server
// sends back (a plain message) to "login", "permissions", "getConfigItems", "getDomains" or "auth", read as
// the client reads them. Only IException may come out, never a crash or another exception.
//
// Input: one byte choosing the command, then the server's bytes.
#include <cstddef>
#include <cstdint>
#include <set>

#include "Net/MemoryConnection.h"
#include "Net/Wire/AuthToken.h"
#include "Net/Wire/IUserLocation.h"
#include "Net/Wire/Request.h"
#include "NetClient/IAdmin.h"
#include "Utils/System/ITime.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Values/IException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static IAdmin* admin = new IAdmin; // one client for the whole run, as in the program
    static const char* const commands[] = {"login", "permissions", "getConfigItems", "getDomains", "auth"};
    const unsigned which = data[0] % 5;
    CountedPointer<MemoryConnection> c(new MemoryConnection(data + 1, size - 1));
    Request r("Security", commands[which], c.get());
    try {
        switch (which) {
        case 0: {
            IUserLocation location;
            r << 1;
            admin->processLogin(r, location);
            break;
        }
        case 1: {
            r.invoke(true, true);
            std::set<QXString<char>> permissions;
            r >> permissions;
            break;
        }
        case 2: {
            r.invoke(true, true);
            bool found = false;
            IAdmin::ConfigItems temporary, permanent;
            ITime server(0);
            IAdmin::readConfigItemsReply(r, found, temporary, permanent, server);
            break;
        }
        case 3: {
            r.invoke(true, true);
            VDictionary out;
            IAdmin::readDomainsReply(r, out);
            break;
        }
        default: {
            r.invoke(true, true);
            bool accepted = false;
            AuthToken token;
            r >> accepted >> token;
            break;
        }
        }
    } catch (const IException&) {
    }
    IThreadMessage::ProcessQueue(); // the time-skew messages of accepted logins
    return 0;
}
