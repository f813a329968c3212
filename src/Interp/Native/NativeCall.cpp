/*
 * Reads a native's arguments out of the script stack and the handle table, and builds the objects
 * and results it hands back. A stack word is either a plain value or a reference, which is an
 * index into m_handles and is checked against the machine's handle count before the table is read
 * at it. A reference that breaks a rule ends in fail(), which throws, so the code after a check
 * can rely on it. Making an object or growing the stack may move the storage, so m_handles and
 * m_stack are read again afterwards.
 */
#include "Interp/Native/NativeCall.h"

#include <cstring>

#include "Interp/Classes/JClass.h"
#include "Interp/Machine/ScriptString.h"
#include "Utils/Text/UniqueString.h"

QXString<char> NativeCall::stringOrNull(uint32_t slot, bool& isNull) const {
    return stringAt(raw(slot), isNull);
}

// Follows two references: the String's first word names a character array, and that array's bytes
// hold the text. Reference 0 sets isNull, while a String with no array or an empty one gives empty
// text with isNull false, so callers must look at the flag to tell the two apart.
QXString<char> NativeCall::stringAt(uint32_t reference, bool& isNull) const {
    isNull = reference == 0;
    if (isNull)
        return {};
    if (reference >= m_machine.m_handleCount)
        fail("a String argument that is no object");
    const JReference& string = m_handles[reference];
    if (string.m_object == nullptr || string.m_class == nullptr ||
        string.m_class != m_machine.m_loader.m_stringClass || string.m_object->m_words < 1)
        fail("an argument that is no kex.lang.String");
    const uint32_t chars = string.m_object->m_data[0];
    if (chars == 0)
        return {};
    if (chars >= m_machine.m_handleCount || m_handles[chars].m_object == nullptr ||
        !m_handles[chars].m_object->m_isArray)
        fail("a String without its character array");
    const auto* array = static_cast<const JArray*>(m_handles[chars].m_object);
    // An empty array may have no storage at all.
    if (array->m_bytes == 0 || array->m_data == nullptr)
        return {};
    const char* text = reinterpret_cast<const char*>(array->m_data);
    return scriptstring::forNatives(text, array->m_bytes);
}

QXString<char> NativeCall::string(uint32_t slot) const {
    bool isNull = false;
    QXString<char> text = stringOrNull(slot, isNull);
    if (isNull)
        fail("a null String argument");
    return text;
}

uint32_t NativeCall::object(uint32_t slot, const QXString<char>* cls, bool nullAllowed) const {
    return objectAt(raw(slot), cls, nullAllowed);
}

// Class names are compared by address while the superclass chain is climbed, so `cls` must be the
// pointer that UniqueString::Get() returns. An equal text held elsewhere would match nothing.
uint32_t NativeCall::objectAt(uint32_t reference, const QXString<char>* cls, bool nullAllowed) const {
    if (reference == 0) {
        if (!nullAllowed)
            fail("a null object argument");
        return 0;
    }
    if (reference >= m_machine.m_handleCount || m_handles[reference].m_object == nullptr)
        fail("an object argument that is no live object");
    for (const JClass* c = m_handles[reference].m_class; c != nullptr; c = c->m_super)
        if (c->m_className == cls)
            return reference;
    fail("an object argument of another class");
}

// Static fields are refused because their slots count into the class's own words, not the
// object's. The bound against m_words matters to callers such as field(), which index m_data with
// the result without another check.
uint32_t NativeCall::fieldSlot(uint32_t reference, const QXString<char>* name) const {
    if (reference == 0 || reference >= m_machine.m_handleCount)
        fail("a field of no object");
    const JReference& entry = m_handles[reference];
    const JField* found = entry.m_class != nullptr ? entry.m_class->GetField(name, true) : nullptr;
    if (entry.m_object == nullptr || entry.m_object->m_isArray || found == nullptr ||
        (found->m_flags & JField::kStatic) != 0 || found->m_slot >= entry.m_object->m_words)
        fail("a missing field");
    return found->m_slot;
}

