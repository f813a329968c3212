/*
 * Runs blocking HTTP and HTTPS downloads through libcurl, and takes the host and port out of URLs.
 * httpGet sets up the calling thread's reused handle and points libcurl's callbacks at one
 * HttpTransferState on its stack. During the transfer the callbacks hand the body to the caller,
 * watch the limits and note why they stopped it; afterwards that reason takes precedence over
 * libcurl's own code. Threads do not share handles, but a request's callbacks must not call
 * httpGet themselves, because they would be given the handle already in use.
 */
#include "Platform/HttpGet.h"

#include <strings.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include <fcntl.h>

#include <curl/curl.h>

namespace Platform {

namespace {

// Global set-up need not be thread-safe in libcurl, so it runs once, and threads arriving
// meanwhile wait until it is done.
void httpGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The easy handle of the calling thread, made on first use and cleaned up when the thread ends.
class HttpThreadHandle {
public:
    ~HttpThreadHandle() {
        if (m_handle)
            curl_easy_cleanup(m_handle);
    }
    // A reused handle is reset first, so no option of the previous request (proxy, certificate
    // file, callbacks and their data) carries over. If making the handle failed, the pointer stays
    // null and the next call tries again.
    CURL* get() {
        if (!m_handle) {
            httpGlobalInit();
            m_handle = curl_easy_init();
        } else {
            curl_easy_reset(m_handle); // keeps the open connections and the name cache
        }
        return m_handle;
    }

private:
    CURL* m_handle = nullptr;
};

thread_local HttpThreadHandle t_httpHandle;

// What the callbacks of one transfer share.
struct HttpTransferState {
    const HttpGetRequest* request = nullptr;
    CURL* handle = nullptr;
    std::chrono::steady_clock::time_point started;
    // Set by the first header line or body chunk; from then on the first-byte deadline in
    // httpProgress no longer applies.
    bool anyByte = false;
    bool lengthTold = false;
    bool seenHttps = false;
    uint64_t bodyBytes = 0;
    // Has a meaning only while `stopped` is true.
    HttpGetResult::Ended stoppedAs = HttpGetResult::Ended::kFailed;
    bool stopped = false;
    std::string statusLine;

    // The first reason is kept, so a callback that still runs while the transfer is being ended
    // cannot replace it.
    void stop(HttpGetResult::Ended why) {
        if (!stopped) {
            stopped = true;
            stoppedAs = why;
        }
    }
};

// Called once per header line, with text that has no terminating zero. Redirects bring several
// status lines, each replacing the one before, so the last response's line remains. Returning
// anything but `length` would end the transfer.
size_t httpHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<HttpTransferState*>(user);
    const size_t length = size * count;
    state->anyByte = true;
    if (length >= 5 && std::string(data, 5) == "HTTP/") {
        std::string line(data, length);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        state->statusLine = line;
    }
    return length;
}

size_t httpBodyChunk(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<HttpTransferState*>(user);
    const size_t length = size * count;
    state->anyByte = true;
    const uint64_t limit = state->request->maxBytes;
    // Compares with what is left rather than adding, so the sum cannot wrap. With a limit of 100
    // and 90 bytes received, a chunk of 20 exceeds the remaining 10 and none of it is delivered.
    // The first test keeps the subtraction from going below zero.
    if (limit != 0 && (state->bodyBytes > limit || length > limit - state->bodyBytes)) {
        state->stop(HttpGetResult::Ended::kTooLarge);
        return 0;
    }
    // The length is told at most once, before the first body bytes, so the caller can prepare for
    // them. libcurl reports -1 when the server gave no length; the caller then hears nothing.
    if (!state->lengthTold && state->bodyBytes == 0) {
        state->lengthTold = true;
        curl_off_t announced = -1;
        curl_easy_getinfo(state->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced > 0 && (limit == 0 || uint64_t(announced) <= limit) && state->request->expectedLength)
            state->request->expectedLength(uint64_t(announced));
    }
    state->bodyBytes += length;
    if (state->request->body && !state->request->body(data, length)) {
        state->stop(HttpGetResult::Ended::kStopped);
        // A count different from the chunk's length makes libcurl give up with a write error; the
        // noted reason tells httpGet what really happened.
        return 0;
    }
    return length;
}

// libcurl calls this regularly, also while no data arrives, which is why cancelling and the
// first-byte deadline are checked here. A non-zero return ends the transfer.
int httpProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* state = static_cast<HttpTransferState*>(user);
    if (state->request->keepGoing && !state->request->keepGoing()) {
        state->stop(HttpGetResult::Ended::kStopped);
        return 1;
    }
    // The time counts from the start of httpGet, so name lookup and connecting are part of it. A
    // firstByteSeconds of 0 does not mean "no limit": it ends the transfer at the first call that
    // finds no byte received.
    if (!state->anyByte && std::chrono::steady_clock::now() - state->started >=
                               std::chrono::seconds(state->request->firstByteSeconds)) {
        state->stop(HttpGetResult::Ended::kNoFirstByte);
        return 1;
    }
    return 0;
}

