/*
 * Keeps a set of toggle buttons exclusive and tracks which one is active. Buttons register
 * themselves in m_buttons, whose order drives both the index methods and the arrow keys. Selection
 * by node, path, index or key ends in setActiveButtonBehavior, which puts the button down and has
 * onButtonChangedValue release the others, update the active button and call the script method.
 * m_activeName outlives m_activeButton, so a button that registers later under that name becomes
 * active again. Outside callers deal in components, the parents of the buttons, while the group
 * itself stores the buttons.
 */
#include "AppFramework/UI/Buttons/UIRadioButtonBehavior.h"

#include <algorithm>

#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/Properties/IProperty.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/UI/Buttons/UIButtonBehavior.h"
#include "Utils/Storage/Storage.h"

namespace {

constexpr tSceneNodeType kButtonType = 19;
constexpr int32_t kKeyLeft = 37, kKeyUp = 38, kKeyRight = 39, kKeyDown = 40;

bool isComponent(const ISceneGNode* node) {
    const uint32_t category = node->GetClassInfoV().m_category;
    return category == 0 || category == 6 || category == 9;
}

ISceneGNode* componentOf(const UIButtonBehavior* button) {
    return button != nullptr ? button->GetParent() : nullptr;
}

// Gives an empty string for a null button, a button without parent or a component without name, so
// callers can compare the result directly.
QXString<char> componentName(const UIButtonBehavior* button) {
    const ISceneGNode* c = componentOf(button);
    return c != nullptr && c->GetName() != nullptr ? *c->GetName() : QXString<char>();
}

} // namespace

// m_names is built from this table and indexed with the Handler enum, so the entries have to stay
// in the order of the enum.
const std::array<DelegateNameInfo, UIRadioButtonBehavior::kHandlerCount>&
UIRadioButtonBehavior::HandlerTable() {
    static const std::array<DelegateNameInfo, kHandlerCount> table{{
        {&g_PropDef_OnValueChangedDelegate, "onValueChangedDelegate", "OnValueChanged"},
    }};
    return table;
}

const ISceneGNodeClassDescription& UIRadioButtonBehavior::GetClassInfoS() {
    return NodeClasses::UIRadioButtonBehavior;
}

UIRadioButtonBehavior::UIRadioButtonBehavior(const char* name) : MGroup(name), m_names(HandlerTable()) {}

// The registered buttons belong to the source's children and are left out. The copied name lets
// RegisterAsToggleButton pick the matching button among the copy's own.
UIRadioButtonBehavior::UIRadioButtonBehavior(const UIRadioButtonBehavior& other)
    : MGroup(other), MBehavior(other), m_activeName(other.m_activeName), m_names(other.m_names) {}

UIRadioButtonBehavior::~UIRadioButtonBehavior() {
    // The children (and so the buttons) outlive this part of the object: they must not call back.
    for (UIButtonBehavior* button : m_buttons)
        button->forgetRadioGroup();
    // The list does not own the buttons, so clearing it deletes nothing.
    m_buttons.clear();
    m_activeButton = nullptr;
}

ISceneGNode* UIRadioButtonBehavior::Clone() const {
    auto* copy = new UIRadioButtonBehavior(*this);
    // The copy constructor leaves the children to this call; without it the clone would lack its
    // components.
    cloneChildren(copy);
    return copy;
}

// Record: the group record and one unused 32-bit value.

void UIRadioButtonBehavior::Write(Storage& out) {
    MGroup::Write(out);
    out << 0u;
}

void UIRadioButtonBehavior::Read(FileBase* file, Storage& in) {
    MGroup::Read(file, in);
    // The value has to be consumed although nothing uses it, or the next record would be read from
    // the wrong position.
    uint32_t unused = 0;
    in >> unused;
}

void UIRadioButtonBehavior::Fixup(FileBase* fb) {
    MGroup::Fixup(fb);
    // Files of formats before 0x90040 get their method names from the node's method prefix instead
    // of from the stored map.
    if (NodeProps::formatVersionOf(fb) < 0x90040)
        m_names.applyLegacyNames(GetMethodPrefix());
}

void UIRadioButtonBehavior::OnReadMapBasedMembers(const VDictionary& members) {
    MGroup::OnReadMapBasedMembers(members);
    m_names.readMap(members);
}

void UIRadioButtonBehavior::OnWriteMapBasedMembers(VDictionary& members) {
    MGroup::OnWriteMapBasedMembers(members);
    m_names.writeMap(members);
}

void UIRadioButtonBehavior::SetInputEnabled(bool enabled) {
    ISceneGNode::SetInputEnabled(enabled);
}

