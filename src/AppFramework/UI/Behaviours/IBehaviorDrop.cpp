/*
 * Lets the actor that encloses this node receive dragged items. Drag commands enter through
 * OnCommand; answer() then filters them by item name and pointer position, calls the script and
 * writes handler, action, parent path and snap back into the request. Browse events take a second
 * way through HandleEvent, which only feeds the drag-over method. Both ways consult m_scriptFlags,
 * which onActiveTraversal fills in, so a script method is not called until its flag is set. The
 * rest moves the settings through properties, the member map and a versioned record.
 */
#include "AppFramework/UI/Behaviours/IBehaviorDrop.h"

#include <algorithm>

#include "AppFramework/Communication/Api/IAutomationMgr.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Properties/CompoundProps.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Properties/PropertyTaker.h"
#include "AppFramework/Framework/SceneGraph/IEvent.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/GRAPHICS/Geometry/IGeoPolygon2d.h"
#include "AppFramework/UI/Behaviours/IDragCommandRequest.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "AppFramework/UI/Widgets/WidgetRuntime.h"
#include "Interp/Api/ScriptHandles.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Values/IException.h"

namespace {

// Format versions at which the record changed.
constexpr uint32_t kDropInsetsFrom = 0x90003;
// Inclusive, as is the bound above: a record of exactly 0x90025 already holds the path.
constexpr uint32_t kDropParentPathFrom = 0x90025;
// The record's name count is a signed 16-bit value.
constexpr size_t kMaxStoredDropNames = 32767;

// Passes the event's address on to the script, with const cast away because the pointer type takes
// no const. The value is meant for the duration of one script call.
IVariant dropEventValue(const IEvent* event) {
    return IVariant(static_cast<IPtr>(const_cast<IEvent*>(event)));
}

} // namespace

// The table is built on the first call and lives until the program ends, so the returned reference
// can be kept.
const std::array<DelegateNameInfo, IBehaviorDrop::kMethodCount>& IBehaviorDrop::MethodTable() {
    static const std::array<DelegateNameInfo, kMethodCount> table{{
        {&g_PropDef_OnDropDelegate, "onDropDelegate", nullptr},
        {&g_PropDef_OnDragOverDelegate, "onDragOverDelegate", "OnDragOver"},
        {&g_PropDef_OnDropCompletedDelegate, "onDropCompletedDelegate", "OnDropCompleted"},
    }};
    return table;
}

const ISceneGNodeClassDescription& IBehaviorDrop::GetClassInfoS() {
    return NodeClasses::IBehaviorDrop;
}

// Clears only the snap bit; the other bits keep what the base constructor gave them.
IBehaviorDrop::IBehaviorDrop(const char* name) : ISceneGNode(name) {
    m_subclassWord &= static_cast<uint16_t>(~kSnapToCenter);
}

// The script flags are copied along with the names, so a copy with flags already set skips the
// probe in onActiveTraversal.
IBehaviorDrop::IBehaviorDrop(const IBehaviorDrop& other)
    : ISceneGNode(other), MBehavior(other), ACommandProcessor(other), m_dropAction(other.m_dropAction),
      m_acceptedNames(other.m_acceptedNames), m_parentPath(other.m_parentPath), m_insets(other.m_insets),
      m_names(other.m_names), m_scriptFlags(other.m_scriptFlags) {}

// Stores the fields directly and not through the setters, so assigning them sends no property
// announcements.
IBehaviorDrop& IBehaviorDrop::operator=(const IBehaviorDrop& other) {
    if (this == &other)
        return *this;
    ISceneGNode::operator=(other);
    m_dropAction = other.m_dropAction;
    m_acceptedNames = other.m_acceptedNames;
    m_parentPath = other.m_parentPath;
    m_insets = other.m_insets;
    m_names = other.m_names;
    m_scriptFlags = other.m_scriptFlags;
    return *this;
}

// Settings

void IBehaviorDrop::SetInsets(const tRect<float>& insets) {
    m_insets = insets;
    onPropertyChanged(&g_PropDef_Insets);
}

void IBehaviorDrop::SetDropAction(int32_t action) {
    m_dropAction = action;
    onPropertyChanged(&g_PropDef_DropAction);
}

