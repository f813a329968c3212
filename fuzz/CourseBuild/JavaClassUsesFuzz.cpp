// Fuzz target for the course builder's reader of javac's class files (the lines of the uses its messages
// name). Input: the bytes of a class file. Checks (traps): a file read without a fault gives only uses of a
// class, a field or a method, each naming the class it uses, and names in the machine's dotted form.
#include <cstddef>
#include <cstdint>
#include <string>

#include "CourseBuild/JavaClassUses.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    coursebuild::JavaClassUses uses;
    std::string why;
    if (!uses.read(bytes, why)) {
        if (why.empty())
            __builtin_trap();
        return 0;
    }
    if (uses.className.find('/') != std::string::npos)
        __builtin_trap();
    for (const coursebuild::JavaClassUses::Use& use : uses.uses) {
        if (use.kind != 'c' && use.kind != 'f' && use.kind != 'm')
            __builtin_trap();
        if (use.owner.find('/') != std::string::npos || use.descriptor.find('/') != std::string::npos)
            __builtin_trap();
    }
    return 0;
}
