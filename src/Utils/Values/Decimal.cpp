/*
 * Turns decimal text into one digit per byte and builds the named constants with the same parser.
 * FromString() first measures the whole text and stores digits only once it is accepted, so a
 * rejected text leaves no partial number behind. Copies take the digits but keep their own digit
 * pointer.
 */
#include "Utils/Values/Decimal.h"

#include <cstring>

namespace OrrindalBCD {

namespace {

bool isDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

Decimal parsed(const char* text) {
    Decimal d;
    d.FromString(text, -1);
    return d;
}

} // namespace

Decimal::Decimal() noexcept : m_pDigits(m_digits) {
    setZero();
}

// The pointer is set to this object's own array; one copied from the other number would refer to
// storage that may end first.
Decimal::Decimal(const Decimal& other) noexcept
    : m_sign(other.m_sign), m_integerDigits(other.m_integerDigits), m_fractionDigits(other.m_fractionDigits),
      m_pDigits(m_digits) {
    std::memcpy(m_digits, other.m_digits, sizeof m_digits);
}

Decimal& Decimal::operator=(const Decimal& other) noexcept {
    m_sign = other.m_sign;
    m_integerDigits = other.m_integerDigits;
    m_fractionDigits = other.m_fractionDigits;
    // memmove allows source and target to be the same array, so self-assignment works. The digit
    // pointer already refers to this object and stays as it is.
    std::memmove(m_digits, other.m_digits, sizeof m_digits);
    return *this;
}

void Decimal::setZero() noexcept {
    m_sign = 0;
    m_integerDigits = 1;
    m_fractionDigits = 0;
    std::memset(m_digits, 0, sizeof m_digits);
}

Decimal& Decimal::FromString(const char* text, int maxFractionDigits) {
    if (text == nullptr)
        return *this;
    const char* p = text;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    // Leading zeros are dropped before counting, so they use up none of the 64 digits: "007.5" has
    // one integer digit.
    while (*p == '0')
        ++p;
    const char* integerStart = p;
    while (isDigit(*p))
        ++p;
    size_t integerCount = static_cast<size_t>(p - integerStart);
    if (*p == '.')
        ++p;
    const char* fractionStart = p;
    while (isDigit(*p))
        ++p;
    size_t fractionCount = static_cast<size_t>(p - fractionStart);

    // "0" also ends here: its only digit was skipped above, both counts are 0, and the zero value
    // is the right result.
    if (*p != '\0' || integerCount + fractionCount == 0 || integerCount > kMaxDigits) {
        setZero();
        return *this;
    }

    // A number without integer digits gets a single 0 in front: ".25" is stored as 0, 2, 5 with
    // one integer and two fraction digits.
    size_t keptIntegers = integerCount == 0 ? 1 : integerCount;
    size_t keptFraction = fractionCount;
    if (static_cast<unsigned>(maxFractionDigits) < keptFraction)
        keptFraction = static_cast<unsigned>(maxFractionDigits);
    // The integer digits have first claim on the array: 60 of them leave room for 4 fraction
    // digits.
    if (keptIntegers + keptFraction > kMaxDigits)
        keptFraction = kMaxDigits - keptIntegers;

    std::memset(m_digits, 0, sizeof m_digits);
    uint8_t* out = m_digits;
    if (integerCount == 0)
        *out++ = 0;
    for (size_t i = 0; i < integerCount; ++i)
        *out++ = static_cast<uint8_t>(integerStart[i] - '0');
    for (size_t i = 0; i < keptFraction; ++i)
        *out++ = static_cast<uint8_t>(fractionStart[i] - '0');
    m_sign = negative ? -1 : 1;
    m_integerDigits = static_cast<int32_t>(keptIntegers);
    m_fractionDigits = static_cast<int32_t>(keptFraction);
    return *this;
}

const Decimal DECZero;
const Decimal DECOne = parsed("1");
const Decimal DECNegOne = parsed("-1");
const Decimal DECTwo = parsed("2");
const Decimal DEC_PI = parsed("3.1415926535897932384626433832795");
const Decimal DEC_IRADIAN = parsed("0.0174532925199432957692369076848");
const Decimal DEC_RADIAN = parsed("57.2957795130823208767981548141051");
const Decimal DEC_TwoPI = parsed("6.283185307179586476925286766559");
const Decimal DEC_HalfPI = parsed("1.5707963267948966192313216916398");

} // namespace OrrindalBCD
