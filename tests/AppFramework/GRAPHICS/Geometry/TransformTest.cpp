// 2-D transforms: the setters, products, inverses and mapped points against Cairo's matrices, and the kind
// flags that pick the short paths.
#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "TestSupport/RunProgram.h"

namespace transformtest {

// Cairo lists its matrix by columns: x' = xx * x + xy * y + x0 and y' = yx * x + yy * y + y0.
struct CairoMatrix {
    double v[6]; // xx yx xy yy x0 y0
};

// Takes the next six numbers from where the stream stands, so a caller must first read the fields
// that come before them on the row.
CairoMatrix readCairo(std::istringstream& in) {
    CairoMatrix m{};
    for (double& x : m.v)
        in >> x;
    return m;
}

// Within 1e-5 of the largest entry (at least 1): products and inverses may cancel large terms.
void expectAgrees(const ITransform2d& got, const CairoMatrix& e, const std::string& where) {
    // c stands before b because Cairo's second entry, yx, is the x factor of y'. In the order a,
    // b, c, d a rotation would be compared with its reverse.
    const float values[6] = {got.a, got.c, got.b, got.d, got.tx, got.ty};
    // The tolerance grows with the matrix: if the largest entry is 2000, each value may be off by
    // 0.02.
    double scale = 1.0;
    for (double x : e.v)
        scale = std::max(scale, std::fabs(x));
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(values[i], e.v[i], 1e-5 * scale) << where << " [" << i << "]";
}

// The flags follow the matrix's kind, and the axis marker follows kRotate.
void expectConsistentMarkers(const ITransform2d& t, const std::string& where) {
    EXPECT_EQ(t.m_bAxisAligned, (t.m_flags & ITransform2d::kRotate) == 0) << where;
}

// "set" rows build numbered transforms; "mul", "inv" and "map" rows then refer to them by number.
// A row that names a transform not yet set makes at() throw, so the order of the script's output
// matters.
TEST(Transform2d, AgreesWithCairo) {
    std::istringstream table(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("AppFramework/GRAPHICS/transform_reference.py")}));
    std::map<int, ITransform2d> built;
    std::map<int, CairoMatrix> expected;
    std::string line;
    int sets = 0, products = 0, inverses = 0, maps = 0;
    while (std::getline(table, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "set") {
            int i, form;
            float x, y, angle, sx, sy, ox, oy;
            in >> i >> form >> x >> y >> angle >> sx >> sy >> ox >> oy;
            ITransform2d t;
            if (form == 0)
                t.SetViaParameters(x, y, angle, sx, sy);
            else if (form == 1)
                t.SetViaParameters(tPoint<float>(x, y), tPoint<float>(ox, oy), angle, sx, sy);
            else
                t.SetViaParametersTradition(tPoint<float>(x, y), tPoint<float>(ox, oy), angle, sx, sy);
            // The expected matrix follows the parameters on the same row. It is kept as well as
            // checked, because the "map" rows need its entries for their tolerance.
            expected[i] = readCairo(in);
            expectAgrees(t, expected[i], line);
            expectConsistentMarkers(t, line);
            built[i] = t;
            ++sets;
        } else if (kind == "mul") {
            int i, j;
            in >> i >> j;
            ITransform2d product;
            product.Multiply(built.at(i), built.at(j));
            expectAgrees(product, readCairo(in), line);
            expectConsistentMarkers(product, line);
            // A product's flags are the union of its factors' flags and are not worked out again
            // from the resulting numbers.
            EXPECT_EQ(product.m_flags, built.at(i).m_flags | built.at(j).m_flags) << line;
            ++products;
        } else if (kind == "inv") {
            int i;
            in >> i >> std::ws;
            ITransform2d inverse;
            // The target starts with values of its own, so a refused inversion that had written
            // part of a result would show.
            inverse.SetViaParameters(1, 2, 3, 4, 5);
            const ITransform2d before = inverse;
            // An 's' here marks a transform without an inverse; otherwise the expected matrix
            // follows. The std::ws before it skips the blank, which peek would otherwise return.
            if (in.peek() == 's') {
                EXPECT_FALSE(inverse.InverseOf(built.at(i))) << line;
                EXPECT_EQ(inverse, before) << line;
                ITransform2d inPlace = built.at(i);
                EXPECT_FALSE(inPlace.Invert()) << line;
                EXPECT_EQ(inPlace, built.at(i)) << line;
            } else {
                const CairoMatrix e = readCairo(in);
                ASSERT_TRUE(inverse.InverseOf(built.at(i))) << line;
                expectAgrees(inverse, e, line);
                // An inverse keeps the kind of its source: a rotation undoes a rotation and a
                // scale undoes a scale, so flags and axis marker carry over.
                EXPECT_EQ(inverse.m_flags, built.at(i).m_flags) << line;
                EXPECT_EQ(inverse.m_bAxisAligned, built.at(i).m_bAxisAligned) << line;
                ITransform2d inPlace = built.at(i);
                ASSERT_TRUE(inPlace.Invert()) << line;
                // Equality without a tolerance: inverting in place and into another object must
                // give the same result.
                EXPECT_EQ(inPlace, inverse) << line;
            }
            ++inverses;
        } else if (kind == "map") {
            int i;
            float x, y;
            double ex, ey;
            in >> i >> x >> y >> ex >> ey;
            const ITransform2d& t = built.at(i);
            // A mapped value is a sum of entry times coordinate, and large terms may cancel to a
            // small result. With an entry of 100 and x = 50 the scale is at least 5000, which
            // allows 0.05.
            double scale = std::max({1.0, std::fabs(ex), std::fabs(ey)});
            for (double v : expected.at(i).v)
                scale = std::max(scale, std::fabs(v) * std::max({1.0f, std::fabs(x), std::fabs(y)}));
            tPoint<float> out;
            t.Transform(out, tPoint<float>(x, y));
            EXPECT_NEAR(out.x, ex, 1e-5 * scale) << line;
            EXPECT_NEAR(out.y, ey, 1e-5 * scale) << line;
            // Mapping in place must use the old x for the new y as well; overwriting x too early
            // would break the equality below.
            tPoint<float> inPlace(x, y);
            t.Transform(inPlace);
            EXPECT_EQ(inPlace, out) << line;
            ++maps;
        }
    }
    EXPECT_GT(sets, 0);
    EXPECT_GT(products, 0);
    EXPECT_GT(inverses, 0);
    EXPECT_GT(maps, 0);
}

