// The dialog's keys: the tab order (wrapping both ways, containers after their contents, only a switch's
// shown child, disabled and non-tab-stop components skipped), Tab continuing from a clicked component, a
// focused component deleted between two Tabs, Enter to the focused or default button, Space, Escape.
#include <gtest/gtest.h>

#include "ButtonFakes.h"

namespace dialogkeystest {

using namespace buttonfakes;

class DialogKeys : public ::testing::Test {
protected:
    // A tab-stop component; with a push button whose command is "Press<name>".
    static UIScreenComponent* stop(const char* name, bool withButton = true, bool tabStop = true) {
        auto* c = new UIScreenComponent(name);
        c->SetTabStop(tabStop);
        if (withButton) {
            auto* b = new UIButtonBehavior("Button");
            b->SetCommand(UniqueString::Get(QXString<char>("Press") + name));
            c->InsertChild(b, -1);
        }
        return c;
    }
    // Builds the dialog component with the behaviour first and `children` after it, then runs it.
    void open(const std::vector<ISceneGNode*>& children) {
        m_dialog = new CommandComponent("Dlg");
        m_behavior = new UIDialogBehavior();
        m_dialog->InsertChild(m_behavior, -1);
        for (ISceneGNode* child : children)
            m_dialog->InsertChild(child, -1);
        m_scene.content()->InsertChild(m_dialog, -1);
    }
    bool key(tEventType type, int code, unsigned short modifiers = 0) {
        IEvent e(type, IEvent::kSubtypeKeyboard, code, modifiers, false, 0, 0);
        return m_behavior->HandleEvent(&e);
    }
    std::string tab(bool shift = false) {
        EXPECT_TRUE(key(IEvent::kKeyboardChar, 9, shift ? 2 : 0));
        return focused();
    }
    std::string focused() const {
        ISceneGNode* f = m_behavior->GetFocusedNode();
        const std::string name = f != nullptr ? f->GetName()->c_str() : "-";
        ISceneGNode* holder = m_scene.m_runtime.GetFocusActor();
        EXPECT_EQ(holder != nullptr ? holder->GetName()->c_str() : "-", name) << "the runtime's focus agrees";
        return name;
    }

