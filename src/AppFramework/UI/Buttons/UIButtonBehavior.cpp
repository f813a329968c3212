/*
 * Turns pointer events into button states, visuals and commands. HandleEvent passes each event to
 * a state machine whose table cells call the OnX_Y handlers; these write m_state through SetState,
 * and the next UpdateTraversal brings the machine up to date, switches the visual and tells the
 * script. So m_state leads and the machine's state follows. A toggle's real value is m_toggleDown,
 * kept apart from the state so that a press can be abandoned before it counts. Clicks and Trigger
 * both fire through ExecuteButtonCommand.
 */
#include "AppFramework/UI/Buttons/UIButtonBehavior.h"

#include "AppFramework/Communication/Api/IAutomationMgr.h"
#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/Properties/IProperty.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/TheRuntime.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/UI/Buttons/UIRadioButtonBehavior.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "Interp/Api/ScriptHandles.h"
#include "Utils/Storage/Storage.h"
#include "Utils/System/OS.h"
#include "Utils/Text/UniqueString.h"

namespace {

constexpr tSceneNodeType kSwitchNodeType = 7;
constexpr uint16_t kTouchSubtype = 1;
constexpr int32_t kPrimaryKey = 1;

// A state-machine event that carries the button and the input event.
struct ButtonEvent : IFSM_Event {
    // Holds references only, so it must not outlive the HandleEvent call that builds it on the
    // stack.
    ButtonEvent(int32_t id, UIButtonBehavior& b, const IEvent& e) : IFSM_Event(id), button(b), input(e) {}
    UIButtonBehavior& button;
    const IEvent& input;
};

// Adapts a member handler to the table's plain callback type. The cast is unchecked, so this
// button's machine may be given nothing but a ButtonEvent.
template <bool (UIButtonBehavior::*Handler)(const IEvent&)> bool cell(IFSM_Event* event) {
    auto* e = static_cast<ButtonEvent*>(event);
    return (e->button.*Handler)(e->input);
}

bool isPrimaryKey(const IEvent& e) {
    return e.m_key == kPrimaryKey;
}

bool isTouch(const IEvent& e) {
    return e.m_subtype == kTouchSubtype;
}

bool recordingActions() {
    return theRuntime != nullptr && theRuntime->IsAutomationAllowed() &&
           IAutomationMgr::installed().IsRecordingMacro();
}

// Folds empty text into null, so the code that uses a command or path needs only a null test.
const QXString<char>* nonEmpty(const QXString<char>* s) {
    return s != nullptr && !s->empty() ? s : nullptr;
}

} // namespace

// The rows must stay in the order of the Handler enum, because m_names is indexed with its values.
const std::array<DelegateNameInfo, UIButtonBehavior::kHandlerCount>& UIButtonBehavior::HandlerTable() {
    static const std::array<DelegateNameInfo, kHandlerCount> table{{
        {&g_PropDef_OnStateChangedDelegate, "onStateChangedDelegate", "OnStateChanged"},
        {&g_PropDef_OnTriggeredDelegate, "onTriggeredDelegate", nullptr},
    }};
    return table;
}

const ISceneGNodeClassDescription& UIButtonBehavior::GetClassInfoS() {
    return NodeClasses::UIButtonBehavior;
}

