// Endpoint: a network address, a host (name or dotted numeric address, as text) and a port.
#pragma once

#include <cstdint>

#include "Utils/Text/QXString.h"

class Request;
class StringStream;

class Endpoint {
public:
    // No address: an empty host and port 0.
    static const Endpoint empty;

    Endpoint() = default;
    Endpoint(const QXString<char>& host, unsigned short port) : host(host), port(port) {}
    Endpoint(const Endpoint&) = default;
    Endpoint& operator=(const Endpoint&) = default;
    virtual ~Endpoint() = default;

    // Hosts compared byte for byte (case counts), then ports.
    bool operator==(const Endpoint& other) const { return port == other.port && host == other.host; }
    bool operator!=(const Endpoint& other) const { return !(*this == other); }
    // Hosts as unsigned byte strings (a proper prefix first), then ports: the key order of connection caches
    // and peer tables.
    bool operator<(const Endpoint& other) const;

    QXString<char> host;
    unsigned short port = 0;
};

inline const Endpoint Endpoint::empty{};

// In a Request: the host (string), then the port (unsigned short).
Request& operator<<(Request& r, const Endpoint& e);
Request& operator>>(Request& r, Endpoint& e);

// "10.0.0.5 (12500)"
StringStream& operator<<(StringStream& s, const Endpoint& e);
