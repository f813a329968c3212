/*
 * Applies property values to a scene node on a timeline, either all at once when the event fires
 * or as a value worked out again for each frame between a start key and an end key. A frame enters
 * through ExecuteAtTime, which tries a short path for one axis of a plain group and otherwise goes
 * through generalFrame to linearFloatAt or integralFor. The start keys, end keys and a one-entry
 * scratch list are kept apart, and UpdateBezier carries the keys into the ends of the segment
 * chain. At least one segment must exist, since the chain's front and back are used unchecked.
 * Reading a record depends on the field order of Write, with the version choosing among older
 * layouts.
 */
#include "AppFramework/Framework/Timelines/TLPropEvents.h"

#include <bit>
#include <cstring>
#include <limits>
#include <new>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace {

// Text values select a child by name; selectedChild takes the other kinds as an index.
bool isTextValue(const IVariant& v) {
    return v.type() == IVariant::kString || v.type() == IVariant::kUnstr;
}

bool isNumericValue(const IVariant& v) {
    switch (v.type()) {
    case IVariant::kBool:
    case IVariant::kChar:
    case IVariant::kInt16:
    case IVariant::kInt32:
    case IVariant::kDouble:
    case IVariant::kFloat32:
        return true;
    default:
        return false;
    }
}

// Compares addresses, so a property counts here by being one of these two definitions, not by
// having an equal name.
bool choosesChild(const _data_member_info* info) {
    return info == &g_PropDef_ActiveIndex || info == &g_PropDef_ActiveAudioIndex;
}

bool ownsIndexedChildren(const ISceneGNode* node) {
    return node != nullptr && (node->GetType() == TimelineEvents::kSwitchType ||
                               node->GetType() == TimelineEvents::kAudioTrackGroupType);
}

// x goes before y; readPoint relies on the same order.
void writePoint(Storage& out, const tPoint<float>& p) {
    out << p.x << p.y;
}

void readPoint(Storage& in, tPoint<float>& p) {
    in >> p.x >> p.y;
}

// A name on the entry itself wins over the one in its definition. The result is null when the
// entry has neither, so callers that print it have to check.
const QXString<char>* pinNameOf(const IProperty& prop) {
    return prop.name != nullptr ? prop.name : (prop.info != nullptr ? prop.info->name : nullptr);
}

} // namespace

// Property change.

TLEvent_PropChange::TLEvent_PropChange(const TLEvent_PropChange& other)
    : timelineEvent(other), m_props(other.m_props), m_hasTarget(other.m_hasTarget),
      m_targetPath(other.m_targetPath) {}

// Returns true even when there is nothing to set, so an event without properties or target does
// not stop the timeline's firing. Whether the node is active is asked after the values are set,
// because one of them may have changed that.
bool TLEvent_PropChange::Execute(ITimeline2*) {
    ISceneGNode* node = GetNode();
    if (m_props.empty() || node == nullptr)
        return true;
    node->SetPropValues(m_props);
    if (node->IsActive())
        node->onActiveTraversal(true);
    else
        node->ActivatePathAbove();
    return true;
}

// Finds the child that an indexing value means: by name for text, by position for the rest. Null
// comes back when the owner is not a group, which callers must expect along with a child that is
// not found.
ISceneGNode* TLEvent_PropChange::selectedChild(ISceneGNode* owner, const IVariant& value) {
    auto* group = dynamic_cast<MGroup*>(owner);
    if (group == nullptr)
        return nullptr;
    if (value.type() == IVariant::kUnstr)
        return group->GetChildNamed(value.toUnstr());
    if (value.type() == IVariant::kString)
        return group->GetChildNamed(UniqueString::Get(value.toString()));
    return group->GetNthChild(value.toInt32());
}

// Finds the node whose child the first property selects, by way of the pin that carries the
// property. With throughForwards set, one forwarding step is followed and no more; if the
// forwarded pin cannot be found, the first pin still gives the answer. Labels of property changes
// follow the forward, durations do not.
ISceneGNode* TLEvent_PropChange::indexedOwner(bool throughForwards) const {
    ISceneGNode* node = GetNode();
    if (m_props.empty() || !TimelineEvents::isValidIndexer(node, m_props.front().info))
        return nullptr;
    IPin* pin = node->GetPinPackage()->GetPin(pinNameOf(m_props.front()));
    if (pin != nullptr && throughForwards && (pin->m_flags & IPin::kForward) != 0 &&
        pin->GetNode() != nullptr && pin->m_forwardPin != nullptr &&
        pin->GetNode()->GetPinPackage() != nullptr) {
        if (IPin* forwarded = pin->GetNode()->GetPinPackage()->GetPin(pin->m_forwardPin))
            pin = forwarded;
    }
    return pin != nullptr ? pin->GetNode() : nullptr;
}

