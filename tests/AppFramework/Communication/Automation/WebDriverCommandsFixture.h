// The fixture of the automation server's command tests (WebDriverCommandsTest.cpp, WebDriverWaitingTest.cpp):
// a real HTTP client on 127.0.0.1 (port 0) against the server, its commands and the real automation manager
// over a real scene (a button component named "Next", two named "Pick", a list box "Fruit" with three rows
// and a single-line edit "Answer"), the frame loop run by the test while it waits: the thread messages
// drained, and the input the commands queued either taken and noted (the frame's input drain stood in for) or
// handed to the runtime's own input dispatch. Replies are read back with json-parser.
#pragma once

#include <gtest/gtest.h>

#include <json.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AppFramework/Communication/Automation/AutomationMgr.h"
#include "AppFramework/Communication/Automation/AutomationMgrControls.h"
#include "AppFramework/Communication/Automation/WebDriver.h"
#include "AppFramework/Communication/Automation/WebDriverCommands.h"
#include "AppFramework/Communication/Automation/WebDriverKeys.h"
#include "AppFramework/Framework/Runtime/InputFakes.h"
#include "AppFramework/Framework/Runtime/RuntimeFakes.h"
#include "AppFramework/Text/Edit/UISingleLineEdit.h"
#include "AppFramework/Text/TRow.h"
#include "AppFramework/UI/Buttons/UIButtonBehavior.h"
#include "AppFramework/UI/ListBox/UIListBox.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "AppFramework/UI/Widgets/WidgetFakes.h"
#include "Net/Transport/NetApp.h"
#include "NetClient/NetworkShutdown.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/HttpTestClient.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/Threads.h"
#include "Utils/System/OS.h"
#include "Utils/Text/StringConversion.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/IThreadMessage.h"

namespace webdrivercommandstest {

using HttpReply = testsupport::HttpTestClient::Reply;

// A reply body read with json-parser.
class Json {
public:
    explicit Json(const std::string& text) : m_root(json_parse(text.c_str(), text.size())) {}
    ~Json() {
        if (m_root != nullptr)
            json_value_free(m_root);
    }
    Json(const Json&) = delete;
    Json& operator=(const Json&) = delete;

