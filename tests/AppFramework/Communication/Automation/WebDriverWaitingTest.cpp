// What a client that waits for the program meets (the fixture: WebDriverCommandsFixture.h): the title during
// a change of scene and before the first scene, a click whose element went before the main thread's turn,
// keys that go where the program's focus is, texts that follow their controls.
#include "AppFramework/Communication/Automation/WebDriverCommandsFixture.h"

namespace webdrivercommandstest {

// The title is the scene whose elements are listed: during a change of desktop scene, while the new one is
// not up yet, the one shown before (never "no such element"), and a find finds none of the new scene's
// elements yet (7, or no elements); once the new scene is up, its name and its elements together.
TEST_F(WebDriverCommandsTest, TitleDuringASceneChange) {
    const auto title = [&] {
        const Json json(send("GET", "/session/1/title").body);
        return json["status"] + " " + json["value"];
    };
    ASSERT_TRUE(m_scene->IsActive());
    EXPECT_EQ(title(), "0 Lab.Quiz");
    IScene* next = runtimefakes::makeLoadedScene(m_runtime, "Goodbye", "Lab");
    auto* bye = new UIScreenComponent("Bye");
    bye->SetSizeTo(MSizeMove::kSizeToOwnRect);
    bye->SetWorldRect(tRect<float>(10, 10, 110, 40), true);
    bye->InsertChild(new UIButtonBehavior("Button"), -1);
    next->GetContentGroup()->InsertChild(bye, -1);
    // The new scene is the desktop, not up yet.
    m_runtime.SetDesktop(next);
    m_manager.EvaluateUIState(true);
    ASSERT_FALSE(next->IsActive());
    EXPECT_EQ(title(), "0 Lab.Quiz");
    const Json none(send("POST", "/session/1/elements", R"({"using": "id", "value": "Bye"})").body);
    EXPECT_EQ(none["status"], "0");
    EXPECT_EQ(none.elements(), "");
    EXPECT_EQ(Json(send("POST", "/session/1/element", R"({"using": "id", "value": "Bye"})").body)["status"],
              "7");
    // Up: the old scene's elements go, the new one's come with its name.
    m_runtime.SetDesktop(m_scene);
    m_runtime.SubmitDesktopScene(next, true);
    widgetfakes::runFramePasses(*next->GetContentGroup());
    m_runtime.SetFullscreenWindow(next->GetContentGroup());
    m_manager.EvaluateUIState(true);
    ASSERT_TRUE(next->IsActive());
    EXPECT_EQ(title(), "0 Lab.Goodbye");
    EXPECT_EQ(Json(send("POST", "/session/1/element", R"({"using": "id", "value": "Bye"})").body)["status"],
              "0");
    EXPECT_EQ(Json(send("POST", "/session/1/element", R"({"using": "id", "value": "Next"})").body)["status"],
              "7");
}

// A client that starts with the program: before the program shows its first scene, a command waits for it
// and is then answered; when none comes within the wait, a find finds nothing yet and the title says the
// program is starting (never that it is ending).
TEST_F(WebDriverCommandsTest, RequestsBeforeTheFirstScene) {
    AutomationMgr starting;
    starting.SetEnabled(true);
    IAutomationMgr::install(&starting);
    const int32_t wait = WebDriver::sm_firstSceneWaitMs.load();
    WebDriver::sm_firstSceneWaitMs = 300;
    const Json title(send("GET", "/session/1/title").body);
    EXPECT_EQ(title["status"], "13");
    EXPECT_NE(Json::text(Json::member(Json::member(title.root(), "value"), "message")).find("starting"),
              std::string::npos);
    EXPECT_EQ(Json(send("POST", "/session/1/element", R"({"using": "id", "value": "Next"})").body)["status"],
              "7");
    const Json none(send("POST", "/session/1/elements", R"({"using": "id", "value": "Next"})").body);
    EXPECT_EQ(none["status"], "0");
    EXPECT_EQ(none.elements(), "");
    // The first scene comes a few frames after the request: the request waits for it.
    WebDriver::sm_firstSceneWaitMs = 60000;
    int frames = 0;
    const Json later(send("GET", "/session/1/title", "", [&] {
                         drain();
                         if (++frames == 5)
                             starting.EvaluateUIState(true);
                     }).body);
    EXPECT_EQ(later["status"], "0");
    EXPECT_EQ(later["value"], "Lab.Quiz");
    EXPECT_GE(frames, 5);
    WebDriver::sm_firstSceneWaitMs = wait;
    IAutomationMgr::install(&m_manager);
}

// A click on an element that leaves the screen between the request and the main thread's turn is answered
// "stale element" (10), and nothing is pressed; so is one whose input a new scene dropped.
TEST_F(WebDriverCommandsTest, AClickOnAnElementGoneBeforeTheMainThreadsTurnIsStale) {
    const std::string next = idOf("Next");
    bool removed = false;
    const HttpReply reply = send("POST", "/session/1/element/" + next + "/click", "{}", [&] {
        if (!removed) {
            IThreadMessageQueue::MessageList pending;
            IThreadMessage::GetQueue()->Get(pending);
            for (const CountedPointer<IThreadMessage>& message : pending) {
                removed = removed || message->messageName() == m_driver->m_click;
                IThreadMessage::Post(message);
            }
            if (removed) {
                MGroup* content = m_scene->GetContentGroup();
                content->RemoveAndDeleteChild(content->SearchForDescendant(1, UniqueString::Get("Next")));
                m_manager.EvaluateUIState(true);
            }
        }
        drain();
    });
    EXPECT_TRUE(removed);
    const Json json(reply.body);
    EXPECT_EQ(json["status"], "10");
    EXPECT_FALSE(Json::text(Json::member(Json::member(json.root(), "value"), "message")).empty());
    EXPECT_TRUE(takeEvents().empty());

    // A click whose input a new desktop scene drops before a frame takes it (the input of the old one is
    // flushed) is stale too: nothing was pressed.
    const HttpReply dropped = send("POST", "/session/1/element/" + idOf("Pick") + "/click", "{}", [&] {
        IThreadMessage::ProcessQueue();
        m_runtime.GetEventQueue().FlushEvents();
    });
    EXPECT_EQ(Json(dropped.body)["status"], "10");
    EXPECT_TRUE(takeEvents().empty());
}

// Keys go where the program's focus is: typing into an edit gives it the focus, and keys for the focused
// control (/keys) then reach it; once the focus has gone elsewhere, they do not.
TEST_F(WebDriverCommandsTest, KeysGoWhereTheFocusIs) {
    const std::string answer = idOf("Answer");
    const auto frame = [this] { frameWithInput(); };
    EXPECT_EQ(Json(send("POST", "/session/1/keys", R"({"value": ["x"]})", frame).body)["status"], "0");
    EXPECT_EQ(editText(), "four");
    EXPECT_EQ(Json(send("POST", "/session/1/element/" + answer + "/value", R"({"value": ["s"]})", frame)
                       .body)["status"],
              "<none>");
    EXPECT_EQ(editText(), "fours");
    EXPECT_EQ(Json(send("POST", "/session/1/keys", R"({"value": ["\uE003", "!"]})", frame).body)["status"],
              "0");
    EXPECT_EQ(editText(), "four!");
    m_runtime.SetFocus(nullptr, false);
    m_runtime.SetKeyboardFocus(nullptr);
    EXPECT_EQ(Json(send("POST", "/session/1/keys", R"({"value": ["?"]})", frame).body)["status"], "0");
    EXPECT_EQ(editText(), "four!");
    // The record's text follows what the keys typed.
    EXPECT_EQ(Json(send("GET", "/session/1/element/" + answer + "/text").body)["value"], "four!");
    EXPECT_EQ(Json(send("POST", "/session/1/keys", "{}", frame).body)["status"], "13");
}

// An edit's text that changes without the server (the learner types into it) is what the server reads after
// the next rebuild, though the element list itself did not change.
TEST_F(WebDriverCommandsTest, TextsFollowTheControls) {
    const std::string answer = idOf("Answer");
    EXPECT_EQ(Json(send("GET", "/session/1/element/" + answer + "/text").body)["value"], "four");
    m_edit->SetSleText(QXString<wchar_t>(L"seven"));
    EXPECT_FALSE(m_manager.EvaluateUIState(true));
    EXPECT_EQ(Json(send("GET", "/session/1/element/" + answer + "/text").body)["value"], "seven");
}

} // namespace webdrivercommandstest
