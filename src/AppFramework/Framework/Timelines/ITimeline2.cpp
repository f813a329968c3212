/*
 * Plays a timeline of events that are kept by controllers, one list per controller, next to a list
 * of markers. Activation binds the events to nodes and merges them into one sorted master list;
 * each update then advances the clock, executes the events that have come due and finally
 * evaluates the running interpolations. The position in the master list is shared by playing,
 * finishing and aborting, so an event passed by one is not run again by another. Interpolation
 * entries point into the master list and must be renewed with it. Nodes are remembered as paths,
 * which lets copies and later activations bind them afresh.
 */
#include "AppFramework/Framework/Timelines/ITimeline2.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "AppFramework/Framework/Files/GlobalNodeReferences.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/ChildNotification.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Timelines/TLConnectionEvents.h"
#include "AppFramework/Framework/Timelines/TLPropEvents.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace {

constexpr tSceneNodeType kTimelineAudioTrackGroupType = 84;
// The file format from which property ids of controller records take 32 bits.
constexpr uint32_t kWideIdFormat = 0x90015;

// Compares without regard to case, so "Door" equals "door". The casts matter because tolower has
// undefined behaviour for negative char values.
bool sameText(const QXString<char>& a, const QXString<char>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Empty parts are kept, so "a..b" gives "a", "" and "b". Even an empty text gives one part, which
// is why callers may use front() without a check.
std::vector<QXString<char>> splitAt(const QXString<char>& text, char sep) {
    std::vector<QXString<char>> parts;
    size_t from = 0;
    while (true) {
        const size_t at = text.find(sep, from);
        if (at == QXString<char>::npos) {
            parts.emplace_back(text.substr(from));
            return parts;
        }
        parts.emplace_back(text.substr(from, at - from));
        from = at + 1;
    }
}

bool nameIs(ISceneGNode* node, const QXString<char>& name) {
    return node != nullptr && node->GetName() != nullptr && sameText(*node->GetName(), name);
}

} // namespace

// Controllers.

TLEventController::TLEventController(const TLEventController& other)
    : m_node(other.m_node), m_propName(other.m_propName), m_propInfo(other.m_propInfo),
      m_events(other.m_events), m_timeline(other.m_timeline), m_nodePath(other.m_nodePath),
      m_fullPath(other.m_fullPath), m_flags(other.m_flags) {}

void TLEventController::SetNode(ISceneGNode* node) {
    m_node.SetNode(node, nullptr);
}

bool TLEventController::AddEvent(timelineEvent* e) {
    // Whether the event was accepted is seen from the growth of the list.
    const size_t before = m_events.size();
    m_events.Add(e);
    return m_events.size() > before;
}

bool TLEventController::ChangeEventTiming(timelineEvent* e, const TLTiming& timing) {
    m_events.ChangeTiming(e, timing);
    return true;
}

void TLEventController::SetTL(ITimeline2* timeline) {
    ISceneGNode* node = GetNode();
    if (node != nullptr && m_timeline != nullptr) {
        // The path is taken from the old timeline while the node is still bound, then the node is
        // dropped so that it is looked up again under the new one. A global reference is kept as
        // written, because it doesn't depend on the timeline.
        if (!GlobalNodeReferences::ContainsGlobalRefToken(m_nodePath))
            m_timeline->GetRelativePath(m_nodePath, node);
        m_node.SetNode(nullptr, nullptr);
    }
    m_timeline = timeline;
}

void TLEventController::onActivate(ITimeline2* timeline, bool active) {
    // Called only on a real change, since SetTL drops the node even if it is given the timeline it
    // already has.
    if (timeline != m_timeline)
        SetTL(timeline);
    const bool global = GlobalNodeReferences::ContainsGlobalRefToken(m_nodePath);
    INodeRef target;
    if (active) {
        // A node that is still bound is used directly; only an unbound one or a global reference
        // is resolved again from the path.
        if (!global && GetNode() != nullptr) {
            target = m_node;
        } else if (!m_nodePath.empty() && m_timeline != nullptr) {
            ISceneGNode* found = m_timeline->GetNodeFromPath(m_nodePath);
            SetNode(found);
            target = m_node;
        }
    } else if (global) {
        // A global target is looked up anew at each activation, so it is not held in between.
        // Other nodes stay bound in the controller.
        m_node.SetNode(nullptr, nullptr);
    }
    // On deactivation the target is still empty here, which clears the node of every event. The
    // same happens on activation when the lookup finds nothing.
    for (timelineEvent* e : m_events.events())
        e->setNode(target, m_timeline);
}

