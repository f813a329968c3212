// Fuzz target for what strangers hand the script machine as text: field paths from the automation server
// (GetVariantFieldValue over a small object graph with reference, array and number fields) and the byte
// strings that the kex.lang parsing and comparing natives read (a String whose bytes and length field come
// from the input). Results may be anything; nothing may crash or read outside the objects.
//
// Input: the first byte chooses the mode (even: a path; odd: a String for the natives); the rest is the path,
// or the String's length field (4 bytes, little-endian), an index (4 bytes) and its bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "Interp/Classes/JClass.h"
#include "Interp/Machine/Interpreter.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace {

struct FieldPathWorld {
    Interpreter machine;
    JClass node;
    JClass string;
    int root = 0;

    int object(JClass& cls) {
        const int h = machine.AllocHandle();
        machine.m_handles[h].m_class = &cls;
        machine.m_handles[h].m_object = new JObject(cls.m_instanceWords);
        return h;
    }
    int array(uint32_t length, uint32_t type, uint32_t bytes) {
        const int h = machine.AllocHandle();
        machine.m_handles[h].m_object = JArray::create(length, type, bytes);
        return h;
    }
    int text(const std::string& bytes, uint32_t length) {
        const int chars = array(uint32_t(bytes.size() + 1), Interpreter::kChar, uint32_t(bytes.size() + 4) & ~3u);
        std::memcpy(static_cast<JArray*>(machine.m_handles[chars].m_object)->bytes(), bytes.data(), bytes.size());
        const int s = object(string);
        machine.m_handles[s].m_object->m_data[0] = uint32_t(chars);
        machine.m_handles[s].m_object->m_data[1] = length;
        return s;
    }
    static void addField(JClass& cls, const char* name, uint32_t type, uint32_t slot) {
        JField field;
        field.m_type = type;
        field.m_slot = slot;
        field.m_fieldName = UniqueString::Get(name);
        cls.m_fields.push_back(field);
    }

    FieldPathWorld() {
        node.m_className = UniqueString::Get("fuzz.Node");
        addField(node, "child", Interpreter::kReference, 0);
        addField(node, "name", Interpreter::kReference, 1);
        addField(node, "words", Interpreter::kReference, 2);
        addField(node, "ints", Interpreter::kReference, 3);
        addField(node, "number", Interpreter::kInt, 4);
        addField(node, "flag", Interpreter::kBoolean, 5);
        addField(node, "ratio", Interpreter::kFloat, 6);
        addField(node, "big", Interpreter::kLong, 7);
        addField(node, "shorts", Interpreter::kReference, 9);
        node.m_instanceWords = 10;
        string.m_className = UniqueString::Get("kex.lang.String");
        addField(string, "value", Interpreter::kReference, 0);
        addField(string, "count", Interpreter::kInt, 1);
        string.m_instanceWords = 2;
        root = object(node);
        const int child = object(node);
        JObject* r = machine.m_handles[root].m_object;
        r->m_data[0] = uint32_t(child);
        machine.m_handles[child].m_object->m_data[0] = uint32_t(root); // a loop
        r->m_data[1] = uint32_t(text("root", 4));
        const int words = array(3, Interpreter::kReference, 12);
        for (uint32_t i = 0; i < 3; ++i)
            static_cast<JArray*>(machine.m_handles[words].m_object)->m_data[i] = uint32_t(text("w", 1));
        machine.m_handles[root].m_object->m_data[2] = uint32_t(words);
        machine.m_handles[root].m_object->m_data[3] = uint32_t(array(4, Interpreter::kInt, 16));
        machine.m_handles[root].m_object->m_data[9] = uint32_t(array(3, Interpreter::kShort, 8));
        machine.m_handles[root].m_object->m_data[4] = 7;
    }
    ~FieldPathWorld() {
        // The classes die before the machine: free the objects first.
        for (uint32_t h = 0; h < machine.m_handleCount; ++h)
            machine.FreeHandle(int(h));
    }
};

uint32_t fieldPathU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FieldPathWorld* world = [] {
        AppLog::setMaxLogLevel(-1);
        return new FieldPathWorld;
    }();
    if (size == 0 || size > 4096)
        return 0;
    Interpreter& machine = world->machine;
    if ((data[0] & 1) == 0) {
        const QXString<char> path(reinterpret_cast<const char*>(data + 1), size - 1);
        const IVariant value = machine.GetVariantFieldValue(unsigned(world->root), path);
        (void)value.toString();
        return 0;
    }
    if (size < 9)
        return 0;
    const uint32_t length = fieldPathU32(data + 1);
    const uint32_t index = fieldPathU32(data + 5);
    const std::string bytes(reinterpret_cast<const char*>(data + 9), size - 9);
    const int s = world->text(bytes, length);
    const int other = world->text("other", 5);
    machine.GrowStack(0, 4, 0);
    const char* const calls[][2] = {{"kex.lang.String", "equals"},  {"kex.lang.String", "charAt"},
                                    {"kex.lang.Integer", "valueOf"}, {"kex.lang.Long", "valueOf"},
                                    {"kex.lang.Float", "valueOf"},   {"kex.lang.Double", "valueOf"}};
    for (const auto& call : calls) {
        machine.m_stack[0] = uint32_t(s);
        machine.m_stack[1] = call[1][0] == 'e' ? uint32_t(other) : index;
        try {
            machine.m_native->CallNative(0, UniqueString::Get(call[0]), UniqueString::Get(call[1]),
                                         machine.m_handles, 2);
        } catch (const IException& e) {
            if (int(e.code()) != Interpreter::kScriptFault)
                __builtin_trap();
        }
    }
    (void)machine.GetVariantString(unsigned(s));
    for (int h : {s, other}) {
        machine.FreeHandle(int(machine.m_handles[h].m_object->m_data[0]));
        machine.FreeHandle(h);
    }
    return 0;
}