// kDisabled has no cells at all, and kDownNotHi has none for releases. The second click's press
// and release share the handlers of the first, so a fast double click on a toggle flips it twice.
CountedPointer<IStateTable> UIButtonBehavior::createStateTable() {
    CountedPointer<IStateTable> table(new IStateTable(kStateCount, kEventIds));
    auto set = [&](int32_t state, int32_t id, IStateTableHandler::Callback callback) {
        table->SetStateActionHandler(state, id, new IStateTableHandler(callback));
    };
    const int32_t pressed = IEvent::kButtonPressed, released = IEvent::kButtonReleased;
    const int32_t pressed2 = IEvent::kMultiClickPressed, released2 = IEvent::kMultiClickReleased;
    set(kUp, pressed, &cell<&UIButtonBehavior::OnUp_Pressed>);
    set(kUp, released, &cell<&UIButtonBehavior::OnUp_Released>);
    set(kUp, IEvent::kBrowseOver, &cell<&UIButtonBehavior::OnUp_BrowseEnter>);
    set(kUp, IEvent::kBrowseEnter, &cell<&UIButtonBehavior::OnUp_BrowseEnter>);
    set(kUp, pressed2, &cell<&UIButtonBehavior::OnUp_Pressed>);
    set(kUp, released2, &cell<&UIButtonBehavior::OnUp_Released>);
    set(kDownHi, pressed, &cell<&UIButtonBehavior::OnDownHi_Pressed>);
    set(kDownHi, released, &cell<&UIButtonBehavior::OnDownHi_Released>);
    set(kDownHi, IEvent::kBrowseLeave, &cell<&UIButtonBehavior::OnDownHi_BrowseLeave>);
    set(kDownHi, pressed2, &cell<&UIButtonBehavior::OnDownHi_Pressed>);
    set(kDownHi, released2, &cell<&UIButtonBehavior::OnDownHi_Released>);
    set(kUpHi, pressed, &cell<&UIButtonBehavior::OnUpHi_Pressed>);
    set(kUpHi, released, &cell<&UIButtonBehavior::OnUpHi_Released>);
    set(kUpHi, IEvent::kBrowseLeave, &cell<&UIButtonBehavior::OnUpHi_BrowseLeave>);
    set(kUpHi, pressed2, &cell<&UIButtonBehavior::OnUpHi_Pressed>);
    set(kUpHi, released2, &cell<&UIButtonBehavior::OnUpHi_Released>);
    set(kDownNotHi, pressed, &cell<&UIButtonBehavior::OnDownNotHi_Pressed>);
    set(kDownNotHi, IEvent::kBrowseEnter, &cell<&UIButtonBehavior::OnDownNotHi_BrowseEnter>);
    return table;
}

UIButtonBehavior::UIButtonBehavior(const char* name)
    : ABehaviorNode(name), m_names(HandlerTable()),
      m_machine(std::make_unique<IFiniteStateMachine>(createStateTable(), kUp)) {}

UIButtonBehavior::UIButtonBehavior(const UIButtonBehavior& other)
    : ABehaviorNode(other), m_stateNodePath(other.m_stateNodePath), m_styleFlags(other.m_styleFlags),
      m_groupID(other.m_groupID), m_wantsCursor(other.m_wantsCursor), m_command(other.m_command),
      m_toggleDown(other.m_toggleDown), m_stateChanged(other.m_stateChanged), m_state(other.m_state),
      m_names(other.m_names), m_machine(other.m_machine->Clone()) {}

UIButtonBehavior::~UIButtonBehavior() {
    if (m_radioGroup != nullptr)
        m_radioGroup->UnRegisterAsToggleButton(this);
}

// Record: the toggle state (always 0), style flags, group id, then the command and the state-node path as
// ids of the file's string table (from 0x80003 and 0x90018 on).

void UIButtonBehavior::Write(Storage& out) {
    ABehaviorNode::Write(out);
    const FileBase* file = GetFileBase();
    out << 0u << m_styleFlags << m_groupID;
    out << NodeProps::stringIndex(file, m_command);
    out << NodeProps::stringIndex(file, m_stateNodePath);
}

void UIButtonBehavior::Read(FileBase* file, Storage& in) {
    ABehaviorNode::Read(file, in);
    const uint32_t version = NodeProps::formatVersionOf(file);
    uint32_t down = 0;
    in >> down >> m_styleFlags >> m_groupID;
    // Write stores 0 here, but a file holding another value still starts the toggle down.
    m_toggleDown = down != 0;
    // An id may be read only when the file's version contains it, or the stream would go out of
    // step. A file of version 0x80003 yields a command and no path; one of 0x90018 yields both.
    if (version >= 0x80003) {
        uint32_t id = 0;
        in >> id;
        m_command = nonEmpty(NodeProps::stringAt(file, id));
    }
    if (version >= 0x90018) {
        uint32_t id = 0;
        in >> id;
        m_stateNodePath = nonEmpty(NodeProps::stringAt(file, id));
    }
}