    const json_value* root() const { return m_root; }
    static const json_value* member(const json_value* object, const char* name) {
        if (object == nullptr || object->type != json_object)
            return nullptr;
        for (unsigned i = 0; i < object->u.object.length; ++i)
            if (std::strcmp(object->u.object.values[i].name, name) == 0)
                return object->u.object.values[i].value;
        return nullptr;
    }
    static std::vector<std::string> names(const json_value* object) {
        std::vector<std::string> out;
        if (object != nullptr && object->type == json_object)
            for (unsigned i = 0; i < object->u.object.length; ++i)
                out.emplace_back(object->u.object.values[i].name);
        return out;
    }
    // A value as text: strings as they are, integers in decimal, booleans as true/false, others "?".
    static std::string text(const json_value* value) {
        if (value == nullptr)
            return "<none>";
        switch (value->type) {
        case json_string:
            return std::string(value->u.string.ptr, value->u.string.length);
        case json_integer:
            return std::to_string(value->u.integer);
        case json_boolean:
            return value->u.boolean ? "true" : "false";
        case json_object:
            return "{" + std::to_string(value->u.object.length) + "}";
        default:
            return "?";
        }
    }
    std::string operator[](const char* name) const { return text(member(m_root, name)); }
    // The "ELEMENT" IDs of the reply's "value" (an object or an array of objects), joined by ",".
    std::string elements() const {
        const json_value* value = member(m_root, "value");
        if (value != nullptr && value->type == json_object)
            return text(member(value, "ELEMENT"));
        std::string out;
        if (value != nullptr && value->type == json_array)
            for (unsigned i = 0; i < value->u.array.length; ++i)
                out += (i ? "," : "") + text(member(value->u.array.values[i], "ELEMENT"));
        return out;
    }

private:
    json_value* m_root;
};

// What the script calls of execute reach: static calls, calls on the object a field of the desktop scene's
// script references ("Helper" gives object 70), field paths, and the scene's own methods.
class ScriptCalls : public runtimefakes::RecordingMachine {
public:
    IVariant InvokeStaticMethod(const QXString<char>* cls, const QXString<char>* method,
                                const std::vector<IVariant>& args, bool wantResult) override {
        note("static " + std::string(cls->c_str()) + "." + method->c_str(), args, wantResult);
        return std::string(method->c_str()) == "nothing" ? IVariant() : IVariant(42);
    }
    IVariant InvokeMethod(int object, const QXString<char>* method, const std::vector<IVariant>& args,
                          bool wantResult) override {
        note(std::to_string(object) + ":" + method->c_str(), args, wantResult);
        return IVariant("done");
    }
    // Every class but "Missing" (each look-up counted); the scene's script and "Helper" have every method but
    // "absent".
    bool HasClass(const QXString<char>* cls) override {
        ++m_classLookUps;
        return std::string(cls->c_str()) != "Missing";
    }
    bool HasMethod(int, const QXString<char>* method) override {
        return std::string(method->c_str()) != "absent";
    }
    int GetFieldReference(unsigned object, const QXString<char>* name) const override {
        return object != 0 && std::string(name->c_str()) == "Helper" ? 70 : 0;
    }
    IVariant GetVariantFieldValue(unsigned object, const QXString<char>& path) const override {
        return object != 0 && path == "score.total" ? IVariant(17) : IVariant();
    }
    void note(const std::string& head, const std::vector<IVariant>& args, bool wantResult) {
        std::string line = head + "(";
        for (size_t i = 0; i < args.size(); ++i)
            line += (i ? "|" : "") + std::string(args[i].type() == IVariant::kString ? "s:" : "i:") +
                    std::string(args[i].toString());
        m_script.push_back(line + (wantResult ? ") want" : ")"));
    }
    std::vector<std::string> m_script;
    int m_classLookUps = 0;
};

class WebDriverCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A network that an earlier test left behind goes first: the server needs none of it.
        NetApp::initializeOSNetworkingLayer();
        nettest::shutDownNetwork();

        m_runtime.SetAllowAutomation(true, false);
        m_manager.SetEnabled(true);
        IAutomationMgr::install(&m_manager);
        m_scene = runtimefakes::makeLoadedScene(m_runtime, "Quiz", "Lab");
        m_runtime.SubmitDesktopScene(m_scene, true);
        MGroup* content = m_scene->GetContentGroup();
        addButton(content, "Next", tRect<float>(10, 10, 110, 40));
        addButton(content, "Pick", tRect<float>(120, 10, 220, 40));
        addButton(content, "Pick", tRect<float>(230, 10, 330, 40));
        m_list = new UIListBox("Fruit");
        m_list->SetSizeTo(MSizeMove::kSizeToOwnRect);
        m_list->SetWorldRect(tRect<float>(10, 60, 210, 126), true);
        for (const wchar_t* row : {L"Apple", L"Berry", L"Cherry"})
            m_list->AppendItemWTabDel(QXString<wchar_t>(row), nullptr);
        content->InsertChild(m_list, -1);
        m_edit = new UISingleLineEdit("Answer");
        m_edit->SetSizeTo(MSizeMove::kSizeToOwnRect);
        m_edit->SetWorldRect(tRect<float>(10, 140, 210, 170), true);
        m_edit->SetSleText(QXString<wchar_t>(L"four"));
        content->InsertChild(m_edit, -1);
        widgetfakes::runFramePasses(*content);
        m_runtime.SetFullscreenWindow(content);
        m_manager.EvaluateUIState(true);

