// Fuzz target for running script code: the input is a class file served from an in-memory store; when it
// passes the loader's checks, every method of the class runs with zero arguments (instance methods on a fresh
// object of the class) under an instruction budget. The only outcomes allowed are results and reported
// script faults: nothing may escape RunMethod, crash or leave frames behind.
//
// Input: the first byte chooses the class name asked for; the rest is the file. Every other name, except
// kex.lang.Object (a fixed minimal class), is served the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Interp/Classes/JClass.h"
#include "Interp/FuzzClassStore.h"
#include "Interp/Machine/Interpreter.h"
#include "Net/Transport/NetApp.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace {

constexpr uint64_t kCodeRunFuzzBudget = 20000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const CountedPointer<testsupport::BytesStore> store = [] {
        AppLog::setMaxLogLevel(-1);
        NetApp::sm_usePackFiles = true;
        return fuzzclassstore::classStore("codeRunFuzz");
    }();
    if (size == 0 || size > (1u << 20))
        return 0;
    static const char* const names[] = {"oracle.Oracle",  "oracle.Deviations", "oracle.Shape",
                                        "oracle.Natives", "sample.Code",       "sample.Wide"};
    const QXString<char>* name = UniqueString::Get(names[data[0] % std::size(names)]);
    store->m_fallback = std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    Interpreter machine;
    machine.m_maxFrameDepth = 200;
    machine.m_stepBudget = kCodeRunFuzzBudget;
    try {
        machine.InitInterpreter(nullptr);
        const ClsVerList none;
        JClass* cls = machine.m_loader.LoadClassFile(name, none);
        machine.m_loader.LoadDependentClasses(cls, none);
        if (cls == nullptr)
            return 0;
        for (const JMethod& method : cls->m_methods) {
            int handle = 0;
            if ((method.m_flags & JMethod::kStatic) == 0) {
                handle = machine.AllocHandle();
                machine.m_handles[handle].m_class = cls;
                machine.m_handles[handle].m_object = new JObject(cls->m_instanceWords);
            }
            const uint32_t params =
                method.m_argWords > 0 && handle != 0 ? method.m_argWords - 1 : method.m_argWords;
            machine.m_stepBudget = kCodeRunFuzzBudget;
            machine.RunMethod(cls, handle, method.m_methodName, method.m_signature,
                              std::vector<int>(params, 0), true);
            if (machine.m_currentFrame != nullptr)
                __builtin_trap();
        }
    } catch (const IException&) {
        // Creation outside a run (the instance of the class) may fail with a script fault.
    }
    return 0;
}
