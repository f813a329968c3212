// What the automation server's command files share (WebDriverCommands.cpp, WebDriverElements.cpp,
// WebDriverScripts.cpp): request bodies read member by name, the reply trees and their envelopes, the check
// that an element ID names an element on the screen, input events and the thread-message tokens of the
// commands that only the commands post. Internal to the automation library.
#pragma once

#include <json.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "AppFramework/Communication/Api/IAutomationMgr.h"
#include "AppFramework/Communication/Automation/AutomationMgrControls.h"
#include "AppFramework/Communication/Automation/JsonValue.h"
#include "AppFramework/Communication/Automation/WebDriver.h"
#include "AppFramework/Communication/Automation/WebDriverCommands.h"
#include "AppFramework/Communication/Automation/WebDriverRequest.h"
#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/Events/IEventQueue.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/TheRuntime.h"
#include "AppFramework/UI/ListBox/UIListBox.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/VDictionary.h"

namespace webdrivercommands {

using Text = QXString<char>;

inline const char* const kClass = "WebDriver";
inline const char* const kCategory = "RT";

inline void logError(const char* function, const char* text) {
    QX_LOG(AppLog::kError, kCategory, kClass, function, text);
}

inline bool containsCaseBlind(const Text& text, const char* what) {
    return text.contains(Text(what), Text::kIgnoreCase);
}

// A client's text as a reply or the log shows it.
inline Text shown(const Text& text) {
    return WebDriverRequestParser::printable(text);
}

// A request body: a JSON object whose members are read by name (the first member of a name counts). An
// empty body is an object without members; any other body that is no JSON object is malformed, with the
// parser's reason.
class ParsedBody {
public:
    enum class Read { kOk, kMissing, kWrongType };

    explicit ParsedBody(const Text& body) {
        if (body.empty())
            return;
        json_settings settings{};
        char error[json_error_max] = {};
        m_root = json_parse_ex(&settings, body.c_str(), body.size(), error);
        if (m_root == nullptr)
            m_problem = "The body is not JSON: " + shown(Text(error)) + ".";
        else if (m_root->type != json_object)
            m_problem = "The body is JSON but no object.";
    }
    ~ParsedBody() {
        if (m_root != nullptr)
            json_value_free(m_root);
    }
    ParsedBody(const ParsedBody&) = delete;
    ParsedBody& operator=(const ParsedBody&) = delete;

