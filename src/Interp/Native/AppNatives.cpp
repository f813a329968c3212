// com.orrindal.IUserLogin (the application's login controller), com.orrindal.IApp (the application object)
// and com.orrindal.Event (an input event lent to a script for one call).
//
// A login started here runs in the background; its outcome reaches scripts as the thread messages
// "Login"/"Status" and "IAdmin"/"LoadDef". A second login while one is under way is refused (a debug record),
// so that two background logins never race over the controller's record. No script reads the clear password:
// "getPassword" answers the empty text.
#include "AppFramework/Communication/Api/UserLogin.h"
#include "AppFramework/Communication/IUserLoggedIn.h"
#include "AppFramework/Framework/App/IAppFramework.h"
#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/Runtime/IAppFrameworkConfigurationData.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "Interp/Native/ServiceNatives.h"
#include "NetClient/IAdmin.h"
#include "Utils/Log/AppLog.h"

namespace servicenatives {

using systemnatives::getPointer;
using systemnatives::readString;

namespace {

// Resolves the controller handle in the slot, or gives null, which the callers test for. The cast
// is from an untyped pointer, so it is right only while handles of kind kUserLogin are registered
// from an IUserLoggedIn pointer, as IApp_getUserLogin does.
IUserLoggedIn* loginAt(const NativeCall& call, uint32_t slot) {
    return static_cast<IUserLoggedIn*>(getPointer<ScriptHandles::kUserLogin>(call, call.i(slot)));
}

// The same untyped cast for events: whoever registers a kEvent handle must pass the IEvent address
// itself. The natives below test for null and then answer 0 or false instead of failing the
// script.
IEvent* eventAt(const NativeCall& call, uint32_t slot) {
    return static_cast<IEvent*>(getPointer<ScriptHandles::kEvent>(call, call.i(slot)));
}

// Null both when the bridge has no runtime and when the runtime gives no application, so a caller
// needs a single test.
IAppFramework* application(const NativeCall& call) {
    IRuntime* runtime = call.bridge().m_runtime;
    return runtime != nullptr ? runtime->GetApp() : nullptr;
}

// Points at the configuration the application itself holds, not at a copy, so a change made
// through the result is a change to the application's settings. Null when there is no application.
IAppFrameworkConfigurationData* appConfig(const NativeCall& call) {
    IAppFramework* app = application(call);
    return app != nullptr ? &app->GetConfigData() : nullptr;
}

// A login starts only when none is under way; the refusal is a debug record.
bool mayStartLogin(IUserLoggedIn& login, const char* function) {
    if (!login.IsLoginBusy())
        return true;
    // The caller passes its own name so that the record tells which login native was refused.
    QX_LOG(AppLog::kDebug, "Interp", "NativeInterface", function,
           "A login is already under way; this one is refused");
    return false;
}

// Asks the installed host for the state at this moment and takes nothing from an event.
bool keyDown(int32_t key) {
    return NodeRuntimeHost::installed().IsKeyPressed(key);
}

} // namespace

// Gives the natives one common signature. Their bodies use the parameter names bridge, sp and
// handles from here, so renaming one means changing every body.
#define NATIVE(name)                                                                                         \
    uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

// --- com.orrindal.IUserLogin ---

NATIVE(IUserLogin_readUserConfigData) {
    NativeCall call(bridge, sp, handles);
    if (IUserLoggedIn* login = loginAt(call, 0))
        login->readUserConfigData();
    return call.none();
}

// The id is the user name in the controller's configuration record, so it says nothing about
// whether that user is logged in.
NATIVE(IUserLogin_getLoginId) {
    NativeCall call(bridge, sp, handles);
    IUserLoggedIn* login = loginAt(call, 0);
    return call.pushString(login != nullptr ? login->GetUserConfigData().m_userName : QXString<char>());
}

// The text comes from the IAdmin instance, not from the controller, so the handle in slot 0 is not
// looked at.
NATIVE(IUserLogin_getName) {
    NativeCall call(bridge, sp, handles);
    return call.pushString(IAdmin::instance()->description());
}

NATIVE(IUserLogin_getPassword) {
    NativeCall call(bridge, sp, handles);
    return call.pushString(QXString<char>());
}

NATIVE(IUserLogin_loginUser) {
    NativeCall call(bridge, sp, handles);
    // Slot 0 holds the controller's handle, so the three texts start at slot 1.
    const QXString<char> name = readString(call, 1);
    const QXString<char> password = readString(call, 2);
    const QXString<char> domain = readString(call, 3);
    IUserLoggedIn* login = loginAt(call, 0);
    if (login != nullptr && mayStartLogin(*login, "IUserLogin_loginUser"))
        login->LoginUser(name, password, domain);
    // False is pushed whether the login was started, refused or had no controller. A script must
    // not read it as a failed login but wait for the thread message.
    return call.pushBool(false);
}

NATIVE(IUserLogin_isLoggedIn) {
    NativeCall call(bridge, sp, handles);
    IUserLoggedIn* login = loginAt(call, 0);
    return call.pushBool(login != nullptr && login->IsLoggedIn());
}

// Goes through the application rather than the controller in slot 0, because logging out replaces
// that controller. A handle taken earlier must not be used afterwards.
NATIVE(IUserLogin_logOut) {
    NativeCall call(bridge, sp, handles);
    // The replaced controller forgets its handle as it goes; the script takes the new one from
    // "getUserLogin".
    if (IAppFramework* app = application(call))
        app->LogUserOut();
    return call.none();
}

NATIVE(IUserLogin_getDomain) {
    NativeCall call(bridge, sp, handles);
    IUserLoggedIn* login = loginAt(call, 0);
    return call.pushString(login != nullptr ? login->GetUserConfigData().m_domain : QXString<char>());
}

NATIVE(IUserLogin_getDefaultDomain) {
    NativeCall call(bridge, sp, handles);
    IAppFrameworkConfigurationData* config = appConfig(call);
    if (config == nullptr)
        return call.pushString(QXString<char>());
    // The empty IVariant given as default marks a missing entry; the null test below then yields
    // the empty text instead of converting a null value.
    const IVariant value = config->findValue(g_szUserConfigSection, "DefaultDomain", IVariant());
    return call.pushString(value.isNull() ? QXString<char>() : value.toString());
}

NATIVE(IUserLogin_setDefaultDomain) {
    NativeCall call(bridge, sp, handles);
    // The text is in slot 0: this native takes no controller handle, unlike the login natives.
    const QXString<char> domain = readString(call, 0);
    if (IAppFrameworkConfigurationData* config = appConfig(call))
        config->SetDefaultDomain(domain);
    return call.none();
}

NATIVE(IUserLogin_getAutoLogin) {
    NativeCall call(bridge, sp, handles);
    IUserLoggedIn* login = loginAt(call, 0);
    return call.pushBool(login != nullptr && login->GetUserConfigData().m_autoLogin);
}

NATIVE(IUserLogin_isSharingAccount) {
    NativeCall call(bridge, sp, handles);
    IUserLoggedIn* login = loginAt(call, 0);
    return call.pushBool(login != nullptr && login->IsSharingAccount());
}

// Follows the same path as IUserLogin_loginUser, with the same refusal while a login is under way
// and the same fixed answer of false.
NATIVE(IUserLogin_loginUserSSO) {
    NativeCall call(bridge, sp, handles);
    const QXString<char> token = readString(call, 1);
    IUserLoggedIn* login = loginAt(call, 0);
    if (login != nullptr && mayStartLogin(*login, "IUserLogin_loginUserSSO"))
        login->LoginSSOUser(token);
    return call.pushBool(false);
}

NATIVE(IUserLogin_getSSOToken) {
    NativeCall call(bridge, sp, handles);
    IUserLoggedIn* login = loginAt(call, 0);
    return call.pushString(login != nullptr ? login->GetUserConfigData().m_ssoToken : QXString<char>());
}

// --- com.orrindal.IApp ---

NATIVE(IApp_getUserLogin) {
    NativeCall call(bridge, sp, handles);
    // The handle has to be made from the IUserLoggedIn address, because loginAt casts the stored
    // pointer straight back to that type. With several base classes, the UserLogin address could
    // differ.
    auto* login = dynamic_cast<IUserLoggedIn*>(&UserLogin::installed());
    return call.pushInt(bridge.m_resources.getHandle(login, ScriptHandles::kUserLogin));
}

NATIVE(IApp_postLogin) {
    NativeCall call(bridge, sp, handles);
    // Only exactly 1 counts as true, so a 2 in the slot is passed on as false.
    const bool first = call.i(0) == 1;
    const bool second = call.i(1) == 1;
    IAppFramework* app = application(call);
    return call.pushBool(app != nullptr && app->postLogin(first, second));
}

// The flag is used up by reading it. If the entry is true, this call answers true and erases it;
// the next call finds no entry, takes the default false and changes nothing.
NATIVE(IApp_needsConfiguration) {
    NativeCall call(bridge, sp, handles);
    IAppFrameworkConfigurationData* config = appConfig(call);
    if (config == nullptr)
        return call.pushBool(false);
    const bool needs =
        config->findValue(g_szAppConfigSection, "NeedsConfiguration", IVariant(false)).toBool();
    if (needs) {
        config->erase(g_szAppConfigSection, "NeedsConfiguration");
        // Commits the erased entry before the script gets its answer.
        config->commit();
    }
    return call.pushBool(needs);
}

// --- com.orrindal.Event ---

NATIVE(Event_getMouseX) {
    // Moves the origin to the middle of the desktop. With a width of 1920, an m_x of 0 gives -960,
    // 960 gives 0 and 1919 gives 959. Without a runtime the width is 0 and the event's own
    // coordinate comes back.
    NativeCall call(bridge, sp, handles);
    const IEvent* event = eventAt(call, 0);
    IRuntime* runtime = bridge.m_runtime;
    if (event == nullptr)
        return call.pushInt(0);
    const int32_t width = runtime != nullptr ? runtime->GetDesktopSize().width : 0;
    // The subtraction is done in 64 bits so that it cannot overflow; only the result is narrowed.
    // The half width is a whole number, so 1921 also gives 960.
    return call.pushInt(int32_t(int64_t(event->m_x) - width / 2));
}

NATIVE(Event_getMouseY) {
    // Shifts like Event_getMouseX and does not turn the axis round: with a height of 1080, an m_y
    // of 0 gives -540 and 1079 gives 539.
    NativeCall call(bridge, sp, handles);
    const IEvent* event = eventAt(call, 0);
    IRuntime* runtime = bridge.m_runtime;
    if (event == nullptr)
        return call.pushInt(0);
    const int32_t height = runtime != nullptr ? runtime->GetDesktopSize().height : 0;
    return call.pushInt(int32_t(int64_t(event->m_y) - height / 2));
}

// The key-state natives answer for the moment of the call, whatever the handle names.
NATIVE(Event_isMouseDown) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(keyDown(1));
}

