// Fuzz target for what scripts hand the value, array, dictionary and date natives: every native of
// com.orrindal.Variant, VArray, Dictionary and Date (and Net's escapes), and the Sys natives that read texts and
// numbers without reaching the desktop (the generator, scene names without a runtime, log channels, directory
// kinds, activity texts, the call stack, identifiers, the automation settings), called with argument slots
// from the input (NativeCallFuzz.h gives the input's form). Nothing may crash, read outside an object or leak
// (AddressSanitizer).
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "Interp/Machine/Interpreter.h"
#include "Interp/Native/SystemNatives.h"
#include "Interp/NativeCallFuzz.h"
#include "Support/FuzzSupport.h"
#include "Utils/Log/AppLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static nativefuzz::StringClass* stringClass = [] {
        AppLog::setMaxLogLevel(-1);
        // Sizes stay small enough for many runs a second; the bound itself is what is exercised.
        systemnatives::sm_maxArrayElements = 4096;
        // A shell that refuses to quit or relaunch the process.
        static fuzzsupport::QuietShell shell;
        AppShellServices::install(&shell);
        return new nativefuzz::StringClass;
    }();
    static const char* const sysNatives[] = {
        "random",          "seedRandom",   "setScene",      "downloadScene",
        "fetchLatestScene", "sendCommand", "println",       "getDebugLevel",
        "getDirectory",    "getActivityAvailibilityStatus", "getActivityPercentDownloaded",
        "reviewActivity",  "downloadActivity", "cancelDownloadForActivity", "dumpStack", "generateGUID",
        // The automation natives, with no automation manager installed: only their reading of arguments,
        // settings and the configuration runs.
        "toggleMacroRecord", "recordingMacro", "automationAllowed", "passURLToWebDriver", "setRecordingPath",
        "setRecordingPackage", "setRecordingProjectName", "setRecordingJavaClassFileName", "getConfigFieldValue"};
    Interpreter machine;
    machine.m_loader.m_stringClass = &stringClass->cls;
    std::vector<nativefuzz::Native> natives;
    for (const auto& entry : machine.m_native->m_registrationOrder) {
        const QXString<char>* cls = entry.first;
        const QXString<char>* method = entry.second;
        const std::string name(*cls);
        bool fuzzed = name == "com.orrindal.Variant" || name == "com.orrindal.VArray" ||
                      name == "com.orrindal.Dictionary" || name == "com.orrindal.Date" ||
                      (name == "com.orrindal.Net" && (*method == "escapeURL" || *method == "unescapeURL"));
        if (name == "com.orrindal.Sys")
            fuzzed = std::find_if(std::begin(sysNatives), std::end(sysNatives),
                                  [&](const char* m) { return *method == m; }) != std::end(sysNatives);
        if (fuzzed)
            natives.emplace_back(cls, method);
    }
    std::vector<uint32_t> given = {0};
    nativefuzz::callNatives(machine, &stringClass->cls, natives, given, data, size);
    return 0;
}
