/*
 * Runs a scene's clock, calls its script handlers and deletes its nodes at a deferred moment. Each
 * UpdateTraversal settles a pending rewind, advances events, clock, timers and the inactivity
 * check through UpdateSimulation, then walks the nodes with a context bound to this scene. Handler
 * names sit in m_delegates, indexed by Delegate; they are filled from old-format defaults, map
 * members or property changes, and are called only when the scene has a script object and the name
 * is not empty. DeleteNode normally just queues a node, and processDeletedNodes frees the queue at
 * the pre-render notice, on assignment and on destruction.
 */
#include "AppFramework/Framework/Scenes/IScene.h"

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/TheRuntime.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "Interp/Api/ScriptObjects.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"

// Row i describes m_delegates[i], so the rows must keep the order of the Delegate values, as must
// sceneDelegateProps further down. A null legacy name, as in the last row, makes ReadSceneRecord
// leave that handler's name untouched.
const std::array<IScene::DelegateInfo, IScene::kDelegateCount>& IScene::DelegateTable() {
    static const std::array<DelegateInfo, kDelegateCount> table{{
        {"OnSceneRestart", 396, "onRestartDelegate", "restart"},
        {"OnSceneEnter", 397, "onEnterDelegate", "OnEnter"},
        {"OnSceneStart", 395, "onStartDelegate", "OnStart"},
        {"OnSceneExit", 398, "onExitDelegate", "OnExit"},
        {"OnParamChange", 427, "onParamChangedDelegate", "OnParamChange"},
        {"OnSystemNotification", 428, "onSystemNotificationDelegate", "OnSystemNotification"},
        {"OnPreempted", 429, "onPreemptedDelegate", "OnPreempted"},
        {"OnInactivity", 430, "onInactivityDelegate", "OnInactivity"},
        {"OnEnableInput", 440, "onEnableInputDelegate", "enableInput"},
        {"OnUIButtonPressed", 432, "onUIButtonPressedDelegate", "OnButtonPressed"},
        {"OnUIButtonReleased", 433, "onUIButtonReleasedDelegate", "OnButtonReleased"},
        {"OnUIPointerMoved", 434, "onUIPointerMovedDelegate", "OnPointerMoved"},
        {"OnUIKeyboardChar", 435, "onUIKeyboardCharDelegate", "OnKeyboardChar"},
        {"OnUIBrowseOver", 436, "onUIBrowseOverDelegate", "OnBrowseOver"},
        {"OnUIBrowseEnter", 437, "onUIBrowseEnterDelegate", "OnBrowseEnter"},
        {"OnUIBrowseLeave", 438, "onUIBrowseLeaveDelegate", "OnBrowseLeave"},
        {"OnUIIme", 439, "onUIImeDelegate", "OnIme"},
        {"OnAudioTrackPlayed", 441, "onAudioTrackPlayedDelegate", nullptr},
    }};
    return table;
}

IScene::IScene(const char* name) : ISceneGraph(name) {}

// ANotifyMethod is default-constructed rather than copied. Members left out of the list, such as
// the animators and the queue of deleted nodes, also start fresh, so the copy never holds nodes
// that the other scene is due to delete.
IScene::IScene(const IScene& other)
    : ISceneGraph(other), ANotifyMethod(), m_clock(other.m_clock),
      m_inactivityTimeout(other.m_inactivityTimeout),
      m_preferredUpdateStrategy(other.m_preferredUpdateStrategy), m_cursor(other.m_cursor),
      m_loadingCompleted(other.m_loadingCompleted), m_rewindPending(other.m_rewindPending),
      m_delegates(other.m_delegates) {
    processDeletedNodes();
}

IScene& IScene::operator=(const IScene& other) {
    if (this == &other)
        return *this;
    ISceneGraph::operator=(other);
    m_clock = other.m_clock;
    m_inactivityTimeout = other.m_inactivityTimeout;
    m_preferredUpdateStrategy = other.m_preferredUpdateStrategy;
    m_cursor = other.m_cursor;
    m_loadingCompleted = other.m_loadingCompleted;
    m_rewindPending = other.m_rewindPending;
    m_delegates = other.m_delegates;
    // The mode and the custom mouse are reset rather than taken from the other scene.
    m_sceneMode = 0;
    m_customMouse = nullptr;
    // Frees the nodes this scene had queued before the assignment; the other scene's queue is not
    // touched.
    processDeletedNodes();
    return *this;
}

