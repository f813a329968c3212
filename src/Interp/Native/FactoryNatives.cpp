// The natives of com.orrindal.FactoryPath2d (a path factory node, type 67) and com.orrindal.FactoryNumeric (a
// numeric factory node, type 69), whose handle is in slot 0: pausing and resuming, the path's points and
// segment timings, the numeric values and durations, and the node's initial pin connections. Connection
// edits never touch the node's list in place: a copy is changed and handed back, which disconnects the node
// and connects the new list (a path node at once, a numeric node only while active). Path points and
// segments outside the path are ignored by setters and read as 0. The registration step also enters the
// behaviour classes (BehaviorNatives.cpp).
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>

#include "AppFramework/Framework/SceneGraph/IPinConnection.h"
#include "AppFramework/Framework/Timelines/AFactoryNode.h"
#include "AppFramework/Framework/Timelines/IFactoryPath2dNode.h"
#include "Interp/Native/NativeCall.h"
#include "Interp/Native/UINatives.h"
#include "Utils/Text/UniqueString.h"

namespace uinatives {

namespace {

// The callers dereference the result at once, with no null test of their own, so this must hand
// back a real node or not return at all.
IFactoryPath2dNode* pathNode(const NativeCall& call) {
    return call.resolve<IFactoryPath2dNode>(0);
}
IFactoryNumericNode* numericNode(const NativeCall& call) {
    return call.resolve<IFactoryNumericNode>(0);
}

// The path's point count, and whether `index` names one of its points.
uint32_t pointCount(IFactoryPath2dNode& node) {
    // This counts the points of the path geometry. Timings live in the interpolator, which is
    // reached separately through the same path factory.
    return node.GetPathFactory().GetPath().GetNumPoints();
}
// The sign is tested before the cast, since -1 as unsigned would be 4294967295. A path of 3 points
// accepts 0 to 2, and an empty path accepts nothing, so every caller that asks first is covered
// for an empty path too.
bool isPoint(IFactoryPath2dNode& node, int32_t index) {
    return index >= 0 && uint32_t(index) < pointCount(node);
}

// Point `index` of the path, or (0, 0) outside it.
tPoint<float> pathPoint(IFactoryPath2dNode& node, int32_t index) {
    // An index outside the path leaves this value as it was constructed. The duration exists only
    // because GetPathPoint fills both, and it is dropped.
    tPoint<float> pos;
    float duration = 0.0f;
    if (isPoint(node, index))
        node.GetPathFactory().GetPathPoint(uint32_t(index), pos, duration);
    return pos;
}

// Truncation toward zero, with a value beyond int's range (or not a number) kept inside it.
int32_t truncated(float value) {
    // A NaN compares false with both limits below and would reach the cast, where converting it to
    // int is undefined behaviour.
    if (std::isnan(value))
        return 0;
    // The limit is 2 to the power 31, which a float holds exactly. The largest int, 2147483647,
    // has no float of its own and would round up to this same value, so the test must be >= and
    // not >.
    if (value >= 2147483648.0f)
        return std::numeric_limits<int32_t>::max();
    // Minus 2 to the power 31 is itself a valid int, so only values strictly below it are clamped.
    if (value < -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    // Only values that fit are left here: 3.9 gives 3 and -3.9 gives -3.
    return int32_t(value);
}

// Script segment s is the interpolator's entry s + 1 (taken in 64 bits); a negative segment names none.
bool segmentEntry(int32_t segment, unsigned& entry) {
    // On false, entry is left untouched, so a caller must test the result before using it.
    if (segment < 0)
        return false;
    // Segment 0 gives entry 1. The largest segment, 2147483647, gives 2147483648, which would
    // overflow a 32-bit int but fits in unsigned. Entry 0 is never produced, so the segment
    // natives cannot reach the duration stored with point 0.
    const int64_t next = int64_t(segment) + 1;
    entry = unsigned(next);
    return true;
}

// Makes a new script point object and pushes a reference to it. A null pos makes the object with
// no field values supplied, which is how getPt answers for an index outside the path.
uint32_t pushPoint(const NativeCall& call, const tPoint<float>* pos) {
    const NativeInterface::BindingNames& names = call.bridge().m_names;
    if (pos == nullptr)
        return call.pushReference(call.newValueObject(names.point2d, nullptr, 0));
    const NativeCall::FieldValue fields[] = {NativeCall::floatField(names.x, pos->x),
                                             NativeCall::floatField(names.y, pos->y)};
    // The count comes from the array, so it stays right if a field is added above.
    return call.pushReference(call.newValueObject(names.point2d, fields, std::size(fields)));
}

// The name is looked up on the first call only. The static keeps the pointer for later calls, and
// C++ makes that first initialisation happen once even if several threads arrive together.
const QXString<char>* connectionClass() {
    static const QXString<char>* const name = UniqueString::Get("com.orrindal.Connection");
    return name;
}

// Hands `link` (taken) to a copy of the node's list and the copy back to the node.
template <class Node> void addConnection(Node& node, std::unique_ptr<IPinConnectionLink> link) {
    // The copy is made while link still owns the new connection, so if copying throws, the
    // connection is freed. release() then gives up that ownership as the pointer goes into the
    // copied list.
    IPinConnectionLinkList copy(node.GetInitialConnections());
    copy.Add(link.release());
    node.SetInitialConnections(copy, true);
}

// The size is narrowed to the script's signed int, the same type connectionAt takes as its index.
template <class Node> uint32_t connectionCount(const NativeCall& call, Node& node) {
    return call.pushInt(int32_t(node.GetInitialConnections().size()));
}

template <class Node>
uint32_t connectionAt(const NativeCall& call, std::unique_ptr<JReference[]>& handles, Node& node) {
    // Valid indexes run from 0 to the size minus 1. The sign test comes first because a negative
    // index cast to size_t would become a huge number.
    const int32_t index = call.i(1);
    const IPinConnectionLinkList& list = node.GetInitialConnections();
    // An index outside the list becomes a null link, which still goes through the conversion
    // below, so that conversion decides what the script receives.
    const IPinConnectionLink* link =
        index >= 0 && size_t(index) < list.size() ? list[size_t(index)] : nullptr;
    return call.pushReference(call.bridge().runtimeConnectionToKex(link, handles));
}

// The Connection object in slot 1, converted (any other object, or null, fails the call).
template <class Node>
void addConnectionObject(const NativeCall& call, std::unique_ptr<JReference[]>& handles, Node& node) {
    // The value returned is an index into handles, not a pointer. It comes from a checked read of
    // the slot, so it must be obtained before handles is used with it.
    const uint32_t object = call.object(1, connectionClass());
    // The converted link is owned here until addConnection takes it, and the node has not been
    // touched yet.
    std::unique_ptr<IPinConnectionLink> link(call.bridge().kexConnectionToRuntime(handles[object], handles));
    addConnection(node, std::move(link));
}

// A negative index deletes nothing, but the unchanged copy is still handed back, so the node goes
// through the same reconnection as for a real edit. Without the sign test, -1 would be passed on
// as 4294967295.
template <class Node> void removeConnection(Node& node, int32_t index) {
    IPinConnectionLinkList copy(node.GetInitialConnections());
    if (index >= 0)
        copy.DeleteEntry(unsigned(index));
    node.SetInitialConnections(copy, true);
}

// No copy is needed here, because an empty list replaces whatever the node had.
template <class Node> void removeAllConnections(Node& node) {
    node.SetInitialConnections(IPinConnectionLinkList(), true);
}

// A connection between the named nodes and pins, with the other values given.
std::unique_ptr<IPinConnectionLink> namedConnection(const NativeCall& call, uint32_t firstSlot) {
    // The four names sit in consecutive slots: with firstSlot 1 they are read from slots 1 to 4.
    // All are read before the link is created.
    const QXString<char> fromNode = call.string(firstSlot);
    const QXString<char> fromPin = call.string(firstSlot + 1);
    const QXString<char> toNode = call.string(firstSlot + 2);
    const QXString<char> toPin = call.string(firstSlot + 3);
    auto link = std::make_unique<IPinConnectionLink>();
    // The "from" end is the link's output and the "to" end its input; swapping the two would
    // reverse the connection.
    link->SetOutput(fromNode, fromPin);
    link->SetInput(toNode, toPin);
    return link;
}

} // namespace

// Gives each native the one signature that the kFactories table stores as a function pointer. The
// parameter names matter, as every body builds its NativeCall from bridge, sp and handles. A
// template line can stand in front of it, and the macro is undefined after the last native.
#define NATIVE(name)                                                                                         \
    uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

// Both node kinds: the pause requests of the node's clock.
template <class Node> NATIVE(Factory_pause) {
    NativeCall call(bridge, sp, handles);
    // The cast makes name lookup start in MTimebasedNode, so a Pause declared in the node
    // interface itself is not the one found.
    static_cast<MTimebasedNode*>(call.resolve<Node>(0))->Pause();
    return call.none();
}

template <class Node> NATIVE(Factory_resume) {
    NativeCall call(bridge, sp, handles);
    static_cast<MTimebasedNode*>(call.resolve<Node>(0))->Resume();
    return call.none();
}

template <class Node> NATIVE(Factory_isPaused) {
    NativeCall call(bridge, sp, handles);
    // Every state other than kRunning counts as paused, so a state added to the enumeration would
    // also report true until this test is changed.
    return call.pushBool(call.resolve<Node>(0)->GetPauseState() != MTimebasedNode::kRunning);
}

template <class Node> NATIVE(Factory_getNumConnections) {
    NativeCall call(bridge, sp, handles);
    return connectionCount(call, *call.resolve<Node>(0));
}

template <class Node> NATIVE(Factory_getConnection) {
    NativeCall call(bridge, sp, handles);
    return connectionAt(call, handles, *call.resolve<Node>(0));
}

template <class Node> NATIVE(Factory__addConnectionObj) {
    NativeCall call(bridge, sp, handles);
    addConnectionObject(call, handles, *call.resolve<Node>(0));
    return call.none();
}

template <class Node> NATIVE(Factory__removeConnection) {
    NativeCall call(bridge, sp, handles);
    // Both arguments are evaluated before removeConnection starts, so a slot that cannot be read
    // leaves the list as it was.
    removeConnection(*call.resolve<Node>(0), call.i(1));
    return call.none();
}

// One body serves both classes under different script names: the table enters it as
// _removeAllConnections for the path class and as removeAllConnections for the numeric class.
template <class Node> NATIVE(Factory_removeAllConnections) {
    NativeCall call(bridge, sp, handles);
    removeAllConnections(*call.resolve<Node>(0));
    return call.none();
}

// com.orrindal.FactoryPath2d

NATIVE(FactoryPath2d_getPt) {
    // The index is tested here, although pathPoint tests it again, because the two cases build
    // different objects: outside the path the point gets no fields, while inside it x and y are
    // both set.
    NativeCall call(bridge, sp, handles);
    IFactoryPath2dNode* node = pathNode(call);
    const int32_t index = call.i(1);
    if (!isPoint(*node, index))
        return pushPoint(call, nullptr);
    const tPoint<float> pos = pathPoint(*node, index);
    return pushPoint(call, &pos);
}

NATIVE(FactoryPath2d_getX) {
    NativeCall call(bridge, sp, handles);
    // The script gets an int, so 12.75 reads as 12. getXf gives the unrounded value.
    return call.pushInt(truncated(pathPoint(*pathNode(call), call.i(1)).x));
}

NATIVE(FactoryPath2d_getY) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(truncated(pathPoint(*pathNode(call), call.i(1)).y));
}

NATIVE(FactoryPath2d_getXf) {
    NativeCall call(bridge, sp, handles);
    return call.pushFloat(pathPoint(*pathNode(call), call.i(1)).x);
}

NATIVE(FactoryPath2d_getYf) {
    NativeCall call(bridge, sp, handles);
    return call.pushFloat(pathPoint(*pathNode(call), call.i(1)).y);
}

NATIVE(FactoryPath2d_getNumSegments) {
    NativeCall call(bridge, sp, handles);
    // This is the number of entries in the path's m_ops, not the result of its GetNumSegments,
    // which the script reaches as getNumPathSegments. The similar names make the two easy to swap
    // by mistake.
    return call.pushInt(int32_t(pathNode(call)->GetPathFactory().GetPath().m_ops.size()));
}

NATIVE(FactoryPath2d_getNumPathSegments) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(pathNode(call)->GetPathFactory().GetPath().GetNumSegments()));
}

