// The automation server's commands end to end (the fixture: WebDriverCommandsFixture.h): finds, queries,
// pointer and text entry, keys, scripts, runtime events and refused routes.
#include "AppFramework/Communication/Automation/WebDriverCommandsFixture.h"

namespace webdrivercommandstest {

// Finding controls by name and list rows by strategy, with the members of each reply in their order.
TEST_F(WebDriverCommandsTest, FindTable) {
    const std::string list = idOf("Fruit");
    const std::string pick = m_manager.FindControlIDsByName("Pick");
    ASSERT_EQ(std::count(pick.begin(), pick.end(), ','), 2);
    struct Case {
        std::string path, body;
        int status;
        std::string elements;
    };
    const std::vector<Case> cases = {
        {"/session/1/element", R"({"using": "id", "value": "Next"})", 0, idOf("Next")},
        {"/session/1/element", R"({"using": "id", "value": "Pick"})", 0, idOf("Pick")},
        {"/session/1/elements", R"({"using": "id", "value": "Pick"})", 0, pick.substr(0, pick.size() - 1)},
        {"/session/1/element", R"({"using": "id", "value": "next"})", 7, ""},
        {"/session/1/element", R"({"using": "css selector", "value": "html"})", 7, ""},
        {"/session/1/element", R"({"using": "css selector", "value": "[name=\"Next\"]"})", 0, idOf("Next")},
        // No element of the name: none for "elements" (a client's wait for one goes on), no such element for
        // "element".
        {"/session/1/elements", R"({"using": "id", "value": "None"})", 0, ""},
        {"/session/1/element/" + list + "/elements", R"({"id": "x", "using": "tag name", "value": "option"})",
         0, list + "-0," + list + "-1," + list + "-2"},
        {"/session/1/element/" + list + "/elements", R"({"id": "x", "using": "id", "value": "any"})", 0,
         list + "-0," + list + "-1," + list + "-2"},
        {"/session/1/element/" + list + "/elements",
         R"({"id": "x", "using": "xpath", "value": "//option[text()=\"Berry\"]"})", 0, list + "-1"},
        {"/session/1/element/" + idOf("Next") + "/elements", R"({"id": "x", "using": "id", "value": "a"})", 0,
         ""},
        // Members are read by name, in any order.
        {"/session/1/element", R"({"value": "Next", "using": "id"})", 0, idOf("Next")},
        {"/session/1/element", R"({"using": "css selector", "value": "*[id=\"N\\65 xt\"]"})", 0,
         idOf("Next")},
        {"/session/1/element/" + list + "/elements", R"({"value": "option", "using": "tag name"})", 0,
         list + "-0," + list + "-1," + list + "-2"},
        // Another tag than an option finds no option of a list.
        {"/session/1/element/" + list + "/elements", R"({"using": "tag name", "value": "div"})", 0, ""},
        {"/session/1/element/" + list + "/elements",
         R"({"using": "xpath", "value": "//option[text()=\"Plum\"]"})", 0, ""},
    };
    for (const Case& c : cases) {
        const HttpReply reply = send("POST", c.path, c.body);
        ASSERT_TRUE(reply.received) << c.path << " " << c.body;
        EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
        const Json json(reply.body);
        EXPECT_EQ(json["status"], std::to_string(c.status)) << c.body;
        EXPECT_EQ(json["sessionId"], "1");
        EXPECT_EQ(c.status == 0 ? json.elements() : "", c.elements) << c.path << " " << c.body;
        EXPECT_EQ(Json::names(json.root()), (std::vector<std::string>{"sessionId", "status", "value"}));
        if (c.status != 0) {
            EXPECT_FALSE(Json::text(Json::member(Json::member(json.root(), "value"), "message")).empty());
        }
    }
}

// Element queries answer for every element: a list box as a select element and its options do, a text
// element with its text and its font, every element with its area on the display and whether it is shown and
// takes input; an attribute an element does not have is null. A control that is there but not shown answers
// as a hidden element (not displayed, not enabled, no text, no area).
TEST_F(WebDriverCommandsTest, QueryTable) {
    const std::string list = idOf("Fruit");
    const std::string next = idOf("Next");
    const std::string answer = idOf("Answer");
    m_list->SelectItem(1);
    tRect<int> rect;
    {
        QX::MutexLock hold(m_manager.GetMutex());
        rect = m_manager.FindControl(m_manager.FindControlIDByName("Next"))->m_rect;
    }
    const std::string x = std::to_string(rect.left), y = std::to_string(rect.top);
    const std::string w = std::to_string(rect.right - rect.left), h = std::to_string(rect.bottom - rect.top);
    ASSERT_GT(rect.right - rect.left, 0);
    struct Case {
        std::string path;
        std::string json; // the reply's "value", compacted by jq
    };
    const std::vector<Case> cases = {
        {"/element/" + list + "-1/text", "\"Berry\""},
        {"/element/" + list + "-1/selected", "true"},
        {"/element/" + list + "-2/selected", "false"},
        {"/element/" + list + "/attribute/multiple", "false"},
        {"/element/" + list + "-2/attribute/index", "2"},
        {"/element/" + list + "/name", "\"select\""},
        {"/element/" + answer + "/text", "\"four\""},
        {"/element/" + answer + "/attribute/value", "\"four\""},
        {"/element/" + answer + "/name", "\"\""},
        {"/element/" + answer + "/attribute/multiple", "null"},
        {"/element/" + answer + "/enabled", "true"},
        {"/element/" + next + "/displayed", "true"},
        {"/element/" + next + "/enabled", "true"},
        {"/element/" + next + "/text", "\"\""},
        {"/element/" + next + "/name", "\"\""},
        {"/element/" + next + "/attribute/name", "\"\""},
        {"/element/" + next + "/selected", "false"},
        {"/element/" + next + "/attribute/href", "null"},
        {"/element/" + next + "/location", "{\"x\":" + x + ",\"y\":" + y + "}"},
        {"/element/" + next + "/size", "{\"width\":" + w + ",\"height\":" + h + "}"},
        {"/element/" + next + "/rect",
         "{\"x\":" + x + ",\"y\":" + y + ",\"width\":" + w + ",\"height\":" + h + "}"},
        {"/element/" + next + "/css/font-family", "\"\""},
        {"/element/" + answer + "/css/color", "\"\""},
    };
    for (const Case& c : cases) {
        const HttpReply reply = send("GET", "/session/1" + c.path);
        ASSERT_TRUE(reply.received) << c.path;
        const Json json(reply.body);
        EXPECT_EQ(json["status"], "0") << c.path;
        EXPECT_EQ(Json::names(json.root()), (std::vector<std::string>{"status", "value", "sessionId"}));
        std::string value;
        testsupport::runProgramStatus({"jq", "-c", ".value", testsupport::writeTempFile(reply.body)}, value);
        EXPECT_EQ(value, c.json + "\n") << c.path;
    }
    // The edit's font, as its record has it.
    const Json family(send("GET", "/session/1/element/" + answer + "/css/font-family").body);
    EXPECT_FALSE(family["value"].empty());
    EXPECT_NE(Json(send("GET", "/session/1/element/" + answer + "/css/font-size").body)["value"].find("pt"),
              std::string::npos);

    // Hidden: the button's component no longer shows; the control is still registered, not listed.
    ISceneGNode* component = m_scene->GetContentGroup()->SearchForDescendant(1, UniqueString::Get("Next"));
    ASSERT_NE(component, nullptr);
    component->SetVisible(false);
    m_manager.EvaluateUIState(true);
    ASSERT_EQ(m_manager.StateOfControl(uint32_t(std::stoul(next))), IAutomationMgr::kControlUnlisted);
    for (const auto& [query, value] : std::vector<std::pair<std::string, std::string>>{
             {"displayed", "false"}, {"enabled", "false"}, {"text", ""}, {"name", ""}}) {
        const Json json(send("GET", "/session/1/element/" + next + "/" + query).body);
        EXPECT_EQ(json["status"], "0") << query;
        EXPECT_EQ(json["value"], value) << query;
    }
    // An action on it is refused as not visible (11), and presses nothing.
    const Json click(send("POST", "/session/1/element/" + next + "/click", "{}").body);
    EXPECT_EQ(click["status"], "11");
    EXPECT_TRUE(takeEvents().empty());
}

// Rows read while the main thread keeps changing them: between two drains it appends a fourth row "Extra" or
// removes it again and picks a row, as scripts and the learner do, while the server's connection thread
// answers option lists, row texts, row selections and a row found by its text. Every answer shows the list
// as it was at one moment (run under ThreadSanitizer too: the rows are only ever read on the main thread).
TEST_F(WebDriverCommandsTest, RowsChangeWhileAClientReadsThem) {
    const std::string list = idOf("Fruit");
    const std::vector<std::string> names = {"Apple", "Berry", "Cherry"};
    int frames = 0;
    const std::function<void()> changingRows = [&] {
        drain();
        if (m_list->GetNumberOfRows() > 3)
            m_list->RemoveRow(3);
        else
            m_list->AppendItemWTabDel(QXString<wchar_t>(L"Extra"), nullptr);
        m_list->SelectItem(unsigned(frames % int(m_list->GetNumberOfRows())));
        ++frames;
    };
    const std::string options = "/session/1/element/" + list + "/elements";
    for (int round = 0; round < 20; ++round) {
        const HttpReply found =
            send("POST", options, R"({"id": "x", "using": "tag name", "value": "option"})", changingRows);
        ASSERT_TRUE(found.received) << round;
        const std::string ids = Json(found.body).elements();
        const std::string three = list + "-0," + list + "-1," + list + "-2";
        ASSERT_TRUE(ids == three || ids == three + "," + list + "-3") << ids;
        for (unsigned row = 0; row < 4; ++row) {
            const auto query = [&](const char* what) {
                const HttpReply reply =
                    send("GET", "/session/1/element/" + list + "-" + std::to_string(row) + "/" + what, "",
                         changingRows);
                EXPECT_TRUE(reply.received) << what;
                return reply.body;
            };
            const Json text(query("text"));
            // The fourth row is there or gone (an absent row is no element: status 7).
            if (row < 3) {
                EXPECT_EQ(text["status"], "0");
                EXPECT_EQ(text["value"], names[row]);
            } else {
                EXPECT_TRUE((text["status"] == "0" && text["value"] == "Extra") || text["status"] == "7")
                    << text["status"] << " " << text["value"];
            }
            const Json selected(query("selected"));
            EXPECT_TRUE((selected["status"] == "0" &&
                         (selected["value"] == "true" || selected["value"] == "false")) ||
                        (selected["status"] == "7" && row == 3))
                << selected["status"] << " " << selected["value"];
        }
        const HttpReply berry =
            send("POST", options, R"({"id": "x", "using": "xpath", "value": "//option[text()=\"Berry\"]"})",
                 changingRows);
        ASSERT_TRUE(berry.received);
        EXPECT_EQ(Json(berry.body).elements(), list + "-1");
    }
    EXPECT_GT(frames, 0);
}

// Clicks, pointer moves and buttons are answered once the main thread queued their input events (types: 2
// move, 0 press, 1 release, 10 and 18 the double click's) and a frame took them, or selected the list row. A
// move with an element and offsets counts them from the element's top left corner, one with offsets alone
// from the pointer. What is refused queues nothing.
TEST_F(WebDriverCommandsTest, PointerTable) {
    const tPoint<int> next = clickPointOf("Next");
    ASSERT_GT(next.x, 10);
    tRect<int> canvas;
    {
        QX::MutexLock hold(m_manager.GetMutex());
        ASSERT_TRUE(m_manager.FindButton(m_manager.FindControlIDByName("Next"))->GetCanvasRect(canvas));
    }
    const auto at = [](int x, int y) { return "@" + std::to_string(x) + "," + std::to_string(y); };
    const std::string onNext = at(next.x, next.y);
    const std::string fromCorner = at(canvas.left + 5, canvas.top + 3);
    const std::string nudged = at(canvas.left + 12, canvas.top + 1);
    const std::string list = idOf("Fruit");
    tRect<int> answer;
    {
        QX::MutexLock hold(m_manager.GetMutex());
        ASSERT_TRUE(m_manager.FindTextEdit(m_manager.FindControlIDByName("Answer"))->GetCanvasRect(answer));
    }
    const std::string onAnswer = at((answer.left + answer.right) / 2, (answer.top + answer.bottom) / 2);
    struct Case {
        std::string path, body;
        int status;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"/session/1/element/" + idOf("Next") + "/click",
         "{}",
         -1,
         {"2" + onNext, "0" + onNext, "1" + onNext}},
        {"/session/1/element/" + idOf("Next") + "/doubleclick",
         "{}",
         -1,
         {"2" + onNext, "0" + onNext, "1" + onNext, "10" + onNext, "18" + onNext}},
        // No such element: refused, and nothing is pressed anywhere.
        {"/session/1/element/99/click", "{}", 7, {}},
        {"/session/1/element/abc/doubleclick", "{}", 7, {}},
        {"/session/1/moveto", R"({"element": "99", "xoffset": 1})", 7, {}},
        // A text element is clicked at its centre.
        {"/session/1/element/" + idOf("Answer") + "/click",
         "",
         -1,
         {"2" + onAnswer, "0" + onAnswer, "1" + onAnswer}},
        {"/session/1/moveto", R"({"element": ")" + idOf("Next") + R"("})", -1, {"2" + onNext}},
        {"/session/1/buttondown", R"({"button": 0})", 0, {"0" + onNext}},
        {"/session/1/buttonup", "", 0, {"1" + onNext}},
        {"/session/1/click", "{}", -1, {"2" + onNext, "0" + onNext, "1" + onNext}},
        {"/session/1/moveto",
         R"({"yoffset": 3, "xoffset": 5, "element": ")" + idOf("Next") + R"("})",
         -1,
         {"2" + fromCorner}},
        {"/session/1/moveto", R"({"xoffset": 7, "yoffset": -2})", -1, {"2" + nudged}},
        {"/session/1/doubleclick",
         "{}",
         -1,
         {"2" + nudged, "0" + nudged, "1" + nudged, "10" + nudged, "18" + nudged}},
        // Bodies that cannot be read, or ask for another button, are refused.
        {"/session/1/moveto", "{}", 13, {}},
        {"/session/1/moveto", R"({"element": 12})", 13, {}},
        {"/session/1/moveto", R"({"xoffset": "5"})", 13, {}},
        {"/session/1/buttondown", R"({"button": 2})", 13, {}},
        {"/session/1/click", "{\"button\":", 13, {}},
        // A list row is selected without any input event.
        {"/session/1/element/" + list + "-2/click", "{}", -1, {}},
        // A row the list does not have is no element, and nothing is selected.
        {"/session/1/element/" + list + "-9/click", "{}", 7, {}},
    };
    for (const Case& c : cases) {
        const HttpReply reply = send("POST", c.path, c.body);
        ASSERT_TRUE(reply.received) << c.path;
        const Json json(reply.body);
        EXPECT_EQ(json["status"], c.status < 0 ? "<none>" : std::to_string(c.status))
            << c.path << " " << c.body;
        if (c.status > 0) {
            EXPECT_FALSE(Json::text(Json::member(Json::member(json.root(), "value"), "message")).empty());
        }
        EXPECT_EQ(takeEvents(), c.events) << c.path << " " << c.body;
    }
    EXPECT_EQ(m_list->GetSelectedRow(), 2);
    EXPECT_EQ(m_driver->lastX(), canvas.left + 12);

    // A double click on a row selects it and presses at the row's location; a move to a row lands inside the
    // list, below the row's top.
    TRow* row = m_list->getCell(1, 0);
    ASSERT_NE(row, nullptr);
    const tPoint<float> location = row->GetLocation();
    ASSERT_TRUE(send("POST", "/session/1/element/" + list + "-1/doubleclick", "{}").received);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"10@" + std::to_string(int(location.x)) + "," +
                                                      std::to_string(int(location.y))}));
    EXPECT_EQ(m_list->GetSelectedRow(), 1);
    ASSERT_TRUE(send("POST", "/session/1/moveto", R"({"element": ")" + list + R"(-2"})").received);
    const std::vector<std::string> moved2 = takeEvents();
    ASSERT_EQ(moved2.size(), 1u);
    tRect<int> listCanvas;
    m_list->GetCanvasRect(listCanvas);
    EXPECT_TRUE(m_driver->lastX() > listCanvas.left && m_driver->lastX() < listCanvas.right &&
                m_driver->lastY() > listCanvas.top && m_driver->lastY() < listCanvas.bottom)
        << moved2[0];
}

