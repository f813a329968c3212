// Path records: the bytes of the current layout in every stream mode (hex fixtures turned into bytes by xxd),
// the older op-stream and integer-bounds layouts (built with Python's struct), and records that lie or end
// early.
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Geometry/IGeoPath2d.h"
#include "TestSupport/Hex.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace pathrecordtest {

using P = tPoint<float>;
using R = tRect<float>;

ByteString recordBytesFromHex(const std::string& name) {
    const std::string raw = testsupport::runProgram(
        {"xxd", "-r", "-p", testsupport::dataPath("AppFramework/GRAPHICS/path_records/" + name)});
    return ByteString(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

void setRecordMode(MemStorage& s, bool compact, ByteOrder::Endian order) {
    s.m_compactInts = compact;
    s.swapBytes(ByteOrder::swapFor(order));
}

IGeoPath2d fourOpPath() {
    IGeoPath2d path;
    path.AddMoveTo(1, 2);
    path.AddLineTo(3.5f, -4);
    path.AddCCurveTo(10, 0, 5, -3, 8, -1);
    path.AddEllipse(20, 20, 5, 5);
    return path;
}

TEST(GeoPathRecord, BytesInEveryStreamMode) {
    struct Case {
        const char* fixture;
        IGeoPath2d path;
        bool compact;
        ByteOrder::Endian order;
    };
    const Case cases[] = {
        {"empty_le.hex", IGeoPath2d(), false, ByteOrder::LittleEndian},
        // Counts and bounds follow the stream; the float block stays little-endian.
        {"four_ops_be.hex", fourOpPath(), false, ByteOrder::BigEndian},
        {"four_ops_compact_le.hex", fourOpPath(), true, ByteOrder::LittleEndian},
    };
    for (const Case& c : cases) {
        MemStorage out(true);
        setRecordMode(out, c.compact, c.order);
        EXPECT_TRUE(c.path.Write(out));
        const ByteString expected = recordBytesFromHex(c.fixture);
        EXPECT_EQ(out.m_buffer, expected) << c.fixture;

        // Read back outside a scene file and in a current one: the same ops and floats, dirty, and the
        // stored bounds replaced at the next refresh.
        for (std::optional<uint32_t> version :
             {std::optional<uint32_t>(), std::optional<uint32_t>(0x90028)}) {
            MemStorage in(expected, false);
            setRecordMode(in, c.compact, c.order);
            IGeoPath2d back;
            back.AddLineTo(7, 7);
            ASSERT_TRUE(back.Read(version, in)) << c.fixture;
            EXPECT_EQ(in.Remaining(), 0u) << c.fixture;
            EXPECT_TRUE(back.m_bDirty);
            EXPECT_EQ(back.m_ops, c.path.m_ops) << c.fixture;
            EXPECT_EQ(back.m_coords, c.path.m_coords) << c.fixture;
            back.m_bounds = R(-1, -1, -1, -1);
            back.updateBounds();
            c.path.updateBounds();
            EXPECT_EQ(back.m_bounds, c.path.m_bounds) << c.fixture;
        }
    }
}

TEST(GeoPathRecord, OlderLayouts) {
    struct Expected {
        const char* name;
        bool result;
        const char* ops;
        std::vector<float> coords;
        // The bounds as read (before any refresh), for the cases that reach them.
        bool boundsRead;
        R bounds;
    };
    const std::vector<float> two = {1, 2, 3, -4};
    const Expected table[] = {
        {"two_records", true, "Ml", two, true, R(9, 9, 9, 9)},
        {"two_records_be", true, "Ml", two, true, R(9, 9, 9, 9)},
        {"integer_bounds", true, "Ml", two, true, R(-5, 6, 70, 80)},
        {"integer_bounds_be", true, "Ml", two, true, R(-5, 6, 70, 80)},
        {"float_bounds_above", true, "Ml", two, true, R(-5.5f, 6, 70, 80.25f)},
        {"trailing_zero", true, "M", {1, 2}, true, R(0, 0, 0, 0)},
        // The ops before the fault stay; the bounds are not read.
        {"trailing_other", false, "M", {1, 2}, false, R()},
        {"other_op", false, "M", {1, 2}, false, R()},
        {"zero_first", true, "", {}, true, R(0, 0, 0, 0)},
        {"empty", true, "", {}, true, R(1, 2, 3, 4)},
    };
    std::istringstream lines(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("AppFramework/GRAPHICS/path_legacy_records.py")}));
    std::string name, versionText, order, hex;
    std::set<std::string> seen;
    while (lines >> name >> versionText >> order >> hex) {
        ByteString bytes = testsupport::bytes(hex);
        MemStorage in(bytes, false);
        setRecordMode(in, false, order == "be" ? ByteOrder::BigEndian : ByteOrder::LittleEndian);
        const uint32_t version = static_cast<uint32_t>(std::stoul(versionText, nullptr, 16));
        IGeoPath2d path;
        if (name == "lying_length") {
            // A byte length far beyond the stream: the stream's error, without allocating what it claims.
            EXPECT_THROW(path.Read(version, in), IException);
            seen.insert(name);
            continue;
        }
        const Expected* e = nullptr;
        for (const Expected& x : table)
            if (name == x.name)
                e = &x;
        ASSERT_NE(e, nullptr) << name;
        seen.insert(name);
        EXPECT_EQ(path.Read(version, in), e->result) << name;
        EXPECT_EQ(std::string(path.m_ops.begin(), path.m_ops.end()), e->ops) << name;
        EXPECT_EQ(path.m_coords, e->coords) << name;
        EXPECT_EQ(in.Remaining(), e->boundsRead ? 0u : 16u) << name;
        if (e->boundsRead) {
            EXPECT_EQ(path.m_bounds, e->bounds) << name;
            EXPECT_TRUE(path.m_bDirty) << name;
        }
    }
    for (const Expected& x : table)
        EXPECT_TRUE(seen.count(x.name)) << x.name << " not built by the script";
    EXPECT_TRUE(seen.count("lying_length"));
}

