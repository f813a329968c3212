// What the native fuzz targets hand natives as Strings: a stand-in kex.lang.String class (the machine makes
// no String of its own there, so String results are null) and String objects over raw input bytes whose
// character array is exactly as long as the bytes (no NUL after them).
#pragma once

#include <cstdint>
#include <cstring>

#include "Interp/Classes/JClass.h"
#include "Interp/Machine/Interpreter.h"
#include "Utils/Text/UniqueString.h"

namespace fuzzscriptstring {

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

} // namespace fuzzscriptstring
