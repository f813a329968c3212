/*
 * Turns one timeline description into nodes and events of the scene that m_scene is assembling.
 * add() finds the parent, makes the timeline (inside a switch when it does not start by itself),
 * then its children and properties, and last its events, because events look up nodes by path.
 * Each event except a marker goes to a helper that checks it, builds it, puts it in the controller
 * for its node and property, and returns its end time in ms, or -1 for a fault. Those end times
 * give the timeline's length when the description sets none. Faults are gathered in m_scene rather
 * than thrown, so one bad event does not hide faults in the next.
 */
#include "CourseBuild/TimelineAssembler.h"

#include <algorithm>
#include <memory>

#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/IPinConnection.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/Timelines/AnimationEquations.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "AppFramework/Framework/Timelines/ITimeline2.h"
#include "AppFramework/Framework/Timelines/TLConnectionEvents.h"
#include "AppFramework/Framework/Timelines/TLPropEvents.h"
#include "AppFramework/Framework/Timelines/Timeline2Builder.h"
#include "CourseBuild/SceneAssembler.h"
#include "Utils/Text/UniqueString.h"

namespace coursebuild {

namespace {

using Animation::AnimationEquations;

// Pairs the text a description may give as "ease" with its equation. The table serves both the
// lookup in easeOf() and the list of names in the fault for an unknown easing, so a new entry here
// reaches both.
struct EaseName {
    const char* name;
    AnimationEquations equation;
};

// The easing equations by the names of their enumeration.
constexpr EaseName kEases[] = {
    {"Linear", AnimationEquations::Linear},
    {"QuadEaseOut", AnimationEquations::QuadEaseOut},
    {"QuadEaseIn", AnimationEquations::QuadEaseIn},
    {"QuadEaseInOut", AnimationEquations::QuadEaseInOut},
    {"QuadEaseOutIn", AnimationEquations::QuadEaseOutIn},
    {"ExpoEaseOut", AnimationEquations::ExpoEaseOut},
    {"ExpoEaseIn", AnimationEquations::ExpoEaseIn},
    {"ExpoEaseInOut", AnimationEquations::ExpoEaseInOut},
    {"ExpoEaseOutIn", AnimationEquations::ExpoEaseOutIn},
    {"CubicEaseOut", AnimationEquations::CubicEaseOut},
    {"CubicEaseIn", AnimationEquations::CubicEaseIn},
    {"CubicEaseInOut", AnimationEquations::CubicEaseInOut},
    {"CubicEaseOutIn", AnimationEquations::CubicEaseOutIn},
    {"QuartEaseOut", AnimationEquations::QuartEaseOut},
    {"QuartEaseIn", AnimationEquations::QuartEaseIn},
    {"QuartEaseInOut", AnimationEquations::QuartEaseInOut},
    {"QuartEaseOutIn", AnimationEquations::QuartEaseOutIn},
    {"QuintEaseOut", AnimationEquations::QuintEaseOut},
    {"QuintEaseIn", AnimationEquations::QuintEaseIn},
    {"QuintEaseInOut", AnimationEquations::QuintEaseInOut},
    {"QuintEaseOutIn", AnimationEquations::QuintEaseOutIn},
    {"CircEaseOut", AnimationEquations::CircEaseOut},
    {"CircEaseIn", AnimationEquations::CircEaseIn},
    {"CircEaseInOut", AnimationEquations::CircEaseInOut},
    {"CircEaseOutIn", AnimationEquations::CircEaseOutIn},
    {"SineEaseOut", AnimationEquations::SineEaseOut},
    {"SineEaseIn", AnimationEquations::SineEaseIn},
    {"SineEaseInOut", AnimationEquations::SineEaseInOut},
    {"SineEaseOutIn", AnimationEquations::SineEaseOutIn},
    {"ElasticEaseOut", AnimationEquations::ElasticEaseOut},
    {"ElasticEaseIn", AnimationEquations::ElasticEaseIn},
    {"ElasticEaseInOut", AnimationEquations::ElasticEaseInOut},
    {"ElasticEaseOutIn", AnimationEquations::ElasticEaseOutIn},
    {"BounceEaseOut", AnimationEquations::BounceEaseOut},
    {"BounceEaseIn", AnimationEquations::BounceEaseIn},
    {"BounceEaseInOut", AnimationEquations::BounceEaseInOut},
    {"BounceEaseOutIn", AnimationEquations::BounceEaseOutIn},
    {"BackEaseOut", AnimationEquations::BackEaseOut},
    {"BackEaseIn", AnimationEquations::BackEaseIn},
    {"BackEaseInOut", AnimationEquations::BackEaseInOut},
    {"BackEaseOutIn", AnimationEquations::BackEaseOutIn},
};

// Compares the whole name, case included: "QuadEaseOut" is found, "quadeaseout" is not. On false,
// out keeps the value the caller gave it.
bool easeOf(const std::string& name, AnimationEquations& out) {
    for (const EaseName& e : kEases)
        if (name == e.name) {
            out = e.equation;
            return true;
        }
    return false;
}

// Decides which properties can run over a time: addInterpolation() later reads both ends as floats
// to set the range. Types not listed here, such as kBool, fall to the default and are refused.
bool isNumeric(uint16_t valueType) {
    switch (valueType) {
    case IVariant::kChar:
    case IVariant::kInt16:
    case IVariant::kInt32:
    case IVariant::kDouble:
    case IVariant::kFloat32:
    case IVariant::kInt64:
        return true;
    default:
        return false;
    }
}

// Writes a time for fault texts, without trailing zeros: 2000 gives "2 s", 1250 gives "1.25 s" and
// 1005 gives "1.005 s".
std::string seconds(int32_t ms) {
    std::string s = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        // Adding 1000 keeps the leading zeros of the fraction: for a remainder of 5, "1005"
        // without its first digit is "005", where the bare number would read as .5.
        std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
        // The remainder is not zero here, so a digit other than '0' stops the loop before the text
        // runs empty.
        while (fraction.back() == '0')
            fraction.pop_back();
        s += "." + fraction;
    }
    return s + " s";
}

} // namespace

