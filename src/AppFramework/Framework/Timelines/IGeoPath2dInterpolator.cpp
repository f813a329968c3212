/*
 * Turns a 2-D path into timed segments and walks them. calcPathMetrics builds one segment per op
 * once the path is marked changed, the duration setters assign time to them, and Advance adds a
 * time step and appends the points passed to the caller's list. m_segment and the iterator stand
 * for the same place in the path and have to move together; m_segmentStart is the time that
 * segment began, on the same running scale as m_elapsed. The path is referred to, not owned, so it
 * must outlive its use here.
 */
#include "AppFramework/Framework/Timelines/IGeoPath2dInterpolator.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Utils/Storage/Storage.h"
#include "Utils/Values/IException.h"

IGeoPath2dInterpolator::IGeoPath2dInterpolator(const IGeoPath2dInterpolator& other) {
    *this = other;
}

IGeoPath2dInterpolator& IGeoPath2dInterpolator::operator=(const IGeoPath2dInterpolator& other) {
    if (this == &other)
        return *this;
    m_path = other.m_path;
    m_segments = other.m_segments;
    m_endAction = other.m_endAction;
    m_stopAtEachPoint = other.m_stopAtEachPoint;
    m_metricsDirty = other.m_metricsDirty;
    m_totalLength = other.m_totalLength;
    m_totalDuration = other.m_totalDuration;
    // The new iterator still runs over the other object's path, so that path must live until
    // SetPathRef gives the copy its own.
    m_iterator = m_path != nullptr ? std::make_unique<IGeoPath2d::ReadIterator>(*m_path) : nullptr;
    restart();
    return *this;
}

// Leaves the segments, the elapsed time and the current segment as they are. That suits a path
// with the same ops and a walk at its start, as just after a copy; ResetToPath is the one that
// measures again.
void IGeoPath2dInterpolator::SetPathRef(IGeoPath2d& path) {
    m_path = &path;
    m_iterator = std::make_unique<IGeoPath2d::ReadIterator>(path);
}

void IGeoPath2dInterpolator::ResetToPath(IGeoPath2d& path, bool keepDurations) {
    SetPathRef(path);
    m_metricsDirty = true;
    restart();
    calcPathMetrics(keepDurations);
}

void IGeoPath2dInterpolator::Reset() {
    restart();
}

// Segment index and iterator go back together, since Advance steps both by one for each segment
// passed.
void IGeoPath2dInterpolator::restart() {
    m_lastPathPoint = tPoint<float>();
    m_lastPos = tPoint<float>();
    m_segment = 0;
    m_elapsed = 0.0f;
    m_segmentStart = 0.0f;
    if (m_iterator)
        m_iterator->Restart();
}

void IGeoPath2dInterpolator::sumDurations() {
    m_totalDuration = 0.0f;
    for (size_t i = 1; i < m_segments.size(); ++i)
        m_totalDuration += m_segments[i].m_duration;
}

void IGeoPath2dInterpolator::calcPathMetrics(bool keepDurations) {
    if (!m_metricsDirty)
        return;
    m_metricsDirty = false;
    // Durations are saved before the segments are cleared and put back by index, not by geometry:
    // with 0, 1, 2 kept and one op added anywhere, the four segments get 0, 1, 2, 0.
    std::vector<float> kept;
    if (keepDurations)
        GetSegmentDurations(kept);
    m_segments.clear();
    m_totalLength = 0.0f;
    m_totalDuration = 0.0f;
    if (m_path != nullptr && !m_path->m_ops.empty()) {
        IGeoPath2d::ReadIterator walk(*m_path);
        tPoint<float> cursor;
        m_segments.reserve(m_path->m_ops.size());
        // One segment per op; the iterator steps over every op byte, so the walk ends after the last one.
        for (; !walk.AtEnd(); walk.Next()) {
            iPathSegment segment;
            const uint8_t op = walk.CurrentOp();
            if (op == IGeoPath2d::kMoveTo) {
                walk.CalcCursorPos(cursor);
                walk.GenerateSegmentData(cursor, segment.m_data, 0);
            } else {
                walk.GenerateSegmentData(cursor, segment.m_data, kChordStep);
                if (op == IGeoPath2d::kLineTo || op == IGeoPath2d::kCCurveTo) {
                    segment.m_length = walk.ComputeSegmentLength(segment.m_data);
                    cursor = segment.m_data.end;
                } else {
                    cursor = tPoint<float>(); // no geometry of their own
                }
            }
            m_totalLength += segment.m_length;
            m_segments.push_back(std::move(segment));
        }
    }
    for (size_t i = 0; i < kept.size() && i < m_segments.size(); ++i)
        m_segments[i].m_duration = kept[i];
    sumDurations();
}

