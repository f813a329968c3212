// 2-D transforms against Cairo's matrices: products, inverses and mapped points.
#include <cmath>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "TestSupport/RunProgram.h"

namespace transformtest {


ITransform2d readMatrix(std::istringstream& in) {
    float v[6];
    for (float& x : v)
        in >> x;
    return ITransform2d(v[0], v[1], v[2], v[3], v[4], v[5]);
}

void expectNear(const ITransform2d& got, const ITransform2d& expected, const std::string& line) {
    for (int i = 0; i < 6; ++i) {
        const float e = expected.Values()[i];
        EXPECT_NEAR(got.Values()[i], e, 1e-4f * std::max(1.0f, std::fabs(e))) << line << " [" << i << "]";
    }
}

TEST(Transform2d, AgreesWithCairo) {
    std::istringstream table(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("AppFramework/GRAPHICS/transform_reference.py")}));
    std::string line;
    int cases = 0;
    while (std::getline(table, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "mul") {
            const ITransform2d a = readMatrix(in), b = readMatrix(in), expected = readMatrix(in);
            ITransform2d product;
            product.Multiply(a, b);
            expectNear(product, expected, line);
            ITransform2d inPlace = b;
            inPlace.Multiply(a, inPlace);
            expectNear(inPlace, expected, line + " (in place)");
        } else if (kind == "inv") {
            ITransform2d m = readMatrix(in);
            std::string rest;
            in >> std::ws;
            if (in.peek() == 's') {
                const ITransform2d before = m;
                EXPECT_FALSE(m.Invert()) << line;
                EXPECT_EQ(m, before);
            } else {
                const ITransform2d expected = readMatrix(in);
                EXPECT_TRUE(m.Invert()) << line;
                expectNear(m, expected, line);
            }
        } else if (kind == "map") {
            const ITransform2d m = readMatrix(in);
            float x, y, ex, ey;
            in >> x >> y >> ex >> ey;
            const tPoint<float> p = m(tPoint<float>(x, y));
            EXPECT_NEAR(p.x, ex, 1e-3f * std::max(1.0f, std::fabs(ex))) << line;
            EXPECT_NEAR(p.y, ey, 1e-3f * std::max(1.0f, std::fabs(ey))) << line;
        }
        ++cases;
    }
    EXPECT_GT(cases, 300);
}

TEST(Transform2d, Kinds) {
    EXPECT_EQ(ITransform2d().GetKind(), ITransform2d::kIdentity);
    EXPECT_EQ(ITransform2d::Translation(0, 0).GetKind(), ITransform2d::kIdentity);
    EXPECT_EQ(ITransform2d::Translation(3, 0).GetKind(), ITransform2d::kTranslate);
    EXPECT_EQ(ITransform2d(2, 0, 0, 1, 0, 0).GetKind(), ITransform2d::kScale);
    EXPECT_EQ(ITransform2d(0, 1, -1, 0, 1, 0).GetKind(), ITransform2d::kGeneral | ITransform2d::kTranslate);
}

} // namespace transformtest
