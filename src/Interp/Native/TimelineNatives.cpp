// The natives of com.orrindal.Sequence, com.orrindal.Timeline and com.orrindal.Timeline2: pausing and resuming
// these nodes, loops and hold counts of a sequence, lip sync of a timeline, and building an event timeline at
// run time (controllers, property-change, interpolation and audio events, pin connections). The receiver
// handle (slot 0) names the node. The time markers are not kept by these timelines: their natives answer fixed
// values.
#include <cstring>
#include <memory>

#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/SceneGraph/IPinConnection.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/SceneGraph/ISGSelection.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "AppFramework/Framework/Timelines/IAudioTrackGroup.h"
#include "AppFramework/Framework/Timelines/ISequence.h"
#include "AppFramework/Framework/Timelines/ITimeline.h"
#include "AppFramework/Framework/Timelines/ITimeline2.h"
#include "AppFramework/Framework/Timelines/TLConnectionEvents.h"
#include "AppFramework/Framework/Timelines/Timeline2Builder.h"
#include "Interp/Classes/JObject.h"
#include "Interp/Native/NativeCall.h"
#include "Interp/Native/SceneNatives.h"
#include "Utils/Text/UniqueString.h"

namespace scenenatives {

namespace {

// The natives use the result without a null test, so they depend on resolve to fail the call for a
// bad handle; resolveOrNull is for arguments that may be missing. timelineNode and eventTimeline
// follow the same rule.
ISequence* sequenceNode(const NativeCall& call) {
    return call.resolve<ISequence>(0);
}
ITimeline* timelineNode(const NativeCall& call) {
    return call.resolve<ITimeline>(0);
}
ITimeline2* eventTimeline(const NativeCall& call) {
    return call.resolve<ITimeline2>(0);
}

const QXString<char>* fieldName(const char* name) {
    return UniqueString::Get(name);
}

// The controller of the path in the event object's "m_ctrlrPath" (null for a null path or none found).
TLEventController* controllerOfField(const NativeCall& call, ITimeline2& timeline, uint32_t event) {
    // The flag separates a null path, which gives no controller, from an empty one, which is still
    // looked up.
    bool isNull = false;
    const QXString<char> path = call.stringAt(call.field(event, fieldName("m_ctrlrPath")), isNull);
    return isNull ? nullptr : timeline.GetController(path);
}

// Pin names are compared by address, not by text, so `pinName` must come from UniqueString::Get. A
// string with the same letters held elsewhere would not match.
bool hasController(ITimeline2& timeline, const ISceneGNode* node, const QXString<char>* pinName) {
    for (const TLEventController* controller : timeline.Controllers())
        if (controller != nullptr && controller->GetNode() == node && controller->GetPropName() == pinName)
            return true;
    return false;
}

// One side of a pin connection built from a controller: the path from the timeline to its node (".*" after an
// audio-track group's mouth position, which every take of the group sends) and the qualified pin name.
bool connectionSide(ITimeline2& timeline, TLEventController& controller, QXString<char>& path,
                    QXString<char>& pin) {
    // On failure `path` and `pin` are left as they were; connectionSide fails when the controller
    // has no node or its node no pin package.
    ISceneGNode* node = controller.GetNode();
    IPinPackage* package = node != nullptr ? node->GetPinPackage() : nullptr;
    if (package == nullptr)
        return false;
    timeline.GetRelativePath(path, node);
    // Here the text is compared, unlike in hasController, because this array is not an interned
    // string.
    static const char kMouthPos[] = "MouthPos";
    if (dynamic_cast<IAudioTrackGroup*>(node) != nullptr && controller.GetPropName() != nullptr &&
        *controller.GetPropName() == kMouthPos)
        path += ".*";
    pin = package->GetQualifiedPinPropName(controller.GetPropName(), controller.GetPropInfo());
    return true;
}

} // namespace

#define NATIVE(name) uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

// com.orrindal.Sequence

NATIVE(Sequence_abort) {
    // The NativeCall wraps the bridge, stack position and handles of this one call. A native
    // returns what none or one of the push methods gives, and that choice must agree with the
    // result slots it is registered with.
    NativeCall call(bridge, sp, handles);
    sequenceNode(call)->Abort();
    return call.none();
}

NATIVE(Sequence_getNumLoops) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(sequenceNode(call)->GetNumberOfLoops());
}

