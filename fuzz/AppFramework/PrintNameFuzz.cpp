// Fuzz target for the file names of printed documents: a script names the document, and the name becomes part
// of a path in the "Prints" folder. The stem must be 1 to 64 bytes of valid UTF-8 whose ASCII characters are
// letters, digits, space, '-' and '_' only, so that it can never name another folder, a hidden file or a path
// outside.
#include <cstddef>
#include <cstdint>

#include "AppFramework/GRAPHICS/System/IPrinterDC.h"
#include "Utils/Text/Utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QXString<char> name(std::string(reinterpret_cast<const char*>(data), size));
    const QXString<char> stem = IPrinterDC::FileStem(name);
    if (stem.empty() || stem.size() > IPrinterDC::kMaxNameLength)
        __builtin_trap();
    if (!utf8::isStandard(stem.data(), stem.size()))
        __builtin_trap();
    for (char c : stem) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == ' ' || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
        if (!allowed)
            __builtin_trap();
    }
    return 0;
}
