// The frame's input dispatch: clicks over two frames, touch simulation, demo mode, the scroll wheel and the
// client area, the runtime's keys (pause, time scaling), the key-down table, the desktop's edges, the
// script's event handler, and the snapshot's file name.
#include <fstream>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Runtime/InputFakes.h"
#include "AppFramework/Framework/Runtime/ProfilerCanvasUpdater.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/System/OS.h"

namespace inputdispatchtest {

using namespace inputfakes;
using runtimefakes::makeLoadedScene;

// Each test gets a loaded scene with one component, "Button". The hit table has a single band that
// starts at x = 0 and has no end, so every point with x of 0 or more hits it. Component, machine
// and services run against the same runtime, and the component and services share one journal, so
// the expected vectors check the order of calls between them too.
class InputDispatch : public ::testing::Test {
protected:
    InputDispatch() {
        m_scene = makeLoadedScene(m_runtime, "Lesson");
        m_component = new FakeComponent("Button", m_journal, m_scene);
        m_scene->GetContentGroup()->InsertChild(m_component, -1);
        m_window.m_hits[0] = {nullptr, m_component};
        m_runtime.SetFullscreenWindow(&m_window);
    }
    // m_window is declared after m_runtime and so is destroyed before it; the runtime has to let
    // go of the pointer first.
    ~InputDispatch() override {
        m_runtime.SetFullscreenWindow(nullptr);
        m_runtime.PurgeAllScenes();
        FileBase::RemoveAllFileBases();
    }
    // Events queued here come from `new` and the tests never delete them. Events passed straight
    // to onKeyPress or onMouseMove stay in a unique_ptr of the test instead.
    void queue(IEvent* event) { m_runtime.GetEventQueue().HandleEvent(event); }
    // The journal lines since the last call.
    std::vector<std::string> take() {
        std::vector<std::string> lines;
        // The swap leaves the journal empty, so tests also call take() just to discard lines that
        // their setup made.
        lines.swap(m_journal.m_lines);
        return lines;
    }

