// The requests of the automation server after the request line and the headers were read: the route table,
// finding elements by name and list rows, pointer and button commands, element actions and queries, the
// desktop scene's title, running script code, the internal requests, the replies that report runtime events,
// and the commands that run on the main thread (HandleThreadMessage).
//
// The connection side only looks elements up (under the automation manager's mutex, which it holds for as
// long as it reads a record) and posts thread messages of class "WebDriver"; every change to controls, every
// input event and every script call happens on the main thread. A list box's rows change on the main thread
// without that mutex (scripts add and remove rows, the learner picks one), so the requests that read rows
// ("execute" too) wait for the main thread's answer (WebDriver::postAndWait), the mutex released meanwhile.
#include "AppFramework/Communication/Automation/WebDriverCommands.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "AppFramework/Communication/Api/IAutomationMgr.h"
#include "AppFramework/Communication/Automation/AutomationMgrControls.h"
#include "AppFramework/Communication/Automation/JsonValue.h"
#include "AppFramework/Communication/Automation/WebDriver.h"
#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/TheRuntime.h"
#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "AppFramework/Text/TRow.h"
#include "AppFramework/UI/ListBox/UIListBox.h"
#include "Interp/Api/ScriptObjects.h"
#include "Supervisor/Api/LoginSupervisor.h"
#include "Supervisor/Api/SupervisorCalls.h"
#include "Utils/Files/AtomicFileWriter.h"
#include "Utils/Files/IDir.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/OS.h"
#include "Utils/Text/StringConversion.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/VDictionary.h"

uint32_t WebDriverCommands::controlIdOf(const Text& elementId) {
    const size_t dash = elementId.find('-');
    const Text head = dash == Text::npos ? elementId : Text(elementId.substr(0, dash));
    return uint32_t(IVariant(head).toInt32());
}

uint32_t WebDriverCommands::rowOf(const Text& elementId) {
    const size_t dash = elementId.find('-');
    return uint32_t(IVariant(dash == Text::npos ? elementId : Text(elementId.substr(dash + 1))).toInt32());
}

void WebDriverCommands::createVariant(const Text& text, std::vector<IVariant>& params) {
    if (text.find('"') != Text::npos) {
        params.emplace_back(text.size() >= 2 ? Text(text.substr(1, text.size() - 2)) : Text());
        return;
    }
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    params.emplace_back(int32_t(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value));
}

void WebDriverCommands::parseParmsFromString(const Text& text, std::vector<IVariant>& params) {
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        if (comma == Text::npos) {
            createVariant(Text(text.substr(start)), params);
            return;
        }
        size_t split = comma;
        const size_t quote = text.find('"', start);
        if (quote != Text::npos && quote < comma) {
            const size_t closing = text.find('"', quote + 1);
            if (closing != Text::npos && closing > comma) {
                split = text.find(',', closing + 1);
                if (split == Text::npos) {
                    createVariant(Text(text.substr(start)), params);
                    return;
                }
            }
        }
        createVariant(Text(text.substr(start, split - start)), params);
        start = split + 1;
    }
}

bool WebDriverCommands::splitScriptCall(const Text& text, ScriptCall& call) {
    const size_t open = text.find('(');
    if (open == Text::npos)
        return false;
    const size_t dot = text.rfind('.', open);
    if (dot == Text::npos)
        return false;
    call.className = text.substr(0, dot);
    call.method = text.substr(dot + 1, open - dot - 1);
    call.parameters = text.size() > open + 1 ? Text(text.substr(open + 1, text.size() - open - 2)) : Text();
    return true;
}

void WebDriverCommands::splitScriptError(const Text& text, Text& message, std::vector<StackFrame>& frames) {
    static const Text kCallStack("CallStack:");
    const size_t mark = text.find(kCallStack);
    if (mark == Text::npos) {
        message = text;
        return;
    }
    message = text.substr(0, mark);
    size_t pos = mark + kCallStack.size();
    // The line end after "CallStack:".
    if (pos < text.size() && text[pos] == '\r')
        ++pos;
    if (pos < text.size() && text[pos] == '\n')
        ++pos;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == Text::npos)
            end = text.size();
        Text line(text.substr(pos, end - pos));
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        pos = end + 1;
        if (line.empty())
            continue;
        StackFrame frame;
        const size_t dot = line.rfind('.');
        const size_t space = line.rfind(' ');
        if (dot != Text::npos) {
            frame.className = line.substr(0, dot);
            frame.methodName = space != Text::npos && space > dot
                                   ? Text(line.substr(dot + 1, space - dot - 1))
                                   : Text(line.substr(dot + 1));
        }
        frame.fileName = space != Text::npos ? Text(line.substr(space + 1)) : line;
        frames.push_back(std::move(frame));
    }
}

