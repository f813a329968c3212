// NetApp: its settings, and the configuration of the name server, threads, tunnel and content-delivery host.
#include "Net/Client/NameService.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/ISocket.h"
#include "Net/Transport/NetApp.h"
#include "Utils/Config/AConfigFile.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IVariant.h"

namespace {

// Defines NetApp's shared settings and fills them from a configuration, one area at a time: name
// server and threads, then tunnel and proxy, then content delivery. The order of calls matters:
// the tunnel and content-delivery steps both read the name-server host that ConfigureNetwork
// stores, and ConfigureProxy takes one of its defaults from the sm_useCDN that ConfigureCDN sets.
// The NetApp methods that change settings do so under sm_mutex and call one another while holding
// it, so the mutex has to be one that its holder can lock again.
constexpr const char* kNetAppDefaultHost = "127.0.0.1";
constexpr const char* kNetAppProxySection = "Proxy";

// The tunnel runs over https; plain http is accepted only to this machine (NetProxy refuses the rest).
QXString<char> netAppDefaultSendProxyURI(const QXString<char>& webServiceHost) {
    // ConfigureProxy rebuilds this text for the previous host to tell whether the stored address
    // is still the default, so the form must stay the same wherever it is made.
    return QXString<char>("https://") + webServiceHost + "/ws/";
}

// "always" 1, "never" 2, anything else 0, without regard to case.
int32_t netAppProxyMode(const QXString<char>& word) {
    // A misspelt word such as "nevr" ends as auto-detect, not as never, so ConfigureProxy then
    // goes on to work out a tunnel address.
    if (word.compareTo("always") == 0)
        return NetApp::kProxyAlways;
    if (word.compareTo("never") == 0)
        return NetApp::kProxyNever;
    return NetApp::kProxyAutoDetect;
}

// The name-server host up to its first "."; empty when it has none.
QXString<char> netAppEnvironmentLabel(const QXString<char>& nsHost) {
    const size_t dot = nsHost.find('.');
    return dot == QXString<char>::npos ? QXString<char>() : QXString<char>(nsHost.substr(0, dot));
}

QXString<char> netAppConfigText(AConfigFile& config, const QXString<char>& section, const char* key,
                                const IVariant& def) {
    return config.findValue(section, key, def, false).toString();
}

// "ProxyPassword" of "Proxy": from the enciphered configuration; a value in the clear configuration is still
// used, with a warning that names the key (never the value).
QXString<char> netAppProxyPassword(AConfigFile& config, AConfigFile* secrets) {
    QXString<char> password;
    // The ConfigureProxy overload without a secrets argument passes null, which leaves the clear
    // configuration as the only source.
    if (secrets)
        password = netAppConfigText(*secrets, kNetAppProxySection, "ProxyPassword", "");
    // Read even when the enciphered password was found, so that the warning appears as long as the
    // clear key remains.
    const QXString<char> clear = netAppConfigText(config, kNetAppProxySection, "ProxyPassword", "");
    if (!clear.empty()) {
        QX_LOG(AppLog::kWarning, "Net", "NetApp", "ConfigureProxy",
               "The key ProxyPassword of section " << kNetAppProxySection
                                                   << " is stored in the clear; keep it in the enciphered "
                                                      "configuration instead");
        // The enciphered password wins; the clear one only fills a gap.
        if (password.empty())
            password = clear;
    }
    return password;
}

// Whether `value` of `key` is a port number (1 to 65535); a value that is not is reported by its section and
// key, and the caller keeps the default.
bool netAppIsPort(int32_t value, const QXString<char>& section, const char* key) {
    // The test is made on the 32-bit value, before the caller narrows it: 70000 cast to uint16_t
    // would quietly become 4464.
    if (value >= 1 && value <= 65535)
        return true;
    QX_LOG(AppLog::kWarning, "Net", "NetApp", "Configure",
           "Setting [" << section << "] " << key << " refused (not a port number); the default is kept");
    return false;
}

} // namespace