// A control that leaves the screen: its ID is stale (10) for every action and query, one never given is no
// element (7); neither presses, moves or types anything, and the connection goes on.
TEST_F(WebDriverCommandsTest, StaleAndUnknownElementsAreRefusedAndNothingIsDone) {
    const std::string pick = std::to_string(m_manager.FindControlIDByName("Pick"));
    const std::string answer = idOf("Answer");
    // The Pick buttons and the edit leave the scene, as a scene's controls do when it ends.
    MGroup* content = m_scene->GetContentGroup();
    for (const char* name : {"Pick", "Answer"}) {
        while (ISceneGNode* node = content->SearchForDescendant(1, UniqueString::Get(name)))
            content->RemoveAndDeleteChild(node);
    }
    m_edit = nullptr;
    m_manager.EvaluateUIState(true);
    ASSERT_EQ(m_manager.StateOfControl(uint32_t(std::stoul(pick))), IAutomationMgr::kControlGone);
    struct Case {
        const char* method;
        std::string path, body;
        int status;
    };
    const std::vector<Case> cases = {
        {"POST", "/session/1/element/" + pick + "/click", "{}", 10},
        {"POST", "/session/1/element/" + pick + "/doubleclick", "{}", 10},
        {"POST", "/session/1/moveto", R"({"element": ")" + pick + R"("})", 10},
        {"GET", "/session/1/element/" + pick + "/displayed", "", 10},
        {"POST", "/session/1/element/" + answer + "/value", R"({"value": ["x"]})", 10},
        {"POST", "/session/1/element/" + answer + "/clear", "{}", 10},
        {"GET", "/session/1/element/" + answer + "/text", "", 10},
        {"POST", "/session/1/element/" + answer + "/elements", R"({"using": "id", "value": "a"})", 10},
        {"POST", "/session/1/element/4000/click", "{}", 7},
        {"GET", "/session/1/element/4000/text", "", 7},
        {"POST", "/session/1/element/0/click", "{}", 7},
    };
    for (const Case& c : cases) {
        const HttpReply reply = send(c.method, c.path, c.body);
        ASSERT_TRUE(reply.received) << c.path;
        const Json json(reply.body);
        EXPECT_EQ(json["status"], std::to_string(c.status)) << c.path;
        EXPECT_EQ(Json::names(json.root()), (std::vector<std::string>{"sessionId", "status", "value"}))
            << c.path;
        EXPECT_FALSE(Json::text(Json::member(Json::member(json.root(), "value"), "message")).empty())
            << c.path;
        EXPECT_TRUE(takeEvents().empty()) << c.path;
    }
    EXPECT_EQ(m_driver->lastX(), 0);
    EXPECT_EQ(send("GET", "/session/1/title").statusLine, "HTTP/1.1 200 OK");
}

