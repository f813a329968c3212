#include "Net/Client/NetProxy.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>
#include <string>

#include "Net/Transport/NetApp.h"
#include "Net/Wire/ByteCopy.h"
#include "Net/Wire/Request.h"
#include "Net/Wire/RequestTunnel.h"
#include "Platform/SystemProxy.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/ByteOrder.h"
#include "Utils/Threads/Thread.h"
#include "Utils/Values/IException.h"
#include "WSNetWSNetSoap12Proxy.h"

// The namespaces of every envelope the tunnel sends, in the service's order; on input the two XML Schema
// namespaces are accepted with any year, and a SOAP 1.1 envelope is read too (for its faults). gSOAP's
// runtime refers to this table by this name.
SOAP_NMAC struct Namespace namespaces[] = {
    {"SOAP-ENV", "http://www.w3.org/2003/05/soap-envelope", "http://schemas.xmlsoap.org/soap/envelope/",
     nullptr},
    {"SOAP-ENC", "http://www.w3.org/2003/05/soap-encoding", "http://schemas.xmlsoap.org/soap/encoding/",
     nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"ns1", "http://www.orrindal.net/ws/WSNetSoap", nullptr, nullptr},
    {"Orrindal", "http://www.orrindal.net/ws", nullptr, nullptr},
    {"ns2", "http://www.orrindal.net/ws/WSNetSoap12", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr}};

// The generated client binding with input and output mode 17 (keep-alive and buffered output, so that the
// envelope is measured for its Content-Length before it is sent) and the namespace table above. A canned
// response, when set, is what the receive callback reads instead of the socket.
class NetProxyBinding : public WSNetSoap12Proxy {
public:
    NetProxyBinding() : WSNetSoap12Proxy(SOAP_IO_KEEPALIVE | SOAP_IO_BUFFER) {
        soap_set_namespaces(this, ::namespaces);
        connect_timeout = NetProxy::kConnectTimeout;
        send_timeout = NetProxy::kDefaultTimeout;
        recv_timeout = NetProxy::kDefaultTimeout;
        recv_maxlength = NetProxy::maxResponseLength();
        user = this;
        m_parseHeader = fparsehdr;
        fparsehdr = &NetProxyBinding::parseHeader;
    }

    void useCannedResponse(const ByteString& response) {
        m_canned = &response;
        m_cannedPosition = 0;
        frecv = &NetProxyBinding::readCanned;
    }

private:
    // A response's header lines go to the SOAP runtime's own reader, but for a Content-Length that is not a
    // plain decimal number (the runtime takes a negative one as a length near 2^64 and asks for that much
    // memory), refused as a response of a wrong length; and one larger than any response the tunnel takes is
    // handed on as one byte over that limit (for an error status the runtime reads the body into memory of the
    // stated length whatever its limit), which the runtime refuses as it refuses any response over its limit.
    // The key is matched as the runtime matches it (its tag comparison, which takes any character for the
    // hyphen).
    static int parseHeader(struct soap* context, const char* key, const char* value) {
        auto* self = static_cast<NetProxyBinding*>(context->user);
        if (key && value && !soap_tag_cmp(key, "Content-Length")) {
            const char* digit = value;
            while (*digit == ' ' || *digit == '\t')
                ++digit;
            if (*digit < '0' || *digit > '9')
                return SOAP_LENGTH;
            const uint64_t most = NetProxy::maxResponseLength();
            uint64_t length = 0;
            if (std::from_chars(digit, digit + std::strlen(digit), length).ec != std::errc() || length > most)
                return self->m_parseHeader(context, key, std::to_string(most + 1).c_str());
        }
        return self->m_parseHeader(context, key, value);
    }

    static size_t readCanned(struct soap* context, char* buffer, size_t length) {
        auto* self = static_cast<NetProxyBinding*>(context->user);
        const size_t left = self->m_canned->size() - self->m_cannedPosition;
        const size_t n = std::min(left, length);
        if (n)
            std::memcpy(buffer, self->m_canned->data() + self->m_cannedPosition, n);
        self->m_cannedPosition += n;
        return n;
    }

    const ByteString* m_canned = nullptr;
    size_t m_cannedPosition = 0;
    int (*m_parseHeader)(struct soap*, const char*, const char*) = nullptr;
};

