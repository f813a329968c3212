/*
 * Collects return addresses in a fixed array, then copies their texts into strings the caller
 * owns.
 */
#include "Platform/CallStack.h"

#include <cstdlib>

#include <execinfo.h>

namespace Platform {

std::vector<std::string> callStackSymbols() {
    void* frames[128];
    const int count = ::backtrace(frames, 128);
    std::vector<std::string> lines;
    if (count <= 0)
        return lines;
    char** symbols = ::backtrace_symbols(frames, count);
    if (symbols == nullptr)
        return lines;
    lines.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        lines.emplace_back(symbols[i]);
    // The pointers and texts share one block, so a single free releases them.
    std::free(symbols);
    return lines;
}

} // namespace Platform