// Write refers to both texts by their index in the file's string table, so they have to be entered
// in it.
void UIButtonBehavior::RegisterSharedResources(FileBase& fb) {
    ABehaviorNode::RegisterSharedResources(fb);
    IUniqueStringTable& table = fb.GetStringTable();
    table.RegisterString(m_command);
    table.RegisterString(m_stateNodePath);
}

void UIButtonBehavior::Fixup(FileBase* fb) {
    ABehaviorNode::Fixup(fb);
    // Files older than 0x90040 get their method names from the node's method prefix instead of the
    // stored map.
    if (NodeProps::formatVersionOf(fb) < 0x90040)
        m_names.applyLegacyNames(GetMethodPrefix());
}

void UIButtonBehavior::OnReadMapBasedMembers(const VDictionary& members) {
    ABehaviorNode::OnReadMapBasedMembers(members);
    m_names.readMap(members);
}

void UIButtonBehavior::OnWriteMapBasedMembers(VDictionary& members) {
    ABehaviorNode::OnWriteMapBasedMembers(members);
    m_names.writeMap(members);
}

// Properties.

unsigned int UIButtonBehavior::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (m_names.get(info, out))
        return 1;
    auto add = [&](IVariant value) {
        out.emplace_back(nullptr, info, std::move(value), 0);
        return 1u;
    };
    auto text = [](const QXString<char>* s) { return IVariant(s != nullptr ? *s : QXString<char>()); };
    if (info == &g_PropDef_StateNode)
        return add(text(m_stateNodePath));
    if (info == &g_PropDef_StyleFlags)
        return add(IVariant(m_styleFlags));
    if (info == &g_PropDef_GroupButtonID)
        return add(IVariant(m_groupID));
    // Exists to announce firing through onPropertyChanged, so its value is a constant 0 and Set
    // refuses it.
    if (info == &g_PropDef_TriggerOut)
        return add(IVariant(int32_t(0)));
    if (info == &g_PropDef_Command)
        return add(text(m_command));
    if (info == &g_PropDef_ButtonState)
        return add(IVariant(m_state));
    // Can be written but not read: no property is added to the list.
    if (info == &g_PropDef_TriggerIn)
        return 0;
    return ABehaviorNode::Get(info, out, as);
}

unsigned int UIButtonBehavior::Set(std::vector<IProperty>::iterator& it,
                                   std::vector<IProperty>::iterator& end) {
    // Each branch that accepts a property moves the caller's iterator past it and returns 1; what
    // is not recognised here goes to the base class with the iterator untouched.
    if (it == end)
        return 0;
    const _data_member_info* info = it->info;
    if (m_names.set(*this, info, it->value)) {
        ++it;
        return 1;
    }
    // The members are bare pointers that own nothing, so they must point at the shared unique
    // string and not at the temporary text of the variant.
    auto interned = [](const IVariant& v) { return nonEmpty(UniqueString::Get(v.toString())); };
    if (info == &g_PropDef_StateNode) {
        m_stateNodePath = interned(it->value);
        ++it;
        resolveStateSwitch();
        onPropertyChanged(&g_PropDef_StateNode);
        return 1;
    }
    if (info == &g_PropDef_StyleFlags) {
        m_styleFlags = static_cast<uint32_t>(it->value.toInt64());
        ++it;
        return 1;
    }
    if (info == &g_PropDef_GroupButtonID) {
        m_groupID = static_cast<uint32_t>(it->value.toInt64());
        ++it;
        return 1;
    }
    // The written value is ignored; the write itself fires the button.
    if (info == &g_PropDef_TriggerIn) {
        ++it;
        Trigger();
        return 1;
    }
    if (info == &g_PropDef_Command) {
        m_command = interned(it->value);
        ++it;
        return 1;
    }
    if (info == &g_PropDef_ButtonState) {
        // Taken out before the iterator moves, since afterwards it refers to the next property or
        // the end.
        const int32_t state = it->value.toInt32();
        ++it;
        SetState(state);
        return 1;
    }
    if (info == &g_PropDef_TriggerOut)
        return 0;
    return ABehaviorNode::Set(it, end);
}