// Splits the text at spaces and commas, so a name can contain neither. The set drops repeats: "b
// a,b" leaves the two names a and b.
void IBehaviorDrop::SetAcceptDropItems(const QXString<char>& text) {
    std::set<QXString<char>> names;
    Tokenizer<QXString<char>> tokens(text, QXString<char>(" ,"));
    for (QXString<char> name = tokens(0); !name.empty(); name = tokens(0))
        names.insert(name);
    // The new set is built in full before it replaces the old one, so names from an earlier call
    // do not linger. An empty set makes answer() accept every name.
    m_acceptedNames.swap(names);
    onPropertyChanged(&g_PropDef_AcceptDropItems);
}

// Joins the names in the set's order, which need not be the order they were given in. Both
// characters of the separator are delimiters in SetAcceptDropItems.
QXString<char> IBehaviorDrop::GetAcceptDropItems() const {
    QXString<char> text;
    for (const QXString<char>& name : m_acceptedNames) {
        if (!text.empty())
            text += ", ";
        text += name;
    }
    return text;
}

void IBehaviorDrop::SetParentPath(const QXString<char>& path) {
    m_parentPath = path;
    onPropertyChanged(&g_PropDef_ParentWhenDropped);
}

void IBehaviorDrop::SetSnapToCenter(bool on) {
    // Stored without an announcement.
    m_subclassWord = on ? static_cast<uint16_t>(m_subclassWord | kSnapToCenter)
                        : static_cast<uint16_t>(m_subclassWord & ~kSnapToCenter);
}

// The drop zone

bool IBehaviorDrop::GetDropZone(tRect<int>& out) const {
    // Without an enclosing screen component there is no zone: the result is false and out stays
    // untouched.
    auto* actor = dynamic_cast<UIScreenComponent*>(GetEnclosingActor(false));
    if (actor == nullptr)
        return false;
    const tRect<int>& r = actor->GetOwnCanvasRect();
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    // Insets are truncated to whole pixels; a NaN counts as none.
    auto pixels = [](float v) { return v == v ? static_cast<int>(std::clamp(v, -1e9f, 1e9f)) : 0; };
    // Each inset is capped at the full width or height, so one side alone cannot pass the opposite
    // edge. With a canvas from 0 to 100, insets of 30 left and 20 right give 30 to 80; a negative
    // inset widens the zone. The limit of 1e9 in pixels() keeps the cast within the range of int.
    tRect<int> z(r.left + std::min(pixels(m_insets.left), w), r.top + std::min(pixels(m_insets.top), h),
                 r.right - std::min(pixels(m_insets.right), w),
                 r.bottom - std::min(pixels(m_insets.bottom), h));
    // Two large insets can still cross. On 0 to 100 with 80 left and 60 right, left is 80 and
    // right is 40, so both become 60 and the zone has no width. The 64-bit sum cannot overflow
    // where two ints might.
    if (z.right < z.left)
        z.left = z.right = static_cast<int>((static_cast<int64_t>(z.right) + z.left) / 2);
    if (z.bottom < z.top)
        z.top = z.bottom = static_cast<int>((static_cast<int64_t>(z.bottom) + z.top) / 2);
    out = z;
    return true;
}

// Left and top edges belong to the zone, right and bottom do not: 30 to 80 takes x = 30 and x = 79
// but not 80. A collapsed zone therefore contains no point, and neither does a missing one.
bool IBehaviorDrop::isPointIn(const tPoint<int>& p) const {
    tRect<int> z;
    if (!GetDropZone(z))
        return false;
    return z.left <= p.x && p.x < z.right && z.top <= p.y && p.y < z.bottom;
}

// Only picks a number for the current mouse position and changes nothing itself. A node without a
// zone also gets 8.
int IBehaviorDrop::setDropCursor() const {
    return isPointIn(WidgetRuntime::installed().GetMousePosition()) ? 7 : 8;
}

// Events and commands

bool IBehaviorDrop::HandleEvent(IEvent* event) {
    // Events count only while some actor is being dragged; the null test comes first because the
    // switch below reads the event.
    if (event == nullptr || !IsActive() || !IsInputEnabled() ||
        WidgetRuntime::installed().GetActorBeingDragged() == nullptr)
        return false;
    switch (event->m_type) {
    case IEvent::kBrowseOver:
    case IEvent::kBrowseEnter:
    case IEvent::kBrowseLeave:
    case IEvent::kBrowseEnterSameActor:
    case IEvent::kBrowseLeaveSameActor:
        return handleBrowseEvent(event);
    default:
        return false;
    }
}

