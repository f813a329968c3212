// The automation server's pointer and button commands, element actions and queries, keys, the desktop
// scene's title, and the main-thread commands behind them.
//
// The connection side refuses an element ID that names no element on the screen before anything is posted
// (requireListed); the main thread looks the element up again when it runs the command, and answers 10 (or
// 7, 11) for an element that went meanwhile, having done nothing. Every action waits for the main thread and
// answers once its effect has happened: clicks, moves, buttons and keys go into the runtime's input queue as
// the user's own input does, and are answered once the frame's drain has taken them (the program's focus then
// decides where keys go: a Tab that moves it sends the rest of the keys to the newly focused control).
#include <algorithm>
#include <memory>

#include "AppFramework/Communication/Automation/WebDriverCommands.h"
#include "AppFramework/Communication/Automation/WebDriverKeys.h"
#include "AppFramework/Communication/Automation/WebDriverReplies.h"
#include "AppFramework/Framework/Events/IEventQueue.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "AppFramework/Text/TRow.h"
#include "Utils/System/OS.h"
#include "Utils/Text/StringConversion.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Threads/Mutex.h"

namespace wdc = webdrivercommands;

namespace {

using Text = QXString<char>;

// The reply of an action carried out: "sessionId" and "value" {}, with "status" first for "clear" and keys.
void replyActionDone(WebDriver& driver, WebDriverPeer* connection, const Text& session, bool withStatus) {
    // The members go in one by one because "status" is optional. "value" is an empty object rather
    // than null, so a client that looks into it still finds an object.
    json_value* root = wdc::object();
    if (withStatus)
        wdc::push(root, "status", json_integer_new(0));
    wdc::push(root, "sessionId", wdc::str(session));
    wdc::push(root, "value", wdc::object());
    wdc::reply(driver, connection, root, "200 OK");
}

// The main thread's outcome of a command (wdc::outcome) as the reply: success as `done`, a failure as the
// refusal it names. Nothing once the server was stopped while the command waited.
template <class Done>
void replyOutcome(WebDriver& driver, WebDriverPeer* connection, const Text& session, const IVariant& answer,
                  Done done) {
    // Checked before the answer is looked at: after a stop, the answer and the connection are no
    // longer worth reading, so neither a success nor a refusal is sent.
    if (WebDriver::killed())
        return;
    // An outcome built by wdc::outcome is a dictionary. Anything else means the command ended
    // without one, and it must be caught here because the fields below are read through the
    // dictionary pointer.
    if (answer.type() != IVariant::kDictionary) {
        driver.sendErrorReply(connection, session, WebDriver::kUnknownError, "The program is ending.");
        return;
    }
    const CountedPointer<VDictionary> fields = answer.toVDictionary();
    // The status decides who replies: on success `done` sends the reply, otherwise the refusal
    // goes out with the outcome's own message. Exactly one of the two runs, so the request gets
    // one reply.
    const int32_t status = wdc::fieldOf(*fields, "status").toInt32();
    if (status == WebDriver::kSuccess)
        done();
    else
        driver.sendErrorReply(connection, session, status, wdc::fieldOf(*fields, "message").toString());
}

// The button a body names ("button": 0, the left one, or none); false with the refusal sent otherwise.
bool leftButtonOnly(WebDriver& driver, WebDriverPeer* connection, const Text& session,
                    const wdc::ParsedBody& body) {
    // Starts at 0, but a body that lacks "button" is accepted through kMissing, not through this
    // value. An empty object and {"button": 0} both pass; {"button": 2} is refused.
    int32_t button = 0;
    const wdc::ParsedBody::Read read = body.integer("button", button);
    if (read == wdc::ParsedBody::Read::kMissing || (read == wdc::ParsedBody::Read::kOk && button == 0))
        return true;
    // Two cases end here: a "button" that is no integer, and an integer other than 0. The reply is
    // sent at this point, so a caller that gets false must return without replying again.
    wdc::replyBadBody(driver, connection, session,
                      read == wdc::ParsedBody::Read::kWrongType
                          ? Text("The body's member \"button\" is no integer.")
                          : Text("The server presses the left button (0) only."));
    return false;
}

// Why the element of a control ID is not there for a command the main thread runs now: gone (10), there but
// not shown or out of reach (11), or never given (7).
IVariant goneOutcome(uint32_t controlId) {
    // The callers in this file hold the manager's mutex when they get here, so the state read now
    // is the one in which their own lookup failed.
    const IAutomationMgr::ControlState state = IAutomationMgr::installed().StateOfControl(controlId);
    const Text name = "The element " + Text(std::to_string(controlId));
    if (state == IAutomationMgr::kControlGone)
        return wdc::outcome(WebDriver::kStaleElement, name + " has gone from the screen.");
    if (state == IAutomationMgr::kControlUnlisted)
        return wdc::outcome(WebDriver::kElementNotVisible, name + " is not shown or cannot be reached now.");
    // This also takes in a control that is still listed but of another kind, for example a
    // button's ID given to runClear, which looks for text edits.
    return wdc::outcome(WebDriver::kNoSuchElement, name + " is not on the screen now.");
}

// The centre of a record's control on the canvas; false when it has no canvas rectangle.
bool canvasCentreOf(const IAutomationMgr::ControlBase& record, int32_t& x, int32_t& y) {
    // `x` and `y` are written only after the rectangle was obtained, so on false the caller's
    // values stay as they were.
    tRect<int> canvas;
    if (!record.GetCanvasRect(canvas))
        return false;
    // The sum is formed in 64 bits, so large coordinates cannot overflow, and the division drops
    // the fraction: left 100 and right 201 give 301 / 2 = 150.
    x = int32_t((int64_t(canvas.left) + canvas.right) / 2);
    y = int32_t((int64_t(canvas.top) + canvas.bottom) / 2);
    return true;
}

// The request that runs now answers with `outcome` (a command that waits for its input answers later).
void answer(WebDriver& driver, const IVariant& outcome) {
    // Ticket 0 means that no request is running, and then there is nobody to signal. Commands that
    // end in awaitInput do not call this on their successful path; their ticket is answered later
    // by runInputWait.
    if (const WebDriver::Ticket request = driver.runningRequest(); request != 0)
        driver.setReturnAndSignal(outcome, request);
}

// Queues the keys of `steps` as the keyboard's own events; the position after them.
void queueKeys(IEventQueue& queue, const std::vector<webdriverkeys::KeyStep>& steps) {
    // The steps are queued in their order, which matters because a press, its characters and its
    // release have meaning only in sequence. Callers read the queue's position before calling this
    // and hand it to awaitInput afterwards.
    for (const webdriverkeys::KeyStep& step : steps) {
        const tEventType type = step.kind == webdriverkeys::KeyStep::kCharacter ? IEvent::kKeyboardChar
                                : step.kind == webdriverkeys::KeyStep::kPress   ? IEvent::kButtonPressed
                                                                                : IEvent::kButtonReleased;
        // The event is allocated here and passed to the queue as a raw pointer. This function
        // neither frees it nor touches it again, so whatever must be set on it has to be set
        // before HandleEvent.
        auto* event = new IEvent(type, IEvent::kSubtypeKeyboard, step.key, step.modifiers, false, 0, 0);
        event->m_hardwareEvent = false;
        queue.HandleEvent(event);
    }
}

// A JSON point or size, or a rectangle.
json_value* pairOf(const char* first, int64_t a, const char* second, int64_t b) {
    // The values come in as 64-bit integers so that callers can pass a difference of two
    // coordinates without narrowing it first.
    json_value* value = wdc::object();
    wdc::push(value, first, json_integer_new(a));
    wdc::push(value, second, json_integer_new(b));
    return value;
}

// Turns edges into a position and a size: left 10, top 20, right 110, bottom 50 become x 10, y 20,
// width 100, height 30. The right and bottom edges are not counted in, and the subtraction is done
// in 64 bits so that it cannot overflow.
json_value* rectOf(const tRect<int>& rect) {
    json_value* value = wdc::object();
    wdc::push(value, "x", json_integer_new(rect.left));
    wdc::push(value, "y", json_integer_new(rect.top));
    wdc::push(value, "width", json_integer_new(int64_t(rect.right) - rect.left));
    wdc::push(value, "height", json_integer_new(int64_t(rect.bottom) - rect.top));
    return value;
}

} // namespace

