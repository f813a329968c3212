#include "PeerGroup/LocalPeerGroup.h"

#include <atomic>

#include "Utils/Config/AConfigFile.h"
#include "Utils/Values/IVariant.h"

namespace {

std::atomic<LocalPeerGroup::Service*> g_peerGroupService{nullptr};

} // namespace

void LocalPeerGroup::install(Service* service) {
    g_peerGroupService.store(service, std::memory_order_release);
}

LocalPeerGroup::Service* LocalPeerGroup::installed() {
    return g_peerGroupService.load(std::memory_order_acquire);
}

bool LocalPeerGroup::getGroupName(QXString<char>& out, const AConfigFile& config,
                                  const QXString<char>& defaultName) {
    const QXString<char> configured =
        config.findValue("Network", "LocalPeerGroupName", IVariant(), false).toString();
    if (!configured.empty()) {
        out = configured;
        return true;
    }
    out = defaultName;
    return false;
}

QXString<char> LocalPeerGroup::getGroupName() {
    Service* service = installed();
    return service ? service->groupName() : QXString<char>();
}

CountedPointer<LocalPeerGroup> LocalPeerGroup::findOrCreate(const QXString<char>& name) {
    Service* service = installed();
    return service ? service->findOrCreate(name) : CountedPointer<LocalPeerGroup>();
}