bool TLEventController::LoadDependency() {
    // Three conditions have to hold: the flag asks for it, there is a path, and there is a
    // timeline to search. A node that is not found leaves the present binding alone, and the
    // result is true in either case.
    if ((m_flags & kResolveFromPath) != 0 && !m_nodePath.empty() && m_timeline != nullptr) {
        if (ISceneGNode* node = m_timeline->GetNodeFromPath(m_nodePath)) {
            SetNode(node);
            for (timelineEvent* e : m_events.events())
                e->setNode(m_node, nullptr);
        }
    }
    return true;
}

void TLEventController::RegisterSharedResources(FileBase& file) {
    file.GetStringTable().RegisterString(m_propName != nullptr ? m_propName : UniqueString::GetEmpty());
    m_events.RegisterSharedResources(file);
}

void TLEventController::Write(FileBase* file, Storage& out) {
    // For a global reference an empty node reference is written, since the path stored at the end
    // of the record is what identifies the target.
    if (GlobalNodeReferences::ContainsGlobalRefToken(m_nodePath))
        INodeRef().Write(file, out);
    else
        m_node.Write(file, out);
    const uint32_t id = m_propInfo != nullptr ? m_propInfo->id : 0;
    // Read makes the same comparison, and both must agree or everything after it is read from the
    // wrong place. Format 0x90015 still has one byte, 0x90016 has four.
    if (NodeProps::formatVersionOf(file) > kWideIdFormat)
        out << id;
    else
        out << static_cast<unsigned char>(id);
    if (m_propName == nullptr)
        m_propName = UniqueString::GetEmpty();
    out << NodeProps::stringIndex(file, m_propName);
    m_events.Write(file, out);
    out << m_nodePath << m_flags;
}

void TLEventController::Read(FileBase* file, Storage& in, unsigned int version) {
    // Older records hold a different kind of node pointer. It is read only to move past its bytes,
    // and the controller stays without a node.
    if (version >= 4) {
        m_node.Read(file, in);
    } else {
        iNodePtr legacy;
        legacy.Read(file, in);
    }
    uint32_t id = 0;
    if (NodeProps::formatVersionOf(file) > kWideIdFormat) {
        in >> id;
    } else {
        unsigned char small = 0;
        in >> small;
        id = small;
    }
    // The id is used as an index into the property table on the next step, so one beyond the table
    // must stop the loading here.
    if (id >= NodeProps::kPropInfoCount)
        throw IException(IException::kOutOfRange, "Timeline controller of an unknown property");
    m_propInfo = NodeProps::g_arPropInfos[id];
    uint32_t nameIndex = 0;
    in >> nameIndex;
    m_propName = NodeProps::stringAt(file, nameIndex);
    m_events.Read(m_node, file, in, version);
    // The ranges overlap: a version 16 record has the full path and then the two numbers, version
    // 15 only the path, version 17 only the numbers. The numbers are read and dropped.
    if (version == 15 || version == 16)
        in >> m_fullPath;
    if (version == 16 || version == 17) {
        int32_t legacyA = 0, legacyB = 0;
        in >> legacyA >> legacyB;
    }
    // Records before version 23 bring no path or flags, so both keep the values they had.
    if (version >= 23)
        in >> m_nodePath >> m_flags;
}

void TLMarkerController::onActivate(ITimeline2* timeline, bool active) {
    if (timeline != m_timeline)
        SetTL(timeline);
    for (timelineEvent* e : m_events.events()) {
        // Only sync-point markers refer to a group; other markers have nothing to bind.
        if (e->GetType() != timelineEvent::TLEvent_SyncPt_Marker)
            continue;
        auto* marker = static_cast<TLEvent_SyncPt_Marker*>(e);
        if (active) {
            // A group that is already bound is left as it is, so the path is used only when the
            // reference is empty.
            if (marker->GetNode() == nullptr && timeline != nullptr && !marker->GetSyncGrpPath().empty()) {
                ISceneGNode* group = timeline->GetNodeFromPath(marker->GetSyncGrpPath());
                marker->setNode(INodeRef(group), nullptr);
            }
        } else if (ISceneGNode* group = marker->GetNode(); group != nullptr && timeline != nullptr) {
            // The path is refreshed from the group's present position, so a later lookup still
            // works if the group was moved or renamed. The node itself stays bound.
            QXString<char> path;
            timeline->GetRelativePath(path, group);
            marker->SetSyncGrpPath(path);
        }
    }
}

// Every controller is duplicated, so the two lists can be changed and destroyed independently.
TLEventControllers::TLEventControllers(const TLEventControllers& other) : std::vector<TLEventController*>() {
    reserve(other.size());
    for (TLEventController* c : other)
        push_back(new TLEventController(*c));
}