// The storage check multiplies in 64 bits: 0x40000000 elements need 4294967296 bytes, which would
// wrap to 0 in 32 bits and let any storage pass.
const JArray* NativeCall::arrayAt(uint32_t reference, Interpreter::JTypes elementType) const {
    if (reference == 0)
        return nullptr;
    if (reference >= m_machine.m_handleCount || m_handles[reference].m_object == nullptr ||
        !m_handles[reference].m_object->m_isArray)
        fail("an array argument that is no array");
    const auto* array = static_cast<const JArray*>(m_handles[reference].m_object);
    if (array->m_elementType != elementType)
        return nullptr;
    // Elements of 32 bits: the storage must hold every one.
    if (array->m_length != 0 && (array->m_data == nullptr || uint64_t(array->m_length) * 4 > array->m_bytes))
        fail("an array shorter than its length");
    return array;
}

int32_t NativeCall::newValueObject(const QXString<char>* cls, const FieldValue* fields, size_t count) const {
    const int32_t reference = m_machine.myNewObj(cls, false, 0);
    if (reference <= 0 || uint32_t(reference) >= m_machine.m_handleCount)
        fail("the value class cannot be made");
    // The table may have moved while the object was made: read the entry afresh.
    const JReference& entry = m_handles[reference];
    if (entry.m_object == nullptr || entry.m_class == nullptr)
        fail("the value class cannot be made");
    // The slots found by the first loop wait in this fixed array for the second, so one call can
    // set at most 16 fields.
    constexpr size_t kMaxFields = 16;
    uint32_t slots[kMaxFields];
    if (count > kMaxFields)
        fail("too many fields");
    for (size_t k = 0; k < count; ++k) {
        const JField* found = entry.m_class->GetField(fields[k].name, true);
        if (found == nullptr || (found->m_flags & JField::kStatic) != 0 || found->m_slot >= entry.m_object->m_words)
            fail("the value class lacks a field");
        slots[k] = found->m_slot;
    }
    for (size_t k = 0; k < count; ++k)
        entry.m_object->m_data[slots[k]] = fields[k].bits;
    return reference;
}

IRGB NativeCall::colourAt(uint32_t reference) const {
    static const QXString<char>* const colourClass = UniqueString::Get("com.orrindal.Color");
    static const QXString<char>* const r = UniqueString::Get("r");
    static const QXString<char>* const g = UniqueString::Get("g");
    static const QXString<char>* const b = UniqueString::Get("b");
    static const QXString<char>* const a = UniqueString::Get("a");
    // Called for its checks alone: a null reference or an object of another class throws here,
    // before any field is looked up.
    objectAt(reference, colourClass);
    // A field of 300 (0x12C) gives a channel of 44, and -1 gives 255.
    return IRGB(uint8_t(field(reference, r)), uint8_t(field(reference, g)), uint8_t(field(reference, b)),
                uint8_t(field(reference, a)));
}

int32_t NativeCall::newColour(const RGBA_t& c) const {
    const FieldValue fields[] = {{UniqueString::Get("r"), c.red},
                                 {UniqueString::Get("g"), c.green},
                                 {UniqueString::Get("b"), c.blue},
                                 {UniqueString::Get("a"), c.alpha}};
    return newValueObject(UniqueString::Get("com.orrindal.Color"), fields, 4);
}

// Each field word carries the float's bit pattern, so a left edge of 1.0 is stored as 0x3F800000,
// not as 1.
int32_t NativeCall::newRect(const tRect<float>& rect) const {
    const FieldValue fields[] = {floatField(UniqueString::Get("left"), rect.left),
                                 floatField(UniqueString::Get("top"), rect.top),
                                 floatField(UniqueString::Get("right"), rect.right),
                                 floatField(UniqueString::Get("bottom"), rect.bottom)};
    return newValueObject(UniqueString::Get("com.orrindal.Rect"), fields, 4);
}

uint32_t NativeCall::pushDouble(double value) const {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    m_machine.GrowStack(m_sp, 2, 0);
    m_machine.m_stack[m_sp] = uint32_t(bits);
    m_machine.m_stack[m_sp + 1] = uint32_t(bits >> 32);
    return m_sp + 2;
}
