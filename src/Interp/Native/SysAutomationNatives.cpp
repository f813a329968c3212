#include "Interp/Native/SysAutomationNatives.h"

#include "AppFramework/Communication/Api/IAutomationMgr.h"
#include "AppFramework/Communication/Automation/WebDriver.h"
#include "AppFramework/Framework/App/IAppFramework.h"
#include "AppFramework/Framework/Runtime/IAppFrameworkConfigurationData.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "Interp/Native/SystemNatives.h"
#include "Utils/Values/IVariant.h"

namespace systemnatives {
namespace sys {

namespace sysautomation {

IAppFrameworkConfigurationData* configOf(const NativeCall& call) {
    IRuntime* runtime = call.bridge().m_runtime;
    IAppFramework* app = runtime != nullptr ? runtime->GetApp() : nullptr;
    return app != nullptr ? &app->GetConfigData() : nullptr;
}

// Stores the accepted setting also under `key` of section "Automation" (not committed). A setting the
// manager refused (a path that climbs out with "..", a name holding a separator) is not written either.
void storeSetting(const NativeCall& call, bool accepted, const char* key, const QXString<char>& text) {
    if (!accepted)
        return;
    if (IAppFrameworkConfigurationData* config = configOf(call))
        config->insert(QXString<char>(g_szAutomationSection), QXString<char>(key), IVariant(text));
}

} // namespace sysautomation

bool isReadableAutomationKey(const QXString<char>& key) {
    for (const char* allowed :
         {"RecordAlways", "RecordFileType", "RecordPackage", "RecordPath", "LastRecordedClass"})
        if (key == allowed)
            return true;
    return false;
}

#define NATIVE(name)                                                                                         \
    uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

NATIVE(Sys_toggleMacroRecord) {
    NativeCall call(bridge, sp, handles);
    IAutomationMgr::installed().ToggleRecord();
    return call.pushBool(false);
}

NATIVE(Sys_recordingMacro) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(IAutomationMgr::installed().IsRecordingMacro());
}

NATIVE(Sys_automationAllowed) {
    NativeCall call(bridge, sp, handles);
    const IRuntime* runtime = call.bridge().m_runtime;
    return call.pushBool(runtime != nullptr && runtime->AllowsAutomation());
}

// The address becomes a runtime event, and the answer of the automation server's request that waits for the
// address its click opens; with no such request waiting (the click's wait ran out, or the script reports an
// address unprompted) it answers nothing, so it can never become the result of another request.
NATIVE(Sys_passURLToWebDriver) {
    NativeCall call(bridge, sp, handles);
    const QXString<char> url = readString(call, 0);
    IAutomationMgr& automation = IAutomationMgr::installed();
    automation.AddRuntimeEvent(IAutomationMgr::kURLOpenedEvent, url);
    if (WebDriver* driver = automation.GetWebDriver())
        driver->reportAddress(IVariant(url));
    return call.pushBool(false);
}

NATIVE(Sys_setRecordingPath) {
    NativeCall call(bridge, sp, handles);
    const QXString<char> path = readString(call, 0);
    sysautomation::storeSetting(call, IAutomationMgr::installed().SetRecordingPath(path), "RecordPath", path);
    return call.none();
}

NATIVE(Sys_setRecordingPackage) {
    NativeCall call(bridge, sp, handles);
    const QXString<char> package = readString(call, 0);
    sysautomation::storeSetting(call, IAutomationMgr::installed().SetRecordPackage(package), "RecordPackage",
                                package);
    return call.none();
}

NATIVE(Sys_setRecordingProjectName) {
    NativeCall call(bridge, sp, handles);
    IAutomationMgr::installed().SetRecordProjectName(readString(call, 0));
    return call.none();
}

NATIVE(Sys_setRecordingJavaClassFileName) {
    NativeCall call(bridge, sp, handles);
    const QXString<char> name = readString(call, 0);
    sysautomation::storeSetting(call, IAutomationMgr::installed().SetRecordClass(name), "LastRecordedClass",
                                name);
    return call.none();
}

// The value of the key in section "Automation" as text; the empty String when the key is not one of the
// recording settings, the chain holds no value for it, or there is no configuration.
NATIVE(Sys_getConfigFieldValue) {
    NativeCall call(bridge, sp, handles);
    const QXString<char> key = readString(call, 0);
    QXString<char> text;
    IAppFrameworkConfigurationData* config = sysautomation::configOf(call);
    if (config != nullptr && isReadableAutomationKey(key)) {
        const IVariant value =
            config->findValue(QXString<char>(g_szAutomationSection), key.c_str(), IVariant());
        if (!value.isNull())
            text = value.toString();
    }
    return call.pushString(text);
}

#undef NATIVE

} // namespace sys
} // namespace systemnatives
