#include "Utils/Values/Uuid.h"

#include <cstring>

#include <uuid/uuid.h>

namespace QX {

void Uuid::clear() noexcept {
    std::memset(m_bytes, 0, sizeof m_bytes);
}

bool Uuid::generate() {
    // libuuid's random generator reads the kernel's random source; it has no failure result.
    uuid_generate_random(m_bytes);
    return true;
}

bool Uuid::toString(QXString<char>& out) const {
    char text[37];
    uuid_unparse_lower(m_bytes, text);
    out.assign(text, 36);
    return true;
}

bool operator==(const Uuid& a, const Uuid& b) noexcept {
    return std::memcmp(a.m_bytes, b.m_bytes, Uuid::kSize) == 0;
}

} // namespace QX