// Enabled and visible states.

bool UIButtonBehavior::effectivelyInputEnabled() const {
    if (!IsInputEnabled())
        return false;
    return (m_styleFlags & kStyleFollowParent) == 0 || GetParent() == nullptr ||
           GetParent()->IsInputEnabled();
}

bool UIButtonBehavior::effectivelyVisible() const {
    if (!IsVisible())
        return false;
    return (m_styleFlags & kStyleFollowParent) == 0 || GetParent() == nullptr || GetParent()->IsVisible();
}

// Works the state out afresh from the toggle value and the mouse position. A toggle that is down
// becomes kDownHi under the pointer and kDownNotHi elsewhere; other buttons become kUpHi or kUp.
void UIButtonBehavior::updateStateBasedOnInputEnabledAndVisibility() {
    if (!effectivelyInputEnabled()) {
        if (m_state != kDisabled)
            SetState(kDisabled);
        return;
    }
    const bool toggle = IsToggleButton();
    int32_t state = toggle && m_toggleDown ? kDownNotHi : kUp;
    MGroup* parent = GetParent();
    if (effectivelyVisible() && OS::HasMouse() && theRuntime != nullptr && parent != nullptr) {
        const tRect<int>& r = parent->GetCanvasRect();
        const tPoint<int> p = theRuntime->GetMousePosition();
        // The right and bottom edges lie outside: with left 10 and right 20, x counts from 10 to
        // 19.
        if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) {
            if (!toggle) {
                state = kUpHi;
            } else {
                state = m_toggleDown ? kDownHi : kUpHi;
                notifyGroup();
            }
        }
    }
    SetState(state);
}

void UIButtonBehavior::SetVisible(bool visible) {
    if (visible == IsVisible())
        return;
    // The base must store the new value first, because the recalculation reads it back through
    // IsVisible.
    ABehaviorNode::SetVisible(visible);
    updateStateBasedOnInputEnabledAndVisibility();
}

void UIButtonBehavior::SetInputEnabled(bool enabled) {
    if (enabled == IsInputEnabled())
        return;
    ABehaviorNode::SetInputEnabled(enabled);
    updateStateBasedOnInputEnabledAndVisibility();
}

// Reports a change of the parent's setting, which matters only to a button that follows its
// parent.
void UIButtonBehavior::OnInputEnabledChanged(bool) {
    if (m_styleFlags & kStyleFollowParent)
        updateStateBasedOnInputEnabledAndVisibility();
}

void UIButtonBehavior::OnVisibilityChanged(bool) {
    if (m_styleFlags & kStyleFollowParent)
        updateStateBasedOnInputEnabledAndVisibility();
}

// Asks the machine and not m_state, so after a change to or from disabled the cursor follows once
// the machine has been brought up to date.
int UIButtonBehavior::OnBehaviorSetCursor() {
    return m_wantsCursor && m_machine->GetState() != kDisabled ? kButtonCursor : 0;
}

// Focus acts like hovering: a toggle that is down goes to kDownHi (1) on gaining it and to
// kDownNotHi (4) on losing it. A disabled button stays as it is.
bool UIButtonBehavior::OnBehaviorFocusChange(bool gained) {
    if (m_state == kDisabled)
        return true;
    int32_t state;
    if (IsToggleButton() && m_toggleDown)
        state = gained ? kDownHi : kDownNotHi;
    else
        state = gained ? kUpHi : kUp;
    if (state != m_state)
        SetState(state);
    return true;
}

