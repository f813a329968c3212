// IGeoPath2d::ReadIterator: stepping through a path's ops, copying them, and the segment maths of motion
// along a path and of arrowheads: lengths, positions and directions of lines and cubics. Quadratic curves,
// arcs and ellipses have no length, position or direction here.
#include <cmath>

#include "AppFramework/GRAPHICS/Geometry/IGeoPath2d.h"

namespace {

// The floats of an op that carries none: as many zeros as the largest op has, so that code reading an op's
// point before looking at its kind reads zeros.
const float kGeoPathNoFloats[6] = {};

// A line between two equal points has no direction of its own, so it yields (1, 0). The result is
// not of unit length: (0, 0) to (3, 4) gives (3, 4).
tPoint<float> geoPathLineDirection(const tPoint<float>& from, const tPoint<float>& to) {
    const tPoint<float> v(to.x - from.x, to.y - from.y);
    return v == tPoint<float>(0.0f, 0.0f) ? tPoint<float>(1.0f, 0.0f) : v;
}

// Scales in place to length 1, so (3, 4) becomes (0.6, 0.8). A zero vector stays zero, since
// dividing it by its length would give NaN.
void geoPathNormalise(tPoint<float>& v) {
    const float length2 = v.x * v.x + v.y * v.y;
    if (length2 != 0.0f) {
        const float length = std::sqrt(length2);
        v.x /= length;
        v.y /= length;
    }
}

} // namespace

// Null is kept for the end of the path and for an op whose floats run past the stored coordinates.
// An op that has no floats gets the shared zeros instead, so callers can take null as the sign to
// stop.
const float* IGeoPath2d::ReadIterator::CurrentFloats() const {
    if (AtEnd())
        return nullptr;
    const uint32_t count = FloatCountOf(m_geoPath->m_ops[m_opIndex]);
    if (count == 0)
        return kGeoPathNoFloats;
    // The sum is widened to 64 bits so that it cannot wrap and slip past the check. With index 4,
    // count 6 and 8 stored floats, 10 > 8 gives null.
    if (static_cast<uint64_t>(m_coordIndex) + count > m_geoPath->m_coords.size())
        return nullptr;
    return m_geoPath->m_coords.data() + m_coordIndex;
}

void IGeoPath2d::ReadIterator::Next() {
    if (AtEnd())
        return;
    // A zero byte (never appended, refused by Read) is stepped over like any unknown op.
    m_coordIndex += FloatCountOf(m_geoPath->m_ops[m_opIndex]);
    // Moves last: the float count added to the coordinate index is looked up from the op being
    // left.
    ++m_opIndex;
}

void IGeoPath2d::ReadIterator::CalcCursorPos(tPoint<float>& point) const {
    // These four ops store their end point in the first two floats. Every other op leaves the
    // caller's point as it was.
    const uint8_t op = CurrentOp();
    if (op != kMoveTo && op != kLineTo && op != kQCurveTo && op != kCCurveTo)
        return;
    if (const float* f = CurrentFloats())
        point = tPoint<float>(f[0], f[1]);
}

void IGeoPath2d::ReadIterator::CopyOpTo(IGeoPath2d& target, bool moveFirst) const {
    const float* f = CurrentFloats();
    if (f == nullptr)
        return;
    const uint8_t op = CurrentOp();
    if (op == 0)
        return; // not an op: dropped
    // The added move goes to the op's own first two floats, not to the cursor it had in the source
    // path: a line to (5, 5) is copied as a move to (5, 5) and then that line. Ops with fewer than
    // two floats have no point to move to.
    if (moveFirst && op != kMoveTo && FloatCountOf(op) >= 2)
        target.AddMoveTo(f[0], f[1]);
    switch (op) {
    case kMoveTo:
        target.AddMoveTo(f[0], f[1]);
        break;
    case kLineTo:
        target.AddLineTo(f[0], f[1]);
        break;
    case kQCurveTo:
        target.AddQCurveTo(f[0], f[1], f[2], f[3]);
        break;
    case kCCurveTo:
        target.AddCCurveTo(f[0], f[1], f[2], f[3], f[4], f[5]);
        break;
    case kArc:
        target.AddArc(tPoint<float>(f[0], f[1]), Dimensions<float>{f[2], f[3]}, f[4], f[5]);
        break;
    case kEllipse:
        target.AddEllipse(f[0], f[1], f[2], f[3]);
        break;
    default:
        // Another op byte of no known kind is kept as it is: one byte, no floats.
        target.appendOp(op, {});
        break;
    }
}