// A change takes time just when it selects a child of a switch or audio track group; then the
// child's estimated total time counts. -1 means no duration is known.
int32_t TLEvent_PropChange::GetDuration() const {
    ISceneGNode* owner = indexedOwner(false);
    if (!ownsIndexedChildren(owner))
        return -1;
    ISceneGNode* child = selectedChild(owner, m_props.front().value);
    return child != nullptr ? static_cast<int32_t>(child->GetTotalTimeBestGuess()) : -1;
}

// Builds the text by case. A plain property shows its value, so an int 5 gives "=5", with ", ..."
// added for a compound. An indexing property shows the name of the selected child. A leading "*"
// marks something unresolved: the pin name when no owner is found, or the value when the owner has
// no such child, as in "*7".
QXString<char> TLEvent_PropChange::labelFor(bool throughForwards) const {
    if (m_props.empty())
        return "Event";
    const IProperty& first = m_props.front();
    if (!TimelineEvents::isValidIndexer(GetNode(), first.info)) {
        QXString<char> text = "=" + first.value.toString();
        if (first.info != nullptr && first.info->subProps != nullptr)
            text += ", ...";
        return text;
    }
    ISceneGNode* owner = indexedOwner(throughForwards);
    if (owner == nullptr || !ownsIndexedChildren(owner)) {
        // An owner of another type has no child to name, so the label stays empty; the starred
        // form below is for a missing owner.
        if (owner != nullptr)
            return "";
        const QXString<char>* name = pinNameOf(first);
        return "*" + (name != nullptr ? *name : first.value.toString());
    }
    if (ISceneGNode* child = selectedChild(owner, first.value))
        return child->GetName() != nullptr ? *child->GetName() : QXString<char>();
    return "*" + first.value.toString();
}

QXString<char> TLEvent_PropChange::GetLabel() const {
    return labelFor(true);
}

// Appends without looking for duplicates. The first entry of the list keeps its special role: it
// alone decides duration, label and range.
void TLEvent_PropChange::AddProperties(const IPropertyList& list) {
    m_props.insert(m_props.end(), list.begin(), list.end());
    m_indexerDirty = true;
}

void TLEvent_PropChange::ClearProperties() {
    m_props.clear();
    m_indexerDirty = true;
}

// Needs a target: without one the property is dropped silently, so the node has to be set before
// properties are added.
void TLEvent_PropChange::AddProp(const QXString<char>* name, const _data_member_info* info,
                                 const IVariant& value) {
    if (GetNode() == nullptr)
        return;
    m_props.AddPinData(name, info, value, 0);
    m_indexerDirty = true;
}

// The range of a single change is one point, the first value. For an empty list or a value that is
// not a number the result is false and both bounds are 0.
bool TLEvent_PropChange::ComputeMinMax(float& min, float& max) {
    min = max = 0.0f;
    if (m_props.empty() || !isNumericValue(m_props.front().value))
        return false;
    min = max = m_props.front().value.toFloat32();
    return true;
}

// The target is written as a flag, then whether it resolved, then its path. Read takes these in
// the same order, so a change here needs a new version there.
void TLEvent_PropChange::Write(FileBase* file, Storage& out, EventLinkStreamer& links) {
    timelineEvent::Write(file, out, links);
    m_props.Write(file, out);
    out << m_hasTarget;
    if (m_hasTarget)
        out << (GetNode() != nullptr) << m_targetPath;
}

void TLEvent_PropChange::Read(FileBase* file, Storage& in, unsigned int version) {
    timelineEvent::Read(file, in, version);
    m_props.clear();
    m_props.Read(file, in);
    m_hasTarget = false;
    // Records before version 13 have no target flag, so the false set above stands and reading
    // ends here for them.
    if (version >= 13)
        in >> m_hasTarget;
    if (!m_hasTarget)
        return;
    // The two target forms alternate by version: 13 to 20, 22 and 23 hold a reference, while 21
    // and 24 onwards hold a path. The two conditions cover each version with one form, which keeps
    // the stream in step.
    if (version < 21 || version == 22 || version == 23) {
        // The old form names the target by reference; a reference that cannot be read is ignored.
        INodeRef target;
        try {
            target.Read(file, in);
        } catch (const IException&) {
            // With no bytes left the record itself is cut off, so the error goes on to the caller.
            // With bytes left, reading continues after the failed reference.
            if (in.Remaining() == 0)
                throw;
        }
    }
    if (version == 21 || version >= 24) {
        // The resolved flag is read to get past it in the stream; its value is not kept.
        bool resolved = false;
        in >> resolved >> m_targetPath;
    }
}

// Property interpolation.

const float TLEvent_PropInterp::kUnsetRange = std::bit_cast<float>(0x7F7FFF8Bu);