// Searches by identity: the same node pointer and the same property record. Two events on one
// property of one node therefore share a controller, while Location's members, each with its own
// record, get one each. A null info is a key like the others, which addConnection() uses when it
// finds no pin.
TLEventController* TimelineAssembler::controllerFor(ITimeline2& timeline, ISceneGNode* node,
                                                    const _data_member_info* info) {
    for (TLEventController* c : timeline.Controllers())
        if (c->GetNode() == node && c->GetPropInfo() == info)
            return c;
    auto* controller = new TLEventController(&timeline);
    controller->SetNode(node);
    controller->SetProperty(nullptr, info);
    // The controller gets the path from the timeline to the node besides the pointer itself, and
    // it is complete before it joins the timeline.
    QXString<char> path;
    timeline.GetRelativePath(path, node);
    controller->SetNodePath(path);
    timeline.AddController(controller);
    return controller;
}

// Sets the entries on a clone, then compares how many were taken and what the clone holds
// afterwards. This catches both a property the class refuses and a value the node would silently
// change to another.
bool TimelineAssembler::takes(ISceneGNode* node, const EventDesc& e, const std::string& property,
                              IPropertyList& entries) {
    // The value is tried on a copy, so that the node keeps the state the scene starts with.
    std::unique_ptr<ISceneGNode> copy(node->Clone());
    // A node that cannot be cloned cannot be tried, so its value is accepted unchecked.
    if (!copy)
        return true;
    // Set() gets its own list and iterators, so the caller's entries stay as they were for
    // keptInstead() and for the event built from them later.
    IPropertyList trial = entries;
    auto it = trial.begin();
    auto end = trial.end();
    const unsigned taken = copy->Set(it, end);
    // A full count only shows that the entries were accepted. keptInstead() then tells whether the
    // node holds another value than the one asked for; an empty text means that the value was
    // kept.
    if (taken == trial.size()) {
        const std::string kept = SceneAssembler::keptInstead(copy.get(), entries);
        if (kept.empty())
            return true;
        m_scene.fault(e.where + ".to", SceneAssembler::pathOf(node),
                      e.to.show() + ": the node would keep " + property + " at " + kept + " instead");
        return false;
    }
    // Taking nothing is reported as a property the class does not have. Taking only some of the
    // entries is reported as a wrong number of values, with the count the property does take.
    m_scene.fault(e.where + ".to", SceneAssembler::pathOf(node),
                  taken == 0 ? "a node of the class " + std::string(node->GetClassInfoV().m_name) +
                                   " does not take " + property
                             : e.to.show() + ": " + property + " takes " + std::to_string(taken) + " values");
    return false;
}

