// Platform::CallStack: the calling thread's call stack as text (glibc's backtrace).
#pragma once

#include <string>
#include <vector>

namespace Platform {

// One text per frame, innermost (this function) first, at most 128: the module, the symbol with its offset
// where the module exports it (executables link with -rdynamic for that), and the address.
std::vector<std::string> callStackSymbols();

} // namespace Platform
