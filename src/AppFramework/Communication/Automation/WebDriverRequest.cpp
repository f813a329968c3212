/*
 * Reads one HTTP/1.1 request from the start of a byte buffer and tells whether it is whole, still
 * incomplete or refused with a status code. parse goes through the request line, the headers and
 * the body in that order, and these steps share one position, m_at, which moves only past what has
 * been read. Each parse starts over from the first byte, so an incomplete request is simply parsed
 * again when more bytes are there. The part it stopped in stays in m_part, from which cutShort
 * words its refusal when the rest does not come.
 */
#include "AppFramework/Communication/Automation/WebDriverRequest.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Text = QXString<char>;

// How many empty lines may come before a request line (a client's stray line end after its last body).
constexpr int kLeadingEmptyLines = 4;
// The hexadecimal digits of a chunk size: 8 give more than the body bound allows.
constexpr size_t kMaxChunkSizeDigits = 8;

// A character of an HTTP token (method, header name).
bool isRequestTokenChar(char c) {
    // The cast matters for bytes above 0x7F: as a negative char they would be outside what isalnum
    // is defined for.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// all_of is true for an empty range, so emptiness is tested apart. readHeaders relies on this to
// refuse a line without a colon or with nothing before it.
bool isRequestToken(const Text& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isRequestTokenChar);
}

// Strips spaces and tabs only. A text of nothing else comes out empty: the first loop runs up to
// last, and the second then has nothing to do.
Text trimmedOws(const Text& text) {
    size_t first = 0, last = text.size();
    while (first < last && (text[first] == ' ' || text[first] == '\t'))
        ++first;
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t'))
        --last;
    return Text(text.substr(first, last - first));
}

Text lowered(const Text& text) {
    Text out = text;
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The comma-separated elements of a header value, trimmed and lowered; empty elements left out.
std::vector<Text> headerListOf(const Text& value) {
    std::vector<Text> out;
    size_t start = 0;
    // The comparison includes the end so that the last element, which no comma follows, is read as
    // well. "Close, ,TE" gives "close" and "te".
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == Text::npos)
            comma = value.size();
        const Text element = lowered(trimmedOws(Text(value.substr(start, comma - start))));
        if (!element.empty())
            out.push_back(element);
        start = comma + 1;
    }
    return out;
}

// The path of a request target: an origin-form target as it is, an absolute-form one ("http://host/path")
// from its path on; the query is left out. Empty for any other form.
Text pathOfTarget(const Text& target) {
    Text path = target;
    const Text lower = lowered(target);
    // The scheme is compared in lower case, but the path is cut from the target as sent, so its
    // own case is kept.
    if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) {
        const size_t slash = target.find('/', target.find("//") + 2);
        path = slash == Text::npos ? Text("/") : Text(target.substr(slash));
    }
    // The asterisk form, for one, ends here. readRequestLine stores the empty path without
    // refusing it, so whoever reads request.path must reckon with an empty one.
    if (path.empty() || path[0] != '/')
        return Text();
    const size_t query = path.find_first_of("?#");
    return query == Text::npos ? path : Text(path.substr(0, query));
}

} // namespace

const char* WebDriverRequestParser::reasonPhrase(int code) {
    switch (code) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 417:
        return "Expectation Failed";
    case 431:
        return "Request Header Fields Too Large";
    case 501:
        return "Not Implemented";
    case 505:
        return "HTTP Version Not Supported";
    // A code without a case above gets the phrase of 500, so a new refusal code needs its own
    // case.
    default:
        return "Internal Server Error";
    }
}

QXString<char> WebDriverRequestParser::printable(const QXString<char>& text) {
    QXString<char> out;
    // At most 200 bytes are kept, counted as bytes and not as characters; a longer text gets three
    // dots after them.
    for (size_t i = 0; i < text.size() && i < 200; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Line ends are among the bytes replaced, so a client's text cannot start a new line in a
        // reply or the log. Bytes from 0x80 up pass unchanged.
        out += c < 0x20 || c == 0x7F ? '?' : char(c);
    }
    if (text.size() > 200)
        out += "...";
    return out;
}

QXString<char> WebDriverRequestParser::statusText(int code) {
    return QXString<char>(std::to_string(code)) + " " + reasonPhrase(code);
}

