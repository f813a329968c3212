// The automation manager's recorder and runtime-event mailbox: a session of clicks, keys, a list selection,
// drags, a listener's press and a change of desktop scene, driven through the real widgets where they call
// the recorder themselves, compared with a fixture; what is not recorded; the recording settings; the events
// that the runtime's script error report and the scripts queue for the automation client.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AppFramework/Framework/Behaviours/IListenerNode.h"
#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/Runtime/IAppFrameworkConfigurationData.h"
#include "AppFramework/Text/Edit/UISingleLineEdit.h"
#include "AppFramework/UI/Behaviours/IBehaviorDrag.h"
#include "AppFramework/UI/Behaviours/IBehaviorDrop.h"
#include "AppFramework/UI/ListBox/UIListBox.h"
#include "AutomationFakes.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Config/ConfigChain.h"
#include "Utils/Config/MemoryConfigFile.h"

namespace automationrecordertest {

using automationfakes::AutomationStage;
using automationfakes::fakeMicros;
using automationfakes::makeBox;
using automationfakes::place;

// "type target offsetX offsetY value1 value2", one line an action.
std::vector<std::string> actionLines(const AutomationMgr& manager) {
    std::vector<std::string> lines;
    for (const auto& action : manager.GetActions()) {
        std::ostringstream line;
        // An empty target still leaves its two separators, so a pause of 2000 ms reads "pause  0 0
        // 2000 0", with two spaces after the type.
        line << action->m_type.c_str() << ' ' << action->m_target.c_str() << ' ' << action->m_offsetX << ' '
             << action->m_offsetY << ' ' << action->m_value1 << ' ' << action->m_value2;
        lines.push_back(line.str());
    }
    return lines;
}

// Blank lines and lines starting with '#' are skipped, so the fixture can carry notes. A fixture
// that cannot be opened gives an empty list, which fails the comparison with a recorded session.
std::vector<std::string> fixtureLines(const std::string& name) {
    std::ifstream in(testsupport::dataPath("Communication/" + name));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    return lines;
}

// Hands the events to a node, each at (x, y).
void send(ISceneGNode* node, std::initializer_list<tEventType> types, int x, int y, tKey key = 1,
          unsigned short modifiers = 0, EventSubType subtype = IEvent::kSubtypeMouse) {
    // Each type gets a fresh event, so nothing a handler sets on one carries over to the next. The
    // event lives on the stack and is gone once HandleEvent() returns.
    for (tEventType type : types) {
        IEvent event(type, subtype, key, modifiers, false, x, y);
        node->HandleEvent(&event);
    }
}

// Sends the character event alone, with no key press or release around it; the character travels
// in the event's key field.
void typeChar(UISingleLineEdit* edit, wchar_t c, unsigned short modifiers = 0) {
    IEvent event(IEvent::kKeyboardChar, IEvent::kSubtypeKeyboard, tKey(c), modifiers, false, 0, 0);
    edit->HandleEvent(&event);
}

// A point of the list box in row `row` (the rows' height comes from the list's font).
tPoint<int> pointInRow(UIListBox& list, int row) {
    // Walks down the list one pixel at a time, 10 pixels inside its left edge, and asks the list
    // itself which row is there. The first hit is the row's top visible pixel. If the row is not
    // found the answer is (-1, -1), which callers should check before sending events there.
    tRect<int> canvas;
    list.GetCanvasRect(canvas);
    const int x = canvas.left + 10;
    for (int y = canvas.top; y < canvas.bottom; ++y)
        if (list.GetRowFromPoint(x, y) == row)
            return tPoint<int>(x, y);
    return tPoint<int>(-1, -1);
}

// Two buttons named "Next", a "Toggle_Record" button, an edit, a list box, a drag item and a drop target,
// and a component with a listener node.
struct RecordingSession {
    // Builds each component with its behaviour already inside before adding it to the stage,
    // because joining the running scene is what activates and registers it.
    RecordingSession() {
        first = stage.addButton("Next", tRect<float>(0, 0, 50, 50));
        second = stage.addButton("Next", tRect<float>(120, 0, 170, 50));
        // Spelled in lower case on purpose of the comparison: the recorder leaves this button out
        // whatever the case of its name.
        toggle = stage.addButton("toggle_record", tRect<float>(200, 0, 250, 50));
        edit = stage.add(place(new UISingleLineEdit("Answer"), tRect<float>(0, 100, 200, 130)));
        list = place(new UIListBox("Fruit"), tRect<float>(300, 100, 500, 300));
        // Gives row 0 "apple", row 1 "pear" and row 2 "plum".
        for (const wchar_t* row : {L"apple", L"pear", L"plum"})
            list->AppendItemWTabDel(QXString<wchar_t>(row), nullptr);
        stage.add(list);
        UIScreenComponent* item = makeBox("Item", tRect<float>(10, 300, 50, 340));
        drag = new IBehaviorDrag("Drag");
        item->InsertChild(drag, -1);
        stage.add(item);
        target = makeBox("Target", tRect<float>(100, 300, 200, 400));
        target->InsertChild(new IBehaviorDrop("Drop"), -1);
        stage.add(target);
        UIScreenComponent* talk = makeBox("Talk", tRect<float>(500, 10, 600, 50));
        listener = new IListenerNode("Listener");
        talk->InsertChild(listener, -1);
        stage.add(talk);
        // Computes the canvas rectangles and rebuilds the manager's element list. Without it the
        // offsets and the list lookups of the recorder would have no current layout to work from.
        stage.frame();
    }
    // Plays a whole visit of the mouse: enter, press, release, leave. The leave at the end takes
    // the pointer off the button again, so a later click starts from the same state.
    void click(UIButtonBehavior* button, int x, int y) {
        send(button, {IEvent::kBrowseEnter, IEvent::kButtonPressed, IEvent::kButtonReleased}, x, y);
        send(button, {IEvent::kBrowseLeave}, x, y);
    }

