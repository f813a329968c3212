// Focus, the text cursor and the keyboard request, mouse capture, browse events between visuals and
// components, and the cursors (type 0, a scene cursor over an application-wide one).
#include <gtest/gtest.h>

#include "AppFramework/Framework/Runtime/InputFakes.h"

namespace focustest {

using namespace inputfakes;
using runtimefakes::makeLoadedScene;

class Focus : public ::testing::Test {
protected:
    Focus() {
        m_scene = makeLoadedScene(m_runtime, "Lesson");
        m_first = add("First");
        m_second = add("Second");
        m_runtime.SetFullscreenWindow(&m_window);
    }
    ~Focus() override {
        m_runtime.UseWindow(nullptr);
        m_runtime.SetFullscreenWindow(nullptr);
        m_runtime.PurgeAllScenes();
        FileBase::RemoveAllFileBases();
    }
    FakeComponent* add(const char* name) {
        auto* component = new FakeComponent(name, m_journal, m_scene);
        m_scene->GetContentGroup()->InsertChild(component, -1);
        return component;
    }
    std::vector<std::string> take() {
        std::vector<std::string> lines;
        lines.swap(m_journal.m_lines);
        return lines;
    }

    Journal m_journal;
    runtimefakes::RecordingMachine m_machine;
    InputRuntime m_runtime;
    RecordingInputServices m_services{m_journal};
    IScene* m_scene = nullptr;
    FakeComponent* m_first = nullptr;
    FakeComponent* m_second = nullptr;
    HitWindow m_window;
};

TEST_F(Focus, RefusalRestoresTheOldFocusOnlyWhenAsked) {
    m_runtime.SetFocus(m_first, false);
    m_second->m_acceptsFocus = false;
    take();
    m_runtime.SetFocus(m_second, true);
    EXPECT_EQ(m_runtime.GetFocusActor(), m_first);
    EXPECT_EQ(take(), (std::vector<std::string>{"First blur", "Second focus", "First focus"}));

    m_runtime.SetFocus(m_second, false);
    EXPECT_EQ(m_runtime.GetFocusActor(), nullptr);
    m_runtime.SetFocus(m_first, false);
    m_runtime.SetFocus(nullptr, false);
    EXPECT_EQ(m_runtime.GetFocusActor(), nullptr);
    // A component whose parentage is disabled gets nothing.
    m_scene->GetContentGroup()->SetInputEnabled(false);
    take();
    m_runtime.SetFocus(m_first, false);
    EXPECT_EQ(m_runtime.GetFocusActor(), nullptr);
    EXPECT_TRUE(take().empty());
}

TEST_F(Focus, TextCursorAndKeyboardRequest) {
    ISceneGNode* cursor = m_runtime.GrabTextCursor(m_first);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(static_cast<ISceneGNode*>(cursor->GetParent()), m_first);
    EXPECT_EQ(m_runtime.GetActorWithTextCursor(), m_first);
    EXPECT_EQ(m_runtime.GetActorWithKeyboardFocus(), m_first);

    // Focusing the holder asks for the on-screen keyboard.
    m_runtime.SetFocus(m_first, false);
    EXPECT_EQ(m_runtime.GetKeyboardRequest(), 2);
    m_runtime.ClearKeyboardRequest();
    // The cursor moves: the old holder loses it.
    EXPECT_EQ(m_runtime.GrabTextCursor(m_second), cursor);
    EXPECT_EQ(static_cast<ISceneGNode*>(cursor->GetParent()), m_second);
    EXPECT_EQ(m_first->GetNumChildren(), 0);
    EXPECT_EQ(m_runtime.ReturnTextCursor(m_second), cursor);
    EXPECT_EQ(cursor->GetParent(), nullptr);
    EXPECT_EQ(m_runtime.GetActorWithKeyboardFocus(), nullptr);
    EXPECT_EQ(m_runtime.GetKeyboardRequest(), 1);
    // The frame applies the request to the (null) on-screen keyboard and clears it.
    EXPECT_FALSE(m_runtime.GetOnscreenKeyboard().IsExternalKeyboardAttached());
    EXPECT_EQ(m_runtime.GetOnscreenKeyboard().GetKeyboardStyle(), 1);
}

TEST_F(Focus, CaptureIsHeldByOneNode) {
    EXPECT_TRUE(m_runtime.CaptureMouse(true, m_first));
    EXPECT_FALSE(m_runtime.CaptureMouse(true, m_second));
    EXPECT_FALSE(m_runtime.CaptureMouse(false, m_second));
    EXPECT_EQ(m_runtime.GetMouseCaptureNode(), m_first);
    EXPECT_TRUE(m_runtime.CaptureMouse(false, m_first));
    // No node and no browse actor: nothing to capture.
    EXPECT_FALSE(m_runtime.CaptureMouse(true, nullptr));
}

TEST_F(Focus, BrowseEventsBetweenVisualsAndComponents) {
    FakeVisual left("Left", m_journal, m_scene);
    FakeVisual right("Right", m_journal, m_scene);
    m_window.m_hits[0] = {&left, m_first};
    m_window.m_hits[100] = {&right, m_first};
    m_window.m_hits[200] = {nullptr, m_second};
    const auto moveTo = [&](int x) {
        std::unique_ptr<IEvent> event(move(x, 10));
        m_runtime.onMouseMove(event.get());
        m_runtime.DetermineBrowsingActor();
    };
    moveTo(50);
    EXPECT_EQ(take(), (std::vector<std::string>{"Left 7", "Left 6"}));
    // Within the component: leave and enter of the same actor.
    moveTo(150);
    EXPECT_EQ(take(), (std::vector<std::string>{"Left 12", "Right 11", "Right 6"}));
    moveTo(250);
    EXPECT_EQ(take(), (std::vector<std::string>{"Right 8", "Second 7", "Second 6"}));
    ISceneGNode* component = nullptr;
    ISceneGNode* visual = &left;
    m_runtime.GetCurrentBrowseObject(&component, &visual);
    EXPECT_EQ(component, m_second);
    EXPECT_EQ(visual, nullptr);
    // The text cursor under the pointer changes nothing.
    m_window.m_hits[200] = {nullptr, m_runtime.GetTextCursor()};
    moveTo(260);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(m_runtime.GetBrowseObject(), m_second);
    // A deactivated browse actor is left.
    m_runtime.OnActorDeactivated(m_second);
    EXPECT_EQ(take(), (std::vector<std::string>{"Second 8"}));
    EXPECT_EQ(m_runtime.GetBrowseObject(), nullptr);
}

TEST_F(Focus, CursorTypeZeroShowsTheArrow) {
    CursorWindow window(m_journal);
    m_runtime.UseWindow(&window);
    m_runtime.setMouseCursor(5, false);
    m_runtime.setMouseCursor(5, false); // unchanged: nothing
    m_runtime.setMouseCursor(0, false);
    EXPECT_EQ(m_runtime.GetMouseCursorType(), 1);
    EXPECT_EQ(take(), (std::vector<std::string>{"cursor 5", "cursor 1"}));
}

TEST_F(Focus, SceneCursorOverTheSystemCursorAndBack) {
    CursorWindow window(m_journal);
    m_runtime.UseWindow(&window);
    FakeComponent arrow("Arrow", m_journal, nullptr);
    ASSERT_TRUE(m_runtime.InstallSystemMouseCursor(&arrow));
    ASSERT_NE(m_runtime.GetSystemCursorComponent(), nullptr);
    EXPECT_FALSE(m_runtime.IsSystemCursorVisible());
    EXPECT_EQ(take(), (std::vector<std::string>{"cursor -1", "overlay cursor Arrow' 1"}));

    ASSERT_TRUE(m_runtime.installSceneMouseCursor(m_first));
    EXPECT_EQ(m_runtime.GetSceneCursorComponent(), m_first);
    EXPECT_FALSE(m_first->IsInputEnabled());
    EXPECT_EQ(take(), (std::vector<std::string>{"cursor -1", "overlay cursor - 1"}));

    // While the scene cursor shows, a new application cursor is only kept.
    FakeComponent hand("Hand", m_journal, nullptr);
    ASSERT_TRUE(m_runtime.InstallSystemMouseCursor(&hand));
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(std::string(m_runtime.GetSystemCursorComponent()->GetName()->c_str()), "Hand'");

    // Removing the scene cursor shows the kept one again, through the overlay.
    ASSERT_TRUE(m_runtime.installSceneMouseCursor(nullptr));
    EXPECT_EQ(m_runtime.GetSceneCursorComponent(), nullptr);
    ASSERT_NE(m_runtime.GetSystemCursorComponent(), nullptr);
    const std::vector<std::string> back = take();
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(back[1], "overlay cursor Hand'' 1");
    EXPECT_EQ(back.back(), "overlay type 1");

    // Something that is not a screen component is refused.
    FakeVisual visual("Visual", m_journal, nullptr);
    EXPECT_FALSE(m_runtime.installSceneMouseCursor(&visual));
}

} // namespace focustest
