/*
 * Builds and plays a timeline whose content sits in a few named child groups. Inserting a node
 * routes it by type to its group, and an audio track gets a new sequence to hold it. Activation
 * resets the clock and then activates the children; each update moves the clock and passes the
 * traversal on when time has advanced or playing has just started. The finished flag is set when
 * the completion notice goes out, and deactivation reads it to decide whether to report an abort
 * instead. Nodes created here are added through the scene's command manager when there is one.
 */
#include "AppFramework/Framework/Timelines/ITimeline.h"

#include <cstdio>

#include "AppFramework/Framework/Files/GlobalNodeReferences.h"
#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/IPinConnectionsNode.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/SceneGraph/ISGSelection.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Timelines/IActorTransitions.h"
#include "AppFramework/Framework/Timelines/ISequence.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"

namespace {

// These numbers are compared with GetType and also passed to the node factory, so they have to
// agree with the types that both use.
constexpr tSceneNodeType kTimelineSequenceType = 6;
constexpr tSceneNodeType kTimelineTrackType = 20;
constexpr tSceneNodeType kTimelinePauseType = 57;
constexpr tSceneNodeType kTimelineTransitionsType = 63;
constexpr tSceneNodeType kTimelineConnectionsType = 74;

// A node without a name yields an empty string, which lets the log lines use the result unchecked.
QXString<char> nameOf(const ISceneGNode* node) {
    return node->GetName() != nullptr ? *node->GetName() : QXString<char>();
}

} // namespace

ITimeline::ITimeline(const char* name) : MGroup(name) {}

ITimeline::ITimeline(const ITimeline& other)
    : MGroup(other), MTimebasedNode(other), m_finished(other.m_finished) {}

const ISceneGNodeClassDescription& ITimeline::GetClassInfoS() {
    return NodeClasses::ITimeline;
}

ISceneGNode* ITimeline::Clone() const {
    auto* copy = new ITimeline(*this);
    // Children are removed first so that the clone holds exactly those cloneChildren gives it.
    copy->RemoveChildren();
    cloneChildren(copy);
    return copy;
}

// This name and the three below are looked up once and then kept as unique strings, which allows
// OnChildNotification to compare names by pointer.
const QXString<char>* ITimeline::AudioTracksName() {
    static const QXString<char>* const name = UniqueString::Get("_Audio Tracks");
    return name;
}

const QXString<char>* ITimeline::ActorTransitionsName() {
    static const QXString<char>* const name = UniqueString::Get("_Actor Transitions");
    return name;
}

const QXString<char>* ITimeline::MarkersName() {
    static const QXString<char>* const name = UniqueString::Get("_Markers");
    return name;
}

const QXString<char>* ITimeline::AudioPinConnectionsName() {
    static const QXString<char>* const name = UniqueString::Get("_AudioPinConnections");
    return name;
}

void ITimeline::Visit(IVisitor& visitor) {
    visitor.Visit_ITimeline(*this);
}

void ITimeline::Write(Storage& out) {
    MGroup::Write(out);
}

void ITimeline::Read(FileBase* file, Storage& in) {
    RemoveChildren();
    MGroup::Read(file, in);
}

void ITimeline::Dump(int indent) {
    MGroup::Dump(indent + 1);
}

bool ITimeline::Validate() {
    MGroup::Validate();
    return true;
}

// Gives null both when no such child is found and when the node found has no group interface, so
// callers have one case to handle.
MGroup* ITimeline::structuralGroup(const QXString<char>* name) {
    static const QXString<char>* const groupClass = UniqueString::Get("MGroup");
    ISceneGNode* found = MGroup::SearchForDescendant(1, name, groupClass, false, false);
    return found != nullptr ? found->GetGroupInterface() : nullptr;
}

bool ITimeline::addByCommand(ISceneGNode* node, MGroup* parent) {
    auto* scene = dynamic_cast<ISceneGraph*>(GetFileBase());
    ISGMgr* manager = scene != nullptr ? scene->GetSGMgr() : nullptr;
    // Without a manager the node goes through the parent's InsertChild, which for the timeline
    // itself means the checks in validChildType apply.
    if (manager == nullptr)
        return parent->InsertChild(node, -1);
    ISGSelection selection;
    selection.Add(node);
    // A command that ran is not enough: the node must really have become a child of the parent.
    // Callers rely on this to decide whether they still have to delete it.
    return manager->Execute(manager->CreateAddCommand(selection, parent, -1, true)) &&
           parent->IsNodeADirectChild(node);
}

