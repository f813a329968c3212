// Polygons: the even-odd test against Cairo's in_fill, centroid and bounds, and the point-list, rectangle and
// point records byte for byte, with truncated and lying counts.
#include <cmath>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Geometry/IGeoPolygon2d.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace polygontest {

// A row of the script's output holds a word, the vertex count n, n vertices, a count of sample
// points, and then x, y and Cairo's answer as 0 or 1 for each sample. The polygon number and the
// sample in the failure text lead back to the row.
TEST(Polygon, EvenOddAgreesWithCairo) {
    std::istringstream table(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("AppFramework/GRAPHICS/polygon_reference.py")}));
    std::string line;
    int polygons = 0;
    while (std::getline(table, line)) {
        std::istringstream in(line);
        std::string kind;
        uint32_t n = 0, count = 0;
        in >> kind >> n;
        // The list is made with n points up front, so the loop below can fill them by reference
        // instead of appending.
        IGeoPolygon2d poly(n);
        for (tPoint<float>& p : poly)
            in >> p.x >> p.y;
        in >> count;
        for (uint32_t i = 0; i < count; ++i) {
            float x, y;
            int inside;
            in >> x >> y >> inside;
            EXPECT_EQ(IsPointInPolygon(tPoint<float>(x, y), poly.data(), n), inside != 0)
                << "polygon " << polygons << " point " << x << "," << y;
        }
        ++polygons;
    }
    // A script that printed nothing would skip the loop and pass, so at least one polygon is
    // required. The reference tests in the other suites guard themselves in the same way.
    EXPECT_GT(polygons, 0);
}