// Reads the line at m_at, without its line end, and moves m_at behind that end. On any result but
// kRead the position stays where it was and line is empty.
WebDriverRequestParser::Line WebDriverRequestParser::readLine(QXString<char>& line, size_t limit) {
    line.clear();
    size_t end = m_at;
    while (end < m_size && m_data[end] != '\r' && m_data[end] != '\n')
        ++end;
    // Tested before the missing end, so a line that never ends is refused once it passes the limit
    // and is not waited for further. A line of exactly limit bytes is accepted; the line end does
    // not count.
    if (end - m_at > limit)
        return Line::kTooLong;
    if (end == m_size)
        return Line::kIncomplete;
    // An LF alone ends a line too. With CR LF, next moves on by two: for "GET\r\n" at position 0,
    // end is 3 and next becomes 5.
    size_t next = end + 1;
    if (m_data[end] == '\r') {
        // CR: a line end only with the LF after it.
        if (next == m_size)
            return Line::kIncomplete;
        if (m_data[next] != '\n')
            return Line::kBareCR;
        ++next;
    }
    line.assign(m_data + m_at, end - m_at);
    m_at = next;
    return Line::kRead;
}

// Returns the outcome as well, so that a caller can fill in the refusal and leave in one
// statement.
WebDriverRequestParser::Outcome WebDriverRequestParser::refuse(Refusal& refusal, int code,
                                                               const QXString<char>& reason) {
    refusal.code = code;
    refusal.reason = reason;
    return Outcome::kRefused;
}

WebDriverRequestParser::Outcome WebDriverRequestParser::lineFailure(Line failure, const char* part,
                                                                    Refusal& refusal, int tooLongCode) {
    // Recorded even when the line is only incomplete, because cutShort needs it if no more bytes
    // follow.
    m_part = part;
    switch (failure) {
    case Line::kTooLong:
        // The reason names kMaxLineLength, so a caller that reads with another limit has to handle
        // kTooLong itself, as readChunkedBody does for the end of a chunk.
        return refuse(refusal, tooLongCode,
                      Text("The ") + part + " is longer than " +
                          Text(std::to_string(WebDriver::kMaxLineLength)) + " bytes.");
    case Line::kBareCR:
        return refuse(refusal, 400, Text("A CR without its LF ends the ") + part + ".");
    // Callers come here with anything but kRead, which leaves kIncomplete; the refusal is then
    // left untouched.
    default:
        return Outcome::kIncomplete;
    }
}

// For a request whose last parse was incomplete: 400 when the client closed the connection, 408
// when the time ran out.
WebDriverRequestParser::Refusal WebDriverRequestParser::cutShort(bool closed) const {
    Refusal refusal;
    if (closed) {
        refusal.code = 400;
        refusal.reason = Text("The connection ended in the middle of the ") + m_part + ".";
    } else {
        refusal.code = 408;
        refusal.reason = Text("The request did not arrive whole within the read time-out (") + m_part + ").";
    }
    return refusal;
}

WebDriverRequestParser::Outcome WebDriverRequestParser::parse(WebDriver::HttpRequest& request,
                                                              Refusal& refusal) {
    // Everything an earlier try left must go, or a second parse of the same bytes would append to
    // the old body and keep old flags.
    request = WebDriver::HttpRequest();
    m_at = 0;
    m_consumed = 0;
    m_begun = false;
    m_awaitsContinue = false;
    m_part = "request line";
    // kRequest from a step means that its part was read and the next may begin. Any other outcome
    // goes straight to the caller, with m_consumed still 0.
    const Outcome line = readRequestLine(request, refusal);
    if (line != Outcome::kRequest)
        return line;
    bool chunked = false, expectsContinue = false;
    const Outcome headers = readHeaders(request, refusal, chunked, expectsContinue);
    if (headers != Outcome::kRequest)
        return headers;
    Outcome body = Outcome::kRequest;
    if (chunked) {
        body = readChunkedBody(request, refusal);
    } else if (m_size - m_at < size_t(request.contentLength)) {
        // The body is taken in one piece: nothing is copied until contentLength bytes are there.
        m_part = "body";
        body = Outcome::kIncomplete;
    } else {
        request.body.assign(m_data + m_at, size_t(request.contentLength));
        m_at += size_t(request.contentLength);
    }
    // A client that sent Expect may hold its body back until it is told to go on. The flag is
    // worked out anew by each parse and is true only when the headers are whole and a body is
    // still due.
    if (body == Outcome::kIncomplete)
        m_awaitsContinue = expectsContinue && (chunked || request.contentLength > 0);
    // Set for a whole request only. Bytes behind this point belong to whatever the client sent
    // next and are not looked at here.
    if (body == Outcome::kRequest)
        m_consumed = m_at;
    return body;
}

