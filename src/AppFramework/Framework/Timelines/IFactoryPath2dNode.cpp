/*
 * Moves a point along a 2-D path over time and sends its location, angle and latest path point to
 * connected nodes. Each frame UpdateTraversal hands the time to stepClock, which turns clock
 * movement into path seconds, and evaluatePath advances the interpolator, stores the outputs and
 * announces those that changed; Get answers from the stored values. Activation connects the node,
 * restarts the walk and evaluates it at zero, while deactivation can run it out to its end. Path
 * edits change the factory's path or durations and then announce PathData.
 */
#include "AppFramework/Framework/Timelines/IFactoryPath2dNode.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Timelines/AFactoryNode.h"
#include "AppFramework/Framework/Timelines/PathAngle.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/ScratchList.h"

namespace {

// This is the float just below 180 / pi, not the nearest one. Computing the constant instead would
// change the last bits of the angles sent.
constexpr float kPathDegreesPerRadian = 57.2957763671875f;

// Output pins whose connections older files marked relative by the node's own setting.
bool isPathLocationPin(const QXString<char>* pin) {
    if (pin == nullptr)
        return false;
    // Read overrides the relative flag for these pins alone; connections from other pins keep the
    // flag they were stored with.
    for (const char* name : {"Location", "X", "Y", "Angle", "KeyLocation"})
        if (*pin == name)
            return true;
    return false;
}

// Prefetches the lines 64 * (1 + I) bytes after `first`, for each I.
template <size_t... I> inline void prefetchLinesAfter(uintptr_t first, std::index_sequence<I...>) {
    (__builtin_prefetch(reinterpret_cast<const void*>(first + 64 * (1 + I))), ...);
}

} // namespace

IFactoryPath2dNode::IFactoryPath2dNode(const char* name) : ISceneGNode(name) {
    // A new node reports its finish and is not run to the end when it is deactivated early. Both
    // settings are bits of one shared word, so each is changed with a mask that leaves the others
    // alone.
    m_subclassWord |= kSendsOnFinished;
    m_subclassWord &= static_cast<uint16_t>(~FactoryNodeConnections::kFinishOnAbort);
}

IFactoryPath2dNode::IFactoryPath2dNode(const IFactoryPath2dNode& other)
    : ISceneGNode(other), MTimebasedNode(other), m_pathFactory(other.m_pathFactory),
      m_location(other.m_location), m_angle(other.m_angle), m_keyIndex(other.m_keyIndex),
      m_keyLocation(other.m_keyLocation), m_outputRelative(other.m_outputRelative),
      m_relativeOffset(other.m_relativeOffset), m_command(other.m_command), m_timeScale(other.m_timeScale),
      m_initialConnections(other.m_initialConnections) {}

const ISceneGNodeClassDescription& IFactoryPath2dNode::GetClassInfoS() {
    return NodeClasses::IFactoryPath2dNode;
}

void IFactoryPath2dNode::Visit(IVisitor& visitor) {
    visitor.Visit_IFactoryPath2dNode(*this);
}

bool IFactoryPath2dNode::FinishesOnAbort() const {
    return (m_subclassWord & FactoryNodeConnections::kFinishOnAbort) != 0;
}

// Seconds become whole milliseconds, with 0.5 added so that the cut to an integer rounds to the
// nearest: 0.0006 s gives 0.6 + 0.5 = 1.1, so 1.
uint32_t IFactoryPath2dNode::GetTotalTime() const {
    return static_cast<uint32_t>(
        static_cast<int32_t>(m_pathFactory.GetInterpolator().GetTotalDuration() * 1000.0f + 0.5f));
}

// Records.

void IFactoryPath2dNode::Write(Storage& out) {
    ISceneGNode::Write(out);
    out << m_outputRelative;
    m_pathFactory.Write(out);
    FactoryNodeConnections::Write(*this, m_initialConnections, out);
    FileBase* fb = GetFileBase();
    // Id 0 stands for no command, and is also written when the node has no file to look the string
    // up in. Read leaves m_command null for it.
    out << (m_command != nullptr && fb != nullptr ? fb->GetStringTable().GetID(m_command) : 0u);
    out << m_timeScale;
}

