// Fuzz target for the markup text a script hands to a multi-line edit: arbitrary wide text is tokenized and
// translated. Every style range must lie inside the plain text, and the plain text is never longer than the
// markup; the colour table stays as it is.
//
// Input: two bytes per character (little-endian).
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "AppFramework/Text/Edit/MleMarkdown.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    (void)locale;
    if (size > 16384)
        return 0;
    QXString<wchar_t> text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text += wchar_t(uint32_t(data[i]) | uint32_t(data[i + 1]) << 8);

    using M = MLEApplyMarkdownFormattedText;
    static M::ColorName table[16];
    static const bool copied = (std::memcpy(table, M::s_colorTable, sizeof table), true);
    (void)copied;

    const auto tokens = M::tokenize(text);
    const auto out = M::translate(tokens, text);
    if (out.text.size() > text.size())
        std::abort();
    const int length = int(out.text.size());
    for (const auto& style : out.styles)
        if (style.range.Begin() < 0 || style.range.Begin() > style.range.End() || style.range.End() > length)
            std::abort();
    if (std::memcmp(table, M::s_colorTable, sizeof table) != 0)
        std::abort();
    return 0;
}