// The caller supplies the cursor position as `start`, since the iterator does not track it. The
// curve is written only for a cubic, and the subdivision only for a cubic with a nonzero step;
// otherwise both keep what an earlier call left, so check data.op before reading them.
void IGeoPath2d::ReadIterator::GenerateSegmentData(const tPoint<float>& start, SegmentData& data,
                                                   unsigned step) const {
    data.start = start;
    const float* f = CurrentFloats();
    if (f == nullptr) {
        // With op 0 the length is 0, no tangent is reported and ComputeSegmentPos leaves its
        // outputs alone.
        data.op = 0;
        return;
    }
    data.op = CurrentOp();
    if (data.op == kMoveTo || data.op == kLineTo) {
        data.end = tPoint<float>(f[0], f[1]);
    } else if (data.op == kCCurveTo) {
        data.end = tPoint<float>(f[0], f[1]);
        // The op stores the end point before the two control points, while the curve takes its
        // points in order from start to end.
        data.curve = CubicBezier(start, tPoint<float>(f[2], f[3]), tPoint<float>(f[4], f[5]), data.end);
        if (step != 0) {
            const tRect<float> box = data.curve.GetTightBounds();
            // One chord per `step` units of the longer side of the box, rounded down. A box of 100
            // by 40 with step 8 gives 12.5, hence 12 chords unless kMaxChords is lower.
            const float extent =
                std::fmax(box.right - box.left, box.bottom - box.top) / static_cast<float>(step);
            unsigned chords = 1;
            // The range is checked before the cast, because converting NaN or too large a float to
            // unsigned is undefined. A box smaller than one step, or one that is not finite, keeps
            // a single chord.
            if (std::isfinite(extent) && extent >= 1.0f)
                chords =
                    extent >= static_cast<float>(kMaxChords) ? kMaxChords : static_cast<unsigned>(extent);
            data.curve.Subdivide(chords, data.subdivision);
        }
    }
}

// A cubic's length is read from the subdivision, so GenerateSegmentData must have been called with
// a nonzero step first. Moves count as 0.
float IGeoPath2d::ReadIterator::ComputeSegmentLength(const SegmentData& data) const {
    if (data.op == kCCurveTo)
        return data.subdivision.totalLength;
    if (data.op == kLineTo)
        return std::hypot(data.end.x - data.start.x, data.end.y - data.start.y);
    return 0.0f;
}

void IGeoPath2d::ReadIterator::ComputeSegmentPos(float t, const SegmentData& data, tPoint<float>& point,
                                                 float& parameter) const {
    if (t < 0.0f)
        t = 0.0f;
    if (t > 1.0f)
        t = 1.0f;
    // A move is interpolated like a line although its length is 0. From (0, 0) to (10, 20), t =
    // 0.25 gives (2.5, 5), and the parameter is the clamped t itself.
    if (data.op == kMoveTo || data.op == kLineTo) {
        point = tPoint<float>(data.start.x + t * (data.end.x - data.start.x),
                              data.start.y + t * (data.end.y - data.start.y));
        parameter = t;
    } else if (data.op == kCCurveTo) {
        data.curve.EvaluatePointFromLength(t, data.subdivision, point, parameter);
    }
}

// The vector is not normalised here, and t is neither clamped nor used for a line. On false the
// vector is left unchanged.
bool IGeoPath2d::ReadIterator::ComputeSegmentTangentVec(float t, const SegmentData& data,
                                                        tPoint<float>& vector) const {
    if (data.op == kCCurveTo) {
        vector = data.curve.GetTangentVec(t);
        return true;
    }
    if (data.op == kLineTo) {
        vector = geoPathLineDirection(data.start, data.end);
        return true;
    }
    return false;
}

// Loses the iterator's former position: on success it rests on the op found, otherwise where the
// walk stopped.
bool IGeoPath2d::ReadIterator::FindFirstValidTangent(TangentInfo& info) {
    Restart();
    // A path that opens with a line or cubic is taken to start at (0, 0).
    tPoint<float> current(0.0f, 0.0f);
    for (; !AtEnd(); Next()) {
        const float* f = CurrentFloats();
        if (f == nullptr)
            break;
        const uint8_t op = CurrentOp();
        if (op == kLineTo || op == kCCurveTo) {
            const tPoint<float> end(f[0], f[1]);
            tPoint<float> tangent = op == kLineTo ? geoPathLineDirection(current, end)
                                                  : CubicBezier(current, tPoint<float>(f[2], f[3]),
                                                                tPoint<float>(f[4], f[5]), end)
                                                        .GetTangentVec(0.0f);
            geoPathNormalise(tangent);
            info = TangentInfo{tangent, m_opIndex - 1, m_opIndex, current, end, op};
            return true;
        }
        // The cursor moves only after the tangent test, which needs the segment's start. Ops that
        // CalcCursorPos ignores leave it where it was.
        CalcCursorPos(current);
    }
    return false;
}

// Walks the whole path forward and keeps overwriting `last`, so the iterator does not end on the
// op found as it does in FindFirstValidTangent. Ops cut short end the walk, and the segments
// before them still count.
bool IGeoPath2d::ReadIterator::FindLastValidTangent(TangentInfo& info) {
    Restart();
    tPoint<float> current(0.0f, 0.0f);
    bool found = false;
    TangentInfo last;
    for (; !AtEnd(); Next()) {
        const float* f = CurrentFloats();
        if (f == nullptr)
            break;
        const uint8_t op = CurrentOp();
        if (op == kLineTo || op == kCCurveTo) {
            const tPoint<float> end(f[0], f[1]);
            const tPoint<float> tangent = op == kLineTo ? geoPathLineDirection(current, end)
                                                        : CubicBezier(current, tPoint<float>(f[2], f[3]),
                                                                      tPoint<float>(f[4], f[5]), end)
                                                              .GetTangentVec(1.0f);
            last = TangentInfo{tangent, m_opIndex - 1, m_opIndex, current, end, op};
            found = true;
        }
        CalcCursorPos(current);
    }
    if (!found)
        return false;
    // Only the surviving tangent is normalised, once, and `info` is written only when a segment
    // was found.
    geoPathNormalise(last.tangent);
    info = last;
    return true;
}
