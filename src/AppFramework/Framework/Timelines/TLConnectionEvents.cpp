/*
 * Implements timeline events that end other events, hold pin connections, move a target along a
 * path, mark sync-point groups and carry demo data. A connection event turns its stored links into
 * live connections when it executes and drops them on AtEnd(false), the call an end event makes
 * through its link. The path event adds switching its path node on and off to those two steps and
 * ties that node's clock to the timeline. The Write and Read pairs must agree on field order, with
 * the base event's fields first.
 */
#include "AppFramework/Framework/Timelines/TLConnectionEvents.h"

#include "AppFramework/Framework/Files/GlobalNodeReferences.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Timelines/IFactoryPath2dNode.h"
#include "AppFramework/Framework/Timelines/ISyncPtGroup.h"
#include "AppFramework/Framework/Timelines/ITimeline2.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

// End events.

bool TLEvent_End::Execute(ITimeline2*) {
    // For the connection events below, false means disconnect and true means connect. An end event
    // without a link does nothing.
    if (m_link != nullptr)
        m_link->AtEnd(false);
    return true;
}

void TLEvent_End::Write(FileBase* file, Storage& out, EventLinkStreamer& links) {
    timelineEvent::Write(file, out, links);
    writeLink(out, links);
}

void TLEvent_End::Read(FileBase* file, Storage& in, unsigned int version) {
    timelineEvent::Read(file, in, version);
    readLink(in);
}

// Pin-connection events.

TLEvent_PinConnection::TLEvent_PinConnection(const INodeRef& node, int32_t startTime)
    : TLEvent_PinConnection(timelineEvent::TLEvent_PinConnection, node, startTime) {}

TLEvent_PinConnection::TLEvent_PinConnection(EventType_t type, const INodeRef& node, int32_t startTime)
    : timelineEvent(type, startTime) {
    m_node = node;
}

// The live connections are not copied: each entry stands for one reference that removeConnections
// releases, so copied pointers would be released twice. The copy has to connect for itself.
TLEvent_PinConnection::TLEvent_PinConnection(const TLEvent_PinConnection& other)
    : timelineEvent(other), m_context(other.m_context), m_specs(other.m_specs) {
    m_duration = -1;
}

TLEvent_PinConnection::~TLEvent_PinConnection() {
    removeConnections();
}

bool TLEvent_PinConnection::Execute(ITimeline2* timeline) {
    if (m_specs.size() > 0) {
        // connect makes nothing without a context, so this has to come first.
        m_context = timeline;
        connect();
    }
    return true;
}

void TLEvent_PinConnection::AtEnd(bool start) {
    if (start)
        connect();
    else
        disconnect();
}

// Rebuilds the connections from the links; one link may expand to several. Without a node in a
// scene it returns early and leaves existing connections as they are, whereas without a context it
// drops them and makes none. Disconnecting first keeps a repeated call from doubling them.
void TLEvent_PinConnection::connect() {
    ISceneGNode* node = GetNode();
    if (node == nullptr || node->GetScene() == nullptr)
        return;
    disconnect();
    if (m_context == nullptr)
        return;
    for (size_t i = 0; i < m_specs.size(); ++i)
        for (IPinConnection* connection : MakeExpandedConnections(*node, m_specs[i], m_context))
            m_connections.push_back(connection); // this event keeps its reference
}

// Undoes the connections in the reverse of the order they were made. Disconnect comes before
// release because this event's reference may be the last one. The list is emptied at the end, so a
// second call does nothing.
void TLEvent_PinConnection::removeConnections() {
    for (auto it = m_connections.rbegin(); it != m_connections.rend(); ++it) {
        (*it)->Disconnect();
        SmartBody::release(*it);
    }
    m_connections.clear();
}

void TLEvent_PinConnection::disconnect() {
    removeConnections();
}

void TLEvent_PinConnection::AddConnection(IPinConnectionLink* link) {
    // Taken before disconnect empties the list. Live connections come from the links only in
    // connect, so a connected event is rebuilt to include the new link; an unconnected one just
    // stores it.
    const bool connected = !m_connections.empty();
    if (connected)
        disconnect();
    m_specs.Add(link);
    if (connected)
        connect();
}

// Describes the first link only, by the last part of its node path: node "Group/Ball" and pin "X"
// give "Ball.X". A path without a slash is used whole.
QXString<char> TLEvent_PinConnection::GetLabel() const {
    if (m_specs.size() == 0)
        return "No Connection";
    const IPinConnectionLink* first = m_specs[0];
    QXString<char> node = "No From Node";
    if (first->m_fromNodeName != nullptr && !first->m_fromNodeName->empty()) {
        const QXString<char>& path = *first->m_fromNodeName;
        const size_t slash = path.rfind('/');
        node = slash == QXString<char>::npos ? path : QXString<char>(path.substr(slash + 1));
    }
    QXString<char> pin = "No From Pin";
    if (first->m_fromPinPropName != nullptr && !first->m_fromPinPropName->empty())
        pin = *first->m_fromPinPropName;
    return node + "." + pin;
}

