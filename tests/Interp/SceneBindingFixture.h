// The fixture of the scene bindings' tests: a script machine with the host classes' declarations (compiled by
// javac) and helpers that call a host method's native as the interpreter does, with the method's own
// declaration, and read what it pushed.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Interp/Classes/JClass.h"
#include "Interp/InterpTestSupport.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/Native/NativeInterface.h"
#include "Net/Transport/NetApp.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace interptest {

inline const QXString<char>* nm(const char* text) {
    return UniqueString::Get(text);
}

class BindingFixture : public ::testing::Test {
protected:
    void SetUp() override {
        NetApp::sm_usePackFiles = true;
        m_store.addRuntimeClasses();
        for (const char* cls : {"Node", "Point2d", "Rect", "TexturedPoint", "Group", "ExposedPropertyDescriptor"})
            m_store.addClass(std::string("com.orrindal.") + cls);
        ASSERT_TRUE(m_machine.InitInterpreter(nullptr));
        m_machine.m_loader.InitStringClass();
        for (const char* cls : {"Point2d", "Rect", "TexturedPoint"})
            ASSERT_NE(load(std::string("com.orrindal.") + cls), nullptr) << cls;
        m_node = load("com.orrindal.Node");
        ASSERT_NE(m_node, nullptr);
    }
    NativeInterface& bridge() { return *m_machine.m_native; }
    JClass* load(const std::string& name) {
        JClass* cls = m_machine.m_loader.LoadClassFile(nm(name.c_str()), ClsVerList());
        if (cls != nullptr)
            m_machine.m_loader.LoadDependentClasses(cls, ClsVerList());
        return cls;
    }

    static const JMethod* method(const JClass* cls, const char* name) {
        for (const JMethod& m : cls->m_methods)
            if (*m.m_methodName == name)
                return &m;
        return nullptr;
    }
    // Calls Node.<name> as the interpreter does: arguments from slot kBase, the method's own declaration.
    std::vector<uint32_t> node(const char* name, const std::vector<uint32_t>& args, int argSlots = -1) {
        return callIn(m_node, name, args, argSlots);
    }
    // The same for a method of another host class (loaded with `load`).
    std::vector<uint32_t> callIn(const JClass* cls, const char* name, const std::vector<uint32_t>& args,
                                 int argSlots = -1) {
        const JMethod* m = method(cls, name);
        EXPECT_NE(m, nullptr) << name;
        if (m == nullptr)
            return {};
        const std::string& sig = *m->m_signature;
        const char r = sig[sig.find(')') + 1];
        const uint32_t results = r == 'V' ? 0 : (r == 'J' || r == 'D' ? 2 : 1);
        m_machine.GrowStack(kBase, args.size() + 2, 0);
        for (size_t i = 0; i < args.size(); ++i)
            m_machine.m_stack[kBase + i] = args[i];
        const uint32_t after = bridge().CallNative(kBase, cls->m_className, m->m_methodName, m_machine.m_handles,
                                                   results, m->m_signature,
                                                   argSlots < 0 ? m->m_argWords : uint32_t(argSlots));
        EXPECT_EQ(after, kBase + results) << name;
        return std::vector<uint32_t>(m_machine.m_stack.get() + kBase, m_machine.m_stack.get() + kBase + results);
    }
    // Calls <cls>.<method> of a class the fixture loaded into `m_classes`; the first result slot, or 0 for none.
    uint32_t call(const char* cls, const char* method, const std::vector<uint32_t>& args) {
        const std::vector<uint32_t> out = callIn(m_classes.at(cls), method, args);
        return out.empty() ? 0 : out[0];
    }
    int32_t callInt(const char* cls, const char* method, const std::vector<uint32_t>& args) {
        return int32_t(call(cls, method, args));
    }
    float callFloat(const char* cls, const char* method, const std::vector<uint32_t>& args) {
        const uint32_t b = call(cls, method, args);
        float f;
        std::memcpy(&f, &b, sizeof f);
        return f;
    }
    uint32_t one(const char* name, const std::vector<uint32_t>& args) {
        const std::vector<uint32_t> out = node(name, args);
        return out.empty() ? 0xDEADBEEF : out[0];
    }
    uint32_t str(const std::string& text) { return uint32_t(m_machine.NewString(QXString<char>(text))); }
    std::string text(uint32_t reference) { return m_machine.stringText(reference); }
    uint32_t h(const ISceneGNode* n) { return uint32_t(bridge().m_resources.getHandle(n, ScriptHandles::kNode)); }
    static uint32_t bits(float f) {
        uint32_t b;
        std::memcpy(&b, &f, sizeof b);
        return b;
    }
    float fieldF(uint32_t object, const char* name) {
        const uint32_t b = bridge().getField(m_machine.m_handles[object], nm(name));
        float f;
        std::memcpy(&f, &b, sizeof f);
        return f;
    }
    uint32_t point(float x, float y) {
        const int32_t p = m_machine.myNewObj(nm("com.orrindal.Point2d"), false, 0);
        bridge().putFieldFloat(m_machine.m_handles[p], nm("x"), x);
        bridge().putFieldFloat(m_machine.m_handles[p], nm("y"), y);
        return uint32_t(p);
    }
    // A new com.orrindal.Rect, and the four fields of one.
    uint32_t rect(float l, float t, float r, float b) {
        const int32_t o = m_machine.myNewObj(nm("com.orrindal.Rect"), false, 0);
        bridge().putFieldFloat(m_machine.m_handles[o], nm("left"), l);
        bridge().putFieldFloat(m_machine.m_handles[o], nm("top"), t);
        bridge().putFieldFloat(m_machine.m_handles[o], nm("right"), r);
        bridge().putFieldFloat(m_machine.m_handles[o], nm("bottom"), b);
        return uint32_t(o);
    }
    std::vector<float> rectOf(uint32_t o) {
        return {fieldF(o, "left"), fieldF(o, "top"), fieldF(o, "right"), fieldF(o, "bottom")};
    }
    // The 8192 failure's message, or "" when the call did not fail so.
    std::string failure(const std::function<void()>& run) {
        try {
            run();
        } catch (const IException& e) {
            return e.code() == 8192 ? std::string(e.message()) : "code " + std::to_string(e.code());
        }
        return "";
    }

    static constexpr uint32_t kBase = 40;
    interptest::ScopedClassStore m_store;
    Interpreter m_machine;
    JClass* m_node = nullptr;
    // Host classes a fixture loads by short name ("Canvas"), for `call`.
    std::map<std::string, JClass*> m_classes;
};

} // namespace interptest
