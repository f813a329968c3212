/*
 * Carries a sync point from its stored record to the release of the timeline. Activation finds the
 * enclosing timeline, binds the events to nodes by path and, while there are no links yet,
 * prepares one per selected child. Execute turns those links into live connections, holds the
 * timeline and fires the events. Each completion comes back as a write to the trigger property and
 * lowers a shared count, and the last one drops the connections and lifts the hold. Deactivation
 * stores missing paths before it lets the nodes go, so that the next activation can find them
 * again.
 */
#include "AppFramework/Framework/Timelines/ISyncPtGroup.h"

#include "AppFramework/Framework/Files/GlobalNodeReferences.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/Timelines/TLConnectionEvents.h"
#include "AppFramework/Framework/Timelines/TLPropEvents.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace {

// Flag of the completion links.
constexpr uint32_t kSyncLinkFlags = 4;

TLEvent_PropChange* propChange(timelineEvent* e) {
    return e->GetType() == timelineEvent::TLEvent_PropChange ? static_cast<TLEvent_PropChange*>(e) : nullptr;
}

// The type of the value decides how the child is found: a unique string or a plain string is taken
// as a name, anything else as a position, so an integer 2 asks for GetNthChild(2). A plain string
// is turned into its unique string first, because the lookup by name takes that pointer.
ISceneGNode* selectedChild(MGroup* group, const IVariant& value) {
    if (value.type() == IVariant::kUnstr)
        return group->GetChildNamed(value.toUnstr());
    if (value.type() == IVariant::kString)
        return group->GetChildNamed(UniqueString::Get(value.toString()));
    return group->GetNthChild(value.toInt32());
}

} // namespace

ISyncPtGroup::ISyncPtGroup(const char* name) : MGroup(name) {}

// The marker and timeline pointers are left at null, so destroying a copy cannot detach the marker
// that belongs to the source group.
ISyncPtGroup::ISyncPtGroup(const ISyncPtGroup& other)
    : MGroup(other), m_startingTime(other.m_startingTime), m_events(other.m_events),
      m_syncCountRemaining(other.m_syncCountRemaining) {}

ISyncPtGroup::~ISyncPtGroup() {
    // Connections go first, while the group they write to is still whole.
    releaseLiveConnections();
    m_events.onBeingRemoved(m_events.GetTL());
    // The marker refers back to this group and would otherwise keep a reference to a destroyed
    // node.
    if (m_marker != nullptr)
        m_marker->setNode(INodeRef(), nullptr);
}

const ISceneGNodeClassDescription& ISyncPtGroup::GetClassInfoS() {
    return NodeClasses::ISyncPtGroup;
}

ISceneGNode* ISyncPtGroup::Clone() const {
    auto* copy = new ISyncPtGroup(*this);
    // The copy starts without children whatever the base copy brought along, so cloneChildren
    // cannot produce duplicates.
    copy->MGroup::RemoveChildren();
    cloneChildren(copy);
    return copy;
}

// Records.

void ISyncPtGroup::Write(Storage& out) {
    MGroup::Write(out);
    // The version byte comes before the events because Read needs it to choose the layout. Any
    // change of order here has to be matched there.
    out << static_cast<unsigned char>(TimelineEvents::kCurrentVersion);
    m_events.Write(GetFileBase(), out);
    out << m_startingTime;
}

void ISyncPtGroup::Read(FileBase* file, Storage& in) {
    MGroup::Read(file, in);
    unsigned char version = 0;
    in >> version;
    // The version is checked before the events are read, since their layout depends on it.
    if (version < 1 || version > TimelineEvents::kCurrentVersion)
        throw IException(IException::kOutOfRange, "Sync-point group of an unknown version");
    m_events.Read(file, in, version);
    m_startingTime = 0;
    // Records before version 14 hold no starting time; a version 13 record therefore leaves it at
    // 0 and nothing more is taken from the storage.
    if (version >= 14)
        in >> m_startingTime;
}

void ISyncPtGroup::RegisterSharedResources(FileBase& file) {
    MGroup::RegisterSharedResources(file);
    m_events.RegisterSharedResources(file);
}

bool ISyncPtGroup::onPostLoadTraversal(const IInitContext& ctx) {
    m_events.onPostLoadTraversal();
    MGroup::onPostLoadTraversal(ctx);
    return true;
}

// Paths and targets.

ITimeline2* ISyncPtGroup::findTimeline() const {
    // The nearest enclosing timeline wins when timelines are nested, and a group outside of one
    // gets null.
    for (MGroup* p = GetParent(); p != nullptr; p = p->GetParent())
        if (p->GetType() == ITimeline2::kTimelineType)
            return dynamic_cast<ITimeline2*>(p);
    return nullptr;
}

void ISyncPtGroup::FetchRelativePath(const ITimeline2* timeline) {
    if (timeline == nullptr)
        return;
    for (timelineEvent* e : m_events.Events().events()) {
        // Other kinds of event, and changes without a node, keep the path they have.
        TLEvent_PropChange* change = propChange(e);
        if (change == nullptr || change->GetNode() == nullptr)
            continue;
        QXString<char> path;
        timeline->GetRelativePath(path, change->GetNode());
        change->SetTargetPath(path);
    }
}