TLEventControllers::~TLEventControllers() {
    if (!m_owns)
        return;
    // Deletes from the last to the first, and only where the list owns its controllers.
    for (auto it = rbegin(); it != rend(); ++it)
        delete *it;
}

void TLEventControllers::Read(ITimeline2* timeline, FileBase* file, Storage& in, unsigned int version) {
    int32_t count = 0;
    in >> count;
    if (count < 0)
        throw IException(IException::kOutOfRange, "Timeline with a negative controller count");
    // A controller record takes at least three bytes (property id, name and event count).
    if (static_cast<uint64_t>(count) * 3 > in.Remaining())
        throw IException(IException::kOutOfRange, "Timeline controllers larger than their data");
    reserve(size() + Storage::reserveFor(static_cast<uint64_t>(count), sizeof(void*)));
    for (int32_t i = 0; i < count; ++i) {
        auto* c = new TLEventController(timeline);
        try {
            c->Read(file, in, version);
        } catch (...) {
            // The controller is not in the list yet, so the list's destructor would not free it.
            // Those read before it are already in the list and remain there.
            delete c;
            throw;
        }
        push_back(c);
    }
}

// The timeline.

ITimeline2::ITimeline2(const char* name) : MGroup(name) {
    // Running to the end on an abort is off until the property switches it on.
    m_flags &= static_cast<uint16_t>(~kOnAbortRunToEnd);
}

ITimeline2::ITimeline2(const ITimeline2& other)
    : MGroup(other), MTimebasedNode(other), m_startingTime(other.m_startingTime),
      m_endingTime(other.m_endingTime), m_nextEvent(other.m_nextEvent), m_finished(other.m_finished),
      m_controllers(other.m_controllers), m_markers(other.m_markers), m_onStartDelegate(other.m_onStartDelegate),
      m_onCompletedDelegate(other.m_onCompletedDelegate) {
    // The copied controllers still name the source timeline. Moving them over stores each node as
    // a path relative to the source and drops the node, so the copy will bind to its own children
    // and not to those of the source.
    for (TLEventController* c : m_controllers)
        c->SetTL(this);
    m_markers.SetTL(this);
}

ITimeline2::~ITimeline2() {
    // The master list shares events with the other lists, so it is emptied before the members are
    // destroyed.
    m_masterEvents.RemoveAll();
}

const ISceneGNodeClassDescription& ITimeline2::GetClassInfoS() {
    return NodeClasses::ITimeline2;
}

ISceneGNode* ITimeline2::Clone() const {
    auto* copy = new ITimeline2(*this);
    copy->MGroup::RemoveChildren();
    cloneChildren(copy);
    return copy;
}

void ITimeline2::Visit(IVisitor& visitor) {
    visitor.Visit_ITimeline2(*this);
}

void ITimeline2::AddController(TLEventController* controller) {
    if (controller == nullptr)
        return;
    // SetTL would drop a bound node even without a change of timeline, so it is skipped when the
    // controller already belongs here.
    if (controller->GetTL() != this)
        controller->SetTL(this);
    m_controllers.push_back(controller);
}

// Records.

void ITimeline2::Write(Storage& out) {
    MGroup::Write(out);
    FileBase* file = GetFileBase();
    out << static_cast<unsigned char>(TimelineEvents::kCurrentVersion) << m_startingTime << m_endingTime;
    // Markers precede the controllers, and the controller count precedes their records. Read
    // depends on this order.
    m_markers.Write(file, out);
    out << static_cast<int32_t>(m_controllers.size());
    for (TLEventController* c : m_controllers)
        c->Write(file, out);
}

void ITimeline2::Read(FileBase* file, Storage& in) {
    RemoveChildren();
    MGroup::Read(file, in);
    unsigned char version = 0;
    in >> version;
    if (version < 1 || version > TimelineEvents::kCurrentVersion)
        throw IException(IException::kOutOfRange, "Timeline record of an unknown version");
    // The layout grew with the versions: a version 1 record goes straight from the version byte to
    // the controllers, version 2 adds the times and version 3 the markers. Version 19 alone has an
    // extra flag, which is read and dropped.
    if (version >= 2)
        in >> m_startingTime >> m_endingTime;
    if (version == 19) {
        bool legacy = false;
        in >> legacy;
    }
    if (version >= 3)
        m_markers.Read(file, in, version);
    m_controllers.Read(this, file, in, version);
}

void ITimeline2::RegisterSharedResources(FileBase& file) {
    MGroup::RegisterSharedResources(file);
    m_markers.RegisterSharedResources(file);
    for (TLEventController* c : m_controllers)
        c->RegisterSharedResources(file);
}

