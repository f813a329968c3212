// NetApp: the network's process-wide services, all static. It decides whether networking is usable, starts
// and stops it, creates the connection manager and the name-service client on demand, scans the machine's
// interfaces and chooses the local address the system advertises, holds the network, tunnel and
// content-delivery settings read from configuration, and translates socket error numbers into exception codes
// and texts. One recursive lock, sm_mutex, guards every setting.
//
// The hosts of a deployment (the development name server, the web-service host of the tunnel URIs, the
// default content-delivery host and the service-domain suffix) are settings of their own with built-in
// fallbacks of "127.0.0.1" or empty, so that an unconfigured program contacts no outside host.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "Net/Transport/HostList.h"
#include "Utils/Text/QXString.h"
#include "Utils/Threads/MNotificationSender.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/IException.h"

class AConfigFile;
class ConnectionManager;
class Endpoint;
class IVariant;
class ISocket;
class NameService;

class NetApp {
public:
    // 0 auto-detect, 1 always, 2 never.
    enum UseProxy : int32_t { kProxyAutoDetect = 0, kProxyAlways = 1, kProxyNever = 2 };

    struct ProxyConfig {
        QXString<char> protocol;
        QXString<char> host;
        QXString<char> user;
        QXString<char> password;
        int32_t port = 0;
        bool useSystemSettings = true;
        bool manual = false;
    };

    // The counts of one interface scan.
    struct InterfaceMetrics {
        int32_t seen = 0;
        int32_t usable = 0;
        int32_t pointToPoint = 0;
        int32_t loopback = 0;
        int32_t down = 0;
        int32_t zeroAddress = 0;
        int32_t discouraged = 0;
    };

    // The error number of a failed host-name lookup.
    static constexpr int kHostNotFound = 1;
    // The number that Linux error numbers without a row in the table are reported as: this plus the Linux
    // number, so that the original number stays visible and never reads as another row.
    static constexpr int kUnlistedErrorBase = 1000;
    // Addresses not chosen while scanning: the link-local block and the loopback address.
    static constexpr const char* kDiscouragedAddresses = "169.254.0.0/16, 127.0.0.1";

    // The text and exception code of a socket error number (the BSD numbering: 60 timed out, 54 connection
    // reset, 38 not a socket, ...). 0 returns false and leaves both untouched; every other number sets them
    // and returns true (3079 "Unknown socket error" for a number without a row).
    static bool getSockErrString(int error, QXString<char>& text, IException::Code& code);
    // The number in the table's numbering of a Linux error number (errno): ETIMEDOUT (110) gives 60,
    // ECONNRESET (104) 54, ENOTSOCK (88) 38, and so on by symbolic name. 0 stays 0; a number without a row
    // gives kUnlistedErrorBase plus the number.
    static int socketErrorNumber(int platformError);
    // The system's words for an error number of the table's numbering: the text of the Linux error it stands
    // for ("Connection refused", "Address already in use"), "Host not found" for a name that does not
    // resolve, the table's text for a number no Linux error gives.
    static std::string socketErrorText(int error);

    // Start-up: when realInit makes networking ready, one "NetworkStatusChange".
    static void init();
    static bool realInit();
    // Not ready (notifying when it was), then releases the name service, the connection manager and the test
    // socket.
    static void shutdown();
    static bool realShutdown();
    static void initializeOSNetworkingLayer();
    // Networking off for the rest of the run.
    static void disableNetwork();
    static bool ready();
    // Starts networking when enabled and not ready; when ready, rescans and answers whether an interface is
    // usable. A scan that leaves no local address falls back as getHostIPAddr does, so a ready network always
    // has an address.
    static bool checkNetState();
    static bool realCheckNetState();
    static bool pauseIfNotUsable();
    static bool resumeIfUsable();
    // Scans and chooses sm_hostip; true when an address was chosen.
    static bool getHostIPAddr();
    static bool realGetHostIPAddr(QXString<char>& report, InterfaceMetrics& metrics, HostList& discouraged,
                                  bool update);
    // Classifies one interface. Addresses in network byte order; each pointer may be null.
    static void categorizeByFlag(uint32_t flags, const unsigned int* address, const unsigned int* netmask,
                                 const unsigned int* broadcast, const char* name, QXString<char>& report,
                                 InterfaceMetrics& metrics, HostList& discouraged, bool update);

