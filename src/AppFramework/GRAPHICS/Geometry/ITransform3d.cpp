#include "AppFramework/GRAPHICS/Geometry/ITransform3d.h"

ITransform3d::ITransform3d(const float (&rows)[16]) {
    for (int i = 0; i < 16; ++i)
        m_m[i] = rows[i];
}

void ITransform3d::SetIdentity() {
    *this = ITransform3d();
}

void ITransform3d::Multiply(const ITransform3d& a, const ITransform3d& b) {
    double r[16];
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += double(a.m_m[row * 4 + k]) * b.m_m[k * 4 + column];
            r[row * 4 + column] = sum;
        }
    for (int i = 0; i < 16; ++i)
        m_m[i] = float(r[i]);
}

void ITransform3d::Transform(float& x, float& y, float& z) const {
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