WebDriverRequestParser::Outcome WebDriverRequestParser::readRequestLine(WebDriver::HttpRequest& request,
                                                                        Refusal& refusal) {
    Text line;
    // The count lets four empty lines pass and refuses the fifth. If nothing but empty lines has
    // come, m_begun stays false, which tells an idle connection from a request cut short.
    for (int empty = 0;; ++empty) {
        const Line got = readLine(line, WebDriver::kMaxLineLength);
        if (got != Line::kRead) {
            // Bytes of a request line that has not ended yet.
            m_begun = m_begun || m_at < m_size;
            return lineFailure(got, "request line", refusal, 414);
        }
        if (!line.empty())
            break;
        if (empty == kLeadingEmptyLines)
            return refuse(refusal, 400, "Empty lines instead of a request line.");
    }
    m_begun = true;
    const WebDriver::Tokens tokens = WebDriver::splitTrimmed(line, ' ');
    if (tokens.size() != 3)
        return refuse(refusal, 400, "Token arr size invalid.");
    if (!isRequestToken(tokens[0]))
        return refuse(refusal, 400, "The method " + printable(tokens[0]) + " is no HTTP token.");
    request.method = tokens[0];
    // The comparison is exact: HTTP/1.0 is refused with 505 as another version, while http/1.1 in
    // lower case does not start with HTTP/ and gets 400.
    if (tokens[2] != "HTTP/1.1") {
        const bool http = tokens[2].rfind("HTTP/", 0) == 0;
        return refuse(refusal, http ? 505 : 400,
                      "Encountered non-http token in request line (" + printable(tokens[2]) +
                          "); the server speaks HTTP/1.1.");
    }
    request.target = tokens[1];
    // Percent escapes stay as they were sent; only the scheme, host and query are taken off.
    request.path = pathOfTarget(tokens[1]);
    return Outcome::kRequest;
}

