// Fuzz target for the environment's proxy settings: the input's first line is a proxy variable's value, the
// rest a no_proxy list checked against a fixed host and against the parsed proxy host. A parsed value must
// have a host of host-name characters and a port of 1-65535.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/SystemProxy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t newline = text.find('\n');
    const std::string value = text.substr(0, newline);
    const std::string list = newline == std::string::npos ? std::string() : text.substr(newline + 1);
    Platform::SystemProxy proxy;
    if (Platform::parseProxyValue(value, proxy)) {
        if (proxy.port == 0 || proxy.host.empty() || proxy.host.find_first_of(":@/ ") != std::string::npos)
            __builtin_trap();
        Platform::hostBypassesProxy(list, proxy.host);
    }
    Platform::hostBypassesProxy(list, "ws.example.test");
    Platform::hostBypassesProxy(list, "127.0.0.1");
    return 0;
}
