// Fuzz target for the text column's formatted text: arbitrary wide text (carriage returns, line feeds, NUL,
// tabs) given to SetFormattedText, then random ranges given to GetText and GetFormattedText. The text written
// with CR LF must come back the same through SetFormattedText, and a ranged text is never longer than its
// range.
//
// Input: two bytes per character (little-endian); the first two bytes are a seed for the ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "AppFramework/Text/TCol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 16384)
        return 0;
    uint32_t seed = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    QXString<wchar_t> text;
    for (size_t i = 2; i + 1 < size; i += 2)
        text += wchar_t(uint32_t(data[i]) | uint32_t(data[i + 1]) << 8);

    TCol col;
    col.SetFormattedText(text);
    QXString<wchar_t> both, again;
    col.GetFormattedText(both, true);
    TCol back;
    back.SetFormattedText(both);
    back.GetFormattedText(again, true);
    if (again != both || back.GetRange() != col.GetRange())
        std::abort();

    const int R = col.GetRange();
    for (int i = 0; i < 8; ++i) {
        seed = seed * 1103515245u + 12345u;
        int a = R > 0 ? int((seed >> 8) % uint32_t(R + 1)) : 0;
        seed = seed * 1103515245u + 12345u;
        int b = R > 0 ? int((seed >> 8) % uint32_t(R + 1)) : 0;
        if (a > b)
            std::swap(a, b);
        QXString<wchar_t> part;
        col.GetText(part, TSelection(a, b));
        if (int(part.size()) > b - a && !(a == 0 && b == R))
            std::abort();
        col.GetFormattedText(part, TSelection(a, b), (seed & 1) != 0);
    }
    return 0;
}
