// Fuzz target for the program's URL reader: arbitrary text parsed by AppSequencer::parseURL and redacted by
// redactURL. Neither may crash or report to a sanitizer; a parse succeeds only with a command, and in the
// redacted form every "token" parameter holds "<redacted>" and nothing else.
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "KelvoryApp/AppSequencer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QXString<char> url(std::string(reinterpret_cast<const char*>(data), size).c_str());
    QXString<char> command;
    VDictionary parameters;
    if (AppSequencer::parseURL(url, command, parameters) && command.empty())
        std::abort();
    const std::string redacted(AppSequencer::redactURL(url).c_str());
    for (size_t at = 1; at + 6 <= redacted.size(); ++at) {
        const char before = redacted[at - 1];
        if ((before != '?' && before != '&' && before != '/') || strncasecmp(redacted.c_str() + at, "token=", 6) != 0)
            continue;
        const size_t end = redacted.find('&', at + 6);
        if (redacted.substr(at + 6, (end == std::string::npos ? redacted.size() : end) - at - 6) != "<redacted>")
            std::abort();
    }
    return 0;
}