// Builds one interpolation of a single number. The checks all come before the event is created, so
// a fault leaves no half-made event on the timeline. A compound arrives here one member at a time
// from addPropertyEvent().
int32_t TimelineAssembler::addInterpolation(ITimeline2& timeline, const EventDesc& e, ISceneGNode* node,
                                            const _data_member_info* info, const DescValue* from,
                                            const DescValue& to) {
    const std::string path = SceneAssembler::pathOf(node);
    const std::string name = *info->name;
    if (!isNumeric(info->valueType) || info->kind == 5) {
        m_scene.fault(e.where + ".property", path, name + " is not a number and does not change over a time");
        return -1;
    }
    std::string why;
    // entriesFor() signals a value it cannot convert by an empty list, with the reason in why,
    // which ends the fault text.
    IPropertyList end = m_scene.entriesFor(info, to, why);
    if (end.empty()) {
        m_scene.fault(e.where + ".to", path, to.show() + ": " + name + " " + why);
        return -1;
    }
    // The start is the given "from" or else the value the node holds now, during assembly. Changes
    // that earlier events on the timeline would make are not looked up, so a second move that
    // should continue from the first needs its own "from". Reading the node must give exactly one
    // entry.
    IPropertyList start;
    if (from != nullptr) {
        start = m_scene.entriesFor(info, *from, why);
        if (start.empty()) {
            m_scene.fault(e.where + ".from", path, from->show() + ": " + name + " " + why);
            return -1;
        }
    } else if (node->Get(info, start, ISceneGNode::kValueAsHeld) != 1) {
        m_scene.fault(e.where + ".property", path, "the node does not tell its " + name + " to start from");
        return -1;
    }
    if (!takes(node, e, name, end))
        return -1;
    // Linear stands when no easing is named; easeOf() changes it only for a name it finds.
    AnimationEquations ease = AnimationEquations::Linear;
    if (!e.ease.empty() && !easeOf(e.ease, ease)) {
        std::string names;
        for (const EaseName& n : kEases)
            names += (names.empty() ? "" : ", ") + std::string(n.name);
        m_scene.fault(e.where + ".ease", path, "\"" + e.ease + "\": no easing of that name (" + names + ")");
        return -1;
    }
    // Both values are copied out first, because the start list is reused below as the event's
    // property list.
    const IVariant fromValue = start[0].value, toValue = end[0].value;
    auto* event = new TLEvent_PropInterp(INodeRef(node), e.at);
    // The event is made for one property: the list is cut to its first entry, and that entry is
    // pointed at the record the controller is looked up by. AddProperties() must come before the
    // next lines, which reach into element 0 of the event's end values and curves.
    start.resize(1);
    start[0].info = info;
    event->AddProperties(start);
    event->EditToProps()[0].value = toValue;
    TLEvent_PropInterp::BezCurveInfo& segment = event->Curves()[0];
    // Naming "Linear" gives the same result as naming nothing: one linear segment over the whole
    // time. With "QuadEaseOut" over 500 ms, the intro takes the 500 ms and the segment 0, so the
    // total is the same either way.
    if (e.ease.empty() || ease == AnimationEquations::Linear) {
        segment.m_mode = TLEvent_PropInterp::kLinear;
        segment.m_duration = e.over;
    } else {
        // The whole change is the eased intro; the curve after it takes no time and holds the end value.
        event->SetIntro(e.over, fromValue, toValue, ease);
        segment.m_duration = 0;
    }
    // The range needs its lower bound first, and a change may run downwards: from 300 to 100 gives
    // the range 100 to 300.
    const float a = fromValue.toFloat32(), b = toValue.toFloat32();
    event->SetRange(std::min(a, b), std::max(a, b));
    event->UpdateBezier();
    controllerFor(timeline, node, info)->AddEvent(event);
    // A change at 1000 over 500 ends at 1500, which add() compares with the timeline's length.
    return e.at + e.over;
}

