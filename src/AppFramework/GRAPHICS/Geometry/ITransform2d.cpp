/*
 * Builds, joins, applies and inverts 2-D affine transforms, with m_flags choosing how much
 * arithmetic is done. The setters share one builder that starts from the identity, so nothing of
 * the former value remains. Multiply joins the flags of its inputs, InverseOf takes over those of
 * its source, and Transform reads them to skip the matrix or add only the translation. Numbers and
 * flags must therefore change together: a linear part written without its flag would be ignored.
 */
#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"

#include <cmath>

namespace {

constexpr float kTransformDegreesToRadians = 0.017453292f;
constexpr float kTransformTinyValue = 1e-7f;

} // namespace

void ITransform2d::setFromParameters(float px, float py, const tPoint<float>* origin, float angle, float sx,
                                     float sy) {
    m_flags = 0;
    a = 1.0f;
    b = 0.0f;
    c = 0.0f;
    d = 1.0f;
    m_bAxisAligned = true;

    tx = px;
    ty = py;
    if (tx != 0.0f || ty != 0.0f)
        m_flags |= kTranslate;

    if (angle != 0.0f) {
        const float r = angle * kTransformDegreesToRadians;
        // Angles under 1e-7 radians, about 0.0000057 degrees, count as no rotation, so the
        // transform stays axis-aligned.
        if (r != 0.0f && std::fabs(r) >= kTransformTinyValue) {
            const float co = std::cos(r), si = std::sin(r);
            // At 90 degrees this is about a = 0, b = -1, c = 1, d = 0, which takes (1, 0) to (0,
            // 1).
            a = co;
            b = -si;
            c = si;
            d = co;
            m_flags |= kRotate;
            m_bAxisAligned = false;
        }
    }

    if (sx != 1.0f || sy != 1.0f) {
        // sx multiplies the first column and sy the second, which makes the scale act before the
        // rotation.
        a *= sx;
        c *= sx;
        b *= sy;
        d *= sy;
        // Without rotation a and d equal sx and sy, so this needs a turned matrix, such as 60
        // degrees with scale 2 when rounding gives exactly 1. kRotate is still set then, so
        // Transform keeps to the full path.
        if (a == 1.0f && d == 1.0f) {
            m_flags &= static_cast<uint16_t>(~kScale);
            a = 1.0f;
            d = 1.0f;
        } else {
            m_flags |= kScale;
        }
    }

    if (origin != nullptr && (origin->x != 0.0f || origin->y != 0.0f)) {
        // Needs the finished linear part. Position (10, 10), origin (2, 3) and scale 2 give a
        // translation of (6, 4), and the origin maps back to (10, 10).
        tx -= a * origin->x + b * origin->y;
        ty -= c * origin->x + d * origin->y;
        // The origin can cancel a translation or create one, so the flag is decided again.
        if (tx != 0.0f || ty != 0.0f)
            m_flags |= kTranslate;
        else
            m_flags &= static_cast<uint16_t>(~kTranslate);
    }
}

void ITransform2d::SetViaParameters(float x, float y, float angle, float sx, float sy) {
    setFromParameters(x, y, nullptr, angle, sx, sy);
}

void ITransform2d::SetViaParameters(const tPoint<float>& position, const tPoint<float>& origin, float angle,
                                    float sx, float sy) {
    setFromParameters(position.x, position.y, &origin, angle, sx, sy);
}

void ITransform2d::SetViaParametersTradition(const tPoint<float>& position, const tPoint<float>& origin,
                                             float angle, float sx, float sy) {
    setFromParameters(position.x + origin.x, position.y + origin.y, &origin, angle, sx, sy);
}

void ITransform2d::Multiply(const ITransform2d& A, const ITransform2d& B) {
    m_flags = static_cast<uint16_t>(A.m_flags | B.m_flags);
    // Neither input turns or scales, so the offsets simply add up.
    if (m_flags == 0 || m_flags == kTranslate) {
        a = 1.0f;
        b = 0.0f;
        c = 0.0f;
        d = 1.0f;
        tx = A.tx + B.tx;
        ty = A.ty + B.ty;
        m_bAxisAligned = true;
        return;
    }
    a = A.a * B.a + A.b * B.c;
    b = A.a * B.b + A.b * B.d;
    tx = A.a * B.tx + A.b * B.ty + A.tx;
    c = A.c * B.a + A.d * B.c;
    d = A.c * B.b + A.d * B.d;
    ty = A.c * B.tx + A.d * B.ty + A.ty;
    m_bAxisAligned = (m_flags & kRotate) == 0;
}

void ITransform2d::Transform(tPoint<float>& pt) const {
    if (m_flags == 0)
        return;
    if (m_flags == kTranslate) {
        pt.x += tx;
        pt.y += ty;
        return;
    }
    // Both inputs are copied first, because pt.x is overwritten before pt.y is computed.
    const float x = pt.x, y = pt.y;
    pt.x = a * x + b * y + tx;
    pt.y = c * x + d * y + ty;
}

void ITransform2d::Transform(tPoint<float>& out, const tPoint<float>& in) const {
    if (m_flags == 0) {
        out = in;
        return;
    }
    if (m_flags == kTranslate) {
        out.x = in.x + tx;
        out.y = in.y + ty;
        return;
    }
    out.x = a * in.x + b * in.y + tx;
    out.y = c * in.x + d * in.y + ty;
}

bool ITransform2d::InverseOf(const ITransform2d& s) {
    if (s.m_flags == 0 || s.m_flags == kTranslate) {
        *this = s;
        tx = -s.tx;
        ty = -s.ty;
        return true;
    }
    const float det = s.a * s.d - s.b * s.c;
    // The limit is absolute: a uniform scale of 0.0003 has determinant 0.00000009 and is refused.
    // Nothing has been written at this point.
    if (std::fabs(det) < kTransformTinyValue)
        return false;
    const float k = 1.0f / det;
    a = s.d * k;
    b = -s.b * k;
    // The translation is run back through the inverted linear part. For scale 2 and tx = 6, a
    // becomes 0.5 and tx becomes -3.
    tx = (s.b * s.ty - s.d * s.tx) * k;
    c = -s.c * k;
    d = s.a * k;
    ty = (s.c * s.tx - s.a * s.ty) * k;
    m_flags = s.m_flags;
    m_bAxisAligned = s.m_bAxisAligned;
    return true;
}

bool ITransform2d::Invert() {
    // InverseOf writes its fields while still reading the source, so it needs a copy.
    const ITransform2d source = *this;
    return InverseOf(source);
}

// Rows measure the stretch along the output axes, not sx and sy themselves: 90 degrees with sx = 2
// and sy = 3 gives (3, 2).
void ITransform2d::GetAxisScaling(tPoint<float>& out) const {
    out.x = std::sqrt(a * a + b * b);
    out.y = std::sqrt(c * c + d * d);
}

void ITransform2d::RevertTranslation() {
    tx = 0.0f;
    ty = 0.0f;
    m_flags &= static_cast<uint16_t>(~kTranslate);
}

const ITransform2d& ITransform2d::Identity() {
    static const ITransform2d sm_identity;
    return sm_identity;
}

