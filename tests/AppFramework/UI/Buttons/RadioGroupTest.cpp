// The radio group: one toggle down at a time with "OnValueChanged" told the old and new components, the
// active toggle clicked again, arrow keys (wrapping onto disabled buttons, consumed with one button), the
// active button by index and by path, restoring by name after a copy, and a button deleted while registered.
#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "ButtonFakes.h"

namespace radiogrouptest {

using namespace buttonfakes;

class RadioGroup : public ::testing::Test {
protected:
    RadioGroup() {
        m_group = new UIRadioButtonBehavior("Group");
        m_group->SetValueChangedMethod("OnValueChanged");
        for (const char* name : {"A", "B", "C"})
            m_buttons.push_back(m_scene.addButton(m_group, name, UIButtonBehavior::kStyleToggle, {}, 1));
        m_scene.content()->InsertChild(m_group, -1);
        m_scene.m_script.take();
    }
    void click(UIButtonBehavior* b) {
        for (const char* e : {"enter", "press", "release", "leave"}) {
            const bool press = std::string(e) == "press", release = std::string(e) == "release";
            std::unique_ptr<IEvent> event(new IEvent(press         ? IEvent::kButtonPressed
                                                     : release     ? IEvent::kButtonReleased
                                                     : e[0] == 'e' ? IEvent::kBrowseEnter
                                                                   : IEvent::kBrowseLeave,
                                                     IEvent::kSubtypeMouse, press || release ? 1 : 0, 0,
                                                     false, 5, 5));
            b->HandleEvent(event.get());
        }
    }
    bool key(int code) {
        IEvent e(IEvent::kButtonPressed, IEvent::kSubtypeKeyboard, code, 0, false, 0, 0);
        return m_group->HandleEvent(&e);
    }
    std::string downs() const {
        std::string s;
        for (UIButtonBehavior* b : m_buttons)
            s += b->IsToggleDown() ? "1" : "0";
        return s;
    }
    std::string active() const {
        UIButtonBehavior* a = m_group->GetActiveButton();
        return a != nullptr ? a->GetParent()->GetName()->c_str() : "-";
    }

    ButtonScene m_scene;
    UIRadioButtonBehavior* m_group = nullptr;
    std::vector<UIButtonBehavior*> m_buttons;
};

TEST_F(RadioGroup, RegistrationMakesTogglesInOrder) {
    ASSERT_EQ(m_group->GetButtons().size(), 3u);
    EXPECT_EQ(m_group->GetButtons()[2], m_buttons[2]);
    EXPECT_EQ(active(), "-") << "the empty remembered name matches no named component";
    // A push button with a group id is made a toggle.
    UIButtonBehavior* push = m_scene.addButton(m_group, "D", 0, {}, 1);
    EXPECT_TRUE(push->IsToggleButton());
}

TEST_F(RadioGroup, ExclusivityAndTheScriptsArguments) {
    m_group->SetActiveButton(nullptr);
    m_scene.m_script.take();
    click(m_buttons[1]);
    EXPECT_EQ(downs(), "010");
    click(m_buttons[2]);
    EXPECT_EQ(downs(), "001");
    EXPECT_EQ(active(), "C");
    EXPECT_EQ(m_scene.m_script.take(),
              (std::vector<std::string>{"OnValueChanged(Group, -, B)", "OnValueChanged(Group, B, C)"}));
    // Clicking the active toggle flips it up: no active button, the script hears old and null.
    click(m_buttons[2]);
    EXPECT_EQ(downs(), "000");
    EXPECT_EQ(active(), "-");
    EXPECT_EQ(m_group->GetActiveButtonByIndex(), 0);
    EXPECT_EQ(m_scene.m_script.take(), (std::vector<std::string>{"OnValueChanged(Group, C, -)"}));
}

TEST_F(RadioGroup, ArrowKeysWrapBothWaysOntoDisabledButtons) {
    m_group->SetActiveButtonByIndex(3);
    EXPECT_EQ(active(), "C");
    m_buttons[0]->SetInputEnabled(false);
    EXPECT_TRUE(key(39));
    EXPECT_EQ(active(), "A") << "right on the last wraps to the first, disabled or not";
    EXPECT_TRUE(m_buttons[0]->IsInputEnabled()) << "set down, it leaves state 3 and so takes input again";
    EXPECT_TRUE(key(40));
    EXPECT_EQ(active(), "B");
    m_buttons[0]->SetInputEnabled(false);
    EXPECT_TRUE(key(37));
    EXPECT_EQ(active(), "C") << "left skips the disabled first button and wraps to the last";
    m_buttons[0]->SetInputEnabled(true);
    m_group->SetActiveButtonByIndex(1);
    EXPECT_TRUE(key(38));
    EXPECT_EQ(active(), "C") << "left on the first wraps to the last";
    EXPECT_EQ(downs(), "001");
    EXPECT_FALSE(key(13)) << "other keys are not consumed";
    // Without an active button: next picks the first, previous does nothing.
    m_group->SetActiveButton(nullptr);
    EXPECT_TRUE(key(37));
    EXPECT_EQ(active(), "-");
    EXPECT_TRUE(key(39));
    EXPECT_EQ(active(), "A");
}

TEST_F(RadioGroup, OneButtonConsumesArrowsAndChangesNothing) {
    auto* group = new UIRadioButtonBehavior("Solo");
    UIButtonBehavior* only = m_scene.addButton(group, "Only", UIButtonBehavior::kStyleToggle, {}, 1);
    m_scene.content()->InsertChild(group, -1);
    group->SetActiveButton(nullptr);
    IEvent right(IEvent::kButtonPressed, IEvent::kSubtypeKeyboard, 39, 0, false, 0, 0);
    EXPECT_TRUE(group->HandleEvent(&right));
    EXPECT_FALSE(only->IsToggleDown());
    EXPECT_EQ(group->GetActiveButton(), nullptr);
}

TEST_F(RadioGroup, ByIndexAndByPath) {
    m_group->SetActiveButtonByIndex(2);
    EXPECT_EQ(m_group->GetActiveButtonByIndex(), 2);
    EXPECT_EQ(downs(), "010");
    m_group->SetActiveButtonByIndex(0);
    EXPECT_EQ(downs(), "000");
    EXPECT_EQ(m_group->GetActiveButtonByIndex(), 0);
    m_group->SetActiveButtonByIndex(4);
    EXPECT_EQ(active(), "-");

    // A component with two enabled buttons: the first, then the second becomes active.
    auto* second = new UIButtonBehavior("Second");
    second->SetGroupID(1);
    m_buttons[1]->GetParent()->InsertChild(second, -1);
    m_scene.m_script.take();
    IPropertyList props;
    props.emplace_back(nullptr, &g_PropDef_ActiveButton, IVariant(QXString<char>("B")), 0);
    m_group->SetPropValues(props);
    EXPECT_EQ(m_group->GetActiveButton(), second);
    EXPECT_TRUE(second->IsToggleDown());
    EXPECT_FALSE(m_buttons[1]->IsToggleDown());
    // "Second" registered while nothing was active and took the remembered name "B" back; then the first
    // button of "B" and again "Second" were made active.
    EXPECT_EQ(m_scene.m_script.take(),
              (std::vector<std::string>{"OnValueChanged(Group, B, B)", "OnValueChanged(Group, B, B)"}));
    // Read back as a path relative to the group, and as a node.
    IPropertyList out;
    m_group->Get(&g_PropDef_ActiveButton, out, ISceneGNode::kValueAsRelativePath);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].value.toString(), QXString<char>("B"));
    out.clear();
    m_group->Get(&g_PropDef_ActiveButton, out, ISceneGNode::kValueAsHeld);
    EXPECT_EQ(NodeProps::NodeFromValue(out[0].value), static_cast<ISceneGNode*>(m_buttons[1]->GetParent()));
}

