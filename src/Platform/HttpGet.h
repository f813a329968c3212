// Platform::httpGet: one HTTP/1.1 GET over libcurl, for the download worker above. The caller gives the URL,
// the proxy (already chosen), the TLS trust file, the limits and two callbacks: one that receives the body as
// it arrives and one that is asked, at least once a second, whether to go on. Redirects are followed (at most
// `maxRedirects`, http and https only, never from https back to http); TLS peers and host names are always
// verified. Each thread keeps one easy handle and reuses it, so connections to the same server stay open
// between calls of that thread. Nothing here writes messages: the result says what happened.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Platform {

struct HttpGetRequest {
    std::string url;
    std::string userAgent;
    std::string caFile;    // empty: the system's CA store
    std::string proxyHost; // empty: no proxy at all (the environment is not read here)
    uint16_t proxyPort = 0;
    std::string proxyUser; // empty: no proxy authentication
    std::string proxyPassword;
    uint64_t maxBytes = 0;     // 0: no limit on the body
    int firstByteSeconds = 10; // no byte of a response within this time ends the transfer
    int stallSeconds = 30;     // below 1 byte/s for this long ends the transfer
    int maxRedirects = 10;
    // Receives each chunk of the final response's body; false stops the transfer (kStopped).
    std::function<bool(const char* data, size_t length)> body;
    // Told, before the first chunk of a body, the length its response announced (when it did), so that the
    // receiver can make room once.
    std::function<void(uint64_t length)> expectedLength;
    // Asked while the transfer runs; false stops it (kStopped).
    std::function<bool()> keepGoing;
};

struct HttpGetResult {
    enum class Ended {
        kComplete,        // a whole response arrived (any status)
        kFailed,          // the transfer failed: `domain`, `code`, `osErrno` say how
        kNoFirstByte,     // nothing arrived within `firstByteSeconds`
        kStopped,         // a callback asked to stop
        kTooLarge,        // the body is larger than `maxBytes`
        kRedirectRefused, // a redirect from https to http
    };
    // Where a failure comes from: name resolution, TLS, the HTTP exchange (redirects, malformed responses),
    // a system call (`osErrno`), or anything else.
    enum class Domain { kNone, kNetDB, kTLS, kHTTP, kPOSIX, kCustom };

    Ended ended = Ended::kFailed;
    Domain domain = Domain::kNone;
    int code = 0;           // libcurl's result code (0 when complete)
    int osErrno = 0;        // the system error number of the failing call, 0 when none
    long status = 0;        // the last response's status code (after redirects), 0 when none
    std::string statusLine; // the last response's status line without its line end
    std::string detail;     // libcurl's own description of a failure
};

HttpGetResult httpGet(const HttpGetRequest& request);

// The host of a URL (any scheme), as libcurl's URL parser reads it; false when it cannot parse the URL.
bool urlHost(const std::string& url, std::string& host);
// The port a URL names, or its scheme's usual port (80 for http, 443 for https) when it names none; false
// when the URL cannot be parsed or neither gives a port (an unknown scheme without one).
bool urlPort(const std::string& url, unsigned short& port);

} // namespace Platform
