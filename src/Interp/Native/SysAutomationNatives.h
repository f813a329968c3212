// The natives of com.orrindal.Sys that reach automation and the recording of the learner's actions: toggling
// and asking about the recording, whether automation is allowed, handing an opened address to the automation
// server, the recording settings, and reading the settings of the configuration section "Automation". They
// sit in the Sys table (SysNatives.cpp) at the places of the class's declaration.
#pragma once

#include <cstdint>
#include <memory>

#include "Interp/Native/NativeInterface.h"

namespace systemnatives {
namespace sys {

#define SYS_AUTOMATION_NATIVE(name)                                                                          \
    uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

SYS_AUTOMATION_NATIVE(Sys_toggleMacroRecord);
SYS_AUTOMATION_NATIVE(Sys_recordingMacro);
SYS_AUTOMATION_NATIVE(Sys_automationAllowed);
SYS_AUTOMATION_NATIVE(Sys_passURLToWebDriver);
SYS_AUTOMATION_NATIVE(Sys_setRecordingPath);
SYS_AUTOMATION_NATIVE(Sys_setRecordingPackage);
SYS_AUTOMATION_NATIVE(Sys_setRecordingProjectName);
SYS_AUTOMATION_NATIVE(Sys_setRecordingJavaClassFileName);
SYS_AUTOMATION_NATIVE(Sys_getConfigFieldValue);

#undef SYS_AUTOMATION_NATIVE

// The keys of section "Automation" that "getConfigFieldValue" answers; any other key reads as empty.
bool isReadableAutomationKey(const QXString<char>& key);

} // namespace sys
} // namespace systemnatives