// Creates the one segment that front() and back() calls elsewhere count on, even before any
// property is added.
TLEvent_PropInterp::TLEvent_PropInterp(const INodeRef& node, int32_t startTime)
    : TLEvent_PropChange(timelineEvent::TLEvent_PropInterp, node, startTime) {
    m_curves.resize(1);
}

// Builds the curve from four points with time in x and value in y. The control points are offsets:
// the first from the start, the second from the end. With duration 1000, values 0 to 10 and
// offsets (300, 0) and (-300, 0), the points are (0, 0), (300, 0), (700, 10) and (1000, 10).
void TLEvent_PropInterp::BezCurveInfo::ComputeCurve() {
    const float d = static_cast<float>(m_duration);
    const float a = m_from.toFloat32();
    const float b = m_to.toFloat32();
    const std::vector<tPoint<float>> points = {
        {0.0f, a}, {0.0f + m_ctrl1.x, a + m_ctrl1.y}, {d + m_ctrl2.x, b + m_ctrl2.y}, {d, b}};
    m_curve.Setup(points, kCurveSamples);
}

// A choice of child and a compound property have no values in between, so Execute turns
// interpolation off for them.
bool TLEvent_PropInterp::firstIsNotInterpolated() const {
    if (m_props.empty())
        return false;
    const _data_member_info* info = m_props.front().info;
    return choosesChild(info) || (info != nullptr && info->subProps != nullptr);
}

// Sets the whole start list, while later frames move the first property alone; further properties
// keep the values given here. Unlike a plain change, an inactive node has the path above it
// activated before it receives the values.
bool TLEvent_PropInterp::Execute(ITimeline2*) {
    ISceneGNode* node = GetNode();
    if (m_props.empty() || node == nullptr)
        return true;
    EnabledInterpolation(!firstIsNotInterpolated());
    if (!node->IsActive())
        node->ActivatePathAbove();
    node->SetPropValues(m_props);
    return true;
}

// Has fallbacks where the base class answers -1: 1000 for an owner or child that cannot be found
// and for a compound, 0 for an empty list or an owner of another type. An ordinary property lasts
// from the start time to EndTime.
int32_t TLEvent_PropInterp::GetDuration() const {
    if (m_props.empty())
        return 0;
    const IProperty& first = m_props.front();
    if (TimelineEvents::isValidIndexer(GetNode(), first.info)) {
        IPin* pin = GetNode()->GetPinPackage()->GetPin(pinNameOf(first));
        ISceneGNode* owner = pin != nullptr ? pin->GetNode() : nullptr;
        if (owner == nullptr)
            return 1000;
        if (!ownsIndexedChildren(owner))
            return 0;
        ISceneGNode* child = selectedChild(owner, first.value);
        return child != nullptr ? static_cast<int32_t>(child->GetTotalTime()) : 1000;
    }
    if (first.info != nullptr && first.info->subProps != nullptr)
        return 1000;
    return EndTime() - m_startTime;
}

QXString<char> TLEvent_PropInterp::GetLabel() const {
    return labelFor(false);
}

// Gives a computed float the kind of the first start value, so that an int property receives an
// int. Without a target or a property it stays a float.
IVariant TLEvent_PropInterp::typedFor(float v, bool hasTarget) const {
    IVariant result(v);
    if (!m_props.empty() && hasTarget)
        result.convert(static_cast<IVariant::IVariantType>(m_props.front().value.type()));
    return result;
}

IVariant TLEvent_PropInterp::IntegrateLinear(int t, int d, const IVariant& from, const IVariant& to) const {
    return linearFor(t, d, from, to, GetNode() != nullptr);
}

// Straight line from one value to the other: from 10 to 20 with t 250 of d 1000 gives 12.5. At or
// outside the ends the given value is returned in its own kind. The two tests also keep the
// division away from d = 0, since t > 0 and t < d leave d positive.
IVariant TLEvent_PropInterp::linearFor(int t, int d, const IVariant& from, const IVariant& to,
                                       bool hasTarget) const {
    if (t <= 0)
        return from;
    if (t >= d)
        return to;
    const float a = from.toFloat32();
    const float b = to.toFloat32();
    return typedFor(a + static_cast<float>(t) * ((b - a) / static_cast<float>(d)), hasTarget);
}

// Passes the fraction of the segment to the curve, 0.25 for t 250 of d 1000, and uses just the y
// of the point it gets.
IVariant TLEvent_PropInterp::IntegrateBezier(int segment, int t, int d, const IVariant& from,
                                             const IVariant& to) {
    if (segment < 0 || static_cast<size_t>(segment) >= m_curves.size())
        return from;
    // Samples are not part of the record, so after a read they are built on first use. integralFor
    // passes the segment's own values by reference, so this call can also renew the `from` and
    // `to` used below.
    if (m_curves[static_cast<size_t>(segment)].m_curve.Samples().empty())
        UpdateBezier();
    if (t <= 0)
        return from;
    if (t >= d)
        return to;
    const tPoint<float> p = m_curves[static_cast<size_t>(segment)].m_curve.Compute(static_cast<double>(t) /
                                                                                   static_cast<double>(d));
    return typed(p.y);
}