NATIVE(FactoryPath2d_getNumPoints) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(pointCount(*pathNode(call))));
}

NATIVE(FactoryPath2d_setXY) {
    NativeCall call(bridge, sp, handles);
    IFactoryPath2dNode* node = pathNode(call);
    const int32_t index = call.i(1);
    if (isPoint(*node, index)) {
        // SetPathPoint takes position and duration together, so the present duration is read back
        // and passed on unchanged. The point's index is used as the entry directly, without the +
        // 1 that script segments need.
        const float duration = node->GetPathFactory().GetInterpolator().GetSegmentDuration(unsigned(index));
        node->SetPathPoint(unsigned(index), tPoint<float>{call.f(2), call.f(3)}, duration);
    }
    return call.none();
}

// The duration in slot 4 goes with the point's own index: giving it for point 2 sets the entry
// that the script also knows as segment 1.
NATIVE(FactoryPath2d_setXYDuration) {
    NativeCall call(bridge, sp, handles);
    IFactoryPath2dNode* node = pathNode(call);
    const int32_t index = call.i(1);
    if (isPoint(*node, index))
        node->SetPathPoint(unsigned(index), tPoint<float>{call.f(2), call.f(3)}, call.f(4));
    return call.none();
}

NATIVE(FactoryPath2d_setSegmentDuration) {
    NativeCall call(bridge, sp, handles);
    IFactoryPath2dNode* node = pathNode(call);
    unsigned entry = 0;
    // Only a negative segment is stopped here. A segment past the end is passed to the node as
    // segment + 1.
    if (segmentEntry(call.i(1), entry))
        node->SetSegmentDuration(entry, call.f(2));
    return call.none();
}