// Lengths 0, 30 and 10 with a total of 2 give 0.05 per unit and so 0, 1.5 and 0.5. The cap below
// uses m_totalDuration, not `total`, so the caller must have made the two equal first.
std::vector<float> IGeoPath2dInterpolator::proportionalDurations(float total) const {
    std::vector<float> durations;
    durations.reserve(m_segments.size());
    const float perUnit = m_totalLength != 0.0f ? total / m_totalLength : 0.0f;
    float handedOut = 0.0f;
    for (const iPathSegment& segment : m_segments) {
        // Never more than what is left of the current total, so float error cannot make the sum exceed it.
        const float duration = std::min(segment.m_length * perUnit, m_totalDuration - handedOut);
        durations.push_back(duration);
        handedOut += duration;
    }
    return durations;
}

void IGeoPath2dInterpolator::SetPathDuration(float duration) {
    // Set before the shares are computed, because a smaller old total would cap them. sumDurations
    // then replaces it with the real sum, which is 0 for a path without length.
    m_totalDuration = duration;
    if (m_iterator)
        m_iterator->Restart();
    const std::vector<float> durations = proportionalDurations(duration);
    for (size_t i = 0; i < m_segments.size(); ++i)
        m_segments[i].m_duration = durations[i];
    sumDurations();
    restart();
}

void IGeoPath2dInterpolator::SetSegmentDuration(unsigned index, float duration) {
    if (index == 0 || index >= m_segments.size())
        return;
    m_segments[index].m_duration = duration;
    sumDurations();
    restart();
}

float IGeoPath2dInterpolator::GetSegmentDuration(unsigned index) const {
    return index < m_segments.size() ? m_segments[index].m_duration : 0.0f;
}

void IGeoPath2dInterpolator::GetSegmentDurations(std::vector<float>& out) const {
    for (const iPathSegment& segment : m_segments)
        out.push_back(segment.m_duration);
}

void IGeoPath2dInterpolator::SetSegmentDurations(const std::vector<float>& durations) {
    for (size_t i = 0; i < durations.size() && i < m_segments.size(); ++i)
        m_segments[i].m_duration = durations[i];
    sumDurations();
}

// Lengths 30 and 10 with durations 1 and 1 have proportional shares of 1.5 and 0.5; the difference
// of 0.5 makes the answer true.
bool IGeoPath2dInterpolator::ContainsNonLinearSegmentTimes() const {
    const std::vector<float> proportional = proportionalDurations(m_totalDuration);
    for (size_t i = 0; i < m_segments.size(); ++i)
        if (std::fabs(m_segments[i].m_duration - proportional[i]) > kNonLinearTolerance)
            return true;
    return false;
}

void IGeoPath2dInterpolator::GetPathStartEndLoc(tPoint<float>& start, tPoint<float>& end) const {
    if (m_segments.size() < 2) {
        start = end = tPoint<float>();
        return;
    }
    start = m_segments[1].m_data.start;
    end = m_segments.back().m_data.end;
}

// A line whose ends coincide has no direction and gets a fixed one along x. A zero vector means
// that no tangent could be computed.
tPoint<float> IGeoPath2dInterpolator::tangentAt(const iPathSegment& segment, float parameter) const {
    const auto& data = segment.m_data;
    if (data.op == IGeoPath2d::kLineTo && data.start.x == data.end.x && data.start.y == data.end.y)
        return tPoint<float>(1.0f, 0.0f);
    tPoint<float> tangent;
    if (!m_iterator || !m_iterator->ComputeSegmentTangentVec(parameter, data, tangent))
        return tPoint<float>();
    return tangent;
}

namespace {
constexpr size_t kMaxLapsPerStep = 64;
} // namespace

