// Property events of an event timeline. TLEvent_PropChange sets property values of its target node when it
// fires. TLEvent_PropInterp sets a start value when it fires and then, every frame until the next key of the
// same controller, the value for the current time: through a chain of curve segments (hold, linear or cubic
// Bezier in time and value), optionally entered through an eased intro and left through an eased outro.
// Main thread only.
#pragma once

#include <vector>

#include "AppFramework/Framework/Properties/IProperty.h"
#include "AppFramework/Framework/Timelines/AnimationEquations.h"
#include "AppFramework/Framework/Timelines/TimelineEvent.h"
#include "AppFramework/GRAPHICS/Geometry/BezierCurve.h"
#include "AppFramework/Utils/tPoint.h"

class TLEvent_PropChange : public timelineEvent {
public:
    explicit TLEvent_PropChange(const INodeRef& node, int32_t startTime = -1)
        : timelineEvent(timelineEvent::TLEvent_PropChange, startTime) {
        m_node = node;
    }
    TLEvent_PropChange(const TLEvent_PropChange& other);

    timelineEvent* Clone() const override { return new TLEvent_PropChange(*this); }
    bool Execute(ITimeline2* timeline) override;
    int32_t GetDuration() const override;
    void Write(FileBase* file, Storage& out, EventLinkStreamer& links) override;
    void Read(FileBase* file, Storage& in, unsigned int version) override;
    QXString<char> GetLabel() const override;

    virtual void AddProperties(const IPropertyList& list);
    virtual void ClearProperties();
    // Appends the property when the target node is resolved; otherwise nothing.
    virtual void AddProp(const QXString<char>* name, const _data_member_info* info, const IVariant& value);
    // Both 0; false unless the first value is numeric, when both become it.
    virtual bool ComputeMinMax(float& min, float& max);

    const IPropertyList& GetProps() const { return m_props; }
    // The start key, for builders that set its value apart from the node's.
    IPropertyList& EditProps() { return m_props; }
    bool HasTarget() const { return m_hasTarget; }
    void SetHasTarget(bool has) { m_hasTarget = has; }
    const QXString<char>& GetTargetPath() const { return m_targetPath; }
    void SetTargetPath(const QXString<char>& path) { m_targetPath = path; }

protected:
    TLEvent_PropChange(EventType_t type, const INodeRef& node, int32_t startTime)
        : timelineEvent(type, startTime) {
        m_node = node;
    }
    const std::vector<IProperty>* indexerProps() const override { return &m_props; }
    // The child that an indexing value selects below `owner` (by name for strings, else by index), or null.
    static ISceneGNode* selectedChild(ISceneGNode* owner, const IVariant& value);
    // The node that owns the pin of the first property when that property is an indexing one; else null.
    ISceneGNode* indexedOwner(bool throughForwards) const;
    QXString<char> labelFor(bool throughForwards) const;

    IPropertyList m_props;
    bool m_hasTarget = false;
    QXString<char> m_targetPath;
};

class TLEvent_PropInterp final : public TLEvent_PropChange {
public:
    // (Fields in the order a frame reads them, so that the first cache line serves most frames.)
    struct EaseAnim {
        int32_t m_equation = 0; // 0: off
        int32_t m_start = 0;
        int32_t m_end = 0;
        IVariant m_from = IVariant(0);
        IVariant m_to = IVariant(0);
        bool on() const { return m_equation != 0; }
        void Write(Storage& out) const;
        void Read(Storage& in, unsigned int version);
    };
    struct BezCurveInfo {
        int32_t m_duration = 0;
        int32_t m_mode = 1; // 0 hold, 1 linear, 2 Bezier
        IVariant m_from = IVariant(0);
        IVariant m_to = IVariant(0);
        tPoint<float> m_ctrl1;
        tPoint<float> m_ctrl2;
        BezierCurve m_curve;
        // Samples the curve through (0, from), (ctrl1), (d + ctrl2), (d, to) at 26 parameter steps.
        void ComputeCurve();
    };
    enum Mode : int32_t { kHold = 0, kLinear = 1, kBezier = 2 };
    static constexpr int kCurveSamples = 26;
    // The initial range: just below the largest float (bits 0x7F7FFF8B).
    static const float kUnsetRange;

