/*
 * Turns events, routed commands, messages, cursor requests and focus changes into calls of the
 * script methods named in m_names. Activation works out m_scriptFlags from the names as they stand
 * then, and the guarded entry points test their bit before calling a script; button, browse enter
 * and browse leave handlers have no bit. HandleEvent runs the general event handler first, then
 * the one for the event's type.
 */
#include "AppFramework/Framework/Behaviours/IListenerNode.h"

#include "AppFramework/Communication/Api/IAutomationMgr.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/TheRuntime.h"
#include "AppFramework/Framework/SceneGraph/IActionRequest.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "Interp/Api/ScriptHandles.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"

// The rows must keep the order of the Handler enum, because m_names is indexed by both. The table
// is static since each node's m_names keeps a pointer to it.
const std::array<DelegateNameInfo, IListenerNode::kHandlerCount>& IListenerNode::HandlerTable() {
    static const std::array<DelegateNameInfo, kHandlerCount> table{{
        {&g_PropDef_OnMessageDelegate, "onMessageDelegate", "OnMessage"},
        {&g_PropDef_OnCommandDelegate, "onCommandDelegate", "OnCommand"},
        {&g_PropDef_OnSetCursorDelegate, "onSetCursorDelegate", "OnSetCursor"},
        {&g_PropDef_OnFocusChangeDelegate, "onFocusChangeDelegate", "OnFocusChange"},
        {&g_PropDef_OnEventDelegate, "onEventDelegate", "OnEvent"},
        {&g_PropDef_OnButtonDelegate, "onButtonDelegate", "OnButton"},
        {&g_PropDef_OnBrowseEnterDelegate, "onBrowseEnterDelegate", "OnBrowseEnter"},
        {&g_PropDef_OnBrowseLeaveDelegate, "onBrowseLeaveDelegate", "OnBrowseLeave"},
        {&g_PropDef_OnBrowseOverDelegate, "onBrowseOverDelegate", "OnBrowseOver"},
    }};
    return table;
}

const ISceneGNodeClassDescription& IListenerNode::GetClassInfoS() {
    return NodeClasses::IListenerNode;
}

namespace {

// An event as a script value: the script machine reads the record through the pointer it is lent.
IVariant eventValue(IEvent* event) {
    return IVariant(static_cast<IPtr>(event));
}

} // namespace

void IListenerNode::setHasScriptFlags() {
    // Starts from 0xFFFFFFDF. kHandlesCommands is not among the bits tested below, so it stays set
    // on both paths.
    m_scriptFlags = ~kHasFocusChange;
    const auto* scene = dynamic_cast<const ISceneGraph*>(GetFileBase());
    if (scene == nullptr || scene->GetScriptObject() == 0)
        return;
    const std::pair<uint32_t, Handler> guarded[] = {{kHasFocusChange, kOnFocusChange},
                                                    {kHasSetCursor, kOnSetCursor},
                                                    {kHasBrowseOver, kOnBrowseOver},
                                                    {kHasMessage, kOnMessage},
                                                    {kHasEvent, kOnEvent}};
    // With a script that has only the OnEvent method, bits 0x20, 0x10, 0x04 and 0x80 end up clear
    // and the flags are 0xFFFFFF4B.
    for (const auto& [bit, handler] : guarded) {
        if (NodeHasMethod(m_names[handler]))
            m_scriptFlags |= bit;
        else
            m_scriptFlags &= ~bit;
    }
}

void IListenerNode::Fixup(FileBase* file) {
    ISceneGNode::Fixup(file);
    // Replaces all nine names, whatever was stored: a prefix of Menu_ gives Menu_OnEvent. From
    // format 0x90040 on, the stored names stay.
    if (NodeProps::formatVersionOf(file) <= 0x9003F)
        m_names.applyLegacyNames(GetMethodPrefix());
}

