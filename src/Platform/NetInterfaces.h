// Platform::NetInterfaces: the machine's network interfaces (getifaddrs) and its host name (gethostname), as
// plain values: addresses are 32-bit in network byte order, flags use the bits below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

// Interface flags, the values of Linux's IFF_ bits.
constexpr uint32_t kInterfaceUp = 0x1;
constexpr uint32_t kInterfaceBroadcast = 0x2;
constexpr uint32_t kInterfaceLoopback = 0x8;
constexpr uint32_t kInterfacePointToPoint = 0x10;
constexpr uint32_t kInterfaceMulticast = 0x1000;

struct NetInterface {
    std::string name;
    uint32_t flags = 0;
    uint32_t address = 0;
    bool hasNetmask = false;
    uint32_t netmask = 0;
    // The broadcast address, or the peer's address of a point-to-point interface.
    bool hasBroadcast = false;
    uint32_t broadcast = 0;
};

// The IPv4 entries of getifaddrs, in its order; false with errno set when the call fails.
bool listIPv4Interfaces(std::vector<NetInterface>& interfaces);
// gethostname into a 256-byte buffer; false with errno set when it fails.
bool hostName(std::string& name);

} // namespace Platform
