// Fuzz target for what scripts hand the keyboard, message box, print, file, directory and connector natives:
// every one called through CallNative with argument slots from the input: search objects and connection
// objects made earlier in the run (their handles copied, closed, released through DecRef), the handle of a
// connections node and of a plain node, paths and patterns whose bytes carry no terminating NUL ("..", links
// out of the data folder, brackets and escapes), arbitrary numbers, null. Any result or IException is
// allowed; nothing may crash, read outside an object, leak or reach a folder outside the application's
// (AddressSanitizer).
//
// Input: records of one byte choosing the native (by index in registration order, DecRef after the last),
// then per argument slot one tag byte (0-3: a value given out before, chosen by the next byte; 4: a String of
// the next byte's length from the following bytes; 5: null; 6: a new search object; 7: a new Connection
// object; 8 and up: the next four bytes as they are).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IPinConnectionsNode.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "Interp/Classes/JClass.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/Native/SysIoNatives.h"
#include "Interp/NativeCallFuzz.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/OS.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace {

// Classes the natives check by name and field, made by hand: the fuzz run has no class store.
struct SysIoFuzzClasses {
    JClass string, dir, connection;
    std::string data;
    SysIoFuzzClasses() {
        string.m_className = UniqueString::Get("kex.lang.String");
        string.m_instanceWords = 2;
        dir.m_className = UniqueString::Get("com.orrindal.IDir");
        dir.m_instanceWords = 1;
        JField handle;
        handle.m_fieldName = UniqueString::Get("m_handle");
        dir.m_fields.push_back(handle);
        connection.m_className = UniqueString::Get("com.orrindal.Connection");
        connection.m_instanceWords = 0;
        // A data folder with a few names and a link out of it, at a fixed place so that seeds can name it.
        data = "/tmp/orrindal_sysio_fuzz";
        mkdir(data.c_str(), 0700);
        for (const char* name : {"a1.txt", "b.png", "*", ".x"})
            std::ofstream(data + "/" + name).put('x');
        (void)!symlink("/etc", (data + "/out").c_str());
        OS_SetSystemAppDataDir(data.c_str());
        OS_SetSystemAppCacheDir(data.c_str());
    }
};

uint32_t sysIoFuzzObject(Interpreter& machine, JClass* cls, uint32_t words) {
    const int o = machine.AllocHandle();
    machine.m_handles[o].m_class = cls;
    machine.m_handles[o].m_object = new JObject(words);
    return uint32_t(o);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SysIoFuzzClasses* classes = [] {
        AppLog::setMaxLogLevel(-1);
        static ISceneGraphFactory factory;
        return new SysIoFuzzClasses;
    }();
    Interpreter machine;
    machine.m_loader.m_stringClass = &classes->string;
    NativeInterface& bridge = *machine.m_native;
    bridge.m_registrationOrder.clear();
    bridge.initClassDefsMainSysIo();
    std::vector<std::pair<const QXString<char>*, const QXString<char>*>> natives = bridge.m_registrationOrder;
    natives.emplace_back(UniqueString::Get("com.orrindal.NativeResource"), UniqueString::Get("DecRef"));

    FileBase root("Scene");
    auto* links = new IPinConnectionsNode("Links");
    root.InsertChild(links, -1);
    auto* plain = new MGroup("Plain");
    root.InsertChild(plain, -1);
    if ((size & 1) != 0)
        links->onActiveTraversal(true);
    std::vector<uint32_t> given = {0, uint32_t(bridge.m_resources.getHandle(links, ScriptHandles::kNode)),
                                   uint32_t(bridge.m_resources.getHandle(plain, ScriptHandles::kNode))};
    std::vector<uint32_t> dirs;
    constexpr uint32_t base = 8;
    size_t at = 0;
    for (int calls = 0; at < size && calls < 96; ++calls) {
        const auto& [cls, method] = natives[data[at++] % natives.size()];
        const NativeInterface::NativeEntry* entry = bridge.findEntry(cls, method);
        machine.GrowStack(base, entry->argSlots + 2u, 0);
        for (uint32_t slot = 0; slot < entry->argSlots; ++slot) {
            const uint8_t tag = at < size ? data[at++] : 5;
            uint32_t value = 0;
            if (tag < 4) {
                value = given[(at < size ? data[at++] : 0) % given.size()];
            } else if (tag == 4) {
                value = nativefuzz::readString(machine, &classes->string, data, size, at);
            } else if (tag == 6) {
                value = sysIoFuzzObject(machine, &classes->dir, 1);
                dirs.push_back(value);
                given.push_back(value);
            } else if (tag == 7) {
                value = sysIoFuzzObject(machine, &classes->connection, 0);
            } else if (tag >= 8) {
                value = nativefuzz::readWord(data, size, at);
            }
            machine.m_stack[base + slot] = value;
        }
        if (const uint32_t result = nativefuzz::callChecked(machine, base, cls, method, entry); result != 0)
            given.push_back(result);
        // The search handle of the newest search object, as a script could copy it to DecRef or another
        // object.
        if (!dirs.empty())
            if (const uint32_t handle = machine.m_handles[dirs.back()].m_object->m_data[0]; handle != 0)
                given.push_back(handle);
    }
    return 0;
}
