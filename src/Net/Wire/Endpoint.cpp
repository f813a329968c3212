/*
 * Orders endpoints and converts them to and from message fields and printed text; the reader has
 * to take host and port in the order the writer appends them.
 */
#include "Net/Wire/Endpoint.h"

#include "Net/Wire/Request.h"
#include "Utils/Text/StringStream.h"

bool Endpoint::operator<(const Endpoint& other) const {
    // std::string compares char_traits<char>, which orders as unsigned bytes.
    const int order = host.compare(other.host);
    return order != 0 ? order < 0 : port < other.port;
}

Request& operator<<(Request& r, const Endpoint& e) {
    return r << e.host << e.port;
}

Request& operator>>(Request& r, Endpoint& e) {
    return r >> e.host >> e.port;
}

StringStream& operator<<(StringStream& s, const Endpoint& e) {
    return s << e.host << " (" << e.port << ")";
}