void TLEvent_PinConnection::Write(FileBase* file, Storage& out, EventLinkStreamer& links) {
    timelineEvent::Write(file, out, links);
    writeLink(out, links);
    // The same capped number serves as the stored count and the loop limit, so the reader finds as
    // many records as it was told: 300 links are written as 255 and the first 255 records.
    const size_t count = m_specs.size() < 255 ? m_specs.size() : 255;
    out << static_cast<int32_t>(count);
    for (size_t i = 0; i < count; ++i)
        m_specs[i]->Write(file, out);
}

void TLEvent_PinConnection::Read(FileBase* file, Storage& in, unsigned int version) {
    timelineEvent::Read(file, in, version);
    readLink(in);
    int32_t count = 0;
    in >> count;
    // A negative count reads as no links; without this test the cast below would turn it into a
    // huge number and the read would throw.
    if (count <= 0)
        return;
    // A link record takes more than one byte: a count beyond the bytes left cannot be real.
    if (static_cast<uint64_t>(count) > in.Remaining())
        throw IException(IException::kOutOfRange, "Pin connection links larger than their data");
    m_specs.Read(count, file, in);
}

// Path-tracking events.

namespace {

constexpr tSceneNodeType kPathNodeType = 67;

// Finds the nearest timeline above the node. The search starts at the parent, so a timeline passed
// in is not its own answer; a null node gives null.
ISceneGNode* enclosingTimeline(ISceneGNode* node) {
    for (ISceneGNode* p = node != nullptr ? node->GetParent() : nullptr; p != nullptr; p = p->GetParent())
        if (p->GetType() == ITimeline2::kTimelineType)
            return p;
    return nullptr;
}

} // namespace

// The path node reference is not copied; resolvePathNode can find the node again from the copied
// path. Whether the target is global is worked out afresh from the first link's target name.
TLEvent_TrackPath::TLEvent_TrackPath(const TLEvent_TrackPath& other)
    : TLEvent_PinConnection(other), m_pathToPathNode(other.m_pathToPathNode) {
    m_globalTarget = m_specs.size() > 0 && m_specs[0]->m_toNodeName != nullptr &&
                     GlobalNodeReferences::ContainsGlobalRefToken(*m_specs[0]->m_toNodeName);
}

// Uses the stored reference if it has a node, else searches the context timeline by path. A hit is
// kept in m_pathNode, hence the const_cast, and spares later calls the search. A node of another
// type is refused, so the result is null and the next call searches again.
ISceneGNode* TLEvent_TrackPath::resolvePathNode() const {
    ISceneGNode* node = m_pathNode.GetNode();
    if (node == nullptr && m_context != nullptr && !m_pathToPathNode.empty()) {
        ISceneGNode* found = m_context->SearchForDescendant(6, UniqueString::Get(m_pathToPathNode));
        if (found != nullptr && found->GetType() == kPathNodeType) {
            const_cast<INodeRef&>(m_pathNode).SetNode(found, nullptr);
            node = found;
        }
    }
    return node;
}

void TLEvent_TrackPath::setNode(const INodeRef& node, ITimeline2* timeline) {
    // Set before the updates below, because the path lookup and updateDstNode both start from it.
    m_context = timeline;
    m_node = node;
    if (m_context != nullptr && !m_pathToPathNode.empty())
        updateSrcNode(m_context->GetNodeFromPath(m_pathToPathNode));
    if (ISceneGNode* target = node.GetNode())
        updateDstNode(target);
}

// The reference is set first because GetPathToPathNode works the path out from it. A null node
// clears the reference but leaves the source names in the links unchanged.
void TLEvent_TrackPath::updateSrcNode(ISceneGNode* pathNode) {
    m_pathNode.SetNode(pathNode, nullptr);
    if (pathNode == nullptr)
        return;
    const QXString<char>* path = UniqueString::Get(GetPathToPathNode());
    for (size_t i = 0; i < m_specs.size(); ++i)
        m_specs[i]->m_fromNodeName = path;
}

