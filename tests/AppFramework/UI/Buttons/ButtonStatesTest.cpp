// The button's state machine, one table of event sequences: after each event the state, whether the button
// took the event, how often it fired, how often its radio group heard of a flip, and the visual shown after
// the next update traversal. Then firing, the cursor, focus, the automation calls and the effective state.
#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "ButtonFakes.h"
#include "TestSupport/HostileButton.h"

namespace buttonstatestest {

using namespace buttonfakes;

// The order follows the state numbers: 0 Up, 1 Down, 2 Hilited, 3 Disabled, 4 DownNotHi. The
// visuals are found by name and not by position, as the row without "Down" shows: "Hilited" is
// second there and still stands for state 2.
const std::vector<const char*> kAllVisuals{"Up", "Down", "Hilited", "Disabled", "DownNotHi"};

// What is expected after one event. The counts are running totals since the start of the row, so
// an event that does not fire repeats the number of the step before.
struct Step {
    const char* event;
    int state;
    bool handled;
    int fires;
    int flips; // radio-group notifications so far
    const char* visual;
};

// One button, built with this style and these visuals, and the events it gets in order. Each step
// starts from the state the previous one left, so a step cannot be moved or dropped without
// checking those after it.
struct Row {
    const char* name;
    uint32_t style;
    std::vector<const char*> visuals;
    std::vector<Step> steps;
};

// Pointer events at (10, 10): mouse (primary key 1, secondary 2) and touch; "state0" sets "ButtonState" 0.
IEvent* makeEvent(const std::string& name) {
    struct Kind {
        const char* name;
        tEventType type;
        EventSubType subtype;
        tKey key;
    };
    // The second click of a double click has event types of its own, "press2" and "release2",
    // which need their own cells in the state table. Enter, over and leave carry key 0.
    static const Kind kinds[] = {
        {"enter", IEvent::kBrowseEnter, IEvent::kSubtypeMouse, 0},
        {"over", IEvent::kBrowseOver, IEvent::kSubtypeMouse, 0},
        {"leave", IEvent::kBrowseLeave, IEvent::kSubtypeMouse, 0},
        {"press", IEvent::kButtonPressed, IEvent::kSubtypeMouse, 1},
        {"release", IEvent::kButtonReleased, IEvent::kSubtypeMouse, 1},
        {"press2", IEvent::kMultiClickPressed, IEvent::kSubtypeMouse, 1},
        {"release2", IEvent::kMultiClickReleased, IEvent::kSubtypeMouse, 1},
        {"rpress", IEvent::kButtonPressed, IEvent::kSubtypeMouse, 2},
        {"rrelease", IEvent::kButtonReleased, IEvent::kSubtypeMouse, 2},
        {"tenter", IEvent::kBrowseEnter, IEvent::kSubtypeTouch, 0},
        {"tpress", IEvent::kButtonPressed, IEvent::kSubtypeTouch, 1},
        {"trelease", IEvent::kButtonReleased, IEvent::kSubtypeTouch, 1},
    };
    for (const Kind& k : kinds)
        if (name == k.name)
            return new IEvent(k.type, k.subtype, k.key, 0, false, 10, 10);
    // An unknown name gives null, which the table test asserts against, so a misspelt step stops
    // the test. "state0" is no event and must be handled before this is called. The caller owns a
    // returned event.
    return nullptr;
}

// In a toggle row a press shows the state the click would lead to, and the release makes it final.
// In "toggle clicked twice" the first press goes from 2 to 1 with no flip yet, and the release
// stays at 1 with one fire and one flip; the second press goes back to 2 and its release makes
// both counts 2. With fire on press the counts rise at the press instead. The state and the
// handled flag are independent: leaving a toggle that is down moves it from 1 to 4 though the
// event is reported as not taken.
const Row kRows[] = {
    {"click",
     0,
     kAllVisuals,
     {{"enter", 2, true, 0, 0, "Hilited"},
      {"press", 1, true, 0, 0, "Down"},
      {"release", 2, true, 1, 0, "Hilited"},
      {"leave", 0, true, 1, 0, "Up"}}},
    {"release outside",
     0,
     kAllVisuals,
     {{"enter", 2, true, 0, 0, "Hilited"},
      {"press", 1, true, 0, 0, "Down"},
      {"leave", 0, true, 0, 0, "Up"},
      {"release", 0, false, 0, 0, "Up"}}},
    {"double click fires twice",
     0,
     kAllVisuals,
     {{"enter", 2, true, 0, 0, "Hilited"},
      {"press", 1, true, 0, 0, "Down"},
      {"release", 2, true, 1, 0, "Hilited"},
      {"press2", 1, true, 1, 0, "Down"},
      {"release2", 2, true, 2, 0, "Hilited"}}},
    {"secondary key changes nothing",
     0,
     kAllVisuals,
     {{"over", 2, true, 0, 0, "Hilited"},
      {"rpress", 2, false, 0, 0, "Hilited"},
      {"rrelease", 2, false, 0, 0, "Hilited"}}},
    {"touch returns to Up",
     0,
     kAllVisuals,
     {{"tenter", 0, true, 0, 0, "Up"}, {"tpress", 1, true, 0, 0, "Down"}, {"trelease", 0, true, 1, 0, "Up"}}},
    {"a press in Up without touch is not taken",
     0,
     kAllVisuals,
     {{"press", 0, false, 0, 0, "Up"}, {"release", 0, false, 0, 0, "Up"}}},
    {"fire on press",
     UIButtonBehavior::kStyleFireOnPress,
     kAllVisuals,
     {{"enter", 2, true, 0, 0, "Hilited"},
      {"press", 1, true, 1, 0, "Down"},
      {"release", 2, false, 1, 0, "Hilited"}}},
    {"bit 2 disables after firing; ButtonState 0 re-enables",
     UIButtonBehavior::kStyleDisableAfterFiring,
     kAllVisuals,
     {{"enter", 2, true, 0, 0, "Hilited"},
      {"press", 1, true, 0, 0, "Down"},
      {"release", 3, true, 1, 0, "Disabled"},
      {"enter", 3, false, 1, 0, "Disabled"},
      {"state0", 0, true, 1, 0, "Up"},
      {"enter", 2, true, 1, 0, "Hilited"}}},
    {"missing Down shows Hilited",
     0,
     {"Up", "Hilited", "Disabled"},
     {{"enter", 2, true, 0, 0, "Hilited"}, {"press", 1, true, 0, 0, "Hilited"}}},
    {"toggle clicked twice",
     UIButtonBehavior::kStyleToggle,
     kAllVisuals,
     {{"enter", 2, true, 0, 0, "Hilited"},
      {"press", 1, true, 0, 0, "Down"},
      {"release", 1, true, 1, 1, "Down"},
      {"press", 2, true, 1, 1, "Hilited"},
      {"release", 2, true, 2, 2, "Hilited"},
      {"leave", 0, true, 2, 2, "Up"}}},
    {"toggle down, pointer leaves and comes back",
     UIButtonBehavior::kStyleToggle,
     kAllVisuals,
     {{"enter", 2, true, 0, 0, "Hilited"},
      {"press", 1, true, 0, 0, "Down"},
      {"release", 1, true, 1, 1, "Down"},
      {"leave", 4, false, 1, 1, "DownNotHi"},
      {"enter", 1, true, 1, 1, "Down"}}},
    {"toggle fire on press",
     UIButtonBehavior::kStyleToggle | UIButtonBehavior::kStyleFireOnPress,
     kAllVisuals,
     {{"enter", 2, true, 0, 0, "Hilited"},
      {"press", 1, true, 1, 1, "Down"},
      {"release", 1, false, 1, 1, "Down"},
      {"press", 2, true, 2, 2, "Hilited"},
      {"release", 2, false, 2, 2, "Hilited"}}},
    {"toggle by touch",
     UIButtonBehavior::kStyleToggle,
     kAllVisuals,
     {{"tpress", 1, true, 0, 0, "Down"},
      {"trelease", 4, true, 1, 1, "DownNotHi"},
      {"tpress", 2, true, 1, 1, "Hilited"},
      {"trelease", 0, true, 2, 2, "Up"}}},
    {"DownNotHi without Down visual shows nothing new",
     UIButtonBehavior::kStyleToggle,
     {"Up", "Hilited"},
     {{"enter", 2, true, 0, 0, "Hilited"},
      {"press", 1, true, 0, 0, "Hilited"},
      {"release", 1, true, 1, 1, "Hilited"},
      {"leave", 4, false, 1, 1, "Hilited"}}},
};

TEST(ButtonStates, TableOfEventSequences) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        ButtonScene scene;
        auto* group = new UIRadioButtonBehavior("Group");
        group->SetValueChangedMethod("OnValueChanged");
        scene.content()->InsertChild(group, -1);
        UIButtonBehavior* button =
            scene.addButton(group, "Ok", row.style, row.visuals, row.style & UIButtonBehavior::kStyleToggle);
        // A fire is observed in two ways, as a command routed to the component and as a script
        // call, and both counts must agree with the step.
        button->SetHandlerName(UIButtonBehavior::kOnTriggered, "OnTriggered");
        auto* component = static_cast<CommandComponent*>(static_cast<ISceneGNode*>(button->GetParent()));
        group->onActiveTraversal(true);
        ASSERT_TRUE(button->IsActive());
        // A button that is not a toggle has no radio group even though it sits below one, so its
        // rows expect 0 flips throughout.
        ASSERT_EQ(button->GetRadioGroup(), button->IsToggleButton() ? group : nullptr);
        IUpdateContext ctx;
        button->UpdateTraversal(ctx);
        // Calls made while the scene was set up and first updated are dropped, so that the script
        // counts start at 0.
        scene.m_script.take();
        int step = 0;
        for (const Step& s : row.steps) {
            SCOPED_TRACE("step " + std::to_string(step++) + " " + s.event);
            // Setting the property has no result to compare, so a "state0" step counts as handled
            // and its row says true.
            bool handled = true;
            if (std::string(s.event) == "state0") {
                IPropertyList props;
                // The state is set through the property list, as a property change and not as an
                // event. In state 3 the button takes no pointer event, so this is the way back to
                // 0, and input must be enabled again with it.
                props.emplace_back(nullptr, &g_PropDef_ButtonState, IVariant(0), 0);
                button->SetPropValues(props);
                EXPECT_TRUE(button->IsInputEnabled());
            } else {
                std::unique_ptr<IEvent> e(makeEvent(s.event));
                ASSERT_NE(e, nullptr);
                handled = button->HandleEvent(e.get());
            }
            EXPECT_EQ(button->GetState(), s.state);
            EXPECT_EQ(handled, s.handled);
            EXPECT_EQ(component->m_commands.size(), size_t(s.fires));
            // The opening parenthesis is part of the prefix, so a method whose name merely begins
            // with these letters is not counted.
            EXPECT_EQ(scene.m_script.count("OnTriggered("), size_t(s.fires));
            EXPECT_EQ(scene.m_script.count("OnValueChanged("), size_t(s.flips));
            button->UpdateTraversal(ctx);
            // The visual is compared after the update traversal, which is what switches it. When
            // neither a state's own visual nor a substitute exists, the previous one stays: the
            // last row still shows "Hilited" in state 4.
            EXPECT_EQ(shown(button->GetStateSwitch()), s.visual);
            // GetState has to be right straight after the event, while the machine's own state is
            // compared once the update has run.
            EXPECT_EQ(button->GetMachineState(), s.state);
        }
        for (const std::string& c : component->m_commands)
            EXPECT_EQ(c, "Go from Button") << "a plain request from the button";
    }
}

