// The automation server's pointer and button commands, element actions and queries, the desktop scene's
// title, and the main-thread commands behind them.
//
// The connection side refuses an element ID that names no element on the screen before anything is posted
// (requireListed); the main thread looks the element up again when it runs the command, and does nothing for
// an element that went meanwhile. Typing and clearing wait for the main thread and answer with what it did;
// clicks, moves and buttons are answered at once and carried out in the order they were posted.
#include <algorithm>
#include <memory>

#include "AppFramework/Communication/Automation/WebDriverCommands.h"
#include "AppFramework/Communication/Automation/WebDriverKeys.h"
#include "AppFramework/Communication/Automation/WebDriverReplies.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "AppFramework/Text/TRow.h"
#include "Utils/Text/StringConversion.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Threads/Mutex.h"

namespace wdc = webdrivercommands;

namespace {

using Text = QXString<char>;

// The reply of an action carried out (or posted): "sessionId" and "value" {}, with "status" first for
// "clear".
void replyActionDone(WebDriver& driver, Connection* connection, const Text& session, bool withStatus) {
    json_value* root = wdc::object();
    if (withStatus)
        wdc::push(root, "status", json_integer_new(0));
    wdc::push(root, "sessionId", wdc::str(session));
    wdc::push(root, "value", wdc::object());
    wdc::reply(driver, connection, root, "200 OK");
}

// The main thread's outcome of a command (wdc::outcome) as the reply: success as `done`, a failure as the
// refusal it names.
template <class Done>
void replyOutcome(WebDriver& driver, Connection* connection, const Text& session, const IVariant& answer,
                  Done done) {
    if (answer.type() != IVariant::kDictionary) {
        // The server was stopped while the command waited.
        driver.sendErrorReply(connection, session, WebDriver::kUnknownError, "The program is ending.");
        return;
    }
    const CountedPointer<VDictionary> fields = answer.toVDictionary();
    const int32_t status = wdc::fieldOf(*fields, "status").toInt32();
    if (status == WebDriver::kSuccess)
        done();
    else
        driver.sendErrorReply(connection, session, status, wdc::fieldOf(*fields, "message").toString());
}

// The button a body names ("button": 0, the left one, or none); false with the refusal sent otherwise.
bool leftButtonOnly(WebDriver& driver, Connection* connection, const Text& session,
                    const wdc::ParsedBody& body) {
    int32_t button = 0;
    const wdc::ParsedBody::Read read = body.integer("button", button);
    if (read == wdc::ParsedBody::Read::kMissing || (read == wdc::ParsedBody::Read::kOk && button == 0))
        return true;
    wdc::replyBadBody(driver, connection, session,
                      read == wdc::ParsedBody::Read::kWrongType
                          ? Text("The body's member \"button\" is no integer.")
                          : Text("The server presses the left button (0) only."));
    return false;
}

// Why the element of a control ID is not there for a command the main thread runs now.
IVariant goneOutcome(uint32_t controlId) {
    const bool gone = IAutomationMgr::installed().StateOfControl(controlId) == IAutomationMgr::kControlGone;
    return wdc::outcome(gone ? WebDriver::kStaleElement : WebDriver::kNoSuchElement,
                        "The element " + Text(std::to_string(controlId)) +
                            (gone ? " has gone from the screen." : " is not on the screen now."));
}

// The centre of a record's control on the canvas; false when it has no canvas rectangle.
bool canvasCentreOf(const IAutomationMgr::ControlBase& record, int32_t& x, int32_t& y) {
    tRect<int> canvas;
    if (!record.GetCanvasRect(canvas))
        return false;
    x = int32_t((int64_t(canvas.left) + canvas.right) / 2);
    y = int32_t((int64_t(canvas.top) + canvas.bottom) / 2);
    return true;
}

// Sends the steps to the edit of `controlId`, one input event after another, looking the edit up again before
// each (a key may change the screen: Enter may end the scene); the outcome.
IVariant deliverKeySteps(uint32_t controlId, const std::vector<webdriverkeys::KeyStep>& steps) {
    IAutomationMgr& automation = IAutomationMgr::installed();
    ISceneGNode* node = nullptr;
    {
        QX::MutexLock hold(automation.GetMutex());
        IAutomationMgr::InteractableTextEdit* edit = automation.FindTextEdit(controlId);
        if (edit == nullptr)
            return goneOutcome(controlId);
        node = edit->GetNode();
        edit->PrepareForKeys();
    }
    for (const webdriverkeys::KeyStep& step : steps) {
        {
            QX::MutexLock hold(automation.GetMutex());
            IAutomationMgr::InteractableTextEdit* edit = automation.FindTextEdit(controlId);
            if (edit == nullptr || edit->GetNode() != node)
                return goneOutcome(controlId);
        }
        const tEventType type = step.kind == webdriverkeys::KeyStep::kCharacter ? IEvent::kKeyboardChar
                                : step.kind == webdriverkeys::KeyStep::kPress   ? IEvent::kButtonPressed
                                                                                : IEvent::kButtonReleased;
        IEvent event(type, IEvent::kSubtypeKeyboard, step.key, step.modifiers, false, 0, 0);
        event.m_hardwareEvent = false;
        node->HandleEvent(&event);
    }
    QX::MutexLock hold(automation.GetMutex());
    if (IAutomationMgr::InteractableTextEdit* edit = automation.FindTextEdit(controlId);
        edit != nullptr && edit->GetNode() == node)
        edit->RefreshText();
    return wdc::outcome(WebDriver::kSuccess);
}

} // namespace

