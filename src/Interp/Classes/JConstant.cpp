/*
 * Keeps doubles and string pointers in the one 64-bit value, with the tag deciding whether the
 * destructor frees what it points to.
 */
#include "Interp/Classes/JConstant.h"

#include <bit>

JConstant::~JConstant() {
    // Class, field and method entries hold interned names in the same value, which must not be
    // deleted here.
    if (m_tag == kString)
        delete reinterpret_cast<QXString<char>*>(static_cast<uintptr_t>(m_value));
}

JConstant* JConstant::newString(const QXString<char>& text) {
    auto* entry = new JConstant(kString);
    entry->m_value = reinterpret_cast<uintptr_t>(new QXString<char>(text));
    return entry;
}

double JConstant::doubleValue() const noexcept {
    return std::bit_cast<double>(m_value);
}

void JConstant::setDouble(double v) noexcept {
    m_value = std::bit_cast<uint64_t>(v);
}

const QXString<char>& JConstant::text() const noexcept {
    const auto* text = reinterpret_cast<const QXString<char>*>(static_cast<uintptr_t>(m_value));
    // A string entry whose value is 0 also yields the empty text.
    return m_tag == kString && text != nullptr ? *text : QXString<char>::cm_empty;
}

JClassConst::~JClassConst() = default;
JMemberConst::~JMemberConst() = default;
JMethodConst::~JMethodConst() = default;
