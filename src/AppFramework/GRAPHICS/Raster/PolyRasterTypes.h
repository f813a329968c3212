// The records of the texture-mapped polygon rasteriser: the converted vertex (positions in 28.4 fixed point,
// texture coordinates in texels), the per-polygon gradients with their rounding biases, the texture
// description the spans read, and the edge stepper (an exact integer DDA that carries the texture
// coordinates along the edge). The float operations keep a fixed order: the library is built without
// floating-point contraction and without fast-math, so results are the same on every build.
#pragma once

#include <cstdint>

#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"

struct RGBA_t;

// The converted vertex.
struct RasterInternalPoint_Intel {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    int32_t xFixed = 0; // x × 16, truncated toward zero
    int32_t yFixed = 0; // y × 16, truncated toward zero
    float u = 0.0f;     // texels: u × (width − 1)
    float v = 0.0f;     // texels: v × (height − 1)
    float w = 0.0f;     // at least 0.0001
};

// How u, v and w change per pixel in x and per row in y, and the biases added to 16.16 span coordinates.
struct iPolyGradients_Intel {
    float dUdX = 0.0f, dUdY = 0.0f;
    float dVdX = 0.0f, dVdY = 0.0f;
    float dWdX = 0.0f, dWdY = 0.0f;
    int32_t uBias = 0x8000;
    int32_t vBias = 0x8000;
};

// The texture as the span renderers read it.
struct iTextureInfo {
    const uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    int32_t width = 0;
    int32_t height = 0;
    const RGBA_t* paletteColors = nullptr;
};

namespace polyraster {

// The largest vertex table, and the largest texture side (size × 65536 must fit a signed 32-bit integer).
constexpr int kMaxVertices = 500;
constexpr int kMaxTextureSide = 32767;
// Vertex positions at or beyond this magnitude draw nothing: × 16 they would leave the 28.4 range.
constexpr float kMaxCoordinate = 67108864.0f; // 2^26

// Every float-to-integer conversion of the rasteriser: truncation toward zero, reduced modulo 2^32 (the wrap
// of signed 32-bit arithmetic); NaN and magnitudes of 2^63 or more (all multiples of 2^32) give 0.
inline int32_t truncToInt32(float f) noexcept {
    if (!(f > -9.2233720e18f && f < 9.2233720e18f))
        return 0;
    return int32_t(uint32_t(uint64_t(int64_t(f))));
}

// floor((c + 15) / 16) of a 28.4 value: the first integer row or column at or after c / 16.
inline int32_t ceil28_4(int32_t c) noexcept {
    const int64_t n = int64_t(c) + 15;
    if (n >= 0)
        return int32_t(n / 16);
    const int64_t q = (-n) / 16;
    return int32_t((-n) % 16 == 0 ? -q : -q - 1);
}

// Floor division of n by a positive d; the remainder is in 0 … d − 1.
inline void floorDivMod(int64_t n, int64_t d, int64_t& quotient, int64_t& remainder) noexcept {
    if (n >= 0) {
        quotient = n / d;
        remainder = n % d;
        return;
    }
    const int64_t q = (-n) / d;
    const int64_t r = (-n) % d;
    if (r == 0) {
        quotient = -q;
        remainder = 0;
    } else {
        quotient = -q - 1;
        remainder = d - r;
    }
}

// Gradients and biases from the vertex triple (p1, p2, p3); false when their determinant is 0 (the record
// is then unchanged).
bool computeGradients(const RasterInternalPoint_Intel& p1, const RasterInternalPoint_Intel& p2,
                      const RasterInternalPoint_Intel& p3, iPolyGradients_Intel& out) noexcept;

// Converts `count` vertices into `out` (nothing for a count of 0 or less) with a texture of that size.
void convertVertices(const Point3d_T* points, int count, int textureWidth, int textureHeight,
                     RasterInternalPoint_Intel* out) noexcept;

// An edge of one variant's polygon (Variant tells the variants apart, so each has a class of its own). The
// integer DDA fields are 64 bits wide: with vertices below 2^26 in magnitude no product of the set-up
// overflows, and they equal the 32-bit fields wherever those do not overflow.
template <class Variant> class iPolyEdgeDDA {
public:
    // Places the edge from `top` down to `bottom` on its first scanline; false (only y and height stored)
    // when it covers no scanline.
    bool Setup(const RasterInternalPoint_Intel* top, const RasterInternalPoint_Intel* bottom,
               const iPolyGradients_Intel* gradients) noexcept {
        const int32_t yStart = ceil28_4(top->yFixed);
        const int32_t yEnd = ceil28_4(bottom->yFixed);
        y = yStart;
        height = int32_t(int64_t(yEnd) - int64_t(yStart));
        if (height <= 0)
            return false;
        m_gradients = gradients;
        const int64_t dx = int64_t(bottom->xFixed) - int64_t(top->xFixed);
        const int64_t dy = int64_t(bottom->yFixed) - int64_t(top->yFixed);
        floorDivMod(16 * dx * int64_t(yStart) - dx * int64_t(top->yFixed) + dy * int64_t(top->xFixed) - 1 +
                        16 * dy,
                    16 * dy, x, errorTerm);
        floorDivMod(16 * dx, 16 * dy, xStep, numerator);
        denominator = 16 * dy;
        const float xPrestep = float(16 * x - int64_t(top->xFixed)) * 0.0625f;
        const float yPrestep = float(16 * int64_t(yStart) - int64_t(top->yFixed)) * 0.0625f;
        const float xStepF = float(xStep);
        u = xPrestep * gradients->dUdX + (yPrestep * gradients->dUdY + top->u);
        uStep = gradients->dUdX * xStepF + gradients->dUdY;
        uExtraStep = gradients->dUdX;
        v = xPrestep * gradients->dVdX + (yPrestep * gradients->dVdY + top->v);
        vStep = gradients->dVdX * xStepF + gradients->dVdY;
        vExtraStep = gradients->dVdX;
        if constexpr (Variant::kPerspective) {
            w = xPrestep * gradients->dWdX + (yPrestep * gradients->dWdY + top->w);
            wStep = gradients->dWdX * xStepF + gradients->dWdY;
            wExtraStep = gradients->dWdX;
        }
        return true;
    }

    // One scanline down.
    void Step() noexcept {
        ++y;
        --height;
        x += xStep;
        u += uStep;
        v += vStep;
        if constexpr (Variant::kPerspective)
            w += wStep;
        errorTerm += numerator;
        if (errorTerm >= denominator) {
            ++x;
            errorTerm -= denominator;
            u += uExtraStep;
            v += vExtraStep;
            if constexpr (Variant::kPerspective)
                w += wExtraStep;
        }
    }

    // Steps down to row `top` (a clip top below the edge's first row; never past its last row).
    void SkipTo(int32_t top) noexcept {
        int64_t count = int64_t(top) - int64_t(y);
        if (count > height)
            count = height;
        for (; count > 0; --count)
            Step();
    }

    const iPolyGradients_Intel* gradients() const noexcept { return m_gradients; }

    int32_t height = 0;
    int64_t x = 0;
    int32_t y = 0;
    int64_t xStep = 0;
    int64_t numerator = 0;
    int64_t denominator = 1;
    int64_t errorTerm = 0;
    float u = 0.0f, uStep = 0.0f, uExtraStep = 0.0f;
    float v = 0.0f, vStep = 0.0f, vExtraStep = 0.0f;
    float w = 0.0f, wStep = 0.0f, wExtraStep = 0.0f; // perspective variants only

private:
    const iPolyGradients_Intel* m_gradients = nullptr;
};

} // namespace polyraster
