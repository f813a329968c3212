// ITransform2d: the 2-D affine transform of visual nodes, groups, joints and renderers. A point (x, y) maps
// to (a*x + b*y + tx, c*x + d*y + ty). Kind flags let the identity and pure translations take short paths;
// they are set by the setters and joined by Multiply, never cleared because values happen to cancel. All
// arithmetic is in single precision.
#pragma once

#include <cstdint>

#include "AppFramework/Utils/FloatLanes.h"
#include "AppFramework/Utils/tPoint.h"

class ITransform2d {
public:
    enum : uint16_t { kTranslate = 1, kScale = 2, kRotate = 4 };

    float a = 1.0f;
    float b = 0.0f;
    float tx = 0.0f;
    float c = 0.0f;
    float d = 1.0f;
    float ty = 0.0f;
    // True exactly when kRotate is clear: an axis-aligned rectangle maps to an axis-aligned rectangle.
    bool m_bAxisAligned = true;
    // 0 = identity, kTranslate alone = pure translation; anything else takes the full path.
    uint16_t m_flags = 0;

    // this = translation(x, y) . rotation(angle degrees) . scale(sx, sy).
    void SetViaParameters(float x, float y, float angle, float sx, float sy);
    // this = translation(position) . rotation . scale . translation(-origin): the origin lands on the
    // position.
    void SetViaParameters(const tPoint<float>& position, const tPoint<float>& origin, float angle, float sx,
                          float sy);
    // this = translation(position + origin) . rotation . scale . translation(-origin): rotation and scale
    // pivot about the origin, and the local origin lands on the position when nothing turns or stretches.
    void SetViaParametersTradition(const tPoint<float>& position, const tPoint<float>& origin, float angle,
                                   float sx, float sy);

    // this = A . B (B applied first). `this` must be neither A nor B: multiply into a temporary.
    void Multiply(const ITransform2d& A, const ITransform2d& B);

    // Maps the point in place.
    void Transform(tPoint<float>& pt) const;
    // Writes the mapped `in` to `out`; they must be different objects.
    void Transform(tPoint<float>& out, const tPoint<float>& in) const;
    tPoint<float> operator()(const tPoint<float>& in) const {
        tPoint<float> out;
        Transform(out, in);
        return out;
    }

    // this = inverse of `source` (a different object); false, this unchanged, when the source is singular.
    bool InverseOf(const ITransform2d& source);
    // Inverts in place; false, unchanged, when singular.
    bool Invert();

    // out.x = length of row 0 of the linear part, out.y = length of row 1.
    void GetAxisScaling(tPoint<float>& out) const;
    // Drops the translation; the linear part and the other flags stay.
    void RevertTranslation();

    // The shared identity transform.
    static const ITransform2d& Identity();

    // Every number (float comparison: a NaN never equal, +0 equal to -0) and both markers. The six numbers are
    // compared four and two at a time: a layout asks this of every child it brings up to date.
    bool operator==(const ITransform2d& o) const {
        return floatlanes::AllEqual(floatlanes::Four{a, b, tx, c}, floatlanes::Four{o.a, o.b, o.tx, o.c}) &&
               floatlanes::AllEqual(floatlanes::Two{d, ty}, floatlanes::Two{o.d, o.ty}) &&
               m_bAxisAligned == o.m_bAxisAligned && m_flags == o.m_flags;
    }
    bool operator!=(const ITransform2d& o) const { return !(*this == o); }

private:
    void setFromParameters(float px, float py, const tPoint<float>* origin, float angle, float sx, float sy);
};