void ISyncPtGroup::RefreshNodeRefs() {
    m_timeline = findTimeline();
    if (m_timeline == nullptr)
        return;
    auto* scene = dynamic_cast<ISceneGraph*>(m_timeline->GetScene());
    for (timelineEvent* e : m_events.Events().events()) {
        TLEvent_PropChange* change = propChange(e);
        if (change == nullptr)
            continue;
        const QXString<char>& path = change->GetTargetPath();
        ISceneGNode* node = nullptr;
        // A path with a global reference token is looked up in the scene's reference table,
        // because it does not describe a way through the tree below the timeline. Without a scene
        // such an event stays as it is.
        if (GlobalNodeReferences::ContainsGlobalRefToken(path)) {
            if (scene != nullptr)
                node = scene->GetGlobalReferences().GetReference(GlobalNodeReferences::ToUnstr(path));
        } else if (!path.empty()) {
            node = m_timeline->GetNodeFromPath(path);
        }
        // A failed lookup leaves the event's present node alone instead of clearing it.
        if (node != nullptr)
            change->setNode(INodeRef(node), nullptr);
    }
}

void ISyncPtGroup::releaseNodeRefs() {
    for (timelineEvent* e : m_events.Events().events()) {
        TLEvent_PropChange* change = propChange(e);
        // The path is worked out before the node is dropped, as it can't be computed afterwards. A
        // path already stored is kept, which also preserves global reference tokens.
        if (change != nullptr && change->GetTargetPath().empty() && change->GetNode() != nullptr &&
            m_timeline != nullptr) {
            QXString<char> path;
            m_timeline->GetRelativePath(path, change->GetNode());
            change->SetTargetPath(path);
        }
        e->setNode(INodeRef(), nullptr);
    }
}

// Returns a new link that the caller has to take over, or null when either side lacks its pin or
// the group has no parent. initConnectionSpecs puts the result into m_connectionLinks.
IPinConnectionLink* ISyncPtGroup::createPinLink(ISceneGNode* child) {
    if (child == nullptr || child->GetPinPackageIfAny() == nullptr || GetPinPackageIfAny() == nullptr)
        return nullptr;
    static const QXString<char>* const kCompleted = UniqueString::Get("Completed");
    static const QXString<char>* const kTrigger = UniqueString::Get("SyncFinishedTrigger");
    IPin* from = child->GetPinPackage()->GetPin(kCompleted);
    IPin* to = GetPinPackage()->GetPin(kTrigger);
    if (from == nullptr || to == nullptr)
        return nullptr;
    // Both paths are taken from the group's parent, the same node that Execute hands to Connect
    // for both ends. Changing the base in one place breaks the lookup in the other.
    ISceneGNode* base = GetParent();
    if (base == nullptr)
        return nullptr;
    QXString<char> childPath, groupPath;
    base->GetRelativePath(childPath, child);
    base->GetRelativePath(groupPath, this);
    auto* link = new IPinConnectionLink();
    link->m_connFlags = kSyncLinkFlags;
    link->SetOutput(childPath, child->GetPinPackage()->GetQualifiedPinPropName(kCompleted, from->m_info));
    link->SetInput(groupPath, GetPinPackage()->GetQualifiedPinPropName(kTrigger, to->m_info));
    return link;
}

void ISyncPtGroup::initConnectionSpecs() {
    m_syncCountRemaining = static_cast<int32_t>(m_events.Events().size());
    for (timelineEvent* e : m_events.Events().events()) {
        TLEvent_PropChange* change = propChange(e);
        if (change == nullptr)
            continue;
        // An event that RefreshNodeRefs could not bind gets one more try by path, since the target
        // is needed below to find its switch.
        if (change->GetNode() == nullptr && m_timeline != nullptr && !change->GetTargetPath().empty())
            change->setNode(INodeRef(m_timeline->GetNodeFromPath(change->GetTargetPath())), nullptr);
        change->SetHasTarget(true);
        ISceneGNode* target = change->GetNode();
        // Just the first property of an event is looked at: it must be the active index, and the
        // target must have pins, or there is no child whose completion could be awaited.
        if (change->GetProps().empty() || change->GetProps().front().info != &g_PropDef_ActiveIndex ||
            target == nullptr || target->GetPinPackageIfAny() == nullptr)
            continue;
        const IProperty& first = change->GetProps().front();
        // The property's own name takes precedence over the general name of its kind, so a pin
        // with a special name is found too.
        IPin* pin = target->GetPinPackage()->GetPin(first.name != nullptr ? first.name : first.info->name);
        auto* sw = pin != nullptr ? dynamic_cast<ISwitchNode*>(pin->GetNode()) : nullptr;
        if (sw == nullptr)
            continue;
        if (IPinConnectionLink* link = createPinLink(selectedChild(sw, first.value)))
            m_connectionLinks.Add(link);
    }
}

// Playing.

