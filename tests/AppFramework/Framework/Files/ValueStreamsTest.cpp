// Colours, font descriptions, font styles and geometry in their stream form, with the conversions applied to
// older format versions.
#include <cmath>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Files/ValueStreams.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace valuestreamstest {

// Writes colours, font descriptions, font styles and geometry to one MemStorage and reads them
// back from a second one opened over the same buffer. The format version is passed to the reader
// separately from the bytes, so the same bytes can be read as a current or an older file. Older
// layouts that the writers no longer produce are put together by hand, field by field. Where
// Remaining() is checked, it shows how much of a record the reader consumed, which matters because
// the next record in a file starts right there.
struct ColorCase {
    uint32_t stored;
    int version;
    uint8_t red, green, blue, alpha;
};

TEST(ValueStreams, ColourConversionByVersion) {
    // The rows sit on both sides of the version limits. 0x00112233 gives red 0x11 and blue 0x33 at
    // 0x90010, but red 0x33 and blue 0x11 at 0x9000F. The top byte is the alpha as stored at
    // 0x9000A and 0x9000B, while at 0x90005 a stored 0 reads as 255 and a stored 1 as 0.
    const ColorCase cases[] = {
        {0x00112233, 0x90044, 0x11, 0x22, 0x33, 0}, {0x00112233, 0x90010, 0x11, 0x22, 0x33, 0},
        {0x00112233, 0x9000F, 0x33, 0x22, 0x11, 0}, {0x00112233, 0x9000C, 0x33, 0x22, 0x11, 0},
        {0x00112233, 0x9000A, 0x33, 0x22, 0x11, 0}, {0x00112233, 0x90005, 0x33, 0x22, 0x11, 255},
        {0x01112233, 0x90005, 0x33, 0x22, 0x11, 0}, {0x00112233, 1, 0x33, 0x22, 0x11, 255},
        {0x7F112233, 0, 0x33, 0x22, 0x11, 255},     {0x80112233, 0x9000B, 0x33, 0x22, 0x11, 0x80},
    };
    for (const ColorCase& c : cases) {
        MemStorage out(true);
        out.WriteColor(c.stored);
        MemStorage in(out.m_buffer, false);
        RGBA_t color;
        readColor(in, c.version, color);
        // std::hex stays in force for the rest of the message, so the version is printed in hex
        // too and can be looked up in the table.
        EXPECT_EQ(color.red, c.red) << std::hex << c.stored << " v" << c.version;
        EXPECT_EQ(color.green, c.green) << std::hex << c.stored << " v" << c.version;
        EXPECT_EQ(color.blue, c.blue) << std::hex << c.stored << " v" << c.version;
        EXPECT_EQ(color.alpha, c.alpha) << std::hex << c.stored << " v" << c.version;
    }
}

// The numeric fields all hold different values, so two fields swapped in the stream cannot cancel
// out. The leading is negative to test its sign, and 12.5 has an exact binary form, so the angle
// can be compared with ==.
IFontDesc sampleDesc() {
    IFontDesc desc;
    desc.m_faceName = "Comic";
    desc.m_pointSize = 18;
    desc.m_leading = -3;
    desc.m_effects = 5;
    desc.m_angle = 12.5f;
    desc.m_language = 7;
    return desc;
}

TEST(ValueStreams, FontDescriptionRoundTripAndOlderLeading) {
    const IFontDesc desc = sampleDesc();
    MemStorage out(true);
    out << desc;
    {
        MemStorage in(out.m_buffer, false);
        IFontDesc back;
        // A stale derived value is planted here to prove that reading a description clears it.
        back.m_derived = "cached";
        readFontDesc(in, 0x90044, back);
        EXPECT_EQ(back.m_faceName, desc.m_faceName);
        EXPECT_EQ(back.m_pointSize, 18);
        EXPECT_EQ(back.m_leading, -3);
        EXPECT_EQ(back.m_effects, 5);
        EXPECT_EQ(back.m_angle, 12.5f);
        EXPECT_EQ(back.m_language, 0) << "the language is not stored";
        EXPECT_TRUE(back.m_derived.empty());
        EXPECT_EQ(in.Remaining(), 0u);
    }
    // A file older than 0x9000F carries no leading: the description keeps its own.
    MemStorage old(true);
    // The casts matter: operator<< picks the width from the argument type, and this record needs a
    // 16-bit point size and an 8-bit effects field.
    old << desc.m_faceName << static_cast<int16_t>(18) << static_cast<uint8_t>(5) << 12.5f;
    MemStorage in(old.m_buffer, false);
    IFontDesc back;
    // 44 is neither the sample's -3 nor a likely default, so it survives only if the reader leaves
    // the leading alone.
    back.m_leading = 44;
    readFontDesc(in, 0x9000E, back);
    EXPECT_EQ(back.m_leading, 44);
    EXPECT_EQ(back.m_angle, 12.5f);
    EXPECT_EQ(in.Remaining(), 0u);
}