// The runtime may already be gone, hence the test. While it exists the scene must be taken off its
// listeners, or a later pre-render notice would reach a destroyed object.
IScene::~IScene() {
    if (theRuntime != nullptr)
        theRuntime->RemoveListener(PreRenderToken(), this);
    m_animators.AbortAll(false);
    // The queue holds plain pointers, so nodes still waiting would leak if they were not deleted
    // here.
    processDeletedNodes();
}

const ISceneGNodeClassDescription& IScene::GetClassInfoV() const {
    return NodeClasses::IScene;
}

ISceneGNode* IScene::Clone() const {
    auto* copy = new IScene(*this);
    cloneChildren(copy);
    return copy;
}

// The scene record follows the base class's data in the file, so the base read has to come first.
// Write keeps the same order.
void IScene::Read(FileBase* file, Storage& in) {
    ISceneGraph::Read(file, in);
    ReadSceneRecord(*m_file, m_formatVersion);
    IOFinished();
}

void IScene::Write(Storage& out) {
    ISceneGraph::Write(out);
    WriteSceneRecord(*m_file);
    IOFinished();
}

void IScene::ReadSceneRecord(Storage& in, uint32_t formatVersion) {
    uint32_t timeout = 0;
    in >> timeout;
    uint8_t strategy = 0;
    // Older records have no strategy byte. Reading one anyway would consume the data that follows,
    // so the strategy stays 0 for them.
    if (formatVersion >= kStrategyByteVersion)
        in >> strategy;
    m_inactivityTimeout = timeout;
    m_preferredUpdateStrategy = strategy;
    // Records up to this version get the fixed legacy handler names. The names of individual
    // scenes are handled by OnReadMapBasedMembers.
    if (formatVersion <= kLastLegacyNamesVersion) {
        const auto& table = DelegateTable();
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i].legacyName != nullptr)
                m_delegates[i] = table[i].legacyName;
        m_onUpdateTraversal = "OnUpdateTraversal";
    }
}

// Keeps the order that ReadSceneRecord expects. The strategy byte is always written, so the result
// can only be read back as a format of at least kStrategyByteVersion. Handler names are not part
// of this record; they go out through OnWriteMapBasedMembers.
void IScene::WriteSceneRecord(Storage& out) const {
    out << m_inactivityTimeout << m_preferredUpdateStrategy;
}

void IScene::OnReadMapBasedMembers(const VDictionary& members) {
    ISceneGraph::OnReadMapBasedMembers(members);
    const auto& table = DelegateTable();
    for (size_t i = 0; i < table.size(); ++i)
        tryFetchMapBasedString(members, QXString<char>(table[i].mapKey), m_delegates[i]);
}

void IScene::OnWriteMapBasedMembers(VDictionary& members) {
    ISceneGraph::OnWriteMapBasedMembers(members);
    const auto& table = DelegateTable();
    for (size_t i = 0; i < table.size(); ++i)
        putMapBasedString(QXString<char>(table[i].mapKey), m_delegates[i], members);
}

// Returns a reference, so event types without a handler, such as 5, get a static empty string that
// outlives the call. Callers can test for an empty name instead of a null.
const QXString<char>& IScene::GetUIEventDelegateName(tEventType type) const {
    static const QXString<char> none;
    switch (type) {
    case 0:
        return m_delegates[kOnUIButtonPressed];
    case 1:
        return m_delegates[kOnUIButtonReleased];
    case 2:
        return m_delegates[kOnUIPointerMoved];
    case 3:
        return m_delegates[kOnUIKeyboardChar];
    case 4:
        return m_delegates[kOnUIIme];
    case 6:
        return m_delegates[kOnUIBrowseOver];
    case 7:
        return m_delegates[kOnUIBrowseEnter];
    case 8:
        return m_delegates[kOnUIBrowseLeave];
    default:
        return none;
    }
}

// Mode 1 selects cursor 4 and any other mode cursor 1, replacing whatever cursor was set before.
// OnSetCursor also answers 4 while input is disabled, without changing m_cursor.
void IScene::SetSceneMode(int32_t mode) {
    m_sceneMode = mode;
    m_cursor = mode == 1 ? 4 : 1;
}

int IScene::OnSetCursor() {
    return IsInputEnabled() ? m_cursor : 4;
}

ISceneGNode* IScene::GetViewGroup() {
    // The name is looked up once, on the first call, and the pointer is kept for later searches.
    static const QXString<char>* const viewGroup = UniqueString::Get(QXString<char>("ViewGroup"));
    return SearchForDescendant(1, viewGroup);
}