// The base SetInputEnabled is called on purpose: this class's own version would compute a state
// and come back into SetState. Setting the same state again still marks a change, while several
// calls before an update lead to a single script call.
void UIButtonBehavior::SetState(int32_t state) {
    if (state != kDisabled && m_state == kDisabled && !IsInputEnabled())
        ABehaviorNode::SetInputEnabled(true);
    m_state = state;
    m_stateChanged = true;
    onPropertyChanged(&g_PropDef_ButtonState);
}

// An existing toggle keeps its value; a push button starts its life as a toggle up.
void UIButtonBehavior::MakeToggleButton() {
    if (IsToggleButton())
        return;
    m_toggleDown = false;
    m_styleFlags |= kStyleToggle;
}

void UIButtonBehavior::SetToggleState(bool down) {
    m_toggleDown = down;
    SetState(down ? kDownNotHi : kUp);
}

// Traversals.

void UIButtonBehavior::UpdateTraversal(const IUpdateContext& ctx) {
    ABehaviorNode::UpdateTraversal(ctx);
    if (!m_stateChanged)
        return;
    // Cleared before the script runs, so that a SetState made by the script marks a new change for
    // the next update instead of being wiped out.
    m_stateChanged = false;
    // This is the state of the last synchronisation, which HandleEvent also performs. If a press
    // and a release arrive between two updates, the script is told of the change from kDownHi, not
    // from the state before the press.
    const int32_t old = m_machine->GetState();
    m_machine->SetState(m_state);
    updateVisualState();
    InvokeNodeMethodWithParams(m_names[kOnStateChanged],
                               {NodeProps::NodeValue(this), IVariant(old), IVariant(m_state)});
}

bool UIButtonBehavior::onPostLoadTraversal(const IInitContext& ctx) {
    const bool result = ABehaviorNode::onPostLoadTraversal(ctx);
    // An enabled button is marked as changed even when it is already up, so the first update after
    // loading sets the visual and calls the script.
    if (effectivelyInputEnabled())
        SetState(kUp);
    else if (m_state != kDisabled)
        SetState(kDisabled);
    return result;
}

// The "States" node is tried when no path is set and also when the path finds nothing. A path that
// leads to a node of another type gives no switch, without a second try, and the visuals then stay
// untouched.
void UIButtonBehavior::resolveStateSwitch() {
    m_stateSwitch = nullptr;
    MGroup* parent = GetParent();
    if (parent == nullptr)
        return;
    ISceneGNode* node = nullptr;
    if (m_stateNodePath != nullptr)
        node = parent->GetNodeFromPath(*m_stateNodePath);
    if (node == nullptr)
        node = parent->SearchForDescendant(2, UniqueString::Get("States"));
    if (node != nullptr && node->GetType() == kSwitchNodeType)
        m_stateSwitch = dynamic_cast<ISwitchNode*>(node);
}

void UIButtonBehavior::onActiveTraversal(bool active) {
    ABehaviorNode::onActiveTraversal(active);
    const bool automation = theRuntime != nullptr && theRuntime->IsAutomationAllowed();
    if (active) {
        resolveStateSwitch();
        if (!IsInputEnabled() && m_state != kDisabled)
            SetState(kDisabled);
        // Leaves the old group before searching, because the button may have been moved or its
        // group id set to 0 since the last activation.
        if (m_radioGroup != nullptr)
            m_radioGroup->UnRegisterAsToggleButton(this);
        m_radioGroup = nullptr;
        if (m_groupID != 0 && GetParent() != nullptr) {
            static const QXString<char>* groupClass = UniqueString::Get("UIRadioButtonBehavior");
            ISceneGNode* group = GetParent()->SearchForAncestor(-1, nullptr, groupClass);
            m_radioGroup = dynamic_cast<UIRadioButtonBehavior*>(group);
            if (m_radioGroup != nullptr)
                m_radioGroup->RegisterAsToggleButton(this);
        }
        // A push button must not come back still pressed or highlighted. A toggle keeps its state,
        // which also shows its value.
        if (!IsToggleButton() && m_state != kDisabled)
            SetState(kUp);
        if (automation)
            IAutomationMgr::installed().RegisterControl(this);
    } else {
        if (automation)
            IAutomationMgr::installed().UnregisterControl(this);
        if (m_radioGroup != nullptr)
            m_radioGroup->UnRegisterAsToggleButton(this);
        m_radioGroup = nullptr;
    }
}

