/*
 * Tests exception codes against their families by number range and formats an exception as text
 * through its stream operator.
 */
#include "Utils/Values/IException.h"

#include "Utils/Text/StringStream.h"

bool IException::isA(Code base) const noexcept {
    const uint32_t code = static_cast<uint32_t>(m_code);
    switch (base) {
    case kGeneral:
        return code < 8;
    case kReserved:
    case kRuntime:
    case kConversion:
        // Clearing the low two bits maps a block of four codes to its base: 5122 becomes 5120.
        return (code & ~3u) == static_cast<uint32_t>(base);
    case kFile:
        return (code & ~7u) == static_cast<uint32_t>(kFile);
    case kSQLite:
        // A code below the base wraps to a huge unsigned number, so one comparison checks both
        // ends.
        return code - static_cast<uint32_t>(kSQLite) < 20;
    case kNet:
        return code - static_cast<uint32_t>(kNet) < 49;
    case kThread:
        return code - static_cast<uint32_t>(kThread) < 17;
    case kScript:
        return code - static_cast<uint32_t>(kScript) < 6;
    case kCurriculum:
        return code - static_cast<uint32_t>(kCurriculum) < 7;
    default:
        return m_code == base;
    }
}

QXString<char> IException::toString() const {
    StringStream ss;
    ss << *this;
    return ss.str();
}