QX::Mutex NetApp::sm_mutex;
bool NetApp::sm_enabled = true;
bool NetApp::sm_osNetInitDone = false;
std::atomic<bool> NetApp::sm_ready{false};
int32_t NetApp::sm_netLevel = 0;
std::unique_ptr<ISocket> NetApp::sm_testSock;
// Owned here, but shutdown retires the manager instead of destroying it, because other threads may
// still hold a plain pointer to it.
std::unique_ptr<ConnectionManager> NetApp::sm_connMgr;
// Made on first use by nameService() from sm_NShost and sm_NSport, so a change of either has to
// drop the existing client.
std::shared_ptr<NameService> NetApp::sm_ns;
QXString<char> NetApp::sm_devNSHost = kNetAppDefaultHost;
QXString<char> NetApp::sm_webServiceHost = kNetAppDefaultHost;
QXString<char> NetApp::sm_defaultCDNHost;
QXString<char> NetApp::sm_cdnDomainSuffix;
QXString<char> NetApp::sm_tunnelCAFile;
QXString<char> NetApp::sm_NShost = kNetAppDefaultHost;
uint16_t NetApp::sm_NSport = 12500;
QXString<char> NetApp::sm_host = "localhost";
QXString<char> NetApp::sm_hostip = "127.0.0.1";
// The candidate addresses of the last interface scan; sm_hostip is chosen from among them.
std::list<QXString<char>> NetApp::sm_iplist;
// While false, a loopback interface that is up counts as usable and joins sm_iplist; while true,
// the scan leaves it out of both.
bool NetApp::sm_allowNSFailShutdown = false;
int32_t NetApp::sm_AlwaysUseListenProxy = NetApp::kProxyNever;
int32_t NetApp::sm_AlwaysUseSendProxy = NetApp::kProxyNever;
QXString<char> NetApp::sm_sendProxyURI = netAppDefaultSendProxyURI(kNetAppDefaultHost);
NetApp::ProxyConfig NetApp::sm_ProxyConfig;
bool NetApp::sm_useHTTPForDownloadOnly = false;
bool NetApp::sm_useCDN = false;
QXString<char> NetApp::sm_cdnDomain;
bool NetApp::sm_useCDNForUpdate = false;
bool NetApp::sm_allowPeering = false;
bool NetApp::sm_allowAutomation = false;
bool NetApp::sm_allowRemoteConnect = false;
std::atomic<bool> NetApp::sm_usePackFiles{true};
bool NetApp::sm_loadSdfRouting = false;
bool NetApp::sm_fetchLatestManifest = true;
QXString<char> NetApp::sm_packFileVersion = "unknown";
MTNotificationSender NetApp::notifier;

// Restores the settings only: the test socket, the connection manager, the name-service client and
// sm_osNetInitDone stay as they are. With sm_ready false, the next init scans the interfaces again
// but does not repeat the socket layer's set-up. No status notice is sent.
void NetApp::resetSettings() {
    QX::MutexLock hold(sm_mutex);
    sm_enabled = true;
    sm_ready = false;
    sm_netLevel = 0;
    sm_devNSHost = kNetAppDefaultHost;
    sm_webServiceHost = kNetAppDefaultHost;
    sm_defaultCDNHost.clear();
    sm_cdnDomainSuffix.clear();
    sm_NShost = sm_devNSHost;
    sm_NSport = NameService::defaultPort;
    sm_host = "localhost";
    sm_hostip = "127.0.0.1";
    sm_iplist.clear();
    sm_allowNSFailShutdown = false;
    sm_AlwaysUseListenProxy = kProxyNever;
    sm_AlwaysUseSendProxy = kProxyNever;
    // Has to follow the reset of sm_webServiceHost, since the address is built from it.
    sm_sendProxyURI = netAppDefaultSendProxyURI(sm_webServiceHost);
    sm_ProxyConfig = ProxyConfig();
    sm_tunnelCAFile.clear();
    sm_useHTTPForDownloadOnly = false;
    sm_useCDN = false;
    sm_cdnDomain.clear();
    sm_useCDNForUpdate = false;
    sm_allowPeering = sm_allowAutomation = sm_allowRemoteConnect = false;
    sm_usePackFiles = true;
    sm_loadSdfRouting = false;
    sm_fetchLatestManifest = true;
    sm_packFileVersion = "unknown";
    ConnectionManager::sm_maxThreads = -1;
    ConnectionManager::sm_minThreads = -1;
    ConnectionManager::sm_bUseOverlapped = false;
}