void IFactoryPath2dNode::Read(FileBase* file, Storage& in) {
    ISceneGNode::Read(file, in);
    const uint32_t version = NodeProps::formatVersionOf(file);
    in >> m_outputRelative;
    m_pathFactory.Read(file, in);
    FactoryNodeConnections::Read(file, m_initialConnections, in);
    // Up to this version the node's own setting decides for the location pins, so their stored
    // flag is overwritten both ways, set or cleared. Later records keep the flag of each
    // connection.
    if (version <= 0x90011) {
        for (size_t i = 0; i < m_initialConnections.size(); ++i) {
            IPinConnectionLink* entry = m_initialConnections[i];
            if (!isPathLocationPin(entry->m_fromPinPropName))
                continue;
            if (m_outputRelative)
                entry->m_connFlags |= IPinConnectionLink::kRelative;
            else
                entry->m_connFlags &= ~static_cast<uint32_t>(IPinConnectionLink::kRelative);
        }
    }
    // The command id is in the record from version 0x80005 and the time scale from 0x90024.
    // Reading either from an earlier record would eat bytes that belong to what follows, so null
    // and 1.0 are put in first and stay for such records.
    m_command = nullptr;
    if (version >= 0x80005) {
        uint32_t id;
        in >> id;
        if (id != 0)
            m_command = NodeProps::stringAt(file, id); // ids beyond the table read entry 0
    }
    m_timeScale = 1.0f;
    if (version >= 0x90024)
        in >> m_timeScale;
    // The clock fields are not part of what is read above, so they are set here to a node that is
    // running, not started and at time zero.
    m_pauseState = kRunning;
    m_startState = kNotStarted;
    m_currentTime = m_startTime = m_pauseStartTime = 0.0f;
}

void IFactoryPath2dNode::RegisterSharedResources(FileBase& fb) {
    ISceneGNode::RegisterSharedResources(fb);
    m_initialConnections.RegisterSharedResources(fb);
    // Write asks the string table for the id of this string, so it has to be entered there
    // beforehand.
    if (m_command != nullptr)
        fb.GetStringTable().RegisterString(m_command);
}

// Connections.

void IFactoryPath2dNode::SetInitialConnections(const IPinConnectionLinkList& list, bool connectNow) {
    FactoryNodeConnections::Replace(*this, m_initialConnections, list);
    if (connectNow && m_initialConnections.size() != 0)
        Connect();
}

void IFactoryPath2dNode::SetFromNodeOnAllConnections() {
    FactoryNodeConnections::SetFromNodeOnAll(*this, m_initialConnections);
}

bool IFactoryPath2dNode::Connect() {
    FactoryNodeConnections::Connect(*this, m_initialConnections);
    return true;
}

// The walk.

void IFactoryPath2dNode::clearOutputs() {
    // These zeros are also what the next evaluation compares with: an output that works out at
    // zero right after a restart counts as unchanged and is not announced.
    m_location = tPoint<float>();
    m_angle = 0.0f;
    m_keyIndex = 0;
    m_keyLocation = tPoint<float>();
    m_relativeOffset = tPoint<float>();
}

// Takes the interpolator, the start time and the outputs back to the beginning together. A wrap
// offset left over from the last walk would shift every location of a new relative walk.
void IFactoryPath2dNode::restartWalk() {
    m_pathFactory.Reset();
    m_startTime = 0.0f;
    clearOutputs();
}