void ISyncPtGroup::releaseLiveConnections() {
    // Each entry is disconnected before its reference is released. The list is emptied at the end,
    // so a second call does nothing.
    for (IPinConnection* c : m_liveConnections) {
        c->Disconnect();
        SmartBody::release(c);
    }
    m_liveConnections.clear();
}

bool ISyncPtGroup::Execute(ITimeline2* timeline) {
    // The count starts afresh from the number of events on every run, whatever an earlier run left
    // behind.
    m_syncCountRemaining = static_cast<int32_t>(m_events.Events().size());
    m_events.SetTL(timeline);
    releaseLiveConnections();
    if (timeline != nullptr) {
        auto* graph = dynamic_cast<ISceneGraph*>(timeline->GetScene());
        ISGMgr* manager = graph != nullptr ? graph->GetSGMgr() : nullptr;
        auto* scene = dynamic_cast<ISceneGraph*>(timeline->GetSceneOrAssetBag());
        // The connections are made before the events fire, so a completion raised during the
        // firing already finds its way to the trigger. A connection that fails to connect is
        // released at once and never enters the live list.
        for (size_t i = 0; i < m_connectionLinks.size(); ++i) {
            auto* connection = new IPinConnection(manager, scene, *m_connectionLinks[i]);
            if (connection->Connect(GetParent(), GetParent()) == IPinConnection::kOk)
                m_liveConnections.push_back(connection);
            else
                SmartBody::release(connection);
        }
    }
    // The hold is set before the firing loop because the loop, or a completion that arrives during
    // it, may lift it again. Setting it afterwards would undo that release.
    if (timeline != nullptr && !m_events.Events().empty() && !m_liveConnections.empty())
        timeline->SetHaltSync(true);
    for (timelineEvent* e : m_events.Events().events()) {
        // An event without a node cannot be fired, so the hold is lifted rather than left waiting
        // for it.
        if (e->GetNode() != nullptr)
            e->Execute(timeline);
        else if (timeline != nullptr)
            timeline->SetHaltSync(false);
    }
    return m_syncCountRemaining > 0;
}

void ISyncPtGroup::completionArrived() {
    // The test uses the value before the decrement: with 3 awaited, the calls see 3, 2 and 1, and
    // the third one goes on to release the timeline.
    const int32_t before = m_syncCountRemaining--;
    if (before > 1)
        return;
    releaseLiveConnections();
    if (ITimeline2* tl = m_events.GetTL())
        tl->SetHaltSync(false);
}

void ISyncPtGroup::onActiveTraversal(bool active) {
    MGroup::onActiveTraversal(active);
    m_syncCountRemaining = 0;
    // The base class is deactivated first, and the nodes are released after it with the timeline
    // found at activation.
    if (!active) {
        releaseNodeRefs();
        return;
    }
    m_timeline = findTimeline();
    RefreshNodeRefs();
    // The links outlive deactivation and are built again only if the list is empty, so
    // reactivating the group does not add each link twice.
    if (m_connectionLinks.size() == 0)
        initConnectionSpecs();
}

void ISyncPtGroup::UpdateTraversal(const IUpdateContext& ctx) {
    MGroup::UpdateTraversal(ctx);
    // While nothing is awaited, the finished property is announced on every update, not just at
    // the moment the count reaches zero.
    if (m_syncCountRemaining <= 0)
        onPropertyChanged(&g_PropDef_Finished);
}

// Properties.

unsigned int ISyncPtGroup::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (info == &g_PropDef_Finished) {
        out.emplace_back(nullptr, info, IVariant(m_syncCountRemaining <= 0));
        return 1;
    }
    if (info == &g_PropDef_StartingTime) {
        out.emplace_back(nullptr, info, IVariant(m_startingTime));
        return 1;
    }
    if (info == &g_PropDef_SyncCtRemaining) {
        out.emplace_back(nullptr, info, IVariant(m_syncCountRemaining));
        return 1;
    }
    return MGroup::Get(info, out, as);
}

unsigned int ISyncPtGroup::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (it == end)
        return 0;
    const _data_member_info* info = it->info;
    if (info == &g_PropDef_StartingTime) {
        m_startingTime = it->value.toInt32();
        // The loop runs over a copy of the list, so changing an event's timing cannot disturb the
        // iteration. Each event gets the group's starting time.
        const std::vector<timelineEvent*> events = m_events.Events().events();
        for (timelineEvent* e : events)
            m_events.ChangeEventTiming(e, TLTiming{m_startingTime, -1});
    } else if (info == &g_PropDef_SyncFinishedTrigger) {
        // The value written does not matter: the write itself counts as one completion.
        completionArrived();
    } else if (info == &g_PropDef_Finished || info == &g_PropDef_SyncCtRemaining) {
        // read only
    } else {
        return MGroup::Set(it, end);
    }
    ++it;
    return 1;
}

bool ISyncPtGroup::Get(VDictionary& out, bool all) {
    GetProp(GetClassInfoS().m_props, out, all);
    return MGroup::Get(out, all);
}

bool ISyncPtGroup::Set(const VDictionary& in) {
    SetProp(GetClassInfoS().m_props, in);
    return MGroup::Set(in);
}