namespace {

// The SOAP tunnel in the invocation's hook, installed when the program starts.
class NetProxyTunnel : public RequestTunnel {
public:
    void invoke(Request& request) override { NetProxy::Invoke(request); }
};
NetProxyTunnel s_netProxyTunnel;
const bool s_netProxyTunnelInstalled = (RequestTunnel::install(&s_netProxyTunnel), true);

std::once_flag s_netProxySslInit;

struct NetProxyUri {
    std::string scheme;
    std::string host;
};

// Scheme (lower case) and host of `uri`; the host without brackets and port.
NetProxyUri netProxySplitUri(const std::string& uri) {
    NetProxyUri parts;
    const size_t colon = uri.find("://");
    if (colon == std::string::npos)
        return parts;
    parts.scheme = uri.substr(0, colon);
    std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string authority = uri.substr(colon + 3, uri.find_first_of("/?#", colon + 3) - (colon + 3));
    if (const size_t at = authority.rfind('@'); at != std::string::npos)
        authority = authority.substr(at + 1);
    if (!authority.empty() && authority[0] == '[') {
        parts.host = authority.substr(1, authority.find(']') - 1);
        return parts;
    }
    parts.host = authority.substr(0, authority.find(':'));
    return parts;
}

// 127.0.0.0/8 written as four decimal numbers, "::1" or "localhost".
bool netProxyIsLoopback(const std::string& host) {
    if (host == "::1" || host == "localhost")
        return true;
    int parts = 0;
    size_t start = 0;
    while (start <= host.size()) {
        size_t dot = host.find('.', start);
        if (dot == std::string::npos)
            dot = host.size();
        const std::string piece = host.substr(start, dot - start);
        if (piece.empty() || piece.size() > 3 || piece.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(piece) > 255)
            return false;
        if (parts == 0 && piece != "127")
            return false;
        ++parts;
        start = dot + 1;
    }
    return parts == 4;
}

} // namespace

std::map<pthread_t, SmartPointer<NetProxy>> NetProxy::sm_instances;
QX::Mutex NetProxy::sm_mutex;

uint64_t NetProxy::maxResponseLength() {
    const uint64_t message = Request::sm_maxMessageSize;
    return (message + 2) / 3 * 4 + 64 * 1024;
}

NetProxy::NetProxy() : m_binding(std::make_unique<NetProxyBinding>()) {
    m_endpoint = NetApp::sm_sendProxyURI;
    m_caFile = NetApp::sm_tunnelCAFile;
    m_binding->soap_endpoint = m_endpoint.c_str();
    const NetApp::ProxyConfig config = NetApp::sm_ProxyConfig;
    if (config.manual) {
        m_proxyHost = config.host;
        m_proxyUser = config.user;
        m_proxyPassword = config.password;
        m_proxyPort = static_cast<uint16_t>(config.port);
        QX_LOG(AppLog::kInfo, "Net", "NetProxy", "NetProxy",
               "Using proxy (from local config) host = " << m_proxyHost << ", port = " << m_proxyPort);
    } else if (config.useSystemSettings) {
        const NetProxyUri target = netProxySplitUri(std::string(m_endpoint));
        Platform::SystemProxy system;
        std::string variable;
        switch (Platform::systemProxyFor(target.scheme, target.host, system, variable)) {
        case Platform::SystemProxyResult::kFound:
            m_proxyHost = system.host.c_str();
            m_proxyPort = system.port;
            m_proxyUser = system.user.c_str();
            m_proxyPassword = system.password.c_str();
            break;
        case Platform::SystemProxyResult::kMalformed:
            QX_LOG(AppLog::kWarning, "Net", "NetProxy", "NetProxy",
                   "Ignoring the environment variable " << variable.c_str()
                                                        << ": it is not [user:pass@]host:port");
            break;
        case Platform::SystemProxyResult::kNone:
            break;
        }
        QX_LOG(AppLog::kInfo, "Net", "NetProxy", "NetProxy",
               "Using proxy (from system) host = " << m_proxyHost << ", port = " << m_proxyPort);
    }
    if (!m_proxyHost.empty()) {
        m_binding->proxy_host = m_proxyHost.c_str();
        m_binding->proxy_port = m_proxyPort;
        m_binding->proxy_userid = m_proxyUser.empty() ? nullptr : m_proxyUser.c_str();
        m_binding->proxy_passwd = m_proxyUser.empty() ? nullptr : m_proxyPassword.c_str();
    }
}

NetProxy::~NetProxy() {
    m_binding->destroy();
    soap_end(m_binding.get());
    soap_closesock(m_binding.get());
    QX_LOG(AppLog::kDebug, "Net", "NetProxy", "~NetProxy", "Deleting proxy");
    // The password is wiped before its memory is given back.
    std::fill(m_proxyPassword.begin(), m_proxyPassword.end(), '\0');
}

SmartPointer<NetProxy> NetProxy::instance() {
    QX::MutexLock hold(sm_mutex);
    const pthread_t id = QX::Thread::currentThreadID();
    auto found = sm_instances.find(id);
    if (found != sm_instances.end())
        return found->second;
    SmartPointer<NetProxy> proxy(new NetProxy());
    QX_LOG(AppLog::kDebug, "Net", "NetProxy", "instance",
           "Creating a new NetProxy for thread id = " << static_cast<unsigned long>(id));
    sm_instances[id] = proxy;
    return proxy;
}