// Returns true once the script method has been called; whatever the method returns is ignored.
// Without the flag the event stays unhandled.
bool IBehaviorDrop::handleBrowseEvent(IEvent* event) {
    if ((m_scriptFlags & kHasDragOver) == 0)
        return false;
    // Must be a named object: it lasts until the function returns and so spans the script call,
    // whereas an unnamed temporary would end on this line.
    const ScriptHandles::Lent lent(event, ScriptHandles::kEvent);
    InvokeNodeMethodWithParams(m_names[kOnDragOver],
                               {NodeProps::NodeValue(this), dropEventValue(event),
                                NodeProps::NodeValue(WidgetRuntime::installed().GetActorBeingDragged())});
    return true;
}

// Both the type and the command name must match, and input must be enabled, before the request
// goes to answer(). False leaves it unhandled.
bool IBehaviorDrop::OnCommand(ICommandSGRoutedRequest& request) {
    // Only a real drag command is read as one: a plain request that merely carries the name (a button's
    // "Command") has none of the drag fields.
    auto* drag = dynamic_cast<IDragCommandRequest*>(&request);
    if (drag == nullptr || request.GetCommandName() != IDragCommandRequest::kCommandText || !IsInputEnabled())
        return false;
    return answer(*drag);
}

// Decides on one drag command. Every return of false comes before the request's fields are
// written, so a refused request goes back as it came; true means that handled and handler are set.
bool IBehaviorDrop::answer(IDragCommandRequest& r) {
    // An empty list puts no limit on names; otherwise the item's drop command name must be in the
    // set exactly.
    if (!m_acceptedNames.empty() && m_acceptedNames.count(r.m_dropCmdName) == 0)
        return false;
    // The position test applies only when there is an event to take it from and the drag is not
    // constrained to its parent. In the other cases the name alone decides.
    if (r.m_event != nullptr && !r.m_constrainedToParent &&
        !isPointIn(tPoint<int>(r.m_event->m_x, r.m_event->m_y)))
        return false;
    ISceneGNode* actor = GetEnclosingActor(false);
    switch (r.m_type) {
    case IDragCommandRequest::kDragStart:
        return false;
    case IDragCommandRequest::kDragOver:
        if ((m_scriptFlags & kHasDragOver) == 0)
            return false;
        {
            // The inner block ends the loan right after the call, before the request is filled in.
            // It also keeps later case labels from jumping past the initialisation of lent, which
            // the language forbids.
            const ScriptHandles::Lent lent(r.m_event, ScriptHandles::kEvent);
            InvokeNodeMethodWithParams(
                m_names[kOnDragOver], {NodeProps::NodeValue(this), dropEventValue(r.m_event),
                                       NodeProps::NodeValue(WidgetRuntime::installed().GetActorBeingDragged())});
        }
        r.m_handled = true;
        r.m_handler = actor;
        return true;
    case IDragCommandRequest::kDrop: {
        if ((m_scriptFlags & kHasDrop) != 0) {
            const IVariant answer = InvokeNodeMethodWithParams(
                m_names[kOnDrop],
                {NodeProps::NodeValue(this), IVariant(r.m_dropCmdName), NodeProps::NodeValue(r.m_source)});
            // Only an explicit false refuses the drop. A method that returns nothing gives a null
            // answer and the drop goes ahead, as it does when the script has no such method.
            if (!answer.isNull() && !answer.toBool())
                return false;
        }
        // An accepted drop is only described here: action, parent path and snap travel back in the
        // request, and this node moves nothing itself.
        r.m_handler = actor;
        r.m_handled = true;
        r.m_dropAction = m_dropAction;
        r.m_parentPath = m_parentPath;
        r.m_snap = GetSnapToCenter();
        return true;
    }
    // Comes too late to refuse anything, so the method's result is ignored. Without a method the
    // request stays unhandled.
    case IDragCommandRequest::kDropCompleted:
        if ((m_scriptFlags & kHasDropCompleted) == 0)
            return false;
        InvokeNodeMethodWithParams(
            m_names[kOnDropCompleted],
            {NodeProps::NodeValue(this), IVariant(r.m_dropCmdName), NodeProps::NodeValue(r.m_source)});
        r.m_handled = true;
        r.m_handler = actor;
        return true;
    }
    return false;
}

