// Calls natives through CallNative with argument slots from a fuzz input, for the targets of the system
// service natives: handles the natives gave out earlier in the run (live, released, stale, of another kind),
// arbitrary numbers, Strings whose bytes carry no terminating NUL, int arrays of any length, null. Any result
// or IException is allowed; a wrong stack top traps.
//
// Input: records of one byte choosing the native (by index in `natives`), then per argument slot one tag byte
// (0-3: a handle given out before, chosen by the next byte; 4: a String of the next byte's length from the
// following bytes; 5: null; 6: an int array of the next byte's length (mod 9) from the following bytes; 7 and
// up: the next four bytes as they are).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Interp/Classes/JClass.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/Native/NativeInterface.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace nativefuzz {

using Native = std::pair<const QXString<char>*, const QXString<char>*>;

// A native of the bridge with its entry.
struct NamedNative {
    const QXString<char>* cls;
    const QXString<char>* method;
    const NativeInterface::NativeEntry* entry;
};

// The names "com.orrindal.<name>" of the script classes given by their short names.
inline std::vector<const QXString<char>*> scriptClasses(std::initializer_list<const char*> shortNames) {
    std::vector<const QXString<char>*> names;
    for (const char* name : shortNames)
        names.push_back(UniqueString::Get(std::string("com.orrindal.") + name));
    return names;
}

// Every native of the given classes, in registration order.
inline std::vector<NamedNative> nativesOf(NativeInterface& bridge, const std::vector<const QXString<char>*>& classes) {
    std::vector<NamedNative> natives;
    for (const auto& [cls, method] : bridge.m_registrationOrder)
        if (std::find(classes.begin(), classes.end(), cls) != classes.end())
            natives.push_back({cls, method, bridge.findEntry(cls, method)});
    return natives;
}

// The String class the made Strings carry (the machine under fuzzing loads no class files).
struct StringClass {
    JClass cls;
    StringClass() {
        cls.m_className = UniqueString::Get("kex.lang.String");
        cls.m_instanceWords = 2;
    }
};

inline uint32_t makeString(Interpreter& machine, JClass* cls, const uint8_t* bytes, uint32_t length) {
    const int chars = machine.AllocHandle();
    machine.m_handles[chars].m_object = JArray::create(length, Interpreter::kChar, length);
    if (length != 0)
        std::memcpy(static_cast<JArray*>(machine.m_handles[chars].m_object)->bytes(), bytes, length);
    const int s = machine.AllocHandle();
    machine.m_handles[s].m_class = cls;
    machine.m_handles[s].m_object = new JObject(2);
    machine.m_handles[s].m_object->m_data[0] = uint32_t(chars);
    machine.m_handles[s].m_object->m_data[1] = length;
    return uint32_t(s);
}

// A String of the next byte's length from the bytes after it (as many as there are), read from `data` at `at`.
inline uint32_t readString(Interpreter& machine, JClass* cls, const uint8_t* data, size_t size, size_t& at) {
    const uint32_t length = at < size ? data[at++] : 0;
    const uint32_t available = uint32_t(std::min<size_t>(length, size - at));
    const uint32_t s = makeString(machine, cls, data + at, available);
    at += available;
    return s;
}

// The next four bytes as they are (zeros past the end).
inline uint32_t readWord(const uint8_t* data, size_t size, size_t& at) {
    uint8_t bytes[4] = {};
    for (uint8_t& b : bytes)
        b = at < size ? data[at++] : 0;
    uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Calls the native with the argument slots at `base`; an IException is allowed, a wrong stack top traps.
// Returns the one-slot result, 0 for none or when the native threw.
inline uint32_t callChecked(Interpreter& machine, uint32_t base, const QXString<char>* cls,
                            const QXString<char>* method, const NativeInterface::NativeEntry* entry) {
    try {
        const uint32_t after = machine.m_native->CallNative(base, cls, method, machine.m_handles,
                                                            entry->resultSlots, nullptr, entry->argSlots);
        if (after != base + entry->resultSlots)
            __builtin_trap();
        return entry->resultSlots == 1 ? machine.m_stack[base] : 0;
    } catch (const IException&) {
        return 0;
    }
}

// Runs up to 96 calls of the input; `given` starts with the handles the caller made and collects every
// non-zero one-slot result.
inline void callNatives(Interpreter& machine, JClass* stringClass, const std::vector<Native>& natives,
                        std::vector<uint32_t>& given, const uint8_t* data, size_t size) {
    NativeInterface& bridge = *machine.m_native;
    if (natives.empty())
        return;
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
                value = readString(machine, stringClass, data, size, at);
            } else if (tag == 6) {
                const uint32_t length = (at < size ? data[at++] : 0) % 9;
                const int array = machine.NewArray(length, Interpreter::kInt);
                for (uint32_t i = 0; i < length; ++i)
                    machine.m_handles[array].m_object->m_data[i] =
                        at < size ? uint32_t(int8_t(data[at++])) : 0;
                value = uint32_t(array);
            } else if (tag >= 7) {
                value = readWord(data, size, at);
            }
            machine.m_stack[base + slot] = value;
        }
        if (const uint32_t result = callChecked(machine, base, cls, method, entry); result != 0)
            given.push_back(result);
    }
}

} // namespace nativefuzz
