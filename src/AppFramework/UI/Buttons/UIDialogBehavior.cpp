/*
 * Turns key events into focus moves and button presses for the dialog the behaviour hangs under.
 * HandleEvent sorts events by type into onKeyChar and onKeyPressed, and both work on m_focus, the
 * root and current node that TraverseTree reads and updates, so each Tab goes on from where the
 * last one stopped. Activation under a parent sets that pair to the dialog's root and moves to the
 * first tab stop; Tab sets it again whenever the walk runs out. The default button is kept as a
 * name and looked up only when Enter needs it.
 */
#include "AppFramework/UI/Buttons/UIDialogBehavior.h"

#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/Properties/IProperty.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/TheRuntime.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/UI/Buttons/UIButtonBehavior.h"
#include "AppFramework/UI/Widgets/UIWindow.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/UniqueString.h"

namespace {

constexpr tSceneNodeType kSequenceType = 6, kSwitchType = 7, kWindowType = 21, kButtonNodeType = 19;
constexpr int32_t kKeyTab = 9, kKeyEnter = 13, kKeyEscape = 27, kKeySpace = 32;
constexpr uint64_t kShiftModifier = 2;

// Goes by the category of the node's class, not by its node type, so one test covers all classes
// in the three categories.
bool isComponentOrWindow(const ISceneGNode* node) {
    const uint32_t category = node->GetClassInfoV().m_category;
    return category == 0 || category == 6 || category == 9;
}

// The first input-enabled button child of `node`, or null.
UIButtonBehavior* firstEnabledButton(ISceneGNode* node) {
    MGroup* group = node != nullptr ? node->GetGroupInterface() : nullptr;
    if (group == nullptr)
        return nullptr;
    // Only direct children are looked at; a button nested deeper in the component is not found.
    for (ISceneGNode* child : group->GetChildren())
        if (child->IsInputEnabled() && child->GetType() == kButtonNodeType)
            return dynamic_cast<UIButtonBehavior*>(child);
    return nullptr;
}

} // namespace

// The tab-order walk.

bool TraverseTree::IsTabStop(const ISceneGNode* node) {
    return node != nullptr && node->IsInputEnabled() && isComponentOrWindow(node) &&
           (node->GetSubclassWord() & UIScreenComponent::kTabStop) != 0;
}

// Makes `node` the result of a walk. The current node is recorded even without a runtime, so the
// tab order still advances then.
void TraverseTree::focus(ISceneGNode* node, TraverseState& out) {
    if (theRuntime != nullptr)
        theRuntime->SetFocus(node, true);
    out.current.SetNode(node, nullptr);
}

// Depth first, children before their container in both directions: a tab stop G holding A and B
// gives A, B, G forward and B, A, G backward. Only the order of the children follows m_dir.
bool TraverseTree::walk(ISceneGNode* node, TraverseState& out) {
    if (node == nullptr)
        return false;
    if (MGroup* group = node->GetGroupInterface()) {
        const tSceneNodeType type = node->GetType();
        // A switch or sequence offers just its active child, so the focus cannot land on a child
        // that is not displayed.
        if (type == kSwitchType || type == kSequenceType) {
            auto* sw = dynamic_cast<ISwitchNode*>(node);
            if (sw != nullptr && walk(sw->GetActiveChild(), out) && m_stopAtFirst)
                return true;
        } else {
            const std::vector<ISceneGNode*>& children = group->GetChildren();
            const size_t n = children.size();
            for (size_t k = 0; k < n; ++k) {
                // Backward mirrors the index: with n = 3, k = 0, 1, 2 visits children 2, 1, 0.
                ISceneGNode* child = children[m_dir == kForward ? k : n - 1 - k];
                if (walk(child, out) && m_stopAtFirst)
                    return true;
            }
        }
    }
    if (IsTabStop(node)) {
        focus(node, out);
        return true;
    }
    return false;
}

// The start node is read before the walk begins, which lets callers pass the same state as `from`
// and `out`.
bool TraverseTree::doTraverse(TraverseState& from, TraverseState& out) {
    return walk(from.GetCurrent(), out);
}