// Advances the walk by dt path seconds and takes the resulting points one at a time: work out the
// outputs, announce the changes, then send the command if the point is a path point. A finished
// interpolator makes a call report the finish again, which is why UpdateTraversal and
// onActiveTraversal check IsFinished before they step.
void IFactoryPath2dNode::evaluatePath(float dt) {
    IGeoPath2dInterpolator& walker = m_pathFactory.GetInterpolator();
    tPoint<float> start, end, span, offset;
    if (m_outputRelative) {
        // Relative output is measured from the start of the path, and span is what one full pass
        // adds. Absolute output needs only the world offset, read once for the whole step.
        walker.GetPathStartEndLoc(start, end);
        span = tPoint<float>(end.x - start.x, end.y - start.y);
    } else {
        GetWorldCoordOffset(offset);
    }
    // The points go into a borrowed list: the walk runs every frame. The pins and to-nodes of the connections
    // that will send the outputs are fetched before the outputs are worked out (the connections themselves
    // were asked for before the step; see UpdateTraversal).
    ScratchList<std::vector<IGeoPath2dInterpolator::EvaluatedPoint>> points;
    const IPinPackage* package = GetPinPackageIfAny();
    walker.Advance(dt, *points);
    if (package != nullptr && !points->empty())
        package->PrefetchConnectionEnds();
    for (const IGeoPath2dInterpolator::EvaluatedPoint& p : *points) {
        tPoint<float> location, key;
        if (m_outputRelative) {
            // Each wrap adds one span, so the output goes on instead of jumping back. With a path
            // from (10, 0) to (110, 0), span is (100, 0), and after the first wrap the point (20,
            // 0) gives 20 - 10 + 100 = 110 for x.
            if (p.m_wrapped)
                m_relativeOffset = tPoint<float>(m_relativeOffset.x + span.x, m_relativeOffset.y + span.y);
            location = tPoint<float>(p.m_pos.x - start.x + m_relativeOffset.x,
                                     p.m_pos.y - start.y + m_relativeOffset.y);
            key = tPoint<float>(p.m_lastPathPoint.x - start.x + m_relativeOffset.x,
                                p.m_lastPathPoint.y - start.y + m_relativeOffset.y);
        } else {
            location = tPoint<float>(p.m_pos.x + offset.x, p.m_pos.y + offset.y);
            key = tPoint<float>(p.m_lastPathPoint.x + offset.x, p.m_lastPathPoint.y + offset.y);
        }
        // (the float of the double-precision arctangent, worked out inline)
        const float angle = pathangle::atan2AsFloat(p.m_tangent.y, p.m_tangent.x) * kPathDegreesPerRadian;
        // The index is one less than the segment, but not below zero: segments 0 and 1 both give
        // 0, and segment 3 gives 2.
        const int32_t keyIndex = p.m_segment == 0 ? 0 : static_cast<int32_t>(p.m_segment - 1);

        // (at most eight outputs change, the location and the key location with both of their axes: the list
        // is kept here, without a vector)
        const _data_member_info* changed[8];
        size_t count = 0;
        // Values are compared exactly with the last stored ones, and an axis is listed only if it
        // moved. Going from (3, 5) to (4, 5) lists the location and X, but not Y.
        if (location.x != m_location.x || location.y != m_location.y) {
            changed[count++] = &g_PropDef_LocationOut;
            if (location.x != m_location.x)
                changed[count++] = &g_PropDef_XOut;
            if (location.y != m_location.y)
                changed[count++] = &g_PropDef_YOut;
        }
        if (angle != m_angle)
            changed[count++] = &g_PropDef_AngleOut;
        if (keyIndex != m_keyIndex)
            changed[count++] = &g_PropDef_PathPointIndex;
        if (key.x != m_keyLocation.x || key.y != m_keyLocation.y) {
            changed[count++] = &g_PropDef_PathPointLocationOut;
            if (key.x != m_keyLocation.x)
                changed[count++] = &g_PropDef_PathPointKey_X;
            if (key.y != m_keyLocation.y)
                changed[count++] = &g_PropDef_PathPointKey_Y;
        }
        // Everything is stored before the notice goes out, because Get and GetPointValue answer
        // from these members. Announcing first would let a receiver read the previous point.
        m_location = location;
        m_angle = angle;
        m_keyIndex = keyIndex;
        m_keyLocation = key;
        onPropertiesChanged(changed, count);

        if (p.m_atPathPoint) {
            // The scene is looked up at each path point, after the sends, so the test goes by
            // where the node is at that moment. A file that is not an IScene gets no command, but
            // the walk goes on.
            FileBase* scene = GetFileBase();
            if (scene == nullptr)
                return; // outside any scene: no further points, no finish
            if (m_command != nullptr)
                if (auto* runnable = dynamic_cast<IScene*>(scene)) {
                    ICommandSGRoutedRequest request(m_command->c_str(), this);
                    runnable->OnCommand(request);
                }
        }
    }
    // Tested after the loop, so the last location has gone out before the finish is announced.
    if (walker.IsFinished()) {
        onPropertyChanged(&g_PropDef_Completed);
        onPropertyChanged(&g_PropDef_Finished);
        initiateTaskFinishedNotification(kTaskFinishedReason_Completed, m_onFinishedDelegate);
    }
}