IVariant TLEvent_PropInterp::GetIntegral(int time) {
    return integralFor(time, GetNode(), EndTime());
}

// Works out the value for a time in a fixed order: properties without values in between, then the
// intro, then the outro, then the segment chain. Times are taken relative to the event's start and
// clamped, so a time outside the event gives a value at one of its ends and turns interpolation
// off.
IVariant TLEvent_PropInterp::integralFor(int time, ISceneGNode* node, int32_t end) {
    if (m_props.empty())
        return IVariant(0);
    const IProperty& first = m_props.front();
    if (TimelineEvents::isValidIndexer(node, first.info)) {
        IPin* pin = node->GetPinPackage()->GetPin(pinNameOf(first));
        // An index is returned as it is, without blending; a child given by name has no number and
        // yields 0.
        if (pin != nullptr && ownsIndexedChildren(pin->GetNode()) && !isTextValue(first.value))
            return first.value;
        return IVariant(0);
    }
    if (first.info != nullptr && first.info->subProps != nullptr)
        return IVariant(0);
    int32_t rel = relativeTime(time, end);
    if (m_intro.on() && rel <= m_intro.m_end) {
        const double a = m_intro.m_from.toDouble();
        const double b = m_intro.m_to.toDouble();
        // A run of no length is at its end at once (the equations would divide by zero).
        if (m_intro.m_end <= 0)
            return IVariant(b);
        // The equation takes elapsed time, start value, change and length, hence b - a: a run from
        // 2 to 10 passes 2 and 8.
        return IVariant(Animation::EvaluateEquation(
            static_cast<Animation::AnimationEquations>(m_intro.m_equation), rel, a, b - a, m_intro.m_end));
    }
    // Compared before the intro is subtracted, because the outro's times count from the event's
    // start, not from the first segment. At exactly m_start the segments still supply the value.
    if (m_outro.on() && rel > m_outro.m_start) {
        const double a = m_outro.m_from.toDouble();
        const double b = m_outro.m_to.toDouble();
        const int32_t d = m_outro.m_end - m_outro.m_start;
        if (d <= 0)
            return IVariant(b);
        return IVariant(
            Animation::EvaluateEquation(static_cast<Animation::AnimationEquations>(m_outro.m_equation),
                                        rel - m_outro.m_start, a, b - a, d));
    }
    // Segment durations count from the end of the intro: with an intro of 200, a relative time of
    // 450 lies 250 into the chain.
    if (m_intro.on())
        rel -= m_intro.m_end;
    int32_t acc = 0;
    size_t k = 0;
    // A boundary belongs to the segment that ends there. With durations 300 and 500, time 300 is
    // the end of the first segment, and time 301 is 1 into the second. A segment of no length is
    // passed over for any later time.
    while (k < m_curves.size() && rel > acc + m_curves[k].m_duration) {
        acc += m_curves[k].m_duration;
        ++k;
    }
    // Beyond the last segment its end value holds, for example when the next key comes later than
    // the durations add up to.
    if (k == m_curves.size())
        return m_curves.back().m_to;
    const BezCurveInfo& seg = m_curves[k];
    const int local = rel - acc;
    const int d = seg.m_duration;
    switch (seg.m_mode) {
    case kHold:
        // A hold keeps its start value through the segment and jumps to the end value at the last
        // moment, local == d.
        return local < d ? seg.m_from : seg.m_to;
    case kBezier:
        return IntegrateBezier(static_cast<int>(k), local, d, seg.m_from, seg.m_to);
    default:
        return linearFor(local, d, seg.m_from, seg.m_to, node != nullptr);
    }
}

namespace {

// Puts `v` into `slot`. A slot holding a kind that owns nothing (a number, an interned string, a pointer)
// has nothing to release: the float takes its place directly, without the general assignment.
inline void putFloat(IVariant& slot, float v) {
    // The kinds listed are overwritten in place without running a destructor. A kind that owns
    // memory must stay out of this list and go through the assignment below, or what it owns would
    // leak.
    switch (slot.type()) {
    case IVariant::kNull:
    case IVariant::kBool:
    case IVariant::kChar:
    case IVariant::kInt16:
    case IVariant::kInt32:
    case IVariant::kDouble:
    case IVariant::kUnstr:
    case IVariant::kFloat32:
    case IVariant::kInt64:
    case IVariant::kPointer:
        ::new (static_cast<void*>(&slot)) IVariant(v);
        return;
    default:
        slot = IVariant(v);
        return;
    }
}

} // namespace