// Renames the target in all links, relative to the context timeline or, without one, to the
// timeline around the path node. A target first named by a global reference stays global, as "G "
// and its referenced name, provided the scene is an ISceneGraph; otherwise the relative path is
// used.
void TLEvent_TrackPath::updateDstNode(ISceneGNode* target) {
    ISceneGNode* base = m_context != nullptr ? m_context : enclosingTimeline(m_pathNode.GetNode());
    if (base == nullptr || target == nullptr)
        return;
    QXString<char> path;
    auto* scene = dynamic_cast<ISceneGraph*>(base->GetScene());
    if (m_globalTarget && scene != nullptr)
        path = "G " + scene->GetGlobalReferences().GetReferencedName(target, UniqueString::GetEmpty());
    else
        base->GetRelativePath(path, target);
    const QXString<char>* interned = UniqueString::Get(path);
    for (size_t i = 0; i < m_specs.size(); ++i)
        m_specs[i]->m_toNodeName = interned;
}

// Refreshes the stored path from the node's present place in its timeline before returning it.
// Without a node or an enclosing timeline, the last known path is returned.
QXString<char> TLEvent_TrackPath::GetPathToPathNode() {
    if (ISceneGNode* node = m_pathNode.GetNode()) {
        if (ISceneGNode* tl = enclosingTimeline(node))
            tl->GetRelativePath(m_pathToPathNode, node);
    }
    return m_pathToPathNode;
}

// True means that a path node with a parent was found, even if that parent is no switch and
// nothing was set.
bool TLEvent_TrackPath::activatePathNode(bool on) {
    ISceneGNode* node = resolvePathNode();
    if (node == nullptr)
        return false;
    // A parent that is not a switch has no active child to set: it is left alone.
    if (auto* sw = dynamic_cast<ISwitchNode*>(node->GetParent()))
        sw->SetActiveChildIndex(on ? 1 : 0, false);
    return node->GetParent() != nullptr;
}

void TLEvent_TrackPath::connect() {
    TLEvent_PinConnection::connect();
    // Done even when the base made no connections, for instance for want of a context.
    activatePathNode(true);
}

void TLEvent_TrackPath::disconnect() {
    removeConnections();
    activatePathNode(false);
}

bool TLEvent_TrackPath::Execute(ITimeline2* timeline) {
    if (m_specs.size() > 0) {
        m_context = timeline;
        connect();
    }
    auto* timed = dynamic_cast<MTimebasedNode*>(resolvePathNode());
    // The offset is the event's start in seconds: with a start of 2500 ms the path node's local
    // time is the timeline's minus 2.5. This happens even for an event without links, as long as
    // its path node can be found.
    if (timed != nullptr && timeline != nullptr)
        timed->SyncToNode(timeline, static_cast<float>(m_startTime) * 0.001f);
    return true;
}

void TLEvent_TrackPath::runPathNode(int simulationMs, int stepMs) {
    ISceneGNode* node = resolvePathNode();
    if (node == nullptr)
        return;
    IUpdateContext ctx(node->GetScene());
    ctx.m_time = simulationMs;
    ctx.m_elapsed = static_cast<uint32_t>(stepMs);
    node->UpdateTraversal(ctx);
}

void TLEvent_TrackPath::AtEnd(bool start) {
    if (start) {
        connect();
        return;
    }
    // The last step is skipped when the timeline is aborting or finished, or when no connection is
    // left to carry it to the target.
    auto* path = dynamic_cast<IFactoryPath2dNode*>(resolvePathNode());
    if (m_context != nullptr && !m_context->IsAborting() && !m_context->IsFinished() &&
        !m_connections.empty() && path != nullptr) {
        // The walk's last step while the connections to the target still stand.
        path->SetCurrentTime(static_cast<float>(GetDuration()) * 0.001f);
        IUpdateContext ctx(path->GetScene());
        path->UpdateTraversal(ctx);
    }
    disconnect();
}

int32_t TLEvent_TrackPath::GetDuration() const {
    ISceneGNode* node = resolvePathNode();
    return node != nullptr ? static_cast<int32_t>(node->GetTotalTime()) : 0;
}

void TLEvent_TrackPath::ExecuteAtTime(int time) {
    // The step handed on is the whole time since the event's start, not since the last call: time
    // 3000 with a start of 2500 gives 500.
    runPathNode(time, time - m_startTime);
}

void TLEvent_TrackPath::Write(FileBase* file, Storage& out, EventLinkStreamer& links) {
    TLEvent_PinConnection::Write(file, out, links);
    out << GetPathToPathNode();
    m_pathNode.Write(file, out);
}

void TLEvent_TrackPath::Read(FileBase* file, Storage& in, unsigned int version) {
    TLEvent_PinConnection::Read(file, in, version);
    in >> m_pathToPathNode;
    m_pathNode.Read(file, in);
}

// Sync-point markers.

