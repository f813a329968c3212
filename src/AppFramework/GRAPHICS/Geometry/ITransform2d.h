// ITransform2d: a 2-D affine transform, x' = xx*x + xy*y + x0 and y' = yx*x + yy*y + y0, with the kind of
// transform it is (none, translation, scale, general) kept up to date, and a flag byte for its users.
#pragma once

#include <cstdint>

#include "AppFramework/Utils/tPoint.h"

class ITransform2d {
public:
    enum Kind : uint8_t { kIdentity = 0, kTranslate = 0x01, kScale = 0x02, kGeneral = 0x04 };

    ITransform2d() = default;
    ITransform2d(float xx, float yx, float xy, float yy, float x0, float y0);
    static ITransform2d Translation(float x, float y) { return ITransform2d(1, 0, 0, 1, x, y); }

    // Translation, then rotation (degrees, x towards y) and scaling: a point p maps to t + R(S(p)).
    void SetViaParameters(float tx, float ty, float rotationDegrees, float scaleX, float scaleY);
    // The same about an origin: the origin maps to the position, and rotation and scaling turn and stretch
    // the plane about it: p maps to position + R(S(p - origin)).
    void SetViaParameters(const tPoint<float>& position, const tPoint<float>& origin, float rotationDegrees,
                          float scaleX, float scaleY);
    // This becomes the composition that applies `b` first and then `a`.
    void Multiply(const ITransform2d& a, const ITransform2d& b);
    // Inverts in place; false (unchanged) for a transform that has no inverse.
    bool Invert();
    void Transform(tPoint<float>& out, const tPoint<float>& in) const;
    tPoint<float> operator()(const tPoint<float>& in) const {
        tPoint<float> out;
        Transform(out, in);
        return out;
    }

    // The translation kind bit set means there is a translation; kScale a scale without rotation; kGeneral
    // rotation or shear.
    uint8_t GetKind() const { return m_kind; }
    float TranslateX() const { return m_m[4]; }
    float TranslateY() const { return m_m[5]; }
    const float* Values() const { return m_m; }
    bool operator==(const ITransform2d& o) const;

    uint8_t m_flags = 0;

private:
    void updateKind();

    float m_m[6] = {1, 0, 0, 1, 0, 0}; // xx, yx, xy, yy, x0, y0
    uint8_t m_kind = kIdentity;
};
