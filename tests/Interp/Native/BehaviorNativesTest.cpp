// The ButtonBehavior, RadioButtonBehavior, DropBehavior and DragBehavior natives called by a javac-compiled
// script (tests/data/Interp/java/sample/BehaviorScript.java) on real behaviours: buttons in a running scene
// whose components log the commands they are given, a radio group of three toggles, and a drag stage with a
// drop target.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "AppFramework/UI/Behaviours/DragDropFakes.h"
#include "AppFramework/UI/Buttons/ButtonFakes.h"
#include "Interp/WidgetScriptFixture.h"

namespace behaviornativestest {

using interptest::WidgetScripts;

// Fixture for the four behaviour natives. Both helpers take the node under test apart from the
// other arguments, so one script method can be tried on the right behaviour and on a node of
// another class.
class BehaviorScripts : public WidgetScripts {
protected:
    // Puts the node's handle in front of the given arguments: behave("setState", plain, {2})
    // reaches the script method as (handle, 2).
    IVariant behave(const char* method, const ISceneGNode* node, std::vector<IVariant> args = {}) {
        args.insert(args.begin(), hv(node));
        return run("sample.BehaviorScript", method, args);
    }
    bool refused(const char* method, const ISceneGNode* node, std::vector<IVariant> args = {}) {
        args.insert(args.begin(), hv(node));
        return failsWith8192("sample.BehaviorScript", method, args);
    }
    // The cast is unchecked, so the button's parent must be a CommandComponent. The log is
    // returned by reference and lives only as long as that component.
    static std::vector<std::string>& commandsOf(UIButtonBehavior* button) {
        return static_cast<buttonfakes::CommandComponent*>(button->GetParent())->m_commands;
    }
};

TEST_F(BehaviorScripts, ButtonStatesAndCheckingRunTheCommandOnlyOnAChange) {
    buttonfakes::ButtonScene scene;
    UIButtonBehavior* toggle = scene.addButton(scene.content(), "Toggle", UIButtonBehavior::kStyleToggle);
    UIButtonBehavior* plain = scene.addButton(scene.content(), "Plain", 0);
    EXPECT_TRUE(behave("isToggle", toggle).toBool());
    EXPECT_FALSE(behave("isToggle", plain).toBool());

    // The rows run in order on the same two buttons, so `commands` is the running total of a
    // button's log, not the count of one call: the toggle goes 1, 1, 2.
    struct Check {
        UIButtonBehavior* button;
        bool down;
        bool checked;
        size_t commands;
    };
    const Check checks[] = {
        {toggle, true, true, 1},   // up to down: triggered once
        {toggle, true, true, 1},   // already down: nothing runs
        {toggle, false, false, 2}, // down to up
        {plain, true, false, 0},   // not a toggle: nothing
    };
    for (const Check& c : checks) {
        EXPECT_EQ(behave("setChecked", c.button, {IVariant(c.down)}).toBool(), c.checked);
        EXPECT_EQ(commandsOf(c.button).size(), c.commands);
    }
    EXPECT_EQ(commandsOf(toggle).front(), "Go from Button");

    // State 0 releases a down toggle; on a plain button it is the state.
    toggle->SetToggleState(true);
    // The table left the toggle up, so it was put down natively first; otherwise state 0 would
    // have nothing to release.
    EXPECT_TRUE(behave("checked", toggle).toBool());
    behave("setState", toggle, {IVariant(0)});
    EXPECT_FALSE(behave("checked", toggle).toBool());
    EXPECT_EQ(toggle->GetState(), 0);
    behave("setState", plain, {IVariant(2)});
    EXPECT_EQ(plain->GetState(), 2);
    behave("setState", plain, {IVariant(0)});
    EXPECT_EQ(plain->GetState(), 0);
    // Still the 2 from the table: neither the native SetToggleState nor the script's state 0 added
    // to the log.
    EXPECT_EQ(commandsOf(toggle).size(), 2u) << "setting a state runs no command";

    // A component is no button behaviour.
    EXPECT_TRUE(refused("checked", toggle->GetParent()));
}

TEST_F(BehaviorScripts, RadioIndicesAndComponents) {
    buttonfakes::ButtonScene scene;
    auto* group = new UIRadioButtonBehavior("Group");
    std::vector<UIButtonBehavior*> buttons;
    for (const char* name : {"A", "B", "C"})
        buttons.push_back(scene.addButton(group, name, UIButtonBehavior::kStyleToggle, {}, 1));
    // The group already holds its three toggles when it joins the content.
    scene.content()->InsertChild(group, -1);
    // Each step starts from what the one before left. Valid and invalid indices alternate, so 0, 4
    // and -1 each have an active button to release; INT32_MAX follows -1 and starts with none
    // active.
    struct Step {
        int index;
        int active;
    };
    // Counted from 1; 0, count + 1 and negative indices leave none active.
    const Step steps[] = {{2, 2}, {0, 0}, {3, 3}, {4, 0}, {1, 1}, {-1, 0}, {INT32_MAX, 0}};
    for (const Step& s : steps)
        EXPECT_EQ(behave("activateIndex", group, {IVariant(s.index)}).toInt32(), s.active) << s.index;
    // The argument is the component that holds the button, not the button itself, and the answer
    // counts from 1, so buttons[2] gives 3.
    EXPECT_EQ(behave("activate", group, {hv(buttons[2]->GetParent())}).toInt32(), 3);
    EXPECT_TRUE(buttons[2]->IsToggleDown());
    EXPECT_EQ(behave("activate", group, {IVariant(0)}).toInt32(), 0) << "handle 0 releases";
    EXPECT_FALSE(buttons[2]->IsToggleDown());

    // A node that is no screen component, or a deleted one, is refused and changes nothing.
    behave("activateIndex", group, {IVariant(2)});
    EXPECT_TRUE(refused("activate", group, {hv(group)}));
    auto* gone = new UIScreenComponent("Gone");
    // The handle has to be taken while the component still exists; after the delete it is a stale
    // handle for the script to pass.
    const IVariant goneHandle = hv(gone);
    delete gone;
    EXPECT_TRUE(refused("activate", group, {goneHandle}));
    // Button 2 was made active before both refused calls, so this also shows that a bad handle is
    // not treated like handle 0, which releases.
    EXPECT_EQ(group->GetActiveButtonByIndex(), 2);
}

TEST_F(BehaviorScripts, DropInsetsAndAcceptedNames) {
    dragdropfakes::DragStage s;
    EXPECT_EQ(behave("setInsets", s.drop, {IVariant(1.0f), IVariant(2.0f), IVariant(3.0f), IVariant(4.0f)})
                  .toInt32(),
              1);
    // One number carries all four sides, two decimal digits each: 1 * 1000000 + 2 * 10000 + 3 *
    // 100 + 4, so swapped sides would show.
    EXPECT_EQ(behave("insets", s.drop).toInt32(), 1020304) << "left 1, top 2, right 3, bottom 4";
    EXPECT_EQ(s.drop->GetInsets().right, 3.0f);
    EXPECT_TRUE(refused("setInsetsNull", s.drop));
    // The same number as before the null call, so a refusal leaves no side half written.
    EXPECT_EQ(behave("insets", s.drop).toInt32(), 1020304);

    s.drop->SetAcceptDropItems("old");
    EXPECT_EQ(behave("accept", s.drop, {IVariant(QXString<char>("a,b c"))}).toInt32(), 1);
    // A set, because the order of the accepted names is not part of the check. Both the comma and
    // the space in "a,b c" separate names.
    std::set<std::string> names;
    for (const QXString<char>& n : s.drop->GetAcceptedNames())
        names.insert(n.c_str());
    EXPECT_EQ(names, (std::set<std::string>{"a", "b", "c"})) << "the new names replace the old";
    EXPECT_TRUE(refused("accept", s.drag, {IVariant(QXString<char>("x"))})) << "a drag behaviour";
}

TEST_F(BehaviorScripts, AbortingADrag) {
    dragdropfakes::DragStage s;
    s.activate();
    // Drops what activation recorded, so that the list below can be empty only if aborting an idle
    // drag made no runtime call.
    s.runtime.m_calls.clear();
    EXPECT_EQ(behave("abort", s.drag).toInt32(), 1);
    EXPECT_EQ(s.drag->GetDragState(), IBehaviorDrag::kIdle);
    EXPECT_TRUE(s.runtime.m_calls.empty()) << "idle: nothing to abort";
    s.event(IEvent::kButtonPressed, 20, 20);
    s.event(IEvent::kBrowseOver, 350, 350);
    // These two are assertions because the checks after the abort, idle and no holder, would also
    // pass if the press and the move had never started a drag.
    ASSERT_EQ(s.drag->GetDragState(), IBehaviorDrag::kDragging);
    ASSERT_NE(s.runtime.m_holder, nullptr);
    EXPECT_EQ(behave("abort", s.drag).toInt32(), 1);
    EXPECT_EQ(s.drag->GetDragState(), IBehaviorDrag::kIdle);
    EXPECT_EQ(s.runtime.m_holder, nullptr) << "capture released";
    EXPECT_TRUE(refused("abort", s.drop));
}

} // namespace behaviornativestest