void ITimeline2::GetNodeRefsUsed(std::set<iNodeReferenceTracker*>& out) {
    // Controllers without a tracker are skipped, and since the result is a set, several
    // controllers on one node add it once.
    for (TLEventController* c : m_controllers)
        if (c->NodeRef().GetTracker() != nullptr)
            out.insert(c->NodeRef().GetTracker());
    if (m_markers.NodeRef().GetTracker() != nullptr)
        out.insert(m_markers.NodeRef().GetTracker());
    MGroup::GetNodeRefsUsed(out);
}

Resource* ITimeline2::LoadDependency() {
    for (TLEventController* c : m_controllers)
        c->LoadDependency();
    return nullptr;
}

void ITimeline2::OnReadMapBasedMembers(const VDictionary& members) {
    MGroup::OnReadMapBasedMembers(members);
    tryFetchMapBasedString(members, "onStartDelegate", m_onStartDelegate);
    tryFetchMapBasedString(members, "onCompletedDelegate", m_onCompletedDelegate);
}

void ITimeline2::OnWriteMapBasedMembers(VDictionary& members) {
    MGroup::OnWriteMapBasedMembers(members);
    putMapBasedString("onStartDelegate", m_onStartDelegate, members);
    putMapBasedString("onCompletedDelegate", m_onCompletedDelegate, members);
}

void ITimeline2::Fixup(FileBase* fb) {
    MGroup::Fixup(fb);
    // In these formats the delegates follow from the method prefix, so a prefix "Intro" gives
    // "IntroOnStart" and "IntroOnCompleted". This replaces whatever was read into them.
    if (NodeProps::formatVersionOf(fb) <= 0x9003F) {
        m_onStartDelegate = GetMethodPrefix() + "OnStart";
        m_onCompletedDelegate = GetMethodPrefix() + "OnCompleted";
    }
}

bool ITimeline2::onPostLoadTraversal(const IInitContext& ctx) {
    for (TLEventController* c : m_controllers)
        c->onPostLoadTraversal();
    m_markers.onPostLoadTraversal();
    for (TLEventController* c : m_controllers) {
        const auto& events = c->Events().events();
        // Each event learns when its successor in the same controller starts, and the last one
        // gets -1. Starts of 0, 500 and 900 give next times of 500, 900 and -1.
        for (size_t i = 0; i < events.size(); ++i)
            events[i]->SetNextKeyTime(i + 1 < events.size() ? events[i + 1]->GetStartTime() : -1);
    }
    return MGroup::onPostLoadTraversal(ctx);
}

void ITimeline2::RemoveChildren() {
    m_nextEvent = 0;
    // The interpolation entries hold pointers to events of the master list, so masterListChanged
    // has to follow whenever the list is emptied or rebuilt.
    m_masterEvents.RemoveAll();
    masterListChanged();
    // Sync-point markers refer to groups among the children, so they let go before those children
    // are removed.
    for (timelineEvent* e : m_markers.Events().events())
        if (e->GetType() == timelineEvent::TLEvent_SyncPt_Marker)
            e->setNode(INodeRef(), nullptr);
    MGroup::RemoveChildren();
}

void ITimeline2::onPreDelete() {
    for (TLEventController* c : m_controllers) {
        // Each controller gives up its node and its events, while the controllers themselves stay
        // in the list.
        c->NodeRef().SetNode(nullptr, nullptr);
        c->Events().RemoveAll();
    }
}

bool ITimeline2::UnsuspendTaskFinished() {
    // Called for its effect; its result is not used. The answer depends only on whether the master
    // list is empty.
    MGroup::UnsuspendTaskFinished();
    return m_masterEvents.empty();
}

bool ITimeline2::initiateTaskFinishedNotification(TaskFinishedReason, const QXString<char>& name) {
    // Being told to finish and reaching the end of the clock share one path, and the reason passed
    // in has no influence.
    finishedPlaying(name);
    return true;
}

// Properties.

void ITimeline2::setStartingTime(int32_t v) {
    // A start past the end is pulled back to one before it: with an end of 1000, 1200 becomes 999
    // and the hold count 1. The comparison with the old value follows the clamp, so a request that
    // changes nothing sends no notices.
    if (v > m_endingTime)
        v = m_endingTime - 1;
    if (v == m_startingTime)
        return;
    m_startingTime = v;
    ISceneGNode::SetHoldCount(static_cast<unsigned int>(m_endingTime - m_startingTime));
    onPropertyChanged(&g_PropDef_StartingTime);
    if (HasHoldCount())
        onPropertyChanged(&g_PropDef_HoldCount);
}

