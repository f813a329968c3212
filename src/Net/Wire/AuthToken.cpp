/*
 * Writes and reads login tokens for requests and storage; each reader must keep its writer's
 * order, user before token.
 */
#include "Net/Wire/AuthToken.h"

#include "Net/Wire/Request.h"
#include "Utils/Storage/Storage.h"

Request& operator<<(Request& r, const AuthToken& t) {
    return r << t.user << t.token;
}

Request& operator>>(Request& r, AuthToken& t) {
    return r >> t.user >> t.token;
}

Storage& operator<<(Storage& s, const AuthToken& t) {
    return s << t.user << t.token;
}

Storage& operator>>(Storage& s, AuthToken& t) {
    return s >> t.user >> t.token;
}