    // Empty when the body is an object (or empty); else why it is not.
    const Text& problem() const { return m_problem; }
    // The member of that name, or null.
    const json_value* member(const char* name) const {
        if (m_root == nullptr || m_root->type != json_object)
            return nullptr;
        for (unsigned i = 0; i < m_root->u.object.length; ++i)
            if (std::strcmp(m_root->u.object.values[i].name, name) == 0)
                return m_root->u.object.values[i].value;
        return nullptr;
    }
    bool has(const char* name) const {
        const json_value* value = member(name);
        return value != nullptr && value->type != json_null;
    }
    Read string(const char* name, Text& out) const {
        const json_value* value = member(name);
        if (value == nullptr || value->type == json_null)
            return Read::kMissing;
        return stringOf(value, out) ? Read::kOk : Read::kWrongType;
    }
    // An integer, or a number with nothing after its point; clamped to 32 bits.
    Read integer(const char* name, int32_t& out) const {
        const json_value* value = member(name);
        if (value == nullptr || value->type == json_null)
            return Read::kMissing;
        double number = 0;
        if (value->type == json_integer)
            number = double(value->u.integer);
        else if (value->type == json_double && std::isfinite(value->u.dbl) &&
                 value->u.dbl == std::floor(value->u.dbl))
            number = value->u.dbl;
        else
            return Read::kWrongType;
        out = number < INT32_MIN ? INT32_MIN : number > INT32_MAX ? INT32_MAX : int32_t(number);
        return Read::kOk;
    }
    static bool stringOf(const json_value* value, Text& out) {
        if (value == nullptr || value->type != json_string)
            return false;
        out.assign(value->u.string.ptr, value->u.string.length);
        return true;
    }

private:
    json_value* m_root = nullptr;
    Text m_problem;
};

// Reply trees.
inline json_value* str(const Text& text) {
    return json_string_new(text.c_str());
}

inline json_value* object() {
    return json_object_new(0);
}

inline void push(json_value* object, const char* name, json_value* value) {
    if (json_object_push(object, name, value) == nullptr)
        json_builder_free(value);
}

inline void reply(WebDriver& driver, WebDriverPeer* connection, json_value* root, const char* status) {
    driver.sendHttpResponse(connection, driver.jsonBuilderEvaluateAndFree(root), Text(status));
}

// The reply of a body that is malformed (not JSON, no object) or lacks what the command reads.
inline void replyBadBody(WebDriver& driver, WebDriverPeer* connection, const Text& session, const Text& why) {
    driver.sendErrorReply(connection, session, WebDriver::kUnknownError, why);
}

// True when the body is malformed; the reply (13) is then sent.
inline bool refusedBody(WebDriver& driver, WebDriverPeer* connection, const Text& session,
                        const ParsedBody& body) {
    if (body.problem().empty())
        return false;
    replyBadBody(driver, connection, session, body.problem());
    return true;
}

// The reply to a member that a command needs and the body lacks, or holds as another kind.
inline void replyMember(WebDriver& driver, WebDriverPeer* connection, const Text& session,
                        ParsedBody::Read read, const char* name, const char* kind) {
    replyBadBody(driver, connection, session,
                 Text("The body's member \"") + name + "\" " +
                     (read == ParsedBody::Read::kMissing ? "is missing" : "is no ") +
                     (read == ParsedBody::Read::kMissing ? Text() : Text(kind)) + ".");
}

// Whether the control of an element ID is an element now: listed, or (for a query, not an action) registered
// but not shown or out of reach. When it is not, the refusal is sent: 10 (stale element reference) for a
// control that was registered once and is gone, 11 (element not visible) for an action on a control not
// shown, 7 (no such element) for an ID never given; nothing is done for that element.
inline bool requireListed(WebDriver& driver, WebDriverPeer* connection, const Text& session,
                          const Text& elementId, bool forAction) {
    const uint32_t controlId = WebDriverCommands::controlIdOf(elementId);
    switch (IAutomationMgr::installed().StateOfControl(controlId)) {
    case IAutomationMgr::kControlListed:
        return true;
    case IAutomationMgr::kControlGone:
        driver.sendErrorReply(connection, session, WebDriver::kStaleElement,
                              "The element " + shown(elementId) + " has gone from the screen.");
        return false;
    case IAutomationMgr::kControlUnlisted:
        if (!forAction)
            return true;
        driver.sendErrorReply(connection, session, WebDriver::kElementNotVisible,
                              "The element " + shown(elementId) + " is not shown or cannot be reached now.");
        return false;
    default:
        driver.sendErrorReply(connection, session, WebDriver::kNoSuchElement,
                              "No element has the ID " + shown(elementId) + ".");
        return false;
    }
}

// The list box behind a button element, or null.
inline UIListBox* listBoxOf(IAutomationMgr::InteractableButton* button) {
    if (button == nullptr)
        return nullptr;
    IAutomationMgr::InteractableListBox* listBox = button->GetListBoxInterface();
    return listBox != nullptr ? dynamic_cast<UIListBox*>(listBox->m_node) : nullptr;
}

// Appends an input event of the main thread to the runtime's queue, as the user's own input is.
inline void postInputEvent(tEventType type, int32_t x, int32_t y) {
    IRuntime* runtime = theRuntime;
    if (runtime == nullptr || runtime->IsBeingDestroyed())
        return;
    runtime->GetEventQueue().HandleEvent(new IEvent(type, IEvent::kSubtypeMouse, 1, 0, false, x, y));
}

inline ISceneGraph* desktopScene() {
    IRuntime* runtime = theRuntime;
    return runtime != nullptr ? runtime->GetDesktopScene() : nullptr;
}

// A field of a main-thread command's dictionary, or null.
inline IVariant fieldOf(const VDictionary& dictionary, const char* key) {
    const auto it = dictionary.find(key);
    return it != dictionary.end() ? it->second : IVariant();
}

// The main thread's answer of a command that fails: {"status": status, "message": message}; success is
// {"status": 0}.
inline IVariant outcome(int32_t status, const Text& message = Text()) {
    VDictionary answer;
    answer["status"] = IVariant(status);
    answer["message"] = IVariant(message);
    return IVariant(answer);
}

// The next position of the runtime's input queue (0 without a runtime).
inline uint64_t inputPosition() {
    IRuntime* runtime = theRuntime;
    return runtime != nullptr ? runtime->GetEventQueue().NextPosition() : 0;
}

// The thread-message tokens of the commands only the commands post.
inline const QXString<char>* addressWaitToken() {
    return UniqueString::Get("clickWithReturnWait");
}
// Keys for whatever has the program's focus (/keys): the text of the keys.
inline const QXString<char>* keysToken() {
    return UniqueString::Get("activeKeys");
}
// The once-a-frame look at the input a command queued: a dictionary of "request", "from", "to", "deadline".
inline const QXString<char>* inputWaitToken() {
    return UniqueString::Get("inputTaken");
}
// The main thread's reads of a list box's rows for the connection side: a dictionary of "read" ("options",
// "value", "selected" or "text"), "controlId", "row" and "value".
inline const QXString<char>* rowReadToken() {
    return UniqueString::Get("listRowRead");
}

// Has the main thread read rows of the list box `controlId` and waits for its answer; null when the list box
// or the row is gone (or no value matched), or the server shuts down. Never called with the manager's mutex
// held: the main thread takes it to look the list box up.
inline IVariant readRows(WebDriver& driver, const char* read, uint32_t controlId, uint32_t row,
                         const Text& value) {
    VDictionary request;
    request["read"] = IVariant(read);
    request["controlId"] = IVariant(controlId);
    request["row"] = IVariant(row);
    request["value"] = IVariant(value);
    return driver.postAndWait(rowReadToken(), IVariant(request));
}

} // namespace webdrivercommands