void IListenerNode::onActiveTraversal(bool active) {
    ISceneGNode::onActiveTraversal(active);
    if (theRuntime != nullptr && theRuntime->IsAutomationAllowed()) {
        if (active)
            IAutomationMgr::installed().RegisterControl(this);
        else
            IAutomationMgr::installed().UnregisterControl(this);
    }
    // Before the first activation the flags are zero, so no guarded handler runs. Deactivation
    // leaves the last flags in place.
    if (active)
        setHasScriptFlags();
}

bool IListenerNode::HandleEvent(IEvent* event) {
    if (event == nullptr || !IsInputEnabled() || !IsActive())
        return false;
    // Called for every event type. A true result does not stop the handler for the type, whose own
    // result then replaces it; this one counts only for types that reach the default case, such as
    // pointer moves and the scroll wheel.
    const bool eventResult = callKexOnEvent(event);
    bool result = eventResult;
    switch (event->m_type) {
    case IEvent::kButtonPressed:
    case IEvent::kButtonReleased:
    case IEvent::kKeyboardChar:
    case IEvent::kMultiClickPressed:
    case IEvent::kMultiClickReleased:
        result = handleButtonEvent(event);
        break;
    case IEvent::kBrowseOver:
        result = handleBrowseEvent(event, m_names[kOnBrowseOver]);
        break;
    // Moves within the same top actor share the handler of the ordinary enter and leave events.
    case IEvent::kBrowseEnter:
    case IEvent::kBrowseEnterSameActor:
        result = handleBrowseEvent(event, m_names[kOnBrowseEnter]);
        break;
    case IEvent::kBrowseLeave:
    case IEvent::kBrowseLeaveSameActor:
        result = handleBrowseEvent(event, m_names[kOnBrowseLeave]);
        break;
    default:
        break;
    }
    return result;
}

bool IListenerNode::callKexOnEvent(IEvent* event) {
    if (!has(kHasEvent))
        return false;
    // The loan lasts until the result has been turned into a bool, so the script can read the
    // event during the whole call.
    const ScriptHandles::Lent lent(event, ScriptHandles::kEvent);
    return InvokeNodeMethodWithParams(m_names[kOnEvent], {NodeProps::NodeValue(this), eventValue(event)})
        .toBool();
}

IVariant IListenerNode::callWithBrowse(const QXString<char>& handler, IEvent* event) {
    ISceneGNode* component = nullptr;
    ISceneGNode* visual = nullptr;
    // Without a runtime both stay null, and the handler still gets its four values.
    if (theRuntime != nullptr)
        theRuntime->GetCurrentBrowseObject(&component, &visual);
    const ScriptHandles::Lent lent(event, ScriptHandles::kEvent);
    return InvokeNodeMethodWithParams(handler,
                                      {NodeProps::NodeValue(this), eventValue(event),
                                       NodeProps::NodeValue(component), NodeProps::NodeValue(visual)});
}

bool IListenerNode::handleButtonEvent(IEvent* event) {
    // Recording comes before the position test, so input that the test then turns away is recorded
    // as well.
    if (theRuntime != nullptr && theRuntime->IsAutomationAllowed() &&
        IAutomationMgr::installed().IsRecordingMacro())
        IAutomationMgr::installed().RecordListener(this, event);
    MGroup* parent = GetParent();
    const ISceneGNode* keyboardFocus =
        theRuntime != nullptr ? theRuntime->GetActorWithKeyboardFocus() : nullptr;
    // Key 1, the left mouse button, skips the position test, and so does all input while the
    // parent has the keyboard focus. Anything else must lie inside the parent's canvas rectangle.
    // Without a runtime the focus is null, so the test applies to every parent.
    if (event->m_key != 1 && parent != nullptr && static_cast<ISceneGNode*>(parent) != keyboardFocus) {
        const tRect<int>& r = parent->GetCanvasRect();
        // Right and bottom are exclusive: with left 0 and right 100, x 99 is inside and x 100 is
        // not.
        const bool inside =
            event->m_x >= r.left && event->m_x < r.right && event->m_y >= r.top && event->m_y < r.bottom;
        if (!inside)
            return false;
    }
    return callWithBrowse(m_names[kOnButton], event).toBool();
}