// Moves the node's clock and feeds the time it moved to the path. With a time scale of 2, a clock
// going from 0.5 to 0.75 s advances the walk by 0.5 s. A starting reading below zero counts as
// zero. When the clock has not moved, the path is evaluated only if this step started it.
void IFactoryPath2dNode::stepClock(int simulationMs) {
    const float t0 = std::max(0.0f, GetCurrentTime());
    const bool started = onUpdateTraversal(simulationMs);
    const float t1 = GetCurrentTime();
    if (t1 == t0 && !started)
        return;
    evaluatePath((t1 - t0) * m_timeScale);
}

void IFactoryPath2dNode::UpdateTraversal(const IUpdateContext& ctx) {
    // A step reads and writes lines all over the node (clock, walk, outputs, links), each one found only when
    // the code gets to it: in a frame of many walkers they are rarely still in the cache, so all are asked
    // for at once (the first is at hand: the call came through it).
    // A fixed run of prefetches without a loop: the lines after the first that every placement of the node
    // reaches, then its last line, which is one more for some placements and the run's last for the others.
    const uintptr_t first = reinterpret_cast<uintptr_t>(this) & ~uintptr_t{63};
    // For example, a node of 208 bytes gets a fixed run of 207 / 64 = 3 lines after the first.
    // Placed 56 bytes into a line it ends at byte 263, in a fourth line, which only this address
    // covers.
    const uintptr_t last =
        (reinterpret_cast<uintptr_t>(this) + sizeof(IFactoryPath2dNode) - 1) & ~uintptr_t{63};
    prefetchLinesAfter(first, std::make_index_sequence<(sizeof(IFactoryPath2dNode) - 1) / 64>());
    __builtin_prefetch(reinterpret_cast<const void*>(last));
    if (m_pauseState == kPaused || IsFinished())
        return;
    // (FactoryNodeConnections::HasConnections, on the package the hint below needs too)
    const IPinPackage* package = GetPinPackageIfAny();
    // With nothing connected and no command to send, the step is left out entirely: the clock
    // stands still and no finish is reported from here.
    if ((package == nullptr || package->GetConnections().empty()) && m_command == nullptr)
        return;
    // In a frame of many walkers the connections are rarely still in the cache, and what the sends read next
    // is only found through them: they are asked for at once, ahead of the step.
    if (package != nullptr)
        package->PrefetchConnections();
    stepClock(ctx.m_time);
}

void IFactoryPath2dNode::onActiveTraversal(bool active) {
    // Without this test, a repeated activation would restart a walk in progress and notify the
    // parent again.
    if (active == IsActive())
        return;
    if (active) {
        ISceneGNode::onActiveTraversal(true);
        if (DoesSendOnFinished()) {
            ChildNotification n(this, ChildNotification::kTaskUnderWay);
            SendChildNotification(n);
        }
        // The links must name this node as their source before Connect uses them. Both steps come
        // before the first evaluation, so that the opening outputs have somewhere to go.
        SetFromNodeOnAllConnections();
        Connect();
        RequestStart();
        restartWalk();
        // A step of zero seconds sends the opening outputs at once, without waiting for the next
        // frame.
        evaluatePath(0.0f);
        // A walk of no length takes one clock step at once, unless the opening step already finished it
        // (a second step would report the same finish to the parent twice).
        if (m_pathFactory.GetInterpolator().GetTotalDuration() == 0.0f && !IsFinished())
            stepClock(0);
        return;
    }
    // Read once, so that the abort notice and the run to the end go by the same answer, whatever
    // the notice sets off.
    const bool finished = IsFinished();
    if (DoesSendOnFinished() && !finished) {
        ChildNotification n(this, ChildNotification::kTaskAborted);
        SendChildNotification(n);
    }
    // Only a path that stops at its end is run out. The extra 0.001 s puts the step just past the
    // end: a total of 2 s and a start at 0.5 s give about 2501 ms. The base class is told last, so
    // the step runs before the node is switched off.
    if (!finished && FinishesOnAbort() && m_pathFactory.GetEndAction() == AFactory::AtEndStop) {
        const float end = m_pathFactory.GetInterpolator().GetTotalDuration() + m_startTime + 0.001f;
        stepClock(static_cast<int>(end * 1000.0f));
    }
    ISceneGNode::onActiveTraversal(false);
}