TEST(Transform2d, FlagsFromSetters) {
    using T = ITransform2d;
    struct Case {
        const char* what;
        float x, y, angle, sx, sy;
        uint16_t flags;
    };
    // The flags come from the values: one nonzero offset is enough for kTranslate, and a scale of
    // -1 counts as a scale, not as a rotation.
    const Case cases[] = {
        {"identity", 0, 0, 0, 1, 1, 0},
        {"translation", 5, 0, 0, 1, 1, T::kTranslate},
        {"tiny angle counts as none", 0, 0, 0.000005f, 1, 1, 0},
        {"rotation without scale", 5, 7, 90, 1, 1, T::kTranslate | T::kRotate},
        {"mirror", 0, 0, 0, -1, 1, T::kScale},
        {"y scale only", 0, 0, 0, 1, 0.5f, T::kScale},
        {"rotated and scaled", 0, 0, 30, 2, 0.5f, T::kRotate | T::kScale},
    };
    for (const Case& c : cases) {
        T t;
        t.SetViaParameters(c.x, c.y, c.angle, c.sx, c.sy);
        EXPECT_EQ(t.m_flags, c.flags) << c.what;
        EXPECT_EQ(t.m_bAxisAligned, (c.flags & T::kRotate) == 0) << c.what;
    }

    T identity;
    // The tiny angle is dropped from the matrix as well as from the flags: its sine would
    // otherwise leave b and c different from the identity's zeros.
    identity.SetViaParameters(0, 0, 0.000005f, 1, 1);
    EXPECT_EQ(identity, T::Identity());

    // A rotation of 90 degrees keeps the single-precision cosine, which is not exactly zero.
    T quarter;
    quarter.SetViaParameters(5, 7, 90, 1, 1);
    // Compared exactly, so the setter has to convert degrees and take the cosine in float; a
    // double cosine or a snap to zero would fail.
    EXPECT_EQ(quarter.a, std::cos(90.0f * 0.017453292f));
    EXPECT_NE(quarter.a, 0.0f);
    EXPECT_EQ(quarter.d, quarter.a);

    T turned;
    turned.SetViaParameters(0, 0, 30, 2, 0.5f);
    const float r = 30.0f * 0.017453292f;
    // sx multiplies the first column (a, c) and sy the second (b, d), which means that a point is
    // scaled first and then rotated.
    EXPECT_EQ(turned.a, std::cos(r) * 2.0f);
    EXPECT_EQ(turned.b, -std::sin(r) * 0.5f);
    EXPECT_EQ(turned.c, std::sin(r) * 2.0f);
    EXPECT_EQ(turned.d, std::cos(r) * 0.5f);
}