TEST(GeoPathRecord, VersionBoundaryPicksTheLayout) {
    // The same bytes are a current record above 0x90027 and a legacy op stream at it.
    IGeoPath2d path;
    path.AddMoveTo(1, 2);
    MemStorage out(true);
    setRecordMode(out, false, ByteOrder::LittleEndian);
    path.Write(out);
    IGeoPath2d current, legacy;
    MemStorage a(out.m_buffer, false), b(out.m_buffer, false);
    setRecordMode(a, false, ByteOrder::LittleEndian);
    setRecordMode(b, false, ByteOrder::LittleEndian);
    EXPECT_TRUE(current.Read(0x90028, a));
    EXPECT_EQ(current.m_coords, std::vector<float>({1, 2}));
    // As a legacy stream: header 1, then a byte length of 0x24D (the op byte and the float count's first
    // bytes), past the end of the record.
    EXPECT_THROW(legacy.Read(0x90027, b), IException);
}

TEST(GeoPathRecord, RefusedAndDamagedRecords) {
    struct Case {
        const char* what;
        ByteString bytes;
        bool throws;
        bool result;
        const char* ops;
    };
    auto le = [](std::initializer_list<int> values) {
        ByteString b;
        for (int v : values)
            b.push_back(static_cast<unsigned char>(v));
        return b;
    };
    ByteString bounds(16, 0);
    const Case cases[] = {
        {"op count beyond the stream", le({0xF0, 0xFF, 0xFF, 0xFF, 'M', 'l', 'l'}), true, false, ""},
        {"float count beyond the stream", le({1, 0, 0, 0, 'M', 0, 0, 0, 0x40}) + ByteString(8, 0), true,
         false, ""},
        {"bounds cut short", le({1, 0, 0, 0, 'M', 2, 0, 0, 0}) + ByteString(8, 0) + ByteString(12, 0), true,
         false, ""},
        // Refused whole, after the record is read.
        {"a zero op byte", le({2, 0, 0, 0, 'M', 0, 2, 0, 0, 0}) + ByteString(8, 0) + bounds, false, false,
         ""},
        {"a cubic without its floats", le({2, 0, 0, 0, 'M', 'c', 4, 0, 0, 0}) + ByteString(16, 0) + bounds,
         false, false, ""},
        // An op byte of no known kind is one op with no floats; floats beyond the ops' needs are kept.
        {"an unknown op", le({2, 0, 0, 0, 'z', 'M', 3, 0, 0, 0}) + ByteString(12, 0) + bounds, false, true,
         "zM"},
    };
    for (const Case& c : cases) {
        MemStorage in(c.bytes, false);
        setRecordMode(in, false, ByteOrder::LittleEndian);
        IGeoPath2d path;
        if (c.throws) {
            EXPECT_THROW(path.Read(std::nullopt, in), IException) << c.what;
            continue;
        }
        EXPECT_EQ(path.Read(std::nullopt, in), c.result) << c.what;
        EXPECT_EQ(in.Remaining(), 0u) << c.what;
        EXPECT_EQ(std::string(path.m_ops.begin(), path.m_ops.end()), c.ops) << c.what;
        if (!c.result) {
            EXPECT_TRUE(path.m_coords.empty()) << c.what;
        }
    }
}

} // namespace pathrecordtest