TEST_F(RadioGroup, CopyRestoresTheActiveButtonByName) {
    m_group->SetActiveButtonByIndex(2);
    std::unique_ptr<ISceneGNode> copy(m_group->Clone());
    auto* g = static_cast<UIRadioButtonBehavior*>(copy.get());
    EXPECT_EQ(g->GetActiveButton(), nullptr);
    EXPECT_EQ(g->GetActiveName(), QXString<char>("B"));
    // The copied buttons register when activated: "B"'s becomes active, down state as the button holds it.
    copy->onActiveTraversal(true);
    ASSERT_EQ(g->GetButtons().size(), 3u);
    ASSERT_NE(g->GetActiveButton(), nullptr);
    EXPECT_EQ(*g->GetActiveButton()->GetParent()->GetName(), QXString<char>("B"));
    EXPECT_TRUE(g->GetActiveButton()->IsToggleDown());
    copy->onActiveTraversal(false);
    EXPECT_TRUE(g->GetButtons().empty());

    // With an empty remembered name (a new or read group) only a component without a name would match; every
    // node has a name ("Node" when made without one), so no button becomes active by itself.
    auto* fresh = new UIRadioButtonBehavior("Fresh");
    for (UIScreenComponent* c : {new UIScreenComponent("Named"), new UIScreenComponent()}) {
        auto* b = new UIButtonBehavior("Button");
        b->SetGroupID(7);
        c->InsertChild(b, -1);
        fresh->InsertChild(c, -1);
    }
    m_scene.content()->InsertChild(fresh, -1);
    EXPECT_EQ(fresh->GetButtons().size(), 2u);
    EXPECT_EQ(fresh->GetActiveButton(), nullptr);
}

TEST_F(RadioGroup, DeletedButtonsAndGroupsDoNotDangle) {
    m_group->SetActiveButtonByIndex(3);
    // A component deleted without deactivation: its button leaves the group in its destructor.
    MGroup* c = m_buttons[2]->GetParent();
    m_group->RemoveChild(c, false);
    delete c;
    EXPECT_EQ(m_group->GetButtons().size(), 2u);
    EXPECT_EQ(m_group->GetActiveButton(), nullptr);
    EXPECT_TRUE(key(39));
    // The group deleted first: its buttons forget it before they go.
    m_scene.content()->RemoveChild(m_group, false);
    delete m_group;
}

} // namespace radiogrouptest
