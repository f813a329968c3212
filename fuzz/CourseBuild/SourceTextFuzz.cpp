// Fuzz target for the course builder's check that a source is UTF-8. Input: any bytes. Check (traps): where
// firstNonUtf8 says the text stops being UTF-8 is where the C library's own converter (iconv from UTF-8)
// stops, and it says the whole text is UTF-8 exactly when the converter takes all of it.
#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "CourseBuild/CourseSourceText.h"

namespace {

// Where iconv stops converting `text` from UTF-8 (npos when it converts all of it).
size_t iconvStops(const std::string& text) {
    static iconv_t converter = iconv_open("UTF-32LE", "UTF-8");
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text.data());
    size_t left = text.size();
    std::string out(4 * text.size() + 16, '\0');
    char* to = out.data();
    size_t room = out.size();
    while (left > 0) {
        if (iconv(converter, &in, &left, &to, &room) == size_t(-1))
            return size_t(in - text.data());
    }
    return std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (coursebuild::firstNonUtf8(text) != iconvStops(text))
        __builtin_trap();
    return 0;
}