// libcurl's sockets are close-on-exec as the program's own are: a program started meanwhile keeps no
// connection of a download.
int httpSocketOptions(void*, curl_socket_t fd, curlsocktype) {
    // The current flags are read first so that setting close-on-exec keeps the others.
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0)
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    return CURL_SOCKOPT_OK;
}

// Called once a connection stands and before each request goes out (the first and every redirect): refuses a
// plain-http request once the chain has been on https, so that nothing is sent in the clear.
int httpBeforeRequest(void* user, char*, char*, int, int) {
    auto* state = static_cast<HttpTransferState*>(user);
    char* url = nullptr;
    curl_easy_getinfo(state->handle, CURLINFO_EFFECTIVE_URL, &url);
    const std::string target = url ? url : "";
    // Schemes are compared without regard to case. A chain http, https, http is refused at its
    // third request, while http, http, https goes through.
    if (strncasecmp(target.c_str(), "https:", 6) == 0) {
        state->seenHttps = true;
    } else if (state->seenHttps) {
        state->stop(HttpGetResult::Ended::kRedirectRefused);
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

// Sorts a failure by libcurl's code first; the system's error number counts only for codes not
// listed. A refused connection, which carries an errno, becomes kPOSIX, and a time-out without one
// becomes kCustom.
HttpGetResult::Domain httpDomainOf(CURLcode code, long osErrno) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpGetResult::Domain::kNetDB;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
        return HttpGetResult::Domain::kTLS;
    case CURLE_TOO_MANY_REDIRECTS:
    // A redirect to a scheme outside the allowed list ends with this code too.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_HTTP_RETURNED_ERROR:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_RANGE_ERROR:
    case CURLE_BAD_CONTENT_ENCODING:
        return HttpGetResult::Domain::kHTTP;
    default:
        return osErrno != 0 ? HttpGetResult::Domain::kPOSIX : HttpGetResult::Domain::kCustom;
    }
}

} // namespace

