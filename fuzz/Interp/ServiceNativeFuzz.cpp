// Fuzz target for what scripts hand the session service natives: the natives of com.orrindal.Event,
// IUserLogin, IApp, EmailMessage, EmailClient, Admin, IAdmin and PeerQuery that start no worker and send
// nothing (the others are left out: they start threads or talk to the server), called with argument slots
// from the input (NativeCallFuzz.h gives the input's form) over two events lent to scripts, two messages (one
// destroyed, its handle dead) and whatever the natives hand out. Handles of every kind reach every native: a
// wrong kind, a dead object or a hostile array must take the null path. Nothing may crash, read outside an
// object or leak (AddressSanitizer).
#include <set>
#include <string>
#include <vector>

#include "AppFramework/Framework/Events/IEvent.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/NativeCallFuzz.h"
#include "NetClient/EmailMessage.h"
#include "Utils/Log/AppLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static nativefuzz::StringClass* stringClass = [] {
        AppLog::setMaxLogLevel(-1);
        return new nativefuzz::StringClass;
    }();
    static const std::set<std::string> kLeftOut = {
        "com.orrindal.EmailMessage.message",      "com.orrindal.Admin.recordLog",
        "com.orrindal.IAdmin.authenticate",       "com.orrindal.IAdmin.getDomains",
        "com.orrindal.IAdmin.RequestServer",      "com.orrindal.IAdmin.setServerTimeSkew_XXX",
        "com.orrindal.PeerQuery.create",          "com.orrindal.PeerQuery.query",
        "com.orrindal.PeerQuery.setDefaultGroup", "com.orrindal.IUserLogin.setDefaultDomain",
    };
    static const std::set<std::string> kClasses = {"com.orrindal.Event",       "com.orrindal.IUserLogin",
                                                   "com.orrindal.IApp",        "com.orrindal.EmailMessage",
                                                   "com.orrindal.EmailClient", "com.orrindal.Admin",
                                                   "com.orrindal.IAdmin",      "com.orrindal.PeerQuery"};
    Interpreter machine;
    machine.m_loader.m_stringClass = &stringClass->cls;
    NativeInterface& bridge = *machine.m_native;
    ScriptHandles::install(&bridge.m_resources);
    std::vector<nativefuzz::Native> natives;
    for (const auto& [cls, method] : bridge.m_registrationOrder)
        if (kClasses.count(std::string(*cls)) != 0 && kLeftOut.count(std::string(*cls) + "." + *method) == 0)
            natives.emplace_back(cls, method);

    IEvent press(1, IEvent::kSubtypeKeyboard, 1, 0x7, true, -5, 12000);
    IEvent move(IEvent::kSubtypeMouse, 400, 300, 0xFFFFFFFFul);
    CountedPointer<EmailMessage> kept(new EmailMessage);
    kept->subject = "Lunch";
    kept->avatarInfo = {1, 2, 3};
    auto* gone = new EmailMessage;
    std::vector<uint32_t> given = {0};
    {
        const ScriptHandles::Lent lentPress(&press, ScriptHandles::kEvent);
        const ScriptHandles::Lent lentMove(&move, ScriptHandles::kEvent);
        given.push_back(uint32_t(bridge.m_resources.findHandle(&press)));
        given.push_back(uint32_t(bridge.m_resources.findHandle(&move)));
        given.push_back(uint32_t(bridge.m_resources.getHandle(kept.get(), ScriptHandles::kEmailMessage)));
        given.push_back(uint32_t(bridge.m_resources.getHandle(gone, ScriptHandles::kEmailMessage)));
        delete gone;
        nativefuzz::callNatives(machine, &stringClass->cls, natives, given, data, size);
    }
    ScriptHandles::uninstall(&bridge.m_resources);
    return 0;
}