// Text entry waits for the main thread: once "value" is answered the text is in the edit (after its own
// text), once "clear" is answered the edit is empty; neither works on a control that is no text element. The
// text is read by member name: the wire protocol's array of keys, else a string "value", else "text".
TEST_F(WebDriverCommandsTest, TextEntry) {
    const std::string answer = idOf("Answer");
    testsupport::LogCapture log;
    // Typing is answered once the keys are in: the edit's text is read without a frame in between.
    const std::function<void()> frame = [this] { frameWithInput(); };
    const auto type = [&](const std::string& body) {
        const HttpReply reply = send("POST", "/session/1/element/" + answer + "/value", body, frame);
        return std::make_pair(Json(reply.body)["status"], editText());
    };
    HttpReply reply =
        send("POST", "/session/1/element/" + answer + "/value", R"({"id": "x", "value": ["teen"]})", frame);
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(Json::names(Json(reply.body).root()), (std::vector<std::string>{"sessionId", "value"}));
    EXPECT_EQ(editText(), "fourteen");
    reply = send("POST", "/session/1/element/" + answer + "/clear", "{}");
    EXPECT_EQ(Json::names(Json(reply.body).root()),
              (std::vector<std::string>{"status", "sessionId", "value"}));
    EXPECT_EQ(editText(), "");
    const struct {
        const char* body;
        const char* status; // "<none>" for success
        const char* typed;
    } bodies[] = {
        {R"({"text": "aé", "value": ["x", "y"]})", "<none>", "xy"},
        {R"({"value": ["cd"]})", "<none>", "xycd"},
        {R"({"text": "ef"})", "<none>", "xycdef"},
        {R"({"value": "gh", "text": 7})", "<none>", "xycdefgh"},
        // Nothing to type: refused, nothing typed.
        {R"({"value": []})", "13", "xycdefgh"},
        {R"({"value": [1]})", "13", "xycdefgh"},
        {"{}", "13", "xycdefgh"},
        {"[\"ij\"]", "13", "xycdefgh"},
        {"{\"value\": [\"ij\"", "13", "xycdefgh"},
    };
    for (const auto& c : bodies) {
        const auto [status, text] = type(c.body);
        EXPECT_EQ(status, c.status) << c.body;
        EXPECT_EQ(text, c.typed) << c.body;
    }
    reply = send("POST", "/session/1/element/" + idOf("Next") + "/clear", "{}");
    EXPECT_EQ(Json(reply.body)["status"], "7");
    reply = send("POST", "/session/1/element/" + idOf("Next") + "/value", R"({"value": ["z"]})");
    EXPECT_EQ(Json(reply.body)["status"], "7");
    EXPECT_EQ(log.matching("Text control not found. (1)").size(), 1u);
    EXPECT_EQ(log.matching("Text control not found. (2)").size(), 1u);
}

