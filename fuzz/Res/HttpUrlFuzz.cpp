// The HTTP store's URL handling on mutated URLs and names: the escaper (whose output must escape to itself
// and hold only bytes that may stand in a URL), the request template expansion with both templates, and the
// host parser. The input is a URL, a NUL, and a file name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Res/Http/ASHttp.h"
#include "Res/Http/HttpUrl.h"

namespace {

// The escaper's output holds only bytes that may stand in a URL ("#" may come from a decoded "%23"); escaping
// it again, as the worker does with every request URL, turns such a "#" into "%7C" and is then stable.
void checkEscaped(const QXString<char>& escaped) {
    for (char c : escaped) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
            c == '{' || c == '|' || c == '}')
            __builtin_trap();
    }
    QXString<char> again;
    if (!HttpUrl::escape(escaped, again) || again.find('#') != QXString<char>::npos)
        __builtin_trap();
    QXString<char> third;
    if (!HttpUrl::escape(again, third) || third != again)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const QXString<char> url = input.substr(0, split);
    const QXString<char> name = split == std::string::npos ? QXString<char>() : input.substr(split + 1);

    QXString<char> base;
    if (HttpUrl::escape(url, base)) {
        checkEscaped(base);
        QXString<char> host;
        HttpUrl::host(base, host);
        uint16_t port = 0;
        if (HttpUrl::port(base, port) && port == 0)
            __builtin_trap(); // a port found is a real one
    }
    for (const char* pathTemplate : {"%b/%f/%v.ver", "%b/packStore/%f"}) {
        const QXString<char> request = ASHttp::expandTemplate(pathTemplate, base, name);
        if (name.find('\\') == QXString<char>::npos && request.find(name) == QXString<char>::npos &&
            name.find('%') == QXString<char>::npos)
            __builtin_trap(); // the name stands in the request, "\" turned to "/"
        QXString<char> escaped;
        if (HttpUrl::escape(request, escaped))
            checkEscaped(escaped);
    }
    return 0;
}
