// WebDriverRequestParser: finds one HTTP/1.1 request of the automation server at the front of the bytes a
// connection has delivered so far: the request line, the header lines (their names in any letter case), and
// the body, framed by Content-Length or by the chunked transfer coding. It takes exactly the request's bytes
// and nothing of the next request, so that a kept-alive connection goes on where this request ended; it never
// guesses: a request whose end is in doubt (a malformed or repeated length, a length and a transfer coding, a
// coding it does not read, a bare CR) is refused, and its connection must then be closed.
//
// The parser keeps no state between calls: the connection's reader calls it again on the same bytes and more
// whenever more arrive, until it says the request is whole or refused. Every length is bounded (line, header
// count, body), and a bound is refused as soon as the bytes pass it, whole or not; a body is copied only once
// all of it is there.
#pragma once

#include <cstddef>

#include "AppFramework/Communication/Automation/WebDriver.h"
#include "Utils/Text/QXString.h"

class WebDriverRequestParser {
public:
    enum class Outcome {
        // A whole request is in the request; consumed() bytes belong to it.
        kRequest,
        // The bytes end before the request does (or hold nothing but empty lines): more are needed.
        kIncomplete,
        // A request that cannot be served: it is answered with the refusal, and its connection closed.
        kRefused,
    };
    struct Refusal {
        // The HTTP status code of the answer.
        int code = 400;
        // What was wrong, for the answer's message and the log.
        QXString<char> reason;
    };

    WebDriverRequestParser(const char* data, size_t size) : m_data(data), m_size(size) {}

    // Reads the request at the front of the bytes into `request` (method, target, length, body, whether the
    // connection stays open); what was wrong into `refusal`.
    Outcome parse(WebDriver::HttpRequest& request, Refusal& refusal);
    // The bytes of the request read whole (kRequest).
    size_t consumed() const { return m_consumed; }
    // Whether a byte of a request (not a leading empty line) is among the bytes: silence until then is no
    // request.
    bool begun() const { return m_begun; }
    // kIncomplete: the request's headers are whole, it announced a body with "Expect: 100-continue", and its
    // client waits for the interim answer before it sends the body.
    bool awaitsContinue() const { return m_awaitsContinue; }
    // The part of the request the bytes end in ("request line", "header line", "body", ...).
    const char* part() const { return m_part; }

    // The refusal of a request whose bytes stopped coming: the client closed its side (`closed`), or the read
    // time-out passed.
    Refusal cutShort(bool closed) const;

    // The reason phrase of an HTTP status code the server answers with ("Bad Request" for 400).
    static const char* reasonPhrase(int code);
    // "<code> <reason phrase>", the status text of a reply.
    static QXString<char> statusText(int code);
    // A client's text as a reply or the log shows it: control bytes become "?", at most 200 bytes (then
    // "...").
    static QXString<char> printable(const QXString<char>& text);

private:
    enum class Line { kRead, kIncomplete, kTooLong, kBareCR };

    // One line from the cursor without its line end (CR LF or LF), of at most `limit` bytes; the cursor moves
    // past it only when it was read.
    Line readLine(QXString<char>& line, size_t limit);
    Outcome lineFailure(Line failure, const char* part, Refusal& refusal, int tooLongCode);
    Outcome refuse(Refusal& refusal, int code, const QXString<char>& reason);
    Outcome readRequestLine(WebDriver::HttpRequest& request, Refusal& refusal);
    Outcome readHeaders(WebDriver::HttpRequest& request, Refusal& refusal, bool& chunked,
                        bool& expectsContinue);
    Outcome readChunkedBody(WebDriver::HttpRequest& request, Refusal& refusal);

    const char* m_data;
    size_t m_size;
    size_t m_at = 0;
    size_t m_consumed = 0;
    bool m_begun = false;
    bool m_awaitsContinue = false;
    const char* m_part = "request line";
};