// --- Pointer and buttons ---

bool WebDriverCommands::handleMoveTo(WebDriver& driver, Connection* connection, const Text& session,
                                     HttpRequest& request) {
    using Read = wdc::ParsedBody::Read;
    const wdc::ParsedBody body(request.body);
    if (wdc::refusedBody(driver, connection, session, body))
        return true;
    Text elementId;
    int32_t xoffset = 0, yoffset = 0;
    const Read element = body.string("element", elementId);
    const Read x = body.integer("xoffset", xoffset);
    const Read y = body.integer("yoffset", yoffset);
    if (element == Read::kWrongType) {
        wdc::replyMember(driver, connection, session, element, "element", "string");
        return true;
    }
    for (const auto& [read, name] : {std::pair{x, "xoffset"}, std::pair{y, "yoffset"}}) {
        if (read == Read::kWrongType) {
            wdc::replyMember(driver, connection, session, read, name, "integer");
            return true;
        }
    }
    const bool offsets = x == Read::kOk || y == Read::kOk;
    if (element == Read::kMissing && !offsets) {
        wdc::replyBadBody(driver, connection, session,
                          "A move needs an \"element\", offsets (\"xoffset\", \"yoffset\"), or both.");
        return true;
    }
    VDictionary move;
    move["controlId"] = IVariant(elementId);
    move["offsets"] = IVariant(offsets);
    move["yoffset"] = IVariant(yoffset);
    move["xoffset"] = IVariant(xoffset);
    if (element == Read::kMissing) {
        // Relative to where the pointer is.
        IThreadMessage::Post(WebDriver::GetMsgClass(), driver.m_moveto, IVariant(move));
        replyActionDone(driver, connection, session, false);
        return true;
    }
    return handleElementAction(driver, connection, session, elementId, Text("moveto"), IVariant(move),
                               request);
}