// Returns when the transfer has ended; `request` and its callbacks are used only during the call,
// on the calling thread.
HttpGetResult httpGet(const HttpGetRequest& request) {
    HttpGetResult result;
    CURL* curl = t_httpHandle.get();
    if (!curl) {
        result.code = CURLE_FAILED_INIT;
        result.domain = HttpGetResult::Domain::kCustom;
        return result;
    }
    HttpTransferState state;
    state.request = &request;
    state.handle = curl;
    state.started = std::chrono::steady_clock::now();
    // Starts out empty, so text in it afterwards is known to come from this transfer.
    char errorText[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Keeps libcurl from using signals for its time-outs, which would disturb a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // Both the first address and the redirects are held to these two schemes; otherwise a URL
    // could lead libcurl to its other protocols, such as local files.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(request.maxRedirects));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate names the host being contacted; the option above only checks
    // that its issuer is trusted.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, request.caFile.c_str());
    // An empty proxy turns off libcurl's own reading of the environment: the caller has chosen.
    if (request.proxyHost.empty()) {
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
    } else {
        // The proxy itself is spoken to over plain http; for an https address libcurl opens a
        // tunnel through it.
        const std::string proxy = "http://" + request.proxyHost + ":" + std::to_string(request.proxyPort);
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
        // Keeps the proxy's answer to the tunnel request away from httpHeaderLine, where it would
        // count as the first byte and be recorded as a status line.
        curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if (!request.proxyUser.empty()) {
            // Name and password are given separately, so a colon or an @ in them needs no
            // escaping.
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, request.proxyUser.c_str());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
        }
    }
    // Refuses a file whose announced length is too large before its body is read. httpBodyChunk
    // enforces the same limit when no length is announced.
    if (request.maxBytes != 0)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBytes));
    // Fewer than one byte a second for stallSeconds counts as a stall and ends the transfer with
    // libcurl's time-out code.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stallSeconds));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &httpHeaderLine);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &state);
    // A receive buffer of 100 KiB (libcurl's default is 16 KiB), as the curl program takes: fewer, larger
    // reads and body callbacks for large files.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 102400L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &httpBodyChunk);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
    // Despite its name this switches the progress callback on: libcurl does not call httpProgress
    // unless the option is 0.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &httpProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &httpBeforeRequest);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, &httpSocketOptions);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &state);

    const CURLcode code = curl_easy_perform(curl);
    // The status is the last response's, and stays 0 when none arrived.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    long osErrno = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
    // The handle must not point at this stack frame once the call returns.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);

    result.code = static_cast<int>(code);
    result.status = status;
    result.statusLine = state.statusLine;
    result.detail = errorText[0] ? errorText : curl_easy_strerror(code);
    // An error status such as 404 also ends up here, since libcurl is not told to fail on it; the
    // caller has to look at `status`.
    if (code == CURLE_OK) {
        result.ended = HttpGetResult::Ended::kComplete;
        return result;
    }
    // Checked before the code, which for a transfer ended by a callback says only that a write
    // failed or a callback aborted.
    if (state.stopped) {
        result.ended = state.stoppedAs;
        return result;
    }
    // The announced length was over the limit, so libcurl stopped by itself and no callback noted
    // a reason.
    if (code == CURLE_FILESIZE_EXCEEDED) {
        result.ended = HttpGetResult::Ended::kTooLarge;
        return result;
    }
    result.ended = HttpGetResult::Ended::kFailed;
    result.osErrno = static_cast<int>(osErrno);
    result.domain = httpDomainOf(code, osErrno);
    return result;
}

// True means that the URL could be parsed; `host` is still empty when it names none. The flag lets
// schemes pass that libcurl cannot transfer. An IPv6 address keeps its square brackets.
bool urlHost(const std::string& url, std::string& host) {
    host.clear();
    CURLU* parsed = curl_url();
    if (!parsed)
        return false;
    bool ok = curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
    char* part = nullptr;
    if (ok && curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) {
        host = part;
        curl_free(part);
    }
    curl_url_cleanup(parsed);
    return ok;
}

// Gives the port written in the URL, or else the scheme's usual one: 443 for https, 80 for http.
// Without either the result is false, and `port` is left unchanged on every failure.
bool urlPort(const std::string& url, unsigned short& port) {
    CURLU* parsed = curl_url();
    if (!parsed)
        return false;
    bool ok = curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
    char* part = nullptr;
    ok = ok && curl_url_get(parsed, CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK && part;
    if (ok) {
        // libcurl has checked the digits and the range (1 to 65535).
        const unsigned long value = std::strtoul(part, nullptr, 10);
        ok = value > 0 && value <= 65535;
        if (ok)
            port = static_cast<unsigned short>(value);
    }
    // The text is libcurl's allocation, separate from the parsed URL, so it needs its own release.
    if (part)
        curl_free(part);
    curl_url_cleanup(parsed);
    return ok;
}

} // namespace Platform