// Path edits.

void IFactoryPath2dNode::SetPathPoint(unsigned i, const tPoint<float>& pos, float segDuration) {
    m_pathFactory.SetPathPoint(i, pos, segDuration);
    onPropertyChanged(&g_PropDef_PathData);
}

void IFactoryPath2dNode::SetPathDuration(float duration) {
    // A clock time taken under the old durations marks a different place under the new ones, so
    // the clock goes back to zero.
    m_currentTime = 0.0f;
    m_pathFactory.SetPathDuration(duration);
    onPropertyChanged(&g_PropDef_PathData);
}

void IFactoryPath2dNode::SetSegmentDuration(unsigned i, float duration) {
    IGeoPath2dInterpolator& walker = m_pathFactory.GetInterpolator();
    walker.SetSegmentDuration(i, duration);
    // Only the total is updated, through the base class. The factory's SetPathDuration would
    // spread it over the segments again and overwrite the duration just set.
    m_pathFactory.AFactory::SetDuration(walker.GetTotalDuration());
    onPropertyChanged(&g_PropDef_DurationSecs);
    onPropertyChanged(&g_PropDef_PathData);
}

// Called after a point was added or removed. The interpolator takes up the new path, and its total
// is then spread again by segment length, so durations set by hand do not survive such an edit.
void IFactoryPath2dNode::respreadAfterEdit() {
    IGeoPath2dInterpolator& walker = m_pathFactory.GetInterpolator();
    walker.ResetToPath(m_pathFactory.GetPath(), true);
    m_currentTime = 0.0f;
    m_pathFactory.SetPathDuration(walker.GetTotalDuration());
    onPropertyChanged(&g_PropDef_PathData);
}

void IFactoryPath2dNode::InsertPathLine(unsigned i, const tPoint<float>& pos) {
    m_pathFactory.GetPath().InsertLineTo(i, pos);
    respreadAfterEdit();
}

void IFactoryPath2dNode::RemovePathPoint(unsigned i) {
    m_pathFactory.GetPath().RemovePoint(i);
    respreadAfterEdit();
}

void IFactoryPath2dNode::RemoveAllPointsSafe() {
    m_pathFactory.GetPath().RemoveAllPointsSafe();
    // The path was changed directly, without the interpolator taking part, so its measurements
    // have to be marked as out of date before it is used again.
    m_pathFactory.GetInterpolator().MarkMetricsDirty();
    m_currentTime = 0.0f;
    m_pathFactory.SetPathDuration(m_pathFactory.GetInterpolator().GetTotalDuration());
    onPropertyChanged(&g_PropDef_PathData);
}

// Goes to t by walking there from the start in a single step, since the interpolator only
// advances. The time is in path seconds and is not multiplied by m_timeScale.
void IFactoryPath2dNode::SetCurrentTime(float t) {
    restartWalk();
    evaluatePath(t);
}

// Writes the path as it stands, not in the relative form the factory's record uses, then a count
// and that many durations. ReadPathData expects exactly this order.
void IFactoryPath2dNode::WritePathData(MemStorage& out) {
    m_pathFactory.GetPath().Write(out);
    std::vector<float> durations;
    m_pathFactory.GetInterpolator().GetSegmentDurations(durations);
    out << static_cast<uint32_t>(durations.size());
    for (float d : durations)
        out << d;
}

