/*
 * Default answers for interfaces that do not override them, each resting on a simpler member.
 */
#include "Net/Server/Interface.h"

#include "Net/Transport/Connection.h"

#include "Net/Wire/Request.h"

bool Interface::dispatch(Request& request, DispatchResult&) {
    return dispatch(request);
}

bool Interface::handleAsync(Request& request) const {
    if (m_asyncMode == 0)
        return false;
    if (m_asyncMode == 1)
        return true;
    // Any other mode, 2 or -1 alike, consults the set; an empty set means never.
    return m_asyncCommands.count(request.command()) != 0;
}

bool Interface::allowConnection(const Connection& connection) const {
    return allowPeer(connection.address(), false);
}