ISceneGNode* IScene::GetMainViewer() {
    ISceneGNode* view = GetViewGroup();
    MGroup* group = view != nullptr ? view->GetGroupInterface() : nullptr;
    // front() on an empty list is undefined, so a view group without children gives null, as does
    // a missing one or one that is not a group.
    if (group == nullptr || group->GetNumChildren() == 0)
        return nullptr;
    return group->GetChildren().front();
}

// Outside a purge the node stays allocated until the queue is next processed, so code still
// running on it in the current frame can finish. Null is ignored, and a second request for a
// queued node does nothing, so its pre-delete step runs once.
void IScene::DeleteNode(ISceneGNode* node) {
    if (node == nullptr)
        return;
    if (NodeRuntimeHost::installed().IsPurgingScenes()) {
        // The node may have been queued earlier; taking it out first keeps processDeletedNodes
        // from deleting it a second time.
        m_deletedNodes.erase(node);
        delete node;
        return;
    }
    if (m_deletedNodes.count(node) != 0)
        return;
    // Done now rather than at the real deletion, so the animators hold no reference to the node
    // while it waits in the queue.
    recursivelyPreDelete(node);
    m_deletedNodes.insert(node);
}

void IScene::processDeletedNodes() {
    std::set<ISceneGNode*> nodes;
    // The queue is emptied into a local set before anything is deleted. If a node's destructor
    // queues further nodes, they go into the now empty member and wait for the next run, and the
    // loop's iterators stay valid.
    nodes.swap(m_deletedNodes);
    for (ISceneGNode* node : nodes)
        delete node;
}

// Listening and comparing both go through this one static token, so the destructor removes the
// listener under the same reason that OnNotify tests for.
const INotificationReason& IScene::PreRenderToken() {
    static const INotificationReason token("PreRender");
    return token;
}

void IScene::OnNotify(INotificationMsg& message) {
    if (message.reason() == PreRenderToken())
        processDeletedNodes();
}

void IScene::recursivelyPreDelete(ISceneGNode* node) {
    if (node == nullptr)
        return;
    m_animators.RemoveReferencesToNode(node);
    ISceneGraph::recursivelyPreDelete(node);
}

bool IScene::Pause(bool audioToo) {
    m_clock.Pause();
    if (audioToo && m_contentGroup != nullptr)
        m_contentGroup->RunAudio(false);
    return true;
}

bool IScene::Resume(bool audioToo, int n) {
    m_clock.Resume(n);
    if (audioToo && m_contentGroup != nullptr)
        m_contentGroup->RunAudio(true);
    return true;
}

// Only halts the clock, leaving the current time as it is; Rewind is the call that sets it back.
bool IScene::Stop() {
    QX_LOG(7, "RT", "IScene", "Stop", "Scene=" << (GetName() != nullptr ? *GetName() : QXString<char>()));
    m_clock.Pause();
    return true;
}

// The clock is reset here and, through m_rewindPending, once more at the next UpdateTraversal, so
// the first update after a rewind begins from a reset clock. In between, the active traversal is
// run off and then on again.
bool IScene::Rewind() {
    m_clock.Reset();
    m_rewindPending = true;
    onActiveTraversal(false);
    onActiveTraversal(true);
    return true;
}

void IScene::UpdateTraversal(const IUpdateContext& ctx) {
    if (m_rewindPending) {
        m_rewindPending = false;
        m_clock.Reset();
    }
    UpdateSimulation(ISimulationTime::GetReferenceTimeMS());
    // The caller's context is copied, not changed, so its own walk keeps its clock. SetScene reads
    // this scene's time, which is why it comes after UpdateSimulation.
    IUpdateContext mine(ctx);
    mine.SetScene(this);
    ISceneGraph::UpdateTraversal(mine);
}

// The order matters: queued events are handled before time moves on, and the timers read the
// clock, so they must run after its update.
void IScene::UpdateSimulation(int referenceMS) {
    processEventsInQ();
    m_clock.Update(referenceMS);
    updateTimers();
    checkInactivity();
}

void IScene::updateTimers() {
    // The clock counts milliseconds and the animators take seconds: 1500 becomes 1.5.
    m_animators.Update(static_cast<float>(m_clock.GetCurrentMS()) / 1000.0f);
}

// Gives an empty variant when there is no script object or no handler name, so a caller cannot
// tell that case from a handler that returned nothing.
IVariant IScene::invokeHandler(Delegate which, const std::vector<IVariant>& params) {
    const QXString<char>& name = m_delegates[which];
    if (m_scriptObject == 0 || name.empty())
        return IVariant();
    return NodeRuntimeHost::installed().InvokeMethod(UniqueString::Get(name), this, params, true);
}