// Children.

bool ITimeline::validChildType(ISceneGNode* node, MGroup** target) {
    *target = nullptr;
    if (node == nullptr)
        return false;
    switch (node->GetType()) {
    // For an audio track this is more than a question: it creates a sequence and adds it to the
    // audio group before the track itself is placed. Each call with a track therefore leaves one
    // more sequence behind.
    case kTimelineTrackType: {
        MGroup* tracks = structuralGroup(AudioTracksName());
        if (tracks == nullptr)
            return false;
        char name[1024];
        // The number is the count of sequences already there, so the first is "Track 0" and, with
        // two present, the next is "Track 2".
        std::snprintf(name, sizeof(name), "Track %u", static_cast<unsigned>(tracks->GetNumChildren()));
        ISceneGNode* created =
            NodeRuntimeHost::installed().GetNodeFactory().CreateNode(kTimelineSequenceType, name);
        auto* sequence = dynamic_cast<ISequence*>(created);
        // The cast fails for null as well as for a node of another class; deleting null is
        // harmless, so one branch covers both.
        if (sequence == nullptr) {
            delete created;
            return false;
        }
        sequence->SetSeqFlags(sequence->GetSeqFlags() | ISequence::kExactTiming);
        if (!addByCommand(sequence, tracks)) {
            // The sequence is deleted only if it has no parent, since after a partly successful
            // add it belongs to the group that holds it.
            if (sequence->GetParent() == nullptr)
                delete sequence;
            return false;
        }
        *target = sequence;
        return true;
    }
    case kTimelineSequenceType: {
        MGroup* group = node->GetGroupInterface();
        // An empty sequence is refused, because its children are what decide where it goes.
        if (group == nullptr || group->GetNumChildren() == 0)
            return false;
        bool anyTrack = false;
        for (ISceneGNode* child : group->GetChildren()) {
            const tSceneNodeType type = child->GetType();
            // One child that is neither a pause nor a track makes the whole sequence unacceptable.
            // A pause with a track is routed to the audio group.
            if (type != kTimelinePauseType && type != kTimelineTrackType)
                return false;
            anyTrack = anyTrack || type == kTimelineTrackType;
        }
        // A sequence of pauses only goes into the timeline itself, and so does one whose group is missing.
        *target = anyTrack ? structuralGroup(AudioTracksName()) : nullptr;
        return true;
    }
    case kTimelineTransitionsType:
        *target = structuralGroup(ActorTransitionsName());
        return true;
    case kTimelineConnectionsType:
        // InsertChild asks this only from three children on, so by that way the connections node
        // is accepted as the fourth child and refused later. The target stays null, meaning the
        // timeline.
        return GetNumChildren() <= 3;
    default:
        return false;
    }
}

bool ITimeline::InsertChild(ISceneGNode* node, int index) {
    // With 0, 1 or 2 children present the node goes in unchecked, so it is the first three
    // children that bypass the routing. This lets the structural groups be put in place before
    // validChildType searches for them.
    if (GetNumChildren() <= 2)
        return MGroup::InsertChild(node, index);
    MGroup* target = nullptr;
    if (!validChildType(node, &target))
        return false;
    if (target == nullptr || target == this)
        return MGroup::InsertChild(node, index);
    return target->InsertChild(node, index);
}

// Lip sync.

IPinConnectionsNode* ITimeline::CreateAudioConnections() {
    ISceneGNode* created = NodeRuntimeHost::installed().GetNodeFactory().CreateNode(
        kTimelineConnectionsType, AudioPinConnectionsName()->c_str());
    auto* connections = dynamic_cast<IPinConnectionsNode*>(created);
    if (connections == nullptr) {
        delete created;
        return nullptr;
    }
    if (!addByCommand(connections, this)) {
        // The node is freed here only while nobody has taken it as a child.
        if (connections->GetParent() == nullptr)
            delete connections;
        return nullptr;
    }
    return connections;
}