// With durations 0, 1 and 2, a first step of 1.5 passes segment 0 at time 0 and segment 1 at time
// 1, then adds the position at (1.5 - 1) / 2 = 0.25 of segment 2's time. `out` is appended to, not
// cleared.
void IGeoPath2dInterpolator::Advance(float dt, std::vector<EvaluatedPoint>& out) {
    if (!m_iterator)
        return;
    calcPathMetrics(true);
    const size_t firstNew = out.size();
    m_elapsed += dt;
    bool wrapped = false;
    bool atPoint = false;
    const size_t count = m_segments.size();
    // A lap whose durations add up to nothing (or less) would pass path points without end: such a walk
    // passes the path at most once per step. Float steps that no longer move the segment start end it too.
    double lap = 0.0;
    for (const iPathSegment& segment : m_segments)
        lap += segment.m_duration;
    size_t passed = 0;
    // Equality counts as reached, so a step landing exactly on a segment's end reports that point,
    // and an opening move of duration 0 is passed even by a step of 0.
    while (m_segment < count && m_segmentStart + m_segments[m_segment].m_duration <= m_elapsed) {
        if (lap <= 0.0 && passed >= count)
            break;
        // A step far longer than a lap (a tiny lap, a huge step) reports at most kMaxLapsPerStep laps of
        // points and skips the whole laps beyond them, keeping its place within the lap.
        if (passed >= count * kMaxLapsPerStep) {
            // With a lap of 2 and 7 to catch up, floor(3.5) = 3 laps are skipped: the start moves
            // on by 6 and 1 is left. Skipping whole laps keeps the segment index and iterator
            // valid.
            const double behind = double(m_elapsed) - double(m_segmentStart);
            if (lap > 0.0 && behind > lap)
                m_segmentStart = float(double(m_segmentStart) + std::floor(behind / lap) * lap);
            break;
        }
        ++passed;
        const float before = m_segmentStart;
        const float added = m_segments[m_segment].m_duration;
        m_segmentStart += added;
        atPoint = true;
        if (!m_iterator->AtEnd()) {
            m_iterator->CalcCursorPos(m_lastPathPoint);
            EvaluatedPoint point;
            point.m_pos = m_lastPathPoint;
            point.m_tangent = tangentAt(m_segments[m_segment], 1.0f);
            point.m_segment = m_segment;
            point.m_lastPathPoint = m_lastPathPoint;
            point.m_wrapped = wrapped;
            point.m_atPathPoint = true;
            out.push_back(point);
            wrapped = false;
            atPoint = false;
        }
        ++m_segment;
        m_iterator->Next();
        // A loop does not wind the times back; they keep growing, and `wrapped` marks the next
        // point reported. With AtEndStop the index stays at the count, which IsFinished tests, and
        // m_lastPos is set here because the return skips the end of the method.
        if (m_segment >= count) {
            if (m_endAction == AFactory::AtEndLoop) {
                m_segment = 0;
                m_iterator->Restart();
                wrapped = true;
            } else if (m_endAction == AFactory::AtEndPingPong) {
                wrapped = true;
            } else if (m_endAction == AFactory::AtEndStop) {
                if (out.size() > firstNew)
                    m_lastPos = out.back().m_pos;
                return;
            }
        }
        // Drops the rest of the step: with 1.5 elapsed and the point at 1, the walk stands at 1.
        if (m_stopAtEachPoint) {
            m_elapsed = m_segmentStart;
            break;
        }
        if (dt == 0.0f)
            break;
        // At 16777216 a float cannot take up an added 0.5, so points would be passed without time
        // moving on.
        if (added > 0.0f && m_segmentStart == before)
            break; // the start no longer moves at this magnitude
    }
    // Comes after the points passed, so the last entry of `out` is the newest position. A move has
    // no inside to report.
    if (m_segment < count && !m_iterator->AtEnd() && m_iterator->CurrentOp() != IGeoPath2d::kMoveTo) {
        const iPathSegment& segment = m_segments[m_segment];
        // A segment of almost no duration counts as at its start, which avoids dividing by nearly
        // zero.
        const float fraction =
            segment.m_duration > 1e-6f ? (m_elapsed - m_segmentStart) / segment.m_duration : 0.0f;
        EvaluatedPoint point;
        float parameter = 0.0f;
        m_iterator->ComputeSegmentPos(fraction, segment.m_data, point.m_pos, parameter);
        point.m_tangent = tangentAt(segment, parameter);
        point.m_segment = m_segment;
        point.m_lastPathPoint = m_lastPathPoint;
        point.m_wrapped = wrapped;
        point.m_atPathPoint = atPoint;
        out.push_back(point);
    }
    if (out.size() > firstNew)
        m_lastPos = out.back().m_pos;
}

void IGeoPath2dInterpolator::WriteSegmentTimes(Storage& out) const {
    out << static_cast<int>(m_segments.size());
    for (const iPathSegment& segment : m_segments)
        out << segment.m_duration;
}

// The path must be measured first, as the stored count is checked against its segments. Values are
// gathered locally and applied at the end, so a read that throws midway leaves the durations as
// they were. The walk is not restarted.
bool IGeoPath2dInterpolator::ReadSegmentTimes(FileBase*, Storage& in) {
    int stored = 0;
    in >> stored;
    if (stored < 0 || static_cast<size_t>(stored) != m_segments.size())
        throw IException(IException::kInvalidArgument,
                         QXString<char>(("segment times for " + std::to_string(stored) +
                                         " segments, the path has " + std::to_string(m_segments.size()))
                                            .c_str()));
    std::vector<float> durations;
    durations.reserve(Storage::reserveFor(static_cast<uint64_t>(stored), sizeof(float)));
    for (int i = 0; i < stored; ++i) {
        float duration = 0.0f;
        in >> duration;
        durations.push_back(duration);
    }
    SetSegmentDurations(durations);
    return true;
}