bool WebDriverCommands::handleButton(WebDriver& driver, Connection* connection, const Text& session,
                                     bool down, HttpRequest& request) {
    const wdc::ParsedBody body(request.body);
    if (wdc::refusedBody(driver, connection, session, body) ||
        !leftButtonOnly(driver, connection, session, body))
        return true;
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
    const bool atPointer = elementId == "0" && (action == "click" || action == "doubleclick") &&
                           request.path.find("/element/") == Text::npos;
    if (action != "clear" && action != "value" && action != "moveto" && action != "click" &&
        action != "doubleclick") {
        wdc::logError("handleElementAction", "Action not recognized");
        driver.sendUnknownCommand(connection, session, request);
        return true;
    }
    const wdc::ParsedBody body(request.body);
    if (wdc::refusedBody(driver, connection, session, body))
        return true;
    const QXString<char>* messageClass = WebDriver::GetMsgClass();
    const QXString<char>* clickCommand = action == "click" ? driver.m_click : driver.m_doubleclick;
    if (atPointer) {
        // The session's own click: where the pointer is.
        if (!leftButtonOnly(driver, connection, session, body))
            return true;
        IThreadMessage::Post(messageClass, clickCommand, IVariant(0u));
        replyActionDone(driver, connection, session, false);
        return true;
    }
    if (!wdc::requireListed(driver, connection, session, elementId))
        return true;
    const uint32_t controlId = controlIdOf(elementId);
    IAutomationMgr& automation = IAutomationMgr::installed();
    bool hasButton = false, hasText = false;
    {
        QX::MutexLock hold(automation.GetMutex());
        hasButton = automation.FindButton(controlId) != nullptr;
        hasText = automation.FindTextEdit(controlId) != nullptr;
    }
    if (action == "clear" || action == "value") {
        if (!hasText) {
            wdc::logError("handleElementAction",
                          action == "clear" ? "Text control not found. (1)" : "Text control not found. (2)");
            json_value* root = wdc::object();
            wdc::push(root, "status", json_integer_new(WebDriver::kNoSuchElement));
            wdc::push(root, "sessionId", wdc::str(session));
            json_value* value = wdc::object();
            wdc::push(value, "message", wdc::str("The element " + wdc::shown(elementId) + " takes no text."));
            wdc::push(root, "value", value);
            wdc::reply(driver, connection, root, "200 OK");
            return true;
        }
        IVariant answer;
        if (action == "clear") {
            answer = driver.postAndWait(driver.m_clear, IVariant(controlId));
        } else {
            Text text;
            if (!valueTextOf(request.body, text)) {
                wdc::replyBadBody(driver, connection, session,
                                  "The body holds no keys to type: \"value\" is to be an array of strings.");
                return true;
            }
            VDictionary entry;
            entry["controlId"] = IVariant(controlId);
            entry["value"] = IVariant(text);
            answer = driver.postAndWait(driver.m_value, IVariant(entry));
        }
        replyOutcome(driver, connection, session, answer,
                     [&] { replyActionDone(driver, connection, session, action == "clear"); });
        return true;
    }
    if (action == "moveto") {
        IThreadMessage::Post(messageClass, driver.m_moveto, parameter);
        replyActionDone(driver, connection, session, false);
        return true;
    }
    // A click on a button, on a row of a list box, or on a text element (at its centre).
    const IVariant target = hasButton && isRowId(elementId) ? IVariant(elementId) : IVariant(controlId);
    (void)hasText;
    IThreadMessage::Post(messageClass, clickCommand, target);
    replyActionDone(driver, connection, session, false);
    return true;
}