NATIVE(Event_captureMouse) {
    NativeCall call(bridge, sp, handles);
    // The flag is in slot 0: no event handle comes before it.
    const bool capture = call.b(0);
    if (bridge.m_runtime != nullptr)
        bridge.m_runtime->CaptureMouse(capture, nullptr);
    return call.none();
}

NATIVE(Event_isClickKey) {
    NativeCall call(bridge, sp, handles);
    const IEvent* event = eventAt(call, 0);
    // Tests the key stored in the event, while Event_isMouseDown asks for the present state of key
    // 1. The two can differ once the key has been released.
    return call.pushBool(event != nullptr && event->m_key == 1);
}

NATIVE(Event_isKeyPressed) {
    NativeCall call(bridge, sp, handles);
    // The key code is in slot 1; the event handle in slot 0 is not looked at.
    return call.pushBool(keyDown(call.i(1)));
}

NATIVE(Event_getEventType) {
    NativeCall call(bridge, sp, handles);
    const IEvent* event = eventAt(call, 0);
    return call.pushInt(event != nullptr ? int32_t(event->m_type) : 0);
}

NATIVE(Event_isKeyDownARepeat) {
    NativeCall call(bridge, sp, handles);
    const IEvent* event = eventAt(call, 0);
    return call.pushBool(event != nullptr && event->m_repeat);
}