// Clamps a time to the event and, when it had to clamp, turns interpolation off. For an event from
// 1000 to 3000, time 3500 gives 2000 and time 900 gives 0; both ends themselves count as inside.
inline int32_t TLEvent_PropInterp::relativeTime(int time, int32_t end) {
    const int32_t span = end - m_startTime;
    const int32_t rel = time - m_startTime;
    if (rel >= 0 && rel <= span)
        return rel;
    EnabledInterpolation(false);
    return rel < 0 ? 0 : span;
}

namespace {

// The float a linear segment between two floats takes `local` ms into its `m_duration`.
inline float linearFloatIn(const TLEvent_PropInterp::BezCurveInfo& seg, int local) {
    const float a = seg.m_from.toFloat32();
    const float b = seg.m_to.toFloat32();
    return a + static_cast<float>(local) * ((b - a) / static_cast<float>(seg.m_duration));
}

} // namespace

// Supplies the value for a float property inside a linear segment and returns true, or returns
// false with `out` untouched so that the caller uses integralFor. m_props must not be empty.
// Results have to match integralFor, so a change to the segment search there belongs here too.
inline bool TLEvent_PropInterp::linearFloatAt(int time, int32_t end, float& out) {
    // The steps of integralFor for a target node, up to the choice of the segment; any other case is left
    // to it (the stops it makes on the way are made there again, to the same effect).
    const IProperty& first = m_props.front();
    if (first.value.type() != IVariant::kFloat32 || choosesChild(first.info) ||
        (first.info != nullptr && first.info->subProps != nullptr))
        return false;
    int32_t rel = relativeTime(time, end);
    // m_eased spares both tests when neither run is in use. It has to be renewed through
    // easeChanged whenever an intro or outro equation changes, or a run would be skipped.
    if (m_eased) {
        if (m_intro.on() && rel <= m_intro.m_end)
            return false;
        if (m_outro.on() && rel > m_outro.m_start)
            return false;
        if (m_intro.on())
            rel -= m_intro.m_end;
    }
    const BezCurveInfo* seg = m_curves.data();
    const BezCurveInfo* const last = seg + m_curves.size();
    int32_t acc = 0;
    while (seg != last && rel > acc + seg->m_duration) {
        acc += seg->m_duration;
        ++seg;
    }
    if (seg == last)
        return false;
    const int local = rel - acc;
    const int d = seg->m_duration;
    // At the ends integralFor returns the segment's stored value in its own kind, not a computed
    // float, so these times are left to it.
    if (seg->m_mode == kHold || seg->m_mode == kBezier || local <= 0 || local >= d)
        return false;
    out = linearFloatIn(*seg, local);
    return true;
}

namespace {

// Sets one location axis of a group known to be of the group class itself, as its Set does with a float
// entry of the axis (the class is known: no dispatch).
inline void movePlainGroupAxis(MGroup& group, bool isX, float v) {
    // The location is set as a pair, so the other axis is read first and put back: moving X to 7
    // at (3, 4) gives (7, 4).
    const tPoint<float> at = group.GetGLocation();
    group.MGroup::SetGLocation(isX ? v : at.x, isX ? at.y : v);
}

} // namespace

// True means the value has been written and the caller is done; false means the node is untouched
// and still needs its Set. The exact class matters, as a derived group may handle the entry in its
// own Set.
inline bool TLEvent_PropInterp::setsPlainGroupAxis(ISceneGNode* node, const _data_member_info* info,
                                                   float v) {
    const bool isX = info == &g_PropDef_GroupLocationX;
    if (!isX && info != &g_PropDef_GroupLocationY)
        return false;
    // (only a node of the group class itself: see IsOfGroupClassItself)
    if (!IsOfGroupClassItself(*node))
        return false;
    movePlainGroupAxis(*static_cast<MGroup*>(node), isX, v);
    return true;
}

