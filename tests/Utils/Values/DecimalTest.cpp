/*
 * Checks how Decimal parses text, copies itself and defines its named constants. The results go
 * through expectDecimal, which compares the sign, the two digit counts and every stored digit. The
 * digits are kept as one run without a decimal point, so the integer digit count says where the
 * point falls.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utils/Values/Decimal.h"

namespace decimaltest {

using OrrindalBCD::Decimal;


struct Expected {
    int sign;
    int integerDigits;
    int fractionDigits;
    std::string digits; // one character per digit
};

void expectDecimal(const Decimal& d, const Expected& e) {
    EXPECT_EQ(d.sign(), e.sign);
    EXPECT_EQ(d.integerDigits(), e.integerDigits);
    EXPECT_EQ(d.fractionDigits(), e.fractionDigits);
    std::string digits;
    for (int i = 0; i < d.integerDigits() + d.fractionDigits(); ++i)
        digits.push_back(static_cast<char>('0' + d.digits()[i]));
    EXPECT_EQ(digits, e.digits);
    // Bytes left over from a longer earlier number would show here, as the unused tail must be
    // zero.
    for (int i = d.integerDigits() + d.fractionDigits(); i < Decimal::kMaxDigits; ++i)
        ASSERT_EQ(d.digits()[i], 0) << "byte " << i << " beyond the last digit";
}

// Zero has sign 0 and one integer digit; this is also the result for text that can't be parsed.
const Expected kZero{0, 1, 0, "0"};

TEST(Decimal, FromString) {
    struct Case {
        const char* text;
        // -1 sets no limit of its own. A limit cuts without rounding: 1.999 with 2 gives 1.99, and
        // with 0 gives 1.
        int maxFraction;
        Expected expected;
    } cases[] = {
        {"-12.50", -1, {-1, 2, 2, "1250"}},
        {"+12.50", -1, {1, 2, 2, "1250"}},
        {".5", -1, {1, 1, 1, "05"}},
        {"007.25", -1, {1, 1, 2, "725"}},
        {"1.999", 2, {1, 1, 2, "199"}},
        {"1.999", 0, {1, 1, 0, "1"}},
        {"42", -1, {1, 2, 0, "42"}},
        {"42.", -1, {1, 2, 0, "42"}},
        {"-0.0", -1, {-1, 1, 1, "00"}},
        {"0", -1, kZero},
        {"000", -1, kZero},
        {"", -1, kZero},
        {"-", -1, kZero},
        {".", -1, kZero},
        {"abc", -1, kZero},
        {"12a", -1, kZero},
        {"1.2.3", -1, kZero},
        {"1 ", -1, kZero},
        {"--1", -1, kZero},
        {"1\xc2\xb2", -1, kZero}, // a byte from 0x80 up ends the digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Decimal d;
        d.FromString("9.9", -1); // something that must be replaced
        d.FromString(c.text, c.maxFraction);
        expectDecimal(d, c.expected);
    }
}

TEST(Decimal, NullTextLeavesTheNumberUnchanged) {
    Decimal d;
    d.FromString("-3.5", -1);
    d.FromString(nullptr, -1);
    expectDecimal(d, {-1, 1, 1, "35"});
}

TEST(Decimal, AtMost64Digits) {
    // Fraction digits beyond 64 digits in all are cut off.
    std::string longFraction = "12." + std::string(70, '7');
    Decimal d;
    // Two integer digits leave room for 62 of the 70 sevens.
    d.FromString(longFraction.c_str(), -1);
    expectDecimal(d, {1, 2, 62, "12" + std::string(62, '7')});

    std::string sixtyFour(64, '9');
    // 64 integer digits fill the number, so .5 is dropped whole and the fraction count is 0.
    d.FromString((sixtyFour + ".5").c_str(), -1);
    expectDecimal(d, {1, 64, 0, sixtyFour});

    // More integer digits than fit cannot be kept without changing the value.
    d.FromString(std::string(65, '1').c_str(), -1);
    expectDecimal(d, kZero);
}

TEST(Decimal, CopyPointsIntoItsOwnDigits) {
    Decimal a;
    a.FromString("3.25", -1);
    Decimal b(a);
    // The digits must sit at the same offset in b as in a. A copied pointer would still lead into
    // a, and the change to a below would alter b.
    EXPECT_EQ(b.digits(),
              reinterpret_cast<const uint8_t*>(&b) + (a.digits() - reinterpret_cast<const uint8_t*>(&a)));
    a.FromString("7", -1);
    expectDecimal(b, {1, 1, 2, "325"});
    Decimal c;
    c = b;
    expectDecimal(c, {1, 1, 2, "325"});
    EXPECT_NE(c.digits(), b.digits());
}

TEST(Decimal, NamedConstants) {
    expectDecimal(OrrindalBCD::DECZero, kZero);
    expectDecimal(OrrindalBCD::DECOne, {1, 1, 0, "1"});
    expectDecimal(OrrindalBCD::DECNegOne, {-1, 1, 0, "1"});
    expectDecimal(OrrindalBCD::DECTwo, {1, 1, 0, "2"});
    expectDecimal(OrrindalBCD::DEC_PI, {1, 1, 31, "31415926535897932384626433832795"});
    // Leading zeros count as digits: 0.0174... is stored as one integer 0 and 31 fraction digits.
    expectDecimal(OrrindalBCD::DEC_IRADIAN, {1, 1, 31, "00174532925199432957692369076848"});
    expectDecimal(OrrindalBCD::DEC_RADIAN, {1, 2, 31, "572957795130823208767981548141051"});
    expectDecimal(OrrindalBCD::DEC_TwoPI, {1, 1, 30, "6283185307179586476925286766559"});
    expectDecimal(OrrindalBCD::DEC_HalfPI, {1, 1, 31, "15707963267948966192313216916398"});
}


} // namespace decimaltest
