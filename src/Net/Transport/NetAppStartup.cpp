// NetApp: start-up, shutdown, pause and resume, the interface scan and the choice of the local address, and
// the connection manager and name-service client it owns.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Net/Client/NameService.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/ISocket.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Endpoint.h"
#include "Platform/NetInterfaces.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Text/UniqueString.h"

namespace {

void netAppSendStatusChange() {
    INotificationMsg message(NetApp::GetNetworkStatusChangeReason(), NetApp::notifier);
    NetApp::notifier.NotifyListeners(message);
}

QXString<char> netAppDottedAddress(unsigned int address) {
    QXString<char> text;
    ISocket::makeIPString(address, text, true);
    return text;
}

// Chooses sm_hostip from the candidates of the last scan when the scan chose none (the caller holds the
// lock): the first candidate outside the discouraged list, else the first candidate.
void netAppChooseFallbackAddress(HostList& discouraged) {
    if (NetApp::sm_iplist.empty() || !NetApp::sm_hostip.empty())
        return;
    for (const QXString<char>& candidate : NetApp::sm_iplist) {
        if (!discouraged.contains(ISocket::getNetAddr(candidate))) {
            NetApp::sm_hostip = candidate;
            return;
        }
    }
    NetApp::sm_hostip = NetApp::sm_iplist.front();
    QX_LOG(AppLog::kInfo, "Net", "NetApp", "getHostIPAddr", "Chose IP Address: " << NetApp::sm_hostip);
}

void netAppLogInterfaceReport(const QXString<char>& report, const NetApp::InterfaceMetrics& m) {
    // Every scan is reported; one that finds what the last one found only at the debug level (a program
    // without a server scans again with each attempt to reach it).
    // Never destroyed: a scan on a pool's thread may still be reporting while the process exits.
    static auto* const lastLock = new std::mutex;
    static auto* const last = new std::string;
    int level = AppLog::kInfo;
    {
        std::lock_guard<std::mutex> hold(*lastLock);
        if (*last == std::string(report))
            level = AppLog::kDebug;
        *last = std::string(report);
    }
    QX_LOG(level, "Net", "NetApp", "getHostIPAddr",
           "We have " << m.seen << " total interfaces:\n"
                      << "\tUsable      :\t" << m.usable << "\n"
                      << "\tDialup      :\t" << m.pointToPoint << "\n"
                      << "\tLoopback    :\t" << m.loopback << "\n"
                      << "\tDown        :\t" << m.down << "\n"
                      << "\tDiscouraged :\t" << m.discouraged << "\n"
                      << "\t0.0.0.0     :\t" << m.zeroAddress << "\n");
    QX_LOG(level, "Net", "NetApp", "getHostIPAddr", report);
}

HostList netAppDiscouragedList() {
    HostList list;
    list.parse(NetApp::kDiscouragedAddresses);
    return list;
}

} // namespace

void NetApp::init() {
    {
        QX::MutexLock hold(sm_mutex);
        if (sm_ready)
            return;
    }
    bool started = false;
    {
        QX::MutexLock hold(sm_mutex);
        started = realInit();
    }
    if (started)
        netAppSendStatusChange();
}

bool NetApp::realInit() {
    QX::MutexLock hold(sm_mutex);
    if (sm_ready || !sm_enabled)
        return sm_ready;
    if (!sm_osNetInitDone)
        initializeOSNetworkingLayer();
    std::string name;
    if (Platform::hostName(name)) {
        sm_host = name.c_str();
    } else {
        QXString<char> text;
        IException::Code code{};
        getSockErrString(socketErrorNumber(errno), text, code);
        QX_LOG(AppLog::kError, "Net", "NetApp", "realInit",
               "Error calling gethostname: " << text << ", will try to get IP addresses with empty string.");
    }
    sm_ready = getHostIPAddr();
    return sm_ready;
}

namespace {

// Shuts a manager down and keeps its memory for the life of the process. Threads of the layers above hold the
// manager as a plain pointer (ConnectionManager::instance()) across their calls; one that read it just before
// a shutdown (a change of domain restarts the network while peer and download work runs) then meets a stopped
// manager, which answers no connection, instead of one being destroyed under it. A restart of the network
// makes a new manager; each retired one is a few emptied lists.
void retireConnectionManager(std::unique_ptr<ConnectionManager> manager) {
    if (!manager)
        return;
    manager->shutDown();
    static auto* retired = new std::vector<std::unique_ptr<ConnectionManager>>; // reachable to the end
    retired->push_back(std::move(manager));
}

} // namespace