namespace webdrivercommands {

using Text = QXString<char>;

const char* const kClass = "WebDriver";
const char* const kCategory = "RT";

void logError(const char* function, const char* text) {
    QX_LOG(AppLog::kError, kCategory, kClass, function, text);
}

bool containsCaseBlind(const Text& text, const char* what) {
    return text.contains(Text(what), Text::kIgnoreCase);
}

// A parsed request body, freed with it.
struct ParsedBody {
    explicit ParsedBody(const Text& body) {
        if (!body.empty())
            m_root = json_parse(body.c_str(), body.size());
    }
    ~ParsedBody() {
        if (m_root != nullptr)
            json_value_free(m_root);
    }
    ParsedBody(const ParsedBody&) = delete;
    ParsedBody& operator=(const ParsedBody&) = delete;

    unsigned members() const {
        return m_root != nullptr && m_root->type == json_object ? m_root->u.object.length : 0;
    }
    // The member at `index` when the body is an object that has it; null otherwise.
    const json_value* member(unsigned index) const {
        return index < members() ? m_root->u.object.values[index].value : nullptr;
    }
    Text memberName(unsigned index) const {
        return index < members()
                   ? Text(m_root->u.object.values[index].name, m_root->u.object.values[index].name_length)
                   : Text();
    }
    bool string(unsigned index, Text& out) const { return stringOf(member(index), out); }
    bool integer(unsigned index, int32_t& out) const {
        const json_value* value = member(index);
        if (value == nullptr || value->type != json_integer)
            return false;
        const json_int_t v = value->u.integer;
        out = int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
        return true;
    }
    static bool stringOf(const json_value* value, Text& out) {
        if (value == nullptr || value->type != json_string)
            return false;
        out.assign(value->u.string.ptr, value->u.string.length);
        return true;
    }

    json_value* m_root = nullptr;
};

// Reply trees.
json_value* str(const Text& text) {
    return json_string_new(text.c_str());
}

json_value* object() {
    return json_object_new(0);
}

void push(json_value* object, const char* name, json_value* value) {
    if (json_object_push(object, name, value) == nullptr)
        json_builder_free(value);
}

json_value* elementObject(const Text& id) {
    json_value* element = object();
    push(element, "ELEMENT", str(id));
    return element;
}

// The array of {"ELEMENT": ID} of a comma-terminated list of IDs (empty pieces left out).
json_value* elementArray(const Text& list) {
    json_value* array = json_array_new(0);
    size_t start = 0;
    while (start < list.size()) {
        size_t comma = list.find(',', start);
        if (comma == Text::npos)
            comma = list.size();
        if (comma > start) {
            json_value* element = elementObject(Text(list.substr(start, comma - start)));
            if (json_array_push(array, element) == nullptr)
                json_builder_free(element);
        }
        start = comma + 1;
    }
    return array;
}

// The list box behind a button element, or null.
UIListBox* listBoxOf(IAutomationMgr::InteractableButton* button) {
    if (button == nullptr)
        return nullptr;
    IAutomationMgr::InteractableListBox* listBox = button->GetListBoxInterface();
    return listBox != nullptr ? dynamic_cast<UIListBox*>(listBox->m_node) : nullptr;
}

// Appends an input event of the main thread to the runtime's queue, as the user's own input is.
void postInputEvent(tEventType type, int32_t x, int32_t y) {
    IRuntime* runtime = theRuntime;
    if (runtime == nullptr || runtime->IsBeingDestroyed())
        return;
    runtime->GetEventQueue().HandleEvent(new IEvent(type, IEvent::kSubtypeMouse, 1, 0, false, x, y));
}

ISceneGraph* desktopScene() {
    IRuntime* runtime = theRuntime;
    return runtime != nullptr ? runtime->GetDesktopScene() : nullptr;
}

void reply(WebDriver& driver, Connection* connection, json_value* root, const char* status) {
    driver.sendHttpResponse(connection, driver.jsonBuilderEvaluateAndFree(root), Text(status));
}

// The reply to a find: status 0 with the elements found (one element object, or an array of them), 7 when the
// list is empty or "0".
void replyFound(WebDriver& driver, Connection* connection, const Text& session, const Text& found,
                bool single) {
    const bool any = !found.empty() && found != "0";
    json_value* root = object();
    push(root, "sessionId", str(session));
    push(root, "status", json_integer_new(any ? 0 : 7));
    if (any)
        push(root, "value", single ? elementObject(found) : elementArray(found));
    reply(driver, connection, root, "200 OK");
}

const QXString<char>* addressWaitToken() {
    static const QXString<char>* const name = UniqueString::Get("clickWithReturnWait");
    return name;
}

// The main thread's reads of a list box's rows for the connection side: a dictionary of "read" ("options",
// "value", "selected" or "text"), "controlId", "row" and "value".
const QXString<char>* rowReadToken() {
    static const QXString<char>* const name = UniqueString::Get("listRowRead");
    return name;
}

// Has the main thread read rows of the list box `controlId` and waits for its answer; null when the list box
// is gone (or no value matched), or the server shuts down. Never called with the manager's mutex held: the
// main thread takes it to look the list box up.
IVariant readRows(WebDriver& driver, const char* read, uint32_t controlId, uint32_t row, const Text& value) {
    VDictionary request;
    request["read"] = IVariant(read);
    request["controlId"] = IVariant(controlId);
    request["row"] = IVariant(row);
    request["value"] = IVariant(value);
    return driver.postAndWait(rowReadToken(), IVariant(request));
}

// The main thread's side of readRows.
IVariant readRowsNow(const IVariant& parameter) {
    const CountedPointer<VDictionary> request = parameter.toVDictionary();
    const auto field = [&](const char* key) {
        const auto it = request->find(key);
        return it != request->end() ? it->second : IVariant();
    };
    const Text read = field("read").toString();
    const uint32_t controlId = uint32_t(field("controlId").toInt32());
    IAutomationMgr& automation = IAutomationMgr::installed();
    if (read == "options")
        return IVariant(automation.FindOptionsById(controlId));
    if (read == "value") {
        Text found;
        return automation.FindOptionsByValue(controlId, field("value").toString(), found) ? IVariant(found)
                                                                                          : IVariant();
    }
    QX::MutexLock hold(automation.GetMutex());
    const UIListBox* listBox = listBoxOf(automation.FindButton(controlId));
    if (listBox == nullptr)
        return IVariant();
    const uint32_t row = uint32_t(field("row").toInt32());
    if (read == "selected")
        return IVariant(int64_t(row) == listBox->GetSelectedRow());
    QXString<wchar_t> wide;
    listBox->GetCell(row, 0, wide);
    return IVariant(StringConversion::WideToStr(wide, 65001));
}

WebDriverCommands g_commands;

} // namespace webdrivercommands