// Does a whole frame for the commonest case. The scratch list and the group are not changed until
// all conditions hold, so after false generalFrame can start from the beginning.
inline bool TLEvent_PropInterp::plainGroupAxisFrame(int time) {
    // The conditions under which generalFrame would take linearFloatAt's value and give it to
    // setsPlainGroupAxis, asked in the order of the fields' loads; an axis property is neither an indexing
    // one nor a compound.
    ISceneGNode* node = GetFrameNode();
    if (node == nullptr || m_props.empty() || m_eased || m_currentProps.size() != 1)
        return false;
    const IProperty& first = m_props.front();
    const _data_member_info* info = first.info;
    if ((info != &g_PropDef_GroupLocationX && info != &g_PropDef_GroupLocationY) || first.name != nullptr ||
        first.value.type() != IVariant::kFloat32)
        return false;
    if (time < m_startTime)
        return false;
    // One pass over the segments finds the one the time falls in (the first that ends at or after it) and
    // their total, of which EndTime makes the end when there is no next key.
    const int32_t rel = time - m_startTime;
    const BezCurveInfo* seg = nullptr;
    int32_t segStart = 0;
    int32_t total = 0;
    // With durations 300 and 500 and rel 400, the first segment ends too early, the second is
    // taken with segStart 300, and the total becomes 800. The loop runs on after the find because
    // the end needs the full total.
    for (const BezCurveInfo& c : m_curves) {
        if (seg == nullptr && rel <= total + c.m_duration) {
            seg = &c;
            segStart = total;
        }
        total += c.m_duration;
    }
    // A next key sets the end; otherwise the total does, with 1000 standing in for a total of 0.
    // This has to agree with EndTime.
    const int32_t end = m_nextKeyTime != -1 ? m_nextKeyTime : m_startTime + (total == 0 ? 1000 : total);
    // Late times go to generalFrame, which turns interpolation off and decides whether the end
    // value is still written.
    if (time > end || seg == nullptr)
        return false;
    const int local = rel - segStart;
    const int d = seg->m_duration;
    if (seg->m_mode == kHold || seg->m_mode == kBezier || local <= 0 || local >= d ||
        seg->m_from.type() != IVariant::kFloat32 || seg->m_to.type() != IVariant::kFloat32)
        return false;
    // (The scratch entry holds a float from the frames before: it takes the new one without a release.)
    IProperty& current = m_currentProps.front();
    // If the scratch value is of another kind, generalFrame handles this frame and leaves a float
    // there, so that a later frame can pass.
    if (current.value.type() != IVariant::kFloat32 || !IsOfGroupClassItself(*node))
        return false;
    const float v = linearFloatIn(*seg, local);
    current.name = nullptr;
    current.info = info;
    current.tag = first.tag;
    ::new (static_cast<void*>(&current.value)) IVariant(v);
    movePlainGroupAxis(*static_cast<MGroup*>(node), info == &g_PropDef_GroupLocationX, v);
    return true;
}

void TLEvent_PropInterp::ExecuteAtTime(int time) {
    if (!plainGroupAxisFrame(time))
        generalFrame(time);
}

// Handles a frame of any property kind. The end is worked out once and handed down, so that each
// step uses the same one.
void TLEvent_PropInterp::generalFrame(int time) {
    ISceneGNode* node = GetFrameNode();
    if (m_props.empty() || node == nullptr)
        return;
    const int32_t end = EndTime();
    if (time < m_startTime || time > end) {
        EnabledInterpolation(false);
        // After the end, a following key means that its event has the property now, so nothing is
        // written. Without one the frame goes on, and the clamped time writes the end value: for
        // an event from 1000 to 2000, time 2300 is treated as 2000.
        if (time < m_startTime || m_nextKeyTime != -1)
            return;
    }
    // The scratch list keeps its one entry from frame to frame: no allocation per frame.
    if (m_currentProps.size() != 1)
        resizeCurrent();
    const IProperty& first = m_props.front();
    IProperty& current = m_currentProps.front();
    current.name = first.name;
    current.info = first.info;
    current.tag = first.tag;
    float linear = 0.0f;
    if (linearFloatAt(time, end, linear)) {
        putFloat(current.value, linear);
        // A location axis of a plain group (what most animations move): the value goes to the group's
        // location as MGroup::Set writes a float entry of an axis, without the entry's dispatch.
        if (current.name == nullptr && setsPlainGroupAxis(node, current.info, linear))
            return;
    } else {
        setCurrentValue(time, node, end);
    }
    // A named entry is meant for a pin, which SetPropValues looks up; the direct Set below would
    // miss it.
    if (current.name != nullptr) {
        node->SetPropValues(m_currentProps);
        return;
    }
    // An entry without a pin name goes to the node's Set, as SetPropValues sends it (without its loop's
    // pin lookups, for the one entry of the scratch list).
    auto it = m_currentProps.begin();
    auto stop = m_currentProps.end();
    // A 0 from Set ends the loop even if the entry has not been consumed.
    while (it != stop && node->Set(it, stop) != 0) {
    }
}

// AddProperties and AddProp can leave several entries in the scratch list. Frames use one, so the
// rest are cut off, or one is created if the list is empty.
void TLEvent_PropInterp::resizeCurrent() {
    m_currentProps.resize(1);
}

void TLEvent_PropInterp::setCurrentValue(int time, ISceneGNode* node, int32_t end) {
    m_currentProps.front().value = integralFor(time, node, end);
}