void ITimeline2::setEndingTime(int32_t v) {
    // The end always lies at least one past the start: with a start of 500, a request for 300
    // becomes 501.
    if (v <= m_startingTime)
        v = m_startingTime + 1;
    if (v == m_endingTime)
        return;
    m_endingTime = v;
    // The hold count is the length of the timeline, so it has to be renewed whenever either
    // boundary moves.
    ISceneGNode::SetHoldCount(static_cast<unsigned int>(m_endingTime - m_startingTime));
    onPropertyChanged(&g_PropDef_EndingTime);
    if (HasHoldCount())
        onPropertyChanged(&g_PropDef_HoldCount);
}

unsigned int ITimeline2::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    // The result is the number of properties appended, which is one for each branch that uses this
    // helper.
    auto add = [&](const IVariant& v) {
        out.emplace_back(nullptr, info, v);
        return 1u;
    };
    if (info == &g_PropDef_StartingTime)
        return add(IVariant(m_startingTime));
    if (info == &g_PropDef_EndingTime)
        return add(IVariant(m_endingTime));
    if (info == &g_PropDef_TotalTime)
        return add(IVariant(static_cast<int32_t>(GetTotalTime())));
    if (info == &g_PropDef_Finished || info == &g_PropDef_Completed)
        return add(IVariant(m_finished));
    if (info == &g_PropDef_SendOnFinished)
        return add(IVariant(DoesSendOnFinished()));
    if (info == &g_PropDef_OnAbortRunToEnd)
        return add(IVariant(GetOnAbortRunToEnd()));
    if (info == &g_PropDef_OnStartDelegate)
        return add(IVariant(m_onStartDelegate));
    if (info == &g_PropDef_OnCompletedDelegate)
        return add(IVariant(m_onCompletedDelegate));
    return MGroup::Get(info, out, as);
}

unsigned int ITimeline2::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (it == end)
        return 0;
    const _data_member_info* info = it->info;
    const IVariant& value = it->value;
    if (info == &g_PropDef_StartingTime) {
        setStartingTime(value.toInt32());
    } else if (info == &g_PropDef_EndingTime) {
        setEndingTime(value.toInt32());
    } else if (info == &g_PropDef_TotalTime || info == &g_PropDef_Finished || info == &g_PropDef_Completed) {
        // read only
    } else if (info == &g_PropDef_SendOnFinished) {
        if (value.toBool())
            m_subclassWord |= kSendsOnFinished;
        else
            m_subclassWord &= static_cast<uint16_t>(~kSendsOnFinished);
    } else if (info == &g_PropDef_OnAbortRunToEnd) {
        SetOnAbortRunToEnd(value.toBool());
    } else if (info == &g_PropDef_OnStartDelegate) {
        m_onStartDelegate = value.toString();
        onPropertyChanged(&g_PropDef_OnStartDelegate);
    } else if (info == &g_PropDef_OnCompletedDelegate) {
        m_onCompletedDelegate = value.toString();
        onPropertyChanged(&g_PropDef_OnCompletedDelegate);
    } else {
        // Unknown properties leave here before the iterator is advanced, since the base class does
        // that itself for what it consumes.
        return MGroup::Set(it, end);
    }
    ++it;
    return 1;
}

bool ITimeline2::Get(VDictionary& out, bool all) {
    GetProp(GetClassInfoS().m_props, out, all);
    return MGroup::Get(out, all);
}

bool ITimeline2::Set(const VDictionary& in) {
    SetProp(GetClassInfoS().m_props, in);
    return MGroup::Set(in);
}

// Playing.

void ITimeline2::SetHaltSync(bool halt) {
    // The flag tells a sync hold from an ordinary pause, which clearHaltSync relies on.
    m_haltSync = halt;
    if (halt)
        Pause();
    else
        Resume();
}

void ITimeline2::clearHaltSync() {
    // Acts only on a sync hold, so a pause without one survives. The state is set directly instead
    // of through Resume.
    if (m_haltSync) {
        m_haltSync = false;
        m_pauseState = kRunning;
    }
}

void ITimeline2::invokeOnStart() {
    if (!m_onStartDelegate.empty())
        InvokeNodeMethodWithParams(m_onStartDelegate, {NodeProps::NodeValue(this)});
}

void ITimeline2::invokeOnCompleted(bool aborted) {
    if (!m_onCompletedDelegate.empty())
        InvokeNodeMethodWithParams(m_onCompletedDelegate, {NodeProps::NodeValue(this), IVariant(aborted)});
}