TEST(Polygon, PointInPolygonEdges) {
    const IGeoPolygon2d triangle{{0, 0}, {10, 0}, {0, 10}};
    struct Case {
        tPoint<float> p;
        bool inside;
    };
    // The slanted edge is x + y = 10. (2,2) sums to 4 and is inside; (6,6) sums to 12 and is
    // outside although it lies within the triangle's bounds, so a mere bounds test would fail
    // here.
    const Case cases[] = {
        {{2, 2}, true},
        {{6, 6}, false},
        {{5, 0}, true}, // on the horizontal edge: counted through the slanted one
        {{-1, 5}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPointInPolygon(c.p, triangle.data(), 3), c.inside) << c.p.x << "," << c.p.y;
    const IGeoPolygon2d line{{0, 0}, {10, 10}};
    // Two points enclose no area, so even a point on the segment is outside. With a count of 0 the
    // null pointer must not be read.
    EXPECT_FALSE(IsPointInPolygon(tPoint<float>(5, 5), line.data(), 2));
    EXPECT_FALSE(IsPointInPolygon(tPoint<float>(0, 0), nullptr, 0));

    // A five-pointed star drawn as one outline: the central pentagon is crossed twice, so outside; a tip is
    // in.
    IGeoPolygon2d star;
    // A step of 144 degrees is two fifths of a turn, so the outline skips a tip each time and goes
    // round the centre twice. Negating the sine puts the first tip at (0,-100). The inner
    // pentagon's corners lie about 38 from the centre, so (0,-80) falls within that tip.
    for (int k = 0; k < 5; ++k) {
        const double a = (90.0 + 144.0 * k) * M_PI / 180.0;
        star.push_back(tPoint<float>(float(100 * std::cos(a)), float(-100 * std::sin(a))));
    }
    EXPECT_FALSE(IsPointInPolygon(tPoint<float>(0, 0), star.data(), 5));
    EXPECT_TRUE(IsPointInPolygon(tPoint<float>(0, -80), star.data(), 5));
}

TEST(Polygon, EqualityCentroidAndBounds) {
    // The same two points in another order: equality depends on the sequence, not on the set of
    // points.
    const IGeoPolygon2d a{{1, 2}, {3, 4}}, b{{3, 4}, {1, 2}};
    EXPECT_NE(a, b);
    const IGeoPolygon2d copy = a;
    EXPECT_EQ(copy, a);
    EXPECT_NE(a, IGeoPolygon2d({{1, 2}}));

    // The first vertex is repeated to close the outline. Each axis sums to 20 over five points,
    // giving 4, so the centroid is the mean of the listed vertices and not the centre of area,
    // which would be 5. The bounds do not notice the repeat.
    const IGeoPolygon2d square{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    EXPECT_EQ(square.CalcCentroid(), tPoint<float>(4, 4)) << "a repeated point weighs twice";
    EXPECT_EQ(square.CalcBoundingBox(), tRect<float>(0, 0, 10, 10));
    EXPECT_EQ(square.CalcBBoxCenter(), tPoint<float>(5, 5));
    // A single point gives a box of no size at that point; a box grown from the origin would
    // wrongly start at (0,0).
    EXPECT_EQ(IGeoPolygon2d({{3, 4}}).CalcBoundingBox(), tRect<float>(3, 4, 3, 4));
    EXPECT_EQ(IGeoPolygon2d({{-3, 4}, {5, -8}, {1, 9}}).CalcBoundingBox(), tRect<float>(-3, -8, 5, 9));

    // With no points there is nothing to divide by or to take extremes from, so the results are
    // fixed at zero and g_rectNull.
    const IGeoPolygon2d empty;
    EXPECT_EQ(empty.CalcCentroid(), tPoint<float>(0, 0));
    EXPECT_EQ(empty.CalcBBoxCenter(), tPoint<float>(0, 0));
    EXPECT_EQ(empty.CalcBoundingBox(), g_rectNull);
}

// Taking int lets byte values above 0x7f, such as 0xc0, stand in a braced list without a narrowing
// error; the cast then keeps the low eight bits.
ByteString bytesOf(std::initializer_list<int> values) {
    ByteString b;
    for (int v : values)
        b.push_back(static_cast<char>(v));
    return b;
}

TEST(GeometryRecords, BytesAndRoundTrips) {
    // Four-byte counts, big-endian stream: count 2, then (1, -2), (0.5, 3) as floats.
    MemStorage out(true);
    // The reader has to use the same count width and byte order as the writer, which is why both
    // settings are repeated on the input stream below.
    out.m_compactInts = false;
    out.swapBytes(ByteOrder::swapFor(ByteOrder::BigEndian));
    writeGeoPoly(IGeoPolygon2d{{1, -2}, {0.5f, 3}}, out);
    const ByteString expected =
        bytesOf({0, 0, 0, 2, 0x3f, 0x80, 0, 0, 0xc0, 0, 0, 0, 0x3f, 0, 0, 0, 0x40, 0x40, 0, 0});
    EXPECT_EQ(out.m_buffer, expected);

    MemStorage in(out.m_buffer, false);
    in.m_compactInts = false;
    in.swapBytes(ByteOrder::swapFor(ByteOrder::BigEndian));
    // The list starts with a point of its own, so the comparison also proves that reading replaces
    // the contents instead of appending to them.
    IGeoPolygon2d back{{9, 9}};
    readGeoPoly(back, in);
    EXPECT_EQ(back, IGeoPolygon2d({{1, -2}, {0.5f, 3}}));

    // An empty list is the count alone; rectangles and points are their floats.
    MemStorage small(true);
    small.m_compactInts = false;
    writeGeoPoly(IGeoPolygon2d(), small);
    EXPECT_EQ(small.m_buffer.size(), 4u);
    writeGeoRect(tRect<float>(1, 2, 3, 4), small);
    writeGeoPoint(tPoint<float>(-5, 6), small);
    EXPECT_EQ(small.m_buffer.size(), 4u + 16u + 8u);
    MemStorage smallIn(small.m_buffer, false);
    smallIn.m_compactInts = false;
    // Here the old point must go although the stored count is 0. The three reads follow the order
    // of the writes, since the records are plain values with nothing between them.
    IGeoPolygon2d none{{1, 1}};
    tRect<float> rect;
    tPoint<float> pt;
    readGeoPoly(none, smallIn);
    readGeoRect(rect, smallIn);
    readGeoPoint(pt, smallIn);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(rect, tRect<float>(1, 2, 3, 4));
    EXPECT_EQ(pt, tPoint<float>(-5, 6));
}

TEST(GeometryRecords, TruncatedAndLyingCounts) {
    struct Case {
        const char* what;
        ByteString bytes;
    };
    const Case cases[] = {
        {"count cut short", bytesOf({0, 0})},
        {"one point missing its y", bytesOf({1, 0, 0, 0, 0, 0, 0x80, 0x3f})},
        {"four billion points in twelve bytes", bytesOf({0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        MemStorage in(c.bytes, false);
        in.m_compactInts = false;
        // The counts in the table are written low byte first, so {1, 0, 0, 0} is one point.
        in.swapBytes(ByteOrder::swapFor(ByteOrder::LittleEndian));
        IGeoPolygon2d poly;
        EXPECT_THROW(readGeoPoly(poly, in), IException) << c.what;
        // The exception alone is not enough: the count must not decide how much is reserved before
        // the data is checked. At two floats a point, 0xffffffff points would ask for about 32
        // GiB.
        EXPECT_LT(poly.capacity(), 100000u) << c.what;
    }
}

} // namespace polygontest