// Node operations

void IBehaviorDrop::onActiveTraversal(bool active) {
    ISceneGNode::onActiveTraversal(active);
    // Probes the script only while no flag is set. If at least one method was found, later
    // activations keep the cached flags.
    if (active && m_scriptFlags == 0) {
        const auto* scene = dynamic_cast<const ISceneGraph*>(GetFileBase());
        if (scene != nullptr && scene->GetScriptObject() != 0) {
            if (NodeHasMethod(m_names[kOnDrop]))
                m_scriptFlags |= kHasDrop;
            if (NodeHasMethod(m_names[kOnDropCompleted]))
                m_scriptFlags |= kHasDropCompleted;
            if (NodeHasMethod(m_names[kOnDragOver]))
                m_scriptFlags |= kHasDragOver;
        }
    }
    // Registration follows activation in both directions, so the automation manager does not keep
    // an inactive node.
    if (NodeRuntimeHost::installed().IsAutomationAllowed()) {
        if (active)
            IAutomationMgr::installed().RegisterControl(this);
        else
            IAutomationMgr::installed().UnregisterControl(this);
    }
}

void IBehaviorDrop::Visit(IVisitor& visitor) {
    visitor.Visit_IBehaviorDrop(*this);
}

// Serves the two side interfaces and leaves every other id to the base. Each cast names its base
// class first, because with several bases their addresses can differ from that of the node.
int IBehaviorDrop::GetInterface(tSGInterfaceID id, void** out) {
    void* part = nullptr;
    if (id == MBehavior::kInterfaceId)
        part = static_cast<MBehavior*>(this);
    else if (id == ACommandProcessor::kInterfaceId)
        part = static_cast<ACommandProcessor*>(this);
    else
        return ISceneGNode::GetInterface(id, out);
    if (out != nullptr)
        *out = part;
    return 0;
}

void IBehaviorDrop::OnReadMapBasedMembers(const VDictionary& members) {
    ISceneGNode::OnReadMapBasedMembers(members);
    m_names.readMap(members);
}

void IBehaviorDrop::OnWriteMapBasedMembers(VDictionary& members) {
    ISceneGNode::OnWriteMapBasedMembers(members);
    m_names.writeMap(members);
}

// The base fixup runs first; then files up to and including 0x9003F get names built from the
// method prefix, which replaces what the map supplied.
void IBehaviorDrop::Fixup(FileBase* file) {
    ISceneGNode::Fixup(file);
    if (NodeProps::formatVersionOf(file) <= 0x9003F)
        m_names.applyLegacyNames(GetMethodPrefix());
}

// Properties

bool IBehaviorDrop::Get(VDictionary& out, bool all) {
    return GetProp(g_arPropSubTypes_IBehaviorDropNode, out, all);
}

bool IBehaviorDrop::Set(const VDictionary& in) {
    return SetProp(g_arPropSubTypes_IBehaviorDropNode, in);
}

// Returns the number of entries added. Unlike the drag node, this class also reports its insets,
// because here they have a rectangle of their own.
unsigned int IBehaviorDrop::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (info == nullptr)
        return 0;
    if (m_names.get(info, out))
        return 1;
    auto add = [&](const IVariant& v) {
        out.emplace_back(nullptr, info, v);
        return 1u;
    };
    if (info == &g_PropDef_AcceptDropItems)
        return add(IVariant(GetAcceptDropItems()));
    if (info == &g_PropDef_DropAction)
        return add(IVariant(int(m_dropAction)));
    if (info == &g_PropDef_SnapTo)
        return add(IVariant(GetSnapToCenter()));
    if (info == &g_PropDef_ParentWhenDropped)
        return add(IVariant(m_parentPath));
    if (NodeProps::IsPropertyOneOf(info->id, NodeProps::arInsetsPropIDs, 5))
        return NodeProps::GetPropRect(NodeProps::arInsetsPropIDs, info, out, m_insets);
    return ISceneGNode::Get(info, out, as);
}