TEST(Transform2d, OriginForms) {
    // Position on the origin, nothing turned: no translation left.
    ITransform2d none;
    // 10 - 10 leaves no offset, and kTranslate follows that net offset rather than the position
    // passed in.
    none.SetViaParameters(tPoint<float>(10, 10), tPoint<float>(10, 10), 0, 1, 1);
    EXPECT_EQ(none.tx, 0.0f);
    EXPECT_EQ(none.ty, 0.0f);
    EXPECT_EQ(none.m_flags, 0);

    ITransform2d tradition, pivot;
    // Both forms get the same arguments. The Tradition form turns about the origin point and
    // leaves (10,10) where it is; the other carries the origin point onto the position, here
    // (0,0).
    tradition.SetViaParametersTradition(tPoint<float>(0, 0), tPoint<float>(10, 10), 90, 1, 1);
    pivot.SetViaParameters(tPoint<float>(0, 0), tPoint<float>(10, 10), 90, 1, 1);
    const tPoint<float> kept = tradition(tPoint<float>(10, 10));
    EXPECT_NEAR(kept.x, 10.0f, 1e-5f);
    EXPECT_NEAR(kept.y, 10.0f, 1e-5f);
    const tPoint<float> moved = pivot(tPoint<float>(10, 10));
    EXPECT_NEAR(moved.x, 0.0f, 1e-5f);
    EXPECT_NEAR(moved.y, 0.0f, 1e-5f);
}

TEST(Transform2d, ProductsKeepTheirFlags) {
    ITransform2d a, b, sum;
    a.SetViaParameters(3, 4, 0, 1, 1);
    b.SetViaParameters(-1, 10, 0, 1, 1);
    // The offsets add up, 3 - 1 = 2 and 4 + 10 = 14, while the linear part must still hold the
    // ones of an unscaled matrix.
    sum.Multiply(a, b);
    EXPECT_EQ(sum.m_flags, ITransform2d::kTranslate);
    EXPECT_EQ(sum.tx, 2.0f);
    EXPECT_EQ(sum.ty, 14.0f);
    EXPECT_EQ(sum.a, 1.0f);
    EXPECT_EQ(sum.d, 1.0f);

    // Cancelling rotations still count as a rotation.
    ITransform2d there, back, both;
    there.SetViaParameters(0, 0, 30, 1, 1);
    back.SetViaParameters(0, 0, -30, 1, 1);
    // The product is close to the identity, but its flags are a union. kRotate therefore says that
    // a factor rotated, not that the result is turned.
    both.Multiply(there, back);
    EXPECT_NE(both.m_flags & ITransform2d::kRotate, 0);
    EXPECT_FALSE(both.m_bAxisAligned);

    // Translations that cancel leave the translation flag and a zero offset.
    ITransform2d right, left, zero;
    right.SetViaParameters(5, 0, 0, 1, 1);
    left.SetViaParameters(-5, 0, 0, 1, 1);
    zero.Multiply(right, left);
    EXPECT_EQ(zero.m_flags, ITransform2d::kTranslate);
    EXPECT_EQ(zero.tx, 0.0f);
}

