// NetProxy: the SOAP tunnel. Where the installation may not open its own connections to the servers, a
// tunnelled Request travels as base64 inside the one operation ("QXRequest") of the server's web service, a
// SOAP 1.2 call over https, and the operation's result carries the reply's complete wire form.
//
// Each thread has its own proxy (created by its first tunnelled request, kept until cleanup), with its own
// HTTP connection kept open between calls. The endpoint (NetApp::sm_sendProxyURI) and the HTTP-proxy settings
// (NetApp::sm_ProxyConfig: manual settings, or the system's from the environment) are fixed when the proxy is
// made. The server's certificate and host name are checked against the system's store or the file named by
// "TunnelCAFile"; plain http is refused (3078) for any host but this machine. Connecting waits at most
// kConnectTimeout seconds, sending and receiving the request's time-out (kDefaultTimeout when it has none),
// and a response larger than maxResponseLength() is refused. The SOAP machinery is gSOAP's, kept inside
// NetProxy.cpp.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <map>
#include <memory>

#include "Utils/Text/QXString.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/SmartBody.h"

class Request;
class NetProxyBinding;

class NetProxy : public SmartBody {
public:
    static constexpr int kConnectTimeout = 8;
    static constexpr int kDefaultTimeout = 8;

    // A proxy for the current send-proxy URI and proxy settings.
    NetProxy();
    ~NetProxy() override;

    // Tunnels a finalised request through the calling thread's proxy; a two-way request holds the reply on
    // return. IException 3078 with the SOAP layer's text for any failure of the call.
    static void Invoke(Request& request);
    // The calling thread's proxy, made on first use.
    static SmartPointer<NetProxy> instance();
    // Drops every proxy; the next request of each thread makes a new one with the settings then in force.
    static void cleanup();

    // One SOAP call on this proxy.
    void InvokeRequest(Request& request);

    // Reads `httpResponse` (a complete HTTP response to a tunnelled call, as the service would send it) into
    // `request` as InvokeRequest does after sending, through the SOAP layer's receive callback; nothing is
    // sent. For tests and fuzzing.
    static void readResponse(Request& request, const ByteString& httpResponse);

    // The largest response accepted: the base64 of the largest message (Request::sm_maxMessageSize) and room
    // for its envelope.
    static uint64_t maxResponseLength();

    const QXString<char>& endpoint() const noexcept { return m_endpoint; }
    const QXString<char>& proxyHost() const noexcept { return m_proxyHost; }
    uint16_t proxyPort() const noexcept { return m_proxyPort; }
    const QXString<char>& proxyUser() const noexcept { return m_proxyUser; }

private:
    void finishCall(int status, void* response, Request& request, bool replyExpected);
    void prepareTransport(Request& request);
    // The text of the last call's failure; frees what the call allocated.
    QXString<char> faultText();

    std::unique_ptr<NetProxyBinding> m_binding;
    QXString<char> m_endpoint;
    QXString<char> m_proxyHost;
    QXString<char> m_proxyUser;
    QXString<char> m_proxyPassword;
    uint16_t m_proxyPort = 0;
    QXString<char> m_caFile;
    bool m_transportReady = false;

    static std::map<pthread_t, SmartPointer<NetProxy>> sm_instances;
    static QX::Mutex sm_mutex;
};