bool WebDriverCommands::valueTextOf(const Text& bodyText, Text& text) {
    const webdrivercommands::ParsedBody body(bodyText);
    text.clear();
    if (body.memberName(0) == "value" && body.string(1, text))
        return true;
    // The keys of the array, all of them: the wire protocol's clients send one string per key or one for the
    // whole text.
    const json_value* array = body.member(body.memberName(0) == "value" ? 0 : 1);
    if (array == nullptr || array->type != json_array || array->u.array.length == 0)
        return false;
    for (unsigned i = 0; i < array->u.array.length; ++i) {
        Text key;
        if (!webdrivercommands::ParsedBody::stringOf(array->u.array.values[i], key)) {
            text.clear();
            return false;
        }
        text += key;
    }
    return true;
}

namespace wdc = webdrivercommands;

void WebDriverCommands::install() {
    WebDriver::installCommands(&wdc::g_commands);
}

// --- Routing ---

bool WebDriverCommands::handleSessionRequest(WebDriver& driver, Connection* connection,
                                             const std::vector<Text>& pieces, HttpRequest& request) {
    IRuntime* runtime = theRuntime;
    if (runtime == nullptr || runtime->IsBeingDestroyed())
        return false;
    if (pieces.size() == 2)
        return driver.handleNewSession(connection);
    if (pieces.size() < 4)
        return false;
    const Text& session = pieces[2];
    IAutomationMgr& automation = IAutomationMgr::installed();
    IAutomationMgr::RuntimeEvent event;
    if (automation.FindRuntimeEvent(IAutomationMgr::kScriptErrorEvent, event)) {
        handleScriptError(driver, connection, session, event);
        return true;
    }
    if (automation.FindRuntimeEvent(IAutomationMgr::kURLOpenedEvent, event)) {
        handleURLOpened(driver, connection, session, event);
        return true;
    }
    if (pieces.size() == 4) {
        if (session != "1")
            return false;
        const Text& what = pieces[3];
        if (what == "element")
            return handleFindElement(driver, connection, session, request, 1);
        if (what == "elements")
            return handleFindElement(driver, connection, session, request, 2);
        if (what == "moveto")
            return handleMoveTo(driver, connection, session, request);
        if (what == "buttondown" || what == "buttonup")
            return handleButton(driver, connection, session, what == "buttondown");
        if (what == "click" || what == "doubleclick")
            return handleElementAction(driver, connection, session, Text("0"), what, IVariant(VDictionary()),
                                       request);
        if (what == "title")
            return handleAction(driver, connection, session, what);
        if (what == "timeouts") {
            wdc::logError("handleSessionRequest", "Unimplemented timeouts session request");
            return false;
        }
        if (what == "execute" || what == "delete")
            return handleExecute(driver, connection, session, request);
        wdc::logError("handleSessionRequest", "Unknown 4 token session request");
        return false;
    }
    if (pieces.size() == 6) {
        if (pieces[3] != "element") {
            wdc::logError("handleSessionRequest", "Unknown 6 token session request");
            return false;
        }
        if (request.method == "POST") {
            if (pieces[5] == "elements")
                return handleElementsFromElement(driver, connection, session, pieces[4], pieces[5], request);
            return handleElementAction(driver, connection, session, pieces[4], pieces[5],
                                       IVariant(VDictionary()), request);
        }
        return handleElementQuery(driver, connection, session, pieces[4], pieces[5], request);
    }
    if (pieces.size() == 7 && pieces[3] == "element")
        return handleElementQuery(driver, connection, session, pieces[4], pieces[6], request);
    wdc::logError("handleSessionRequest", "Unrecognized session request tokens size");
    return false;
}

// --- Replies that report runtime events ---