    ButtonScene m_scene;
    CommandComponent* m_dialog = nullptr;
    UIDialogBehavior* m_behavior = nullptr;
};

TEST_F(DialogKeys, ThreeTabStopsWrapBothWays) {
    open({stop("First"), stop("Second"), stop("Third")});
    EXPECT_EQ(focused(), "First") << "activation focuses the first tab stop";
    EXPECT_EQ(tab(), "Second");
    EXPECT_EQ(tab(), "Third");
    EXPECT_EQ(tab(), "First");
    EXPECT_EQ(tab(true), "Third");
    EXPECT_EQ(tab(true), "Second");
    EXPECT_FALSE(m_behavior->OnBehaviorFocusChange(true)) << "the dialog's component declines the focus";
}

TEST_F(DialogKeys, ContainersSwitchesAndSkippedComponents) {
    UIScreenComponent* box = stop("Box", false);
    box->InsertChild(stop("Inner"), -1);
    auto* sw = new ISwitchNode("Sw");
    sw->InsertChild(stop("Shown"), -1);
    sw->InsertChild(stop("Hidden"), -1);
    sw->SetActiveChildIndex(0, true);
    UIScreenComponent* off = stop("Off");
    off->SetInputEnabled(false);
    open({stop("A"), box, sw, off, stop("NoTab", true, false), stop("Z")});
    std::vector<std::string> forward{focused()};
    for (int i = 0; i < 5; ++i)
        forward.push_back(tab());
    EXPECT_EQ(forward, (std::vector<std::string>{"A", "Inner", "Box", "Shown", "Z", "A"}));
    std::vector<std::string> backward;
    for (int i = 0; i < 6; ++i)
        backward.push_back(tab(true));
    EXPECT_EQ(backward, (std::vector<std::string>{"Z", "Shown", "Inner", "Box", "A", "Z"}));
}

TEST_F(DialogKeys, TabContinuesFromAClickedComponent) {
    open({stop("First"), stop("Second"), stop("Third")});
    m_scene.m_runtime.SetFocus(m_dialog->GetChildNamed(UniqueString::Get("Second")), false);
    EXPECT_EQ(tab(), "Third");
    // A component outside the dialog does not count.
    UIScreenComponent* outside = stop("Outside");
    m_scene.content()->InsertChild(outside, -1);
    m_scene.m_runtime.SetFocus(outside, false);
    EXPECT_TRUE(key(IEvent::kKeyboardChar, 9));
    EXPECT_EQ(focused(), "First");
}

TEST_F(DialogKeys, AFocusedComponentDeletedBetweenTabs) {
    open({stop("First"), stop("Second"), stop("Third")});
    EXPECT_EQ(tab(), "Second");
    ISceneGNode* second = m_dialog->GetChildNamed(UniqueString::Get("Second"));
    second->onActiveTraversal(false);
    m_dialog->RemoveAndDeleteChild(second);
    EXPECT_EQ(m_behavior->GetFocusedNode(), nullptr) << "the reference reads as none";
    EXPECT_EQ(tab(), "First") << "the walk starts again from the root";
    EXPECT_EQ(tab(), "Third");
}

TEST_F(DialogKeys, EnterSpaceAndEscape) {
    UIScreenComponent* disabledOnly = stop("DisabledOnly");
    disabledOnly->GetNthChild(0)->SetInputEnabled(false);
    open({stop("First"), stop("Plain", false), disabledOnly, stop("Ok")});
    // Enter presses the focused component's button.
    EXPECT_TRUE(key(IEvent::kButtonPressed, 13));
    EXPECT_EQ(m_dialog->m_commands, (std::vector<std::string>{"PressFirst from Button"}));
    // Focus on a component without a button: nothing without a default button, the key still consumed.
    EXPECT_EQ(tab(), "Plain");
    m_dialog->m_commands.clear();
    EXPECT_TRUE(key(IEvent::kButtonPressed, 13));
    EXPECT_TRUE(m_dialog->m_commands.empty());
    // With one: the default button's component's first enabled button.
    m_behavior->SetDefaultButton(UniqueString::Get("Ok"));
    EXPECT_TRUE(key(IEvent::kButtonPressed, 13));
    EXPECT_EQ(m_dialog->m_commands, (std::vector<std::string>{"PressOk from Button"}));
    // Space with nothing to press is consumed; on a component whose only button is disabled too.
    m_dialog->m_commands.clear();
    EXPECT_TRUE(key(IEvent::kKeyboardChar, 32));
    EXPECT_EQ(tab(), "DisabledOnly");
    EXPECT_TRUE(key(IEvent::kKeyboardChar, 32));
    EXPECT_TRUE(m_dialog->m_commands.empty());
    EXPECT_EQ(tab(), "Ok");
    EXPECT_TRUE(key(IEvent::kKeyboardChar, 32));
    EXPECT_EQ(m_dialog->m_commands, (std::vector<std::string>{"PressOk from Button"}));
    // Escape routes "DlgCancel" to the enclosing component; other keys are not consumed.
    m_dialog->m_commands.clear();
    EXPECT_TRUE(key(IEvent::kButtonPressed, 27));
    EXPECT_EQ(m_dialog->m_commands, (std::vector<std::string>{"DlgCancel from DlgBehavior"}));
    EXPECT_FALSE(key(IEvent::kButtonPressed, 65));
    EXPECT_FALSE(key(IEvent::kKeyboardChar, 65));
}

TEST(DialogAlone, EscapeWithoutAnActorIsConsumed) {
    UIDialogBehavior alone;
    IEvent escape(IEvent::kButtonPressed, IEvent::kSubtypeKeyboard, 27, 0, false, 0, 0);
    EXPECT_TRUE(alone.HandleEvent(&escape));
    IEvent tabKey(IEvent::kKeyboardChar, IEvent::kSubtypeKeyboard, 9, 0, false, 0, 0);
    EXPECT_TRUE(alone.HandleEvent(&tabKey));
    EXPECT_EQ(alone.GetFocusedNode(), nullptr);
    EXPECT_EQ(*alone.GetName(), QXString<char>("DlgBehavior"));
}

TEST_F(DialogKeys, AWalkFromOutsideTheRootStopsAtTheTopOfTheScene) {
    open({stop("First")});
    // A node outside the dialog with nothing after it: the walk climbs to the scene, whose parent is null.
    UIScreenComponent* outside = stop("Outside", false, false);
    m_scene.content()->InsertChild(outside, -1);
    TraverseTree tree;
    TraverseTree::TraverseState state;
    state.root.SetNode(m_dialog, nullptr);
    state.current.SetNode(outside, nullptr);
    EXPECT_FALSE(tree.ContTraverse(state, state, TraverseTree::kForward));
    EXPECT_EQ(state.GetCurrent(), outside);
}

} // namespace dialogkeystest