// Each base class has its own address within the object, so the cast has to come before the
// conversion to void*; a plain `this` would give callers a wrong pointer. A null `out` just asks
// whether the interface exists.
int UIRadioButtonBehavior::GetInterface(tSGInterfaceID id, void** out) {
    void* part = nullptr;
    if (id == MBehavior::kInterfaceId)
        part = static_cast<MBehavior*>(this);
    else if (id == 5)
        part = static_cast<ISceneGNode*>(this);
    else
        return MGroup::GetInterface(id, out);
    if (out != nullptr)
        *out = part;
    return 0;
}

unsigned int UIRadioButtonBehavior::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (m_names.get(info, out))
        return 1;
    // The property shows the button's component, not the button. With no active button it is an
    // empty path or a null node value.
    if (info == &g_PropDef_ActiveButton) {
        ISceneGNode* component = componentOf(m_activeButton);
        if (as == kValueAsRelativePath) {
            QXString<char> path;
            if (component != nullptr)
                GetRelativePath(path, component);
            out.emplace_back(nullptr, info, IVariant(path), 0);
        } else {
            out.emplace_back(nullptr, info, NodeProps::NodeValue(component), 0);
        }
        return 1;
    }
    return MGroup::Get(info, out, as);
}

unsigned int UIRadioButtonBehavior::Set(std::vector<IProperty>::iterator& it,
                                        std::vector<IProperty>::iterator& end) {
    if (it == end)
        return 0;
    if (m_names.set(*this, it->info, it->value)) {
        ++it;
        return 1;
    }
    if (it->info == &g_PropDef_ActiveButton) {
        // Copied before the iterator moves on, as the value is still needed below.
        const IVariant value = it->value;
        ++it;
        if (value.type() == IVariant::kString) {
            ISceneGNode* node = GetNodeFromPath(value.toString());
            // A path that leads to no component leaves the selection as it is, whereas a null node
            // value in the other branch clears it.
            if (node != nullptr && isComponent(node))
                SetActiveButton(node);
        } else {
            ISceneGNode* node = NodeProps::NodeFromValue(value);
            if (node == nullptr || isComponent(node))
                SetActiveButton(node);
        }
        return 1;
    }
    return MGroup::Set(it, end);
}

// Registration.

bool UIRadioButtonBehavior::isRegistered(const UIButtonBehavior* button) const {
    return button != nullptr && std::find(m_buttons.begin(), m_buttons.end(), button) != m_buttons.end();
}

// Registering twice has no effect, so a button holds one place in the list. A plain button is
// turned into a toggle first.
void UIRadioButtonBehavior::RegisterAsToggleButton(UIButtonBehavior* button) {
    if (button == nullptr || isRegistered(button))
        return;
    if (!button->IsToggleButton())
        button->MakeToggleButton();
    m_buttons.push_back(button);
    // Restores the remembered selection once its button turns up. Only the property change is
    // reported; the script method is not called, since the choice itself is not new.
    if (m_activeButton == nullptr && componentName(button) == m_activeName) {
        m_activeButton = button;
        onPropertyChanged(&g_PropDef_ActiveButton);
    }
}

void UIRadioButtonBehavior::UnRegisterAsToggleButton(UIButtonBehavior* button) {
    auto it = std::find(m_buttons.begin(), m_buttons.end(), button);
    if (it != m_buttons.end())
        m_buttons.erase(it);
    // m_activeName is kept on purpose of the test in RegisterAsToggleButton: the same button
    // becomes active again if it comes back while no other is active.
    if (button != nullptr && button == m_activeButton) {
        m_activeButton = nullptr;
        onPropertyChanged(&g_PropDef_ActiveButton);
    }
}

void UIRadioButtonBehavior::makeActive(UIButtonBehavior* button) {
    m_activeButton = button;
    // Clearing the active button leaves the last name in place.
    if (button != nullptr)
        m_activeName = componentName(button);
    onPropertyChanged(&g_PropDef_ActiveButton);
}

// Expects the button's toggle state to have changed already and derives everything from it: down
// makes it the active one, up leaves the group without one.
void UIRadioButtonBehavior::onButtonChangedValue(UIButtonBehavior* button) {
    if (button == nullptr)
        return;
    if (button->IsToggleDown())
        for (UIButtonBehavior* other : m_buttons)
            if (other != button && other->IsInputEnabled())
                other->SetToggleState(false);
    // Has to be read before makeActive overwrites it, because the script method receives the old
    // component as well as the new one.
    UIButtonBehavior* previous = m_activeButton;
    UIButtonBehavior* now = button->IsToggleDown() ? button : nullptr;
    if (now != m_activeButton)
        makeActive(now);
    // Called even if the active button stayed the same. The arguments are the group, the component
    // active before and the one active now; either component may be null.
    InvokeNodeMethodWithParams(m_names[kOnValueChanged],
                               {NodeProps::NodeValue(this), NodeProps::NodeValue(componentOf(previous)),
                                NodeProps::NodeValue(componentOf(now))});
}