// Carries the start and end keys into the chain and samples every segment again. An intro takes
// over the start key and the chain begins at the intro's end value; an outro takes the end key and
// the chain stops at the outro's start value. Values at inner joints are not changed. It has to
// run after a key changes, or the segments keep their old ends.
void TLEvent_PropInterp::UpdateBezier() {
    if (m_props.empty() || m_toProps.empty() || m_curves.empty())
        return; // nothing to read the curve ends from: the curves stay as they are
    IVariant from = m_props.front().value;
    IVariant to = m_toProps.front().value;
    const int32_t end = EndTime();
    if (m_intro.on()) {
        m_intro.m_from = from;
        from = m_intro.m_to;
    }
    if (m_outro.on()) {
        const int32_t span = end - m_startTime;
        // Moves the outro to the event's end with its length kept: an outro from 700 to 1000 in an
        // event now 2000 long becomes 1700 to 2000. The start must be shifted first, as it needs
        // the old m_end.
        m_outro.m_start += span - m_outro.m_end;
        m_outro.m_end = span;
        m_outro.m_to = to;
        to = m_outro.m_from;
        if (m_curves.back().m_mode == kHold)
            m_outro.m_from = m_curves.back().m_from;
    }
    m_curves.front().m_from = from;
    m_curves.back().m_to = to;
    for (BezCurveInfo& c : m_curves)
        c.ComputeCurve();
}

// The same values go into the start, scratch and end lists, so start and end agree until one is
// edited. The segments are not updated here.
void TLEvent_PropInterp::AddProperties(const IPropertyList& list) {
    TLEvent_PropChange::AddProperties(list);
    // (The scratch list is made right after the start key, so that the two a frame reads lie together.)
    m_currentProps.insert(m_currentProps.end(), list.begin(), list.end());
    m_toProps.insert(m_toProps.end(), list.begin(), list.end());
}

// The three lists are emptied together; the segments stay, which keeps the chain from being empty.
void TLEvent_PropInterp::ClearProperties() {
    TLEvent_PropChange::ClearProperties();
    m_toProps.clear();
    m_currentProps.clear();
}

void TLEvent_PropInterp::AddProp(const QXString<char>* name, const _data_member_info* info,
                                 const IVariant& value) {
    if (GetNode() == nullptr)
        return;
    // (The scratch list is made right after the start key, so that the two a frame reads lie together.)
    m_props.AddPinData(name, info, value, 0);
    m_currentProps.AddPinData(name, info, value, 0);
    m_toProps.AddPinData(name, info, value, 0);
    m_indexerDirty = true;
    m_curves.front().m_to = value;
    // A choice of child or a compound offers no numbers to draw a curve through.
    if (!choosesChild(info) && !(info != nullptr && info->subProps != nullptr))
        UpdateBezier();
}

// `end` counts from the event's start. `from` holds until the next UpdateBezier, which replaces it
// with the start key while the intro is on.
void TLEvent_PropInterp::SetIntro(int32_t end, const IVariant& from, const IVariant& to,
                                  Animation::AnimationEquations eq) {
    m_intro.m_end = end;
    m_intro.m_from = from;
    m_intro.m_to = to;
    m_intro.m_equation = static_cast<int32_t>(eq);
    easeChanged();
}

// Both times count from the event's start. While the outro is on, UpdateBezier later shifts them
// to the event's end and replaces `to` with the end key.
void TLEvent_PropInterp::SetOutro(int32_t start, int32_t end, const IVariant& from, const IVariant& to,
                                  Animation::AnimationEquations eq) {
    m_outro.m_start = start;
    m_outro.m_end = end;
    m_outro.m_from = from;
    m_outro.m_to = to;
    m_outro.m_equation = static_cast<int32_t>(eq);
    easeChanged();
}

// Walks the keys in time order and picks number i. With an intro ending at 200 and segments of 300
// and 500, the times after the first key are 200, 500 and 1000. An index past the last key leaves
// time 0 and a zero of the property's kind.
void TLEvent_PropInterp::GetKeyFrameInfo(int i, int& time, IVariant& value) const {
    value = IVariant(0);
    if (!m_props.empty())
        value.convert(static_cast<IVariant::IVariantType>(m_props.front().value.type()));
    time = 0;
    int n = 0;
    auto emit = [&](int t, const IVariant& v) {
        if (n++ == i) {
            time = t;
            value = v;
        }
    };
    if (m_intro.on()) {
        emit(m_intro.m_start, m_intro.m_from);
        emit(m_intro.m_end, m_intro.m_to);
    } else {
        emit(0, m_curves.front().m_from);
    }
    int acc = (m_intro.on() ? m_intro.m_end : 0) + m_curves.front().m_duration;
    for (size_t k = 1; k < m_curves.size(); ++k) {
        emit(acc, m_curves[k].m_from);
        acc += m_curves[k].m_duration;
    }
    // The outro's start stands for the end of the chain, so an outro adds one key and not two.
    if (m_outro.on()) {
        emit(m_outro.m_start, m_outro.m_from);
        emit(m_outro.m_end, m_outro.m_to);
    } else {
        emit(acc, m_curves.back().m_to);
    }
}