NATIVE(FactoryPath2d_getSegmentDuration) {
    NativeCall call(bridge, sp, handles);
    IFactoryPath2dNode* node = pathNode(call);
    unsigned entry = 0;
    if (!segmentEntry(call.i(1), entry))
        return call.pushFloat(0.0f);
    return call.pushFloat(node->GetPathFactory().GetInterpolator().GetSegmentDuration(entry));
}

NATIVE(FactoryPath2d_setStopAtPathPoint) {
    NativeCall call(bridge, sp, handles);
    // The flag is set on the interpolator directly, whereas the path's duration is set through the
    // node.
    pathNode(call)->GetPathFactory().GetInterpolator().StopAtEachPoint(call.b(1));
    return call.none();
}

NATIVE(FactoryPath2d_getStopAtPathPoint) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(pathNode(call)->GetPathFactory().GetInterpolator().GetStopAtEachPoint());
}

NATIVE(FactoryPath2d_setDuration) {
    NativeCall call(bridge, sp, handles);
    pathNode(call)->SetPathDuration(call.f(1));
    return call.none();
}

NATIVE(FactoryPath2d_getDuration) {
    NativeCall call(bridge, sp, handles);
    return call.pushFloat(pathNode(call)->GetPathFactory().GetInterpolator().GetTotalDuration());
}