void IScene::CallSceneHandler(Delegate which) {
    const QXString<char>& name = m_delegates[which];
    if (m_scriptObject == 0 || name.empty())
        return;
    NodeRuntimeHost::installed().InvokeMethod(UniqueString::Get(name), this, nullptr, IVariant(int32_t(0)),
                                              true);
}

void IScene::OnSystemNotification(int reason) {
    const QXString<char>& name = m_delegates[kOnSystemNotification];
    // Unlike the other handlers here, this one also requires the scene to be active; notices to an
    // inactive scene are dropped.
    if (m_scriptObject == 0 || name.empty() || !IsActive())
        return;
    NodeRuntimeHost::installed().InvokeMethod(UniqueString::Get(name), this, nullptr,
                                              IVariant(int32_t(reason)), true);
}

void IScene::OnParamChange(const QXString<char>& paramName) {
    const QXString<char>& name = m_delegates[kOnParamChange];
    if (m_scriptObject == 0 || name.empty())
        return;
    NodeRuntimeHost::installed().InvokeMethod(UniqueString::Get(name), this, paramName.c_str(),
                                              IVariant(int32_t(0)), true);
}

void IScene::OnPreempted(bool preempted) {
    invokeHandler(kOnPreempted, {IVariant(preempted)});
}

void IScene::OnEnableInput(bool enabled) {
    invokeHandler(kOnEnableInput, {IVariant(enabled)});
}

namespace {

// The property of each handler name, in the order of IScene::Delegate.
const _data_member_info* const sceneDelegateProps[IScene::kDelegateCount] = {
    &g_PropDef_OnSceneRestartDelegate,
    &g_PropDef_OnSceneEnterDelegate,
    &g_PropDef_OnSceneStartDelegate,
    &g_PropDef_OnSceneExitDelegate,
    &g_PropDef_OnParamChangeDelegate,
    &g_PropDef_OnSystemNotificationDelegate,
    &g_PropDef_OnPreemptedDelegate,
    &g_PropDef_OnInactivityDelegate,
    &g_PropDef_OnEnableInputDelegate,
    &g_PropDef_OnUIButtonPressedDelegate,
    &g_PropDef_OnUIButtonReleasedDelegate,
    &g_PropDef_OnUIPointerMovedDelegate,
    &g_PropDef_OnUIKeyboardCharDelegate,
    &g_PropDef_OnUIBrowseOverDelegate,
    &g_PropDef_OnUIBrowseEnterDelegate,
    &g_PropDef_OnUIBrowseLeaveDelegate,
    &g_PropDef_OnUIImeDelegate,
    &g_PropDef_OnAudioTrackPlayedDelegate};

// Properties are matched by the address of their definition, not by name. The position found
// doubles as the Delegate index into m_delegates, and -1 means the property is not a handler name.
int sceneDelegateOf(const _data_member_info* info) {
    for (int i = 0; i < IScene::kDelegateCount; ++i)
        if (sceneDelegateProps[i] == info)
            return i;
    return -1;
}

} // namespace

// Returns the number of entries appended to `out`. The stage size is split in two: a stage of 1024
// by 768 appends width 1024, then height 768, and returns 2, which is the form Set takes back.
// Properties not known here go to the base class.
unsigned int IScene::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    auto add = [&](const _data_member_info* which, const IVariant& value) {
        out.emplace_back(nullptr, which, value);
        return 1u;
    };
    if (info == &g_PropDef_InactivityTimeout)
        return add(info, IVariant(static_cast<int32_t>(m_inactivityTimeout)));
    if (info == &g_PropDef_Version)
        return add(info, IVariant(static_cast<int32_t>(m_version)));
    if (info == &g_PropDef_PreferredUpdateStrategy)
        return add(info, IVariant(static_cast<int32_t>(m_preferredUpdateStrategy)));
    if (info == &g_PropDef_StageSize) {
        add(&g_PropDef_StageSizeWidth, IVariant(m_desiredStageSize.width));
        return 1 + add(&g_PropDef_StageSizeHeight, IVariant(m_desiredStageSize.height));
    }
    if (info == &g_PropDef_StageSizeWidth)
        return add(info, IVariant(m_desiredStageSize.width));
    if (info == &g_PropDef_StageSizeHeight)
        return add(info, IVariant(m_desiredStageSize.height));
    if (const int which = sceneDelegateOf(info); which >= 0)
        return add(info, IVariant(m_delegates[which]));
    return ISceneGraph::Get(info, out, as);
}

