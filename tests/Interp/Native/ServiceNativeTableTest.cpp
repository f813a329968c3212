// The session service natives' registration against the javac-compiled declarations. Kept apart from the
// service natives' thread tests, so that the thread-checking build does not run it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Interp/InterpTestSupport.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/Native/ServiceNativeClasses.h"
#include "Utils/Text/UniqueString.h"

namespace servicenativetabletest {

const QXString<char>* nm(const std::string& text) {
    return UniqueString::Get(text.c_str());
}

// Every class in its order, every method with its declaration's slots, as javap lists them.
TEST(ServiceNativeTable, RegistrationEqualsTheDeclarations) {
    interptest::ScopedClassStore store;
    store.addRuntimeClasses();
    Interpreter machine;
    ASSERT_TRUE(machine.InitInterpreter(nullptr));
    NativeInterface& bridge = *machine.m_native;
    std::vector<std::pair<const QXString<char>*, const QXString<char>*>> expected;
    std::vector<std::string> classes;
    for (const char* cls : servicenativeclasses::kClasses)
        classes.push_back(std::string("com.orrindal.") + cls);
    for (const interptest::DeclaredNative& d : interptest::declaredNatives(classes)) {
        const NativeInterface::NativeEntry* entry = bridge.findEntry(nm(d.cls), nm(d.method));
        ASSERT_NE(entry, nullptr) << d.cls << "." << d.method;
        EXPECT_NE(entry->op, &NativeInterface::placeholderNative) << d.cls << "." << d.method;
        EXPECT_EQ(entry->argSlots, d.argSlots) << d.cls << "." << d.method;
        EXPECT_EQ(entry->resultSlots, d.resultSlots) << d.cls << "." << d.method;
        expected.emplace_back(nm(d.cls), nm(d.method));
    }
    EXPECT_EQ(expected.size(), 27u + 17u + 5u + 35u);
    bridge.m_registrationOrder.clear();
    bridge.initClassDefsMail();
    bridge.initClassDefsAdmin();
    bridge.initClassDefsPeerQuery();
    bridge.initClassDefsMainApp();
    EXPECT_EQ(bridge.m_registrationOrder, expected);
}

} // namespace servicenativetabletest
