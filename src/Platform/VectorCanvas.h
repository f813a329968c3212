// Platform::VectorCanvas: vector drawing on a CairoImage for the 2-D drawer: paths (moves, lines, cubics,
// arcs, ellipses, rectangles, rounded rectangles), stroke and fill paints with dashes and linear or radial
// gradients, a device clip rectangle, and save/restore of the transform (the transform alone: every drawing
// sets its whole paint).
// A Cairo context in an error state drops every later drawing of its surface, so this canvas never lets one
// get there: a singular or non-finite transform, a path with a non-finite number and a paint with a
// non-finite width draw nothing; dashes with a negative or non-finite interval, or summing to 0, draw solid.
// Should a context still end in an error state, it is made again (clip and transform kept) and counted in
// Recoveries.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace Platform {

class CairoImage;

// A path in user space. Angles are degrees, positive sweeps turn from +x towards +y.
class VectorPath {
public:
    enum class Verb : uint8_t { Move, Line, Cubic, Arc, Ellipse, RoundRect, Close };

    void MoveTo(float x, float y);
    void LineTo(float x, float y);
    // From the current point; a quadratic is raised to the equivalent cubic.
    void QuadTo(float cx, float cy, float x, float y);
    void CubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
    // A new sub-path: the arc of the ellipse inscribed in the box from `startDeg` over `sweepDeg`.
    void AddArc(float left, float top, float right, float bottom, float startDeg, float sweepDeg);
    // A closed sub-path: the ellipse inscribed in the box, clockwise from angle 0.
    void AddOval(float left, float top, float right, float bottom);
    // A closed sub-path: the box with elliptic corners; radii per corner upper left, upper right, lower
    // right, lower left as (rx, ry) pairs.
    void AddRoundRect(float left, float top, float right, float bottom, const float radii[8]);
    void AddRect(float left, float top, float right, float bottom);
    void Close();

    // Empties the path, keeping its storage for the next one.
    void Clear() noexcept {
        m_verbs.clear();
        m_numbers.clear();
        m_lastX = m_lastY = 0.0f;
    }
    bool Empty() const noexcept { return m_verbs.empty(); }
    // Every number is finite.
    bool IsFinite() const noexcept;
    const std::vector<Verb>& Verbs() const noexcept { return m_verbs; }
    const std::vector<float>& Numbers() const noexcept { return m_numbers; }

private:
    friend class VectorCanvas;
    std::vector<Verb> m_verbs;
    std::vector<float> m_numbers;
    float m_lastX = 0.0f, m_lastY = 0.0f;
};

struct VectorPaint {
    enum class Cap : uint8_t { Butt, Square, Round };
    enum class Join : uint8_t { Miter, Bevel, Round };

    // Packed 0xAARRGGBB, not premultiplied.
    uint32_t argb = 0xFF000000u;
    bool stroke = false;
    bool antiAlias = true;
    // Pixels covered become 0 instead of blending.
    bool clear = false;
    // Width 0 is a hairline of one device pixel whatever the transform.
    float width = 1.0f;
    Cap cap = Cap::Butt;
    Join join = Join::Miter;
    std::vector<double> dashes;
    double dashPhase = 0.0;
    // A two-stop gradient from colour 1 at point 1 to colour 2 at point 2 (radial: centre point 1, radius
    // the distance), padded beyond; replaces argb when set.
    bool gradient = false;
    bool radial = false;
    float gradientPoints[4] = {0, 0, 0, 0};
    uint32_t gradientColors[2] = {0, 0};
};

class VectorCanvas {
public:
    explicit VectorCanvas(CairoImage& image);
    ~VectorCanvas();
    VectorCanvas(const VectorCanvas&) = delete;
    VectorCanvas& operator=(const VectorCanvas&) = delete;

    void Save();
    void Restore();
    // Multiplies the current transform by (a, b, tx; c, d, ty): a point maps to (a x + b y + tx, c x + d y +
    // ty). A singular or non-finite matrix leaves the transform alone and makes the drawing until the
    // matching Restore draw nothing.
    void Concat(float a, float b, float tx, float c, float d, float ty);
    // The device clip becomes the rectangle (right and bottom exclusive); an empty one clips everything.
    void ClipRect(int left, int top, int right, int bottom);
    void DrawPath(const VectorPath& path, const VectorPaint& paint);
    // Finishes pending drawing so that the image's memory holds it.
    void Flush();

    int Recoveries() const noexcept { return m_recoveries; }
    // For tests: puts the context into an error state, as a bad Cairo call would.
    void BreakForTest();

private:
    void ensureUsable();
    // Hands the kept transform to the context when it differs; false when the context refused it.
    bool syncMatrix();
    void applyClip();
    void buildPath(const VectorPath& path);
    void applyPaint(const VectorPaint& paint);

    // A Cairo matrix (xx, yx, xy, yy, x0, y0).
    using SavedMatrix = std::array<double, 6>;

    CairoImage& m_image;
    void* m_context = nullptr;
    std::vector<SavedMatrix> m_savedMatrices;
    // The transform of the drawing, and the one the Cairo context holds.
    SavedMatrix m_matrix{1, 0, 0, 1, 0, 0};
    SavedMatrix m_applied{1, 0, 0, 1, 0, 0};
    // The last Concat: its numbers, the transform it was made onto and the product.
    std::array<float, 6> m_lastConcat{0, 0, 0, 0, 0, 0};
    SavedMatrix m_lastConcatBase{0, 0, 0, 0, 0, 0};
    SavedMatrix m_lastConcatProduct{0, 0, 0, 0, 0, 0};
    // The operator and antialiasing the context holds (-1: Cairo's default, not set by us).
    int m_appliedOperator = -1;
    int m_appliedAntialias = -1;
    int m_clip[4] = {0, 0, 0, 0};
    bool m_hasClip = false;
    // Save depth, and the depth at which a singular transform was concatenated (-1: none).
    int m_depth = 0;
    int m_blockedDepth = -1;
    int m_recoveries = 0;
};

} // namespace Platform