    // The pointers below refer to nodes inserted in this stage's scene; the struct itself deletes
    // none of them, and they must not be used once the stage is gone.
    AutomationStage stage;
    UIButtonBehavior* first;
    UIButtonBehavior* second;
    UIButtonBehavior* toggle;
    UISingleLineEdit* edit;
    UIListBox* list;
    IBehaviorDrag* drag;
    UIScreenComponent* target;
    IListenerNode* listener;
};

TEST(AutomationRecorder, ASessionIsRecordedAsTheFixtureSays) {
    RecordingSession s;
    AutomationMgr& manager = s.stage.manager();
    manager.ToggleRecord();
    ASSERT_TRUE(manager.IsRecordingMacro());

    // The stage set the clock to 0 before it made the manager, so this is 1500 ms after the
    // manager's start.
    fakeMicros() = 1'500'000;
    // The button spans (120, 0) to (170, 50), so its click point is the centre and the offset is
    // (130 - 145, 30 - 25) = (-15, 5).
    s.click(s.second, 130, 30); // click point (145, 25)
    fakeMicros() = 2'000'000;
    typeChar(s.edit, L'h');
    typeChar(s.edit, L'i', IEvent::kModShift);
    // Not a whole number of milliseconds, so the session also exercises the conversion from the
    // clock's microseconds.
    fakeMicros() = 3'250'999;
    const tPoint<int> row1 = pointInRow(*s.list, 1);
    // Stops the test here if the row was not found; the clicks below would otherwise go to (-1,
    // -1).
    ASSERT_GE(row1.y, 0);
    send(s.list, {IEvent::kButtonPressed}, row1.x, row1.y);
    send(s.list, {IEvent::kButtonReleased}, row1.x, row1.y);
    fakeMicros() = 4'000'000;
    // The drag behaviour reports its start and its drop target (its own calls are tested with the widgets).
    manager.RecordDragStart(s.drag, tPoint<int>(20, 310));  // click point (30, 320)
    // The point lies 10 right of and 20 below the centre of the target's rectangle, (100, 300) to
    // (200, 400).
    manager.RecordDragEnd(s.target, tPoint<int>(160, 370)); // the target's drop point (150, 350)
    fakeMicros() = 4'100'000;
    // The point lies 10 right of and 10 above the centre of the component "Talk", which holds the
    // listener.
    std::unique_ptr<IEvent> press(
        new IEvent(IEvent::kButtonPressed, IEvent::kSubtypeMouse, 1, 0, false, 560, 20));
    std::unique_ptr<IEvent> release(
        new IEvent(IEvent::kButtonReleased, IEvent::kSubtypeMouse, 1, 0, false, 560, 20));
    manager.RecordListener(s.listener, press.get());   // the component's centre (550, 30)
    manager.RecordListener(s.listener, release.get()); // not a press: not recorded
    // The button that toggles recording is left out (its name in any case), pause included.
    fakeMicros() = 5'000'000;
    s.click(s.toggle, 210, 10);
    // A scene of project "Lab" becomes the desktop; a scene without a project would not be recorded.
    ISceneGraph loose("Loose");
    manager.RecordSceneChange(&loose);
    manager.RecordSceneChange(runtimefakes::makeLoadedScene(*theRuntime, "Quiz"));

    // Compares the complete list in order, so an extra action, for instance from the toggle
    // button, the release or the loose scene, fails the test just as a missing one does.
    EXPECT_EQ(actionLines(manager), fixtureLines("automation_recording.txt"));
}

// Runs the recorder's entry points while recording is off, then checks what switching it on, off
// and on again does to the pause clock and to the list of actions.
TEST(AutomationRecorder, NothingIsRecordedWhileRecordingIsOff) {
    RecordingSession s;
    AutomationMgr& manager = s.stage.manager();
    fakeMicros() = 1'000'000;
    s.click(s.first, 10, 10);
    typeChar(s.edit, L'x');
    const tPoint<int> row0 = pointInRow(*s.list, 0);
    send(s.list, {IEvent::kButtonPressed}, row0.x, row0.y);
    manager.RecordPause();
    manager.RecordSceneChange(runtimefakes::makeLoadedScene(*theRuntime, "Quiz"));
    EXPECT_TRUE(manager.GetActions().empty());

    // The pause clock did not move: the first pause measures from the manager's start.
    manager.ToggleRecord();
    // The calls made at 1,000,000 while recording was off did not restart the measurement: the
    // pause is 2000 ms, not 1000.
    fakeMicros() = 2'000'000;
    manager.RecordPause();
    EXPECT_EQ(actionLines(manager), (std::vector<std::string>{"pause  0 0 2000 0"}));

    // Off again: the actions stay; on again, they go on in the same sequence.
    manager.ToggleRecord();
    EXPECT_FALSE(manager.IsRecordingMacro());
    s.click(s.first, 10, 10);
    // Only the earlier pause is there: switching off keeps the list, and the click made meanwhile
    // adds nothing to it.
    EXPECT_EQ(manager.GetActions().size(), 1u);
    manager.ToggleRecord();
    // 700 ms after the last recorded pause at 2,000,000. A click records the pause before it, so
    // two lines are added.
    fakeMicros() = 2'700'000;
    // The click at (10, 10) is measured from the centre (25, 25), hence -15 -15. The index in
    // Next[0] tells the two buttons of that name apart.
    s.click(s.first, 10, 10);
    EXPECT_EQ(actionLines(manager), (std::vector<std::string>{"pause  0 0 2000 0", "pause  0 0 700 0",
                                                              "click Next[0] -15 -15 0 0"}));
}

TEST(AutomationRecorder, TheRuntimesToggleSwitchesRecording) {
    AutomationStage stage;
    // Goes through the runtime instead of the manager, and so reaches the manager that the stage
    // installed.
    theRuntime->ToggleRecord();
    EXPECT_TRUE(stage.manager().IsRecordingMacro());
    theRuntime->ToggleRecord();
    EXPECT_FALSE(stage.manager().IsRecordingMacro());
    // Without macro recording allowed, the runtime leaves the manager alone.
    theRuntime->SetAllowAutomation(true, false);
    // Automation itself is still allowed here; just the second permission, for recording macros,
    // has been withdrawn.
    theRuntime->ToggleRecord();
    EXPECT_FALSE(stage.manager().IsRecordingMacro());
}

TEST(AutomationRecorder, ADisabledManagerNeverRecords) {
    AutomationMgr manager;
    manager.ToggleRecord();
    EXPECT_FALSE(manager.IsRecordingMacro());
    manager.RecordPause();
    EXPECT_TRUE(manager.GetActions().empty());
    manager.SetEnabled(true);
    // The toggle made while disabled was dropped, not remembered. Had it been kept, this one would
    // switch recording off and the check below would fail.
    manager.ToggleRecord();
    EXPECT_TRUE(manager.IsRecordingMacro());
}

TEST(AutomationRecorder, ControlsThatAreNotListedAreNotRecorded) {
    RecordingSession s;
    AutomationMgr& manager = s.stage.manager();
    manager.ToggleRecord();
    // Not registered at all, registered but not a list box, a drop on a component without a listed button.
    UIButtonBehavior loose("Loose");
    // Each call here breaks one condition of the recorder, and the single check at the end covers
    // them together: one stray action from whichever call makes it fail.
    manager.RecordClick(&loose, tPoint<int>(1, 1));
    manager.RecordSelect(s.first, 2);
    manager.RecordKey(s.first, 'a', 0);
    manager.RecordDragEnd(s.edit, tPoint<int>(1, 1));
    // A null event must be tolerated, and leaves no action.
    manager.RecordListener(s.listener, nullptr);
    EXPECT_TRUE(manager.GetActions().empty());
}

TEST(AutomationRecorder, FileTypesFromTheConfigurationText) {
    struct Case {
        const char* text;
        int32_t type;
    } cases[] = {{"class", 1}, {"CLASS", 1}, {"csv", 2}, {"Csv", 2}, {"", 3}, {"java", 3}, {"csv ", 3}};
    // The match ignores case but is otherwise exact: "csv " with its trailing space is not csv and
    // falls to 3, like the empty text and unknown words.
    for (const Case& c : cases)
        EXPECT_EQ(AutomationMgr::FileTypeOf(QXString<char>(c.text)), c.type) << c.text;
    EXPECT_EQ(AutomationMgr().GetRecordFileType(), 3);
}

TEST(AutomationRecorder, ConfiguredFromTheApplicationConfiguration) {
    struct Case {
        const char* what;
        // A null variant means that the key is left out of the configuration, which is not the
        // same as false: in the second row the missing AllowRecordMacro follows AllowAutomation.
        IVariant allowAutomation, allowRecordMacro, fileType, package;
        bool enabled;
        int32_t type;
        const char* expectedPackage;
    } cases[] = {
        {"nothing allowed", IVariant(), IVariant(), IVariant("csv"), IVariant("my.pkg"), false, 3, ""},
        {"automation (recording follows)", IVariant(true), IVariant(), IVariant(), IVariant(), true, 3,
         "java.orrindal.recorded"},
        {"recording only", IVariant(false), IVariant(true), IVariant("CSV"), IVariant("my.pkg"), true, 2,
         "my.pkg"},
        {"class files", IVariant(true), IVariant(false), IVariant("Class"), IVariant("a.b"), true, 1, "a.b"},
        {"a package that leaves its place", IVariant(true), IVariant(), IVariant(), IVariant("../x"), true, 3,
         "java.orrindal.recorded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QX::ConfigChain chain;
        auto* user = new MemoryConfigFile(true);
        chain.insertConfig(user, true, QX::ConfigChain::ROLE_USER);
        const std::pair<const char*, const IVariant*> appConfig[] = {
            {"AllowAutomation", &c.allowAutomation}, {"AllowRecordMacro", &c.allowRecordMacro}};
        for (const auto& [key, value] : appConfig)
            if (!value->isNull())
                user->insert("AppConfig", key, *value);
        if (!c.fileType.isNull())
            user->insert("Automation", "RecordFileType", c.fileType);
        if (!c.package.isNull())
            user->insert("Automation", "RecordPackage", c.package);
        // Runs after the last insert, so that the cached view which the configuration data reads
        // includes the values of this case.
        chain.rebuildCache();
        IAppFrameworkConfigurationData config(&chain, "/data", nullptr);
        AutomationMgr manager;
        manager.Configure(config);
        // Either permission is enough to enable the manager: the "recording only" row has
        // automation false and macros true.
        EXPECT_EQ(manager.IsEnabled(), c.enabled);
        // In the "nothing allowed" row the configured "csv" and "my.pkg" are not taken over: the
        // type stays 3 and the package stays empty.
        EXPECT_EQ(manager.GetRecordFileType(), c.type);
        // The refused "../x" leaves the default package in place instead of emptying it.
        EXPECT_EQ(manager.GetRecordPackage(), QXString<char>(c.expectedPackage));
    }
}

TEST(AutomationRecorder, RecordingSettingsRefusePathsThatLeaveTheirPlace) {
    struct Case {
        const char* text;
        // `path` is the answer expected from SetRecordingPath(), `name` the one from the setters
        // for package, project and class. A path may be absolute or have folders but no ".." as a
        // whole part, with either slash as separator, so "a..b" passes. A name takes neither
        // separators nor "..", while single dots are fine. Empty text is accepted by both.
        bool path, name;
    } cases[] = {
        {"recordings", true, true},
        {"java.orrindal.recorded", true, true},
        {"lessons/week1", true, false},
        {"/home/user/recordings", true, false},
        {"../outside", false, false},
        {"a/../../b", false, false},
        {"a\\..\\b", false, false},
        {"..", false, false},
        {"a..b", true, false},
        {"C:\\recordings", true, false},
        {"", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new manager for each case, so that a refused value shows as the initial empty text and
        // not as one left by the case before.
        AutomationMgr manager;
        const QXString<char> text(c.text);
        EXPECT_EQ(manager.SetRecordingPath(text), c.path);
        EXPECT_EQ(manager.GetRecordingPath(), c.path ? text : QXString<char>());
        EXPECT_EQ(manager.SetRecordPackage(text), c.name);
        EXPECT_EQ(manager.SetRecordProjectName(text), c.name);
        EXPECT_EQ(manager.SetRecordClass(text), c.name);
        EXPECT_EQ(manager.GetRecordClass(), c.name ? text : QXString<char>());
        // The project "Lab" is valid, so the answer depends on the class name alone.
        EXPECT_EQ(manager.SetRecordClassName(QXString<char>("Lab"), text), c.name);
    }
    AutomationMgr manager;
    EXPECT_TRUE(manager.SetRecordClassName(QXString<char>("Lab"), QXString<char>("Quiz")));
    // The class "Other" would be valid by itself, but the bad project refuses the pair as a whole:
    // the two getters below still give "Lab" and "Quiz".
    EXPECT_FALSE(manager.SetRecordClassName(QXString<char>("../Lab"), QXString<char>("Other")));
    EXPECT_EQ(manager.GetRecordProjectName(), QXString<char>("Lab"));
    EXPECT_EQ(manager.GetRecordClass(), QXString<char>("Quiz"));
}

TEST(AutomationRuntimeEvents, FindAndClearByType) {
    AutomationMgr manager;
    // Filled beforehand, so the test can see that a search without a match leaves the caller's
    // event as it was.
    IAutomationMgr::RuntimeEvent out{IAutomationMgr::kURLOpenedEvent, QXString<char>("untouched")};
    EXPECT_FALSE(manager.FindRuntimeEvent(IAutomationMgr::kScriptErrorEvent, out));
    EXPECT_EQ(out.m_text, QXString<char>("untouched"));

    manager.AddRuntimeEvent(IAutomationMgr::kURLOpenedEvent, QXString<char>("http://a.example/"));
    manager.AddRuntimeEvent(IAutomationMgr::kScriptErrorEvent, QXString<char>("boom"));
    manager.AddRuntimeEvent(IAutomationMgr::kURLOpenedEvent, QXString<char>("http://b.example/"));
    // This form only tells whether such an event waits. Finding does not remove it: the next call
    // finds the same event again.
    EXPECT_TRUE(manager.FindRuntimeEvent(IAutomationMgr::kURLOpenedEvent));
    ASSERT_TRUE(manager.FindRuntimeEvent(IAutomationMgr::kURLOpenedEvent, out));
    EXPECT_EQ(out.m_type, IAutomationMgr::kURLOpenedEvent);
    EXPECT_EQ(out.m_text, QXString<char>("http://a.example/")); // the oldest

    // Removes both waiting events of this type, not just the one found above, and keeps the script
    // error that was queued between them.
    manager.ClearRuntimeEvents(IAutomationMgr::kURLOpenedEvent);
    EXPECT_FALSE(manager.FindRuntimeEvent(IAutomationMgr::kURLOpenedEvent, out));
    ASSERT_TRUE(manager.FindRuntimeEvent(IAutomationMgr::kScriptErrorEvent, out));
    EXPECT_EQ(out.m_text, QXString<char>("boom"));
    manager.ClearRuntimeEvents(IAutomationMgr::kScriptErrorEvent);
    EXPECT_FALSE(manager.FindRuntimeEvent(IAutomationMgr::kScriptErrorEvent));
}

TEST(AutomationRuntimeEvents, OneScriptErrorWaitsAtATime) {
    AutomationStage stage;
    AutomationMgr& manager = stage.manager();
    // The runtime formats the text in the manner of printf before it reaches the installed
    // manager, so "first %d" with 1 is queued as "first 1".
    theRuntime->ScriptError("first %d", 1);
    theRuntime->ScriptError("second %d", 2);
    IAutomationMgr::RuntimeEvent out;
    ASSERT_TRUE(manager.FindRuntimeEvent(IAutomationMgr::kScriptErrorEvent, out));
    EXPECT_EQ(out.m_text, QXString<char>("first 1"));
    // The client has to clear the error it has read; after that the next one, "third 3", gets
    // through.
    manager.ClearRuntimeEvents(IAutomationMgr::kScriptErrorEvent);
    theRuntime->ScriptError("third %d", 3);
    ASSERT_TRUE(manager.FindRuntimeEvent(IAutomationMgr::kScriptErrorEvent, out));
    EXPECT_EQ(out.m_text, QXString<char>("third 3"));
}

} // namespace automationrecordertest