// The keys U+E000-U+E05D are typed as the keys they name, at the caret, which starts at the end of the text:
// Backspace, Delete, the arrows, Home and End move and delete as the keyboard's keys do; Shift makes letters
// capitals until NULL releases it.
TEST_F(WebDriverCommandsTest, KeyCodesAreTypedAsTheirKeys) {
    const std::string answer = idOf("Answer");
    const auto type = [&](const std::u16string& keys) {
        std::string body = "{\"value\": [\"";
        for (char16_t c : keys) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", unsigned(c));
            body += escaped;
        }
        body += "\"]}";
        const HttpReply reply =
            send("POST", "/session/1/element/" + answer + "/value", body, [this] { frameWithInput(); });
        EXPECT_EQ(Json(reply.body)["status"], "<none>") << reply.body;
        return editText();
    };
    EXPECT_EQ(editText(), "four");
    EXPECT_EQ(type(u"\uE003\uE003x"), "fox");              // Backspace twice
    EXPECT_EQ(type(u"\uE011\uE017b"), "box");              // Home, Delete
    EXPECT_EQ(type(u"\uE010\uE012\uE012l"), "blox");       // End, left twice
    EXPECT_EQ(type(u"\uE014\uE014\uE003\uE003"), "bl");    // right twice, Backspace twice
    EXPECT_EQ(type(u"\uE008ue\uE000s\uE00D!"), "blUEs !"); // Shift, NULL, Space
    EXPECT_EQ(type(u"\uE01A\uE025\uE01B"), "blUEs !0+1");  // keypad keys give their characters
    // Escape and Enter reach the edit (nothing to type); Tab is no character of an edit that is a tab stop.
    EXPECT_EQ(type(u"\uE00C\uE007"), "blUEs !0+1");
    // The record's text follows at once.
    EXPECT_EQ(Json(send("GET", "/session/1/element/" + answer + "/text").body)["value"], "blUEs !0+1");
}

