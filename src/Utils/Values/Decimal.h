// OrrindalBCD::Decimal: a decimal number held as one decimal digit per byte, with its text parser and named
// constants.
#pragma once

#include <cstdint>

namespace OrrindalBCD {

class Decimal {
public:
    static constexpr int kMaxDigits = 64;

    // The zero value: sign 0, one integer digit 0.
    Decimal() noexcept;
    Decimal(const Decimal& other) noexcept;
    Decimal& operator=(const Decimal& other) noexcept;

    // Parses an optional sign, integer digits, an optional "." and fraction digits, keeping at most
    // `maxFractionDigits` fraction digits (compared as unsigned, so -1 keeps them all; extra digits are cut
    // off without rounding). A text with any other character, without any digit, or with more than 64 integer
    // digits gives the zero value; fraction digits beyond 64 digits in all are cut off. A null text leaves
    // the number unchanged.
    Decimal& FromString(const char* text, int maxFractionDigits);

    // 1 positive, -1 negative, 0 for the zero value.
    int32_t sign() const noexcept { return m_sign; }
    int32_t integerDigits() const noexcept { return m_integerDigits; }
    int32_t fractionDigits() const noexcept { return m_fractionDigits; }
    // The integer digits (most significant first), then the fraction digits; each a value 0 to 9.
    const uint8_t* digits() const noexcept { return m_pDigits; }

private:
    void setZero() noexcept;

    int32_t m_sign;
    int32_t m_integerDigits;
    int32_t m_fractionDigits;
    uint8_t m_digits[kMaxDigits];
    uint8_t* m_pDigits; // always m_digits of this object
};

extern const Decimal DECZero;
extern const Decimal DECOne;
extern const Decimal DECNegOne;
extern const Decimal DECTwo;
extern const Decimal DEC_PI;
extern const Decimal DEC_IRADIAN; // radians per degree
extern const Decimal DEC_RADIAN;  // degrees per radian
extern const Decimal DEC_TwoPI;
extern const Decimal DEC_HalfPI;

} // namespace OrrindalBCD
