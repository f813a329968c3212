// Pen and brush records: the bytes of basic and extended pens and of brushes, arrowhead cap bytes, the older
// layouts and colour forms by format version, and truncated or lying records.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Files/PaintRecords.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace paintrecordstest {

ByteString paintBytes(std::initializer_list<int> values) {
    ByteString b;
    for (int v : values)
        b.push_back(static_cast<char>(v));
    return b;
}

// Four-byte counts, little-endian: the bytes below read the same on every host.
struct PaintStream {
    explicit PaintStream(const ByteString& bytes = ByteString()) : m_storage(bytes, bytes.empty()) {
        m_storage.m_compactInts = false;
        m_storage.swapBytes(ByteOrder::swapFor(ByteOrder::LittleEndian));
    }
    MemStorage m_storage;
};

TEST(PenRecords, BasicAndExtendedBytes) {
    struct Case {
        const char* what;
        IPenAttributes pen;
        ByteString bytes;
    };
    IPenAttributes coloured;
    coloured.m_color = IRGB(1, 2, 3, 4);
    coloured.m_width = 7;
    coloured.m_style = IPenAttributes::kDash;
    IPenAttributes emptyCustom;
    emptyCustom.m_style = IPenAttributes::kCustom;
    IPenAttributes custom = emptyCustom;
    custom.m_customDashPattern = {2, 0.5f};
    IPenAttributes arrows;
    arrows.m_startArrowHead = true;
    arrows.m_capStyle = 2;
    arrows.m_joinStyle = 1;
    arrows.m_dashOffset = 1.0f;
    const Case cases[] = {
        {"default pen: flag 1 and its four fields", IPenAttributes(),
         paintBytes({1, 0, 0, 0, 0xff, 1, 0, 0})},
        {"colour and width do not extend", coloured, paintBytes({1, 3, 2, 1, 4, 7, 0, 1})},
        {"custom style with no pattern", emptyCustom, paintBytes({1, 0, 0, 0, 0xff, 1, 0, 5})},
        {"custom pattern", custom, paintBytes({2, 0, 0, 0, 0xff, 1, 0, 5, 0, 0,    0, 0, 0, 0,   0,
                                               0, 0, 2, 0, 0,    0, 0, 0, 0, 0x40, 0, 0, 0, 0x3f})},
        {"start arrowhead, cap 2, bevel, offset 1", arrows,
         paintBytes({2, 0, 0, 0, 0xff, 1, 0, 0, 0, 8, 2, 0, 1, 0, 0, 0x80, 0x3f})},
    };
    for (const Case& c : cases) {
        PaintStream out;
        writeFrameAttributes(&c.pen, out.m_storage);
        EXPECT_EQ(out.m_storage.m_buffer, c.bytes) << c.what;
        PaintStream in(out.m_storage.m_buffer);
        IPenAttributes back;
        ASSERT_EQ(readFrameAttributes(&back, in.m_storage, 0x90044), &back) << c.what;
        EXPECT_EQ(back, c.pen) << c.what;
        EXPECT_EQ(in.m_storage.Remaining(), 0u) << c.what;
    }

    PaintStream none;
    writeFrameAttributes(nullptr, none.m_storage);
    EXPECT_EQ(none.m_storage.m_buffer, paintBytes({0}));
}

TEST(PenRecords, ReadingByVersionAndArrowheads) {
    // Both arrowheads: the reading pen keeps its cap style.
    const ByteString both = paintBytes({2, 0, 0, 0, 0xff, 3, 0, 0, 0, 8, 8, 0, 0, 0, 0, 0, 0});
    PaintStream in(both);
    IPenAttributes pen;
    pen.m_capStyle = 1;
    readFrameAttributes(&pen, in.m_storage, 0x90044);
    EXPECT_TRUE(pen.m_startArrowHead);
    EXPECT_TRUE(pen.m_endArrowHead);
    EXPECT_EQ(pen.m_capStyle, 1);
    EXPECT_EQ(pen.m_width, 3);

    // An end arrowhead only: the start byte gives the cap.
    PaintStream endOnly(paintBytes({2, 0, 0, 0, 0xff, 1, 0, 0, 0, 2, 8, 0, 0, 0, 0, 0, 0}));
    IPenAttributes second;
    readFrameAttributes(&second, endOnly.m_storage, 0x90017);
    EXPECT_FALSE(second.m_startArrowHead);
    EXPECT_TRUE(second.m_endArrowHead);
    EXPECT_EQ(second.m_capStyle, 2);

    // Before 0x90017 a flag of 2 has no extended fields; red and blue exchanged up to 0x9000F.
    PaintStream old(paintBytes({2, 0xff, 0, 0, 0x80, 4, 0, 1, 0x99}));
    IPenAttributes oldPen;
    readFrameAttributes(&oldPen, old.m_storage, 0x9000F);
    EXPECT_EQ(oldPen.m_color, IRGB(255, 0, 0, 0x80)) << "stored with red in the low byte";
    EXPECT_EQ(oldPen.m_width, 4);
    EXPECT_EQ(oldPen.m_style, 1);
    EXPECT_EQ(old.m_storage.Remaining(), 1u) << "the byte after the record is left";

    // A flag of 0 leaves the given pen alone; a null pen is allocated.
    PaintStream zero(paintBytes({0}));
    IPenAttributes untouched;
    untouched.m_width = 9;
    EXPECT_EQ(readFrameAttributes(&untouched, zero.m_storage, 0x90044), nullptr);
    EXPECT_EQ(untouched.m_width, 9);
    PaintStream fresh(paintBytes({1, 0, 0, 0, 0xff, 5, 0, 2}));
    std::unique_ptr<IPenAttributes> made(readFrameAttributes(nullptr, fresh.m_storage, 0x90044));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->m_width, 5);
    EXPECT_EQ(made->m_style, 2);
}