// --- Pointer, buttons and keys ---

bool WebDriverCommands::handleMoveTo(WebDriver& driver, WebDriverPeer* connection, const Text& session,
                                     HttpRequest& request) {
    using Read = wdc::ParsedBody::Read;
    // Every path below returns true, which says that the request was dealt with, refusals
    // included. The helpers that refuse send their reply themselves, so the handler returns at
    // once after them.
    const wdc::ParsedBody body(request.body);
    if (wdc::refusedBody(driver, connection, session, body))
        return true;
    Text elementId;
    int32_t xoffset = 0, yoffset = 0;
    // Each read tells a member that is absent from one of the wrong type. An absent offset keeps
    // its 0, so it can be passed on without a further test.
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
    // One offset is enough: {"yoffset": 5} moves by (0, 5). An explicit 0 counts as given too,
    // which makes a difference when an element is named.
    const bool offsets = x == Read::kOk || y == Read::kOk;
    if (element == Read::kMissing && !offsets) {
        wdc::replyBadBody(driver, connection, session,
                          "A move needs an \"element\", offsets (\"xoffset\", \"yoffset\"), or both.");
        return true;
    }
    // These are the names runMoveTo reads back, so both sides must change together. "offsets"
    // travels as a flag of its own because zeros cannot tell the two cases apart: with offsets (0,
    // 0) the target is the element's top left corner, without offsets it is its click point or
    // centre.
    VDictionary move;
    move["controlId"] = IVariant(elementId);
    move["offsets"] = IVariant(offsets);
    move["yoffset"] = IVariant(yoffset);
    move["xoffset"] = IVariant(xoffset);
    if (element == Read::kMissing) {
        // Relative to where the pointer is.
        const IVariant outcome = driver.postAndWait(driver.m_moveto, IVariant(move));
        // The element ID is empty here, and runMoveTo takes that as the sign to start from the
        // last pointer position.
        replyOutcome(driver, connection, session, outcome,
                     [&] { replyActionDone(driver, connection, session, false); });
        return true;
    }
    // A move to an element shares the check that the element is listed with the other element
    // actions. The dictionary goes through unchanged as their `parameter`, and the request is
    // passed along because that method parses the body again for itself.
    return handleElementAction(driver, connection, session, elementId, Text("moveto"), IVariant(move),
                               request);
}

// Presses or releases at the position the last move left; the body can name the button but no
// place. Pressing and releasing are separate requests, so a client can move the pointer between
// them to drag.
bool WebDriverCommands::handleButton(WebDriver& driver, WebDriverPeer* connection, const Text& session,
                                     bool down, HttpRequest& request) {
    const wdc::ParsedBody body(request.body);
    if (wdc::refusedBody(driver, connection, session, body) ||
        !leftButtonOnly(driver, connection, session, body))
        return true;
    // The driver's own token must be passed, since runCommand tells commands apart by the token's
    // address and not by its text. The 0 is a filler that runButton does not receive.
    const IVariant outcome =
        driver.postAndWait(down ? driver.m_abuttondown : driver.m_abuttonup, IVariant(0u));
    // This reply has no "value" member and puts "sessionId" before "status", so replyActionDone
    // cannot stand in for it.
    replyOutcome(driver, connection, session, outcome, [&] {
        json_value* root = wdc::object();
        wdc::push(root, "sessionId", wdc::str(session));
        wdc::push(root, "status", json_integer_new(0));
        wdc::reply(driver, connection, root, "200 OK");
    });
    return true;
}

