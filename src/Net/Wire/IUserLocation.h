// IUserLocation: the places where one installation can be reached (its listener, a proxy in front of it and
// the address others observe for it), with the rule that picks the address to connect to.
#pragma once

#include "Net/Wire/Endpoint.h"
#include "Utils/Text/QXString.h"

class Request;

class IUserLocation {
public:
    // Every field empty.
    static const IUserLocation cm_empty;

    IUserLocation() = default;
    // Listener `e`, no proxy, observed address `e`'s host.
    IUserLocation(const Endpoint& e) : listener(e), observed(e.host) {}
    IUserLocation(const IUserLocation&) = default;
    IUserLocation& operator=(const IUserLocation&) = default;
    virtual ~IUserLocation() = default;

    bool operator==(const IUserLocation& other) const {
        return listener == other.listener && observed == other.observed && proxy == other.proxy;
    }
    bool operator!=(const IUserLocation& other) const { return !(*this == other); }
    // Listener, then observed address (unsigned bytes, a proper prefix first), then proxy.
    bool operator<(const IUserLocation& other) const;

    // Called on this installation's own location: the endpoint of `target` to connect to. The target's
    // listener when it is reachable directly (its listener host is its observed address), when both sit
    // behind the same outside address, or when it has no proxy; its proxy otherwise.
    Endpoint GetConnectionAddress(const IUserLocation& target) const;

    Endpoint listener;
    // Endpoint::empty when there is none.
    Endpoint proxy;
    // The installation's address as others see it (behind address translation, the outside address).
    QXString<char> observed;
};

inline const IUserLocation IUserLocation::cm_empty{};

// In a Request: listener, proxy (each as an Endpoint), then the observed address (string).
Request& operator<<(Request& r, const IUserLocation& l);
Request& operator>>(Request& r, IUserLocation& l);