void WebDriverCommands::handleScriptError(WebDriver& driver, Connection* connection, const Text& session,
                                          IAutomationMgr::RuntimeEvent event) {
    Text message;
    std::vector<StackFrame> frames;
    splitScriptError(event.m_text, message, frames);
    json_value* stack = json_array_new(0);
    for (const StackFrame& frame : frames) {
        json_value* entry = wdc::object();
        wdc::push(entry, "className", wdc::str(frame.className));
        wdc::push(entry, "methodName", wdc::str(frame.methodName));
        wdc::push(entry, "fileName", wdc::str(frame.fileName));
        if (json_array_push(stack, entry) == nullptr)
            json_builder_free(entry);
    }
    json_value* value = wdc::object();
    wdc::push(value, "stackTrace", stack);
    wdc::push(value, "error", wdc::str("Encountered a Script Error in the Runtime"));
    wdc::push(value, "message", wdc::str(message));
    json_value* root = wdc::object();
    wdc::push(root, "sessionId", wdc::str(session));
    wdc::push(root, "status", json_integer_new(9));
    wdc::push(root, "value", value);
    wdc::reply(driver, connection, root, "404 Not Found");
    IAutomationMgr::installed().ClearRuntimeEvents(IAutomationMgr::kScriptErrorEvent);
}

void WebDriverCommands::handleURLOpened(WebDriver& driver, Connection* connection, const Text& /*session*/,
                                        IAutomationMgr::RuntimeEvent event) {
    json_value* root = wdc::object();
    wdc::push(root, "url", wdc::str(event.m_text));
    wdc::reply(driver, connection, root, "404 Not Found");
    IAutomationMgr::installed().ClearRuntimeEvents(IAutomationMgr::kURLOpenedEvent);
}

// --- Finding elements ---

bool WebDriverCommands::findElementFromJson(HttpRequest& request, Text& result, int32_t mode) {
    const wdc::ParsedBody body(request.body);
    Text strategy, value;
    if (!body.string(0, strategy) || !body.string(1, value)) {
        // A body that does not say what to find finds nothing.
        result = "0";
        return true;
    }
    if (strategy == "css selector") {
        if (value == "html") {
            result = "0";
            return true;
        }
        const size_t first = value.find('"');
        const size_t last = value.rfind('"');
        if (first == Text::npos || last == first)
            return false;
        value = value.substr(first + 1, last - first - 1);
    } else if (strategy != "id") {
        wdc::logError("findElementFromJson", "Unknown find 'using' param");
        return false;
    }
    IAutomationMgr& automation = IAutomationMgr::installed();
    if (mode == 1) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%u", automation.FindControlIDByName(value));
        result = digits;
    } else {
        result = automation.FindControlIDsByName(value);
    }
    return true;
}

bool WebDriverCommands::handleFindElement(WebDriver& driver, Connection* connection, const Text& session,
                                          HttpRequest& request, int32_t mode) {
    Text result;
    if (!findElementFromJson(request, result, mode))
        return false;
    wdc::replyFound(driver, connection, session, result, mode == 1);
    return true;
}

bool WebDriverCommands::findElementsFromJson(WebDriver& driver, HttpRequest& request, Text& result,
                                             uint32_t parent) {
    const wdc::ParsedBody body(request.body);
    Text strategy, value;
    if (!body.string(1, strategy) || !body.string(2, value)) {
        result.clear();
        return true;
    }
    if ((strategy == "tag name" && value == "option") || strategy == "id") {
        result = wdc::readRows(driver, "options", parent, 0, Text()).toString();
        return true;
    }
    if (strategy == "tag name")
        return false;
    if (strategy == "xpath") {
        const size_t first = value.find('"');
        const size_t last = value.rfind('"');
        if (first == Text::npos || last == first)
            return false;
        const IVariant found =
            wdc::readRows(driver, "value", parent, 0, Text(value.substr(first + 1, last - first - 1)));
        if (found.isNull())
            return false;
        result = found.toString();
        return true;
    }
    wdc::logError("findElementsFromJson", "Unknown find 'using' param");
    return false;
}

bool WebDriverCommands::handleElementsFromElement(WebDriver& driver, Connection* connection,
                                                  const Text& session, const Text& elementId,
                                                  const Text& /*command*/, HttpRequest& request) {
    if (session != "1")
        return false;
    Text result;
    if (!findElementsFromJson(driver, request, result, controlIdOf(elementId)))
        return false;
    wdc::replyFound(driver, connection, session, result, false);
    return true;
}

// --- Pointer and buttons ---

bool WebDriverCommands::handleMoveTo(WebDriver& driver, Connection* connection, const Text& session,
                                     HttpRequest& request) {
    const wdc::ParsedBody body(request.body);
    Text elementId;
    int32_t yoffset = 0, xoffset = 0;
    const bool read = body.members() == 1
                          ? body.string(0, elementId)
                          : body.integer(0, yoffset) && body.integer(1, xoffset) && body.string(2, elementId);
    if (!read) {
        // Nothing to move to: the client learns so at once.
        json_value* root = wdc::object();
        wdc::push(root, "sessionId", wdc::str(session));
        wdc::push(root, "status", json_integer_new(7));
        wdc::reply(driver, connection, root, "200 OK");
        return true;
    }
    VDictionary move;
    move["controlId"] = IVariant(elementId);
    move["yoffset"] = IVariant(yoffset);
    move["xoffset"] = IVariant(xoffset);
    return handleElementAction(driver, connection, session, elementId, Text("moveto"), IVariant(move),
                               request);
}

