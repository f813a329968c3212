// IGeoPath2d: the vector path of shapes, renderers and motion along paths. A plain value: one op byte per
// drawing operation and the numbers of all operations in one float array, with bounds and counts cached
// behind a dirty flag. Coordinates are absolute; an op's end point comes first among its numbers. The
// nested ReadIterator walks the ops one at a time and measures lines and cubics (IGeoPath2dIterator.cpp).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "AppFramework/GRAPHICS/Geometry/CubicBezier.h"
#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "AppFramework/Utils/Dimensions.h"
#include "AppFramework/Utils/tPoint.h"
#include "AppFramework/Utils/tRect.h"

class Storage;

class IGeoPath2d {
public:
    // Op bytes and the numbers each carries (in this order):
    //   "M" x y; "l" x y; "q" end, control; "c" end, control 1, control 2;
    //   "a" box x, y, width, height, start angle, sweep angle (degrees); "e" box x, y, width, height.
    // Any other non-zero byte is one op with no numbers.
    enum : uint8_t {
        kMoveTo = 0x4D,
        kLineTo = 0x6C,
        kQCurveTo = 0x71,
        kCCurveTo = 0x63,
        kArc = 0x61,
        kEllipse = 0x65,
    };
    // The last file format version whose paths are stored as a legacy op stream, and the last whose bounds
    // are stored as integers.
    static constexpr uint32_t kLastLegacyOpStreamVersion = 0x90027;
    static constexpr uint32_t kLastIntegerBoundsVersion = 0x8000D;

    // How many floats an op byte carries: 2, 4 or 6 for the six ops, 0 for any other byte.
    static constexpr uint32_t FloatCountOf(uint8_t op) {
        switch (op) {
        case kMoveTo:
        case kLineTo:
            return 2;
        case kQCurveTo:
        case kEllipse:
            return 4;
        case kCCurveTo:
        case kArc:
            return 6;
        default:
            return 0;
        }
    }

    class ReadIterator {
    public:
        struct SegmentData {
            uint32_t op = 0; // 0 past the end
            tPoint<float> start;
            tPoint<float> end;
            CubicBezier curve;
            CubicBezier::SubdivisionData subdivision;
        };
        struct TangentInfo {
            tPoint<float> tangent;
            uint32_t startIndex = 0; // op index of the segment's start point (endIndex - 1)
            uint32_t endIndex = 0;   // op index of the segment
            tPoint<float> start;
            tPoint<float> end;
            uint32_t op = 0;
        };
        // A cubic is never cut into more chords than this, whatever its size and the step.
        static constexpr unsigned kMaxChords = 4096;

        explicit ReadIterator(const IGeoPath2d& path) : m_geoPath(&path) {}

        bool AtEnd() const { return m_opIndex >= m_geoPath->m_ops.size(); }
        // The current op byte, 0 past the end.
        uint8_t CurrentOp() const { return AtEnd() ? 0 : m_geoPath->m_ops[m_opIndex]; }
        // The current op's floats, or null past the end or when the float array is too short for the op.
        const float* CurrentFloats() const;
        // Moves to the next op; nothing past the end.
        void Next();
        void Restart() { m_opIndex = m_coordIndex = 0; }

        // For "M", "l", "q" and "c", writes the op's point; anything else leaves `point` as it was.
        void CalcCursorPos(tPoint<float>& point) const;
        // Appends the current op with its floats to `target`; with `moveFirst`, an op other than "M" is
        // preceded by a move-to its own first two floats. Past the end, nothing.
        void CopyOpTo(IGeoPath2d& target, bool moveFirst) const;

        // Fills `data` for the current op from `start`; a cubic is cut into chords about `step` long along
        // its larger extent (0: not cut).
        void GenerateSegmentData(const tPoint<float>& start, SegmentData& data, unsigned step) const;
        // The length of a line or of a cut cubic's chords; 0 for anything else.
        float ComputeSegmentLength(const SegmentData& data) const;
        // The point at the fraction t (clamped to 0..1) of the segment and its parameter; left untouched for
        // ops other than "M", "l" and "c".
        void ComputeSegmentPos(float t, const SegmentData& data, tPoint<float>& point,
                               float& parameter) const;
        // The direction (not normalised) at the parameter t of a line or cubic; false for other ops.
        bool ComputeSegmentTangentVec(float t, const SegmentData& data, tPoint<float>& vector) const;
        // The unit direction at the start of the path's first line or cubic, or at the end of its last one.
        // Both restart the iterator and leave it where they stopped; false when there is no such segment.
        bool FindFirstValidTangent(TangentInfo& info);
        bool FindLastValidTangent(TangentInfo& info);