TEST(WebDriverKeys, StepsOfKeyCodes) {
    using webdriverkeys::KeyStep;
    const auto steps = [](const std::wstring& text) {
        std::string out;
        for (const KeyStep& step : webdriverkeys::stepsOf(QXString<wchar_t>(text.c_str()))) {
            out += step.kind == KeyStep::kCharacter ? "c" : step.kind == KeyStep::kPress ? "p" : "r";
            out += std::to_string(step.key);
            if (step.modifiers != 0)
                out += "m" + std::to_string(step.modifiers);
            out += " ";
        }
        return out;
    };
    EXPECT_EQ(steps(L"a"), "c97 ");
    EXPECT_EQ(steps(L"\uE003"), "p8 c8 r8 ");
    EXPECT_EQ(steps(L"\uE007\uE006"), "p13 c13 r13 p13 c13 r13 ");
    EXPECT_EQ(steps(L"\uE00C"), "p27 c27 r27 ");
    EXPECT_EQ(steps(L"\uE004"), "p9 c9 r9 ");
    EXPECT_EQ(steps(L"\uE017\uE05D"), "p46 r46 p46 r46 ");
    EXPECT_EQ(steps(L"\uE012\uE013\uE014\uE015\uE011\uE010"),
              "p37 r37 p38 r38 p39 r39 p40 r40 p36 r36 p35 r35 ");
    // Shift held makes capitals and is released at the end; Control with v gives paste's code.
    EXPECT_EQ(steps(L"\uE008ab"), "p16m2 c65m2 c66m2 r16 ");
    EXPECT_EQ(steps(L"\uE009v\uE000v"), "p17m4 c22m4 r17 c118 ");
    EXPECT_EQ(steps(L"\uE00A\uE052x"), "p18m1 c120m1 r18 ");
    // Characters of character keys; codes that name no key here are left out.
    EXPECT_EQ(steps(L"\uE00D\uE018\uE019\uE023\uE029"), "c32 c59 c61 c57 c47 ");
    EXPECT_EQ(steps(L"\uE03D\uE040\uE02A\uE053"), "");
    EXPECT_EQ(steps(L"\uE031\uE03C"), "p112 r112 p123 r123 ");
    EXPECT_TRUE(webdriverkeys::hasKeyCodes(QXString<wchar_t>(L"ab\uE05D")));
    EXPECT_FALSE(webdriverkeys::hasKeyCodes(QXString<wchar_t>(L"ab\uE05E\uF8FF\u00FF")));
    EXPECT_EQ(std::string(webdriverkeys::keyName(0xE003)), "Backspace");
    EXPECT_EQ(std::string(webdriverkeys::keyName(0xE02B)), "U+E02B");
}