bool WebDriverCommands::handleElementQuery(WebDriver& driver, Connection* connection, const Text& session,
                                           const Text& elementId, const Text& query, HttpRequest& request) {
    static const char* const kQueries[] = {"displayed", "multiple", "index", "name", "selected", "text"};
    if (std::none_of(std::begin(kQueries), std::end(kQueries), [&](const char* q) { return query == q; })) {
        wdc::logError("handleElementQuery", "Query not recognized");
        driver.sendUnknownCommand(connection, session, request);
        return true;
    }
    if (!wdc::requireListed(driver, connection, session, elementId))
        return true;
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
        } else {
            readsRows = listBox != nullptr;
            ok = readsRows || (query == "text" && textEdit != nullptr);
            if (!readsRows)
                value =
                    query == "selected"
                        ? json_boolean_new(0)
                        : wdc::str(textEdit != nullptr ? StringConversion::WideToStr(textEdit->m_text, 65001)
                                                       : Text());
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
    if (action != "title") {
        wdc::logError("handleAction", "Action not recognized");
        driver.sendErrorReply(connection, session, WebDriver::kUnknownCommand,
                              "Unknown command: " + wdc::shown(action) + ".");
        return true;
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

// --- Main-thread commands ---

IVariant WebDriverCommands::runClear(const IVariant& parameter) {
    const auto controlId = uint32_t(parameter.toInt32());
    IAutomationMgr& automation = IAutomationMgr::installed();
    QX::MutexLock hold(automation.GetMutex());
    IAutomationMgr::InteractableTextEdit* edit = automation.FindTextEdit(controlId);
    if (edit == nullptr) {
        wdc::logError("HandleThreadMessage", "Text Edit not found. (1)");
        return goneOutcome(controlId);
    }
    QXString<wchar_t> empty;
    edit->SendKeys(empty);
    return wdc::outcome(WebDriver::kSuccess);
}

IVariant WebDriverCommands::runValue(const IVariant& parameter) {
    const CountedPointer<VDictionary> entry = parameter.toVDictionary();
    const auto controlId = uint32_t(wdc::fieldOf(*entry, "controlId").toInt32());
    QXString<wchar_t> text =
        StringConversion::Utf8ToWide(std::string(wdc::fieldOf(*entry, "value").toString()));
    IAutomationMgr& automation = IAutomationMgr::installed();
    bool takesKeys = false;
    {
        QX::MutexLock hold(automation.GetMutex());
        IAutomationMgr::InteractableTextEdit* edit = automation.FindTextEdit(controlId);
        if (edit == nullptr) {
            wdc::logError("HandleThreadMessage", "Text Edit not found. (2)");
            return goneOutcome(controlId);
        }
        // Text alone goes in as the edit's text.
        if (!webdriverkeys::hasKeyCodes(text)) {
            edit->SendKeys(text);
            return wdc::outcome(WebDriver::kSuccess);
        }
        takesKeys = edit->TakesKeyEvents();
        const std::vector<webdriverkeys::KeyStep> steps = webdriverkeys::stepsOf(text);
        if (!takesKeys) {
            // A text node takes characters, not keys.
            if (!webdriverkeys::onlyCharacters(steps)) {
                wchar_t named = 0;
                for (wchar_t c : text)
                    if (c >= 0xE000 && c <= 0xE05D && named == 0)
                        named = c;
                return wdc::outcome(WebDriver::kUnknownError,
                                    "The element " + Text(std::to_string(controlId)) +
                                        " is a text, not an edit: it takes no key " +
                                        webdriverkeys::keyName(named) + ". Nothing was typed.");
            }
            QXString<wchar_t> characters;
            for (const webdriverkeys::KeyStep& step : steps)
                characters += wchar_t(step.key);
            edit->SendKeys(characters);
            return wdc::outcome(WebDriver::kSuccess);
        }
    }
    // Keys go to the edit as the keyboard's events do, outside the manager's mutex: what they set off (a
    // scene's script, a new scene) may take it.
    return deliverKeySteps(controlId, webdriverkeys::stepsOf(text));
}

void WebDriverCommands::runMoveTo(WebDriver& driver, const IVariant& parameter) {
    const CountedPointer<VDictionary> move = parameter.toVDictionary();
    const Text elementId = wdc::fieldOf(*move, "controlId").toString();
    const bool offsets = wdc::fieldOf(*move, "offsets").toBool();
    const int32_t dx = wdc::fieldOf(*move, "xoffset").toInt32();
    const int32_t dy = wdc::fieldOf(*move, "yoffset").toInt32();
    int32_t x = driver.lastX(), y = driver.lastY();
    if (!elementId.empty()) {
        IAutomationMgr& automation = IAutomationMgr::installed();
        QX::MutexLock hold(automation.GetMutex());
        const uint32_t controlId = controlIdOf(elementId);
        IAutomationMgr::InteractableButton* button = automation.FindButton(controlId);
        IAutomationMgr::InteractableTextEdit* text =
            button == nullptr ? automation.FindTextEdit(controlId) : nullptr;
        const IAutomationMgr::ControlBase* record =
            button != nullptr ? static_cast<IAutomationMgr::ControlBase*>(button) : text;
        if (record == nullptr) {
            wdc::logError("HandleThreadMessage", "Button not found.");
            return;
        }
        UIListBox* listBox = isRowId(elementId) ? wdc::listBoxOf(button) : nullptr;
        tRect<int> canvas;
        if (TRow* cell = listBox != nullptr ? listBox->getCell(rowOf(elementId), 0) : nullptr) {
            ITransform2d toCanvas;
            listBox->GetWorldToCanvasTransform(toCanvas, false);
            tPoint<float> location = cell->GetLocation();
            toCanvas.Transform(location);
            x = int32_t(location.x) + 1;
            y = int32_t(location.y) + 1;
        } else if (offsets && record->GetCanvasRect(canvas)) {
            // Offsets count from the element's top left corner.
            x = canvas.left;
            y = canvas.top;
        } else if (button != nullptr) {
            x = button->m_clickPt.x;
            y = button->m_clickPt.y;
        } else if (!canvasCentreOf(*record, x, y)) {
            wdc::logError("HandleThreadMessage", "Button not found.");
            return;
        }
    }
    driver.setLastPosition(x + dx, y + dy);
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
        const uint32_t row = rowOf(elementId);
        if (listBox == nullptr || row >= listBox->GetNumberOfRows())
            return;
        listBox->SelectItem(row);
        if (doubleClick) {
            if (TRow* cell = listBox->getCell(row, 0)) {
                const tPoint<float> location = cell->GetLocation();
                wdc::postInputEvent(IEvent::kMultiClickPressed, int32_t(location.x), int32_t(location.y));
            }
        }
        return;
    }
    const auto controlId = uint32_t(parameter.toInt32());
    if (controlId != 0) {
        QX::MutexLock hold(automation.GetMutex());
        if (IAutomationMgr::InteractableButton* button = automation.FindButton(controlId)) {
            x = button->m_clickPt.x;
            y = button->m_clickPt.y;
        } else if (IAutomationMgr::InteractableTextEdit* text = automation.FindTextEdit(controlId);
                   text == nullptr || !canvasCentreOf(*text, x, y)) {
            // Gone since the click was asked for: nothing is pressed anywhere else.
            wdc::logError("HandleThreadMessage", "Button not found.");
            return;
        }
    }
    wdc::postInputEvent(IEvent::kPointerMoved, x, y);
    wdc::postInputEvent(IEvent::kButtonPressed, x, y);
    wdc::postInputEvent(IEvent::kButtonReleased, x, y);
    if (doubleClick) {
        wdc::postInputEvent(IEvent::kMultiClickPressed, x, y);
        wdc::postInputEvent(IEvent::kMultiClickReleased, x, y);
    }
}

namespace {

// The main thread's side of readRows: null when the list box or the row is gone, or no row matched.
IVariant readRowsNow(const IVariant& parameter) {
    const CountedPointer<VDictionary> request = parameter.toVDictionary();
    const Text read = wdc::fieldOf(*request, "read").toString();
    const auto controlId = uint32_t(wdc::fieldOf(*request, "controlId").toInt32());
    IAutomationMgr& automation = IAutomationMgr::installed();
    if (read == "options")
        return IVariant(automation.FindOptionsById(controlId));
    if (read == "value") {
        Text found;
        return automation.FindOptionsByValue(controlId, wdc::fieldOf(*request, "value").toString(), found)
                   ? IVariant(found)
                   : IVariant();
    }
    QX::MutexLock hold(automation.GetMutex());
    const UIListBox* listBox = wdc::listBoxOf(automation.FindButton(controlId));
    const auto row = uint32_t(wdc::fieldOf(*request, "row").toInt32());
    if (listBox == nullptr || row >= listBox->GetNumberOfRows())
        return IVariant();
    if (read == "selected")
        return IVariant(int64_t(row) == listBox->GetSelectedRow());
    QXString<wchar_t> wide;
    listBox->GetCell(row, 0, wide);
    return IVariant(StringConversion::WideToStr(wide, 65001));
}

} // namespace

bool WebDriverCommands::runCommand(WebDriver& driver, const QXString<char>* command,
                                   const IVariant& parameter) {
    if (command == driver.m_executekex)
        runExecuteKex(driver, parameter);
    else if (command == driver.m_clear)
        driver.setReturnAndSignal(runClear(parameter), driver.runningRequest());
    else if (command == driver.m_value)
        driver.setReturnAndSignal(runValue(parameter), driver.runningRequest());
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
        driver.setReturnAndSignal(readRowsNow(parameter), driver.runningRequest());
    else
        return false;
    return true;
}