WebDriverRequestParser::Outcome WebDriverRequestParser::readHeaders(WebDriver::HttpRequest& request,
                                                                    Refusal& refusal, bool& chunked,
                                                                    bool& expectsContinue) {
    // Tells a Content-Length of 0 from none at all, which the length itself could not.
    bool lengthSeen = false;
    // Collected over all header lines and judged after the loop, since the header may be repeated
    // and may stand before or after a Content-Length.
    std::vector<Text> codings;
    for (int count = 0;; ++count) {
        Text line;
        const Line got = readLine(line, WebDriver::kMaxLineLength);
        if (got != Line::kRead)
            return lineFailure(got, "header line", refusal, 431);
        if (line.empty())
            break;
        // The empty line that ends the headers is tested first, so exactly kMaxHeaderLines lines
        // are still accepted.
        if (count == WebDriver::kMaxHeaderLines)
            return refuse(refusal, 431,
                          "More than " + Text(std::to_string(WebDriver::kMaxHeaderLines)) + " header lines.");
        // A missing colon gives an empty name, which is refused below; the value is therefore
        // never cut out with colon at npos.
        const size_t colon = line.find(':');
        const Text name = colon == Text::npos ? Text() : Text(line.substr(0, colon));
        // No name, white space before the colon, or a line folded onto the one before it.
        if (!isRequestToken(name))
            return refuse(refusal, 400, "Malformed header line: " + printable(line));
        const Text key = lowered(name);
        const Text value = trimmedOws(Text(line.substr(colon + 1)));
        if (key == "content-length") {
            if (value.empty() ||
                !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return refuse(refusal, 400, "Malformed Content-Length: " + printable(value));
            // Leading zeros are dropped so that the digit count below measures the number: "0005"
            // becomes "5", and "000" becomes "0".
            const size_t digits = value.find_first_not_of('0');
            const Text significant = digits == Text::npos ? Text("0") : Text(value.substr(digits));
            // The digit count has to be tested first: stoll throws on a number too large for it,
            // and ten digits always fit.
            if (significant.size() > 10 ||
                std::stoll(std::string(significant)) > WebDriver::kMaxContentLength)
                return refuse(refusal, 413,
                              "The body is larger than " +
                                  Text(std::to_string(WebDriver::kMaxContentLength)) + " bytes.");
            const auto length = int32_t(std::stoll(std::string(significant)));
            // Two lengths that disagree leave the body's end in doubt.
            if (lengthSeen && length != request.contentLength)
                return refuse(refusal, 400, "Conflicting Content-Length headers.");
            // A repeated header with the same value is accepted, so 5 and 05 agree.
            request.contentLength = length;
            lengthSeen = true;
        } else if (key == "transfer-encoding") {
            for (const Text& coding : headerListOf(value))
                codings.push_back(coding);
        } else if (key == "connection") {
            // Other options leave keepAlive alone, and no later header sets it back to true.
            for (const Text& option : headerListOf(value))
                if (option == "close")
                    request.keepAlive = false;
        } else if (key == "expect") {
            if (lowered(value) != "100-continue")
                return refuse(refusal, 417, "Unknown expectation: " + printable(value));
            expectsContinue = true;
        }
    }
    if (!codings.empty()) {
        if (lengthSeen)
            return refuse(refusal, 400,
                          "A Content-Length and a Transfer-Encoding: the body's end is in doubt.");
        // One coding, named once: "gzip, chunked" and a repeated "chunked" both get 501.
        if (codings.size() != 1 || codings[0] != "chunked")
            return refuse(refusal, 501, "The server reads the chunked transfer coding only.");
        chunked = true;
    }
    return Outcome::kRequest;
}

WebDriverRequestParser::Outcome WebDriverRequestParser::readChunkedBody(WebDriver::HttpRequest& request,
                                                                        Refusal& refusal) {
    // Each turn reads a size line, that many bytes and the line end behind them, and appends the
    // bytes to request.body, which parse has emptied.
    for (;;) {
        Text sizeLine;
        Line got = readLine(sizeLine, WebDriver::kMaxLineLength);
        if (got != Line::kRead)
            return lineFailure(got, "chunk size line", refusal, 400);
        // The size in hexadecimal, then chunk extensions (ignored).
        size_t digits = 0;
        uint64_t size = 0;
        // For "1aF" the size grows from 1 to 1 * 16 + 10 = 26 and then to 26 * 16 + 15 = 431. The
        // ninth digit is refused, leading zeros counted, so the 64-bit size cannot overflow.
        while (digits < sizeLine.size() && std::isxdigit(static_cast<unsigned char>(sizeLine[digits]))) {
            const char c = char(std::tolower(static_cast<unsigned char>(sizeLine[digits])));
            size = size * 16 + uint64_t(c <= '9' ? c - '0' : c - 'a' + 10);
            if (++digits > kMaxChunkSizeDigits)
                return refuse(refusal, 413, "A chunk larger than the body may be.");
        }
        const Text rest = trimmedOws(Text(sizeLine.substr(digits)));
        // "5" and "5 ;name=x" pass; "5x" and a line without a leading digit do not.
        if (digits == 0 || (!rest.empty() && rest[0] != ';'))
            return refuse(refusal, 400, "Malformed chunk size line: " + printable(sizeLine));
        // The chunk of size 0 ends the data. It has no bytes and no line end of its own, so the
        // trailer follows at once.
        if (size == 0)
            break;
        // Checked before the chunk's bytes are waited for, so a body that would grow too large is
        // refused on its size line.
        if (request.body.size() + size > size_t(WebDriver::kMaxContentLength))
            return refuse(refusal, 413,
                          "The body is larger than " + Text(std::to_string(WebDriver::kMaxContentLength)) +
                              " bytes.");
        if (m_size - m_at < size) {
            m_part = "chunk";
            return Outcome::kIncomplete;
        }
        request.body.append(m_data + m_at, size_t(size));
        m_at += size_t(size);
        Text end;
        // With a limit of 0, any byte before the line end is too long. A chunk announced as 3 but
        // sent as "abcd" leaves m_at at the d and is refused.
        got = readLine(end, 0);
        if (got == Line::kTooLong)
            return refuse(refusal, 400, "A chunk is longer than its size says.");
        if (got != Line::kRead)
            return lineFailure(got, "chunk", refusal, 400);
    }
    // The trailer: header lines, read and left aside.
    for (int count = 0;; ++count) {
        Text line;
        const Line got = readLine(line, WebDriver::kMaxLineLength);
        // Trailer lines are bounded in length and number but not taken apart; a Content-Length
        // among them changes nothing.
        if (got != Line::kRead)
            return lineFailure(got, "trailer", refusal, 431);
        if (line.empty())
            break;
        if (count == WebDriver::kMaxHeaderLines)
            return refuse(refusal, 431, "Too many trailer lines.");
    }
    // Gives the request the length of the joined chunks, so contentLength matches the body as it
    // does for a body sent with a Content-Length.
    request.contentLength = int32_t(request.body.size());
    return Outcome::kRequest;
}
