// Fuzz target for the mail proxy's readers of the server's replies: the input's bytes are what the server
// sends back (a plain message) to "retrieveHeaders", "retrieveMsg", "queryUserData" or "queryUserID", read as
// the client reads them. Only IException may come out, never a crash or another exception; the received
// message list grows only with what was really read.
//
// Input: one byte choosing the command, then the server's bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Net/MemoryConnection.h"
#include "Net/Wire/Request.h"
#include "NetClient/EmailMessage.h"
#include "NetClient/IEmail.h"
#include "Utils/Values/IException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const char* const commands[] = {"retrieveHeaders", "retrieveMsg", "queryUserData", "queryUserID"};
    const unsigned which = data[0] % 4;
    CountedPointer<MemoryConnection> c(new MemoryConnection(data + 1, size - 1));
    Request r("Email", commands[which], c.get());
    try {
        r << 1u;
        r.invoke(true, true);
        switch (which) {
        case 0: {
            std::vector<CountedPointer<EmailMessage>> out(2);
            IEmail::readRetrieveHeadersReply(r, out);
            break;
        }
        case 1: {
            EmailMessage m;
            IEmail::readRetrieveMsgReply(r, m);
            break;
        }
        case 2: {
            QXString<char> a, b, display;
            bool flag = false;
            IEmail::readQueryUserDataReply(r, a, b, display, flag);
            break;
        }
        default: {
            unsigned int user = 0;
            QXString<char> display;
            bool flag = false;
            IEmail::readQueryUserIDReply(r, user, display, flag);
            break;
        }
        }
    } catch (const IException&) {
    }
    return 0;
}