TEST(ButtonStates, TableIsSharedByCopiesAndHasTheListedCells) {
    UIButtonBehavior a("A");
    std::unique_ptr<ISceneGNode> copy(a.Clone());
    auto* b = static_cast<UIButtonBehavior*>(copy.get());
    // The addresses are compared, not the contents: a clone must point to the very table of its
    // source.
    EXPECT_EQ(a.GetStateTable().get(), b->GetStateTable().get());
    UIButtonBehavior other("Other");
    EXPECT_NE(a.GetStateTable().get(), other.GetStateTable().get()) << "each new button builds its own";
    const IStateTable& table = *a.GetStateTable();
    EXPECT_EQ(table.GetNumStates(), 5);
    EXPECT_EQ(table.GetNumActions(), 20);
    // Cells per state, by event id: Up 0 1 6 7 10 18; DownHi 0 1 8 10 18; UpHi 0 1 8 10 18; Disabled none;
    // DownNotHi 0 7.
    const std::vector<std::vector<int>> filled{
        {0, 1, 6, 7, 10, 18}, {0, 1, 8, 10, 18}, {0, 1, 8, 10, 18}, {}, {0, 7}};
    for (int state = 0; state < 5; ++state)
        for (int id = 0; id < 20; ++id) {
            const bool expected =
                std::count(filled[size_t(state)].begin(), filled[size_t(state)].end(), id) != 0;
            // The empty cells are checked as well as the filled ones, so a handler added to the
            // table fails here until the list above names it.
            EXPECT_EQ(table.GetStateActionHandler(state, id) != nullptr, expected) << state << " " << id;
        }
}

