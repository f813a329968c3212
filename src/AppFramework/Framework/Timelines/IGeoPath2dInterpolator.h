// IGeoPath2dInterpolator: walks a 2-D vector path in time. Every op of the path is one segment with a length
// and a duration; segment 0 is the opening move. Stepped by a time delta, the walk reports each path point
// reached and the position inside the current segment with the direction of travel. Moves, lines and cubic
// curves carry geometry; quadratic curves, arcs and ellipses are segments of length 0 without a position.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "AppFramework/Framework/Timelines/AFactory.h"
#include "AppFramework/GRAPHICS/Geometry/IGeoPath2d.h"

class FileBase;
class Storage;

class IGeoPath2dInterpolator {
public:
    struct iPathSegment {
        float m_duration = 0.0f;
        float m_length = 0.0f;
        IGeoPath2d::ReadIterator::SegmentData m_data;
    };

    struct EvaluatedPoint {
        tPoint<float> m_pos;
        tPoint<float> m_tangent;
        uint32_t m_segment = 0;
        tPoint<float> m_lastPathPoint;
        bool m_wrapped = false;
        bool m_atPathPoint = false;
    };

    // A cubic curve is cut into chords about this long along the larger side of its tight bounds.
    static constexpr unsigned kChordStep = 6;
    // A segment whose duration differs from the length-proportional one by more than this is set by hand.
    static constexpr float kNonLinearTolerance = 1e-4f;

    IGeoPath2dInterpolator() = default;
    // Copies the path reference, segments, end action, flags and totals; the copy has its own iterator and
    // starts at the beginning. Owners re-point it to their own path with SetPathRef.
    IGeoPath2dInterpolator(const IGeoPath2dInterpolator& other);
    IGeoPath2dInterpolator& operator=(const IGeoPath2dInterpolator& other);
    virtual ~IGeoPath2dInterpolator() = default;

    // Refers to `path` with a new iterator at its first op; nothing is measured.
    void SetPathRef(IGeoPath2d& path);
    // Refers to `path`, restarts and measures at once.
    void ResetToPath(IGeoPath2d& path, bool keepDurations);
    // Restarts the walk; durations and end action stay.
    void Reset();
    // Measures the segments when the path changed; with `keepDurations` existing segments keep theirs.
    void calcPathMetrics(bool keepDurations);
    void MarkMetricsDirty() { m_metricsDirty = true; }

    // Length-proportional durations summing to `duration`; restarts.
    void SetPathDuration(float duration);
    // Ignored for segment 0 and out of range; restarts.
    void SetSegmentDuration(unsigned index, float duration);
    float GetSegmentDuration(unsigned index) const;
    void GetSegmentDurations(std::vector<float>& out) const;
    // Copies as many durations as both sizes allow; does not restart.
    void SetSegmentDurations(const std::vector<float>& durations);
    bool ContainsNonLinearSegmentTimes() const;
    // The start of segment 1 and the end of the last segment; (0, 0) for both with fewer than two segments.
    void GetPathStartEndLoc(tPoint<float>& start, tPoint<float>& end) const;

    void SetEndAction(AFactory::AtEndAction_t action) { m_endAction = action; }
    void StopAtEachPoint(bool on) { m_stopAtEachPoint = on; }
    bool GetStopAtEachPoint() const { return m_stopAtEachPoint; }
    bool IsFinished() const { return m_endAction == AFactory::AtEndStop && m_segment >= m_segments.size(); }
    // Walks `dt` further and appends the points passed.
    void Advance(float dt, std::vector<EvaluatedPoint>& out);

    // The segment count (32-bit), then each duration, segment 0 first.
    void WriteSegmentTimes(Storage& out) const;
    // Reads durations for the path's segments. IException when the stored count differs from the path's
    // segment count (nothing is changed then) or the stream ends early.
    bool ReadSegmentTimes(FileBase* file, Storage& in);

    size_t GetSegmentCount() const { return m_segments.size(); }
    const iPathSegment& GetSegment(size_t index) const { return m_segments[index]; }
    float GetTotalLength() const { return m_totalLength; }
    float GetTotalDuration() const { return m_totalDuration; }
    const tPoint<float>& GetLastPos() const { return m_lastPos; }
    const tPoint<float>& GetLastPathPoint() const { return m_lastPathPoint; }
    uint32_t GetCurrentSegment() const { return m_segment; }
    float GetElapsed() const { return m_elapsed; }

private:
    void restart();
    void sumDurations();
    std::vector<float> proportionalDurations(float total) const;
    tPoint<float> tangentAt(const iPathSegment& segment, float parameter) const;

    IGeoPath2d* m_path = nullptr;
    std::unique_ptr<IGeoPath2d::ReadIterator> m_iterator;
    tPoint<float> m_lastPathPoint;
    tPoint<float> m_lastPos;
    uint32_t m_segment = 0;
    float m_elapsed = 0.0f;
    float m_segmentStart = 0.0f;
    AFactory::AtEndAction_t m_endAction = AFactory::AtEndStop;
    bool m_stopAtEachPoint = false;
    bool m_metricsDirty = false;
    std::vector<iPathSegment> m_segments;
    float m_totalLength = 0.0f;
    float m_totalDuration = 0.0f;
};
