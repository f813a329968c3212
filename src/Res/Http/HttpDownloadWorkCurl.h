// HttpDownloadWorkCurl: the HTTP download work item over the platform's HTTP client (libcurl, through
// Platform/HttpGet.h). One HTTP/1.1 GET with the header "User-Agent" (m_userAgent), redirects followed (at
// most 10, http and https only, never from https to http), TLS peers and host names verified (the system's CA
// store or m_caFile), and the proxy of the network settings: the manual proxy for http and https alike, else
// the environment's (http_proxy, https_proxy, no_proxy) when the settings use the system's, else none.
//
// Timing: when no byte of a response arrives within 10 s the transfer ends with an empty m_error and an empty
// body, after the warning "Stopping after max numTimes = 1000 for <path>"; once bytes flow, below 1 byte/s
// for 30 s fails it with "Stream not open or error (...)"; an interrupt (Work::interrupt) ends it within a
// second. An interrupted, stopped or oversized transfer leaves no partial body behind in m_output.
//
// Texts: every message ends with the request URL after the first occurrence of m_host (the path). Failures
// of the exchange are "Stream not open or error (<description>) for <path>", the description naming the
// domain: "NetDB: error = " (name resolution), "SSL: error = " (TLS), "HTTP: error = " (redirects, malformed
// responses), "POSIX: errno.h errno = <n> <text>" (a failing system call), "Custom: error = " (the rest),
// with libcurl's result code. A whole response whose status is not 200 gives "HTTP status = <code> (<status
// line>) for <path>" (after its body was read), status 0 "Unexpected - HTTP status = 0 (...) for <path>".
#pragma once

#include <atomic>
#include <cstdint>

#include "Res/Http/HttpDownloadWork.h"

class HttpDownloadWorkCurl : public HttpDownloadWork {
public:
    // How a failure's description starts, by where it comes from.
    enum class ErrorDomain { kNetDB, kSSL, kHTTP, kPOSIX, kCustom };

    HttpDownloadWorkCurl();
    ~HttpDownloadWorkCurl() override;

    void start() override;
    // Forgets the proxy chosen for this item.
    void done() override;
    // From NetApp::sm_ProxyConfig: the manual proxy, else the environment's for m_url, else none.
    void configureProxy() override;
    bool downloadURL(const QXString<char>& url) override;

    // The description of a failure: "<domain label><number>", for POSIX also the system's text.
    static void mapStreamError(QXString<char>& text, ErrorDomain domain, int number);

    // The proxy chosen by configureProxy (an empty host: none).
    struct ProxySettings {
        QXString<char> host;
        uint16_t port = 0;
        QXString<char> user;
        QXString<char> password;
    };
    const ProxySettings& proxySettings() const { return m_proxySettings; }

    // Seconds without one byte per second before a flowing transfer fails (30); tests shorten it.
    static std::atomic<int> sm_stallSeconds;

private:
    ProxySettings m_proxySettings;
};
