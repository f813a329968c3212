/*
 * Answers a request for a relay with a refusal and drops relay announcements, while any other
 * command returns false from dispatch so that the caller can deal with it.
 */
#include "CourseServer/Proxy_i.h"

#include "CourseServer/CourseInterfaces.h"
#include "CourseServer/CourseServer.h"
#include "Net/Wire/Endpoint.h"
#include "Net/Wire/Request.h"
#include "Utils/Log/AppLog.h"

void addProxyInterface(CourseServer& server) {
    server.addInterface(new Proxy_i);
}

Proxy_i::Proxy_i() : Interface("Proxy") {}

Proxy_i::~Proxy_i() = default;

bool Proxy_i::dispatch(Request& r) {
    if (r.command() == "makeProxy") {
        unsigned int user = 0;
        r >> user;
        QX_LOG(AppLog::kInfo, "CourseServer", "Proxy_i", "dispatch",
               "No listen proxy for user " << user << " at " << r.address().host
                                           << ": this server relays nothing");
        // The user number has been read by now; the reset empties the request for the reply, whose
        // flag must precede the endpoint.
        r.reset();
        r << false << Endpoint();
        return true;
    }
    if (r.command() == "establishConnection") {
        QX_LOG(AppLog::kNote, "CourseServer", "Proxy_i", "dispatch",
               "Dropping a relay announcement from " << r.address().host << ": no relay was granted");
        // A reply is written only if the sender waits for one.
        if (r.replyExpected()) {
            r.reset();
            r << false;
        }
        return true;
    }
    return false;
}