// Chooses among three ways: a compound over a time is split into its members, a simple property
// over a time is interpolated, and anything without a time is set at once. Only the last needs no
// number, so texts and whole compounds can be set that way.
int32_t TimelineAssembler::addPropertyEvent(ITimeline2& timeline, const EventDesc& e) {
    ISceneGNode* node = m_scene.resolve(e.node);
    if (node == nullptr) {
        m_scene.fault(e.where + ".node", "", "\"" + e.node + "\": no node at that path");
        return -1;
    }
    const std::string path = SceneAssembler::pathOf(node);
    const _data_member_info* info = SceneAssembler::propertyFor(node, e.property);
    // A property may exist on the class and still be read-only, so the fault text keeps the two
    // cases apart.
    if (info == nullptr || (info->flags & _data_member_info::kSettable) == 0) {
        m_scene.fault(e.where + ".property", path,
                      info == nullptr ? "no property " + e.property
                                      : "the property " + e.property + " cannot be set");
        return -1;
    }
    if (e.over > 0 && info->subProps != nullptr) {
        // Each member of a compound in its own controller: [300, 200] or "300,200" for Location.
        std::vector<const _data_member_info*> members;
        // The member list ends with a null pointer and carries no count of its own.
        for (const _data_member_info** m = info->subProps; *m != nullptr; ++m)
            members.push_back(*m);
        // Takes a list as it is and cuts a text at its commas: "300,200" gives "300" and "200". An
        // empty piece counts too, so "300," gives two pieces, the second empty. Any other kind
        // leaves out empty. The result is true only when there is one piece for each member.
        auto split = [&](const DescValue& v, std::vector<DescValue>& out) {
            if (v.kind == DescValue::kList) {
                out = v.items;
            } else if (v.kind == DescValue::kText) {
                size_t start = 0;
                for (;;) {
                    const size_t comma = v.text.find(',', start);
                    DescValue piece;
                    piece.kind = DescValue::kText;
                    piece.text =
                        v.text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                    out.push_back(piece);
                    if (comma == std::string::npos)
                        break;
                    start = comma + 1;
                }
            }
            return out.size() == members.size();
        };
        std::vector<DescValue> to, from;
        if (!split(e.to, to) || (e.from && !split(*e.from, from))) {
            m_scene.fault(e.where, path,
                          e.property + " changes over a time member by member: give " +
                              std::to_string(members.size()) + " values for \"to\" (and \"from\")");
            return -1;
        }
        // The members share one start time and duration, so the end time of the last one holds for
        // the whole change.
        int32_t last = -1;
        for (size_t i = 0; i < members.size(); ++i) {
            // Once split() has succeeded, from and to have the same length as members, so i is in
            // range for all three. Without a "from", each member starts at the node's own value
            // for that member.
            last = addInterpolation(timeline, e, node, members[i], e.from ? &from[i] : nullptr, to[i]);
            if (last < 0)
                return -1;
        }
        return last;
    }
    if (e.over > 0)
        return addInterpolation(timeline, e, node, info, e.from ? &*e.from : nullptr, e.to);
    std::string why;
    // Here a compound is set as a whole, so entries may hold several values that go into one event
    // together.
    IPropertyList entries = m_scene.entriesFor(info, e.to, why);
    if (entries.empty()) {
        m_scene.fault(e.where + ".to", path, e.to.show() + ": the property " + e.property + " " + why);
        return -1;
    }
    if (!takes(node, e, e.property, entries))
        return -1;
    auto* event = new TLEvent_PropChange(INodeRef(node), e.at);
    event->AddProperties(entries);
    controllerFor(timeline, node, info)->AddEvent(event);
    return e.at;
}