bool IListenerNode::handleBrowseEvent(IEvent* event, const QXString<char>& handler) {
    // Only browse over has a flag to test; enter and leave go straight to the call.
    if (event->m_type == IEvent::kBrowseOver && !has(kHasBrowseOver))
        return false;
    // The script's answer is dropped: once the handler has been called, the browse event counts as
    // taken.
    callWithBrowse(handler, event);
    return true;
}

bool IListenerNode::OnCommand(ICommandSGRoutedRequest& request) {
    // False only until the first activation, as setHasScriptFlags leaves this bit set each time.
    if (!has(kHandlesCommands))
        return false;
    return InvokeNodeMethodWithParams(
               m_names[kOnCommand], {NodeProps::NodeValue(this), IVariant(request.GetCommandName()),
                                     NodeProps::NodeValue(request.m_source), IVariant(request.m_parameters)})
        .toBool();
}

void IListenerNode::OnActionRequest(IActionRequest& request) {
    // Messages are dropped while input is disabled, and the handler's result is not used.
    if (!IsInputEnabled() || !has(kHasMessage))
        return;
    InvokeNodeMethodWithParams(m_names[kOnMessage], {NodeProps::NodeValue(this), IVariant(request.m_name),
                                                     NodeProps::NodeValue(request.m_node),
                                                     IVariant(request.m_value1), IVariant(request.m_value2)});
}

int IListenerNode::OnBehaviorSetCursor() {
    if (!has(kHasSetCursor))
        return 0;
    ISceneGNode* component = nullptr;
    ISceneGNode* visual = nullptr;
    if (theRuntime != nullptr)
        theRuntime->GetCurrentBrowseObject(&component, &visual);
    // The script's number is returned as the cursor kind, so a handler that returns 0 states no
    // preference.
    return InvokeNodeMethodWithParams(
               m_names[kOnSetCursor],
               {NodeProps::NodeValue(this), NodeProps::NodeValue(component), NodeProps::NodeValue(visual)})
        .toInt32();
}

bool IListenerNode::OnBehaviorFocusChange(bool gained) {
    // A missing handler must answer true, since false would refuse the focus for the component.
    // Gains and losses go to the same handler, told apart by its second value.
    if (!has(kHasFocusChange))
        return true;
    return InvokeNodeMethodWithParams(m_names[kOnFocusChange], {NodeProps::NodeValue(this), IVariant(gained)})
        .toBool();
}

int IListenerNode::GetInterface(tSGInterfaceID id, void** out) {
    void* part = nullptr;
    // Each base part has its own address within the node, so the cast has to come before the
    // pointer becomes a void*.
    if (id == ACommandProcessor::kInterfaceId)
        part = static_cast<ACommandProcessor*>(this);
    else if (id == MBehavior::kInterfaceId)
        part = static_cast<MBehavior*>(this);
    else
        return ISceneGNode::GetInterface(id, out);
    if (out != nullptr)
        *out = part;
    return 0;
}

unsigned int IListenerNode::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (m_names.get(info, out))
        return 1;
    return ISceneGNode::Get(info, out, as);
}

unsigned int IListenerNode::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    // The end test comes first because the names read through the iterator. A stored name uses up
    // exactly one property, so the iterator moves on by one; other properties are left to the base
    // class, with the iterator untouched.
    if (it != end && m_names.set(*this, it->info, it->value)) {
        ++it;
        return 1;
    }
    return ISceneGNode::Set(it, end);
}

void IListenerNode::OnReadMapBasedMembers(const VDictionary& members) {
    ISceneGNode::OnReadMapBasedMembers(members);
    m_names.readMap(members);
}

void IListenerNode::OnWriteMapBasedMembers(VDictionary& members) {
    ISceneGNode::OnWriteMapBasedMembers(members);
    m_names.writeMap(members);
}

void IListenerNode::Visit(IVisitor& visitor) {
    visitor.Visit_IListenerNode(*this);
}
