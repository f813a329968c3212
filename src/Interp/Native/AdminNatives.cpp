// com.orrindal.Admin (the shared login client: avatar values, login count, log upload, the server's clock)
// and com.orrindal.IAdmin (a script's bridge to a login client, NI_IAdmin.h, and the shared client's session
// values). Results of background requests reach scripts as "IAdmin" thread messages ("Complete",
// "HandleDomains", "ProcessReceiveToken", "RecordLog").
#include <string.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "AppFramework/Communication/IUserLoggedIn.h"
#include "AppFramework/Framework/App/IAppFramework.h"
#include "AppFramework/Framework/Runtime/IAppFrameworkConfigurationData.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/Native/NI_IAdmin.h"
#include "Interp/Native/ServiceNatives.h"
#include "NetClient/IAdmin.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/ITime.h"
#include "Utils/System/OS.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/Uuid.h"
#include "Utils/Values/VDictionary.h"

namespace servicenatives {

using systemnatives::getPointer;
using systemnatives::readString;

namespace {

// The avatar values after a reset: seven 0 and 120.
constexpr int32_t kResetAvatar[8] = {0, 0, 0, 0, 0, 0, 0, 120};

// The static_cast is right only because newBridge registers NI_IAdmin objects under this same
// handle kind. The result can be null, and the natives test it before use.
NI_IAdmin* adminAt(const NativeCall& call, uint32_t slot) {
    return static_cast<NI_IAdmin*>(getPointer<ScriptHandles::kAdminBridge>(call, call.i(slot)));
}

// The int array argument's storage, or null for null or another kind of array.
JArray* intArray(const NativeCall& call, uint32_t slot) {
    // The const is cast away because Admin_getAvatar writes its values into the script's own array
    // through this pointer.
    const JArray* array = call.arrayOrNull(slot, Interpreter::kInt);
    return const_cast<JArray*>(array);
}

QXString<char> defaultDomain(const NativeCall& call) {
    IRuntime* runtime = call.bridge().m_runtime;
    // During start-up or shutdown there may be no runtime or application; a missing one gives an
    // empty domain, just as a missing setting does.
    IAppFramework* app = runtime != nullptr ? runtime->GetApp() : nullptr;
    if (app == nullptr)
        return QXString<char>();
    const IVariant value = app->GetConfigData().findValue(g_szUserConfigSection, "DefaultDomain", IVariant());
    return value.isNull() ? QXString<char>() : value.toString();
}

// The handle belongs to the script: IAdmin_finalize takes it back with the same kind, so the two
// must be changed together.
int32_t newBridge(const NativeCall& call, NI_IAdmin* admin) {
    return call.bridge().m_resources.getScriptOwnedHandle(admin, ScriptHandles::kAdminBridge);
}

} // namespace

#define NATIVE(name)                                                                                         \
    uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

// --- com.orrindal.Admin ---

NATIVE(Admin_getAvatar) {
    NativeCall call(bridge, sp, handles);
    // There is no receiver here, so the array, the first argument, is in slot 0.
    JArray* array = intArray(call, 0);
    const std::vector<int32_t> values = IAdmin::instance()->avatarSettings();
    if (array == nullptr || values.empty())
        return call.none();
    // As many as both hold: a shorter array takes the first values, a longer one keeps its tail.
    const size_t n = std::min<size_t>(values.size(), array->m_length);
    // The array's cells are unsigned 32-bit values; viewing them as int32_t keeps the bits, so
    // negative settings survive.
    std::copy_n(values.data(), n, reinterpret_cast<int32_t*>(array->m_data));
    return call.none();
}

NATIVE(Admin_setAvatar) {
    NativeCall call(bridge, sp, handles);
    const JArray* array = intArray(call, 0);
    if (array == nullptr)
        return call.none();
    // The first eight elements; a shorter array is completed with the reset values.
    std::vector<int32_t> values(std::begin(kResetAvatar), std::end(kResetAvatar));
    // An array of {5, 6} gives n = 2 and sends {5, 6, 0, 0, 0, 0, 0, 120}; from an array of ten,
    // the last two elements are ignored.
    const size_t n = std::min<size_t>(values.size(), array->m_length);
    std::copy_n(reinterpret_cast<const int32_t*>(array->m_data), n, values.data());
    IAdmin::instance()->avatarInfo(values);
    return call.none();
}

NATIVE(Admin_loginCount) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(IAdmin::instance()->loginCount()));
}

NATIVE(Admin_recordLog) {
    NativeCall call(bridge, sp, handles);
    const QXString<char> name = readString(call, 0);
    const int32_t number = call.i(1);
    QXString<char> path;
    OS_GetSystemAppLogDir(path);
    path += "/";
    // -1 selects the log directly in the log directory; another number selects one in its logs
    // subdirectory, so 3 gives logs/Orrindal.3.log.
    if (number == -1) {
        path += "Orrindal.log";
    } else {
        // The longest result fits: 14 characters before the number, up to 11 for the number with
        // its sign, 4 after it and the NUL make 30.
        char file[32];
        std::snprintf(file, sizeof file, "logs/Orrindal.%d.log", number);
        path += file;
    }
    return call.pushInt(int32_t(IAdmin::recordLog(path, name, defaultDomain(call), false)));
}

NATIVE(Admin_serverTimeComponents) {
    NativeCall call(bridge, sp, handles);
    return call.pushReference(systemnatives::newDateArray(call, IAdmin::serverTime()));
}