// Reads the whole blob into locals before it changes the node, so data that throws leaves the old
// path and durations in place.
void IFactoryPath2dNode::ReadPathData(MemStorage& in) {
    IGeoPath2d path;
    if (!path.Read(std::nullopt, in))
        throw IException(IException::kOutOfRange, "Malformed path in PathData");
    // The count is checked against the bytes left before memory is reserved for it: a count of 10
    // with 36 bytes left fails, because 36 / 4 is 9. Dividing the bytes, not multiplying the
    // count, keeps a huge count from overflowing.
    uint32_t count = 0;
    in >> count;
    // Four bytes per duration.
    if (count > in.Remaining() / 4)
        throw IException(IException::kOutOfRange, "PathData durations larger than their data");
    std::vector<float> durations;
    durations.reserve(Storage::reserveFor(count, sizeof(float)));
    for (uint32_t i = 0; i < count; ++i) {
        float d;
        in >> d;
        durations.push_back(d);
    }
    // Taken before the path is replaced, so that the walk can be brought back to the same time at
    // the end.
    const float t = GetCurrentTime();
    IGeoPath2dInterpolator& walker = m_pathFactory.GetInterpolator();
    m_pathFactory.GetPath() = path;
    walker.ResetToPath(m_pathFactory.GetPath(), true);
    restartWalk();
    evaluatePath(0.0f);
    onPropertyChanged(&g_PropDef_PathData);
    // The durations belong to the segments of the new path, so they go in after ResetToPath, and
    // the stored total then follows from them.
    walker.SetSegmentDurations(durations);
    m_pathFactory.AFactory::SetDuration(walker.GetTotalDuration());
    onPropertyChanged(&g_PropDef_DurationSecs);
    onPropertyChanged(&g_PropDef_PathData);
    // The evaluation above ran before these durations were in, so the walk starts over and goes to
    // the saved time with the final ones.
    restartWalk();
    evaluatePath(t);
}

// Properties.

unsigned int IFactoryPath2dNode::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    auto add = [&](const IVariant& v) {
        out.emplace_back(nullptr, info, v);
        return 1u;
    };
    // A point takes two records: x under the property asked for, y under the continuation marker.
    // The count returned is therefore 2.
    auto addPoint = [&](const tPoint<float>& p) {
        out.emplace_back(nullptr, info, IVariant(p.x));
        out.emplace_back(nullptr, &g_PropDef_Cont, IVariant(p.y));
        return 2u;
    };
    // The outputs a walk sends every frame are asked first (each record is its own: the order changes no
    // answer).
    if (info == &g_PropDef_LocationOut)
        return addPoint(m_location);
    if (info == &g_PropDef_XOut)
        return add(IVariant(m_location.x));
    if (info == &g_PropDef_YOut)
        return add(IVariant(m_location.y));
    if (info == &g_PropDef_AngleOut)
        return add(IVariant(m_angle));
    const IGeoPath2dInterpolator& walker = m_pathFactory.GetInterpolator();
    if (info == &g_PropDef_Finished || info == &g_PropDef_Completed)
        return add(IVariant(walker.IsFinished()));
    if (info == &g_PropDef_Command)
        return add(IVariant(m_command != nullptr ? m_command : UniqueString::GetEmpty()));
    if (info == &g_PropDef_DurationSecs)
        return add(IVariant(walker.GetTotalDuration()));
    if (info == &g_PropDef_InitialConnections) {
        // The links are given this node as their source before they are written out as a list.
        SetFromNodeOnAllConnections();
        MemStorage bytes(true);
        IPinConnectionLinkList::WritePinConnectionSpecList(m_initialConnections, bytes);
        return add(IVariant(bytes.m_buffer));
    }
    if (info == &g_PropDef_EndAction)
        return add(IVariant(static_cast<int32_t>(m_pathFactory.GetEndAction())));
    if (info == &g_PropDef_PathPointIndex)
        return add(IVariant(m_keyIndex));
    if (info == &g_PropDef_PathPointLocationOut)
        return addPoint(m_keyLocation);
    if (info == &g_PropDef_PathPointKey_X)
        return add(IVariant(m_keyLocation.x));
    if (info == &g_PropDef_PathPointKey_Y)
        return add(IVariant(m_keyLocation.y));
    if (info == &g_PropDef_OutputRelativeValues)
        return add(IVariant(m_outputRelative));
    if (info == &g_PropDef_SendOnFinished)
        return add(IVariant(DoesSendOnFinished()));
    if (info == &g_PropDef_FinishOnAbort)
        return add(IVariant(FinishesOnAbort()));
    if (info == &g_PropDef_TimeScale)
        return add(IVariant(m_timeScale));
    if (info == &g_PropDef_PathData) {
        MemStorage bytes(true);
        WritePathData(bytes);
        return add(IVariant(bytes.m_buffer));
    }
    return ISceneGNode::Get(info, out, as);
}