bool WebDriverCommands::handleButton(WebDriver& driver, Connection* connection, const Text& session,
                                     bool down) {
    IThreadMessage::Post(WebDriver::GetMsgClass(), down ? driver.m_abuttondown : driver.m_abuttonup,
                         IVariant(0u));
    json_value* root = wdc::object();
    wdc::push(root, "sessionId", wdc::str(session));
    wdc::push(root, "status", json_integer_new(0));
    wdc::reply(driver, connection, root, "200 OK");
    return true;
}

// --- Element actions and queries ---

bool WebDriverCommands::handleElementAction(WebDriver& driver, Connection* connection, const Text& session,
                                            const Text& elementId, const Text& action,
                                            const IVariant& parameter, HttpRequest& request) {
    if (session != "1")
        return false;
    const uint32_t controlId = controlIdOf(elementId);
    IAutomationMgr& automation = IAutomationMgr::installed();
    bool hasButton = false, hasText = false;
    {
        QX::MutexLock hold(automation.GetMutex());
        hasButton = automation.FindButton(controlId) != nullptr;
        hasText = automation.FindTextEdit(controlId) != nullptr;
    }
    const QXString<char>* messageClass = WebDriver::GetMsgClass();
    json_value* root = wdc::object();
    if (action == "clear") {
        if (hasText)
            IThreadMessage::Post(messageClass, driver.m_clear, IVariant(controlId));
        else
            wdc::logError("handleElementAction", "Text control not found. (1)");
        wdc::push(root, "status", json_integer_new(hasText ? 0 : 7));
        wdc::push(root, "sessionId", wdc::str(session));
        wdc::push(root, "value", wdc::object());
    } else if (action == "value") {
        Text text;
        if (hasText) {
            const bool read = valueTextOf(request.body, text);
            if (read) {
                VDictionary entry;
                entry["controlId"] = IVariant(controlId);
                entry["value"] = IVariant(text);
                IThreadMessage::Post(messageClass, driver.m_value, IVariant(entry));
            } else {
                // No text to type: the client hears so instead of nothing happening silently.
                wdc::push(root, "status", json_integer_new(7));
            }
        } else {
            wdc::logError("handleElementAction", "Text control not found. (2)");
        }
        wdc::push(root, "sessionId", wdc::str(session));
        wdc::push(root, "value", wdc::object());
    } else if (action == "moveto") {
        if (hasButton)
            IThreadMessage::Post(messageClass, driver.m_moveto, parameter);
        else
            wdc::logError("handleElementAction", "Button (drag/drop) not found.");
        wdc::push(root, "sessionId", wdc::str(session));
        wdc::push(root, "value", wdc::object());
    } else if (action == "click" || action == "doubleclick") {
        const IVariant target = !hasButton           ? IVariant(0u)
                                : isRowId(elementId) ? IVariant(elementId)
                                                     : IVariant(controlId);
        IThreadMessage::Post(messageClass, action == "click" ? driver.m_click : driver.m_doubleclick, target);
        wdc::push(root, "sessionId", wdc::str(session));
        wdc::push(root, "value", wdc::object());
    } else {
        json_builder_free(root);
        wdc::logError("handleElementAction", "Action not recognized");
        return false;
    }
    wdc::reply(driver, connection, root, "200 OK");
    return true;
}

bool WebDriverCommands::handleElementQuery(WebDriver& driver, Connection* connection, const Text& session,
                                           const Text& elementId, const Text& query,
                                           HttpRequest& /*request*/) {
    if (session != "1")
        return false;
    const uint32_t controlId = controlIdOf(elementId);
    const uint32_t row = rowOf(elementId);
    IAutomationMgr& automation = IAutomationMgr::installed();
    bool ok = false;
    bool readsRows = false;
    json_value* value = nullptr;
    {
        // The records are read while the rebuild cannot replace them; the rows, on the main thread below.
        QX::MutexLock hold(automation.GetMutex());
        IAutomationMgr::InteractableButton* button = automation.FindButton(controlId);
        IAutomationMgr::InteractableTextEdit* textEdit = automation.FindTextEdit(controlId);
        UIListBox* listBox = wdc::listBoxOf(button);
        if (query == "displayed") {
            ok = button != nullptr || textEdit != nullptr;
            value = json_boolean_new(ok);
        } else if (query == "multiple") {
            ok = listBox != nullptr;
            value = json_boolean_new(0);
        } else if (query == "index") {
            ok = listBox != nullptr;
            value = json_integer_new(row);
        } else if (query == "name") {
            ok = listBox != nullptr;
            value = wdc::str(ok ? "select" : "");
        } else if (query == "selected" || query == "text") {
            readsRows = listBox != nullptr;
            ok = readsRows || (query == "text" && textEdit != nullptr);
            if (!readsRows)
                value =
                    query == "selected"
                        ? json_boolean_new(0)
                        : wdc::str(textEdit != nullptr ? StringConversion::WideToStr(textEdit->m_text, 65001)
                                                       : Text());
        } else {
            wdc::logError("handleElementQuery", "Query not recognized");
            return false;
        }
    }
    if (readsRows) {
        const IVariant answer = wdc::readRows(driver, query.c_str(), controlId, row, Text());
        ok = !answer.isNull();
        value = query == "selected" ? json_boolean_new(ok && answer.toBool())
                                    : wdc::str(ok ? answer.toString() : Text());
    }
    json_value* root = wdc::object();
    wdc::push(root, "status", json_integer_new(ok ? 0 : 7));
    wdc::push(root, "value", value);
    wdc::push(root, "sessionId", wdc::str(session));
    wdc::reply(driver, connection, root, "200 OK");
    return true;
}