bool TraverseTree::ContTraverse(TraverseState& from, TraverseState& out, TraverseDir_t dir) {
    ISceneGNode* node = from.GetCurrent();
    ISceneGNode* root = from.GetRoot();
    // At the root there are no siblings to go on to within the dialog, so the caller has to start
    // afresh with doTraverse. Note that m_dir is not yet updated on this return.
    if (node == nullptr || node == root)
        return false;
    m_dir = dir;
    for (;;) {
        MGroup* parent = node->GetParent();
        // The other children of a switch or sequence are not shown: only the shown child takes part.
        const bool shownOnly =
            parent != nullptr && (parent->GetType() == kSwitchType || parent->GetType() == kSequenceType);
        for (ISceneGNode* sibling = shownOnly         ? nullptr
                                    : dir == kForward ? node->GetNextSibling()
                                                      : node->GetPrevSibling();
             sibling != nullptr;
             sibling = dir == kForward ? sibling->GetNextSibling() : sibling->GetPrevSibling())
            if (walk(sibling, out))
                return true;
        // A node outside the dialog's root reaches a null parent before the root: nothing more to walk.
        if (parent == nullptr || parent == root)
            return false;
        // All children on this side are done, so the container itself is next, as in walk. The
        // root was ruled out above: ContTraverse does not focus it, only a doTraverse that finds
        // no stop inside it can.
        if (IsTabStop(parent)) {
            focus(parent, out);
            return true;
        }
        node = parent;
    }
}

// The behaviour.

const ISceneGNodeClassDescription& UIDialogBehavior::GetClassInfoS() {
    return NodeClasses::UIDialogBehavior;
}

// The default button's name is shared by pointer, not duplicated. The copied focus state is
// replaced when the copy is activated under its own parent.
UIDialogBehavior::UIDialogBehavior(const UIDialogBehavior& other)
    : ABehaviorNode(other), m_traversal(other.m_traversal), m_focus(other.m_focus),
      m_defaultButton(other.m_defaultButton) {}

void UIDialogBehavior::Write(Storage& out) {
    ABehaviorNode::Write(out);
    // The name goes out as an index into the file's string table, which is why
    // RegisterSharedResources has to register it. Read expects this index straight after the base
    // record.
    out << NodeProps::stringIndex(GetFileBase(), m_defaultButton);
}

void UIDialogBehavior::Read(FileBase* file, Storage& in) {
    ABehaviorNode::Read(file, in);
    // Records of older formats end with the base part; reading an index from them would consume
    // data that belongs to whatever follows.
    if (NodeProps::formatVersionOf(file) >= 0x80009) {
        uint32_t id = 0;
        in >> id;
        const QXString<char>* name = NodeProps::stringAt(file, id);
        // No name is held as null, not as an empty string, so that executeDefaultBttn needs only a
        // null test. Set keeps the same rule.
        m_defaultButton = name != nullptr && !name->empty() ? name : nullptr;
    }
}

void UIDialogBehavior::RegisterSharedResources(FileBase& fb) {
    ABehaviorNode::RegisterSharedResources(fb);
    fb.GetStringTable().RegisterString(m_defaultButton);
}

unsigned int UIDialogBehavior::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (info == &g_PropDef_DefaultButton) {
        out.emplace_back(nullptr, info,
                         IVariant(m_defaultButton != nullptr ? *m_defaultButton : QXString<char>()), 0);
        return 1;
    }
    return ABehaviorNode::Get(info, out, as);
}

unsigned int UIDialogBehavior::Set(std::vector<IProperty>::iterator& it,
                                   std::vector<IProperty>::iterator& end) {
    // The iterator moves on only when the property is handled here; otherwise the base class gets
    // it at the same position.
    if (it != end && it->info == &g_PropDef_DefaultButton) {
        const QXString<char> name = it->value.toString();
        m_defaultButton = name.empty() ? nullptr : UniqueString::Get(name);
        ++it;
        return 1;
    }
    return ABehaviorNode::Set(it, end);
}

// For a window the walk is confined to the client node, so other children of the window stay out
// of the tab order. Null when the behaviour has no parent.
ISceneGNode* UIDialogBehavior::dialogRoot() const {
    MGroup* parent = GetParent();
    if (parent != nullptr && parent->GetType() == kWindowType)
        if (auto* window = dynamic_cast<QX::UIWindow*>(static_cast<ISceneGNode*>(parent)))
            if (MGroup* client = window->GetClientNode())
                return client;
    return parent;
}

