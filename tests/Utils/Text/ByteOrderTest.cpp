/*
 * Checks byte order conversion of integers, floating point values and wide strings. Two shared
 * constant objects each take a fixed order as that of the host, so the expected values are the
 * same on either kind of machine; the first test alone compares with the real one. Conversions
 * name the outside order per call, and a swap happens just when it differs from the object's own.
 */
#include <bit>
#include <cstring>

#include <gtest/gtest.h>

#include "Utils/Text/ByteOrder.h"

namespace byteordertest {


// The constructor argument plays the part of the host's order, which lets a single machine
// exercise both directions.
const ByteOrder little(ByteOrder::LittleEndian);
const ByteOrder big(ByteOrder::BigEndian);

TEST(ByteOrder, HostOrder) {
    EXPECT_EQ(ByteOrder::sm_hostByteOrder,
              std::endian::native == std::endian::little ? ByteOrder::LittleEndian : ByteOrder::BigEndian);
}

TEST(ByteOrder, IntegersSwapOnlyBetweenDifferentOrders) {
    EXPECT_EQ(little.hostToSpecific(uint16_t{0x0102}, ByteOrder::BigEndian), 0x0201);
    EXPECT_EQ(little.hostToSpecific(uint32_t{0x01020304}, ByteOrder::BigEndian), 0x04030201u);
    EXPECT_EQ(little.hostToSpecific(uint64_t{0x0102030405060708}, ByteOrder::BigEndian), 0x0807060504030201u);
    EXPECT_EQ(big.specificToHost(uint16_t{0x0102}, ByteOrder::LittleEndian), 0x0201);
    EXPECT_EQ(big.specificToHost(uint32_t{0x01020304}, ByteOrder::LittleEndian), 0x04030201u);
    EXPECT_EQ(big.specificToHost(uint64_t{0x0102030405060708}, ByteOrder::LittleEndian), 0x0807060504030201u);

    EXPECT_EQ(little.hostToSpecific(uint32_t{0x01020304}, ByteOrder::LittleEndian), 0x01020304u);
    EXPECT_EQ(big.specificToHost(uint64_t{0x0102030405060708}, ByteOrder::BigEndian), 0x0102030405060708u);
}

TEST(ByteOrder, FloatingPointSwapsBitPatterns) {
    double value = 1234.5678;
    EXPECT_EQ(little.hostToSpecific(value, ByteOrder::LittleEndian), value);
    // The swapped double is checked as raw memory, where byte i must equal byte 7 - i of the
    // input, because its numeric value means nothing until it is swapped back.
    double swapped = little.hostToSpecific(value, ByteOrder::BigEndian);
    unsigned char in[8], out[8];
    std::memcpy(in, &value, 8);
    std::memcpy(out, &swapped, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], in[7 - i]) << i;
    EXPECT_EQ(little.specificToHost(swapped, ByteOrder::BigEndian), value);

    float f = -3.25f;
    float fs = big.hostToSpecific(f, ByteOrder::LittleEndian);
    // Comparing bits avoids relying on float equality for a swapped pattern: -3.25f is 0xC0500000
    // and becomes 0x000050C0.
    EXPECT_EQ(std::bit_cast<uint32_t>(fs), __builtin_bswap32(std::bit_cast<uint32_t>(f)));
    EXPECT_EQ(big.specificToHost(fs, ByteOrder::LittleEndian), f);
    EXPECT_EQ(big.specificToHost(f, ByteOrder::BigEndian), f);
}

TEST(ByteOrder, NetworkAndLittleEndianHelpers) {
    EXPECT_EQ(little.toNet(0x01020304), 0x04030201u);
    EXPECT_EQ(little.fromNet(0x04030201), 0x01020304u);
    // toNormal targets little-endian, so it leaves the value alone here and swaps it for the big
    // object, the reverse of toNet.
    EXPECT_EQ(little.toNormal(0x01020304), 0x01020304u);
    EXPECT_EQ(big.toNet(0x01020304), 0x01020304u);
    EXPECT_EQ(big.fromNet(0x01020304), 0x01020304u);
    EXPECT_EQ(big.toNormal(0x01020304), 0x04030201u);
}

TEST(ByteOrder, WideStringsAreSwappedAs16BitUnits) {
    QXString<wchar_t> text(L"A\u00e9\u4e2d");
    text.push_back(static_cast<wchar_t>(0x0001F600)); // beyond 16 bits: the upper half is dropped
    QXString<wchar_t> swapped = little.specificToHost(text, ByteOrder::BigEndian);
    ASSERT_EQ(swapped.size(), 4u);
    EXPECT_EQ(swapped[0], static_cast<wchar_t>(0x4100));
    EXPECT_EQ(swapped[1], static_cast<wchar_t>(0xe900));
    EXPECT_EQ(swapped[2], static_cast<wchar_t>(0x2d4e));
    // 0x1F600 is cut to 0xF600 and then swapped to 0x00F6.
    EXPECT_EQ(swapped[3], static_cast<wchar_t>(0x00f6));
    // With equal orders the text comes back whole, so nothing is cut from the last character.
    EXPECT_EQ(little.specificToHost(text, ByteOrder::LittleEndian), text);
}

TEST(ByteOrder, AssignmentCopiesTheOrder) {
    ByteOrder b(ByteOrder::BigEndian);
    b = little;
    EXPECT_EQ(b.toNet(0x01020304), 0x04030201u);
    // Self-assignment must leave the order intact.
    b = b;
    EXPECT_EQ(b.order(), ByteOrder::LittleEndian);
}


} // namespace byteordertest