void NetProxy::cleanup() {
    std::map<pthread_t, SmartPointer<NetProxy>> dropped;
    {
        QX::MutexLock hold(sm_mutex);
        dropped.swap(sm_instances);
    }
    // The proxies go (when no call holds them) outside the lock: their destructors log.
}

void NetProxy::Invoke(Request& request) {
    SmartPointer<NetProxy> proxy = instance();
    if (!proxy)
        throw IException(IException::netNotInitialized, "NetProxy instance not loaded.");
    proxy->InvokeRequest(request);
}

void NetProxy::prepareTransport(Request& request) {
    const NetProxyUri target = netProxySplitUri(std::string(m_endpoint));
    if (target.scheme == "http") {
        if (!netProxyIsLoopback(target.host))
            throw IException(IException::kNetIncomplete,
                             QXString<char>("Refusing plain http to ") + target.host.c_str() +
                                 ": the tunnel uses https to every host but this machine");
    } else if (target.scheme != "https") {
        throw IException(IException::kNetIncomplete, QXString<char>("Not a tunnel URI: ") + m_endpoint);
    } else if (!m_transportReady) {
        std::call_once(s_netProxySslInit, [] { soap_ssl_init(); });
        // Server authentication and the host-name check are on; the system's store unless a file is named.
        if (soap_ssl_client_context(m_binding.get(), SOAP_SSL_DEFAULT, nullptr, nullptr,
                                    m_caFile.empty() ? nullptr : m_caFile.c_str(), nullptr,
                                    nullptr) != SOAP_OK) {
            throw IException(IException::kNetIncomplete, faultText());
        }
        m_transportReady = true;
    }
    const int timeout = request.timeout() > 0 ? request.timeout() : kDefaultTimeout;
    m_binding->send_timeout = timeout;
    m_binding->recv_timeout = timeout;
}

QXString<char> NetProxy::faultText() {
    // A received fault's text (the SOAP 1.2 reason, the SOAP 1.1 fault string); for a local error, the SOAP
    // layer's description of it.
    const char* text = m_binding->soap_fault_string();
    if (!text || !*text) {
        soap_set_fault(m_binding.get());
        text = m_binding->soap_fault_string();
    }
    QXString<char> message = text && *text ? text : "Error while getting response";
    if (const char* detail = m_binding->soap_fault_detail();
        detail && *detail && m_binding->error != SOAP_FAULT)
        message += QXString<char>(": ") + detail;
    m_binding->destroy();
    return message;
}

void NetProxy::InvokeRequest(Request& request) {
    const bool replyExpected = request.replyExpected();
    prepareTransport(request);
    ByteCopy bytes;
    request.rawData(bytes);
    xsd__base64Binary input;
    input.soap_default(m_binding.get());
    input.__ptr = bytes.data();
    input.__size = static_cast<int>(bytes.size());
    _Orrindal__QXRequest call;
    call.soap_default(m_binding.get());
    call.input = &input;
    _Orrindal__QXRequestResponse response;
    response.soap_default(m_binding.get());
    const int status = m_binding->QXRequest(&call, response);
    finishCall(status, &response, request, replyExpected);
}

void NetProxy::finishCall(int status, void* responseObject, Request& request, bool replyExpected) {
    auto& response = *static_cast<_Orrindal__QXRequestResponse*>(responseObject);
    if (status != SOAP_OK) {
        throw IException(IException::kNetIncomplete, faultText());
    }
    const xsd__base64Binary* result = response.QXRequestResult;
    if (!result || !result->__ptr || result->__size <= 0) {
        m_binding->destroy();
        // A two-way call needs its reply; a one-way call is complete without one.
        if (replyExpected)
            throw IException(IException::kNetIncomplete, "Error while getting response");
        return;
    }
    if (!replyExpected) {
        m_binding->destroy();
        return;
    }
    MemStorage reply(true);
    reply.Write(result->__ptr, static_cast<unsigned>(result->__size));
    reply.Seek(0, IFile::SeekStart);
    m_binding->destroy();
    request.reset();
    try {
        request.swapMemory(reply, ByteOrder(ByteOrder::sm_hostByteOrder));
    } catch (const IException& e) {
        throw IException(IException::kNetIncomplete,
                         QXString<char>("Error while getting response: ") + e.message());
    }
}

void NetProxy::readResponse(Request& request, const ByteString& httpResponse) {
    NetProxy proxy;
    proxy.m_binding->useCannedResponse(httpResponse);
    const bool replyExpected = request.replyExpected();
    _Orrindal__QXRequestResponse response;
    response.soap_default(proxy.m_binding.get());
    const int status = proxy.m_binding->recv_QXRequest(response);
    proxy.finishCall(status, &response, request, replyExpected);
}