        uint32_t m_opIndex = 0;
        uint32_t m_coordIndex = 0;
        const IGeoPath2d* m_geoPath;
    };

    std::vector<uint8_t> m_ops;
    std::vector<float> m_coords;
    // Valid when m_bDirty is false; owners call updateBounds first.
    mutable tRect<float> m_bounds = invertedBounds();
    mutable bool m_bDirty = true;
    mutable uint32_t m_numSegments = 0;
    mutable uint32_t m_numPoints = 0;

    IGeoPath2d() = default;

    // No ops and no floats (capacity kept), the inverted bounds, dirty, counts 0.
    void Reset();
    // Ops, floats (compared as floats), bounds, dirty flag and counts all equal.
    bool Equals(const IGeoPath2d& other) const;
    // Walks the ops; writes nothing.
    void Dump() const;

    void AddMoveTo(float x, float y);
    void AddLineTo(float x, float y);
    void AddQCurveTo(float endX, float endY, float controlX, float controlY);
    void AddCCurveTo(float endX, float endY, float control1X, float control1Y, float control2X,
                     float control2Y);
    void AddArc(const tPoint<float>& origin, const Dimensions<float>& size, float startAngle,
                float sweepAngle);
    void AddEllipse(float x, float y, float width, float height);

    // Points are the "M", "l", "q" and "c" ops, numbered from 0 in op order.
    tPoint<float> GetPointPos(uint32_t index) const;
    // Moves the point; the control point before it (of its own "c" or "q") and control point 1 of a
    // following "c" move by the same amount. Always marks the path dirty.
    void SetPointPos(uint32_t index, const tPoint<float>& position);
    // Turns the op `segment` places after the leading move-to into a cubic with these control points.
    void SetCurveControlPoints(uint32_t segment, const tPoint<float>& control1,
                               const tPoint<float>& control2);
    // Inserts a point before point `index` (or appends it when `index` is the op count).
    void InsertLineTo(uint32_t index, const tPoint<float>& position);
    void RemovePoint(uint32_t index);
    // A path of three or more ops keeps only its first two.
    void RemoveAllPointsSafe();

    uint32_t GetNumPoints() const;
    uint32_t GetNumSegments() const;
    // Recomputes the bounds and both counts when dirty.
    void updateBounds() const;

    // Maps every point and control point, and only the box origin of arcs and ellipses.
    void XformPositions(const ITransform2d& transform);
    // Scales and moves the path so that its bounds fill `rect`; a dimension of no extent is only moved.
    void ScaleToRect(const tRect<float>& rect);
    // `out` (reset first) gets this relative path in absolute form, or this absolute path in relative form
    // (every op but "M" as offsets from the current point). `out` may be this path.
    void ConvertRelativeToAbsolute(IGeoPath2d& out) const;
    void ConvertAbsoluteToRelative(IGeoPath2d& out) const;

    // Within `tolerance` of a line or cubic segment, or of the closing edge of the last sub-path when
    // `closed`. Quadratic curves, arcs and ellipses are not tested.
    bool HitTestEdges(const tPoint<float>& point, bool closed, float tolerance) const;
    // Inside by the even-odd rule over lines, cubics and, when `closed`, the closing edge of the last
    // sub-path; the tolerance goes to the cubic crossing test.
    bool ContainsPoint(const tPoint<float>& point, bool closed, float tolerance) const;

    // The path record: op count, op bytes, float count, the floats as little-endian IEEE 754 whatever the
    // stream's order, then the recomputed bounds. Returns true.
    bool Write(Storage& out) const;
    // Reads a record of the given file format version (none: a stream outside a scene file). False for a
    // malformed legacy op stream (the ops before the fault stay, the bounds are not read), and for a
    // current record with a zero op byte or ops that need more floats than it holds (the whole record is
    // read, the path is left empty). A stream that ends early throws its IException. The path is left
    // dirty: stored bounds are never trusted.
    bool Read(std::optional<uint32_t> fileVersion, Storage& in);
    // Header word (ignored), byte length, then 9-byte "M"/"l" records with raw little-endian floats, ended
    // by the length or a zero op byte; appends the ops. False for a cut record or another op byte.
    bool parseLegacyOpStream(Storage& in);

    static constexpr tRect<float> invertedBounds() {
        return tRect<float>(3.4028235e38f, 3.4028235e38f, -3.4028235e38f, -3.4028235e38f);
    }

private:
    void appendOp(uint8_t op, std::initializer_list<float> floats);
    void computeNumSegments() const;
};