NATIVE(FactoryPath2d_getCurrentValue) {
    NativeCall call(bridge, sp, handles);
    // The value is the position the interpolator last produced; nothing is computed for the
    // present time. pushPoint always gets a point here, so the object always has both fields.
    const tPoint<float> pos = pathNode(call)->GetPathFactory().GetInterpolator().GetLastPos();
    return pushPoint(call, &pos);
}

NATIVE(FactoryPath2d_getCurrentTime) {
    NativeCall call(bridge, sp, handles);
    // The cast makes the lookup of GetCurrentTime start in MTimebasedNode, as in Factory_pause.
    return call.pushFloat(static_cast<MTimebasedNode*>(pathNode(call))->GetCurrentTime());
}

NATIVE(FactoryPath2d_setCurrentTime) {
    NativeCall call(bridge, sp, handles);
    pathNode(call)->SetCurrentTime(call.f(1));
    return call.none();
}

NATIVE(FactoryPath2d_insertPoint) {
    NativeCall call(bridge, sp, handles);
    IFactoryPath2dNode* node = pathNode(call);
    const int32_t index = call.i(1);
    // With 3 points, -1 and 3 both append, 0 goes before the first point, and -2 or 4 is ignored.
    // The bound is compared in 64 bits, because against an unsigned count -1 would turn into
    // 4294967295 and be refused. On an empty path both -1 and 0 insert at 0. An active node is
    // left alone.
    const uint32_t n = pointCount(*node);
    // -1 appends; an index up to n inserts before that point (n appends too).
    if (!node->IsActive() && index >= -1 && int64_t(index) <= int64_t(n))
        node->InsertPathLine(index == -1 ? n : unsigned(index), tPoint<float>{call.f(2), call.f(3)});
    return call.none();
}