    static const QXString<char>& localHost();
    static QXString<char>& localHostIP();
    // The host of the manager's "*INTERNET" entry, sm_hostip when that is empty.
    static QXString<char> internetIP();
    // The manager, made on first use unless one was shut down (then null when none exists).
    static ConnectionManager* connMgr();
    // The name-service client, made on first use. Held by whoever uses it: a thread that asks it keeps it
    // alive while another replaces it or disables the network.
    static std::shared_ptr<NameService> nameService();
    // Installs a client (null allowed) in place of the previous one, which lives on with its users, and
    // clears the manager's interface cache.
    static void nameService(std::shared_ptr<NameService> service);
    static void nameService(const QXString<char>& host, unsigned short port);
    static Endpoint& getNSLocation(Endpoint& endpoint);

    static void ConfigureNetwork(AConfigFile& config, const QXString<char>& section,
                                 const IVariant& defaultNSHost);
    static void ConfigureProxy(AConfigFile& config, const QXString<char>& section);
    // The same; "ProxyPassword" of "Proxy" comes from `secrets`, the enciphered configuration (null: none).
    // "TunnelCAFile" of `section` names the certificates that the tunnel's server is checked against instead
    // of the system's store.
    static void ConfigureProxy(AConfigFile& config, const QXString<char>& section, AConfigFile* secrets);
    static void ConfigureCDN(AConfigFile& config, const QXString<char>& section,
                             const QXString<char>& productionNSHost);
    static void UseSendProxy(UseProxy mode);
    static void SetSendProxyURI(const QXString<char>& uri);
    // Settles auto-detection to 2 (never).
    static bool AutoDetectSendProxy();

    static const QXString<char>* GetMsgClass();
    static const QXString<char>* GetMsgCommandConnectFailed();
    static INotificationReason& GetNetworkStatusChangeReason();

    // Everything back to the values before any configuration or start-up (for a new configuration and for
    // tests); networking must be shut down first.
    static void resetSettings();

    static QX::Mutex sm_mutex;
    static bool sm_enabled;
    static bool sm_osNetInitDone;
    // Read by server and worker threads (ready()) while the main thread starts or stops networking, and set
    // directly by programs that run a connection manager of their own: atomic, so that no such write races a
    // reader. The start-up and shutdown sequences still hold sm_mutex around their read-and-change.
    static std::atomic<bool> sm_ready;
    static int32_t sm_netLevel;
    static std::unique_ptr<ISocket> sm_testSock;
    static std::unique_ptr<ConnectionManager> sm_connMgr;
    static std::shared_ptr<NameService> sm_ns;
    static QXString<char> sm_NShost;
    static uint16_t sm_NSport;
    static QXString<char> sm_host;
    static QXString<char> sm_hostip;
    static std::list<QXString<char>> sm_iplist;
    static bool sm_allowNSFailShutdown;
    static int32_t sm_AlwaysUseListenProxy;
    static int32_t sm_AlwaysUseSendProxy;
    static QXString<char> sm_sendProxyURI;
    static ProxyConfig sm_ProxyConfig;
    static bool sm_useHTTPForDownloadOnly;
    static bool sm_useCDN;
    static QXString<char> sm_cdnDomain;
    static bool sm_useCDNForUpdate;
    static bool sm_allowPeering;
    static bool sm_allowAutomation;
    static bool sm_allowRemoteConnect;
    // Assets come from pack files (compiled script classes among them); on by default.
    static std::atomic<bool> sm_usePackFiles;
    static bool sm_loadSdfRouting;
    static bool sm_fetchLatestManifest;
    static QXString<char> sm_packFileVersion;
    static MTNotificationSender notifier;

    // Deployment hosts: the default name-server host (sm_NShost's value before "NSHost" is read), and
    // "WebServiceHost" (ConfigureProxy), "DefaultCDNHost" and "CDNDomainSuffix" (ConfigureCDN) of the
    // section given to the Configure operations.
    static QXString<char> sm_devNSHost;
    static QXString<char> sm_webServiceHost;
    static QXString<char> sm_defaultCDNHost;
    static QXString<char> sm_cdnDomainSuffix;
    // "TunnelCAFile": a PEM file of certificate authorities for the tunnel's https server; empty for the
    // system's store.
    static QXString<char> sm_tunnelCAFile;
};