    explicit TLEvent_PropInterp(const INodeRef& node, int32_t startTime = -1);
    TLEvent_PropInterp(const TLEvent_PropInterp& other) = default;

    timelineEvent* Clone() const override { return new TLEvent_PropInterp(*this); }
    bool Execute(ITimeline2* timeline) override;
    int32_t GetDuration() const override;
    void Write(FileBase* file, Storage& out, EventLinkStreamer& links) override;
    void Read(FileBase* file, Storage& in, unsigned int version) override;
    QXString<char> GetLabel() const override;
    IVariant GetIntegral(int time) override;
    bool IsActiveInterpolation() const override { return m_interpolating; }
    void EnabledInterpolation(bool on) override { m_interpolating = on; }
    void ExecuteAtTime(int time) override;
    // Where ExecuteAtTime reads apart from the event (the segments, the start key, the scratch entry and
    // the node found last), for a caller that runs many interpolations in turn: noted as an event runs and
    // kept beside the caller's list, they let the loads for the events ahead start from that list alone.
    // Hints only: never read through.
    static constexpr int kFrameLines = 4;
    void NoteFrameLines(const void* (&lines)[kFrameLines]) const {
        lines[0] = m_curves.data();
        lines[1] = m_props.data();
        lines[2] = m_currentProps.data();
        lines[3] = PeekFrameNode();
    }
    // Starts loading what ExecuteAtTime will read: the event's own fields and the places in `lines`.
    // Always inlined: a compiler that sees only prefetches in a function may take it for one without
    // effects and drop its calls.
    [[gnu::always_inline]] static void PrefetchFrame(const TLEvent_PropInterp* e,
                                                     const void* const (&lines)[kFrameLines]);
    void AddProperties(const IPropertyList& list) override;
    void ClearProperties() override;
    void AddProp(const QXString<char>* name, const _data_member_info* info, const IVariant& value) override;
    bool ComputeMinMax(float& min, float& max) override;

    void SetIntro(int32_t end, const IVariant& from, const IVariant& to, Animation::AnimationEquations eq);
    void SetOutro(int32_t start, int32_t end, const IVariant& from, const IVariant& to,
                  Animation::AnimationEquations eq);
    void UpdateBezier();
    // Key frame i as (time, value); the defaults (0, 0 of the first property's type) when there is none.
    void GetKeyFrameInfo(int i, int& time, IVariant& value) const;
    IVariant IntegrateLinear(int t, int d, const IVariant& from, const IVariant& to) const;
    IVariant IntegrateBezier(int segment, int t, int d, const IVariant& from, const IVariant& to);
    // The event's end time on the timeline: the next key, else the outro's end, else the intro and the
    // segments (1000 ms when they take no time).
    int32_t EndTime() const {
        if (m_nextKeyTime != -1)
            return m_nextKeyTime;
        if (m_eased && m_outro.on())
            return m_startTime + m_outro.m_end;
        int32_t sum = m_eased && m_intro.on() ? m_intro.m_end : 0;
        for (const BezCurveInfo& c : m_curves)
            sum += c.m_duration;
        return m_startTime + (sum == 0 ? 1000 : sum);
    }