// Returns how many entries were used and moves the iterator past them. Script names come first,
// then single values, then the insets, and the base gets the rest.
unsigned int IBehaviorDrop::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (it == end || it->info == nullptr)
        return 0;
    if (m_names.set(*this, it->info, it->value)) {
        ++it;
        return 1;
    }
    const _data_member_info* info = it->info;
    const IVariant& v = it->value;
    const PropertyTaker take(it);
    if (info == &g_PropDef_AcceptDropItems)
        return take([&] { SetAcceptDropItems(v.toString()); });
    if (info == &g_PropDef_DropAction)
        return take([&] { SetDropAction(v.toInt32()); });
    if (info == &g_PropDef_SnapTo)
        return take([&] { SetSnapToCenter(v.toBool()); });
    if (info == &g_PropDef_ParentWhenDropped)
        return take([&] { SetParentPath(v.toString()); });
    if (NodeProps::IsPropertyOneOf(info->id, NodeProps::arInsetsPropIDs, 5)) {
        // Edits a copy that starts with the current sides, so a side left unwritten keeps its
        // value and the announcement is sent once for the whole rectangle.
        tRect<float> insets = m_insets;
        const unsigned int n = NodeProps::SetPropRect(NodeProps::arInsetsPropIDs, it, end, insets);
        if (n != 0)
            SetInsets(insets);
        return n;
    }
    return ISceneGNode::Set(it, end);
}

// Record

void IBehaviorDrop::Write(Storage& out) {
    ISceneGNode::Write(out);
    // At most 32767 names fit the signed 16-bit count.
    const size_t count = std::min(m_acceptedNames.size(), kMaxStoredDropNames);
    // The count must equal the number of names that follow, since Read has no other way to find
    // their end. With 40000 names, the first 32767 in set order are stored.
    out << static_cast<int16_t>(count);
    size_t written = 0;
    // Needs no test against end(), because count is never above the size of the set.
    for (auto it = m_acceptedNames.begin(); written < count; ++it, ++written)
        out << *it;
    // Stored as one byte, so only actions from 0 to 255 come back unchanged.
    out << static_cast<uint8_t>(m_dropAction);
    const bool present =
        m_insets.left != 0 || m_insets.top != 0 || m_insets.right != 0 || m_insets.bottom != 0;
    // Insets that are all zero cost just this byte; the rectangle follows only after a 1.
    out << static_cast<uint8_t>(present ? 1 : 0);
    if (present)
        writeGeoRect(m_insets, out);
    out << m_parentPath;
}

// Mirrors Write field by field; the version decides which of the later fields exist in the record.
void IBehaviorDrop::Read(FileBase* file, Storage& in) {
    ISceneGNode::Read(file, in);
    const uint32_t version = NodeProps::formatVersionOf(file);
    int16_t count = 0;
    in >> count;
    // Each name takes at least its length byte: a count the rest of the record cannot hold is damage.
    const uint64_t remaining = in.Remaining();
    // Checked before the loop: a count of 500 with 200 bytes left throws at once and no name is
    // read. When the storage cannot tell its remaining size, only the sign is tested.
    if (count < 0 || (remaining != Storage::kUnknownRemaining && static_cast<uint64_t>(count) > remaining))
        throw IException(IException::kInvalidArgument, "drop behaviour: bad name count");
    for (int16_t i = 0; i < count; ++i) {
        QXString<char> name;
        in >> name;
        m_acceptedNames.insert(name);
    }
    uint8_t action = 0;
    in >> action;
    m_dropAction = action;
    // Records up to 0x90002 have no presence byte, so reading one would shift everything after it.
    if (version >= kDropInsetsFrom) {
        uint8_t present = 0;
        in >> present;
        if (present != 0)
            readGeoRect(m_insets, in);
    }
    if (version >= kDropParentPathFrom) {
        in >> m_parentPath;
    } else {
        m_parentPath.clear();
        // Old targets that sent items to the actor's parent or into the actor itself.
        if (m_dropAction == 1) {
            // Action 1 becomes kJoinParent with "../" and action 2 becomes kJoinParent with "./".
            // The else keeps the action just rewritten from being tested again as an old number.
            m_dropAction = kJoinParent;
            m_parentPath = "../";
        } else if (m_dropAction == 2) {
            m_dropAction = kJoinParent;
            m_parentPath = "./";
        }
    }
}