// Consumes entries from the front of the range, moves `it` past them and returns how many were
// used. A return of 0 from the checks here leaves `it` where it was, so a caller looping over the
// range must not count on progress.
unsigned int IScene::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (it == end)
        return 0;
    const _data_member_info* info = it->info;
    if (info == &g_PropDef_InactivityTimeout) {
        m_inactivityTimeout = static_cast<uint32_t>(it->value.toInt32());
        ++it;
        return 1;
    }
    if (info == &g_PropDef_PreferredUpdateStrategy) {
        const auto kind = static_cast<uint8_t>(it->value.toInt32());
        ++it;
        // Listeners are told only of a real change. The handler names below are announced on each
        // set, even when the text is the same.
        if (kind != m_preferredUpdateStrategy) {
            m_preferredUpdateStrategy = kind;
            onPropertyChanged(info);
        }
        return 1;
    }
    if (info == &g_PropDef_StageSize) {
        // Two entries: width, then height; a run cut short is not applied.
        if (end - it < 2)
            return 0;
        const Dimensions<int> size{it[0].value.toInt32(), it[1].value.toInt32()};
        it += 2;
        SetDesiredStageSize(size);
        return 2;
    }
    if (info == &g_PropDef_StageSizeWidth || info == &g_PropDef_StageSizeHeight) {
        // Starts from the present size so the other dimension is kept: setting width 800 on a 1024
        // by 768 stage gives 800 by 768.
        Dimensions<int> size = m_desiredStageSize;
        (info == &g_PropDef_StageSizeWidth ? size.width : size.height) = it->value.toInt32();
        ++it;
        SetDesiredStageSize(size);
        return 1;
    }
    if (const int which = sceneDelegateOf(info); which >= 0) {
        m_delegates[which] = it->value.toString();
        ++it;
        onPropertyChanged(info);
        return 1;
    }
    return ISceneGraph::Set(it, end);
}

void IScene::SetCustomMouse(UIScreenComponent* mouse) {
    m_customMouse = mouse;
    NodeRuntimeHost::installed().SceneChangedMouseCursors(this);
}

// The script handler goes first and receives the command's name, source node and parameters. A
// true result ends the matter; otherwise, or without a handler, the base class deals with the
// request.
bool IScene::OnCommand(ICommandSGRoutedRequest& request) {
    if (m_scriptObject != 0 && !m_onCommandDelegate.empty()) {
        const std::vector<IVariant> params{IVariant(request.GetCommandName()),
                                           NodeProps::NodeValue(request.m_source),
                                           IVariant(request.m_parameters)};
        const IVariant result = NodeRuntimeHost::installed().InvokeMethod(
            UniqueString::Get(m_onCommandDelegate), this, params, true);
        if (result.toBool())
            return true;
    }
    return ISceneGraph::OnCommand(request);
}

// Without a script object there are no variables to list, so `names` is left as it came and the
// case is logged. InitExtern ignores the same case silently.
void IScene::GetExterns(std::vector<const QXString<char>*>& names) {
    if (m_scriptObject == 0) {
        const QXString<char> project = m_project != nullptr ? *m_project : QXString<char>();
        const QXString<char> name = GetName() != nullptr ? *GetName() : QXString<char>();
        QX_LOG(3, "RT", "IScene", "GetExterns",
               "No Kex ref: " << project << "." << name << " will die miserable death now.");
        return;
    }
    ScriptObjects::installed().GetVars(m_scriptObject, names, true);
}

void IScene::InitExtern(const QXString<char>* name, const IVariant& value) {
    if (m_scriptObject == 0)
        return;
    ScriptObjects::installed().SetField(m_scriptObject, name, value);
}

bool IScene::Validate() {
    ISceneGraph::Validate();
    for (const auto& [id, node] : GetResourceMap())
        if (node != nullptr && node != this)
            node->Validate();
    return true;
}

namespace {
// One maker serves all scenes in the process. While it is null, OnAudioTrackPlayed does nothing.
IScene::SubtitleMaker g_subtitleMaker = nullptr;
} // namespace

void IScene::SetSubtitleMaker(SubtitleMaker maker) {
    g_subtitleMaker = maker;
}

// The handler name and the maker are checked first, so no subtitles are built for a scene that
// does not handle them. A result of 0 from the maker means there is nothing to show, and the
// handler is not called.
void IScene::OnAudioTrackPlayed(const QXString<char>& path, QXAudio::WordTrack& words, int start, int end) {
    if (m_delegates[kOnAudioTrackPlayed].empty() || g_subtitleMaker == nullptr)
        return;
    const int subtitles = g_subtitleMaker(words, start, end);
    if (subtitles == 0)
        return;
    const std::vector<IVariant> params{IVariant(path), IVariant(subtitles)};
    invokeHandler(kOnAudioTrackPlayed, params);
}