// Gives a point output directly, without building property records. For other properties it
// returns false and leaves out untouched.
bool IFactoryPath2dNode::GetPointValue(const _data_member_info* info, tPoint<float>& out) {
    if (info == &g_PropDef_LocationOut)
        out = m_location;
    else if (info == &g_PropDef_PathPointLocationOut)
        out = m_keyLocation;
    else
        return false;
    return true;
}

// Handles the record at it, steps past it and returns 1. Properties unknown here go to
// ISceneGNode::Set with the iterator not yet moved, so the base class does its own stepping.
unsigned int IFactoryPath2dNode::Set(std::vector<IProperty>::iterator& it,
                                     std::vector<IProperty>::iterator& end) {
    if (it == end)
        return 0;
    const _data_member_info* info = it->info;
    const IVariant& value = it->value;
    auto setFlag = [&](uint16_t bit) {
        if (value.toBool())
            m_subclassWord |= bit;
        else
            m_subclassWord &= static_cast<uint16_t>(~bit);
    };
    if (info == &g_PropDef_Command) {
        const QXString<char> text = value.toString();
        // Empty text is kept as null, which is what evaluatePath, UpdateTraversal and Write test
        // for; Get turns it back into an empty string.
        m_command = text.empty() ? nullptr : UniqueString::Get(text);
    } else if (info == &g_PropDef_DurationSecs) {
        SetPathDuration(value.toFloat32());
    } else if (info == &g_PropDef_InitialConnections) {
        MemStorage bytes(value.toBlob(), false);
        IPinConnectionLinkList list;
        IPinConnectionLinkList::ReadPinConnectionSpecList(bytes, list);
        SetInitialConnections(list, true);
    } else if (info == &g_PropDef_EndAction) {
        // Set through the factory so that the interpolator, which keeps its own end action,
        // changes too.
        m_pathFactory.SetEndAction(static_cast<AFactory::AtEndAction_t>(value.toInt32()));
    } else if (info == &g_PropDef_OutputRelativeValues) {
        m_outputRelative = value.toBool();
    } else if (info == &g_PropDef_SendOnFinished) {
        setFlag(kSendsOnFinished);
    } else if (info == &g_PropDef_FinishOnAbort) {
        setFlag(FactoryNodeConnections::kFinishOnAbort);
    } else if (info == &g_PropDef_TimeScale) {
        const float scale = value.toFloat32();
        if (scale != m_timeScale) {
            m_timeScale = scale;
            onPropertyChanged(&g_PropDef_TimeScale);
        }
    } else if (info == &g_PropDef_PathData) {
        MemStorage bytes(value.toBlob(), false);
        ReadPathData(bytes);
    } else {
        return ISceneGNode::Set(it, end);
    }
    // The iterator moves only now because value refers into the record it points at.
    ++it;
    return 1;
}

bool IFactoryPath2dNode::Get(VDictionary& out, bool all) {
    GetProp(GetClassInfoS().m_props, out, all);
    return false;
}

bool IFactoryPath2dNode::Set(const VDictionary& in) {
    SetProp(GetClassInfoS().m_props, in);
    return false;
}