void ITimeline2::BuildMasterEvtList() {
    m_nextEvent = 0;
    m_masterEvents.RemoveAll();
    masterListChanged();
    // The total is counted first so that the list can reserve its room once.
    size_t total = 0;
    for (TLEventController* c : m_controllers)
        total += c->Events().size();
    for (timelineEvent* e : m_markers.Events().events())
        total += e->GetType() == timelineEvent::TLEvent_SyncPt_Marker ? 1 : 0;
    m_masterEvents.reserve(total);
    for (timelineEvent* e : m_markers.Events().events())
        if (e->GetType() == timelineEvent::TLEvent_SyncPt_Marker)
            m_masterEvents.Add(e);
    for (TLEventController* c : m_controllers)
        m_masterEvents.InsertEvents(c->Events(), true);
    // Playing stops at the first event that is not due yet, so the list must be in time order
    // before it is used.
    m_masterEvents.sortDetailed();
    masterListChanged();
}

void ITimeline2::masterListChanged() {
    // NoteFrameLines fills the array in an entry, so its size has to match the number of lines the
    // event class defines.
    static_assert(std::size(InterpEntry{}.lines) == TLEvent_PropInterp::kFrameLines);
    // UpdateTraversal indexes the entries inside the timeline directly up to this limit, so they
    // must be at least that many.
    static_assert(kInterpsAhead <= kInlineInterps);
    clearInterps();
    // Entries are made in master-list order, and only events that are interpolations get one.
    for (timelineEvent* e : m_masterEvents.events())
        if (auto* interp = dynamic_cast<TLEvent_PropInterp*>(e)) {
            InterpEntry& entry = addInterp();
            entry.event = interp;
            interp->NoteFrameLines(entry.lines);
        }
}

void ITimeline2::onActiveTraversal(bool active) {
    if (!active) {
        if (!IsActive())
            return;
        // A hold left over from a sync point would keep the timeline paused in its next run.
        clearHaltSync();
        QX_LOG(AppLog::kDebug, "RT", "ITimeline2", "onActiveTraversal",
               "========== Timeline2 DEActivated: " << nameText() << " ================");
        // Decided before any event or delegate runs, since those may change the finished flag.
        m_aborted = !m_finished;
        if (m_aborted) {
            // The remaining events and the delegate run before the children are deactivated, and
            // the controllers release their nodes only at the very end, because events without a
            // node could not act.
            if (GetOnAbortRunToEnd())
                runToEnd();
            runEndEventsFromNext();
            invokeOnCompleted(true);
        }
        MGroup::onActiveTraversal(false);
        // The abort is announced to the parent after the children have been deactivated.
        if (m_aborted)
            onAbort();
        m_masterEvents.RemoveAll();
        masterListChanged();
        m_nextEvent = 0;
        for (TLEventController* c : m_controllers)
            c->onActivate(this, false);
        m_markers.onActivate(this, false);
        m_aborted = false;
        return;
    }
    clearHaltSync();
    invokeOnStart();
    // Children lose the bit that makes them report their own finishing.
    for (ISceneGNode* child : GetChildren())
        if (child != nullptr)
            child->SetSubclassWord(static_cast<uint16_t>(child->GetSubclassWord() & ~kSendsOnFinished));
    QX_LOG(AppLog::kDebug, "RT", "ITimeline2", "onActiveTraversal",
           "========== Timeline2 Activated: " << nameText() << " ================");
    m_nextEvent = 0;
    m_finished = false;
    RequestStart();
    // Markers and controllers bind their events to nodes first, then the master list is built from
    // them, and the children are activated last.
    m_markers.onActivate(this, true);
    for (TLEventController* c : m_controllers)
        c->onActivate(this, true);
    BuildMasterEvtList();
    MGroup::onActiveTraversal(true);
}

void ITimeline2::UpdateTraversal(const IUpdateContext& ctx) {
    if (m_pauseState == kPaused || m_finished)
        return;
    // Held but not paused, the clock still takes the time while events and children wait.
    if (m_haltSync) {
        onUpdateTraversal(ctx.m_time);
        return;
    }
    // The interpolations run last of all, but where the first ones read is known now (their entries lie
    // in the timeline): those loads start here, alongside the clock's work, instead of after it.
    for (size_t i = 0; i < m_interpCount && i < kInterpsAhead; ++i)
        TLEvent_PropInterp::PrefetchFrame(m_firstInterps[i].event, m_firstInterps[i].lines);
    // The entries past those inside the timeline are read from their list a few places ahead: it starts
    // loading now too.
    if (m_interpCount > kInlineInterps)
        __builtin_prefetch(m_moreInterps.data());
    const float t0 = GetCurrentTime();
    const bool started = onUpdateTraversal(ctx.m_time);
    const float t1 = GetCurrentTime();
    // Without progress there is nothing to do, except in the update that starts the clock, where
    // events at the starting time are due.
    if (t1 == t0 && !started)
        return;
    const int32_t ms = static_cast<int32_t>(t1 * 1000.0f);
    const int32_t now = m_startingTime + ms;
    // Nothing is played beyond the end. With a start of 200, an end of 1600 and a clock of 1.5
    // seconds, now is 1700 and the limit 1600; events up to 1600 run, and the timeline finishes
    // below because 1700 is past the end.
    const int32_t limit = std::min(now, m_endingTime);
    bool stopped = false;
    while (static_cast<size_t>(m_nextEvent) < m_masterEvents.size() &&
           m_masterEvents[static_cast<size_t>(m_nextEvent)]->GetStartTime() <= limit) {
        timelineEvent* e = m_masterEvents[static_cast<size_t>(m_nextEvent)];
        // The position moves on before the event runs, so an event that stops the loop is not run
        // a second time. The size is asked again on each pass, because an event may change the
        // list.
        ++m_nextEvent;
        if (!e->Execute(this)) {
            stopped = true;
            break;
        }
    }
    // An event that stopped the loop also keeps the interpolations from being evaluated in this
    // update.
    if (!stopped)
        runInterpolations(limit);
    MGroup::UpdateTraversal(ctx);
    // The flag is tested again because an event or a child may have finished the timeline during
    // this update, and completion must not be reported twice.
    if (now > m_endingTime && !m_finished)
        finishedPlaying(GetOnFinishedDelegate());
}

