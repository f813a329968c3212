// JField, JMethod and JClass: a loaded script class with its fields, its methods, its method table
// (inherited, overridden and own methods by slot), its constant pool and, as its JObject part, its static
// area. Names, descriptors and signatures are interned strings compared by identity.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Interp/Classes/JConstant.h"
#include "Interp/Classes/JObject.h"
#include "Utils/Text/QXString.h"

class JField {
public:
    JField() = default;
    virtual ~JField();
    JField(const JField&) = default;
    JField& operator=(const JField&) = default;

    static constexpr uint32_t kStatic = 0x08;

    // Code 7 (double) and 11 (long) take two slots.
    static bool isWide(uint32_t type) noexcept { return type == 7 || type == 11; }

    uint32_t m_flags = 0;
    uint32_t m_type = 0;
    uint32_t m_slot = 0;
    const QXString<char>* m_fieldName = nullptr;
    const QXString<char>* m_descriptor = nullptr;
};

class JMethod {
public:
    JMethod() = default;
    virtual ~JMethod();
    // Copies every field and makes its own copy of the code.
    JMethod(const JMethod& other);
    JMethod& operator=(const JMethod& other);

    static constexpr uint32_t kStatic = 0x08;
    static constexpr uint32_t kNative = 0x40;

    // A buffer of `length` bytes, aligned to four bytes, that the method owns (zeroed), followed by
    // kCodeEndMark.
    uint8_t* allocateCode(uint32_t length);
    // An opcode no instruction uses: the interpreter faults on it, as running past the end of the code when
    // it is the byte after the last instruction.
    static constexpr uint8_t kCodeEndMark = 0xCB;
    // The local slots a frame of this method holds: the local count, or the argument slots when a
    // compiler wrote fewer locals than arguments.
    uint32_t frameLocals() const noexcept { return m_maxLocals > m_argWords ? m_maxLocals : m_argWords; }

    const QXString<char>* m_methodName = nullptr;
    const QXString<char>* m_signature = nullptr;
    class JClass* m_class = nullptr;
    uint32_t m_maxLocals = 0;
    uint32_t m_maxStack = 0;
    uint32_t m_argWords = 0;
    uint8_t* m_code = nullptr;
    uint32_t m_codeLength = 0;
    uint32_t m_flags = 0;
    // The source lines the compiler recorded: (first code offset, line) in the compiler's order; empty when
    // the class file has none.
    std::vector<std::pair<uint32_t, uint32_t>> m_lines;

    // The source line of the instruction at `offset` (the entry with the greatest start at or before it), 0
    // when unknown.
    uint32_t lineAt(uint32_t offset) const;

private:
    std::unique_ptr<uint32_t[]> m_codeWords;
};

struct nameIndex {
    const QXString<char>* first;
    int32_t second;
};

class JClass : public JObject {
public:
    static constexpr uint32_t kLinked = 0x02;
    static constexpr uint32_t kMarked = 0x04;
    static constexpr uint32_t kHasFinalize = 0x08;
    static constexpr uint32_t kArrayClass = 0x10;
    static constexpr uint32_t kNotFound = 0xFFFFFFFF;

    JClass() = default;
    ~JClass() override;
    // Classes live in the loader's map and are never copied: the map is filled in place.
    JClass(const JClass&) = delete;
    JClass& operator=(const JClass&) = delete;

    // Builds m_table and m_index from the super class's table and the declared methods.
    void BuildMethodTable();
    // The table slot of the method with that name and signature, or kNotFound.
    uint32_t GetMethodOffset(const QXString<char>* name, const QXString<char>* signature) const;
    // The slot of the named field (declared here, then in the super classes when asked), or kNotFound after
    // logging "Requested FIELD not found".
    uint32_t GetFieldOffset(const QXString<char>* name, bool searchSupers) const;
    // The named field by the same search, or null; logs nothing.
    const JField* GetField(const QXString<char>* name, bool searchSupers) const;
    // Appends the names of the declared fields whose flags equal `flags`, this class first.
    void GetFields(std::vector<const QXString<char>*>& names, uint32_t flags, bool searchSupers) const;
    // The declared method with that name and signature, or null.
    JMethod* FindOwnMethod(const QXString<char>* name, const QXString<char>* signature);
    // The instance slots of the reference fields of this class and its superclasses, for the collector's walk
    // (fields never change once a class is loaded, so the list is made on first use).
    const std::vector<uint32_t>& referenceSlots() const;
    // The method at a table slot, or null.
    JMethod* MethodAt(uint32_t slot) const noexcept { return slot < m_tableSize ? m_table[slot] : nullptr; }

    uint32_t m_flags = 0;
    const QXString<char>* m_className = nullptr;
    uint32_t m_instanceWords = 0;
    uint32_t m_methodCount = 0;
    uint32_t m_fieldCount = 0;
    uint32_t m_tableSize = 0;
    std::vector<JField> m_fields;
    std::vector<JMethod> m_methods;
    std::unique_ptr<JMethod*[]> m_table;
    std::vector<nameIndex> m_index;
    JClass* m_super = nullptr;
    std::vector<std::unique_ptr<JConstant>> m_pool;

private:
    void insertIndex(const QXString<char>* name, int32_t slot);

    mutable std::vector<uint32_t> m_referenceSlots;
    mutable bool m_referenceSlotsReady = false;
};
