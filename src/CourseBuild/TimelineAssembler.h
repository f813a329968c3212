// TimelineAssembler: the event timelines (ITimeline2) of a scene description, made by SceneAssembler after
// the scene's nodes. Each timeline goes below its parent node (the content node unless the description names
// one); one that does not start with its scene sits in a switch node named "<name>Switch" after an empty
// group "Idle", which the switch starts on, until a script activates the timeline (activate() makes the
// switch choose it). Its events are grouped per target node and
// property in event controllers, as the timeline plays them:
// - a change sets the value at its time (TLEvent_PropChange);
// - a change "over" a time interpolates from its start value (the node's own value when none is given) to
//   its end value, linearly or along an easing equation (TLEvent_PropInterp); a compound such as Location
//   interpolates each of its members in a controller of its own, since compounds do not interpolate;
// - a connection connects two pins at its time and, with "until", disconnects them again at an end event
//   linked to it (TLEvent_PinConnection, TLEvent_End);
// - a marker marks a time (TLEvent_Marker, in the timeline's marker controller);
// - a sound plays from its time: an audio-track group below the timeline's "_Audio Tracks", holding the
//   silent pause and the track, and a change of the group's "Audio" to the track (as the timeline builder
//   makes them).
// The timeline lasts its "length", or else until its last event ends (a sound's end included).
#pragma once

#include <cstdint>
#include <string>

#include "AppFramework/Framework/Properties/IProperty.h"
#include "CourseBuild/SceneDescription.h"

class ISceneGNode;
class ITimeline2;
class TLEventController;

namespace coursebuild {

class SceneAssembler;

class TimelineAssembler {
public:
    explicit TimelineAssembler(SceneAssembler& scene) : m_scene(scene) {}

    // Makes the timeline, its children and its events; faults go to the scene assembler.
    void add(const TimelineDesc& desc);

private:
    // Each returns the time the event ends (ms), or -1 after recording a fault.
    int32_t addPropertyEvent(ITimeline2& timeline, const EventDesc& e);
    int32_t addInterpolation(ITimeline2& timeline, const EventDesc& e, ISceneGNode* node,
                             const _data_member_info* info, const DescValue* from, const DescValue& to);
    int32_t addConnection(ITimeline2& timeline, const EventDesc& e);
    int32_t addSound(ITimeline2& timeline, const EventDesc& e);
    // The controller of (node, property) on the timeline, made when there is none yet.
    TLEventController* controllerFor(ITimeline2& timeline, ISceneGNode* node, const _data_member_info* info);
    // Whether the node's class takes the entries (tried on a copy of the node, which is then dropped).
    bool takes(ISceneGNode* node, const EventDesc& e, const std::string& property, IPropertyList& entries);

    SceneAssembler& m_scene;
};

} // namespace coursebuild
