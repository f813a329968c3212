/*
 * Carries out one GET through Platform::httpGet and translates its outcome into a body in
 * m_output, a text in m_error and log lines. start, run by the base class, calls configureProxy,
 * which copies the proxy choice into m_proxySettings, and then downloadURL, which builds the
 * request from that choice and the item's settings. During the transfer the request's callbacks
 * append the body, make room for it and ask whether to go on. done forgets the proxy, so the next
 * start chooses again.
 */
#include "Res/Http/HttpDownloadWorkCurl.h"

#include <cstring>
#include <string>

#include "Net/Transport/NetApp.h"
#include "Net/Wire/LargeBufferCache.h"
#include "Platform/HttpGet.h"
#include "Platform/SystemProxy.h"
#include "Res/Http/HttpUrl.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"

namespace {

// The URL after the first occurrence of the host (the whole URL when the host is empty or absent).
QXString<char> httpShortPath(const QXString<char>& url, const QXString<char>& host) {
    if (host.empty())
        return url;
    // For "srv:8080/a.bin" and the host "srv" this gives ":8080/a.bin": a port stays in the text.
    const size_t at = url.find(host);
    return at == QXString<char>::npos ? url : QXString<char>(url.substr(at + host.size()));
}

// The scheme of a URL, lowered: the text before the first ":" that is followed by "//"; empty when none.
std::string httpSchemeOf(const QXString<char>& url) {
    const size_t at = url.find("://");
    if (at == QXString<char>::npos)
        return "";
    std::string scheme = url.substr(0, at);
    // Only ASCII letters are lowered, whatever the locale, so "HTTPS" and "https" lead to the same
    // proxy lookup.
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return scheme;
}

HttpDownloadWorkCurl::ErrorDomain httpErrorDomain(Platform::HttpGetResult::Domain domain) {
    using D = Platform::HttpGetResult::Domain;
    switch (domain) {
    case D::kNetDB:
        return HttpDownloadWorkCurl::ErrorDomain::kNetDB;
    case D::kTLS:
        return HttpDownloadWorkCurl::ErrorDomain::kSSL;
    case D::kHTTP:
        return HttpDownloadWorkCurl::ErrorDomain::kHTTP;
    case D::kPOSIX:
        return HttpDownloadWorkCurl::ErrorDomain::kPOSIX;
    // Domains without a label of their own are reported as custom.
    default:
        return HttpDownloadWorkCurl::ErrorDomain::kCustom;
    }
}

} // namespace

// Atomic because it may be changed while other threads download; each transfer reads it once, so a
// change affects only transfers begun later.
std::atomic<int> HttpDownloadWorkCurl::sm_stallSeconds{30};

HttpDownloadWork* HttpDownloadWork::create() {
    return new HttpDownloadWorkCurl;
}

HttpDownloadWorkCurl::HttpDownloadWorkCurl() = default;

HttpDownloadWorkCurl::~HttpDownloadWorkCurl() {
    // Covers an item that is destroyed without a call to done.
    std::fill(m_proxySettings.password.begin(), m_proxySettings.password.end(), '\0');
}

void HttpDownloadWorkCurl::start() {
    HttpDownloadWork::start();
}

void HttpDownloadWorkCurl::done() {
    m_proxyConfigured = false;
    // Overwritten before the assignment below, which may release the old characters or leave them
    // in unused storage.
    std::fill(m_proxySettings.password.begin(), m_proxySettings.password.end(), '\0');
    m_proxySettings = ProxySettings();
}