void UIButtonBehavior::updateVisualState() {
    if (m_stateSwitch == nullptr)
        return;
    // Indexed by State, so the order must match the enum: 1 is "Down", 2 is "Hilited" and 4 is
    // "DownNotHi".
    static const char* const names[kStateCount] = {"Up", "Down", "Hilited", "Disabled", "DownNotHi"};
    // SetState accepts any number, also from the "ButtonState" property, so the index needs this
    // check.
    if (m_state < 0 || m_state >= kStateCount)
        return;
    ISceneGNode* child = m_stateSwitch->GetChildNamed(UniqueString::Get(names[m_state]));
    // Switches with fewer visuals still work: kDownHi falls back to "Hilited" and kDownNotHi to
    // "Down". If that is absent too, the active child stays.
    if (child == nullptr && m_state == kDownHi)
        child = m_stateSwitch->GetChildNamed(UniqueString::Get("Hilited"));
    if (child == nullptr && m_state == kDownNotHi)
        child = m_stateSwitch->GetChildNamed(UniqueString::Get("Down"));
    if (child != nullptr)
        m_stateSwitch->SetActiveChild(child, false);
}

// Events.

bool UIButtonBehavior::HandleEvent(IEvent* event) {
    if (event == nullptr || !IsActive() || !IsInputEnabled() || m_machine->GetState() == kDisabled)
        return false;
    // The state table has columns 0 to 19 only, so other event types must not reach it.
    if (event->m_type < 0 || event->m_type >= kEventIds)
        return false;
    // The handlers change only m_state, so the machine has to catch up before each event.
    // Otherwise a release that follows a press within one update would still be handled as kUpHi,
    // and the click would not fire.
    m_machine->SetState(m_state);
    ButtonEvent e(static_cast<int32_t>(event->m_type), *this, *event);
    return m_machine->HandleAction(&e);
}

// The group receives just the button, so callers that flip m_toggleDown do it before this call.
void UIButtonBehavior::notifyGroup() {
    if (m_radioGroup != nullptr)
        m_radioGroup->onButtonChangedValue(this);
}

void UIButtonBehavior::recordClick(const IEvent& e) {
    if (recordingActions())
        IAutomationMgr::installed().RecordClick(this, tPoint<int>(e.m_x, e.m_y));
}

// Reads m_toggleDown again after the group was told, so the state matches whatever value the group
// left.
void UIButtonBehavior::settleToggle(bool touched) {
    if (touched)
        SetState(m_toggleDown ? kDownNotHi : kUp);
    else
        SetState(m_toggleDown ? kDownHi : kUpHi);
}

// A mouse that enters highlights the button at once; a touch does so only while the primary key is
// held.
bool UIButtonBehavior::OnUp_BrowseEnter(const IEvent& e) {
    if (isTouch(e))
        SetState(NodeRuntimeHost::installed().IsKeyPressed(kPrimaryKey) ? kUpHi : kUp);
    else
        SetState(kUpHi);
    return true;
}

bool UIButtonBehavior::OnUp_Released(const IEvent&) {
    return false;
}