TEST(ButtonStates, CommandsAreAlwaysPlainRequestsWhateverTheirName) {
    ButtonScene scene;
    auto* receiver = new CommandComponent("Receiver");
    scene.content()->InsertChild(receiver, -1);
    // The receiver sees "Scroll" for "Scroll.Vertical": the name that reaches it ends before the
    // dot. The other two names arrive whole.
    for (const char* command : {"DragCmd", "Scroll.Vertical", "_ScrollbarActivation"}) {
        UIScreenComponent* hostile = testsupport::makeHostileButton(command);
        receiver->InsertChild(hostile, -1);
        testsupport::pressHostileButton(*hostile);
    }
    // The hostile buttons' components route upwards to the receiver; each request is a plain one.
    EXPECT_EQ(receiver->m_commands, (std::vector<std::string>{"DragCmd from Button", "Scroll from Button",
                                                              "_ScrollbarActivation from Button"}));
}

TEST(ButtonStates, TriggerFocusCursorAndAutomation) {
    ButtonScene scene;
    // Automation has to be allowed before the button is added, because joining the running scene
    // activates it. One registration is expected, even with the explicit activation that follows.
    scene.m_runtime.SetAllowAutomation(true, false);
    UIButtonBehavior* button = scene.addButton(scene.content(), "Ok", UIButtonBehavior::kStyleToggle);
    button->GetParent()->onActiveTraversal(true);
    EXPECT_EQ(scene.m_automation.m_lines, (std::vector<std::string>{"register Button"}));
    EXPECT_EQ(button->OnBehaviorSetCursor(), 3);

    // Trigger flips a toggle; without the focus on its component it goes to 4 / 0.
    button->Trigger();
    EXPECT_TRUE(button->IsToggleDown());
    EXPECT_EQ(button->GetState(), 4);
    button->Trigger();
    EXPECT_EQ(button->GetState(), 0);
    // Focus: up toggle 2 when gained, 0 when lost; down 1 and 4.
    button->OnBehaviorFocusChange(true);
    EXPECT_EQ(button->GetState(), 2);
    // The toggle is down from here on, so the same focus calls now lead to 1 and 4 instead of 2
    // and 0.
    button->SetToggleState(true);
    button->OnBehaviorFocusChange(true);
    EXPECT_EQ(button->GetState(), 1);
    button->OnBehaviorFocusChange(false);
    EXPECT_EQ(button->GetState(), 4);

    // Recording: a click is recorded at the event's position.
    scene.m_automation.m_recording = true;
    scene.m_runtime.SetAllowAutomation(false, true);
    // With the toggle up again, the three events below repeat the start of "toggle clicked twice",
    // where the release is the step that fires. The click is therefore recorded at the release,
    // with the (10, 10) that makeEvent gives its events.
    button->SetToggleState(false);
    std::unique_ptr<IEvent> enter(makeEvent("enter")), press(makeEvent("press")),
        release(makeEvent("release"));
    button->HandleEvent(enter.get());
    button->HandleEvent(press.get());
    button->HandleEvent(release.get());
    EXPECT_EQ(scene.m_automation.m_lines.back(), "click Button 10,10");

    // Disabled: no cursor, Trigger does nothing.
    button->SetInputEnabled(false);
    EXPECT_EQ(button->GetState(), 3);
    IUpdateContext ctx;
    // The state is 3 at once, but the cursor is asked for after an update has run.
    button->UpdateTraversal(ctx);
    EXPECT_EQ(button->OnBehaviorSetCursor(), 0);
    // The recorded click has flipped the toggle, so its value is saved and compared rather than
    // written out as a constant.
    const bool down = button->IsToggleDown();
    button->Trigger();
    EXPECT_EQ(button->IsToggleDown(), down);

    button->GetParent()->onActiveTraversal(false);
    // The button is unregistered although the flags are now (false, true) and no longer those it
    // was registered under.
    EXPECT_EQ(scene.m_automation.m_lines.back(), "unregister Button");
}