void ITimeline::AddLipSyncConnections(ISequence* sequence, ISceneGNode* actor) {
    if (sequence == nullptr || actor == nullptr)
        return;
    static const QXString<char>* const mouth = UniqueString::Get("Mouth");
    IPinPackage* pins = actor->GetPinPackage();
    IPin* mouthPin = pins != nullptr ? pins->GetPin(mouth) : nullptr;
    // The pin is checked before the connections node is looked up or created, so an actor without
    // a mouth does not cause one to be added.
    if (mouthPin == nullptr)
        return;
    auto* connections = dynamic_cast<IPinConnectionsNode*>(GetChildNamed(AudioPinConnectionsName()));
    if (connections == nullptr)
        connections = CreateAudioConnections();
    if (connections == nullptr)
        return;
    // The new link is appended to a local list that is handed back as a whole at the end, which
    // keeps the links already present.
    IPinConnectionLinkList list(connections->GetInitialConnections());

    QXString<char> actorPath;
    connections->GetRelativePath(actorPath, actor);
    QXString<char> globalText;
    if (auto* owner = dynamic_cast<ISceneGraph*>(sequence->GetSceneOrAssetBag())) {
        // An actor known to the scene's global references is addressed by that name in place of a
        // path. For a reference called "Hero" the text becomes "G Hero".
        const QXString<char> referenced = owner->GetGlobalReferences().GetReferencedName(actor, nullptr);
        if (!referenced.empty()) {
            char text[100];
            std::snprintf(text, sizeof(text), "%s %s", "G", referenced.c_str());
            globalText = text;
        }
    }

    ISceneGNode* track = nullptr;
    // The track found serves only as proof that the sequence has one. The link itself is made from
    // the sequence's path.
    for (ISceneGNode* child : sequence->GetChildren())
        if (child->GetType() == kTimelineTrackType) {
            track = child;
            break;
        }
    if (track == nullptr)
        return;

    QXString<char> sequencePath;
    connections->GetRelativePath(sequencePath, sequence);
    auto* link = new IPinConnectionLink();
    // The source is everything directly named by the pattern: a sequence path "A.B" gives "A.B.*",
    // relative to the connections node.
    link->m_fromNodeName = UniqueString::Get(sequencePath + ".*");
    link->m_fromPinPropName = UniqueString::Get("MouthPos");
    link->m_toNodeName = UniqueString::Get(globalText.empty() ? actorPath : globalText);
    link->m_toPinPropName = mouthPin->m_name != nullptr ? mouthPin->m_name : UniqueString::GetEmpty();
    if (!globalText.empty())
        link->ToCode(globalText);
    list.Add(link);
    connections->SetInitialConnections(list, true);
}

// Clock, pause and finishing.

void ITimeline::pauseOrResumeChildren(bool pause) {
    // The calls name MTimebasedNode explicitly, so they act on each child's clock and bypass any
    // override of Pause or Resume in the child's class.
    if (MGroup* tracks = structuralGroup(AudioTracksName()))
        for (ISceneGNode* child : tracks->GetChildren())
            if (child->GetType() == kTimelineSequenceType)
                if (auto* sequence = dynamic_cast<ISequence*>(child))
                    pause ? sequence->MTimebasedNode::Pause() : sequence->MTimebasedNode::Resume();
    if (MGroup* transitions = structuralGroup(ActorTransitionsName()))
        for (ISceneGNode* child : transitions->GetChildren())
            if (child->GetType() == kTimelineTransitionsType)
                if (auto* node = dynamic_cast<IActorTransitions*>(child))
                    pause ? node->MTimebasedNode::Pause() : node->MTimebasedNode::Resume();
}

void ITimeline::Pause() {
    MTimebasedNode::Pause();
    pauseOrResumeChildren(true);
}

void ITimeline::Resume() {
    MTimebasedNode::Resume();
    pauseOrResumeChildren(false);
}