NATIVE(Sequence_setNumLoops) {
    NativeCall call(bridge, sp, handles);
    sequenceNode(call)->SetNumberOfLoops(call.i(1));
    return call.none();
}

NATIVE(Sequence_getNumLoopsRemaining) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(sequenceNode(call)->GetLoopsRemaining());
}

NATIVE(Sequence_pause) {
    NativeCall call(bridge, sp, handles);
    // The cast makes the compiler look up Pause in MTimebasedNode instead of ISequence.
    // Sequence_resume does the same for Resume.
    static_cast<MTimebasedNode*>(sequenceNode(call))->Pause();
    return call.none();
}

NATIVE(Sequence_resume) {
    NativeCall call(bridge, sp, handles);
    static_cast<MTimebasedNode*>(sequenceNode(call))->Resume();
    return call.none();
}

NATIVE(Sequence_getHoldCount) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(sequenceNode(call)->GetHoldCount(call.i(1))));
}

NATIVE(Sequence_setHoldCount) {
    NativeCall call(bridge, sp, handles);
    // The count becomes unsigned on the way in and signed again in Sequence_getHoldCount, so a
    // count of -1 is passed on as 4294967295.
    sequenceNode(call)->SetHoldCount(call.i(1), uint32_t(call.i(2)));
    return call.none();
}

// com.orrindal.Timeline

NATIVE(Timeline_pause) {
    NativeCall call(bridge, sp, handles);
    timelineNode(call)->Pause();
    return call.none();
}

NATIVE(Timeline_resume) {
    NativeCall call(bridge, sp, handles);
    timelineNode(call)->Resume();
    return call.none();
}

NATIVE(Timeline_getTotalTime) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(timelineNode(call)->GetTotalTime()));
}

NATIVE(Timeline_addLipSyncConnections) {
    NativeCall call(bridge, sp, handles);
    ITimeline* timeline = timelineNode(call);
    // Only a sequence is connected; another node (or none) is left alone.
    auto* sequence = dynamic_cast<ISequence*>(call.resolveOrNull<ISceneGNode>(1));
    // The actor may be null and is passed on like that; a missing sequence is what prevents the
    // connection.
    ISceneGNode* actor = call.resolveOrNull<ISceneGNode>(2);
    if (sequence != nullptr)
        timeline->AddLipSyncConnections(sequence, actor);
    return call.none();
}

NATIVE(Timeline__getNumMarkers) {
    NativeCall call(bridge, sp, handles);
    // The result is not needed, but resolving the receiver makes a bad handle fail here as it does
    // in the other natives. The marker natives below do this for the same reason.
    timelineNode(call);
    return call.pushInt(0);
}

NATIVE(Timeline__setMarker) {
    NativeCall call(bridge, sp, handles);
    timelineNode(call);
    return call.pushBool(false);
}

NATIVE(Timeline__getMarker) {
    NativeCall call(bridge, sp, handles);
    timelineNode(call);
    // A fixed answer like the others, though it is true where its neighbours say false. None of
    // the arguments after the receiver is read or filled in.
    return call.pushBool(true);
}

NATIVE(Timeline__addMarker) {
    NativeCall call(bridge, sp, handles);
    timelineNode(call);
    return call.pushBool(false);
}

// com.orrindal.Timeline2

NATIVE(Timeline2_pause) {
    NativeCall call(bridge, sp, handles);
    eventTimeline(call)->Pause();
    return call.none();
}