void NetApp::initializeOSNetworkingLayer() {
    QX::MutexLock hold(sm_mutex);
    if (sm_osNetInitDone)
        return;
    sm_netLevel = 5;
    if (!sm_testSock)
        sm_testSock = std::make_unique<ISocket>();
    if (sm_testSock->create(ASocket::kStream, ASocket::kIPv4)) {
        if (ConnectionManager::sm_done.load()) {
            retireConnectionManager(std::move(sm_connMgr));
            sm_connMgr = std::make_unique<ConnectionManager>();
        } else {
            connMgr();
        }
        sm_osNetInitDone = true;
    } else {
        sm_netLevel = 0;
        sm_ready = false;
        sm_osNetInitDone = false;
        QX_LOG(AppLog::kWarning, "Net", "NetApp", "initializeOSNetworkingLayer",
               "Although WSAStartup succeeded, we can't create a socket! We aren't really started.");
    }
}

bool NetApp::realShutdown() {
    bool was = false;
    {
        QX::MutexLock hold(sm_mutex);
        was = sm_ready;
        sm_ready = false;
    }
    if (was)
        netAppSendStatusChange();
    return was;
}

void NetApp::shutdown() {
    realShutdown();
    QX::MutexLock hold(sm_mutex);
    if (!sm_osNetInitDone)
        return;
    nameService(nullptr);
    retireConnectionManager(std::move(sm_connMgr));
    if (sm_testSock)
        sm_testSock->close(false);
    sm_osNetInitDone = false;
}

void NetApp::disableNetwork() {
    {
        QX::MutexLock hold(sm_mutex);
        if (!sm_enabled)
            return;
        sm_enabled = false;
    }
    // Listeners of the status notice may ask NetApp again: the notice goes out with the lock released.
    shutdown();
}

bool NetApp::ready() {
    QX::MutexLock hold(sm_mutex);
    return sm_ready;
}

bool NetApp::checkNetState() {
    bool start = false;
    {
        QX::MutexLock hold(sm_mutex);
        start = sm_enabled && !sm_ready;
    }
    // init sends the status notice with the lock released (its listeners may ask NetApp again).
    if (start)
        init();
    QX::MutexLock hold(sm_mutex);
    if (!sm_ready)
        return false;
    return realCheckNetState();
}

bool NetApp::realCheckNetState() {
    QX::MutexLock hold(sm_mutex);
    QXString<char> report;
    InterfaceMetrics metrics;
    HostList discouraged = netAppDiscouragedList();
    const bool usable = realGetHostIPAddr(report, metrics, discouraged, true);
    // The same fallback as at start-up: a ready network keeps an address even when every candidate is
    // discouraged.
    netAppChooseFallbackAddress(discouraged);
    netAppLogInterfaceReport(report, metrics);
    return usable;
}

bool NetApp::pauseIfNotUsable() {
    if (!checkNetState())
        realShutdown();
    QX::MutexLock hold(sm_mutex);
    return sm_ready;
}

bool NetApp::resumeIfUsable() {
    return checkNetState();
}

bool NetApp::getHostIPAddr() {
    QX::MutexLock hold(sm_mutex);
    QXString<char> report;
    InterfaceMetrics metrics;
    HostList discouraged = netAppDiscouragedList();
    realGetHostIPAddr(report, metrics, discouraged, true);
    netAppChooseFallbackAddress(discouraged);
    netAppLogInterfaceReport(report, metrics);
    return !sm_hostip.empty();
}

bool NetApp::realGetHostIPAddr(QXString<char>& report, InterfaceMetrics& metrics, HostList& discouraged,
                               bool update) {
    QX::MutexLock hold(sm_mutex);
    if (update) {
        sm_iplist.clear();
        sm_hostip.clear();
    }
    std::vector<Platform::NetInterface> interfaces;
    if (!Platform::listIPv4Interfaces(interfaces)) {
        const int error = errno;
        std::perror("Calling getifaddrs(): ");
        IException e(IException::netConnectionError, "");
        Connection::makeException(socketErrorNumber(error), e, 0, nullptr);
        QX_LOG(AppLog::kError, "Net", "NetApp", "getHostIPAddr",
               "Error calling getifaddrs(): " << e.message());
        return false;
    }
    for (const Platform::NetInterface& entry : interfaces) {
        categorizeByFlag(entry.flags, &entry.address, entry.hasNetmask ? &entry.netmask : nullptr,
                         entry.hasBroadcast ? &entry.broadcast : nullptr,
                         entry.name.empty() ? nullptr : entry.name.c_str(), report, metrics, discouraged,
                         update);
    }
    return metrics.usable > 0;
}

