// WebDriverRequestReader: reads one HTTP/1.1 request of the automation server from its connection: the
// request line, the header lines (their names in any letter case), and the body, framed by Content-Length or
// by the chunked transfer coding. It takes exactly the request's bytes and nothing of the next request, so
// that a kept-alive connection goes on where this request ended; it never guesses: a request whose end is in
// doubt (a malformed or repeated length, a length and a transfer coding, a coding it does not read, a bare
// CR) is refused, and its connection must then be closed.
//
// Every length is bounded (line, header count, body), and the whole request must arrive within the read
// time-out from the moment the reader starts: a connection that says nothing in that time has sent no request
// (no reply), one that stops in the middle of a request is refused with 408.
#pragma once

#include <chrono>
#include <functional>

#include "AppFramework/Communication/Automation/WebDriver.h"
#include "Utils/Text/QXString.h"

class Connection;

class WebDriverRequestReader {
public:
    enum class Outcome {
        // A whole request is in the request.
        kRequest,
        // No request: the client closed the connection, or sent nothing (but empty lines) before the
        // time-out.
        // Nobody is answered.
        kNothing,
        // A request that cannot be served: it is answered with the refusal, and its connection closed.
        kRefused,
    };
    struct Refusal {
        // The HTTP status code of the answer.
        int code = 400;
        // What was wrong, for the answer's message and the log.
        QXString<char> reason;
    };
    // Told true while the reader waits for bytes that the request still lacks, false once they came.
    using StallNote = std::function<void(bool stalled)>;

    WebDriverRequestReader(Connection& connection, std::chrono::milliseconds readTimeout,
                           StallNote stall = nullptr);

    // Reads the request into `request` (method, target, length, body, whether the connection stays open);
    // what was wrong into `refusal`.
    Outcome read(WebDriver::HttpRequest& request, Refusal& refusal);

    // The reason phrase of an HTTP status code the server answers with ("Bad Request" for 400).
    static const char* reasonPhrase(int code);
    // "<code> <reason phrase>", the status text of a reply.
    static QXString<char> statusText(int code);
    // A client's text as a reply or the log shows it: control bytes become "?", at most 200 bytes (then
    // "...").
    static QXString<char> printable(const QXString<char>& text);

private:
    enum class Line { kRead, kClosed, kTimedOut, kTooLong, kBareCR };

    // Waits for at least one byte (or the peer's close) until the deadline; false when the deadline passed.
    bool awaitBytes();
    // One line without its line end (CR LF or LF), of at most `limit` bytes.
    Line readLine(QXString<char>& line, size_t limit);
    // Exactly `count` bytes appended to `body`; false when the connection closed or the deadline passed
    // first.
    bool readBytes(size_t count, QXString<char>& body, Line& failure);
    // The refusal of a line that could not be read, in `part` ("request line", "header line", ...).
    Outcome lineFailure(Line failure, const char* part, Refusal& refusal, int tooLongCode);
    Outcome refuse(Refusal& refusal, int code, const QXString<char>& reason);
    Outcome readRequestLine(WebDriver::HttpRequest& request, Refusal& refusal);
    Outcome readHeaders(WebDriver::HttpRequest& request, Refusal& refusal, bool& chunked,
                        bool& expectsContinue);
    Outcome readChunkedBody(WebDriver::HttpRequest& request, Refusal& refusal);

    Connection& m_connection;
    const std::chrono::steady_clock::time_point m_deadline;
    StallNote m_stall;
    // Whether a byte of the request (not a leading empty line) was read: silence before it is no request.
    bool m_begun = false;
};