// Types without naming an element: the keys go through the input queue to whatever has the focus
// when they are taken. To type into a particular edit, the "value" action gives it the focus
// first.
bool WebDriverCommands::handleKeys(WebDriver& driver, WebDriverPeer* connection, const Text& session,
                                   HttpRequest& request) {
    const wdc::ParsedBody body(request.body);
    if (wdc::refusedBody(driver, connection, session, body))
        return true;
    Text text;
    if (!valueTextOf(request.body, text)) {
        wdc::replyBadBody(driver, connection, session,
                          "The body holds no keys to type: \"value\" is to be an array of strings.");
        return true;
    }
    const IVariant outcome = driver.postAndWait(wdc::keysToken(), IVariant(text));
    replyOutcome(driver, connection, session, outcome,
                 [&] { replyActionDone(driver, connection, session, true); });
    return true;
}

// --- Element actions and queries ---

bool WebDriverCommands::handleElementAction(WebDriver& driver, WebDriverPeer* connection, const Text& session,
                                            const Text& elementId, const Text& action,
                                            const IVariant& parameter, HttpRequest& request) {
    // An ID of "0" alone does not mean a click at the pointer; the path decides. A path ending in
    // "/element/0/click" names an element and goes through the listing check below, while a path
    // without "/element/" is the session's own click.
    const bool atPointer = elementId == "0" && (action == "click" || action == "doubleclick") &&
                           request.path.find("/element/") == Text::npos;
    // Unknown actions are turned away before the body is parsed, and the code below relies on it:
    // after the text actions and "moveto" have returned, what is left can only be one of the two
    // clicks.
    if (action != "clear" && action != "value" && action != "moveto" && action != "click" &&
        action != "doubleclick") {
        wdc::logError("handleElementAction", "Action not recognized");
        driver.sendUnknownCommand(connection, session, request);
        return true;
    }
    const wdc::ParsedBody body(request.body);
    if (wdc::refusedBody(driver, connection, session, body))
        return true;
    // For actions that are no clicks this points to the double click's token, which does no harm
    // because it is used only once those actions have returned.
    const QXString<char>* clickCommand = action == "click" ? driver.m_click : driver.m_doubleclick;
    // Builds the success callback for replyOutcome. `withStatus` is captured by value because it
    // is a parameter that ends with this call; the rest are references to the handler's own
    // variables, which live until replyOutcome has returned.
    const auto done = [&](bool withStatus) {
        return [&, withStatus] { replyActionDone(driver, connection, session, withStatus); };
    };
    if (atPointer) {
        // The session's own click: where the pointer is.
        if (!leftButtonOnly(driver, connection, session, body))
            return true;
        // Control ID 0 tells runClick that no element is meant, so it presses at the last pointer
        // position.
        replyOutcome(driver, connection, session, driver.postAndWait(clickCommand, IVariant(0u)),
                     done(false));
        return true;
    }
    // On false the refusal has been sent already. The check comes before the lookups below, so an
    // ID that names nothing on the screen posts nothing to the main thread.
    if (!wdc::requireListed(driver, connection, session, elementId, true))
        return true;
    const uint32_t controlId = controlIdOf(elementId);
    IAutomationMgr& automation = IAutomationMgr::installed();
    bool hasButton = false, hasText = false;
    {
        // The mutex is held for the two lookups only. It must be free again before postAndWait:
        // the main thread takes the same mutex to run the command, and with this thread holding it
        // while waiting, neither would go on. Just the two flags are kept, no pointers, as the
        // records may change once the lock is gone.
        QX::MutexLock hold(automation.GetMutex());
        hasButton = automation.FindButton(controlId) != nullptr;
        hasText = automation.FindTextEdit(controlId) != nullptr;
    }
    if (action == "clear" || action == "value") {
        if (!hasText) {
            wdc::logError("handleElementAction",
                          action == "clear" ? "Text control not found. (1)" : "Text control not found. (2)");
            // The failure is carried by "status" in the body, while the HTTP status stays 200 OK.
            json_value* root = wdc::object();
            wdc::push(root, "status", json_integer_new(WebDriver::kNoSuchElement));
            wdc::push(root, "sessionId", wdc::str(session));
            json_value* value = wdc::object();
            wdc::push(value, "message", wdc::str("The element " + wdc::shown(elementId) + " takes no text."));
            wdc::push(root, "value", value);
            wdc::reply(driver, connection, root, "200 OK");
            return true;
        }
        IVariant outcome;
        if (action == "clear") {
            outcome = driver.postAndWait(driver.m_clear, IVariant(controlId));
        } else {
            Text text;
            if (!valueTextOf(request.body, text)) {
                wdc::replyBadBody(driver, connection, session,
                                  "The body holds no keys to type: \"value\" is to be an array of strings.");
                return true;
            }
            // runValue reads these two names. The ID travels as a number, so a row part of the
            // element ID is not passed on for text.
            VDictionary entry;
            entry["controlId"] = IVariant(controlId);
            entry["value"] = IVariant(text);
            outcome = driver.postAndWait(driver.m_value, IVariant(entry));
        }
        replyOutcome(driver, connection, session, outcome, done(action == "clear"));
        return true;
    }
    if (action == "moveto") {
        // `parameter` still holds the element ID as text, row part included, so runMoveTo can aim
        // at a single row of a list box.
        replyOutcome(driver, connection, session, driver.postAndWait(driver.m_moveto, parameter),
                     done(false));
        return true;
    }
    // A click on a button, on a row of a list box, or on a text element (at its centre).
    const IVariant target = hasButton && isRowId(elementId) ? IVariant(elementId) : IVariant(controlId);
    // The type of `target` carries the choice: runClick takes a string for a row of a list box and
    // a number for a whole control. A row ID whose control is not found as a button is therefore
    // sent as its plain control number.
    replyOutcome(driver, connection, session, driver.postAndWait(clickCommand, target), done(false));
    return true;
}