TEST(PaintRecords, ColoursOfOlderFiles) {
    struct Case {
        int version;
        ByteString colour;
        IRGB expected;
    };
    const Case cases[] = {
        {0x90005, paintBytes({0xff, 0, 0, 0}), IRGB(255, 0, 0, 255)},     // top byte 0: opaque
        {0x90009, paintBytes({0xff, 0, 0, 1}), IRGB(255, 0, 0, 0)},       // top byte set: transparent
        {0x9000F, paintBytes({0xff, 0, 0, 0x40}), IRGB(255, 0, 0, 0x40)}, // alpha stored
        {0x90010, paintBytes({0xff, 0, 0, 0x40}), IRGB(0, 0, 255, 0x40)}, // as stored
        {0, paintBytes({0xff, 0, 0, 0}), IRGB(255, 0, 0, 255)},
    };
    for (const Case& c : cases) {
        ByteString record = paintBytes({1});
        record += c.colour;
        PaintStream in(record);
        IBrushAttributes brush;
        readFillAttributes(&brush, in.m_storage, c.version);
        EXPECT_EQ(brush.m_color, c.expected) << std::hex << c.version;
    }
}

TEST(BrushRecords, LayoutsByVersion) {
    IBrushAttributes brush;
    brush.m_color = IRGB(10, 20, 30, 40);
    brush.m_useGradient = true;
    brush.m_gradientType = 1;
    brush.m_gradientLoc2Y = -2;
    PaintStream out;
    writeFillAttributes(&brush, out.m_storage);
    const ByteString expected =
        paintBytes({1, 30, 20, 10, 40,   1,    1,    0,    0, 0, 0,    0xff, 0, 0, 0xc8, 0xc2,
                    0, 0,  0,  0,  0xff, 0xff, 0xff, 0xff, 0, 0, 0xc8, 0x42, 0, 0, 0,    0xc0});
    EXPECT_EQ(out.m_storage.m_buffer, expected);

    PaintStream in(out.m_storage.m_buffer);
    IBrushAttributes back;
    back.m_drawPoint1X = 5; // not stored: stays
    readFillAttributes(&back, in.m_storage, 0x90044);
    IBrushAttributes want = brush;
    want.m_drawPoint1X = 5;
    EXPECT_EQ(back, want);

    // Format 0x90043: the flag and the colour only.
    PaintStream older(paintBytes({1, 30, 20, 10, 40, 0x77}));
    IBrushAttributes olderBrush;
    readFillAttributes(&olderBrush, older.m_storage, 0x90043);
    EXPECT_EQ(olderBrush.m_color, IRGB(10, 20, 30, 40));
    EXPECT_FALSE(olderBrush.m_useGradient);
    EXPECT_EQ(older.m_storage.Remaining(), 1u);

    PaintStream none;
    writeFillAttributes(nullptr, none.m_storage);
    EXPECT_EQ(none.m_storage.m_buffer, paintBytes({0}));
    PaintStream zero(paintBytes({0}));
    EXPECT_EQ(readFillAttributes(nullptr, zero.m_storage, 0x90044), nullptr);
}

TEST(PaintRecords, TruncatedAndLyingRecords) {
    const ByteString penCases[] = {
        paintBytes({1, 0, 0}),
        paintBytes({2, 0, 0, 0, 0xff, 1, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
        // A pattern of four billion elements in four bytes.
        paintBytes(
            {2, 0, 0, 0, 0xff, 1, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}),
    };
    for (const ByteString& bytes : penCases) {
        PaintStream in(bytes);
        IPenAttributes pen;
        EXPECT_THROW(readFrameAttributes(&pen, in.m_storage, 0x90044), IException);
        PaintStream again(bytes);
        EXPECT_THROW(readFrameAttributes(nullptr, again.m_storage, 0x90044), IException);
    }
    PaintStream brush(paintBytes({1, 0, 0, 0, 0, 1, 0}));
    EXPECT_THROW(readFillAttributes(nullptr, brush.m_storage, 0x90044), IException);
}

TEST(PathRecords, TheFileBeingReadPicksTheLayout) {
    // An integer-bounds legacy record: header, byte length 9, one move-to, then four integers.
    const ByteString legacy = paintBytes({0, 0, 0, 0, 9, 0, 0, 0, 'M', 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40,
                                          1, 0, 0, 0, 2, 0, 0, 0, 3,   0, 0, 0,    4,    0, 0, 0});
    FileBase file;
    file.SetFormatVersion(0x8000D);
    PaintStream in(legacy);
    IGeoPath2d path;
    ASSERT_TRUE(readGeoPath(path, &file, in.m_storage));
    EXPECT_EQ(path.m_coords, std::vector<float>({1, 2}));
    EXPECT_EQ(path.m_bounds, tRect<float>(1, 2, 3, 4));
    EXPECT_EQ(in.m_storage.Remaining(), 0u);

    // Without a file the same bytes are a current record: 0 ops, then a float count of 9 that the stream
    // cannot back.
    PaintStream again(legacy);
    EXPECT_THROW(readGeoPath(path, nullptr, again.m_storage), IException);
}

} // namespace paintrecordstest