void NetApp::ConfigureNetwork(AConfigFile& config, const QXString<char>& section,
                              const IVariant& defaultNSHost) {
    QX::MutexLock hold(sm_mutex);
    // The current value is passed as the default, so a configuration without the key leaves the
    // setting alone; the thread settings below work the same way.
    sm_allowNSFailShutdown =
        config.findValue(section, "AllowNSShutdown", sm_allowNSFailShutdown, false).toBool();
    const QXString<char> host = config.findValue(section, "NSHost", defaultNSHost, false).toString();
    const int32_t configuredPort =
        config.findValue(section, "NSPort", static_cast<int>(NameService::defaultPort), false).toInt32();
    uint16_t port = NameService::defaultPort;
    if (netAppIsPort(configuredPort, section, "NSPort"))
        port = static_cast<uint16_t>(configuredPort);
    // Drops the present client before storing the address, so the next nameService() call builds
    // one for the new host and port. A refused NSPort such as 70000 arrives here as
    // NameService::defaultPort.
    nameService(host, port);
    ConnectionManager::sm_maxThreads =
        config.findValue(section, "MaxThreads", ConnectionManager::sm_maxThreads.load(), false).toInt32();
    ConnectionManager::sm_bUseOverlapped =
        config.findValue(section, "UseOverlappedIO", ConnectionManager::sm_bUseOverlapped.load(), false)
            .toBool();
}

void NetApp::ConfigureProxy(AConfigFile& config, const QXString<char>& section) {
    ConfigureProxy(config, section, nullptr);
}

void NetApp::ConfigureProxy(AConfigFile& config, const QXString<char>& section, AConfigFile* secrets) {
    QX::MutexLock hold(sm_mutex);
    sm_tunnelCAFile = netAppConfigText(config, section, "TunnelCAFile", sm_tunnelCAFile);
    // The default tunnel address is made of the web-service host: a configured host moves it along, unless
    // the address was set to another one already.
    const QXString<char> previousHost = sm_webServiceHost;
    sm_webServiceHost = netAppConfigText(config, section, "WebServiceHost", sm_webServiceHost);
    if (sm_webServiceHost != previousHost && sm_sendProxyURI == netAppDefaultSendProxyURI(previousHost))
        sm_sendProxyURI = netAppDefaultSendProxyURI(sm_webServiceHost);
    sm_AlwaysUseListenProxy = netAppProxyMode(netAppConfigText(config, section, "UseListenProxy", "never"));
    UseSendProxy(
        static_cast<UseProxy>(netAppProxyMode(netAppConfigText(config, section, "UseSendProxy", "never"))));

    const bool useSystem = config.findValue(kNetAppProxySection, "UseSystemSettings", true, false).toBool();
    const bool manual = config.findValue(kNetAppProxySection, "UseManualSettings", false, false).toBool();
    // Starts from the current settings, so without manual mode the stored host, port, user and
    // password survive and only the two flags change.
    ProxyConfig proxy = sm_ProxyConfig;
    if (manual) {
        proxy.protocol = netAppConfigText(config, kNetAppProxySection, "ProxyProtocol", "http");
        proxy.host = netAppConfigText(config, kNetAppProxySection, "ProxyHost", "");
        const int32_t proxyPort = config.findValue(kNetAppProxySection, "ProxyPort", 0, false).toInt32();
        // Zero is the default for a missing key and passes without a warning; 70000 is reported
        // and becomes 0.
        proxy.port =
            proxyPort == 0 || netAppIsPort(proxyPort, kNetAppProxySection, "ProxyPort") ? proxyPort : 0;
        proxy.user = netAppConfigText(config, kNetAppProxySection, "ProxyUsername", "");
        proxy.password = netAppProxyPassword(config, secrets);
    }
    // Manual settings take precedence: with both keys true, only manual is set. With both false,
    // neither is.
    proxy.useSystemSettings = useSystem && !manual;
    proxy.manual = manual;
    sm_ProxyConfig = proxy;

    // Depends on the send mode stored just above and on sm_useCDN, so content delivery has to be
    // configured earlier for this default to reflect it.
    const bool downloadOnlyDefault = sm_useCDN && sm_AlwaysUseSendProxy != kProxyAlways;
    sm_useHTTPForDownloadOnly =
        config.findValue(section, "UseHTTPForDownloadOnly", downloadOnlyDefault, false).toBool();

    // Leaves sm_sendProxyURI as it stands, including a default moved to the new host above.
    if (sm_AlwaysUseSendProxy == kProxyNever || sm_useHTTPForDownloadOnly)
        return;
    // The address is sought in the given section, then in "Proxy", then derived from the
    // name-server host, and last taken from the current setting.
    QXString<char> uri = netAppConfigText(config, section, "SendProxyURI", "");
    if (uri.empty())
        uri = netAppConfigText(config, kNetAppProxySection, "SendProxyURI", "");
    if (uri.empty()) {
        const QXString<char> label = netAppEnvironmentLabel(sm_NShost);
        if (label == "dev" || label == "qa" || label == "iosprod")
            uri = QXString<char>("https://") + sm_webServiceHost + "/ws" + label + "/";
        else
            uri = sm_sendProxyURI;
    }
    if (uri.empty() || uri.back() != '/')
        uri += "/";
    SetSendProxyURI(uri);
}

