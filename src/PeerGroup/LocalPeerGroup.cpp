#include "PeerGroup/LocalPeerGroup.h"

#include <atomic>

#include "Net/Transport/ISocket.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Endpoint.h"
#include "Utils/Config/AConfigFile.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/IVariant.h"

namespace {

std::atomic<LocalPeerGroup::Service*> g_peerGroupService{nullptr};
QXString<char> g_localPeerGroupDefaultName;

QX::Mutex& localPeerGroupNameLock() {
    static QX::Mutex lock;
    return lock;
}

} // namespace

void LocalPeerGroup::install(Service* service) {
    g_peerGroupService.store(service, std::memory_order_release);
}

LocalPeerGroup::Service* LocalPeerGroup::installed() {
    return g_peerGroupService.load(std::memory_order_acquire);
}

bool LocalPeerGroup::getGroupName(QXString<char>& out, const AConfigFile& config,
                                  const QXString<char>& fallback) {
    bool configured = true;
    out = config.findValue("Network", "LocalPeerGroupName", IVariant(), false).toString();
    if (out.empty()) {
        const IVariant domainValue = config.findValue("UserConfig", "DefaultDomain", IVariant(), false);
        QXString<char> domain = domainValue.isNull() ? QXString<char>() : domainValue.toString();
        if (domain == "orrindal") {
            Endpoint nameServer;
            domain = NetApp::getNSLocation(nameServer).host;
        }
        configured = !domain.empty();
        out = configured ? domain : fallback;
    }
    {
        QX::MutexLock hold(localPeerGroupNameLock());
        if (g_localPeerGroupDefaultName.empty())
            g_localPeerGroupDefaultName = out;
    }
    const IVariant mask =
        config.findValue("Network", "LocalPeerGroupMask", IVariant(sm_networkBitsToAcceptUDP.load()), false);
    if (mask.isNull())
        return configured;
    const int32_t bits = mask.toInt32();
    if (bits < 0 || bits > 32) {
        QX_LOG(AppLog::kWarning, "PeerGroup", "LocalPeerGroup", "getGroupName",
               "Ignoring LocalPeerGroupMask " << bits << ": a prefix length is 0 to 32");
    } else {
        sm_networkBitsToAcceptUDP.store(bits);
    }
    const unsigned network = ISocket::getNetwork(ISocket::getNetAddr(NetApp::localHostIP()),
                                                 static_cast<unsigned>(sm_networkBitsToAcceptUDP.load()));
    if (network == 0)
        return configured;
    QXString<char> dotted;
    ISocket::makeIPString(network, dotted, false);
    const QXString<char> suffix = "/" + dotted;
    // A name that already carries this network (learnt from a neighbour's announce) keeps it once.
    if (out.size() < suffix.size() || out.compare(out.size() - suffix.size(), suffix.size(), suffix) != 0)
        out += suffix;
    return configured;
}

QXString<char> LocalPeerGroup::getGroupName() {
    if (Service* service = installed())
        return service->groupName();
    QX::MutexLock hold(localPeerGroupNameLock());
    return g_localPeerGroupDefaultName;
}

void LocalPeerGroup::setGroupName(const QXString<char>& name) {
    QX::MutexLock hold(localPeerGroupNameLock());
    g_localPeerGroupDefaultName = name;
}

void LocalPeerGroup::setGroupName(const QXString<char>& name, AConfigFile& config) {
    setGroupName(name);
    if (name.empty())
        config.erase("Network", "LocalPeerGroupName");
    else
        config.insert("Network", "LocalPeerGroupName", IVariant(name));
    config.commit();
}

int LocalPeerGroup::getTimeout(const QXString<char>& name, const AConfigFile& config) {
    const IVariant value =
        config.findValue("Network/LocalPeerGroup/" + name, "ConnectionTimeout", IVariant(), true);
    return value.isNull() ? getDefaultTimeout() : value.toInt32();
}

void LocalPeerGroup::setDefaultTimeout(int seconds) {
    sm_defaultTimeout.store(seconds);
}

int LocalPeerGroup::getDefaultTimeout() {
    return sm_defaultTimeout.load();
}

CountedPointer<LocalPeerGroup> LocalPeerGroup::findOrCreate(const QXString<char>& name) {
    Service* service = installed();
    return service ? service->findOrCreate(name) : CountedPointer<LocalPeerGroup>();
}