namespace {

// What the queries read of an element, under the manager's mutex.
struct ElementFacts {
    // The defaults describe an element that was not found: not listed, no list box, no text. A
    // query that meets them answers as for a hidden element.
    IAutomationMgr::ControlState state = IAutomationMgr::kControlNeverGiven;
    bool listBox = false;
    bool textKind = false;
    bool enabled = false;
    tRect<int> rect;
    Text text;
    Text fontName;
    // 0 stands for no usable size; a "font-size" query then gets an empty string instead of "0pt".
    int32_t fontSize = 0;
};

// Copies what the queries need under a single lock, so the facts belong to one moment and the
// reply can be built after the mutex is free. That is needed because reading a row waits for the
// main thread, which takes the same mutex.
ElementFacts factsOf(uint32_t controlId) {
    ElementFacts facts;
    IAutomationMgr& automation = IAutomationMgr::installed();
    QX::MutexLock hold(automation.GetMutex());
    // Read before the record is looked up, so the state is reported even when there is no record
    // and the function returns early.
    facts.state = automation.StateOfControl(controlId);
    IAutomationMgr::ControlBase* record = automation.FindControl(controlId);
    if (record == nullptr)
        return facts;
    facts.listBox = wdc::listBoxOf(record->GetButtonInterface()) != nullptr;
    facts.enabled = record->m_enabled;
    facts.rect = record->m_rect;
    if (IAutomationMgr::InteractableTextEdit* text = record->GetTextInterface()) {
        facts.textKind = true;
        facts.text = StringConversion::WideToStr(text->m_text, 65001);
        facts.fontName = text->m_fontName;
        facts.fontSize = text->m_fontSize;
    }
    return facts;
}

} // namespace

bool WebDriverCommands::handleElementQuery(WebDriver& driver, WebDriverPeer* connection, const Text& session,
                                           const Text& elementId, const Text& query, HttpRequest& request,
                                           QueryForm form) {
    // The element's own queries (".../QUERY"): the protocol's and the select list's.
    static const char* const kQueries[] = {"displayed", "enabled", "selected", "name",     "text",
                                           "location",  "size",    "rect",     "multiple", "index"};
    // The list matters to the property form alone. An unknown name is an unknown command as a
    // property, null as an attribute and an empty string as a CSS property.
    const bool known =
        std::any_of(std::begin(kQueries), std::end(kQueries), [&](const char* q) { return query == q; });
    if (form == QueryForm::kProperty && !known) {
        wdc::logError("handleElementQuery", "Query not recognized");
        driver.sendUnknownCommand(connection, session, request);
        return true;
    }
    if (!wdc::requireListed(driver, connection, session, elementId, false))
        return true;
    // An element ID can hold a control and a row of it. The facts are read for the control; the
    // row is used only in the answers about list boxes.
    const uint32_t controlId = controlIdOf(elementId);
    const uint32_t row = rowOf(elementId);
    const ElementFacts facts = factsOf(controlId);
    // A control that is there but not shown (or out of reach) is answered as a hidden element: not displayed,
    // not enabled, no text, no area.
    const bool shown = facts.state == IAutomationMgr::kControlListed;
    int32_t status = WebDriver::kSuccess;
    json_value* value = nullptr;
    // Reads one row on the main thread and waits for it. The list may have changed since the facts
    // were copied, so a null result sets `status`; the caller still builds a value from the null,
    // and the check after the chain discards it.
    const auto rowRead = [&](const char* read) {
        const IVariant found = wdc::readRows(driver, read, controlId, row, Text());
        if (found.isNull())
            status = WebDriver::kNoSuchElement;
        return found;
    };
    if (form == QueryForm::kCss) {
        // The element's font, where it has one; any other property has no value here.
        Text css;
        // Family and size are the two properties with an answer, and only for a shown text
        // element. A font size of 12 is reported as "12pt"; everything else leaves the string
        // empty.
        if (shown && facts.textKind && query == "font-family")
            css = facts.fontName;
        else if (shown && facts.textKind && query == "font-size" && facts.fontSize > 0)
            css = Text(std::to_string(facts.fontSize)) + "pt";
        value = wdc::str(css);
    } else if (query == "displayed") {
        value = json_boolean_new(shown);
    } else if (query == "enabled") {
        value = json_boolean_new(shown && facts.enabled);
    } else if (query == "name") {
        value = wdc::str(shown && facts.listBox ? "select" : "");
    } else if (query == "selected") {
        // The order of the tests counts: rowRead runs only for a shown list box, so other elements
        // get false without a trip to the main thread and without setting `status`.
        value = json_boolean_new(shown && facts.listBox && rowRead("selected").toBool());
    } else if (query == "text" || (form == QueryForm::kAttribute && query == "value" && facts.textKind)) {
        // The attribute "value" means the text, but only for a control that has a text interface;
        // for others it falls through to null. For a list box the text is that of the row named in
        // the ID.
        value = wdc::str(!shown           ? Text()
                         : facts.listBox  ? rowRead("text").toString()
                         : facts.textKind ? facts.text
                                          : Text());
    } else if (query == "multiple") {
        // false and null differ on purpose here: false says that the list has the attribute and it
        // is off, null says that the element has no such attribute.
        value = shown && facts.listBox ? json_boolean_new(0) : json_null_new();
    } else if (query == "index") {
        // The index is the row number taken from the ID itself, so nothing is read from the list
        // for it.
        value = shown && facts.listBox ? json_integer_new(row) : json_null_new();
    } else if (form == QueryForm::kProperty && query == "location") {
        // Position and size are answered in the property form only. Asked for as attributes,
        // "location", "size" and "rect" end in the null of the last branch.
        value = pairOf("x", shown ? facts.rect.left : 0, "y", shown ? facts.rect.top : 0);
    } else if (form == QueryForm::kProperty && query == "size") {
        // The extent is the difference of the edges, so left 20 and right 120 give a width of 100.
        value = pairOf("width", shown ? int64_t(facts.rect.right) - facts.rect.left : 0, "height",
                       shown ? int64_t(facts.rect.bottom) - facts.rect.top : 0);
    } else if (form == QueryForm::kProperty && query == "rect") {
        value = rectOf(shown ? facts.rect : tRect<int>());
    } else {
        // An attribute the element does not have.
        value = json_null_new();
    }
    if (status != WebDriver::kSuccess) {
        // The value was built before the failure was known and has not been put into a reply.
        // Nothing else owns it, so it is freed here; on the successful path it becomes part of
        // `root` instead.
        json_builder_free(value);
        driver.sendErrorReply(connection, session, status,
                              "The list " + Text(std::to_string(controlId)) + " has no row " +
                                  Text(std::to_string(row)) + " now.");
        return true;
    }
    json_value* root = wdc::object();
    wdc::push(root, "status", json_integer_new(0));
    wdc::push(root, "value", value);
    wdc::push(root, "sessionId", wdc::str(session));
    wdc::reply(driver, connection, root, "200 OK");
    return true;
}

