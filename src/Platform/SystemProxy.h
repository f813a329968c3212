// Platform::SystemProxy: the machine's HTTP proxy for a URL, from the environment: `https_proxy` for https
// URLs, `http_proxy` for http ones (either case, lower case first), each
// `[scheme://][user:pass@]host:port[/]`, and `no_proxy` (either case): a comma-separated list of host names
// (matching the host and every name below it), IPv4 addresses or IPv4 blocks ("a.b.c.d/n"), or "*" for every
// host.
#pragma once

#include <cstdint>
#include <string>

namespace Platform {

struct SystemProxy {
    std::string host;
    uint16_t port = 0;
    std::string user;     // percent-decoded
    std::string password; // percent-decoded
};

enum class SystemProxyResult {
    kNone,      // no proxy variable for the scheme, or the host is in no_proxy
    kFound,     // `proxy` holds the proxy
    kMalformed, // the variable is set but is not a proxy address; `variable` names it
};

// The proxy for a URL of `scheme` ("http" or "https") to `host`; `variable` receives the variable's name.
SystemProxyResult systemProxyFor(const std::string& scheme, const std::string& host, SystemProxy& proxy,
                                 std::string& variable);

// One proxy variable's value; false when it is not `[scheme://][user:pass@]host:port[/]` with a port of
// 1-65535 (an "http" scheme or none).
bool parseProxyValue(const std::string& value, SystemProxy& proxy);
// Whether `host` is in the no_proxy list `list`.
bool hostBypassesProxy(const std::string& list, const std::string& host);

} // namespace Platform