NATIVE(Timeline2_resume) {
    NativeCall call(bridge, sp, handles);
    eventTimeline(call)->Resume();
    return call.none();
}

NATIVE(Timeline2_getTotalTime) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(eventTimeline(call)->GetTotalTime()));
}

NATIVE(Timeline2__getNumMarkers) {
    NativeCall call(bridge, sp, handles);
    eventTimeline(call);
    return call.pushInt(0);
}

NATIVE(Timeline2__setTimeMarkers) {
    NativeCall call(bridge, sp, handles);
    eventTimeline(call);
    return call.pushBool(false);
}

NATIVE(Timeline2__setMarker) {
    NativeCall call(bridge, sp, handles);
    eventTimeline(call);
    return call.pushBool(false);
}

NATIVE(Timeline2__getMarker) {
    NativeCall call(bridge, sp, handles);
    eventTimeline(call);
    return call.pushBool(true);
}

NATIVE(Timeline2__addMarker) {
    NativeCall call(bridge, sp, handles);
    eventTimeline(call);
    return call.pushBool(false);
}

NATIVE(Timeline2__addController) {
    NativeCall call(bridge, sp, handles);
    ITimeline2* timeline = eventTimeline(call);
    ISceneGNode* node = call.resolveOrNull<ISceneGNode>(1);
    // Interned because hasController compares addresses. The result below tests the node for null
    // first, since a controller without a node would otherwise match a null one.
    const QXString<char>* pinName = UniqueString::Get(call.string(2));
    NativeInterface::addController(pinName, timeline, node);
    // Whether the timeline has a controller for that pin now (the builder only looks one up).
    return call.pushBool(node != nullptr && hasController(*timeline, node, pinName));
}

NATIVE(Timeline2__addControllerPath) {
    NativeCall call(bridge, sp, handles);
    ITimeline2* timeline = eventTimeline(call);
    // A path names node and pin together, so no handle is resolved here, and the helper's own
    // result goes back to the script.
    return call.pushBool(NativeInterface::addControllerPath(call.string(1), timeline));
}

NATIVE(Timeline2__addAudioController) {
    NativeCall call(bridge, sp, handles);
    ITimeline2* timeline = eventTimeline(call);
    const QXString<char> name = call.string(1);
    // Until InsertChild succeeds, the new group belongs to this function and must be deleted on
    // each way out.
    Timeline2Builder builder(timeline);
    ISceneGNode* group = builder.AddNewAudioTrack(name.c_str());
    // The new group is kept under the timeline's audio root, so that it is neither lost nor leaked.
    ISceneGNode* root = group != nullptr ? timeline->GetAudioRootNode() : nullptr;
    // Null runs down the chain: no group gives no root, and no root gives no rootGroup. One test
    // below covers all three, and deleting a null group does nothing.
    MGroup* rootGroup = root != nullptr ? root->GetGroupInterface() : nullptr;
    if (rootGroup == nullptr || !rootGroup->InsertChild(group, -1)) {
        delete group;
        return call.pushInt(0);
    }
    // Comes after the insertion, so the timeline is not given a group that might still be deleted.
    // The script gets 0 on success and on failure alike.
    builder.AddPackagedNodeToTimeline(group, -1, QXString<char>(), 1);
    return call.pushInt(0);
}

NATIVE(Timeline2__addEventPropCh) {
    NativeCall call(bridge, sp, handles);
    ITimeline2* timeline = eventTimeline(call);
    // The class asked for is the loader's m_objectName; the event's own fields are then found by
    // name.
    const uint32_t event = call.object(1, call.machine().m_loader.m_objectName);
    const int32_t start = int32_t(call.field(event, fieldName("m_startTime")));
    const int32_t resource = int32_t(call.field(event, fieldName("m_variantResource")));
    // A missing controller is not reported until the variant handle has been resolved, so a dead
    // handle fails the call even when the path finds nothing.
    TLEventController* controller = controllerOfField(call, *timeline, event);
    // A handle never given out gives no value; a dead one or one of another kind fails the call.
    IVariant* value = resource != 0 ? call.resolveHandle<IVariant>(resource) : nullptr;
    if (start < 0 || controller == nullptr)
        return call.pushBool(false);
    const bool appended = Timeline2Builder(timeline).AppendPropChgEvent(controller, start, value) != nullptr;
    // The master list is rebuilt from the events, so it has to follow the append; when nothing was
    // appended there is nothing to rebuild.
    if (appended)
        timeline->BuildMasterEvtList();
    return call.pushBool(appended);
}