NATIVE(Event_getTimestamp) {
    NativeCall call(bridge, sp, handles);
    const IEvent* event = eventAt(call, 0);
    // Scripts get a signed 32-bit number, so a stamp beyond 2147483647 does not arrive with the
    // same value.
    return call.pushInt(event != nullptr ? int32_t(event->m_timeStamp) : 0);
}

NATIVE(Event_getButton) {
    NativeCall call(bridge, sp, handles);
    const IEvent* event = eventAt(call, 0);
    // Reads the same field as Event_isClickKey, so a result of 1 here goes with true there.
    return call.pushInt(event != nullptr ? int32_t(event->m_key) : 0);
}

NATIVE(Event_getButtonModifiers) {
    NativeCall call(bridge, sp, handles);
    const IEvent* event = eventAt(call, 0);
    // Keeps the low 16 bits: 0x00010002 arrives as 2. The three modifier tests below look at the
    // whole field instead.
    return call.pushInt(event != nullptr ? int32_t(event->m_modifiers & 0xFFFFu) : 0);
}

// Gives the same answer as Event_isMouseDown: both ask the host about key 1.
NATIVE(Event_isClickKeyPressed) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(keyDown(1));
}

// Reads the modifiers stored in the event, so the answer stays the same for that event even if the
// key is released meanwhile. Event_isControlDown and Event_isAltDown work alike.
NATIVE(Event_isShiftDown) {
    NativeCall call(bridge, sp, handles);
    const IEvent* event = eventAt(call, 0);
    return call.pushBool(event != nullptr && (event->m_modifiers & IEvent::kModShift) != 0);
}

NATIVE(Event_isControlDown) {
    NativeCall call(bridge, sp, handles);
    const IEvent* event = eventAt(call, 0);
    return call.pushBool(event != nullptr && (event->m_modifiers & IEvent::kModCtrl) != 0);
}

NATIVE(Event_isAltDown) {
    NativeCall call(bridge, sp, handles);
    const IEvent* event = eventAt(call, 0);
    return call.pushBool(event != nullptr && (event->m_modifiers & IEvent::kModAlt) != 0);
}

NATIVE(Event_isHWEvent) {
    NativeCall call(bridge, sp, handles);
    const IEvent* event = eventAt(call, 0);
    return call.pushBool(event != nullptr && event->m_hardwareEvent);
}

NATIVE(Event_setHWEvent) {
    NativeCall call(bridge, sp, handles);
    const bool value = call.b(1);
    // Writes to the event itself, so Event_isHWEvent and other readers of the same event see the
    // new value.
    if (IEvent* event = eventAt(call, 0))
        event->m_hardwareEvent = value;
    return call.none();
}

NATIVE(Event_getEventSubType) {
    NativeCall call(bridge, sp, handles);
    const IEvent* event = eventAt(call, 0);
    return call.pushInt(event != nullptr ? int32_t(event->m_subtype) : 0);
}

#undef NATIVE

} // namespace servicenatives