bool WebDriverCommands::handleAction(WebDriver& driver, WebDriverPeer* connection, const Text& session,
                                     const Text& action) {
    // "title" is the one action known here; any other name is refused before the scene is asked
    // for.
    if (action != "title") {
        wdc::logError("handleAction", "Action not recognized");
        driver.sendErrorReply(connection, session, WebDriver::kUnknownCommand,
                              "Unknown command: " + wdc::shown(action) + ".");
        return true;
    }
    // The scene whose elements are listed now: during a change of scene the one shown before, until the new
    // one is up with its elements.
    Text title;
    // Asked directly on the connection's thread, with nothing posted to the main thread. Without a
    // shown scene the client gets an error rather than an empty title, so it can tell a program
    // that is starting from a scene without a name.
    if (!IAutomationMgr::installed().ShownScene(title)) {
        driver.sendErrorReply(connection, session, WebDriver::kUnknownError,
                              "The program is starting: it shows no scene yet.");
        return true;
    }
    json_value* root = wdc::object();
    wdc::push(root, "status", json_integer_new(0));
    wdc::push(root, "value", wdc::str(title));
    wdc::push(root, "sessionId", wdc::str(session));
    wdc::reply(driver, connection, root, "200 OK");
    return true;
}

// --- Main-thread commands ---

void WebDriverCommands::awaitInput(WebDriver& driver, uint64_t from) {
    // Leaves the running request open and lets runInputWait answer it. The caller must read `from`
    // before it queues its first event and call this after the last one: if the next position was
    // 40 before and is 43 now, the fate of the input from 40 to 43 is what is waited for.
    const WebDriver::Ticket request = driver.runningRequest();
    IRuntime* runtime = theRuntime;
    if (request == 0 || runtime == nullptr)
        return;
    VDictionary wait;
    // The ticket travels with the message because the wait is looked at in a later message, when
    // the running request is no longer this one.
    wait["request"] = IVariant(request);
    wait["from"] = IVariant(int64_t(from));
    wait["to"] = IVariant(int64_t(runtime->GetEventQueue().NextPosition()));
    // The deadline is a fixed point in time, set once. Checking again does not push it back, so a
    // queue that is never drained still ends the wait.
    wait["deadline"] = IVariant(OS_GetCurrentTime() + sm_inputWaitMs.load());
    // The wait is a posted message and not a loop, so the main thread gets back to its other work,
    // which includes taking the input that is waited for.
    IThreadMessage::Post(WebDriver::GetMsgClass(), wdc::inputWaitToken(), IVariant(wait));
}

void WebDriverCommands::runInputWait(WebDriver& driver, const IVariant& parameter) {
    // Looks once at what became of the input and then either answers or posts itself again. The
    // request may have been answered between two looks, so that is tested before anything else.
    const CountedPointer<VDictionary> wait = parameter.toVDictionary();
    const auto request = WebDriver::Ticket(wdc::fieldOf(*wait, "request").toInt64());
    // Answered already, or the server was stopped: the wait is over.
    if (!driver.isWaiting(request))
        return;
    IRuntime* runtime = theRuntime;
    // Tested before the queue is used, since the queue is reached through the runtime. The request
    // is answered here so that its connection does not go on waiting for a program that is ending.
    if (runtime == nullptr || runtime->IsBeingDestroyed()) {
        driver.setReturnAndSignal(wdc::outcome(WebDriver::kUnknownError, "The program is ending."), request);
        return;
    }
    const IEventQueue::Fate fate = runtime->GetEventQueue().FateOf(
        uint64_t(wdc::fieldOf(*wait, "from").toInt64()), uint64_t(wdc::fieldOf(*wait, "to").toInt64()));
    if (fate == IEventQueue::Fate::kTaken) {
        // What the input typed is what the elements' texts say from now on.
        IAutomationMgr::installed().RefreshTexts();
        // Signalled only after the texts were refreshed: this wakes the waiting connection, whose
        // client may ask for the element's text at once and must not get the old one.
        driver.setReturnAndSignal(wdc::outcome(WebDriver::kSuccess), request);
        return;
    }
    if (fate == IEventQueue::Fate::kDropped) {
        driver.setReturnAndSignal(
            wdc::outcome(WebDriver::kStaleElement,
                         "The program dropped the input: the scene it was meant for has gone."),
            request);
        return;
    }
    // The fate is examined first, so input that was taken counts as a success even when the
    // deadline has passed. The comparison includes the deadline itself: with a deadline of 12000,
    // a look at 12000 gives up.
    if (OS_GetCurrentTime() >= wdc::fieldOf(*wait, "deadline").toInt64()) {
        driver.setReturnAndSignal(
            wdc::outcome(WebDriver::kUnknownError, "The program has not taken the input in time."), request);
        return;
    }
    // The same parameter is posted again unchanged, which keeps the ticket, the range and the
    // deadline of the first post.
    IThreadMessage::Post(WebDriver::GetMsgClass(), wdc::inputWaitToken(), parameter);
}

