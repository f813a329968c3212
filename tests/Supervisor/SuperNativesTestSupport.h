// The script machine for the tests of the curriculum engine's natives: the javac-compiled declarations of the
// engine's script classes and the sample script that uses them, a machine started over them, and calls of the
// script's methods or of single natives as the interpreter makes them.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Interp/InterpTestSupport.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/Native/NativeInterface.h"
#include "Net/Transport/NetApp.h"
#include "Utils/Text/UniqueString.h"

namespace supernativestest {

inline const QXString<char>* nm(const std::string& text) {
    return UniqueString::Get(text.c_str());
}

class ScriptMachine {
public:
    ScriptMachine() {
        NetApp::sm_usePackFiles = true;
        m_store.addRuntimeClasses();
        for (const char* cls : {"Supervisor", "SuperStartPoints", "Data", "LogEntry", "UserStatus", "OrfAssessment",
                                "Variant", "Dictionary", "VArray", "DictionaryValueType"})
            m_store.addClass(std::string("com.orrindal.") + cls);
        m_store.addClass("sample.SuperScript");
        EXPECT_TRUE(m_machine.InitInterpreter(nullptr));
        m_machine.m_loader.InitStringClass();
    }
    NativeInterface& bridge() { return *m_machine.m_native; }

    // A static method of sample.SuperScript.
    IVariant run(const char* method, const std::vector<IVariant>& args) {
        return m_machine.InvokeStaticMethod(nm("sample.SuperScript"), nm(method), args, true);
    }
    std::string text(const char* method, const std::vector<IVariant>& args) {
        return std::string(run(method, args).toString());
    }
    // com.orrindal.<cls>.<method> called as the interpreter calls a native, with its registered slots; the
    // first result slot.
    uint32_t call(const std::string& cls, const char* method, const std::vector<uint32_t>& args) {
        const NativeInterface::NativeEntry* entry = bridge().findEntry(nm("com.orrindal." + cls), nm(method));
        EXPECT_NE(entry, nullptr) << cls << "." << method;
        if (entry == nullptr)
            return 0xDEADBEEF;
        EXPECT_EQ(entry->argSlots, args.size()) << cls << "." << method;
        m_machine.GrowStack(kBase, uint32_t(args.size()) + 2, 0);
        for (size_t i = 0; i < args.size(); ++i)
            m_machine.m_stack[kBase + i] = args[i];
        const uint32_t after = bridge().CallNative(kBase, nm("com.orrindal." + cls), nm(method), m_machine.m_handles,
                                                   entry->resultSlots, nullptr, entry->argSlots);
        EXPECT_EQ(after, kBase + entry->resultSlots) << cls << "." << method;
        return entry->resultSlots == 0 ? 0 : m_machine.m_stack[kBase];
    }
    uint32_t str(const std::string& text) { return uint32_t(m_machine.NewString(QXString<char>(text))); }
    std::string textOf(uint32_t reference) { return std::string(m_machine.stringText(reference)); }

    static constexpr uint32_t kBase = 40;
    interptest::ScopedClassStore m_store;
    Interpreter m_machine;
};

} // namespace supernativestest