void HttpDownloadWorkCurl::configureProxy() {
    NetApp::ProxyConfig config;
    {
        // The lock is held for the copy alone; the proxy lookup and the logging below work on the
        // copy and do not hold up other users of the network settings.
        QX::MutexLock hold(NetApp::sm_mutex);
        config = NetApp::sm_ProxyConfig;
    }
    // Starts from no proxy, so that a malformed or absent setting ends in a direct connection and
    // not in an earlier choice.
    m_proxySettings = ProxySettings();
    if (config.manual) {
        m_proxySettings.host = config.host;
        m_proxySettings.port = static_cast<uint16_t>(config.port);
        m_proxySettings.user = config.user;
        m_proxySettings.password = config.password;
    } else if (config.useSystemSettings) {
        QXString<char> escaped;
        QXString<char> host;
        // If the URL cannot be escaped, the host stays empty here, and downloadURL later refuses
        // the same URL with an error.
        if (HttpUrl::escape(m_url, escaped))
            HttpUrl::host(escaped, host);
        Platform::SystemProxy system;
        std::string variable;
        switch (Platform::systemProxyFor(httpSchemeOf(m_url), host, system, variable)) {
        case Platform::SystemProxyResult::kFound:
            m_proxySettings.host = system.host;
            m_proxySettings.port = system.port;
            m_proxySettings.user = system.user;
            m_proxySettings.password = system.password;
            break;
        case Platform::SystemProxyResult::kMalformed:
            // Names the variable but not its value, which may contain a user and password.
            QX_LOG(AppLog::kWarning, "Download", "ASHttp", "configureProxy",
                   "Ignoring the environment variable " << variable.c_str()
                                                        << ": it is not [user:pass@]host:port");
            break;
        case Platform::SystemProxyResult::kNone:
            break;
        }
    }
    std::fill(config.password.begin(), config.password.end(), '\0');
    // Set last: if something above throws, the flag stays false and the next start tries again.
    m_proxyConfigured = true;
}

void HttpDownloadWorkCurl::mapStreamError(QXString<char>& text, ErrorDomain domain, int number) {
    StringStream ss;
    switch (domain) {
    case ErrorDomain::kNetDB:
        ss << "NetDB: error = " << number;
        break;
    case ErrorDomain::kSSL:
        ss << "SSL: error = " << number;
        break;
    case ErrorDomain::kHTTP:
        ss << "HTTP: error = " << number;
        break;
    case ErrorDomain::kPOSIX: {
        char buffer[256];
        // This is the GNU form of strerror_r, which may return a fixed text and leave the buffer
        // untouched, so the returned pointer must be printed and not the buffer.
        const char* description = strerror_r(number, buffer, sizeof buffer);
        ss << "POSIX: errno.h errno = " << number << " " << description;
        break;
    }
    case ErrorDomain::kCustom:
        ss << "Custom: error = " << number;
        break;
    }
    text = ss.str();
}