// Script code: static calls, calls through a field of the desktop scene's script, field paths, the scene's
// own methods and the server's internal requests; a value that a returning call does not give is status 7.
// Text of no script form, a class the scripts do not have, a method the object or the scene does not have and
// a field path that names nothing are refused (17), never answered as success without a value.
TEST_F(WebDriverCommandsTest, ExecuteTable) {
    struct Case {
        std::string script;
        int status;
        std::string value;
        std::string call; // the last script call, or "" for none
    };
    const std::vector<Case> cases = {
        {R"(return Foo.bar(1,"a, b"))", 0, "42", R"(static Foo.bar(i:1|s:a, b) want)"},
        // White space before a quoted parameter stays in it, and its last character goes.
        {R"(Foo.bar(-7, "x"))", 0, "42", R"(static Foo.bar(i:-7|s:"x))"},
        {R"(return Helper.greet("Ann"))", 0, "done", "70:greet(s:Ann) want"},
        {"return Foo.nothing()", 7, "", "static Foo.nothing() want"},
        {"Foo.nothing()", 0, "", "static Foo.nothing()"},
        {"return doIt(3)", 0, "done", "1:doIt(i:3) want"},
        {"score.total", 0, "17", ""},
        {R"(WebDriver.recordClass("Proj","Walk"))", 0, std::string(IVariant(true).toString()), ""},
        {"return Missing.thing()", 17, "The scripts have no class Missing.", ""},
        {"Missing.other(1)", 17, "The scripts have no class Missing.", ""},
        {"return Helper.absent()", 17, "The object Helper has no method absent.", ""},
        {"absent(2)", 17, "The desktop scene has no method absent.", ""},
        {"return document.title", 17, "The desktop scene's script has no field document.title.", ""},
        {"return 1+1", 17, "", ""},
        {"Foo.bar(1);", 17, "", ""},
        {"", 17, "", ""},
    };
    for (const Case& c : cases) {
        m_script.m_script.clear();
        std::string body = "{\"script\": \"";
        for (char ch : c.script)
            body += ch == '"' || ch == '\\' ? std::string("\\") + ch : std::string(1, ch);
        body += "\", \"args\": []}";
        const HttpReply reply = send("POST", "/session/1/execute", body);
        ASSERT_TRUE(reply.received) << c.script;
        const Json json(reply.body);
        EXPECT_EQ(json["status"], std::to_string(c.status)) << c.script;
        if (c.status == 17) {
            const std::string message =
                Json::text(Json::member(Json::member(json.root(), "value"), "message"));
            EXPECT_FALSE(message.empty()) << c.script;
            if (!c.value.empty()) {
                EXPECT_EQ(message, c.value) << c.script;
            }
        } else {
            EXPECT_EQ(json["value"], c.value) << c.script;
        }
        // The runtime also hands every thread message to the scene's script ("WebDriverexecutekex").
        std::string last;
        for (const std::string& line : m_script.m_script)
            if (line.find(":WebDriver") == std::string::npos)
                last = line;
        EXPECT_EQ(last, c.call) << c.script;
    }
    EXPECT_EQ(std::string(m_manager.GetRecordProjectName()), "Proj");
    EXPECT_EQ(std::string(m_manager.GetRecordClass()), "Walk");
    // The missing class was looked up once for the scene, whatever the calls; Foo once per call.
    const int lookUps = m_script.m_classLookUps;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Json(send("POST", "/session/1/execute", R"J({"script": "return Missing.thing()"})J")
                           .body)["status"],
                  "17");
    EXPECT_EQ(m_script.m_classLookUps, lookUps);
    // Bodies without a script are refused.
    for (const char* body : {"{}", R"({"script": 3})", R"({"script": "a", "args": 1})", "nope"})
        EXPECT_EQ(Json(send("POST", "/session/1/execute", body).body)["status"], "13") << body;
}

// "runSdf" writes the routing definition into the caches' "cache" folder under the last component of its file
// name (the import then needs a logged-in learner, which this test has not); a name that could leave that
// folder is refused and nothing is written. The path /session/1/delete runs script code as execute does.
TEST_F(WebDriverCommandsTest, RunSdfWritesOnlyIntoTheCache) {
    testsupport::ScopedTempDir cache;
    OS_SetSystemAppCacheDir(cache.path().c_str());
    testsupport::LogCapture log;
    HttpReply reply = send("POST", "/session/1/delete",
                           R"J({"script": "runSdf(\"C:\\lessons\\route.ini\",\"Main\",\"[Main]\")"})J");
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(Json(reply.body)["status"], "0");
    EXPECT_EQ(testsupport::readFile(cache.path() + "/cache/route.ini"), "[Main]");
    for (const char* name : {R"(x\\..)", R"(x\\a/b)", R"(x\\)"}) {
        const std::string body =
            std::string(R"J({"script": "runSdf(\")J") + name + R"J(\",\"Main\",\"[Main]\")"})J";
        EXPECT_TRUE(send("POST", "/session/1/execute", body).received) << name;
    }
    EXPECT_EQ(log.matching("Refusing file name").size(), 3u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache.path() + "/cache"),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_EQ(Json(send("POST", "/session/1/delete", R"({"script": "score.total"})").body)["value"], "17");
}