bool WebDriverCommands::handleAction(WebDriver& driver, Connection* connection, const Text& session,
                                     const Text& action) {
    if (session != "1" || action != "title") {
        if (action != "title")
            wdc::logError("handleAction", "Action not recognized");
        return false;
    }
    ISceneGraph* scene = wdc::desktopScene();
    Text name;
    bool active = false;
    if (scene != nullptr) {
        active = scene->IsActive();
        name = (scene->GetProject() != nullptr ? *scene->GetProject() : Text()) + "." +
               (scene->GetName() != nullptr ? *scene->GetName() : Text());
    }
    json_value* root = wdc::object();
    wdc::push(root, "status", json_integer_new(active ? 0 : 7));
    wdc::push(root, "value", wdc::str(name));
    wdc::push(root, "sessionId", wdc::str(session));
    wdc::reply(driver, connection, root, "200 OK");
    return true;
}

// --- Script code ---

bool WebDriverCommands::handleExecute(WebDriver& driver, Connection* connection, const Text& session,
                                      HttpRequest& request) {
    if (session != "1")
        return false;
    const wdc::ParsedBody body(request.body);
    Text script;
    IVariant result;
    if (body.string(0, script))
        result = driver.postAndWait(driver.m_executekex, IVariant(script));
    const bool noResult = result.isNull();
    json_value* root = wdc::object();
    wdc::push(root, "status", json_integer_new(noResult && wdc::containsCaseBlind(script, "return") ? 7 : 0));
    wdc::push(root, "value", wdc::str(noResult ? Text() : result.toString()));
    wdc::push(root, "sessionId", wdc::str(session));
    wdc::reply(driver, connection, root, "200 OK");
    return true;
}

bool WebDriverCommands::handleInternalRequest(WebDriver& driver, const QXString<char>* method,
                                              const std::vector<IVariant>& params) {
    IAutomationMgr& automation = IAutomationMgr::installed();
    if (method == driver.m_recordClass)
        return params.size() >= 2 &&
               automation.SetRecordClassName(params[0].toString(), params[1].toString());
    if (method == driver.m_runSdf)
        return params.size() >= 3 && runSdf(params[0].toString(), params[1].toString(), params[2].toString());
    if (method == driver.m_clickWithReturn) {
        if (params.empty())
            return false;
        const uint32_t controlId = automation.FindControlIDByName(params[0].toString());
        bool hasButton = false;
        {
            QX::MutexLock hold(automation.GetMutex());
            hasButton = controlId != 0 && automation.FindButton(controlId) != nullptr;
        }
        if (hasButton)
            IThreadMessage::Post(WebDriver::GetMsgClass(), driver.m_click, IVariant(controlId));
        return hasButton;
    }
    return false;
}

// The routing definition is written to "cache" of the application's caches under the file name's last
// component, then its section is added to the logged-in learner's schedule as a start node. A name that could
// climb out of that folder is refused.
bool WebDriverCommands::runSdf(const Text& file, const Text& section, const Text& definition) {
    const size_t slash = file.rfind('\\');
    const Text name = slash == Text::npos ? file : Text(file.substr(slash + 1));
    if (name.empty() || name == "." || name.find("..") != Text::npos || name.find('/') != Text::npos ||
        name.find('\0') != Text::npos) {
        QX_LOG(AppLog::kError, wdc::kCategory, wdc::kClass, "runSdf", "Refusing file name: " << name);
        return false;
    }
    Text folder;
    OS_GetSystemAppCacheDir(folder);
    folder += "/cache";
    const Text path = folder + "/" + name;
    if (!IDir::makeDir(folder) || !AtomicFileWriter::replace(path, definition))
        return false;
    const int32_t user = supapi::SupervisorCalls::loggedInOid();
    std::shared_ptr<supapi::LearnerSupervisor> learner = supapi::LoginSupervisor::installed().instance();
    return user >= 0 && learner && learner->addStartFromRoutingFile(path, section, uint32_t(user));
}