bool HttpDownloadWorkCurl::downloadURL(const QXString<char>& url) {
    const QXString<char> path = httpShortPath(url, m_host);
    QXString<char> escaped;
    QXString<char> ignoredHost;
    // The host is extracted only to prove that the URL has one; its value is not used.
    if (!HttpUrl::escape(url, escaped) || !HttpUrl::host(escaped, ignoredHost)) {
        m_error = "CFURLCreateWithString failed for " + path;
        QX_LOG(AppLog::kWarning, "Download", "ASHttp", "downloadURL", m_error);
        return false;
    }
    // An item interrupted before the transfer makes no request. Unlike an interrupt midway, this
    // one sets m_error.
    if (!continueWorking()) {
        m_error = "CFReadStreamOpen failed for " + path;
        return false;
    }
    ByteString* const output = m_output;
    // The output may already hold bytes of the caller. With 100 bytes held and 40 received,
    // dropping the body cuts it back to 100.
    const size_t keptSize = output ? output->size() : 0;

    Platform::HttpGetRequest request;
    request.url = escaped;
    request.userAgent = m_userAgent;
    request.caFile = m_caFile;
    request.proxyHost = m_proxySettings.host;
    request.proxyPort = m_proxySettings.port;
    request.proxyUser = m_proxySettings.user;
    request.proxyPassword = m_proxySettings.password;
    request.maxBytes = m_maxBytes;
    request.stallSeconds = sm_stallSeconds.load();
    // Without an output the bytes are discarded but the transfer goes on, so the status can still
    // be judged.
    request.body = [output](const char* data, size_t length) {
        if (output)
            output->append(reinterpret_cast<const unsigned char*>(data), length);
        return true;
    };
    // The announced length is room made before the first byte: a buffer of many megabytes comes from the
    // large buffers the process keeps, or fresh with large pages, since faulting in a fresh buffer page by page
    // costs more than the transfer.
    request.expectedLength = [output](uint64_t length) {
        // Written as a subtraction because the announced length comes from the server, and adding
        // it to the size first could overflow. A length that does not fit is ignored here, and no
        // room is made in advance.
        if (output && length <= output->max_size() - output->size()) {
            const size_t needed = output->size() + size_t(length);
            if (needed >= LargeBufferCache::cm_minCapacity)
                LargeBufferCache::makeRoom(*output, needed, needed, needed);
            else
                output->reserve(needed);
        }
    };
    request.keepGoing = [this] { return continueWorking(); };
    const Platform::HttpGetResult result = Platform::httpGet(request);
    // Blanks the request's copy; the one in m_proxySettings remains until done or the destructor.
    std::fill(request.proxyPassword.begin(), request.proxyPassword.end(), '\0');

    using Ended = Platform::HttpGetResult::Ended;
    // Used for the endings without a usable response. Failed exchanges and statuses other than 200
    // keep the bytes received, so callers must look at m_error before the body.
    const auto dropBody = [&] {
        if (output)
            output->resize(keptSize);
    };
    StringStream message;
    switch (result.ended) {
    // m_error stays empty here and for kStopped; ASHttp then reports the empty body as "Downloaded
    // 0 bytes".
    case Ended::kNoFirstByte:
        dropBody();
        QX_LOG(AppLog::kWarning, "Download", "ASHttp", "downloadURL",
               "Stopping after max numTimes = " << 1000 << " for " << path);
        return false;
    case Ended::kStopped:
        dropBody();
        QX_LOG(AppLog::kDebug, "Download", "ASHttp", "downloadURL", "Interrupted for " << path);
        return false;
    case Ended::kTooLarge:
        dropBody();
        message << "Response larger than the limit of " << m_maxBytes << " bytes for " << path;
        m_error = message.str();
        QX_LOG(AppLog::kWarning, "Download", "ASHttp", "downloadURL", m_error);
        return false;
    case Ended::kRedirectRefused:
    case Ended::kFailed: {
        QXString<char> description;
        if (result.ended == Ended::kRedirectRefused) {
            QX_LOG(AppLog::kWarning, "Download", "ASHttp", "downloadURL",
                   "Refusing a redirect from https to http for " << path);
            mapStreamError(description, ErrorDomain::kHTTP, result.code);
        } else if (result.domain == Platform::HttpGetResult::Domain::kPOSIX) {
            // System call failures pass errno instead of the client's result code, because
            // mapStreamError looks the number up as an errno.
            mapStreamError(description, ErrorDomain::kPOSIX, result.osErrno);
        } else {
            mapStreamError(description, httpErrorDomain(result.domain), result.code);
        }
        message << "Stream not open or error (" << description << ") for " << path;
        m_error = message.str();
        QX_LOG(AppLog::kWarning, "Download", "ASHttp", "downloadURL", m_error);
        // The client's own detail goes to the debug log only, which keeps m_error to the fixed
        // wording.
        QX_LOG(AppLog::kDebug, "Download", "ASHttp", "downloadURL", result.detail.c_str() << " for " << path);
        return false;
    }
    case Ended::kComplete:
        break;
    }
    // kComplete means only that a whole response arrived; a 404 gets this far, and so does a 204,
    // and both count as failures.
    if (result.status == 200)
        return true;
    if (result.status == 0)
        message << "Unexpected - HTTP status = 0 (" << result.statusLine.c_str() << ") for " << path;
    else
        message << "HTTP status = " << result.status << " (" << result.statusLine.c_str() << ") for " << path;
    m_error = message.str();
    QX_LOG(AppLog::kWarning, "Download", "ASHttp", "downloadURL", m_error);
    return false;
}
