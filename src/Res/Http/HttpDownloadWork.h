// HttpDownloadWork: one HTTP GET as a work item. The HTTP store runs it on the calling thread (start, then
// done); the body is appended to the byte string that m_output points to, and every failure ends as a text in
// m_error (empty while none happened). create() gives the platform's implementation (HttpDownloadWorkCurl).
#pragma once

#include <cstdint>

#include "Utils/Text/QXString.h"
#include "Utils/Threads/Work.h"

class HttpDownloadWork : public Work {
public:
    // The default limit of a body, 1 GiB ("AppConfig" "HttpMaxBytes").
    static constexpr uint64_t kDefaultMaxBytes = uint64_t(1) << 30;
    // The default User-Agent header ("AppConfig" "HttpUserAgent").
    static constexpr const char* kDefaultUserAgent = "Orrindal (Linux)";

    HttpDownloadWork();
    ~HttpDownloadWork() override;

    // A new work item of the platform's implementation, with its creation reference.
    static HttpDownloadWork* create();

    // Prepares the proxy once (configureProxy), then downloadURL(m_url). Exceptions of either end as m_error
    // ("Caught IException: ...", "Caught std::exception: ...", "Caught unknown exception"); nothing leaves.
    void start() override;
    bool continueWorking() override;

    virtual void configureProxy() = 0;
    // Performs the GET; true when the transfer succeeded. Callers go by m_error and the body instead.
    virtual bool downloadURL(const QXString<char>& url) = 0;

    QXString<char> m_host;          // the server's host name, to shorten messages
    QXString<char> m_url;           // the whole request URL
    ByteString* m_output = nullptr; // receives the body; the caller's
    QXString<char> m_error;
    bool m_proxyConfigured = false;

    // Settings the creator may change before start: the User-Agent header, the file of trusted CA
    // certificates (empty: the system's store) and the largest body accepted.
    QXString<char> m_userAgent = kDefaultUserAgent;
    QXString<char> m_caFile;
    uint64_t m_maxBytes = kDefaultMaxBytes;
};