void NetApp::ConfigureCDN(AConfigFile& config, const QXString<char>& section,
                          const QXString<char>& productionNSHost) {
    QX::MutexLock hold(sm_mutex);
    sm_defaultCDNHost = netAppConfigText(config, section, "DefaultCDNHost", sm_defaultCDNHost);
    sm_cdnDomainSuffix = netAppConfigText(config, section, "CDNDomainSuffix", sm_cdnDomainSuffix);
    sm_useCDN = config.findValue(section, "UseCDN", false, false).toBool();
    // Returns with sm_cdnDomain untouched, so sm_useCDN has to be checked before the domain is
    // used.
    if (!sm_useCDN)
        return;
    sm_cdnDomain = netAppConfigText(config, section, "CDNDomain", "");
    if (sm_cdnDomain.empty()) {
        // An explicit CDNDomain wins; otherwise the production name server selects the default
        // host, and other servers get a name made from their label.
        if (sm_NShost.compareTo(productionNSHost) == 0) {
            sm_cdnDomain = sm_defaultCDNHost;
        } else {
            const QXString<char> label = netAppEnvironmentLabel(sm_NShost);
            // Label "qa" with suffix ".example.net" gives "cdn-qa.example.net"; the suffix must
            // bring its own dot.
            if (!label.empty())
                sm_cdnDomain = QXString<char>("cdn-") + label + sm_cdnDomainSuffix;
        }
    }
    // Keeps the rule that content delivery is on only with a domain: name server "localhost" has
    // no label, so without a CDNDomain it is switched off unless that is the production host and a
    // default host is set.
    if (sm_cdnDomain.empty())
        sm_useCDN = false;
}

void NetApp::UseSendProxy(UseProxy mode) {
    QX::MutexLock hold(sm_mutex);
    // Held as an integer because a caller can cast any number to UseProxy; a value outside the
    // three modes is logged and treated as auto-detect.
    int32_t value = mode;
    if (value != kProxyAutoDetect && value != kProxyAlways && value != kProxyNever) {
        QX_LOG(AppLog::kError, "Net", "NetApp", "UseSendProxy",
               "Unknown ENUM: Setting UseSendProxy to autodetect");
        value = kProxyAutoDetect;
    }
    // An unchanged mode returns before the log lines, so repeated configuration reports only real
    // changes.
    if (value == sm_AlwaysUseSendProxy)
        return;
    sm_AlwaysUseSendProxy = value;
    if (value == kProxyAutoDetect)
        QX_LOG(AppLog::kInfo, "Net", "NetApp", "UseSendProxy", "Setting UseSendProxy to autodetect");
    else if (value == kProxyAlways)
        QX_LOG(AppLog::kInfo, "Net", "NetApp", "UseSendProxy", "Setting UseSendProxy to always");
    else
        QX_LOG(AppLog::kInfo, "Net", "NetApp", "UseSendProxy", "Setting UseSendProxy to never");
}

// Stores the text exactly as given; ConfigureProxy adds the final slash before calling, so other
// callers must supply it themselves.
void NetApp::SetSendProxyURI(const QXString<char>& uri) {
    QX::MutexLock hold(sm_mutex);
    if (uri == sm_sendProxyURI)
        return;
    sm_sendProxyURI = uri;
    QX_LOG(AppLog::kInfo, "Net", "NetApp", "SetSendProxyURI", "Setting send proxy URI to " << uri);
}

// Probes nothing: it settles the mode on never, whatever it was before, and the result is true in
// every case.
bool NetApp::AutoDetectSendProxy() {
    UseSendProxy(kProxyNever);
    return true;
}