    const IPropertyList& GetToProps() const { return m_toProps; }
    // The end key, for builders that set it apart from the start key.
    IPropertyList& EditToProps() { return m_toProps; }
    const IPropertyList& GetCurrentProps() const { return m_currentProps; }
    std::vector<BezCurveInfo>& Curves() { return m_curves; }
    const std::vector<BezCurveInfo>& Curves() const { return m_curves; }
    const EaseAnim& Intro() const { return m_intro; }
    const EaseAnim& Outro() const { return m_outro; }
    float GetMinValue() const { return m_minValue; }
    float GetMaxValue() const { return m_maxValue; }
    void SetRange(float min, float max) {
        m_minValue = min;
        m_maxValue = max;
    }

private:
    // The first property is not interpolated per frame (it chooses a child or is a compound).
    bool firstIsNotInterpolated() const;
    // `v` as a float variant converted to the first property's type when there is one and a target.
    IVariant typed(float v) const { return typedFor(v, GetNode() != nullptr); }
    IVariant typedFor(float v, bool hasTarget) const;
    IVariant linearFor(int t, int d, const IVariant& from, const IVariant& to, bool hasTarget) const;
    // GetIntegral for the target `node` (GetNode()) and the end time `end` (EndTime()).
    IVariant integralFor(int time, ISceneGNode* node, int32_t end);
    // integralFor's value for a target node when it is a linear segment's inner point of a float property,
    // computed without variants: true and `out`; false for every other case (then integralFor decides).
    bool linearFloatAt(int time, int32_t end, float& out);
    // For a float `v` of the property `info` without a pin name: when `info` is a location axis and `node` a
    // plain group, sets the axis as the group's Set does (true); otherwise false and nothing is set.
    static bool setsPlainGroupAxis(ISceneGNode* node, const _data_member_info* info, float v);
    // ExecuteAtTime's most frequent case, apart: a float location axis of a plain group inside a linear
    // segment, without ease. Sets the value as generalFrame would (true), or returns false having changed
    // nothing, for generalFrame to decide.
    bool plainGroupAxisFrame(int time);
    // ExecuteAtTime in every case.
    [[gnu::noinline]] void generalFrame(int time);
    // The time from the event's start, held within [0, end - start]; a time outside stops the interpolation.
    int32_t relativeTime(int time, int32_t end);
    // ExecuteAtTime's rare steps, apart from its frequent path: the scratch list's one entry made again, and
    // its value by integralFor.
    [[gnu::noinline]] void resizeCurrent();
    [[gnu::noinline]] void setCurrentValue(int time, ISceneGNode* node, int32_t end);
    // After a change of the intro's or outro's equation.
    void easeChanged() { m_eased = m_intro.on() || m_outro.on(); }

    // What a frame reads first, next to the base's fields; the end key and the range last. A frame reads
    // the ease runs only when m_eased says one is on.
    IPropertyList m_currentProps;
    std::vector<BezCurveInfo> m_curves;
    bool m_interpolating = false;
    bool m_eased = false; // m_intro.on() || m_outro.on()
    EaseAnim m_intro;
    EaseAnim m_outro;
    IPropertyList m_toProps;
    float m_minValue = kUnsetRange;
    float m_maxValue = kUnsetRange;
};

inline void TLEvent_PropInterp::PrefetchFrame(const TLEvent_PropInterp* e,
                                              const void* const (&lines)[kFrameLines]) {
    // The event's fields a frame reads run from its start to the ease flag (the ease runs after it are read
    // only when one is on).
    const char* p = reinterpret_cast<const char*>(e);
    const char* const last = reinterpret_cast<const char*>(&e->m_eased);
    for (; p < last; p += 64)
        __builtin_prefetch(p);
    __builtin_prefetch(last);
    // The first segment's head and the two lists' first entries (40 bytes each); the scratch entry is
    // written.
    const char* curves = static_cast<const char*>(lines[0]);
    __builtin_prefetch(curves);
    __builtin_prefetch(curves + 39);
    const char* props = static_cast<const char*>(lines[1]);
    __builtin_prefetch(props);
    __builtin_prefetch(props + 39);
    const char* current = static_cast<const char*>(lines[2]);
    __builtin_prefetch(current, 1);
    __builtin_prefetch(current + 39, 1);
    // What setting a group's location reads of the node: its class, flags and parent (the first 32 bytes),
    // then its bounds flags and location (bytes 153 to 163).
    const char* node = static_cast<const char*>(lines[3]);
    if (node != nullptr) {
        __builtin_prefetch(node, 1);
        __builtin_prefetch(node + 31, 1);
        __builtin_prefetch(node + 153, 1);
        __builtin_prefetch(node + 163, 1);
    }
}