TEST(Transform2d, InversesAndSingularity) {
    struct Case {
        const char* what;
        float sx, sy;
        bool invertible;
    };
    // The limit applies to the determinant, not to the single scales: 1e-4 * 1e-4 = 1e-8 is
    // refused, while 1e-3 * 1e-3 = 1e-6 is accepted.
    const Case cases[] = {
        {"zero x scale", 0, 2, false},
        {"zero y scale", 3, 0, false},
        {"determinant below 1e-7", 1e-4f, 1e-4f, false},
        {"small but invertible", 1e-3f, 1e-3f, true},
    };
    for (const Case& c : cases) {
        ITransform2d source, target;
        source.SetViaParameters(1, 2, 0, c.sx, c.sy);
        // Unlike any of the sources, so the comparison with before shows whether a refused call
        // left the target alone.
        target.SetViaParameters(9, 9, 9, 9, 9);
        const ITransform2d before = target;
        EXPECT_EQ(target.InverseOf(source), c.invertible) << c.what;
        if (!c.invertible) {
            EXPECT_EQ(target, before) << c.what;
        }
        ITransform2d inPlace = source;
        EXPECT_EQ(inPlace.Invert(), c.invertible) << c.what;
        if (!c.invertible) {
            EXPECT_EQ(inPlace, source) << c.what;
        }
    }

    // A translation inverts by negating, flags kept.
    ITransform2d shift, unshift;
    shift.SetViaParameters(4, -6, 0, 1, 1);
    ASSERT_TRUE(unshift.InverseOf(shift));
    EXPECT_EQ(unshift.tx, -4.0f);
    EXPECT_EQ(unshift.ty, 6.0f);
    EXPECT_EQ(unshift.m_flags, ITransform2d::kTranslate);

    // The identity target takes the rotated source's markers.
    ITransform2d rotated, target;
    // target is still the identity here; markers left over from it would call a rotated matrix
    // axis-aligned.
    rotated.SetViaParameters(0, 0, 45, 1, 1);
    ASSERT_TRUE(target.InverseOf(rotated));
    EXPECT_FALSE(target.m_bAxisAligned);
}

TEST(Transform2d, AxisScalingAndRevertTranslation) {
    ITransform2d t;
    t.SetViaParameters(7, 8, 30, 2, 0.5f);
    tPoint<float> s;
    // a is about 1.732 and b is -0.25, so the x length is sqrt(3 + 0.0625) = 1.75 and not the 2
    // that was passed in. Without a rotation the off-diagonal entry is 0 and the length is the
    // size of the scale.
    t.GetAxisScaling(s);
    // Row lengths, not sx and sy, for a rotated transform with unequal scales.
    EXPECT_FLOAT_EQ(s.x, std::sqrt(t.a * t.a + t.b * t.b));
    EXPECT_FLOAT_EQ(s.y, std::sqrt(t.c * t.c + t.d * t.d));
    EXPECT_NE(s.x, 2.0f);

    ITransform2d scaled;
    scaled.SetViaParameters(7, 8, 0, 2, 3);
    // Checked first, because the removal of kTranslate below means something only if both flags
    // were set. The scale and its flag must survive.
    ASSERT_EQ(scaled.m_flags, ITransform2d::kTranslate | ITransform2d::kScale);
    scaled.RevertTranslation();
    EXPECT_EQ(scaled.m_flags, ITransform2d::kScale);
    EXPECT_EQ(scaled.tx, 0.0f);
    EXPECT_EQ(scaled.ty, 0.0f);
    EXPECT_EQ(scaled.a, 2.0f);
}

} // namespace transformtest