IVariant WebDriverCommands::runScriptText(WebDriver& driver, const Text& script, bool& awaitsAddress) {
    awaitsAddress = false;
    Text text = script;
    const bool wantReturn = wdc::containsCaseBlind(text, "return ");
    if (wantReturn)
        text = text.substr(text.find(' ') + 1);
    std::vector<IVariant> params;
    if (wdc::containsCaseBlind(text, "runSdf") || wdc::containsCaseBlind(text, "clickWithReturn")) {
        const size_t start = text.find_first_of(")\"");
        const Text parameters = start != Text::npos && start + 1 < text.size()
                                    ? Text(text.substr(start, text.size() - 1 - start))
                                    : Text();
        if (parameters.empty())
            return IVariant();
        parseParmsFromString(parameters, params);
        const bool clickRequest = !wdc::containsCaseBlind(text, "runSdf");
        const bool done =
            handleInternalRequest(driver, clickRequest ? driver.m_clickWithReturn : driver.m_runSdf, params);
        awaitsAddress = done && clickRequest;
        // The result slot was emptied when the request began to wait.
        return IVariant();
    }
    ISceneGraph* scene = wdc::desktopScene();
    const int scriptObject = scene != nullptr ? scene->GetScriptObject() : 0;
    ScriptObjects& machine = ScriptObjects::installed();
    ScriptCall call;
    if (text.find(')') != Text::npos && text.find('.') != Text::npos && splitScriptCall(text, call)) {
        if (!call.parameters.empty())
            parseParmsFromString(call.parameters, params);
        if (call.className == "WebDriver")
            return IVariant(handleInternalRequest(driver, UniqueString::Get(call.method), params));
        const int target = scriptObject != 0 ? machine.GetFieldReference(unsigned(scriptObject),
                                                                         UniqueString::Get(call.className))
                                             : 0;
        if (target != 0)
            return machine.InvokeMethod(target, UniqueString::Get(call.method), params, wantReturn);
        return machine.InvokeStaticMethod(UniqueString::Get(call.className), UniqueString::Get(call.method),
                                          params, wantReturn);
    }
    if (text.find(')') != Text::npos) {
        const size_t open = text.find('(');
        const Text name = text.substr(0, open == Text::npos ? text.find(')') : open);
        if (open != Text::npos && text.size() > open + 2)
            parseParmsFromString(Text(text.substr(open + 1, text.size() - open - 2)), params);
        return scene != nullptr ? scene->InvokeNodeMethodWithParams(name, params) : IVariant();
    }
    if (scriptObject == 0)
        return IVariant();
    return IVariant(machine.GetVariantFieldValue(unsigned(scriptObject), text).toString());
}

// --- Main-thread commands ---

void WebDriverCommands::runExecuteKex(WebDriver& driver, const IVariant& parameter) {
    // The request that waits for this script's result (0 when none does): every answer below names it.
    const WebDriver::Ticket request = driver.runningRequest();
    IVariant result;
    bool awaitsAddress = false;
    try {
        result = runScriptText(driver, parameter.toString(), awaitsAddress);
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, wdc::kCategory, wdc::kClass, "HandleThreadMessage",
               "Script call failed: " << e.message());
        result = IVariant();
    }
    // A click that is to report the address it opens is answered when a script reports the address
    // (reportAddress from "passURLToWebDriver"); when the click could not even be made, the waiting
    // request is answered now, with nothing.
    if (!awaitsAddress) {
        driver.setReturnAndSignal(result, request);
        return;
    }
    driver.awaitAddress(request);
    VDictionary wait;
    wait["request"] = IVariant(request);
    wait["deadline"] = IVariant(OS_GetCurrentTime() + sm_addressWaitMs.load());
    IThreadMessage::Post(WebDriver::GetMsgClass(), wdc::addressWaitToken(), IVariant(wait));
}

void WebDriverCommands::runClear(const IVariant& parameter) {
    IAutomationMgr& automation = IAutomationMgr::installed();
    QX::MutexLock hold(automation.GetMutex());
    IAutomationMgr::InteractableTextEdit* edit = automation.FindTextEdit(uint32_t(parameter.toInt32()));
    if (edit == nullptr) {
        wdc::logError("HandleThreadMessage", "Text Edit not found. (1)");
        return;
    }
    QXString<wchar_t> empty;
    edit->SendKeys(empty);
}

void WebDriverCommands::runValue(const IVariant& parameter) {
    const CountedPointer<VDictionary> entry = parameter.toVDictionary();
    const auto id = entry->find("controlId");
    const auto value = entry->find("value");
    IAutomationMgr& automation = IAutomationMgr::installed();
    QX::MutexLock hold(automation.GetMutex());
    IAutomationMgr::InteractableTextEdit* edit =
        id != entry->end() ? automation.FindTextEdit(uint32_t(id->second.toInt32())) : nullptr;
    if (edit == nullptr) {
        wdc::logError("HandleThreadMessage", "Text Edit not found. (2)");
        return;
    }
    QXString<wchar_t> text = StringConversion::Utf8ToWide(
        value != entry->end() ? std::string(value->second.toString()) : std::string());
    edit->SendKeys(text);
}