NATIVE(Timeline2__addEventInterp) {
    NativeCall call(bridge, sp, handles);
    ITimeline2* timeline = eventTimeline(call);
    const uint32_t event = call.object(1, call.machine().m_loader.m_objectName);
    const int32_t start = int32_t(call.field(event, fieldName("m_startTime")));
    // The element types are part of the request: times are ints, values are floats. All fields are
    // read before any is judged, so a missing field fails the call even if the start is negative.
    const JArray* times = call.arrayAt(call.field(event, fieldName("m_times")), Interpreter::kInt);
    const JArray* values = call.arrayAt(call.field(event, fieldName("m_values")), Interpreter::kFloat);
    const int32_t easeIn = int32_t(call.field(event, fieldName("m_easeInType")));
    const int32_t curve = int32_t(call.field(event, fieldName("m_bezCurveType")));
    const int32_t easeOut = int32_t(call.field(event, fieldName("m_easeOutType")));
    const float maxValue = call.floatFieldOf(event, fieldName("m_maxValue"));
    const float minValue = call.floatFieldOf(event, fieldName("m_minValue"));
    TLEventController* controller = controllerOfField(call, *timeline, event);
    // Both arrays need their four elements.
    if (times == nullptr || values == nullptr || times->m_length < 4 || values->m_length < 4 || start < 0 ||
        controller == nullptr)
        return call.pushBool(false);
    // Array data is kept as raw words, so the float's bits are copied out. A plain conversion
    // would turn the word of 1.0, 0x3F800000, into 1065353216.
    auto value = [values](uint32_t k) {
        float f;
        std::memcpy(&f, &values->m_data[k], sizeof f);
        return IVariant(f);
    };
    // The four values make two pairs: 0 to 1 for the intro, 2 to 3 for the outro. With times 0,
    // 500, 1500, 2000 the intro ends at 500 and the outro runs from 1500 to 2000. Element 0 of the
    // times is required but not read, since the event's position comes from m_startTime.
    Timeline2Builder::InterpData data;
    data.m_introEnd = int32_t(times->m_data[1]);
    data.m_introFrom = value(0);
    data.m_introTo = value(1);
    data.m_introEquation = easeIn;
    // Each curve type other than 0 and 1 shares mode 2, while m_curveStyle keeps the exact number:
    // a type of 5 gives mode 2 and style 5.
    data.m_segmentMode = curve == 0 ? 0 : (curve == 1 ? 1 : 2);
    data.m_curveStyle = curve;
    data.m_minValue = minValue;
    data.m_maxValue = maxValue;
    data.m_outroStart = int32_t(times->m_data[2]);
    data.m_outroEnd = int32_t(times->m_data[3]);
    data.m_outroFrom = value(2);
    data.m_outroTo = value(3);
    data.m_outroEquation = easeOut;
    Timeline2Builder(timeline).AppendPropInterpEvent(controller, start, data);
    timeline->BuildMasterEvtList();
    return call.pushBool(true);
}