bool TLEvent_PropInterp::ComputeMinMax(float& min, float& max) {
    // Must equal the number of keys GetKeyFrameInfo gives out: one per segment, one for the end,
    // and one each for an intro and an outro. A larger count would bring in the zero that it
    // returns for a missing key.
    const int n = static_cast<int>(m_curves.size()) + 1 + (m_intro.on() ? 1 : 0) + (m_outro.on() ? 1 : 0);
    min = std::numeric_limits<float>::max();
    max = std::numeric_limits<float>::lowest();
    for (int i = 0; i < n; ++i) {
        int t = 0;
        IVariant v;
        GetKeyFrameInfo(i, t, v);
        const float f = v.toFloat32();
        if (f < min)
            min = f;
        if (f > max)
            max = f;
    }
    return true;
}

// Records.

void TLEvent_PropInterp::EaseAnim::Write(Storage& out) const {
    // The equation is stored in one byte, so Read gives back a number from 0 to 255.
    out << m_start << m_end << m_from << m_to << static_cast<unsigned char>(m_equation & 0xFF);
}

// Before version 9 no start is stored and m_start keeps its value. Before version 10 the two
// values are bare floats, wrapped here so that later code sees one form.
void TLEvent_PropInterp::EaseAnim::Read(Storage& in, unsigned int version) {
    if (version >= 9)
        in >> m_start;
    in >> m_end;
    if (version >= 10) {
        in >> m_from >> m_to;
    } else {
        float from = 0.0f, to = 0.0f;
        in >> from >> to;
        m_from = IVariant(from);
        m_to = IVariant(to);
    }
    unsigned char eq = 0;
    in >> eq;
    m_equation = eq;
}

// The base record comes first, then the end keys, segments, both eases and the range. The scratch
// list and curve samples are left out, since both can be made again from the rest.
void TLEvent_PropInterp::Write(FileBase* file, Storage& out, EventLinkStreamer& links) {
    TLEvent_PropChange::Write(file, out, links);
    m_toProps.Write(file, out);
    out << static_cast<short>(m_curves.size());
    for (const BezCurveInfo& c : m_curves) {
        out << c.m_mode << c.m_from << c.m_to;
        writePoint(out, c.m_ctrl1);
        writePoint(out, c.m_ctrl2);
        out << c.m_duration;
    }
    m_intro.Write(out);
    m_outro.Write(out);
    out << m_minValue << m_maxValue;
}

void TLEvent_PropInterp::Read(FileBase* file, Storage& in, unsigned int version) {
    // The ease flag follows the equations read, however the record ends (a short one throws part way).
    struct EaseFlag {
        TLEvent_PropInterp& event;
        ~EaseFlag() { event.easeChanged(); }
    } easeFlag{*this};
    TLEvent_PropChange::Read(file, in, version);
    m_type = timelineEvent::TLEvent_PropInterp; // kind 0 of old records plays as an interpolation
    // Clears what an earlier use of the event left behind, and returns the chain to one default
    // segment before any version test, so versions without segment data still have one.
    m_toProps.clear();
    m_currentProps.clear();
    m_curves.assign(1, BezCurveInfo());
    // (The scratch list is made right after the start key, so that the two a frame reads lie together.)
    m_currentProps = m_props;
    if (version >= 5)
        m_toProps.Read(file, in);
    else
        m_toProps = m_props;
    // These two versions store one mode and one pair of control points for the single segment,
    // with no duration of its own.
    if (version == 6 || version == 7) {
        uint32_t mode = 0;
        in >> mode;
        BezCurveInfo& only = m_curves.front();
        only.m_mode = static_cast<int32_t>(mode);
        readPoint(in, only.m_ctrl1);
        readPoint(in, only.m_ctrl2);
    }
    if (version >= 8) {
        short count = 0;
        in >> count;
        // A segment takes at least 20 bytes (mode, two values, four floats, duration).
        if (count > 0 && static_cast<uint64_t>(count) * 20 > in.Remaining())
            throw IException(IException::kOutOfRange, "Interpolation segments larger than their data");
        if (count > 0) {
            // Segments are read into a separate list and moved in when complete, so a record that
            // breaks off part way leaves the default segment in place.
            std::vector<BezCurveInfo> curves(static_cast<size_t>(count));
            for (BezCurveInfo& c : curves) {
                in >> c.m_mode >> c.m_from >> c.m_to;
                readPoint(in, c.m_ctrl1);
                readPoint(in, c.m_ctrl2);
                in >> c.m_duration;
            }
            m_curves = std::move(curves);
        }
        // A count of 0 or less keeps the one default segment: the event needs one.
        m_intro.Read(in, version);
        m_outro.Read(in, version);
        // The intro starts with the event, so a stored start is read to keep the stream in step
        // and then dropped.
        m_intro.m_start = 0;
    }
    if (version >= 11)
        in >> m_minValue >> m_maxValue;
}