void UIDialogBehavior::onActiveTraversal(bool active) {
    ABehaviorNode::onActiveTraversal(active);
    if (!active || GetParent() == nullptr)
        return;
    ISceneGNode* root = dialogRoot();
    m_focus.root.SetNode(root, nullptr);
    m_focus.current.SetNode(root, nullptr);
    // An earlier Shift+Tab may have left the direction at backward, and activation has to find the
    // first stop, not the last.
    m_traversal.m_dir = TraverseTree::kForward;
    m_traversal.doTraverse(m_focus, m_focus);
}

// Space and Tab are taken from character events, Escape and Enter from key presses. True means the
// key was used up here.
bool UIDialogBehavior::HandleEvent(IEvent* event) {
    if (event == nullptr)
        return false;
    if (event->m_type == IEvent::kKeyboardChar)
        return onKeyChar(*event);
    if (event->m_type == IEvent::kButtonPressed)
        return onKeyPressed(*event);
    return false;
}

bool UIDialogBehavior::onKeyPressed(const IEvent& event) {
    if (event.m_key == kKeyEscape) {
        sendCmd(QXString<char>("DlgCancel"));
        return true;
    }
    if (event.m_key == kKeyEnter)
        return executeDefaultBttn(event);
    return false;
}

bool UIDialogBehavior::onKeyChar(const IEvent& event) {
    if (event.m_key == kKeySpace) {
        // Space is used up even when there is no button to press.
        pressSpace();
        return true;
    }
    if (event.m_key == kKeyTab) {
        tab((event.m_modifiers & kShiftModifier) != 0);
        return true;
    }
    return false;
}

void UIDialogBehavior::tab(bool backward) {
    MGroup* parent = GetParent();
    ISceneGNode* holder = theRuntime != nullptr ? theRuntime->GetFocusActor() : nullptr;
    // The focus may have moved by other means than Tab. The walk then continues from the node that
    // really holds it, provided it passes the child test against this dialog's parent.
    if (holder != nullptr && holder != m_focus.GetCurrent() && parent != nullptr &&
        parent->IsNodeAChildOf(holder, -1, false))
        m_focus.current.SetNode(holder, nullptr);
    const auto dir = backward ? TraverseTree::kBackward : TraverseTree::kForward;
    if (m_traversal.ContTraverse(m_focus, m_focus, dir))
        return;
    // Nothing is left in this direction, so start again at the root: with stops A, B, C, Tab on C
    // gives A and Shift+Tab on A gives C. A lone stop simply gets the focus again.
    ISceneGNode* root = dialogRoot();
    m_focus.root.SetNode(root, nullptr);
    m_focus.current.SetNode(root, nullptr);
    // Set here as well, because ContTraverse returns before storing the direction when the current
    // node is null or the root.
    m_traversal.m_dir = dir;
    m_traversal.doTraverse(m_focus, m_focus);
}

void UIDialogBehavior::pressSpace() {
    ISceneGNode* current = m_focus.GetCurrent();
    if (current == nullptr || !isComponentOrWindow(current))
        return;
    UIButtonBehavior* button = firstEnabledButton(current);
    // The button's own flag was tested in the search; this also requires its ancestors to be
    // enabled. Unlike Enter, Space does not fall back on the default button.
    if (button != nullptr && button->IsParentageEnabled())
        button->Trigger();
}

void UIDialogBehavior::sendCmd(const QXString<char>& command) {
    UIButtonBehavior::SendCommandToActor(GetEnclosingActor(false), command.c_str(), this);
}

// A focused component with a usable button takes precedence over the default button, so Enter on a
// focused Cancel button presses that one. The result is true even if nothing could be pressed.
bool UIDialogBehavior::executeDefaultBttn(const IEvent&) {
    ISceneGNode* candidate = nullptr;
    ISceneGNode* current = m_focus.GetCurrent();
    if (current != nullptr && isComponentOrWindow(current) && current->IsInputEnabled() &&
        current->IsParentageEnabled() && firstEnabledButton(current) != nullptr)
        candidate = current;
    else if (m_defaultButton != nullptr && GetParent() != nullptr) {
        ISceneGNode* found = GetParent()->SearchForDescendant(10, m_defaultButton);
        if (found != nullptr && isComponentOrWindow(found))
            candidate = found;
    }
    // Needed for the default button, which was found by name alone and may be disabled itself or
    // through a parent.
    if (candidate != nullptr && candidate->IsInputEnabled() && candidate->IsParentageEnabled())
        if (UIButtonBehavior* button = firstEnabledButton(candidate))
            button->Trigger();
    return true;
}
