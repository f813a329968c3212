// Fuzz target for the check of the program's defaults file: arbitrary bytes as the file's text. The check may
// not crash or report to a sanitizer, and what it says is one line (it goes under a box's text).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "KelvoryApp/DefaultsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string said = DefaultsFile::problemInText(std::string(reinterpret_cast<const char*>(data), size));
    if (said.find('\n') != std::string::npos || said.find('\0') != std::string::npos)
        std::abort();
    return 0;
}