TEST(ButtonStates, StateChangesReachTheScriptOncePerUpdate) {
    ButtonScene scene;
    UIButtonBehavior* button = scene.addButton(scene.content(), "Ok", 0, kAllVisuals);
    button->SetHandlerName(UIButtonBehavior::kOnStateChanged, "OnStateChanged");
    button->GetParent()->onActiveTraversal(true);
    IUpdateContext ctx;
    button->UpdateTraversal(ctx);
    scene.m_script.take();
    // Two changes fall between updates, 0 to 2 and 2 to 1. The script hears of them in one call
    // with the state at the last update and the state now, 0 and 1; the 2 in between is not
    // reported. The second update finds no change and adds no call.
    button->SetState(2);
    button->SetState(1);
    button->UpdateTraversal(ctx);
    button->UpdateTraversal(ctx);
    EXPECT_EQ(scene.m_script.take(), (std::vector<std::string>{"OnStateChanged(Button, 0, 1)"}));
}

TEST(ButtonStates, FollowingTheParentComponent) {
    ButtonScene scene;
    UIButtonBehavior* button =
        scene.addButton(scene.content(), "Ok", UIButtonBehavior::kStyleFollowParent, kAllVisuals);
    // The control: the same button without the follow-parent style, given the same calls.
    UIButtonBehavior* own = scene.addButton(scene.content(), "Own", 0, kAllVisuals);
    scene.content()->onActiveTraversal(true);
    button->GetParent()->SetInputEnabled(false);
    own->GetParent()->SetInputEnabled(false);
    // The notification is delivered by hand, after the parent's flag has changed, because a
    // following button works out its state from the parent's input as well as its own.
    button->OnInputEnabledChanged(false);
    own->OnInputEnabledChanged(false);
    EXPECT_EQ(button->GetState(), 3);
    EXPECT_NE(own->GetState(), 3) << "without bit 3 the parent's input does not count";
    button->GetParent()->SetInputEnabled(true);
    button->OnInputEnabledChanged(true);
    // Once the parent takes input again the button returns to 0, so being disabled through the
    // parent is not permanent.
    EXPECT_EQ(button->GetState(), 0);
}

} // namespace buttonstatestest