// Works on the edit directly instead of queueing keys, so the effect has happened on return and
// runCommand can answer with the result right away.
IVariant WebDriverCommands::runClear(const IVariant& parameter) {
    const auto controlId = uint32_t(parameter.toInt32());
    IAutomationMgr& automation = IAutomationMgr::installed();
    // Held to the end of the function, because `edit` is used after the lookup and belongs to the
    // manager's records.
    QX::MutexLock hold(automation.GetMutex());
    IAutomationMgr::InteractableTextEdit* edit = automation.FindTextEdit(controlId);
    if (edit == nullptr) {
        wdc::logError("HandleThreadMessage", "Text Edit not found. (1)");
        return goneOutcome(controlId);
    }
    // Clearing means sending an empty text: SendKeys makes what it is given the element's text.
    QXString<wchar_t> empty;
    edit->SendKeys(empty);
    // Keys typed next go where the text now ends.
    edit->PrepareForKeys();
    return wdc::outcome(WebDriver::kSuccess);
}

void WebDriverCommands::runValue(WebDriver& driver, const IVariant& parameter) {
    // There are two ways to type. An element that takes no key events gets the characters as its
    // text and is answered at once; an edit gets the focus and then queued keys, and is answered
    // once the queue has been drained of them.
    const CountedPointer<VDictionary> entry = parameter.toVDictionary();
    const auto controlId = uint32_t(wdc::fieldOf(*entry, "controlId").toInt32());
    QXString<wchar_t> text =
        StringConversion::Utf8ToWide(std::string(wdc::fieldOf(*entry, "value").toString()));
    IAutomationMgr& automation = IAutomationMgr::installed();
    const std::vector<webdriverkeys::KeyStep> steps = webdriverkeys::stepsOf(text);
    ISceneGNode* node = nullptr;
    bool takesKeys = false;
    {
        // The lock ends with this block, before the focus is changed and keys are queued.
        // `takesKeys` and `node` are copied out for use after it; `edit` is not used beyond the
        // block and is looked up anew when it is needed again.
        QX::MutexLock hold(automation.GetMutex());
        IAutomationMgr::InteractableTextEdit* edit = automation.FindTextEdit(controlId);
        if (edit == nullptr) {
            wdc::logError("HandleThreadMessage", "Text Edit not found. (2)");
            answer(driver, goneOutcome(controlId));
            return;
        }
        takesKeys = edit->TakesKeyEvents();
        node = edit->GetNode();
        if (!takesKeys) {
            // A text node takes characters, not keys: they become its text.
            if (!webdriverkeys::onlyCharacters(steps)) {
                // Finds the first key from the range U+E000 to U+E05D to name in the refusal: the
                // test for 0 keeps later ones from replacing it. The whole text is refused, so the
                // characters before that key are not typed either.
                wchar_t named = 0;
                for (wchar_t c : text)
                    if (c >= 0xE000 && c <= 0xE05D && named == 0)
                        named = c;
                answer(driver, wdc::outcome(WebDriver::kUnknownError,
                                            "The element " + Text(std::to_string(controlId)) +
                                                " is a text, not an edit: it takes no key " +
                                                webdriverkeys::keyName(named) + ". Nothing was typed."));
                return;
            }
            // Every step is a character by now, so the keys of the steps can be joined into one
            // text. They go to SendKeys in a single call because a call sets the text as a whole;
            // one call per character would leave just the last.
            QXString<wchar_t> characters;
            for (const webdriverkeys::KeyStep& step : steps)
                characters += wchar_t(step.key);
            edit->SendKeys(characters);
            answer(driver, wdc::outcome(WebDriver::kSuccess));
            return;
        }
    }
    IRuntime* runtime = theRuntime;
    // Checked only for the way that needs the focus and the queue; the direct way above has
    // returned without the runtime.
    if (runtime == nullptr || runtime->IsBeingDestroyed()) {
        answer(driver, wdc::outcome(WebDriver::kUnknownError, "The program is ending."));
        return;
    }
    // The edit gets the program's focus, as a click would give it, with the caret after its text; keys then
    // go where the focus is, as the keyboard's do.
    if (runtime->GetFocusActor() != node && runtime->GetActorWithKeyboardFocus() != node) {
        // The request for the focus can be turned down, so the result is tested again instead of
        // being taken for granted. Either kind of focus on the node is enough. No key has been
        // queued up to here, so a refusal leaves the program without stray input.
        runtime->SetFocus(node, false);
        if (runtime->GetFocusActor() != node && runtime->GetActorWithKeyboardFocus() != node) {
            answer(driver, wdc::outcome(WebDriver::kInvalidElementState,
                                        "The element " + Text(std::to_string(controlId)) +
                                            " takes no input now. Nothing was typed."));
            return;
        }
        QX::MutexLock hold(automation.GetMutex());
        // Reached only when the focus was just given. An edit that had it already keeps its caret,
        // so a second "value" goes on typing where the caret stands. An edit that went meanwhile
        // is skipped.
        if (IAutomationMgr::InteractableTextEdit* edit = automation.FindTextEdit(controlId))
            edit->PrepareForKeys();
    }
    IEventQueue& queue = runtime->GetEventQueue();
    // Read before the first key is queued; read later, the wait would not cover the whole input.
    const uint64_t from = queue.NextPosition();
    queueKeys(queue, steps);
    awaitInput(driver, from);
}