NATIVE(FactoryPath2d_removePoint) {
    NativeCall call(bridge, sp, handles);
    IFactoryPath2dNode* node = pathNode(call);
    const int32_t index = call.i(1);
    // At least two points always remain after a removal: with 3 points one may go, with 2 the call
    // does nothing. Unlike insertPoint, this does not ask whether the node is active.
    if (pointCount(*node) >= 3 && isPoint(*node, index))
        node->RemovePathPoint(unsigned(index));
    return call.none();
}

NATIVE(FactoryPath2d_removeAllPoints) {
    NativeCall call(bridge, sp, handles);
    // The minimum of two points that removePoint keeps is not applied by this native.
    pathNode(call)->RemoveAllPointsSafe();
    return call.none();
}

// com.orrindal.FactoryNumeric

NATIVE(FactoryNumeric_getStartVal) {
    NativeCall call(bridge, sp, handles);
    return call.pushFloat(numericNode(call)->GetNumeric().GetStartValue());
}

NATIVE(FactoryNumeric_getEndVal) {
    NativeCall call(bridge, sp, handles);
    return call.pushFloat(numericNode(call)->GetNumeric().GetEndValue());
}

NATIVE(FactoryNumeric_setStartVal) {
    NativeCall call(bridge, sp, handles);
    IFactoryNumeric& numeric = numericNode(call)->GetNumeric();
    // Both ends are set by one call, so the end that should not change is read back and passed
    // again. For a range of 0 to 10, setStartVal(4) passes 4 and 10.
    numeric.SetStartEndVals(call.f(1), numeric.GetEndValue());
    return call.none();
}

NATIVE(FactoryNumeric_setEndVal) {
    NativeCall call(bridge, sp, handles);
    IFactoryNumeric& numeric = numericNode(call)->GetNumeric();
    // The mirror of setStartVal: the present start value is passed again beside the new end.
    numeric.SetStartEndVals(numeric.GetStartValue(), call.f(1));
    return call.none();
}

NATIVE(FactoryNumeric_setDuration) {
    NativeCall call(bridge, sp, handles);
    numericNode(call)->GetNumeric().SetDuration(call.f(1));
    return call.none();
}

NATIVE(FactoryNumeric_getDuration) {
    NativeCall call(bridge, sp, handles);
    return call.pushFloat(numericNode(call)->GetNumeric().GetDuration());
}

NATIVE(FactoryNumeric_getCurrentValue) {
    NativeCall call(bridge, sp, handles);
    return call.pushFloat(numericNode(call)->GetNumeric().GetValue());
}