void UIRadioButtonBehavior::SetActiveButton(ISceneGNode* component) {
    if (component == nullptr) {
        // The local copy is needed because onButtonChangedValue normally sets m_activeButton to
        // null. The assignment after it covers a button that still reads as down.
        if (UIButtonBehavior* active = m_activeButton) {
            active->SetToggleState(false);
            onButtonChangedValue(active);
            m_activeButton = nullptr;
        }
        return;
    }
    MGroup* group = component->GetGroupInterface();
    if (!isComponent(component) || group == nullptr)
        return;
    // A copy of the list, because each activation calls a script method, which could alter the
    // children during the loop. If a component has two enabled buttons, the second ends up active.
    const std::vector<ISceneGNode*> children = group->GetChildren();
    for (ISceneGNode* child : children)
        if (child->IsInputEnabled() && child->GetType() == kButtonType)
            if (auto* button = dynamic_cast<UIButtonBehavior*>(child))
                setActiveButtonBehavior(button, true);
}

void UIRadioButtonBehavior::setActiveButtonBehavior(UIButtonBehavior* button, bool setDown) {
    // Choosing the active button again does nothing, so neither the property change nor the script
    // method is repeated.
    if (button == m_activeButton)
        return;
    if (button != nullptr && setDown) {
        button->SetToggleState(true);
        onButtonChangedValue(button);
    }
    // Covers setDown being false, where only the active button and its name change, and a button
    // that did not go down when told to.
    makeActive(button);
}

// Counts in order of registration: with A, B, C registered and B active the result is 2. An active
// button that is not in the list gives 0 too.
int UIRadioButtonBehavior::GetActiveButtonByIndex() const {
    for (size_t i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i] == m_activeButton && m_activeButton != nullptr)
            return static_cast<int>(i) + 1;
    return 0;
}

void UIRadioButtonBehavior::SetActiveButtonByIndex(int index) {
    // Any index out of range clears the selection, so the 0 from GetActiveButtonByIndex can be
    // passed back. With three buttons, 3 picks m_buttons[2] and 4 clears.
    if (index < 1 || index > static_cast<int>(m_buttons.size()))
        SetActiveButton(nullptr);
    else
        SetActiveButton(componentOf(m_buttons[size_t(index - 1)]));
}

// Keys.

bool UIRadioButtonBehavior::HandleEvent(IEvent* event) {
    if (event == nullptr)
        return false;
    if (event->m_type == IEvent::kButtonPressed && onKeyPressed(event))
        return true;
    // Events pass upwards through groups: what the group leaves goes on to its parent (a dialog above it).
    return MGroup::HandleEvent(event);
}

// Arrow keys are used up even when the selection cannot move; other keys are left to the caller.
// Both directions skip disabled buttons while searching and wrap round at the end of the list.
bool UIRadioButtonBehavior::onKeyPressed(const IEvent* event) {
    const int32_t key = event->m_key;
    const bool next = key == kKeyRight || key == kKeyDown;
    const bool previous = key == kKeyLeft || key == kKeyUp;
    if (!next && !previous)
        return false;
    const size_t count = m_buttons.size();
    if (next) {
        if (count < 2)
            return true;
        auto at = std::find(m_buttons.begin(), m_buttons.end(), m_activeButton);
        // The choice when nothing is active or no enabled button follows. With A, B, C and B
        // disabled, the next one after A is C, and after C it is A.
        UIButtonBehavior* choice = m_buttons.front();
        if (m_activeButton != nullptr && at != m_buttons.end()) {
            for (auto it = at + 1; it != m_buttons.end(); ++it)
                if ((*it)->IsInputEnabled()) {
                    choice = *it;
                    break;
                }
        }
        setActiveButtonBehavior(choice, true);
        return true;
    }
    // Going back needs a registered starting point; going forward can begin at the first button
    // without one.
    if (m_activeButton == nullptr || !isRegistered(m_activeButton))
        return true;
    const size_t at =
        size_t(std::find(m_buttons.begin(), m_buttons.end(), m_activeButton) - m_buttons.begin());
    UIButtonBehavior* choice = m_buttons.back();
    // The test comes before the decrement, so the body sees at - 1 down to 0. For at = 0 it does
    // not run, and the last button is chosen.
    for (size_t i = at; i-- > 0;)
        if (m_buttons[i]->IsInputEnabled()) {
            choice = m_buttons[i];
            break;
        }
    setActiveButtonBehavior(choice, true);
    return true;
}