// A script error reported by the runtime answers the next request, whatever it asks, with status 9 and the
// stack; the request after that is carried out again.
TEST_F(WebDriverCommandsTest, ScriptErrorAnswersTheNextRequest) {
    m_runtime.ScriptError("Script Error: %s",
                          "boom\nCallStack:\n sample.Foo.bar (I)V 12\n sample.Foo.main ()V 3");
    HttpReply reply = send("GET", "/session/1/title");
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 404 Not Found");
    const Json json(reply.body);
    EXPECT_EQ(json["status"], "9");
    const json_value* value = Json::member(json.root(), "value");
    EXPECT_EQ(Json::names(value), (std::vector<std::string>{"stackTrace", "error", "message"}));
    EXPECT_EQ(Json::text(Json::member(value, "message")), "Script Error: boom\n");
    EXPECT_EQ(Json::text(Json::member(value, "error")), "Encountered a Script Error in the Runtime");
    const json_value* stack = Json::member(value, "stackTrace");
    ASSERT_TRUE(stack != nullptr && stack->type == json_array);
    ASSERT_EQ(stack->u.array.length, 2u);
    EXPECT_EQ(Json::text(Json::member(stack->u.array.values[0], "className")), " sample.Foo");
    EXPECT_EQ(Json::text(Json::member(stack->u.array.values[0], "methodName")), "bar (I)V");
    EXPECT_EQ(Json::text(Json::member(stack->u.array.values[0], "fileName")), "12");
    EXPECT_EQ(Json::text(Json::member(stack->u.array.values[1], "methodName")), "main ()V");
    reply = send("GET", "/session/1/title");
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(Json(reply.body)["value"], "Lab.Quiz");
}

// "clickWithReturn" clicks the named button and answers with the address that a script then reports (as
// "passURLToWebDriver" does); the address also answers the next request. Without such a button it answers
// at once, and when no address comes, after the wait.
TEST_F(WebDriverCommandsTest, ClickWithReturnWaitsForTheAddress) {
    const tPoint<int> next = clickPointOf("Next");
    HttpReply reply = clickWithReturn("https://example.org/p");
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(Json(reply.body)["value"], "https://example.org/p");
    EXPECT_EQ(Json(reply.body)["status"], "0");
    EXPECT_EQ(takeEvents().front(), "2@" + std::to_string(next.x) + "," + std::to_string(next.y));
    reply = send("GET", "/session/1/title");
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(Json::names(Json(reply.body).root()), (std::vector<std::string>{"url"}));
    EXPECT_EQ(Json(reply.body)["url"], "https://example.org/p");
    EXPECT_EQ(send("GET", "/session/1/title").statusLine, "HTTP/1.1 200 OK");

    reply = send("POST", "/session/1/execute", R"J({"script": "return clickWithReturn(\"Gone\")"})J");
    EXPECT_EQ(Json(reply.body)["status"], "7");
    WebDriverCommands::sm_addressWaitMs = 50;
    reply = clickWithReturn("");
    WebDriverCommands::sm_addressWaitMs = 10000;
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(Json(reply.body)["status"], "7");
    EXPECT_EQ(takeEvents().size(), 3u);
}

// An address that a script reports after its click's wait ran out answers nothing: coming while a read of a
// list row waits for the main thread, it leaves that read its row's text, and stays pending for the next
// request's address reply. The next click's own address still answers that click.
TEST_F(WebDriverCommandsTest, ALateAddressNeverAnswersARowRead) {
    WebDriverCommands::sm_addressWaitMs = 50;
    HttpReply reply = clickWithReturn("");
    WebDriverCommands::sm_addressWaitMs = 10000;
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(Json(reply.body)["status"], "7");
    EXPECT_EQ(takeEvents().size(), 3u);

    // Once the read's message is queued (the read waits), a script reports the late address as
    // "passURLToWebDriver" does; the main thread drains the queue only from the next frame on.
    const std::string late = "https://example.org/late";
    bool reported = false;
    bool answered = true;
    const std::function<void()> lateAddress = [&] {
        if (reported) {
            drain();
            return;
        }
        IThreadMessageQueue::MessageList pending;
        IThreadMessage::GetQueue()->Get(pending);
        for (const CountedPointer<IThreadMessage>& message : pending) {
            reported = reported || message->messageName() == UniqueString::Get("listRowRead");
            IThreadMessage::Post(message);
        }
        if (reported) {
            m_manager.AddRuntimeEvent(IAutomationMgr::kURLOpenedEvent, late.c_str());
            answered = m_driver->reportAddress(IVariant(late.c_str()));
        }
    };
    reply = send("GET", "/session/1/element/" + idOf("Fruit") + "-1/text", "", lateAddress);
    EXPECT_TRUE(reported);
    EXPECT_FALSE(answered);
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(Json(reply.body)["status"], "0");
    EXPECT_EQ(Json(reply.body)["value"], "Berry");
    reply = send("GET", "/session/1/title");
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(Json(reply.body)["url"], late);

    reply = clickWithReturn("https://example.org/own");
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(Json(reply.body)["status"], "0");
    EXPECT_EQ(Json(reply.body)["value"], "https://example.org/own");
    EXPECT_EQ(takeEvents().size(), 3u);
}

