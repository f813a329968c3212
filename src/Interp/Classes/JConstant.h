// The constant-pool entries of a loaded class: JConstant (numbers and string literals), JClassConst (class
// entries), JMemberConst (field references) and JMethodConst (method references).
#pragma once

#include <cstdint>

#include "Utils/Text/QXString.h"

class JClass;

class JConstant {
public:
    enum Tag : int32_t {
        kInteger = 3,
        kFloat = 4,
        kLong = 5,
        kDouble = 6,
        kClass = 7,
        kString = 8,
        kFieldRef = 9,
        kMethodRef = 10,
    };

    explicit JConstant(int32_t tag) : m_tag(tag) {}
    virtual ~JConstant();
    JConstant(const JConstant&) = delete;
    JConstant& operator=(const JConstant&) = delete;

    // A string literal (tag 8) owns a copy of `text`.
    static JConstant* newString(const QXString<char>& text);

    int32_t intValue() const noexcept { return static_cast<int32_t>(m_value); }
    int64_t longValue() const noexcept { return static_cast<int64_t>(m_value); }
    double doubleValue() const noexcept;
    void setDouble(double v) noexcept;
    // The literal of a string entry (tag 8).
    const QXString<char>& text() const noexcept;
    // The interned name of a class, field or method entry (tags 7, 9 and 10).
    const QXString<char>* name() const noexcept {
        return reinterpret_cast<const QXString<char>*>(static_cast<uintptr_t>(m_value));
    }
    void setName(const QXString<char>* name) noexcept { m_value = reinterpret_cast<uintptr_t>(name); }

    int32_t m_tag;
    uint64_t m_value = 0;
};

class JClassConst : public JConstant {
public:
    explicit JClassConst(int32_t tag) : JConstant(tag) {}
    ~JClassConst() override;

    JClass* m_class = nullptr;
};

class JMemberConst : public JClassConst {
public:
    explicit JMemberConst(int32_t tag) : JClassConst(tag) {}
    ~JMemberConst() override;

    static constexpr uint64_t kNoSlot = 0xFFFFFFFF;

    uint64_t m_slot = 0;
    const QXString<char>* m_descriptor = nullptr;
    bool m_wide = false;
    // For a static field: the class that declares it, whose static area holds the slot.
    JClass* m_owner = nullptr;
};

class JMethodConst : public JMemberConst {
public:
    JMethodConst() : JMemberConst(kMethodRef) {}
    ~JMethodConst() override;

    uint32_t m_argWords = 0;
    // Filled by the interpreter on the first call through this reference: the argument words (receiver
    // included) and result slots the descriptor gives, which the called method must match.
    bool m_shapeChecked = false;
    uint32_t m_descriptorResult = 0;
};