TLEvent_SyncPt_Marker::TLEvent_SyncPt_Marker(const INodeRef& group)
    : TLEvent_Marker(timelineEvent::TLEvent_SyncPt_Marker) {
    // A node that is not a sync-point group is ignored, and the marker then has no group.
    if (auto* g = dynamic_cast<ISyncPtGroup*>(group.GetNode())) {
        m_startTime = g->GetStart();
        setNode(group, nullptr);
        fetchRelativePath(group);
    }
}

TLEvent_SyncPt_Marker::~TLEvent_SyncPt_Marker() {
    // The group points back to its marker, so that pointer must go before the marker does. It is
    // cleared only if it is still this one, since setNode on another marker may have claimed the
    // group.
    if (auto* g = dynamic_cast<ISyncPtGroup*>(GetNode()); g != nullptr && g->GetMarker() == this)
        g->SetMarker(nullptr);
    m_node = INodeRef();
}

void TLEvent_SyncPt_Marker::setNode(const INodeRef& node, ITimeline2* timeline) {
    TLEvent_Marker::setNode(node, timeline);
    if (auto* g = dynamic_cast<ISyncPtGroup*>(GetNode()))
        g->SetMarker(this);
}

bool TLEvent_SyncPt_Marker::Execute(ITimeline2* timeline) {
    if (auto* g = dynamic_cast<ISyncPtGroup*>(GetNode()))
        g->Execute(timeline);
    return false;
}

// The path runs from the group's grandparent, so a group with fewer than two ancestors gets none.
// The group then fetches its own path from the same ancestor, passed as null if that is not an
// ITimeline2.
void TLEvent_SyncPt_Marker::fetchRelativePath(const INodeRef& group) {
    ISceneGNode* node = group.GetNode();
    if (node == nullptr || node->GetParent() == nullptr || node->GetParent()->GetParent() == nullptr)
        return;
    MGroup* grandparent = node->GetParent()->GetParent();
    grandparent->GetRelativePath(m_syncGroupPath, node);
    if (auto* g = dynamic_cast<ISyncPtGroup*>(node))
        g->FetchRelativePath(dynamic_cast<ITimeline2*>(grandparent));
}

void TLEvent_SyncPt_Marker::Write(FileBase* file, Storage& out, EventLinkStreamer& links) {
    timelineEvent::Write(file, out, links);
    const bool hasGroup = GetNode() != nullptr;
    // The flag goes first so that Read knows whether a group reference follows. The path is worked
    // out only when empty; one already stored is written as it is.
    out << hasGroup;
    if (hasGroup) {
        m_node.Write(file, out);
        if (m_syncGroupPath.empty())
            fetchRelativePath(m_node);
    }
    out << m_syncGroupPath;
}

void TLEvent_SyncPt_Marker::Read(FileBase* file, Storage& in, unsigned int version) {
    timelineEvent::Read(file, in, version);
    // Up to version 11 a marker has only the base fields. Versions 12 to 20 and 22 add a bare
    // group reference. Version 21 and those from 23 on have the flag, the optional reference and
    // the path.
    if (version <= 11)
        return;
    if (version <= 20 || version == 22) {
        m_node.Read(file, in);
        setNode(INodeRef(m_node), nullptr);
        return;
    }
    bool hasGroup = false;
    in >> hasGroup;
    if (hasGroup) {
        // A group reference that cannot be resolved is ignored; the path finds the group again.
        try {
            m_node.Read(file, in);
            setNode(INodeRef(m_node), nullptr);
        } catch (const IException&) {
            // With no bytes left there is no path to fall back on, so the failure goes on to the
            // caller.
            if (in.Remaining() == 0)
                throw;
        }
    }
    in >> m_syncGroupPath;
}

// Demo markers.

void TLDemo::Write(Storage& out) const {
    out << m_version;
    // A record of another version is its version number alone. Read makes the same test, and the
    // two must stay alike or whatever follows in the file would be read from the wrong place.
    if (m_version != kVersion)
        return;
    out << m_values[0] << m_values[1] << m_values[2] << m_strings[0] << m_strings[1];
}

void TLDemo::Read(FileBase*, Storage& in) {
    in >> m_version;
    if (m_version != kVersion)
        return;
    in >> m_values[0] >> m_values[1] >> m_values[2] >> m_strings[0] >> m_strings[1];
}

void TLEvent_Demo_Marker::Write(FileBase* file, Storage& out, EventLinkStreamer& links) {
    timelineEvent::Write(file, out, links);
    m_demo.Write(out);
}

void TLEvent_Demo_Marker::Read(FileBase* file, Storage& in, unsigned int version) {
    timelineEvent::Read(file, in, version);
    m_demo.Read(file, in);
}
