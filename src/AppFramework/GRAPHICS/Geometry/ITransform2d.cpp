#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"

#include <cmath>

ITransform2d::ITransform2d(float xx, float yx, float xy, float yy, float x0, float y0)
    : m_m{xx, yx, xy, yy, x0, y0} {
    updateKind();
}

void ITransform2d::updateKind() {
    m_kind = kIdentity;
    if (m_m[4] != 0.0f || m_m[5] != 0.0f)
        m_kind |= kTranslate;
    if (m_m[1] != 0.0f || m_m[2] != 0.0f)
        m_kind |= kGeneral;
    else if (m_m[0] != 1.0f || m_m[3] != 1.0f)
        m_kind |= kScale;
}

void ITransform2d::Multiply(const ITransform2d& a, const ITransform2d& b) {
    // Translations alone (the common case of groups) compose by adding.
    if ((a.m_kind & ~kTranslate) == 0 && (b.m_kind & ~kTranslate) == 0) {
        const float x = a.m_m[4] + b.m_m[4], y = a.m_m[5] + b.m_m[5];
        m_m[0] = 1;
        m_m[1] = 0;
        m_m[2] = 0;
        m_m[3] = 1;
        m_m[4] = x;
        m_m[5] = y;
        m_kind = (x != 0.0f || y != 0.0f) ? kTranslate : kIdentity;
        return;
    }
    // r(p) = a(b(p)), computed in double and stored once, so that `this` may be a or b.
    const float* A = a.m_m;
    const float* B = b.m_m;
    const double r[6] = {
        double(A[0]) * B[0] + double(A[2]) * B[1],        double(A[1]) * B[0] + double(A[3]) * B[1],
        double(A[0]) * B[2] + double(A[2]) * B[3],        double(A[1]) * B[2] + double(A[3]) * B[3],
        double(A[0]) * B[4] + double(A[2]) * B[5] + A[4], double(A[1]) * B[4] + double(A[3]) * B[5] + A[5],
    };
    for (int i = 0; i < 6; ++i)
        m_m[i] = float(r[i]);
    updateKind();
}

bool ITransform2d::Invert() {
    const double xx = m_m[0], yx = m_m[1], xy = m_m[2], yy = m_m[3], x0 = m_m[4], y0 = m_m[5];
    const double det = xx * yy - yx * xy;
    if (det == 0.0 || det != det)
        return false;
    const double ixx = yy / det, iyx = -yx / det, ixy = -xy / det, iyy = xx / det;
    m_m[0] = float(ixx);
    m_m[1] = float(iyx);
    m_m[2] = float(ixy);
    m_m[3] = float(iyy);
    m_m[4] = float(-(ixx * x0 + ixy * y0));
    m_m[5] = float(-(iyx * x0 + iyy * y0));
    updateKind();
    return true;
}

void ITransform2d::Transform(tPoint<float>& out, const tPoint<float>& in) const {
    const double x = in.x, y = in.y;
    out = tPoint<float>(float(m_m[0] * x + m_m[2] * y + m_m[4]), float(m_m[1] * x + m_m[3] * y + m_m[5]));
}

bool ITransform2d::operator==(const ITransform2d& o) const {
    for (int i = 0; i < 6; ++i)
        if (!(m_m[i] == o.m_m[i]))
            return false;
    return m_flags == o.m_flags && m_kind == o.m_kind;
}

void ITransform2d::SetViaParameters(float tx, float ty, float rotationDegrees, float scaleX, float scaleY) {
    SetViaParameters(tPoint<float>(tx, ty), tPoint<float>(0, 0), rotationDegrees, scaleX, scaleY);
}

void ITransform2d::SetViaParameters(const tPoint<float>& position, const tPoint<float>& origin,
                                    float rotationDegrees, float scaleX, float scaleY) {
    double c = 1.0, s = 0.0;
    if (rotationDegrees != 0.0f) {
        const double radians = double(rotationDegrees) * (M_PI / 180.0);
        c = std::cos(radians);
        s = std::sin(radians);
    }
    const double xx = c * scaleX, yx = s * scaleX, xy = -s * scaleY, yy = c * scaleY;
    m_m[0] = float(xx);
    m_m[1] = float(yx);
    m_m[2] = float(xy);
    m_m[3] = float(yy);
    m_m[4] = float(position.x - (xx * origin.x + xy * origin.y));
    m_m[5] = float(position.y - (yx * origin.x + yy * origin.y));
    updateKind();
}