    // Declared first and so destroyed last: the services and the components hold references to it.
    Journal m_journal;
    runtimefakes::RecordingMachine m_machine;
    InputRuntime m_runtime;
    RecordingInputServices m_services{m_journal};
    IScene* m_scene = nullptr;
    FakeComponent* m_component = nullptr;
    HitWindow m_window;
};

// A press of key 1 ends the drain for that frame, and the release behind it waits for the next.
// Were both taken at once, code that asks IsKeyPressed(1) once a frame could miss the click.
TEST_F(InputDispatch, ClickWhosePressAndReleaseAreQueuedTakesTwoFrames) {
    ASSERT_FALSE(m_scene->IsPaused());
    queue(button(IEvent::kButtonPressed, 1));
    queue(button(IEvent::kButtonReleased, 1));
    m_runtime.processEvents();
    // The number is the event type: 7 is the pointer entering, 0 the press. Focus comes between
    // them, so the component already has it when it is offered the press.
    EXPECT_EQ(take(), (std::vector<std::string>{"Button 7", "Button focus", "Button 0"}));
    EXPECT_EQ(m_runtime.GetEventQueue().GetNumber(), 1);
    EXPECT_TRUE(m_runtime.IsKeyPressed(1));

    m_runtime.processEvents();
    EXPECT_EQ(take(), (std::vector<std::string>{"Button 1"}));
    EXPECT_EQ(m_runtime.GetEventQueue().GetNumber(), 0);
    EXPECT_FALSE(m_runtime.IsKeyPressed(1));
    // Other keys do not hold the drain back.
    queue(button(IEvent::kButtonPressed, 65));
    // button() makes keys above 2 keyboard events. This pair is drained in one call and leaves 0
    // events, where the pair for key 1 left 1.
    queue(button(IEvent::kButtonReleased, 65));
    m_runtime.processEvents();
    EXPECT_EQ(m_runtime.GetEventQueue().GetNumber(), 0);
}

TEST_F(InputDispatch, TouchSimulationDropsMovesWithoutTheButton) {
    auto* holder = new FakeComponent("Holder", m_journal, m_scene);
    m_scene->GetContentGroup()->InsertChild(holder, -1);
    // The hit test still answers "Button" for these points; only the capture brings events to the
    // holder.
    ASSERT_TRUE(m_runtime.CaptureMouse(true, holder));
    m_runtime.SetSimulateTouch(true);
    queue(move(20, 20));
    m_runtime.processEvents();
    // Nothing at all is journaled: the dropped move does not even make the pointer enter the
    // button.
    EXPECT_TRUE(take().empty());

    queue(button(IEvent::kButtonPressed, 1));
    // The press gets a frame of its own, so the button is down before the next move is queued.
    m_runtime.processEvents();
    queue(move(30, 30));
    m_runtime.processEvents();
    // The pointer enters the button; the press goes to the capture node, and so does the move, as a
    // browse-over; both as touches.
    EXPECT_EQ(take(), (std::vector<std::string>{"Button 7", "Holder 0/touch", "Holder 6/touch"}));
    EXPECT_TRUE(m_runtime.CaptureMouse(false, holder));
}

TEST_F(InputDispatch, DemoModeTakesOnlyEventsNotMadeByTheHardware) {
    m_runtime.SetBrowseObject(m_component);
    m_runtime.DetermineBrowsingActor();
    // Discards what finding the browse actor journaled, so that only the keys' lines are compared
    // below.
    take();
    m_scene->SetDemoMode(true);
    queue(button(IEvent::kButtonPressed, 65));
    IEvent* scripted = button(IEvent::kButtonPressed, 66);
    // An event from button() counts as made by the hardware until this flag is cleared, as the
    // dropped key 65 shows.
    scripted->m_hardwareEvent = false;
    queue(scripted);
    m_runtime.processEvents();
    // Only the scripted key reached the browse actor.
    EXPECT_EQ(take(), (std::vector<std::string>{"Button 0"}));
    // A dropped event does not reach the key-down table either.
    EXPECT_FALSE(m_runtime.IsKeyPressed(65));
    EXPECT_TRUE(m_runtime.IsKeyPressed(66));
}

TEST_F(InputDispatch, TheScrollWheelNeverReachesTheClientArea) {
    // The name is what marks the client area. The same component gets no wheel event as
    // "ClientArea" and gets event 19 once it is called "Pane".
    m_component->ChangeName("ClientArea");
    m_runtime.DetermineBrowsingActor();
    take();
    queue(button(IEvent::kScrollWheel, 30));
    m_runtime.processEvents();
    EXPECT_TRUE(take().empty());

    // Without a browse actor the wheel goes to the focus actor, unless it is the client area.
    m_window.m_hits.clear();
    // With an empty table the hit test returns false everywhere, so this leaves no browse actor
    // and the focus actor is next in line.
    m_runtime.DetermineBrowsingActor();
    m_runtime.SetFocus(m_component, false);
    take();
    queue(button(IEvent::kScrollWheel, 30));
    m_runtime.processEvents();
    EXPECT_TRUE(take().empty());
    // Focus stays where it was; only the name differs between this wheel event and the one before.
    m_component->ChangeName("Pane");
    queue(button(IEvent::kScrollWheel, 30));
    m_runtime.processEvents();
    EXPECT_EQ(take(), (std::vector<std::string>{"Pane 19"}));
}

TEST_F(InputDispatch, RuntimeKeys) {
    struct Case {
        tKey key;
        unsigned short modifiers;
        bool pauses;
    };
    const Case cases[] = {
        {80, IEvent::kModAlt, true},                      // Option+P is the Pause key
        {80, IEvent::kModAlt | IEvent::kModShift, false}, // not with Shift
        {80, 0, false},
        {19, 0, true},
        {19, IEvent::kModCtrl, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + " mods " + std::to_string(c.modifiers));
        std::unique_ptr<IEvent> event(button(IEvent::kButtonPressed, c.key, 10, 10, c.modifiers));
        m_runtime.onKeyPress(event.get());
        const std::vector<std::string> lines = take();
        // Counts the one line instead of comparing the whole journal, so other lines that a key
        // press may leave do not matter.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "pause key"), c.pauses ? 1 : 0);
    }
}

// The scale changes only when the right and Control come together. The first press lacks the
// right, the second lacks Control, and the third has both and turns 1.0 into 3.0.
TEST_F(InputDispatch, ControlKeypadSetsTheDesktopTimeScaleOnlyWithTheRight) {
    m_runtime.SetDesktop(m_scene);
    std::unique_ptr<IEvent> ctrl3(button(IEvent::kButtonPressed, 99, 10, 10, IEvent::kModCtrl));
    m_runtime.onKeyPress(ctrl3.get());
    EXPECT_FLOAT_EQ(m_scene->GetTimeScaleFactor(), 1.0f);

    m_services.m_rights.insert("rtThrottle");
    std::unique_ptr<IEvent> plain3(button(IEvent::kButtonPressed, 99));
    m_runtime.onKeyPress(plain3.get());
    EXPECT_FLOAT_EQ(m_scene->GetTimeScaleFactor(), 1.0f);
    m_runtime.onKeyPress(ctrl3.get());
    EXPECT_FLOAT_EQ(m_scene->GetTimeScaleFactor(), 3.0f);
    // The destructor purges the scenes next, so the runtime must not keep one as its desktop.
    m_runtime.SetDesktop(nullptr);
}

// 255 is the last code the table holds. A press of 300 leaves no mark, and asking for a code
// outside the range, above or below, answers false.
TEST_F(InputDispatch, KeyDownTableHoldsOnlyCodesBelow256) {
    std::unique_ptr<IEvent> high(button(IEvent::kButtonPressed, 300));
    m_runtime.onKeyPress(high.get());
    EXPECT_FALSE(m_runtime.IsKeyPressed(300));
    EXPECT_FALSE(m_runtime.IsKeyPressed(-1));
    std::unique_ptr<IEvent> a(button(IEvent::kButtonPressed, 255));
    m_runtime.onKeyPress(a.get());
    EXPECT_TRUE(m_runtime.IsKeyPressed(255));
}

TEST_F(InputDispatch, PointerOnTheDesktopEdgeIsInside) {
    const Dimensions<int> size = m_runtime.GetDesktopSize();
    struct Case {
        int x, y;
        bool inside;
    };
    // Both limits are inclusive: x may equal the width, and width + 1 is the first value outside.
    const Case cases[] = {{size.width, size.height, true},
                          {0, 0, true},
                          {size.width + 1, 0, false},
                          {0, size.height + 1, false},
                          {-1, 5, false}};
    for (const Case& c : cases) {
        std::unique_ptr<IEvent> event(move(c.x, c.y));
        m_runtime.onMouseMove(event.get());
        const tPoint<int> at = m_runtime.GetMousePosition();
        // One bad coordinate puts both outside: for (-1, 5) the y of 5 is in range, yet y also
        // becomes kOutsideWindow.
        EXPECT_EQ(at.x, c.inside ? c.x : IEvent::kOutsideWindow) << c.x << "," << c.y;
        EXPECT_EQ(at.y, c.inside ? c.y : IEvent::kOutsideWindow) << c.x << "," << c.y;
    }
}

// A script machine that records the UI-event calls and takes presses.
class EventMachine : public runtimefakes::RecordingMachine {
public:
    // Returns true for each call, and EventInterpreter passes that on as its own result. A call
    // without a component is recorded with "-".
    IVariant OnEvent(const QXString<char>* method, IEvent* event, ISceneGraph*,
                     const QXString<char>* component) override {
        m_events.push_back(std::string(method->c_str()) + " " + std::to_string(event->m_type) + " " +
                           (component != nullptr ? component->c_str() : "-"));
        return IVariant(true);
    }
    std::vector<std::string> m_events;
};

TEST_F(InputDispatch, EventInterpreterCallsTheSceneHandlerForTheEventType) {
    // This machine, constructed after the fixture's own, is the one that gets the calls.
    EventMachine machine;
    m_scene->SetDelegateName(IScene::kOnUIButtonPressed, QXString<char>("OnPress"));
    std::unique_ptr<IEvent> press(button(IEvent::kButtonPressed, 65));
    std::unique_ptr<IEvent> character(button(IEvent::kKeyboardChar, 65));
    EXPECT_TRUE(m_runtime.EventInterpreter(*m_component, *press));
    EXPECT_FALSE(m_runtime.EventInterpreter(*m_component, *character)); // no handler named
    // With input disabled even the named handler is not called, so the press that returned true
    // above now returns false.
    m_scene->SetInputEnabled(false);
    EXPECT_FALSE(m_runtime.EventInterpreter(*m_component, *press));
    // A single line shows that the two false results came without a call to the script.
    EXPECT_EQ(machine.m_events, (std::vector<std::string>{"OnPress 0 Button"}));
}

// Slashes, backslashes and control characters are replaced one for one, and so are the dots of a
// "..", while a single dot stays. "../../etc/x" gives two underscores for each "..", one for each
// slash, and so six before "etc". An empty name becomes "_", so there is a base name in every
// case.
TEST(SnapshotName, UnsafeCharactersBecomeUnderscores) {
    const std::pair<const char*, const char*> cases[] = {
        {"Lesson", "Lesson"},     {"../../etc/x", "______etc_x"}, {"a\\b", "a_b"},
        {"a.b", "a.b"},           {"tab\there", "tab_here"},      {"", "_"},
        {"..hidden", "__hidden"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(IRuntime::SnapshotBaseName(QXString<char>(in)), QXString<char>(out)) << in;
}

// A graphics system whose snapshot writes a marker.
class SnapshotGraphics : public FrameGraphics {
public:
    // The object is the current graphics system for as long as it lives, so a local one serves a
    // single test.
    SnapshotGraphics() { install(this); }
    ~SnapshotGraphics() override { install(nullptr); }
    bool SaveSnapshot(const QXString<char>& path) override {
        // The temporary stream closes at the end of the statement, so the file is on disk before
        // the next snapshot picks its name.
        std::ofstream(path.c_str()) << "new";
        m_paths.push_back(path.c_str());
        return true;
    }
    std::vector<std::string> m_paths;
};

TEST_F(InputDispatch, SnapshotGoesToTheDataDirectoryAndNeverOverwrites) {
    testsupport::ScopedTempDir dir;
    QXString<char> saved;
    // The data directory is a setting outside the fixture; it is saved here and put back at the
    // end for the tests that follow.
    OS_GetSystemAppDataDir(saved);
    OS_SetSystemAppDataDir(QXString<char>(dir.path().c_str()));
    SnapshotGraphics graphics;
    m_scene->ChangeName("../Lesson");
    m_runtime.SetDesktop(m_scene);
    // The name "../Lesson" becomes "___Lesson". Number 0 is taken by this file, so the snapshots
    // get 1 and 2, and its text "old" would turn to "new" if it were overwritten.
    testsupport::writeFile(dir.path() + "/___Lesson0.bmp", "old");

    m_runtime.TakeSnapshot();
    m_runtime.TakeSnapshot();
    EXPECT_EQ(graphics.m_paths,
              (std::vector<std::string>{dir.path() + "/___Lesson1.bmp", dir.path() + "/___Lesson2.bmp"}));
    EXPECT_EQ(testsupport::readFile(dir.path() + "/___Lesson0.bmp"), "old");
    m_runtime.SetDesktop(nullptr);
    OS_SetSystemAppDataDir(saved);
}

} // namespace inputdispatchtest

namespace inputdispatchtest {

// Control+Shift+F10 asks the next frame to flip stretching; the frame takes the request.
TEST_F(InputDispatch, ControlShiftF10AsksTheNextFrameToFlipStretching) {
    const struct {
        unsigned short modifiers;
        bool asks;
    } cases[] = {
        {IEvent::kModCtrl | IEvent::kModShift, true},
        {IEvent::kModShift, false},
        {IEvent::kModCtrl, false},
        {0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modifiers);
        std::unique_ptr<IEvent> event(button(IEvent::kButtonPressed, 121, 10, 10, c.modifiers));
        m_runtime.onKeyPress(event.get());
        EXPECT_EQ(m_runtime.IsStretchToggleRequested(), c.asks);
        // Running a frame also clears the request for the next row; otherwise the rows that expect
        // false would still see the first row's true.
        m_runtime.RunGameLoop();
        EXPECT_FALSE(m_runtime.IsStretchToggleRequested());
    }
}

// The profiler window is made on first use, 190 pixels wide, then shown and hidden in turn.
TEST_F(InputDispatch, TheProfilerWindowToggles) {
    EXPECT_EQ(m_runtime.GetProfilerCanvas(), nullptr);
    m_runtime.onToggleProfilingWindow();
    ProfilerCanvasUpdater* canvas = m_runtime.GetProfilerCanvas();
    ASSERT_NE(canvas, nullptr);
    EXPECT_TRUE(canvas->IsShown());
    EXPECT_EQ(canvas->GetDisplayArea().Width(), 190);
    m_runtime.RunGameLoop();
    m_runtime.onToggleProfilingWindow();
    // Hiding keeps the object, so the pointer taken at the first toggle can still be used.
    EXPECT_FALSE(canvas->IsShown());
    EXPECT_EQ(m_runtime.GetProfilerCanvas(), canvas) << "made once";
}

} // namespace inputdispatchtest