// Makes the event that connects two pins and, when "until" is given, a second event that ends it.
// Ends that connectionEnds() refuses return -1 with no fault added here, so this relies on
// connectionEnds() to record it.
int32_t TimelineAssembler::addConnection(ITimeline2& timeline, const EventDesc& e) {
    SceneAssembler::ConnectionEnds ends;
    if (!m_scene.connectionEnds(e.connection, ends))
        return -1;
    // The event belongs to the controller of the pin it sets.
    ISceneGNode* target = m_scene.resolve(ends.toPath);
    // Stays null when the package has no pin of that name; the controller is then found by the
    // node alone, together with a null property.
    const _data_member_info* info = nullptr;
    if (IPin* pin = target->GetPinPackage()->GetPin(UniqueString::Get(QXString<char>(ends.toPin.c_str()))))
        info = pin->m_info;
    auto* event = new TLEvent_PinConnection(INodeRef(target), e.at);
    auto* link = new IPinConnectionLink;
    link->SetOutput(QXString<char>(ends.fromPath.c_str()), QXString<char>(ends.fromPin.c_str()));
    link->SetInput(QXString<char>(ends.toPath.c_str()), QXString<char>(ends.toPin.c_str()));
    // The two flags are independent bits, so a connection can be two-way and send on connect at
    // once.
    link->m_connFlags = (e.connection.twoWay ? IPinConnectionLink::kTwoWay : 0u) |
                        (e.connection.sendOnConnect ? IPinConnectionLink::kSendOnConnect : 0u);
    link->m_scaleBy = e.connection.scale;
    link->m_offsetBy = e.connection.offset;
    link->m_formatSpecifier = QXString<char>(e.connection.format.c_str());
    event->AddConnection(link);
    TLEventController* controller = controllerFor(timeline, target, info);
    controller->AddEvent(event);
    if (!e.until)
        return e.at;
    // The end event is tied to the connection by LinkTo() and sits in the same controller. A
    // connection at 1000 until 4000 returns 4000, so a timeline without a length lasts long enough
    // to disconnect it.
    auto* end = new TLEvent_End(INodeRef(target), *e.until);
    end->LinkTo(event);
    controller->AddEvent(end);
    return *e.until;
}

// Builds a group for the sound, puts the track in it, hangs the group below the timeline's audio
// root and then adds the event that switches the group to the track.
int32_t TimelineAssembler::addSound(ITimeline2& timeline, const EventDesc& e) {
    MGroup* audioRoot = timeline.GetAudioRootNode()->GetGroupInterface();
    const std::string where = e.where + ".sound";
    // Checked before anything is created, since the group takes the track name and would otherwise
    // share it with a sibling below the audio root.
    if (audioRoot->GetChildNamed(UniqueString::Get(QXString<char>(e.trackName.c_str()))) != nullptr) {
        m_scene.fault(e.where, SceneAssembler::pathOf(&timeline),
                      "two sounds with the track name \"" + e.trackName + "\" (give one a \"name\")");
        return -1;
    }
    Timeline2Builder builder(&timeline);
    ISceneGNode* group = builder.AddNewAudioTrack(e.trackName.c_str());
    ISceneGNode* track = NodeRuntimeHost::installed().GetNodeFactory().CreateNode(IAudioTrack2::kTrackType,
                                                                                  e.trackName.c_str());
    // The track must go in as the last child, after what the builder put in the group, because the
    // change event below selects the last child.
    group->GetGroupInterface()->InsertChild(track, -1);
    audioRoot->InsertChild(group, -1);
    timeline.RegisterWithFileBase(&m_scene.graph());
    if (!m_scene.attachSound(track, e.sound, where) ||
        !m_scene.applyProperties(track, e.trackProperties, e.where))
        return -1;
    // From its time the group plays the track (its last child) instead of the silence.
    builder.AppendPropChgEvent(controllerFor(timeline, group, &g_PropDef_ActiveAudioIndex), e.at, nullptr);
    // The length is read only after the sound is attached and the properties are applied. A sound
    // at 2000 that lasts 3500 ends at 5500. The cast fits because the node was created with
    // IAudioTrack2's own type.
    return e.at + int32_t(static_cast<IAudioTrack2*>(track)->GetLength());
}

