// QX::Uuid: a 128-bit universally unique identifier, its generation and its RFC 4122 text form.
#pragma once

#include <cstdint>

#include "Utils/Text/QXString.h"

namespace QX {

class Uuid {
public:
    static constexpr int kSize = 16;

    // All bytes 0.
    Uuid() noexcept { clear(); }

    void clear() noexcept;

    // Fills the identifier with a new random (version 4) one; on failure clears it and returns false.
    bool generate();

    // The 36-character lower-case text form (8-4-4-4-12 hexadecimal digits); false with an empty `out` when
    // the text cannot be produced.
    bool toString(QXString<char>& out) const;

    // The bytes in the order of the text form.
    const uint8_t* bytes() const noexcept { return m_bytes; }
    uint8_t* bytes() noexcept { return m_bytes; }

    friend bool operator==(const Uuid& a, const Uuid& b) noexcept;

private:
    uint8_t m_bytes[kSize];
};

} // namespace QX