TEST(ValueStreams, PointSizeIsSixteenBitsAndTruncationThrows) {
    IFontDesc desc = sampleDesc();
    // 40000 does not fit a signed 16-bit field: its bits read back as 40000 - 65536 = -25536.
    desc.m_pointSize = 40000;
    MemStorage out(true);
    out << desc;
    MemStorage in(out.m_buffer, false);
    IFontDesc back;
    readFontDesc(in, 0x90044, back);
    EXPECT_EQ(back.m_pointSize, -25536);

    ByteString cut = out.m_buffer;
    // Two bytes less leave the end of the record incomplete. The face name has been read by then,
    // so it must still be in the description after the throw.
    cut.resize(cut.size() - 2);
    MemStorage shortIn(cut, false);
    IFontDesc partial;
    EXPECT_THROW(readFontDesc(shortIn, 0x90044, partial), IException);
    EXPECT_EQ(partial.m_faceName, desc.m_faceName) << "fields before the error are kept";
}

TEST(ValueStreams, FontStyleVersionsAndRenderStyleZero) {
    IFontStyle style;
    // Every channel of the two colours differs, so a swapped channel or a swapped colour fails the
    // comparison.
    style.m_textColor = IRGB(1, 2, 3, 4);
    style.m_backgroundColor = IRGB(9, 8, 7, 6);
    style.m_transparent = false;
    style.m_horzAlign = 2;
    style.m_vertAlign = 1;
    style.SetRenderStyle(3);
    style.SetLineStyle(4);
    style.SetLineWidth(5);
    MemStorage out(true);
    out << style;
    {
        MemStorage in(out.m_buffer, false);
        IFontStyle back;
        readFontStyle(in, 0x90044, back);
        EXPECT_EQ(back.m_textColor, style.m_textColor);
        EXPECT_EQ(back.m_backgroundColor, style.m_backgroundColor);
        EXPECT_FALSE(back.m_transparent);
        EXPECT_EQ(back.m_horzAlign, 2);
        EXPECT_EQ(back.m_vertAlign, 1);
        EXPECT_EQ(back.GetRenderStyle(), 3);
        EXPECT_EQ(back.GetLineStyle(), 4);
        EXPECT_EQ(back.GetLineWidth(), 5);
    }
    {
        // Older than 0x90043: the record stops after the alignments; the style keeps its outline.
        MemStorage in(out.m_buffer, false);
        IFontStyle back;
        back.SetRenderStyle(2);
        back.SetLineWidth(9);
        readFontStyle(in, 0x90042, back);
        EXPECT_EQ(back.GetRenderStyle(), 2);
        EXPECT_EQ(back.GetLineWidth(), 9);
        // The six bytes left over are the render style, line style and line width, 2 bytes each.
        EXPECT_EQ(in.Remaining(), 6u);
        EXPECT_EQ(back.m_textColor, style.m_textColor);
    }
    // Render style 0 in a current file: line style and width are read but not applied.
    MemStorage zero(true);
    zero.WriteColor(0);
    zero.WriteColor(0);
    // After the two colours come three single bytes, then render style 0, line style 7 and line
    // width 8 as 16-bit values.
    zero << uint8_t(1) << uint8_t(0) << uint8_t(0) << uint16_t(0) << uint16_t(7) << uint16_t(8);
    MemStorage in(zero.m_buffer, false);
    IFontStyle back;
    readFontStyle(in, 0x90044, back);
    EXPECT_EQ(back.GetRenderStyle(), 0);
    // 0 and 1 are the values the style was constructed with. The 7 and 8 from the record were
    // dropped, yet nothing remains in the stream, so they were consumed.
    EXPECT_EQ(back.GetLineStyle(), 0);
    EXPECT_EQ(back.GetLineWidth(), 1);
    EXPECT_EQ(in.Remaining(), 0u);
}

TEST(ValueStreams, GeometryFieldOrder) {
    MemStorage out(true);
    out << tPoint<float>{1.5f, -2.0f} << tRect<float>{1, 2, 3, 4} << Dimensions<int>{800, 600};
    // The integer point and rectangle are written as single 32-bit values, which checks the
    // reader's field order without relying on a matching writer: x -5, y 6, then left 7 through
    // bottom 10.
    out << int32_t(-5) << int32_t(6) << int32_t(7) << int32_t(8) << int32_t(9) << int32_t(10);
    MemStorage in(out.m_buffer, false);
    tPoint<float> pf;
    tRect<float> rf;
    Dimensions<int> d;
    tPoint<int> pi;
    tRect<int> ri;
    in >> pf >> rf >> d >> pi >> ri;
    EXPECT_EQ(pf.x, 1.5f);
    EXPECT_EQ(pf.y, -2.0f);
    EXPECT_EQ(rf.left, 1);
    EXPECT_EQ(rf.top, 2);
    EXPECT_EQ(rf.right, 3);
    EXPECT_EQ(rf.bottom, 4);
    EXPECT_EQ(d.width, 800);
    EXPECT_EQ(d.height, 600);
    EXPECT_EQ(pi.x, -5);
    EXPECT_EQ(pi.y, 6);
    EXPECT_EQ(ri.left, 7);
    EXPECT_EQ(ri.bottom, 10);
}

} // namespace valuestreamstest