// --- com.orrindal.IAdmin ---

NATIVE(IAdmin_create) {
    NativeCall call(bridge, sp, handles);
    // The bridge receives a client of its own through the unique_ptr, so its login state is
    // separate from that of the shared client.
    return call.pushInt(newBridge(call, new NI_IAdmin(std::make_unique<IAdmin>())));
}

NATIVE(IAdmin_instance) {
    NativeCall call(bridge, sp, handles);
    // Each call makes a new bridge with its own handle, but they all lead to the one shared client
    // and report its state.
    return call.pushInt(newBridge(call, new NI_IAdmin(IAdmin::instance())));
}

NATIVE(IAdmin_finalize) {
    NativeCall call(bridge, sp, handles);
    // The handle is forgotten at once; a running request keeps the bridge until it has finished.
    auto* admin =
        static_cast<NI_IAdmin*>(bridge.m_resources.takeScriptOwned(call.i(0), ScriptHandles::kAdminBridge));
    SmartBody::release(admin);
    return call.none();
}

NATIVE(IAdmin_authenticate) {
    NativeCall call(bridge, sp, handles);
    const QXString<char> user = readString(call, 1);
    // Not const, unlike the other arguments, because its bytes are overwritten below.
    QXString<char> password = readString(call, 2);
    const QXString<char> domain = readString(call, 3);
    const QXString<char> client = readString(call, 4);
    NI_IAdmin* admin = adminAt(call, 0);
    // The request number is 0 when the handle names no bridge; the password copy is still cleared
    // in that case.
    const int32_t request =
        admin != nullptr ? admin->authenticate(bridge.m_resources, user, password, domain, client) : 0;
    // This must come after authenticate has read the password. explicit_bzero is used because a
    // compiler may drop a plain memset on a buffer that is not read again.
    if (!password.empty())
        ::explicit_bzero(password.data(), password.size());
    return call.pushInt(request);
}

NATIVE(IAdmin_getDomains) {
    NativeCall call(bridge, sp, handles);
    const QXString<char> text = readString(call, 1);
    NI_IAdmin* admin = adminAt(call, 0);
    // As in authenticate, 0 means that no bridge was found and no request was started.
    return call.pushInt(admin != nullptr ? admin->getDomains(bridge.m_resources, text) : 0);
}

NATIVE(IAdmin_isLoggedIn) {
    NativeCall call(bridge, sp, handles);
    NI_IAdmin* admin = adminAt(call, 0);
    // A handle that names no bridge counts as not logged in, and the client is not asked.
    return call.pushBool(admin != nullptr && admin->client()->isLoggedIn());
}

NATIVE(IAdmin_hasPermission) {
    NativeCall call(bridge, sp, handles);
    const QXString<char> permission = readString(call, 1);
    NI_IAdmin* admin = adminAt(call, 0);
    // Without a bridge the permission is denied.
    return call.pushBool(admin != nullptr && admin->client()->checkAuth(permission, true));
}

// The skew is kept by the client class and not by one client, so no bridge is looked up and a
// change made by the setter below applies to all of them.
NATIVE(IAdmin_serverTimeSkew) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(IAdmin::serverTimeSkew()));
}

NATIVE(IAdmin_setServerTimeSkew_XXX) {
    NativeCall call(bridge, sp, handles);
    IAdmin::serverTimeSkew(long(call.i(0)));
    return call.none();
}

NATIVE(IAdmin_getSessionID) {
    NativeCall call(bridge, sp, handles);
    IAdmin* admin = IAdmin::instance();
    QXString<char> text;
    // The session id is read only while logged in; otherwise the script gets an empty String, not
    // null.
    if (admin->isLoggedIn())
        admin->sessionID().toString(text);
    return call.pushString(text);
}

NATIVE(IAdmin_RequestServer) {
    NativeCall call(bridge, sp, handles);
    const QXString<char> command = readString(call, 0);
    // Both names are interned once, at the first call, and the pointers are kept for later calls.
    static const QXString<char>* const variantClass = UniqueString::Get("com.orrindal.Variant");
    static const QXString<char>* const resourceField = UniqueString::Get("m_resource");
    // Starts as the null variant and stays so when the script passes a null object, so the request
    // is sent in either case.
    IVariant value;
    // A data object whose handle names no variant sends the null variant.
    if (const uint32_t data = call.object(1, variantClass, true); data != 0)
        if (auto* found = static_cast<IVariant*>(
                getPointer<ScriptHandles::kVariant>(call, int32_t(call.field(data, resourceField)))))
            value = *found;
    // The client refuses its own commands and, when the configuration lists commands, any other one (3075).
    IAdmin::instance()->RequestServer(command, value, call.b(2), "IAdmin", "ProcessReceiveToken");
    return call.none();
}

NATIVE(IAdmin_GetDomainHistory) {
    NativeCall call(bridge, sp, handles);
    IVariant history;
    IAdmin::GetDomainHistory(history);
    QXString<char> text;
    // Any other type, such as a variant left null because there is no history, gives an empty
    // String.
    if (history.type() == IVariant::kDictionary) {
        CountedPointer<VDictionary> domains;
        history.to(domains);
        if (domains)
            for (const auto& [key, unused] : *domains) {
                // Only the keys are used, each followed by a semicolon: the domains a and b give
                // "a;b;", so splitting the text must allow for the one at the end.
                text += key;
                text += ";";
            }
    }
    return call.pushString(text);
}

#undef NATIVE

} // namespace servicenatives