// Works from the outside in: parent, optional switch, timeline, children, events, and the ending
// time last. A missing parent or a name already in use ends it before any node is made.
void TimelineAssembler::add(const TimelineDesc& desc) {
    ISceneGNode* parentNode = desc.parent.empty() ? m_scene.resolve("/") : m_scene.resolve(desc.parent);
    MGroup* parent = parentNode != nullptr ? parentNode->GetGroupInterface() : nullptr;
    if (parent == nullptr) {
        m_scene.fault(desc.where + ".parent", "",
                      "\"" + desc.parent +
                          "\": " + (parentNode == nullptr ? "no node at that path" : "not a group"));
        return;
    }
    ISceneGraphFactory& factory = NodeRuntimeHost::installed().GetNodeFactory();
    // The name to test is that of the node which will sit directly below the parent: "Intro" for a
    // timeline that starts by itself, "IntroSwitch" for one that does not.
    const std::string holderName = desc.autostart ? desc.name : desc.name + "Switch";
    if (parent->GetChildNamed(UniqueString::Get(QXString<char>(holderName.c_str()))) != nullptr) {
        m_scene.fault(desc.where + ".name", SceneAssembler::pathOf(parentNode),
                      "the node already has a child named \"" + holderName + "\"");
        return;
    }
    if (!desc.autostart) {
        // The switch starts on its first child, an empty group; a script's activate() of the timeline makes
        // the switch choose the timeline instead.
        ISceneGNode* holder = factory.CreateNode(ISwitchNode::ClassInfo.m_typeID, holderName.c_str());
        parent->InsertChild(holder, -1);
        // From here on parent is the switch, so the timeline below lands inside it, after "Idle".
        parent = holder->GetGroupInterface();
        parent->InsertChild(factory.CreateNode(MGroup::ClassInfo.m_typeID, "Idle"), -1);
    }
    auto* timeline =
        static_cast<ITimeline2*>(factory.CreateNode(ITimeline2::kTimelineType, desc.name.c_str()));
    parent->InsertChild(timeline, -1);
    parent->RegisterWithFileBase(&m_scene.graph());
    // The children come before the events, so that an event can name one of them as its node.
    m_scene.addChildren(desc.children, timeline);
    m_scene.applyProperties(timeline, desc.properties, desc.where);

    // Starts at 0, so the -1 of a failed event never becomes the latest end. The loop goes on
    // after a failure, and ok remembers it.
    int32_t last = 0;
    bool ok = true;
    for (const EventDesc& e : desc.events) {
        int32_t end = -1;
        switch (e.kind) {
        case EventDesc::kProperty:
            end = addPropertyEvent(*timeline, e);
            break;
        case EventDesc::kConnect:
            end = addConnection(*timeline, e);
            break;
        case EventDesc::kMarker: {
            auto* marker = new TLEvent_Marker;
            // A marker has no target node, so it skips controllerFor() and ends at the moment it
            // marks.
            marker->SetStartTime(e.at);
            timeline->Markers().AddEvent(marker);
            end = e.at;
            break;
        }
        case EventDesc::kSound:
            end = addSound(*timeline, e);
            break;
        }
        ok = ok && end >= 0;
        if (desc.length && end > *desc.length)
            m_scene.fault(e.where, SceneAssembler::pathOf(timeline),
                          "the event ends at " + seconds(end) + ", after the timeline's length of " +
                              seconds(*desc.length));
        last = std::max(last, end);
    }
    // A given length wins over the events: with events ending at 1500 and 5500 the timeline lasts
    // 5500, unless "length" says otherwise.
    const int32_t length = desc.length ? *desc.length : last;
    // The ending time is left unset after a failed event, whose end is unknown, and when the
    // length is 0, as for a timeline with neither events nor a length.
    if (ok && length > 0) {
        IPropertyList ending;
        ending.emplace_back(nullptr, &g_PropDef_EndingTime, IVariant(length));
        timeline->SetPropValues(ending);
    }
}

} // namespace coursebuild