// Unlike runValue, this neither looks for an element nor changes the focus, so there is no refusal
// for an element that is gone. A program without a runtime, or with one that is ending, is refused
// before anything is queued.
void WebDriverCommands::runKeys(WebDriver& driver, const IVariant& parameter) {
    IRuntime* runtime = theRuntime;
    if (runtime == nullptr || runtime->IsBeingDestroyed()) {
        answer(driver, wdc::outcome(WebDriver::kUnknownError, "The program is ending."));
        return;
    }
    const std::string utf8(parameter.toString());
    IEventQueue& queue = runtime->GetEventQueue();
    // Marks the start of this request's input, so that events queued earlier by others do not
    // count for its answer.
    const uint64_t from = queue.NextPosition();
    queueKeys(queue, webdriverkeys::stepsOf(StringConversion::Utf8ToWide(utf8)));
    awaitInput(driver, from);
}

void WebDriverCommands::runMoveTo(WebDriver& driver, const IVariant& parameter) {
    const CountedPointer<VDictionary> move = parameter.toVDictionary();
    const Text elementId = wdc::fieldOf(*move, "controlId").toString();
    const bool offsets = wdc::fieldOf(*move, "offsets").toBool();
    const int32_t dx = wdc::fieldOf(*move, "xoffset").toInt32();
    const int32_t dy = wdc::fieldOf(*move, "yoffset").toInt32();
    // The last position is the starting point. It is replaced below when an element is named and
    // stays for a move relative to the pointer.
    int32_t x = driver.lastX(), y = driver.lastY();
    if (!elementId.empty()) {
        IAutomationMgr& automation = IAutomationMgr::installed();
        QX::MutexLock hold(automation.GetMutex());
        const uint32_t controlId = controlIdOf(elementId);
        // A control is looked for as a button first and as a text only when there is no such
        // button. The two need separate handling because a button brings a click point, while a
        // text has just its rectangle.
        IAutomationMgr::InteractableButton* button = automation.FindButton(controlId);
        IAutomationMgr::InteractableTextEdit* text =
            button == nullptr ? automation.FindTextEdit(controlId) : nullptr;
        // The cast gives both arms of the conditional a common base type, so that one pointer
        // serves whichever kind was found.
        const IAutomationMgr::ControlBase* record =
            button != nullptr ? static_cast<IAutomationMgr::ControlBase*>(button) : text;
        if (record == nullptr) {
            wdc::logError("HandleThreadMessage", "Button not found.");
            answer(driver, goneOutcome(controlId));
            return;
        }
        UIListBox* listBox = isRowId(elementId) ? wdc::listBoxOf(button) : nullptr;
        tRect<int> canvas;
        // A row is aimed at through its first cell. The cell's location is in the list box's own
        // space and needs the transform to become a canvas position. This comes before the offsets
        // are considered, so offsets for a row count from the cell.
        if (TRow* cell = listBox != nullptr ? listBox->getCell(rowOf(elementId), 0) : nullptr) {
            ITransform2d toCanvas;
            listBox->GetWorldToCanvasTransform(toCanvas, false);
            tPoint<float> location = cell->GetLocation();
            toCanvas.Transform(location);
            // The fraction is dropped and one added, which puts the point just inside the cell's
            // corner: 40.6 and 80.2 become 41 and 81.
            x = int32_t(location.x) + 1;
            y = int32_t(location.y) + 1;
        } else if (offsets && record->GetCanvasRect(canvas)) {
            // Offsets count from the element's top left corner.
            x = canvas.left;
            y = canvas.top;
        } else if (button != nullptr) {
            // The click point is used when no offsets were sent, and also when they were but the
            // button has no canvas rectangle; the offsets are then added to the click point.
            x = button->m_clickPt.x;
            y = button->m_clickPt.y;
        } else if (!canvasCentreOf(*record, x, y)) {
            wdc::logError("HandleThreadMessage", "Button not found.");
            answer(driver, goneOutcome(controlId));
            return;
        }
    }
    // Offsets that were not sent are 0, so adding them is right in every case: from (300, 200) an
    // "xoffset" of -20 leads to (280, 200). The position is stored because later presses, clicks
    // at the pointer and relative moves start from it.
    driver.setLastPosition(x + dx, y + dy);
    // Taken before the event is posted, so that the range given to awaitInput includes it.
    const uint64_t from = wdc::inputPosition();
    wdc::postInputEvent(IEvent::kPointerMoved, driver.lastX(), driver.lastY());
    awaitInput(driver, from);
}

void WebDriverCommands::runButton(WebDriver& driver, bool down) {
    // Needs no lookup: the event goes to the position that the last move stored, whatever is there
    // now.
    const uint64_t from = wdc::inputPosition();
    wdc::postInputEvent(down ? IEvent::kButtonPressed : IEvent::kButtonReleased, driver.lastX(),
                        driver.lastY());
    awaitInput(driver, from);
}

