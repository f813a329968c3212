/*
 * Implements the storage of methods and the lookups on a loaded class. BuildMethodTable copies the
 * super class's slots, lays the declared methods over them and fills an index sorted by name
 * pointer, which GetMethodOffset then searches. The super class's table must therefore be built
 * first. Table entries point into m_methods of this class or a super class, so those vectors must
 * not be resized or destroyed while the table is in use. Names and signatures match by pointer, so
 * a string with equal text that was not interned finds nothing.
 */
#include "Interp/Classes/JClass.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "Utils/Log/AppLog.h"

JField::~JField() = default;

JMethod::~JMethod() = default;

JMethod::JMethod(const JMethod& other) {
    *this = other;
}

// m_code points into the buffer m_codeWords owns, so copying the pointer would leave two methods
// sharing one buffer. The code is copied into a fresh allocation instead, which also restores the
// end mark.
JMethod& JMethod::operator=(const JMethod& other) {
    if (this == &other)
        return *this;
    m_methodName = other.m_methodName;
    m_signature = other.m_signature;
    m_class = other.m_class;
    m_maxLocals = other.m_maxLocals;
    m_maxStack = other.m_maxStack;
    m_argWords = other.m_argWords;
    m_flags = other.m_flags;
    m_lines = other.m_lines;
    m_codeWords.reset();
    m_code = nullptr;
    m_codeLength = 0;
    if (other.m_code != nullptr && other.m_codeLength != 0)
        std::memcpy(allocateCode(other.m_codeLength), other.m_code, other.m_codeLength);
    return *this;
}

uint32_t JMethod::lineAt(uint32_t offset) const {
    uint32_t line = 0, best = 0;
    bool found = false;
    for (const auto& [start, number] : m_lines)
        if (start <= offset && (!found || start >= best)) {
            best = start;
            line = number;
            found = true;
        }
    return line;
}

uint8_t* JMethod::allocateCode(uint32_t length) {
    // Rounds up to whole words and adds one, so the end mark fits even when length is a multiple
    // of four: 4 bytes take 2 words, and the mark goes in byte 4. The previous buffer is freed, so
    // old pointers into it become invalid.
    m_codeWords.reset(new uint32_t[(uint64_t(length) + 3) / 4 + 1]());
    m_code = reinterpret_cast<uint8_t*>(m_codeWords.get());
    m_codeLength = length;
    m_code[length] = kCodeEndMark;
    return m_code;
}

JClass::~JClass() = default;

void JClass::insertIndex(const QXString<char>* name, int32_t slot) {
    // After every entry whose name pointer is not greater, so that entries of one name keep their order.
    auto at = std::upper_bound(m_index.begin(), m_index.end(), name,
                               [](const QXString<char>* n, const nameIndex& e) {
                                   return std::less<const QXString<char>*>()(n, e.first);
                               });
    m_index.insert(at, nameIndex{name, slot});
}

void JClass::BuildMethodTable() {
    m_table.reset();
    m_index.clear();
    m_tableSize = 0;
    const uint32_t inherited = m_super != nullptr ? m_super->m_tableSize : 0;
    const uint32_t capacity = inherited + static_cast<uint32_t>(m_methods.size());
    if (capacity == 0)
        return;
    m_table.reset(new JMethod*[capacity]());
    uint32_t filled = 0;
    // Inherited methods keep their slot numbers, so a slot found through a super class selects the
    // overriding method in this table.
    for (; filled < inherited; ++filled) {
        m_table[filled] = m_super->m_table[filled];
        insertIndex(m_table[filled]->m_methodName, static_cast<int32_t>(filled));
    }
    for (JMethod& method : m_methods) {
        uint32_t slot = 0;
        // A declared method with the same name and signature as a filled slot replaces it;
        // otherwise the search stops at filled and the method is appended. With three inherited
        // slots, one override and one new method, the table ends with 4 slots of a capacity of 5.
        while (slot < filled && !(m_table[slot]->m_methodName == method.m_methodName &&
                                  m_table[slot]->m_signature == method.m_signature))
            ++slot;
        m_table[slot] = &method;
        if (slot == filled)
            ++filled;
        insertIndex(method.m_methodName, static_cast<int32_t>(slot));
    }
    m_tableSize = filled;
}

uint32_t JClass::GetMethodOffset(const QXString<char>* name, const QXString<char>* signature) const {
    auto at = std::lower_bound(m_index.begin(), m_index.end(), name,
                               [](const nameIndex& e, const QXString<char>* n) {
                                   return std::less<const QXString<char>*>()(e.first, n);
                               });
    // Overloads share a name and sit next to each other in the index, so the signature decides
    // among them.
    for (; at != m_index.end() && at->first == name; ++at) {
        const uint32_t slot = static_cast<uint32_t>(at->second);
        if (slot < m_tableSize && m_table[slot]->m_signature == signature)
            return slot;
    }
    return kNotFound;
}

const JField* JClass::GetField(const QXString<char>* name, bool searchSupers) const {
    for (const JClass* c = this; c != nullptr; c = searchSupers ? c->m_super : nullptr) {
        for (const JField& field : c->m_fields)
            if (field.m_fieldName == name)
                return &field;
        // Ends the search when the super chain leads back to this class, which would otherwise
        // loop forever.
        if (c->m_super == this)
            break;
    }
    return nullptr;
}

uint32_t JClass::GetFieldOffset(const QXString<char>* name, bool searchSupers) const {
    if (const JField* field = GetField(name, searchSupers))
        return field->m_slot;
    QX_LOG(AppLog::kError, "Script", "JClass", "GetFieldOffset",
           "Requested FIELD not found: '"
               << (name != nullptr ? *name : QXString<char>("<Unknown Field>")) << "' in class="
               << (m_className != nullptr ? *m_className : QXString<char>("<Unknown Class>")));
    return kNotFound;
}

// Flags must be equal, not merely contain the bits: asking for 0x08 skips a field with 0x09. A
// name declared again in a super class is listed twice.
void JClass::GetFields(std::vector<const QXString<char>*>& names, uint32_t flags, bool searchSupers) const {
    for (const JClass* c = this; c != nullptr; c = searchSupers ? c->m_super : nullptr)
        for (const JField& field : c->m_fields)
            if (field.m_flags == flags)
                names.push_back(field.m_fieldName);
}

JMethod* JClass::FindOwnMethod(const QXString<char>* name, const QXString<char>* signature) {
    for (JMethod& method : m_methods)
        if (method.m_methodName == name && method.m_signature == signature)
            return &method;
    return nullptr;
}

// The list is cached on the first call, so the super chain and its fields must be complete by
// then; later changes are not picked up.
const std::vector<uint32_t>& JClass::referenceSlots() const {
    if (!m_referenceSlotsReady) {
        for (const JClass* cls = this; cls != nullptr; cls = cls->m_super)
            for (const JField& field : cls->m_fields)
                if (field.m_type == 3 && (field.m_flags & JField::kStatic) == 0)
                    m_referenceSlots.push_back(field.m_slot);
        m_referenceSlotsReady = true;
    }
    return m_referenceSlots;
}