void ITimeline::UpdateTraversal(const IUpdateContext& ctx) {
    if (m_pauseState == kPaused)
        return;
    const float before = GetCurrentTime();
    const bool started = onUpdateTraversal(ctx.m_time);
    // Advancing the clock may itself pause the timeline, so the state is asked again before the
    // children see this update.
    if (m_pauseState == kPaused)
        return;
    const float after = GetCurrentTime();
    // At the start the time can be the same before and after the call, so the started flag is
    // needed to let the first update through to the children.
    if (started || after != before)
        MGroup::UpdateTraversal(ctx);
}

void ITimeline::onActiveTraversal(bool active) {
    const QXString<char> name = nameOf(this);
    if (active) {
        QX_LOG(AppLog::kDebug, "RT", "ITimeline", "onActiveTraversal",
               "========== Timeline Activated: " << name << " ================");
        // The flag, pause state and clock are reset before the start is requested and the children
        // are activated, so nothing of an earlier run shows through.
        m_finished = false;
        m_pauseState = kRunning;
        m_currentTime = m_startTime = 0.0f;
        RequestStart();
        MGroup::onActiveTraversal(true);
        return;
    }
    // An abort is reported only if the end was not reported already and the count of awaited
    // finishes is not zero.
    if (!m_finished && GetSyncFinishedCnt() != 0) {
        QX_LOG(AppLog::kDebug, "RT", "ITimeline", "onActiveTraversal",
               "==> Timeline Sending kTaskFinishedReason_Aborted: " << name << " ================");
        // The base version is called by name because the override in this class would mark the
        // timeline finished and report completion instead of an abort.
        ISceneGNode::initiateTaskFinishedNotification(kTaskFinishedReason_Aborted, GetOnFinishedDelegate());
    }
    QX_LOG(AppLog::kDebug, "RT", "ITimeline", "onActiveTraversal",
           "========== Timeline DEActivatd: " << name << " ================");
    MGroup::onActiveTraversal(false);
}

bool ITimeline::initiateTaskFinishedNotification(TaskFinishedReason, const QXString<char>& delegate) {
    // Set before anyone is told, so that listeners read the finished property as true and a
    // deactivation caused by them does not send an abort as well. The reason passed in is ignored.
    m_finished = true;
    onPropertyChanged(&g_PropDef_Finished);
    return ISceneGNode::initiateTaskFinishedNotification(kTaskFinishedReason_Completed, delegate);
}

void ITimeline::OnChildNotification(ChildNotification& n) {
    const bool task = n.m_code == ChildNotification::kTaskUnderWay ||
                      n.m_code == ChildNotification::kTaskAborted ||
                      n.m_code == ChildNotification::kTaskFinished;
    // Task notices from the markers group end here, so markers cannot influence when the timeline
    // counts as finished. Comparing names by pointer requires both to be unique strings.
    if (task && n.m_sender != nullptr && IsNodeADirectChild(n.m_sender) &&
        n.m_sender->GetGroupInterface() != nullptr && n.m_sender->GetName() == MarkersName())
        return;
    MGroup::OnChildNotification(n);
}

// Properties.

unsigned int ITimeline::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (info == &g_PropDef_Finished) {
        out.emplace_back(nullptr, info, IVariant(m_finished));
        return 1;
    }
    if (info == &g_PropDef_SendOnFinished) {
        out.emplace_back(nullptr, info, IVariant(DoesSendOnFinished()));
        return 1;
    }
    return MGroup::Get(info, out, as);
}

unsigned int ITimeline::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (it != end && it->info == &g_PropDef_SendOnFinished) {
        if (it->value.toBool())
            m_subclassWord |= kSendsOnFinished;
        else
            m_subclassWord &= static_cast<uint16_t>(~kSendsOnFinished);
        // The entry is consumed by moving the iterator past it. Other properties go to the base
        // with the iterator untouched.
        ++it;
        return 1;
    }
    return MGroup::Set(it, end);
}

bool ITimeline::Get(VDictionary& out, bool all) {
    GetProp(GetClassInfoS().m_props, out, all);
    return MGroup::Get(out, all);
}

bool ITimeline::Set(const VDictionary& in) {
    SetProp(GetClassInfoS().m_props, in);
    return MGroup::Set(in);
}