void ITimeline2::runInterpolations(int32_t time) {
    // The events and what each reads apart from itself lie apart in memory: the loads of the events a few
    // places ahead start early, from the addresses this list noted in their last frame, so that they
    // overlap instead of waiting for one another (the event, then its pointers, then what they point to).
    // The first kInterpsAhead were started by UpdateTraversal.
    // A handler the values reach may rebuild or clear the master list: the count is asked every time.
    for (size_t i = 0; i < m_interpCount; ++i) {
        if (i + kInterpsAhead < m_interpCount) {
            InterpEntry& ahead = interpAt(i + kInterpsAhead);
            TLEvent_PropInterp::PrefetchFrame(ahead.event, ahead.lines);
        }
        InterpEntry& entry = interpAt(i);
        // The event pointer is taken out and the lines are noted before ExecuteAtTime. After that
        // call the entry must not be touched, as the list it lies in may have been rebuilt.
        TLEvent_PropInterp* e = entry.event;
        e->NoteFrameLines(entry.lines);
        if (e->IsActiveInterpolation())
            e->ExecuteAtTime(time);
    }
}

void ITimeline2::runEndEventsFromNext() {
    // Of the events not reached, only the end events still run. The position then moves past the
    // list, so a second call finds nothing to do.
    for (size_t i = static_cast<size_t>(m_nextEvent); i < m_masterEvents.size(); ++i)
        if (m_masterEvents[i]->GetType() == timelineEvent::TLEvent_End)
            m_masterEvents[i]->Execute(this);
    m_nextEvent = static_cast<int32_t>(m_masterEvents.size());
}

void ITimeline2::finishedPlaying(const QXString<char>& handlerName) {
    // Set first, so that a delegate which deactivates the timeline does not make it look aborted.
    m_finished = true;
    invokeOnCompleted(false);
    runEndEventsFromNext();
    onPropertyChanged(&g_PropDef_Completed);
    onPropertyChanged(&g_PropDef_Finished);
    // The base version is named explicitly because the override in this class leads back here and
    // would recurse without end.
    ISceneGNode::initiateTaskFinishedNotification(kTaskFinishedReason_Completed, handlerName);
}

void ITimeline2::onAbort() {
    m_finished = true;
    if (DoesSendOnFinished()) {
        ChildNotification n(this, ChildNotification::kTaskAborted);
        SendChildNotification(n);
    }
}

void ITimeline2::runToEnd() {
    const int32_t end = m_endingTime;
    while (static_cast<size_t>(m_nextEvent) < m_masterEvents.size() &&
           m_masterEvents[static_cast<size_t>(m_nextEvent)]->GetStartTime() <= end) {
        timelineEvent* e = m_masterEvents[static_cast<size_t>(m_nextEvent)];
        ++m_nextEvent;
        // Sync points are passed over so that running out cannot enter a hold.
        if (e->GetType() == timelineEvent::TLEvent_SyncPt_Marker)
            continue;
        // Events on audio track groups are skipped too, so they are not executed while the
        // timeline is being ended.
        if (e->GetNode() != nullptr && e->GetNode()->GetType() == kTimelineAudioTrackGroupType)
            continue;
        // An event that returns false ends the run at once, before the interpolations are brought
        // to their final values.
        if (!e->Execute(this))
            return;
    }
    // Interpolations still active are evaluated once at the ending time, so their targets arrive
    // at the values for the end.
    for (size_t i = 0; i < m_interpCount; ++i)
        if (interpAt(i).event->IsActiveInterpolation())
            interpAt(i).event->ExecuteAtTime(end);
}