// A touch can press without entering first, so it is handled as if the button were already
// highlighted. A mouse press needs the highlight.
bool UIButtonBehavior::OnUp_Pressed(const IEvent& e) {
    if (isTouch(e) && isPrimaryKey(e))
        return OnUpHi_Pressed(e);
    return false;
}

bool UIButtonBehavior::OnUpHi_Pressed(const IEvent& e) {
    if (!isPrimaryKey(e))
        return false;
    // Must come before firing. A button that disables itself ends in kDisabled, and a later
    // SetState to another state would switch its input on again.
    SetState(kDownHi);
    if (!(m_styleFlags & kStyleFireOnPress))
        return true;
    // A push button's click is recorded here, as its release returns early. A toggle's is recorded
    // in OnDownHi_Released.
    if (!IsToggleButton()) {
        recordClick(e);
    } else {
        m_toggleDown = true;
        notifyGroup();
    }
    ExecuteButtonCommand(this, const_cast<IEvent*>(&e));
    return true;
}

// A toggle can be in kUpHi while its value is still down, after a press that has not been
// released. Leaving then abandons the press and returns it to kDownNotHi.
bool UIButtonBehavior::OnUpHi_BrowseLeave(const IEvent&) {
    SetState(IsToggleButton() && m_toggleDown ? kDownNotHi : kUp);
    return true;
}

bool UIButtonBehavior::OnUpHi_Released(const IEvent& e) {
    if (!isPrimaryKey(e))
        return false;
    if (!IsToggleButton()) {
        if (isTouch(e))
            SetState(kUp);
        return false;
    }
    bool fire = false;
    // A value still down means the press began on a toggle that was down, so this release switches
    // it off. Traced with a mouse: kDownHi, press to kUpHi, release clears m_toggleDown, the state
    // stays kUpHi and the command fires.
    if (!(m_styleFlags & kStyleFireOnPress) && m_toggleDown) {
        m_toggleDown = false;
        notifyGroup();
        fire = true;
    }
    settleToggle(isTouch(e));
    if (!fire)
        return false;
    ExecuteButtonCommand(this, const_cast<IEvent*>(&e));
    return true;
}

bool UIButtonBehavior::OnDownHi_BrowseLeave(const IEvent&) {
    if (!IsToggleButton()) {
        // Moving a disabled button to kUp would turn its input back on through SetState.
        if (m_state != kDisabled)
            SetState(kUp);
        return true;
    }
    // For a toggle pressed while up, m_toggleDown is still false, so leaving before the release
    // cancels the press and gives kUp.
    SetState(m_toggleDown ? kDownNotHi : kUp);
    return false;
}

// Only a toggle can be pressed again while down. It shows the up look at once, but its value
// changes here only with kStyleFireOnPress; otherwise OnUpHi_Released does it.
bool UIButtonBehavior::OnDownHi_Pressed(const IEvent& e) {
    if (!isPrimaryKey(e) || !IsToggleButton())
        return false;
    SetState(kUpHi);
    if (m_styleFlags & kStyleFireOnPress) {
        m_toggleDown = false;
        notifyGroup();
        ExecuteButtonCommand(this, const_cast<IEvent*>(&e));
    }
    return true;
}

bool UIButtonBehavior::OnDownHi_Released(const IEvent& e) {
    if (!isPrimaryKey(e))
        return false;
    if (!IsToggleButton()) {
        // Set ahead of the command for the same reason as in OnUpHi_Pressed: firing may disable
        // the button.
        SetState(isTouch(e) ? kUp : kUpHi);
        if (m_styleFlags & kStyleFireOnPress)
            return false;
        recordClick(e);
        ExecuteButtonCommand(this, const_cast<IEvent*>(&e));
        return true;
    }
    recordClick(e);
    bool fire = false;
    // Switches on a toggle that was up when pressed. With kStyleFireOnPress the value was already
    // set by the press, so the release only settles the state and does not fire twice.
    if (!(m_styleFlags & kStyleFireOnPress) && !m_toggleDown) {
        m_toggleDown = true;
        notifyGroup();
        fire = true;
    }
    settleToggle(isTouch(e));
    if (!fire)
        return false;
    ExecuteButtonCommand(this, const_cast<IEvent*>(&e));
    return true;
}

