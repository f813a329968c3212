/*
 * Orders locations, streams them and picks the endpoint one installation should connect to when it
 * wants to reach another.
 */
#include "Net/Wire/IUserLocation.h"

#include "Net/Wire/Request.h"

bool IUserLocation::operator<(const IUserLocation& other) const {
    if (listener != other.listener)
        return listener < other.listener;
    const int order = observed.compare(other.observed);
    if (order != 0)
        return order < 0;
    return proxy < other.proxy;
}

Endpoint IUserLocation::GetConnectionAddress(const IUserLocation& target) const {
    if (target.listener.host == target.observed)
        return target.listener;
    // Equal observed addresses are taken as one shared network, so the listener wins here even
    // when the target has a proxy.
    if (observed == target.observed)
        return target.listener;
    if (target.proxy == Endpoint::empty)
        return target.listener;
    return target.proxy;
}

Request& operator<<(Request& r, const IUserLocation& l) {
    return r << l.listener << l.proxy << l.observed;
}

Request& operator>>(Request& r, IUserLocation& l) {
    return r >> l.listener >> l.proxy >> l.observed;
}