// Controllers.

TLEventController* ITimeline2::GetController(const QXString<char>& path) {
    // The path is a node name followed by property names. "Door.Visible" gives the first
    // controller on Door with that property. With more parts the walk continues from there: each
    // match replaces the wanted property with the next part, and the controller matching the last
    // part is returned. The list is walked once, so the matches must come in the order of the
    // path.
    std::vector<QXString<char>> parts = splitAt(path, '.');
    if (parts.size() < 2 || m_controllers.empty())
        return nullptr;
    size_t j = 2;
    for (TLEventController* c : m_controllers) {
        ISceneGNode* node = c->GetNode();
        if (node == nullptr || !nameIs(node, parts[0]))
            continue;
        // A property matches by the name of its kind or by the controller's own name, in both
        // cases without regard to case.
        const bool byInfo = c->GetPropInfo() != nullptr && c->GetPropInfo()->name != nullptr &&
                            sameText(*c->GetPropInfo()->name, parts[1]);
        const bool byName = c->GetPropName() != nullptr && sameText(*c->GetPropName(), parts[1]);
        if (!byInfo && !byName)
            continue;
        if (j == parts.size())
            return c;
        parts[1] = parts[j];
        ++j;
    }
    return nullptr;
}

ISceneGNode* ITimeline2::SearchControllerNode(const QXString<char>& path) {
    if (path.empty())
        return nullptr;
    // Only the part before the first dot counts, so a bare node name works here, unlike in
    // GetController.
    const QXString<char> first = splitAt(path, '.').front();
    for (TLEventController* c : m_controllers)
        if (nameIs(c->GetNode(), first))
            return c->GetNode();
    return nullptr;
}

TLEventController* ITimeline2::GetControllerFromFullPath(const QXString<char>& path) {
    // The part after the last '@', or the whole path without one, must have at least four pieces
    // separated by colons. "x@a:b:c:d" passes and "x@a:b:c" gives null without a search. The
    // comparison itself covers the whole path and is exact, including case.
    const size_t at = path.rfind('@');
    const QXString<char> tail = at == QXString<char>::npos ? path : QXString<char>(path.substr(at + 1));
    if (splitAt(tail, ':').size() < 4)
        return nullptr;
    for (TLEventController* c : m_controllers)
        if (c->GetFullPath() == path)
            return c;
    return nullptr;
}

bool ITimeline2::filterProp(const _data_member_info* info) {
    if (info == nullptr)
        return false;
    // The ids are the same numbers that controller records store and Read looks up in the property
    // table, so this list has to follow that table.
    switch (info->id) {
    case 1:
    case 32:
    case 33:
    case 34:
    case 46:
    case 62:
    case 92:
    case 113:
    case 120:
    case 121:
    case 124:
    case 125:
    case 131:
    case 132:
    case 133:
    case 134:
    case 181:
    case 201:
    case 240:
    case 280:
        return true;
    default:
        return false;
    }
}

ISceneGNode* ITimeline2::GetAudioRootNode() {
    static const QXString<char>* const kAudioRootName = UniqueString::Get("_Audio Tracks");
    // The search is repeated on each call and the stored pointer is only renewed, so the answer
    // never comes from an outdated one. If the group is missing, it is created and inserted at the
    // front.
    if (ISceneGNode* found = SearchForDescendant(1, kAudioRootName)) {
        m_audioRoot = found;
        return found;
    }
    ISceneGNode* node = NodeRuntimeHost::installed().GetNodeFactory().CreateNode(5, kAudioRootName->c_str());
    if (node == nullptr)
        return nullptr;
    InsertChild(node, 0);
    m_audioRoot = node;
    return node;
}

IPin* ITimeline2::GetTruePin(ISceneGNode* node, const QXString<char>* name) {
    if (node == nullptr || node->GetPinPackageIfAny() == nullptr)
        return nullptr;
    IPin* pin = node->GetPinPackage()->GetPin(name);
    // A forwarding pin is followed for one step only. If the node it leads to is missing or has no
    // pins, the forwarding pin itself is returned.
    if (pin != nullptr && (pin->m_flags & IPin::kForward) != 0 && pin->m_forwardPin != nullptr) {
        ISceneGNode* forwarded = pin->GetNode();
        if (forwarded != nullptr && forwarded->GetPinPackageIfAny() != nullptr)
            return forwarded->GetPinPackage()->GetPin(pin->m_forwardPin);
    }
    return pin;
}

bool ITimeline2::isValidIndexer(ISceneGNode* node, const IProperty& prop) {
    return TimelineEvents::isValidIndexer(node, prop.info);
}