NATIVE(Timeline2__addEventAudio) {
    NativeCall call(bridge, sp, handles);
    ITimeline2* timeline = eventTimeline(call);
    // Casting a null node gives null, so a missing node and a node of another type are handled
    // alike.
    auto* track = dynamic_cast<IAudioTrack2*>(call.resolveOrNull<ISceneGNode>(1));
    TLEventController* controller = timeline->GetController(call.string(2));
    const int32_t start = call.i(3);
    // The controller serves to name the group: its node has to be an audio track group, or nothing
    // is added.
    auto* group = controller != nullptr ? dynamic_cast<IAudioTrackGroup*>(controller->GetNode()) : nullptr;
    if (track == nullptr || group == nullptr || start < 0)
        return call.pushInt(0);
    // The script's own track stays where it is. The copy belongs to this function until a parent
    // takes it.
    ISceneGNode* copy = track->Clone();
    if (copy == nullptr)
        return call.pushInt(0);
    // The copy becomes the group's last child, by command when the scene has a command manager.
    auto* scene = dynamic_cast<ISceneGraph*>(timeline->GetFileBase());
    ISGMgr* manager = scene != nullptr ? scene->GetSGMgr() : nullptr;
    bool added = false;
    if (manager != nullptr) {
        ISGSelection selection;
        selection.Add(copy);
        // A command reported as done is not taken as proof; the copy must also be a direct child
        // of the group before an event is added for it.
        added = manager->Execute(manager->CreateAddCommand(selection, group, -1, true)) &&
                group->IsNodeADirectChild(copy);
    } else {
        added = group->InsertChild(copy, -1);
    }
    if (!added) {
        // A failed command may still have left the copy under some parent, which then owns it;
        // deleting it would leave that parent with a dangling child.
        if (copy->GetParent() == nullptr)
            delete copy;
        return call.pushInt(0);
    }
    Timeline2Builder(timeline).AppendPropChgEvent(controller, start, nullptr);
    return call.pushInt(0);
}

NATIVE(Timeline2__addPinConnection) {
    NativeCall call(bridge, sp, handles);
    ITimeline2* timeline = eventTimeline(call);
    const QXString<char> fromPath = call.string(1);
    const QXString<char> toPath = call.string(2);
    const int32_t start = call.i(3);
    const int32_t end = call.i(4);
    // Both controllers are created where missing before either pointer is fetched. The lookups
    // that follow also show whether creation worked, so its result is not used here.
    for (const QXString<char>* path : {&fromPath, &toPath})
        if (timeline->GetController(*path) == nullptr)
            NativeInterface::addControllerPath(*path, timeline);
    TLEventController* from = timeline->GetController(fromPath);
    TLEventController* to = timeline->GetController(toPath);
    QXString<char> outNode, outPin, inNode, inPin;
    // The null tests come first because connectionSide takes references. All checks are done
    // before the first `new`, so giving up leaks nothing, but controllers added above stay on the
    // timeline.
    if (from == nullptr || to == nullptr || start < 0 || !connectionSide(*timeline, *from, outNode, outPin) ||
        !connectionSide(*timeline, *to, inNode, inPin))
        return call.pushInt(0);
    auto* link = new IPinConnectionLink();
    link->SetOutput(outNode, outPin);
    link->SetInput(inNode, inPin);
    // The connection holds from `start` to `end` (-1: the timeline's end) on the "to" node's controller.
    const INodeRef target(to->GetNode());
    // Both events go on the "to" controller, as the connection drives that node's pin; the "from"
    // side appears in the link as a path and a pin name.
    auto* connection = new TLEvent_PinConnection(target, start);
    connection->AddConnection(link);
    // With an `end` of -1 and a total time of 5000 the connection ends at 5000; any other value is
    // used as given.
    auto* finish = new TLEvent_End(target, end == -1 ? int32_t(timeline->GetTotalTime()) : end);
    // The end event is tied to its start before either is added, so the controller receives a
    // complete pair.
    finish->LinkTo(connection);
    to->AddEvent(connection);
    to->AddEvent(finish);
    // Rebuilt once, after both events are in place, so the master list does not hold a start
    // without its end.
    timeline->BuildMasterEvtList();
    return call.pushInt(0);
}

#undef NATIVE

} // namespace scenenatives
