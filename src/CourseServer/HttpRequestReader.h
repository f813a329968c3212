// HttpRequestReader: the head of one HTTP/1.1 request (request line and header lines), read from bytes as
// they arrive, for the course server's file server. It takes exactly the head's bytes (up to and including
// the empty line that ends it), never a byte of what follows, and decides at once what the server answers:
//   - a line longer than kMaxLineBytes, more than kMaxHeaderLines header lines, a malformed request line or
//     header, a version other than HTTP/1.1 or HTTP/1.0, an HTTP/1.1 request without "Host", or a request
//     that announces a body (Content-Length other than 0, Transfer-Encoding): 400;
//   - a method other than GET and HEAD: 405.
// Lines end in CR LF or a lone LF; a CR anywhere else is malformed. Empty lines before the request line are
// skipped.
//
// resolveTarget maps a request target onto a file below the served folder, for both request forms of the
// program's HTTP store: "/<file>/0.ver" and "/packStore/<file>" (and "/<file>" itself). The target is
// percent-decoded once; a component that is empty, "." or "..", or that holds "/", "\" or NUL after
// decoding, a target that is not "/..." (an absolute URL), and a malformed escape are refused (400).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace courseserver {

class HttpRequestReader {
public:
    static constexpr size_t kMaxLineBytes = 8192;
    static constexpr size_t kMaxHeaderLines = 64;

    enum class State { kReading, kDone, kRefused };

    // Takes bytes of the head from `data`; returns how many it took (every byte up to the end of the head,
    // and no byte after it). Once done or refused it takes nothing more.
    size_t feed(const char* data, size_t size);

    State state() const noexcept { return m_state; }
    // The answer when refused: 400 or 405.
    int status() const noexcept { return m_status; }
    const std::string& method() const noexcept { return m_method; }
    const std::string& target() const noexcept { return m_target; }
    // HTTP/1.0, or "Connection: close".
    bool closeAfter() const noexcept { return m_close; }
    bool headOnly() const noexcept { return m_method == "HEAD"; }

    // The file of a target, as a path relative to the served folder ("a/b/c"), or 0 with `relative` set;
    // otherwise the status to answer (400).
    static int resolveTarget(std::string_view target, std::string& relative);

private:
    void refuse(int status);
    void takeLine(std::string_view line);
    void takeRequestLine(std::string_view line);
    void takeHeader(std::string_view line);
    void finish();

    State m_state = State::kReading;
    int m_status = 0;
    std::string m_line;
    bool m_haveRequestLine = false;
    size_t m_headerLines = 0;
    std::string m_method;
    std::string m_target;
    bool m_http11 = true;
    bool m_close = false;
    bool m_host = false;
};

} // namespace courseserver