bool UIButtonBehavior::OnDownNotHi_BrowseEnter(const IEvent&) {
    if (!IsToggleButton())
        return false;
    SetState(kDownHi);
    return true;
}

// The touch counterpart of OnDownHi_Pressed: a finger lands on a toggle that is down without
// hovering over it first.
bool UIButtonBehavior::OnDownNotHi_Pressed(const IEvent& e) {
    if (!isTouch(e) || !isPrimaryKey(e) || !IsToggleButton())
        return false;
    SetState(kUpHi);
    if (m_styleFlags & kStyleFireOnPress) {
        m_toggleDown = false;
        notifyGroup();
        ExecuteButtonCommand(this, const_cast<IEvent*>(&e));
    }
    return true;
}

// Firing.

void UIButtonBehavior::Trigger() {
    if (!IsInputEnabled() || m_state == kDisabled)
        return;
    // A toggle flips in one step, with no press and release. A push button keeps its state and
    // merely fires.
    if (IsToggleButton()) {
        m_toggleDown = !m_toggleDown;
        notifyGroup();
        const bool focused = theRuntime != nullptr && GetParent() != nullptr &&
                             theRuntime->GetFocusActor() == static_cast<ISceneGNode*>(GetParent());
        if (focused)
            SetState(m_toggleDown ? kDownHi : kUpHi);
        else
            SetState(m_toggleDown ? kDownNotHi : kUp);
    }
    // The script method is passed an event pointer, so a blank event on the stack stands in; it is
    // valid only during the call.
    IEvent empty;
    ExecuteButtonCommand(this, &empty);
}

void UIButtonBehavior::ExecuteButtonCommand(UIButtonBehavior* button, IEvent* event) {
    if (button == nullptr)
        return;
    ISceneGNode* actor = button->GetEnclosingActor(false);
    // Done before the script and the command, so a nested Trigger is ignored and a script that
    // enables the button again has the last word.
    if (!button->IsToggleButton() && (button->m_styleFlags & kStyleDisableAfterFiring))
        button->SetInputEnabled(false);
    const QXString<char>& triggered = button->m_names[kOnTriggered];
    if (!triggered.empty() && button->GetFileBase() != nullptr) {
        // Must stay in scope until InvokeMethod returns, since the script is handed the event as a
        // bare pointer value.
        const ScriptHandles::Lent lent(event, ScriptHandles::kEvent);
        NodeRuntimeHost::installed().InvokeMethod(
            UniqueString::Get(triggered), button->GetFileBase(),
            {NodeProps::NodeValue(button), IVariant(static_cast<IPtr>(event))}, false);
    }
    // Read after the script has run, so a command that the script sets or clears takes effect for
    // this very click.
    if (button->m_command != nullptr)
        SendCommandToActor(actor, button->m_command->c_str(), button);
    button->onPropertyChanged(&g_PropDef_TriggerOut);
}

void UIButtonBehavior::SendCommandToActor(ISceneGNode* actor, const char* text, ISceneGNode* source) {
    if (actor == nullptr)
        return;
    // Always a plain request, whatever the command's text says: receivers that expect a richer request check
    // its real type.
    ICommandSGRoutedRequest request(text, source);
    if (auto* component = dynamic_cast<UIScreenComponent*>(actor)) {
        component->OnCommand(request);
        return;
    }
    void* part = nullptr;
    // A result of 0 means the interface was found. The cast from void* is right only if
    // GetInterface stored an ACommandProcessor pointer, not one to the whole node.
    if (actor->GetInterface(ACommandProcessor::kInterfaceId, &part) == 0 && part != nullptr)
        static_cast<ACommandProcessor*>(part)->OnCommand(request);
}
