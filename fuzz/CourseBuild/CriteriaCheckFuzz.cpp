// Fuzz target for the course builder's check of criteria texts. Input: a criteria text. Checks (traps): every
// finding stands within the text, and a text the check takes without an error compiles with the program's own
// parser into a tree (the check never takes what the program refuses).
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "CourseBuild/CourseChecks.h"
#include "Supervisor/Criteria/CriteriaParser.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        AppLog::setMaxLogLevel(-1);
        return true;
    }();
    (void)quiet;
    static const std::set<std::string> names{"a", "b", "list", "score"};
    const std::string text(reinterpret_cast<const char*>(data), size);
    bool refused = false;
    for (const coursebuild::CriteriaFinding& finding : coursebuild::checkCriteriaText(text, &names)) {
        if (finding.at > text.size() || finding.what.empty())
            __builtin_trap();
        refused = refused || finding.kind == coursebuild::CriteriaFinding::kError;
    }
    if (refused)
        return 0;
    try {
        if (!CriteriaParser(QXString<char>(text.data(), text.size()), true).criteria())
            __builtin_trap();
    } catch (const IException&) {
        __builtin_trap();
    }
    return 0;
}
