// Fuzz target for the text of script Strings as the edits take it: the input's bytes, up to a NUL as a script
// String reads, are widened strictly. A text is taken exactly when no bad offset is found; a taken text holds
// Unicode scalar values only, and narrowing it and widening again gives the same characters. A refused text is
// empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Interp/Native/ScriptText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const QXString<char> bytes(text, strnlen(text, size));
    QXString<wchar_t> wide;
    const bool taken = scripttext::WidenUtf8(wide, bytes);
    const long bad = scripttext::FirstBadUtf8Offset(bytes);
    if (taken != (bad < 0) || bad >= long(bytes.size()))
        std::abort();
    if (!taken) {
        if (!wide.empty())
            std::abort();
        return 0;
    }
    for (wchar_t c : wide) {
        const auto u = static_cast<uint32_t>(c);
        if (u == 0 || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
            std::abort();
    }
    QXString<wchar_t> again;
    if (!scripttext::WidenUtf8(again, scripttext::NarrowUtf8(wide)) || again != wide)
        std::abort();
    return 0;
}
