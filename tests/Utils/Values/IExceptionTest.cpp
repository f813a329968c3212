/*
 * Checks the family test of IException, its copying and its printed form. The family cases are
 * plain integers that are cast to Code only in the test body, and each one is reported under a
 * name built from its two numbers.
 */
#include <gtest/gtest.h>

#include "Utils/Values/IException.h"
#include "Utils/Text/StringStream.h"

namespace iexceptiontest {


struct FamilyCase {
    int base;
    int code;
    bool expected;
};

// googletest finds this overload by argument-dependent lookup; without it a failing parameter is
// printed as raw bytes.
void PrintTo(const FamilyCase& c, std::ostream* os) {
    *os << "base " << c.base << " code " << c.code;
}

class IExceptionFamily : public testing::TestWithParam<FamilyCase> {};

TEST_P(IExceptionFamily, IsA) {
    const FamilyCase& c = GetParam();
    IException e(static_cast<IException::Code>(c.code), "x");
    EXPECT_EQ(e.isA(static_cast<IException::Code>(c.base)), c.expected)
        << "base " << c.base << " code " << c.code;
}

// The pairs probe the edges of the families: base 1024 takes 1027 but not 1028, base 4096 takes
// 4103 but not 4104, and base 3072 takes 3072 to 3120.
INSTANTIATE_TEST_SUITE_P(
    Families, IExceptionFamily,
    testing::Values(
        // family 1: codes 0..7, never a negative code
        FamilyCase{1, 0, true}, FamilyCase{1, 7, true}, FamilyCase{1, 8, false}, FamilyCase{1, -1, false},
        FamilyCase{1, -2147483647 - 1, false},
        // families tested by masking the low bits
        FamilyCase{1024, 1027, true}, FamilyCase{1024, 1028, false}, FamilyCase{5120, 5123, true},
        FamilyCase{5120, 5119, false}, FamilyCase{7168, 7170, true}, FamilyCase{7168, 7172, false},
        FamilyCase{4096, 4103, true}, FamilyCase{4096, 4104, false},
        // families tested by range
        FamilyCase{2048, 2067, true}, FamilyCase{2048, 2068, false}, FamilyCase{3072, 3072, true},
        FamilyCase{3072, 3120, true}, FamilyCase{3072, 3121, false}, FamilyCase{3072, 3071, false},
        FamilyCase{6144, 6160, true}, FamilyCase{6144, 6161, false}, FamilyCase{8192, 8197, true},
        FamilyCase{8192, 8198, false}, FamilyCase{9216, 9222, true}, FamilyCase{9216, 9223, false},
        // not a family base: exact match only
        FamilyCase{2049, 2049, true}, FamilyCase{2049, 2050, false}, FamilyCase{2049, 2048, false}),
    [](const testing::TestParamInfo<FamilyCase>& info) {
        // Test names can't hold a minus sign, so it is spelled out. Widening to long long first
        // lets the lowest int, -2147483648, be negated without overflow.
        return "base" + std::to_string(info.param.base) + "_code" +
               (info.param.code < 0 ? "minus" + std::to_string(-(long long)info.param.code)
                                    : std::to_string(info.param.code));
    });

TEST(IException, CopyAndAssignKeepCodeAndMessage) {
    IException a(IException::kNotFound, "missing");
    IException b(a);
    IException c(IException::kGeneral, "other");
    c = a;
    // Assigning through a reference to itself must leave the code and message as they were.
    auto& self = c;
    c = self;
    EXPECT_EQ(b.code(), IException::kNotFound);
    EXPECT_EQ(c.code(), IException::kNotFound);
    EXPECT_EQ(c.message(), "missing");
}

TEST(IException, PrintedForm) {
    IException e(IException::netConnectionError, "no route");
    // The code prints in hex: 0xc07 is 3079, which is 7 above the family base 3072.
    EXPECT_EQ(e.toString(), "IException: code(0xc07), message: 'no route'");
    StringStream ss;
    ss << "caught " << IException(IException::kGeneral, "") << StringStream::endl;
    EXPECT_EQ(ss.str(), "caught IException: code(0x1), message: ''\n");
}

TEST(IException, PrintedFormOfLongMessageIsWhole) {
    // 5000 characters would show a fixed-size buffer cutting the message.
    QXString<char> longText(5000, 'x');
    EXPECT_EQ(IException(IException::kGeneral, longText).toString(),
              "IException: code(0x1), message: '" + longText + "'");
}


} // namespace iexceptiontest