void NetApp::categorizeByFlag(uint32_t flags, const unsigned int* address, const unsigned int* netmask,
                              const unsigned int* broadcast, const char* name, QXString<char>& report,
                              InterfaceMetrics& metrics, HostList& discouraged, bool update) {
    QX::MutexLock hold(sm_mutex);
    const unsigned int value = address ? *address : 0u;
    const QXString<char> dotted = netAppDottedAddress(value);
    const bool up = (flags & Platform::kInterfaceUp) != 0;
    const bool loopback = (flags & Platform::kInterfaceLoopback) != 0;
    const bool pointToPoint = (flags & Platform::kInterfacePointToPoint) != 0;
    const bool isDiscouraged = discouraged.contains(value);

    ++metrics.seen;
    StringStream text(report);
    text << "\n " << dotted;
    if (isDiscouraged)
        text << " (discouraged)";
    text << " has:";
    if (broadcast)
        text << " broadcast = " << netAppDottedAddress(*broadcast);
    if (netmask)
        text << " netmask = " << netAppDottedAddress(*netmask);
    text << "\n Interface " << (name ? QXString<char>(name) : dotted) << " is" << (up ? " up" : " down");
    if (up && loopback)
        text << ", is a loopback interface";
    if (pointToPoint)
        text << ", is point-to-point (dialup/VPN)";
    text << ", and can do: <";
    if (flags & Platform::kInterfaceBroadcast)
        text << "broadcast ";
    if (flags & Platform::kInterfaceMulticast)
        text << "multicast";
    text << ">\n";

    if (!up) {
        ++metrics.down;
    } else if (loopback) {
        ++metrics.loopback;
        if (!sm_allowNSFailShutdown) {
            ++metrics.usable;
            if (update)
                sm_iplist.push_back(dotted);
        }
    } else if (value == 0) {
        ++metrics.zeroAddress;
    } else {
        ++metrics.usable;
        if (!isDiscouraged && sm_hostip.empty() && update)
            sm_hostip = dotted;
        if (update)
            sm_iplist.push_back(dotted);
    }
    if (up && isDiscouraged)
        ++metrics.discouraged;
    if (pointToPoint)
        ++metrics.pointToPoint;
}

const QXString<char>& NetApp::localHost() {
    QX::MutexLock hold(sm_mutex);
    return sm_host;
}

QXString<char>& NetApp::localHostIP() {
    QX::MutexLock hold(sm_mutex);
    return sm_hostip;
}

QXString<char> NetApp::internetIP() {
    Endpoint internet;
    if (ConnectionManager* manager = ConnectionManager::instance())
        manager->getLocalAddress(ConnectionManager::cm_sInternet, internet);
    if (!internet.host.empty())
        return internet.host;
    QX::MutexLock hold(sm_mutex);
    return sm_hostip;
}

ConnectionManager* NetApp::connMgr() {
    QX::MutexLock hold(sm_mutex);
    if (!sm_connMgr && !ConnectionManager::sm_done.load() && !ConnectionManager::instance())
        sm_connMgr = std::make_unique<ConnectionManager>();
    return sm_connMgr ? sm_connMgr.get() : ConnectionManager::instance();
}

std::shared_ptr<NameService> NetApp::nameService() {
    QX::MutexLock hold(sm_mutex);
    if (!sm_ns)
        sm_ns = std::make_shared<NameService>(sm_NShost, sm_NSport);
    return sm_ns;
}

void NetApp::nameService(std::shared_ptr<NameService> service) {
    std::shared_ptr<NameService> previous;
    {
        QX::MutexLock hold(sm_mutex);
        previous = std::exchange(sm_ns, std::move(service));
        if (ConnectionManager* manager = ConnectionManager::instance())
            manager->clearInterfaceCache();
    }
    // The previous client goes with its last user; when that is this call, outside the lock.
}

void NetApp::nameService(const QXString<char>& host, unsigned short port) {
    QX::MutexLock hold(sm_mutex);
    nameService(nullptr);
    sm_NShost = host;
    sm_NSport = port;
}

Endpoint& NetApp::getNSLocation(Endpoint& endpoint) {
    QX::MutexLock hold(sm_mutex);
    endpoint.host = sm_NShost;
    endpoint.port = sm_NSport;
    return endpoint;
}

const QXString<char>* NetApp::GetMsgClass() {
    static std::atomic<const QXString<char>*> cached{nullptr};
    const QXString<char>* value = cached.load(std::memory_order_acquire);
    if (!value) {
        QX::MutexLock hold(sm_mutex);
        value = UniqueString::Get("Net");
        cached.store(value, std::memory_order_release);
    }
    return value;
}

const QXString<char>* NetApp::GetMsgCommandConnectFailed() {
    static std::atomic<const QXString<char>*> cached{nullptr};
    const QXString<char>* value = cached.load(std::memory_order_acquire);
    if (!value) {
        QX::MutexLock hold(sm_mutex);
        value = UniqueString::Get("ConnectFailed");
        cached.store(value, std::memory_order_release);
    }
    return value;
}

INotificationReason& NetApp::GetNetworkStatusChangeReason() {
    static INotificationReason reason("NetworkStatusChange");
    return reason;
}