NATIVE(FactoryNumeric_getCurrentTime) {
    NativeCall call(bridge, sp, handles);
    return call.pushFloat(numericNode(call)->GetCurrentTime());
}

NATIVE(FactoryNumeric_addConnection) {
    NativeCall call(bridge, sp, handles);
    IFactoryNumericNode* node = numericNode(call);
    // namedConnection reads slots 1 to 4 before addConnection begins, so a failing string leaves
    // the node's list alone. Scale, offset, expression and flags keep the values a new link is
    // constructed with.
    addConnection(*node, namedConnection(call, 1));
    return call.none();
}

NATIVE(FactoryNumeric_addConnection2) {
    NativeCall call(bridge, sp, handles);
    IFactoryNumericNode* node = numericNode(call);
    // Every argument is read before the node changes: a failing one leaves the list as it was.
    std::unique_ptr<IPinConnectionLink> link = namedConnection(call, 1);
    // Slots 5 to 8 follow the four names read by namedConnection and replace the values the new
    // link started with.
    link->m_scaleBy = call.f(5);
    link->m_offsetBy = call.f(6);
    link->m_expression = call.string(7);
    // The script has only signed ints, so the bits are carried over unchanged: -1 sets all 32
    // flags.
    link->m_connFlags = uint32_t(call.i(8));
    addConnection(*node, std::move(link));
    return call.none();
}

#undef NATIVE