void WebDriverCommands::runMoveTo(WebDriver& driver, const IVariant& parameter) {
    const CountedPointer<VDictionary> move = parameter.toVDictionary();
    const auto field = [&](const char* key) {
        const auto it = move->find(key);
        return it != move->end() ? it->second : IVariant();
    };
    const Text elementId = field("controlId").toString();
    int32_t x = 0, y = 0;
    {
        IAutomationMgr& automation = IAutomationMgr::installed();
        QX::MutexLock hold(automation.GetMutex());
        IAutomationMgr::InteractableButton* button = automation.FindButton(controlIdOf(elementId));
        if (button == nullptr) {
            wdc::logError("HandleThreadMessage", "Button not found.");
            return;
        }
        x = button->m_clickPt.x;
        y = button->m_clickPt.y;
        UIListBox* listBox = isRowId(elementId) ? wdc::listBoxOf(button) : nullptr;
        if (TRow* cell = listBox != nullptr ? listBox->getCell(rowOf(elementId), 0) : nullptr) {
            ITransform2d toCanvas;
            listBox->GetWorldToCanvasTransform(toCanvas, false);
            tPoint<float> location = cell->GetLocation();
            toCanvas.Transform(location);
            x = int32_t(location.x) + 1;
            y = int32_t(location.y) + 1;
        }
    }
    driver.setLastPosition(x + field("xoffset").toInt32(), y + field("yoffset").toInt32());
    wdc::postInputEvent(IEvent::kPointerMoved, driver.lastX(), driver.lastY());
}

void WebDriverCommands::runClick(WebDriver& driver, const IVariant& parameter, bool doubleClick) {
    IAutomationMgr& automation = IAutomationMgr::installed();
    int32_t x = driver.lastX(), y = driver.lastY();
    if (parameter.type() == IVariant::kString && isRowId(parameter.toString())) {
        const Text elementId = parameter.toString();
        QX::MutexLock hold(automation.GetMutex());
        IAutomationMgr::InteractableButton* button = automation.FindButton(controlIdOf(elementId));
        if (button == nullptr) {
            wdc::logError("HandleThreadMessage", "Button not found.");
            return;
        }
        UIListBox* listBox = wdc::listBoxOf(button);
        if (listBox == nullptr)
            return;
        const uint32_t row = rowOf(elementId);
        listBox->SelectItem(row);
        if (doubleClick) {
            if (TRow* cell = listBox->getCell(row, 0)) {
                const tPoint<float> location = cell->GetLocation();
                wdc::postInputEvent(IEvent::kMultiClickPressed, int32_t(location.x), int32_t(location.y));
            }
        }
        return;
    }
    const uint32_t controlId = uint32_t(parameter.toInt32());
    if (controlId != 0) {
        QX::MutexLock hold(automation.GetMutex());
        IAutomationMgr::InteractableButton* button = automation.FindButton(controlId);
        if (button == nullptr) {
            wdc::logError("HandleThreadMessage", "Button not found.");
            return;
        }
        x = button->m_clickPt.x;
        y = button->m_clickPt.y;
    }
    wdc::postInputEvent(IEvent::kPointerMoved, x, y);
    wdc::postInputEvent(IEvent::kButtonPressed, x, y);
    wdc::postInputEvent(IEvent::kButtonReleased, x, y);
    if (doubleClick) {
        wdc::postInputEvent(IEvent::kMultiClickPressed, x, y);
        wdc::postInputEvent(IEvent::kMultiClickReleased, x, y);
    }
}

void WebDriverCommands::runAddressWait(WebDriver& driver, const IVariant& parameter) {
    const CountedPointer<VDictionary> wait = parameter.toVDictionary();
    const auto field = [&](const char* key) {
        const auto it = wait->find(key);
        return it != wait->end() ? it->second : IVariant();
    };
    const auto request = WebDriver::Ticket(field("request").toInt64());
    // The address came (and with it the answer), or the server was stopped: the wait is over.
    if (!driver.isWaiting(request))
        return;
    if (OS_GetCurrentTime() >= field("deadline").toInt64()) {
        QX_LOG(AppLog::kWarning, wdc::kCategory, wdc::kClass, "HandleThreadMessage",
               "No address was reported after the click; the script is answered with no result");
        driver.setReturnAndSignal(IVariant(), request);
        return;
    }
    IThreadMessage::Post(WebDriver::GetMsgClass(), wdc::addressWaitToken(), parameter);
}

bool WebDriverCommands::runCommand(WebDriver& driver, const QXString<char>* command,
                                   const IVariant& parameter) {
    if (command == driver.m_executekex)
        runExecuteKex(driver, parameter);
    else if (command == driver.m_clear)
        runClear(parameter);
    else if (command == driver.m_value)
        runValue(parameter);
    else if (command == driver.m_moveto)
        runMoveTo(driver, parameter);
    else if (command == driver.m_abuttondown || command == driver.m_abuttonup)
        wdc::postInputEvent(command == driver.m_abuttondown ? IEvent::kButtonPressed
                                                            : IEvent::kButtonReleased,
                            driver.lastX(), driver.lastY());
    else if (command == driver.m_click || command == driver.m_doubleclick)
        runClick(driver, parameter, command == driver.m_doubleclick);
    else if (command == wdc::addressWaitToken())
        runAddressWait(driver, parameter);
    else if (command == wdc::rowReadToken())
        driver.setReturnAndSignal(wdc::readRowsNow(parameter), driver.runningRequest());
    else
        return false;
    return true;
}