void WebDriverCommands::runClick(WebDriver& driver, const IVariant& parameter, bool doubleClick) {
    IAutomationMgr& automation = IAutomationMgr::installed();
    int32_t x = driver.lastX(), y = driver.lastY();
    // A string parameter holds a row's ID; a number is a control's ID, or 0 for the pointer's
    // place. The row case is complete in itself and returns at its end.
    if (parameter.type() == IVariant::kString && isRowId(parameter.toString())) {
        const Text elementId = parameter.toString();
        const uint64_t from = wdc::inputPosition();
        {
            QX::MutexLock hold(automation.GetMutex());
            IAutomationMgr::InteractableButton* button = automation.FindButton(controlIdOf(elementId));
            if (button == nullptr) {
                wdc::logError("HandleThreadMessage", "Button not found.");
                answer(driver, goneOutcome(controlIdOf(elementId)));
                return;
            }
            UIListBox* listBox = wdc::listBoxOf(button);
            const uint32_t row = rowOf(elementId);
            // Rows count from 0, so a list with 3 rows accepts 0 to 2. The number is tested again
            // here because the list may have become shorter since the client was given the ID.
            if (listBox == nullptr || row >= listBox->GetNumberOfRows()) {
                answer(driver, wdc::outcome(WebDriver::kNoSuchElement,
                                            "The list has no row " + Text(std::to_string(row)) + " now."));
                return;
            }
            // The list box is told to select the row directly, without a pointer event, which is
            // why a single click can be answered without waiting for the queue.
            listBox->SelectItem(row);
            if (doubleClick) {
                if (TRow* cell = listBox->getCell(row, 0)) {
                    const tPoint<float> location = cell->GetLocation();
                    wdc::postInputEvent(IEvent::kMultiClickPressed, int32_t(location.x), int32_t(location.y));
                }
            }
        }
        // A click selects the row at once; a double click's press goes through the input queue.
        if (doubleClick)
            awaitInput(driver, from);
        else
            answer(driver, wdc::outcome(WebDriver::kSuccess));
        return;
    }
    const auto controlId = uint32_t(parameter.toInt32());
    // With 0 there is nothing to look up, and `x` and `y` keep the last pointer position.
    if (controlId != 0) {
        QX::MutexLock hold(automation.GetMutex());
        if (IAutomationMgr::InteractableButton* button = automation.FindButton(controlId)) {
            x = button->m_clickPt.x;
            y = button->m_clickPt.y;
        } else if (IAutomationMgr::InteractableTextEdit* text = automation.FindTextEdit(controlId);
                   text == nullptr || !canvasCentreOf(*text, x, y)) {
            // Gone since the click was asked for: nothing is pressed anywhere else.
            wdc::logError("HandleThreadMessage", "Button not found.");
            answer(driver, goneOutcome(controlId));
            return;
        }
    }
    // The mutex is free from here on, and the coordinates are copies, so the events do not depend
    // on the record any longer.
    const uint64_t from = wdc::inputPosition();
    // The move comes first, so that the pointer has arrived at the target before the press. These
    // coordinates are local: this method does not call setLastPosition, and a later relative move
    // still starts from the position stored before.
    wdc::postInputEvent(IEvent::kPointerMoved, x, y);
    wdc::postInputEvent(IEvent::kButtonPressed, x, y);
    wdc::postInputEvent(IEvent::kButtonReleased, x, y);
    // A double click is a full single click followed by a multi-click press and release, five
    // events with the move. They all fall into one range, so the answer waits for the last of
    // them.
    if (doubleClick) {
        wdc::postInputEvent(IEvent::kMultiClickPressed, x, y);
        wdc::postInputEvent(IEvent::kMultiClickReleased, x, y);
    }
    awaitInput(driver, from);
}

namespace {

// The main thread's side of readRows: null when the list box or the row is gone, or no row matched.
IVariant readRowsNow(const IVariant& parameter) {
    // Serves four kinds of read through one command, told apart by "read". "options" and "value"
    // concern the whole list; the reads after them concern one row and need "row" in the request.
    const CountedPointer<VDictionary> request = parameter.toVDictionary();
    const Text read = wdc::fieldOf(*request, "read").toString();
    const auto controlId = uint32_t(wdc::fieldOf(*request, "controlId").toInt32());
    IAutomationMgr& automation = IAutomationMgr::installed();
    if (read == "options")
        return IVariant(automation.FindOptionsById(controlId));
    if (read == "value") {
        Text found;
        // A null variant says that nothing matched, which keeps that case apart from a match whose
        // text is empty.
        return automation.FindOptionsByValue(controlId, wdc::fieldOf(*request, "value").toString(), found)
                   ? IVariant(found)
                   : IVariant();
    }
    QX::MutexLock hold(automation.GetMutex());
    const UIListBox* listBox = wdc::listBoxOf(automation.FindButton(controlId));
    const auto row = uint32_t(wdc::fieldOf(*request, "row").toInt32());
    // The row is compared with the count as it is now, under the lock. The null that results is
    // what handleElementQuery turns into its "has no row" refusal.
    if (listBox == nullptr || row >= listBox->GetNumberOfRows())
        return IVariant();
    // A row that is not selected gives a variant holding false, which is not null and so is a
    // valid answer, unlike a row that has gone. The row is widened to a signed 64-bit number for
    // the comparison.
    if (read == "selected")
        return IVariant(int64_t(row) == listBox->GetSelectedRow());
    // Any other word for "read" ends here and gets the text of the row's first column.
    QXString<wchar_t> wide;
    listBox->GetCell(row, 0, wide);
    return IVariant(StringConversion::WideToStr(wide, 65001));
}

} // namespace

bool WebDriverCommands::runCommand(WebDriver& driver, const QXString<char>* command,
                                   const IVariant& parameter) {
    // Compares addresses, not texts: a copy of a token with the same characters would match
    // nothing. Commands wrapped in `answer` have finished when they return; the others answer for
    // themselves, at once or by way of runInputWait, and must not be wrapped as well.
    if (command == driver.m_executekex)
        runExecuteKex(driver, parameter);
    else if (command == driver.m_clear)
        answer(driver, runClear(parameter));
    else if (command == driver.m_value)
        runValue(driver, parameter);
    else if (command == wdc::keysToken())
        runKeys(driver, parameter);
    else if (command == driver.m_moveto)
        runMoveTo(driver, parameter);
    else if (command == driver.m_abuttondown || command == driver.m_abuttonup)
        runButton(driver, command == driver.m_abuttondown);
    else if (command == driver.m_click || command == driver.m_doubleclick)
        runClick(driver, parameter, command == driver.m_doubleclick);
    else if (command == wdc::inputWaitToken())
        runInputWait(driver, parameter);
    else if (command == wdc::addressWaitToken())
        runAddressWait(driver, parameter);
    else if (command == wdc::rowReadToken())
        answer(driver, readRowsNow(parameter));
    else
        return false;
    // True says that the command was recognized, not that it succeeded; how it went is told by its
    // outcome. On false nothing was run and nothing was answered.
    return true;
}