namespace {

using Path = IFactoryPath2dNode;
using Numeric = IFactoryNumericNode;

// Each row gives the class, the script name, the number of argument slots, the number of results
// and the function. The slot count includes the node in slot 0: getPt has 2 for node and index,
// and addConnection2 has 9 for slots 0 to 8. The result count is 1 where the body pushes a value
// and 0 where it returns none(). A body that starts reading another slot needs its row changed
// too.
const NativeInterface::NativeSpec kFactories[] = {
    {"com.orrindal.FactoryPath2d", "pause", 1, 0, Factory_pause<Path>},
    {"com.orrindal.FactoryPath2d", "resume", 1, 0, Factory_resume<Path>},
    {"com.orrindal.FactoryPath2d", "isPaused", 1, 1, Factory_isPaused<Path>},
    {"com.orrindal.FactoryPath2d", "getPt", 2, 1, FactoryPath2d_getPt},
    {"com.orrindal.FactoryPath2d", "getX", 2, 1, FactoryPath2d_getX},
    {"com.orrindal.FactoryPath2d", "getY", 2, 1, FactoryPath2d_getY},
    {"com.orrindal.FactoryPath2d", "getXf", 2, 1, FactoryPath2d_getXf},
    {"com.orrindal.FactoryPath2d", "getYf", 2, 1, FactoryPath2d_getYf},
    {"com.orrindal.FactoryPath2d", "getNumSegments", 1, 1, FactoryPath2d_getNumSegments},
    {"com.orrindal.FactoryPath2d", "getNumPathSegments", 1, 1, FactoryPath2d_getNumPathSegments},
    {"com.orrindal.FactoryPath2d", "getNumPoints", 1, 1, FactoryPath2d_getNumPoints},
    {"com.orrindal.FactoryPath2d", "setXY", 4, 0, FactoryPath2d_setXY},
    {"com.orrindal.FactoryPath2d", "setXYDuration", 5, 0, FactoryPath2d_setXYDuration},
    {"com.orrindal.FactoryPath2d", "setSegmentDuration", 3, 0, FactoryPath2d_setSegmentDuration},
    {"com.orrindal.FactoryPath2d", "getSegmentDuration", 2, 1, FactoryPath2d_getSegmentDuration},
    {"com.orrindal.FactoryPath2d", "setStopAtPathPoint", 2, 0, FactoryPath2d_setStopAtPathPoint},
    {"com.orrindal.FactoryPath2d", "getStopAtPathPoint", 1, 1, FactoryPath2d_getStopAtPathPoint},
    {"com.orrindal.FactoryPath2d", "setDuration", 2, 0, FactoryPath2d_setDuration},
    {"com.orrindal.FactoryPath2d", "getDuration", 1, 1, FactoryPath2d_getDuration},
    {"com.orrindal.FactoryPath2d", "getCurrentValue", 1, 1, FactoryPath2d_getCurrentValue},
    {"com.orrindal.FactoryPath2d", "getCurrentTime", 1, 1, FactoryPath2d_getCurrentTime},
    {"com.orrindal.FactoryPath2d", "setCurrentTime", 2, 0, FactoryPath2d_setCurrentTime},
    {"com.orrindal.FactoryPath2d", "insertPoint", 4, 0, FactoryPath2d_insertPoint},
    {"com.orrindal.FactoryPath2d", "removePoint", 2, 0, FactoryPath2d_removePoint},
    {"com.orrindal.FactoryPath2d", "removeAllPoints", 1, 0, FactoryPath2d_removeAllPoints},
    {"com.orrindal.FactoryPath2d", "getNumConnections", 1, 1, Factory_getNumConnections<Path>},
    {"com.orrindal.FactoryPath2d", "getConnection", 2, 1, Factory_getConnection<Path>},
    {"com.orrindal.FactoryPath2d", "_addConnectionObj", 2, 0, Factory__addConnectionObj<Path>},
    {"com.orrindal.FactoryPath2d", "_removeConnection", 2, 0, Factory__removeConnection<Path>},
    {"com.orrindal.FactoryPath2d", "_removeAllConnections", 1, 0, Factory_removeAllConnections<Path>},

    {"com.orrindal.FactoryNumeric", "pause", 1, 0, Factory_pause<Numeric>},
    {"com.orrindal.FactoryNumeric", "resume", 1, 0, Factory_resume<Numeric>},
    {"com.orrindal.FactoryNumeric", "isPaused", 1, 1, Factory_isPaused<Numeric>},
    {"com.orrindal.FactoryNumeric", "getStartVal", 1, 1, FactoryNumeric_getStartVal},
    {"com.orrindal.FactoryNumeric", "getEndVal", 1, 1, FactoryNumeric_getEndVal},
    {"com.orrindal.FactoryNumeric", "setStartVal", 2, 0, FactoryNumeric_setStartVal},
    {"com.orrindal.FactoryNumeric", "setEndVal", 2, 0, FactoryNumeric_setEndVal},
    {"com.orrindal.FactoryNumeric", "setDuration", 2, 0, FactoryNumeric_setDuration},
    {"com.orrindal.FactoryNumeric", "getDuration", 1, 1, FactoryNumeric_getDuration},
    {"com.orrindal.FactoryNumeric", "getCurrentValue", 1, 1, FactoryNumeric_getCurrentValue},
    {"com.orrindal.FactoryNumeric", "getCurrentTime", 1, 1, FactoryNumeric_getCurrentTime},
    {"com.orrindal.FactoryNumeric", "addConnection", 5, 0, FactoryNumeric_addConnection},
    {"com.orrindal.FactoryNumeric", "addConnection2", 9, 0, FactoryNumeric_addConnection2},
    {"com.orrindal.FactoryNumeric", "removeAllConnections", 1, 0, Factory_removeAllConnections<Numeric>},
    {"com.orrindal.FactoryNumeric", "getNumConnections", 1, 1, Factory_getNumConnections<Numeric>},
    {"com.orrindal.FactoryNumeric", "getConnection", 2, 1, Factory_getConnection<Numeric>},
    {"com.orrindal.FactoryNumeric", "_addConnectionObj", 2, 0, Factory__addConnectionObj<Numeric>},
    {"com.orrindal.FactoryNumeric", "_removeConnection", 2, 0, Factory__removeConnection<Numeric>},
};

} // namespace

} // namespace uinatives

// The row count is taken from the array itself, so a new native needs only its row in the table.
void NativeInterface::initClassDefsMainFactoriesAndBehaviors() {
    addNatives(uinatives::kFactories, std::size(uinatives::kFactories));
    uinatives::addBehaviorNatives(*this);
}
