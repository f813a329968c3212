/*
 * Multiplies 4x4 matrices and applies them to points, with the translation held in the last
 * column, at elements 3, 7 and 11.
 */
#include "AppFramework/GRAPHICS/Geometry/ITransform3d.h"

ITransform3d::ITransform3d(const float (&rows)[16]) {
    for (int i = 0; i < 16; ++i)
        m_m[i] = rows[i];
}

void ITransform3d::SetIdentity() {
    *this = ITransform3d();
}

void ITransform3d::Multiply(const ITransform3d& a, const ITransform3d& b) {
    // Single precision, the four products summed in order; into a temporary so that `this` may be a or b.
    float r[16];
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            // Row `row` of a meets column `column` of b, whose elements lie 4 apart.
            const float* ar = a.m_m + row * 4;
            r[row * 4 + column] = ar[0] * b.m_m[column] + ar[1] * b.m_m[4 + column] +
                                  ar[2] * b.m_m[8 + column] + ar[3] * b.m_m[12 + column];
        }
    for (int i = 0; i < 16; ++i)
        m_m[i] = r[i];
}

void ITransform3d::Transform(float& x, float& y, float& z) const {
    // The inputs are copied because x, y and z are also the outputs. Sums run in double and are
    // rounded to float once, at the end; there is no division by w.
    const double in[4] = {x, y, z, 1.0};
    double out[3];
    for (int row = 0; row < 3; ++row)
        out[row] =
            m_m[row * 4] * in[0] + m_m[row * 4 + 1] * in[1] + m_m[row * 4 + 2] * in[2] + m_m[row * 4 + 3];
    x = float(out[0]);
    y = float(out[1]);
    z = float(out[2]);
}

bool ITransform3d::operator==(const ITransform3d& o) const {
    for (int i = 0; i < 16; ++i)
        if (!(m_m[i] == o.m_m[i]))
            return false;
    return true;
}
