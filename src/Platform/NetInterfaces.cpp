/*
 * Copies what getifaddrs and gethostname report into plain values, so results stay valid after the
 * system's list is freed. Entries without an IPv4 address are skipped; the others are appended to
 * the caller's vector, which is not cleared first.
 */
#include "Platform/NetInterfaces.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

namespace Platform {

bool listIPv4Interfaces(std::vector<NetInterface>& interfaces) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        NetInterface item;
        item.name = entry->ifa_name ? entry->ifa_name : "";
        item.flags = entry->ifa_flags;
        item.address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        if (entry->ifa_netmask && entry->ifa_netmask->sa_family == AF_INET) {
            item.hasNetmask = true;
            item.netmask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
        }
        // The flag decides which of the two addresses the entry carries; both end up in
        // `broadcast`.
        const sockaddr* other =
            entry->ifa_flags & IFF_POINTOPOINT ? entry->ifa_dstaddr : entry->ifa_broadaddr;
        if (other && other->sa_family == AF_INET) {
            item.hasBroadcast = true;
            item.broadcast = reinterpret_cast<const sockaddr_in*>(other)->sin_addr.s_addr;
        }
        interfaces.push_back(std::move(item));
    }
    freeifaddrs(list);
    return true;
}

bool hostName(std::string& name) {
    // The last byte is withheld from gethostname, so the zeroed buffer stays terminated.
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        return false;
    name = buffer;
    return true;
}

} // namespace Platform
