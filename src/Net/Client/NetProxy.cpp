#include "Net/Client/NetProxy.h"

#include <atomic>

#include "Utils/Values/IException.h"

namespace {
std::atomic<NetProxy*> s_proxy{nullptr};
}

void NetProxy::Invoke(Request& request) {
    NetProxy* proxy = s_proxy.load(std::memory_order_acquire);
    if (!proxy)
        throw IException(IException::netNotInitialized, "NetProxy instance not loaded.");
    proxy->invoke(request);
}

void NetProxy::install(NetProxy* proxy) {
    s_proxy.store(proxy, std::memory_order_release);
}

NetProxy* NetProxy::installed() {
    return s_proxy.load(std::memory_order_acquire);
}