// What the server does not serve is refused in the protocol's form, with what each logs, on the same
// connection, which goes on.
TEST_F(WebDriverCommandsTest, RefusedRoutes) {
    testsupport::LogCapture log;
    struct Case {
        const char* method;
        std::string path, body;
        int status;
        const char* logged; // null: nothing logged
    };
    const std::vector<Case> cases = {
        {"POST", "/session/1/timeouts", R"({"type": "implicit", "ms": 0})", 9,
         "Unimplemented timeouts session request"},
        {"POST", "/session/1/timeouts/implicit_wait", R"({"ms": 0})", 9,
         "Unrecognized session request tokens size"},
        {"GET", "/session/1/bogus", "", 9, "Unknown 4 token session request"},
        {"GET", "/session/2/title", "", 6, nullptr},
        {"GET", "/session/1/element/5", "", 9, "Unrecognized session request tokens size"},
        {"POST", "/session/1/window/5/size", "{}", 9, "Unknown 6 token session request"},
        {"POST", "/session/1/element/5/bogus", "{}", 9, "Action not recognized"},
        {"GET", "/session/1/element/5/screenshot", "", 9, "Query not recognized"},
        {"GET", "/session/1/element/5/location_in_view", "", 9, "Query not recognized"},
        {"GET", "/session/1/element/5/equals/4", "", 9, "Query not recognized"},
        {"GET", "/session/2/element/5/text", "", 6, nullptr},
        {"POST", "/session/1/element", R"({"using": "xpath", "value": "//a"})", 32,
         "Unknown find 'using' param"},
        {"POST", "/session/1/elements", R"({"using": "class name", "value": "a"})", 32,
         "Unknown find 'using' param"},
        {"POST", "/session/1/element", R"({"using": "link text", "value": "a"})", 32,
         "Unknown find 'using' param"},
        {"POST", "/session/1/element", R"({"using": "css selector", "value": "a"})", 32, nullptr},
        {"POST", "/session/1/element", R"({"using": "css selector", "value": "input[type=\"text\"]"})", 32,
         nullptr},
        {"POST", "/session/1/element", R"({"value": "Next"})", 13, nullptr},
        {"POST", "/session/1/element", R"({"using": "id", "value": 3})", 13, nullptr},
        {"POST", "/session/1/element", R"({"using": "id",)", 13, nullptr},
    };
    for (const Case& c : cases) {
        const size_t before = log.lines().size();
        const size_t had = c.logged != nullptr ? log.matching(c.logged).size() : 0;
        const HttpReply reply = send(c.method, c.path, c.body);
        ASSERT_TRUE(reply.received) << c.path;
        EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK") << c.path;
        const Json json(reply.body);
        EXPECT_EQ(json["status"], std::to_string(c.status)) << c.path << " " << c.body;
        EXPECT_FALSE(Json::text(Json::member(Json::member(json.root(), "value"), "message")).empty())
            << c.path << " " << c.body;
        if (c.logged != nullptr)
            EXPECT_EQ(log.matching(c.logged).size(), had + 1) << c.path;
        else
            for (size_t i = before; i < log.lines().size(); ++i)
                if (log.lines()[i].text.find("(WebDriver::") != std::string::npos &&
                    log.lines()[i].text.find("AcceptMethod") == std::string::npos)
                    ADD_FAILURE() << c.path << ": " << log.lines()[i].text;
    }
    // The connection goes on.
    EXPECT_EQ(send("GET", "/session/1/title").statusLine, "HTTP/1.1 200 OK");
}

// The pieces of element IDs, script calls and script errors.
TEST(WebDriverCommandText, ElementIdsAndParameters) {
    struct Id {
        const char* id;
        uint32_t control, row;
    };
    for (const Id c : {Id{"12", 12, 12}, Id{"7-2", 7, 2}, Id{"0x10-010", 16, 8}, Id{"x-1", 0, 1},
                       Id{"", 0, 0}, Id{"7-", 7, 0}})
        EXPECT_TRUE(WebDriverCommands::controlIdOf(c.id) == c.control &&
                    WebDriverCommands::rowOf(c.id) == c.row)
            << c.id;
    struct Params {
        const char* text;
        std::vector<std::string> expected; // "s:" strings, "i:" integers
    };
    const std::vector<Params> cases = {
        {R"(1,"a, b")", {"i:1", "s:a, b"}},
        {R"("x","y",3)", {"s:x", "s:y", "i:3"}},
        {R"( -12abc, 99999999999)", {"i:-12", "i:2147483647"}},
        {R"(1, "q")", {"i:1", "s:\"q"}},
        {R"("a,b,c")", {"s:a,b,c"}},
        {R"("only)", {"s:onl"}},
        {"1,", {"i:1", "i:0"}},
    };
    for (const Params& c : cases) {
        std::vector<IVariant> params;
        WebDriverCommands::parseParmsFromString(c.text, params);
        std::vector<std::string> got;
        for (const IVariant& p : params)
            got.push_back((p.type() == IVariant::kString ? "s:" : "i:") + std::string(p.toString()));
        EXPECT_EQ(got, c.expected) << c.text;
    }
    WebDriverCommands::ScriptCall call;
    ASSERT_TRUE(WebDriverCommands::splitScriptCall("com.x.Foo.bar(1)", call));
    EXPECT_EQ(std::string(call.className), "com.x.Foo");
    EXPECT_EQ(std::string(call.method), "bar");
    EXPECT_EQ(std::string(call.parameters), "1");
    EXPECT_FALSE(WebDriverCommands::splitScriptCall("bar(a.b)", call));
    QXString<char> message;
    std::vector<WebDriverCommands::StackFrame> frames;
    WebDriverCommands::splitScriptError("no stack here", message, frames);
    EXPECT_EQ(std::string(message), "no stack here");
    EXPECT_TRUE(frames.empty());
}

} // namespace webdrivercommandstest