        WebDriverCommands::install();
        m_port = WebDriver::openListener(0);
        ASSERT_NE(m_port, 0);
        m_driver = WebDriver::existing();
        m_client = std::make_unique<testsupport::HttpTestClient>(m_port);
        ASSERT_TRUE(m_client->connected());
        m_runtime.GetEventQueue().FlushEvents();
    }
    void TearDown() override {
        m_client.reset();
        WebDriver::destroy();
        WebDriver::installCommands(nullptr);
        IThreadMessage::ProcessQueue();
        m_runtime.PurgeAllScenes();
        FileBase::RemoveAllFileBases();
        IAutomationMgr::install(nullptr);
    }

    void addButton(MGroup* parent, const char* name, const tRect<float>& rect) {
        auto* component = new UIScreenComponent(name);
        component->SetSizeTo(MSizeMove::kSizeToOwnRect);
        component->SetWorldRect(rect, true);
        component->InsertChild(new UIButtonBehavior("Button"), -1);
        parent->InsertChild(component, -1);
    }
    std::string idOf(const char* name) { return std::to_string(m_manager.FindControlIDByName(name)); }
    tPoint<int> clickPointOf(const char* name) {
        QX::MutexLock hold(m_manager.GetMutex());
        IAutomationMgr::InteractableButton* button =
            m_manager.FindButton(m_manager.FindControlIDByName(name));
        return button != nullptr ? button->m_clickPt : tPoint<int>(-1, -1);
    }
    // The frame loop, as the main thread runs it once a frame, without the runtime's input dispatch: the
    // thread messages drained, and the input queued for the runtime taken out and noted ("type@x,y").
    void drain() {
        IThreadMessage::ProcessQueue();
        while (IEvent* event = m_runtime.GetEventQueue().Remove()) {
            m_taken.push_back(std::to_string(event->m_type) + "@" + std::to_string(event->m_x) + "," +
                              std::to_string(event->m_y));
            delete event;
        }
    }
    // The frame loop with the runtime's own input dispatch: keys reach what has the program's focus.
    void frameWithInput() {
        m_runtime.processEvents();
        IThreadMessage::ProcessQueue();
    }
    static std::string requestText(const std::string& method, const std::string& path,
                                   const std::string& body) {
        return method + " " + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    }
    // One request on the test's connection; its reply is read on a thread of the test while this thread runs
    // the frame loop (`frame`), so that requests that wait for the main thread are answered.
    HttpReply send(const std::string& method, const std::string& path, const std::string& body = "") {
        return send(method, path, body, [this] { drain(); });
    }
    HttpReply send(const std::string& method, const std::string& path, const std::string& body,
                   const std::function<void()>& frame) {
        HttpReply reply;
        if (!m_client->send(requestText(method, path, body)))
            return reply;
        std::atomic<bool> done{false};
        std::thread reader([&] {
            reply = m_client->read();
            done = true;
        });
        testsupport::waitFor([&] {
            frame();
            return done.load();
        });
        reader.join();
        return reply;
    }
    // The input events the main thread queued, as "type@x,y", as the frames took them since the last call.
    std::vector<std::string> takeEvents() {
        drain();
        std::vector<std::string> out;
        out.swap(m_taken);
        return out;
    }
    // POST execute "return clickWithReturn("Next")". Once the click's release is queued, a script reports
    // `address` (none when empty) as "passURLToWebDriver" does: a runtime event, then the server's
    // reportAddress.
    HttpReply clickWithReturn(const std::string& address) {
        bool reported = address.empty();
        const std::function<void()> frame = [&] {
            drain();
            if (!reported && m_taken.size() >= 3) {
                reported = true;
                m_manager.AddRuntimeEvent(IAutomationMgr::kURLOpenedEvent, address.c_str());
                m_driver->reportAddress(IVariant(address.c_str()));
            }
        };
        return send("POST", "/session/1/execute",
                    R"J({"script": "return clickWithReturn(\"Next\")", "args": []})J", frame);
    }
    std::string editText() {
        QXString<wchar_t> text;
        m_edit->GetSleText(text);
        return std::string(StringConversion::WideToStr(text, 65001));
    }

    ScriptCalls m_script;
    inputfakes::InputRuntime m_runtime;
    AutomationMgr m_manager;
    IScene* m_scene = nullptr;
    UIListBox* m_list = nullptr;
    UISingleLineEdit* m_edit = nullptr;
    uint16_t m_port = 0;
    WebDriver* m_driver = nullptr;
    std::vector<std::string> m_taken;
    std::unique_ptr<testsupport::HttpTestClient> m_client;
};

} // namespace webdrivercommandstest
