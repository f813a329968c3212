// The automation server's route table, finding elements by name and the rows of list boxes, the replies
// that report runtime events, and the text helpers of the commands. The pointer, the elements and their
// main-thread commands are in WebDriverElements.cpp, script code in WebDriverScripts.cpp.
#include "AppFramework/Communication/Automation/WebDriverCommands.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "AppFramework/Communication/Automation/WebDriverReplies.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Threads/Mutex.h"

// Takes the digits before the first dash, so the row element "17-3" gives control 17. An ID
// without a dash is converted whole.
uint32_t WebDriverCommands::controlIdOf(const Text& elementId) {
    const size_t dash = elementId.find('-');
    const Text head = dash == Text::npos ? elementId : Text(elementId.substr(0, dash));
    return uint32_t(IVariant(head).toInt32());
}

// The counterpart of controlIdOf: "17-3" gives row 3. Without a dash the whole ID is converted, so
// "17" gives 17 here as well; the result is a row only for an ID that has a dash.
uint32_t WebDriverCommands::rowOf(const Text& elementId) {
    const size_t dash = elementId.find('-');
    return uint32_t(IVariant(dash == Text::npos ? elementId : Text(elementId.substr(dash + 1))).toInt32());
}

// Appends one parameter to `params`. A double quote anywhere makes it a string, and the first and
// last characters are cut off unseen, so the piece must begin and end with its quotes. Anything
// else is a decimal integer: "12" gives 12, text without leading digits gives 0.
void WebDriverCommands::createVariant(const Text& text, std::vector<IVariant>& params) {
    if (text.find('"') != Text::npos) {
        params.emplace_back(text.size() >= 2 ? Text(text.substr(1, text.size() - 2)) : Text());
        return;
    }
    // Read in 64 bits and then limited, since a plain narrowing would wrap: "5000000000" becomes
    // 2147483647. For still longer numbers strtoll itself returns its own limit, which ends at the
    // same bound.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    params.emplace_back(int32_t(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value));
}

// Splits at the commas that lie outside double quotes and appends to `params` without clearing it.
// For 1,"a,b",2 the pieces are 1, "a,b" and 2. The last piece is handed on even when it is empty,
// so empty text adds the integer 0.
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
        // Only a quote before the comma can enclose it. If its closing quote lies behind the
        // comma, the comma belongs to the string, and the search for the separator starts again
        // after the closing quote. A quote that is never closed leaves the split at the comma.
        if (quote != Text::npos && quote < comma) {
            const size_t closing = text.find('"', quote + 1);
            if (closing != Text::npos && closing > comma) {
                split = text.find(',', closing + 1);
                // No separator after the closing quote: the quoted string ends the list.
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

// Splits a.b.C.run(1,"x") into class "a.b.C", method "run" and parameters 1,"x". False, with
// `call` untouched, when there is no parenthesis or no dot before it. The last character is
// dropped as the closing parenthesis without a look at it; scriptFormOf is what tests for it.
bool WebDriverCommands::splitScriptCall(const Text& text, ScriptCall& call) {
    const size_t open = text.find('(');
    if (open == Text::npos)
        return false;
    // Searching backwards from the parenthesis keeps dots inside the parameters out of it, as in
    // A.f("x.y").
    const size_t dot = text.rfind('.', open);
    if (dot == Text::npos)
        return false;
    call.className = text.substr(0, dot);
    call.method = text.substr(dot + 1, open - dot - 1);
    // The size test keeps the unsigned length from wrapping when the text ends at the opening
    // parenthesis; "A.f()" gives a length of 0.
    call.parameters = text.size() > open + 1 ? Text(text.substr(open + 1, text.size() - open - 2)) : Text();
    return true;
}

// Everything before the first "CallStack:" is the message, and each non-empty line after it
// becomes one frame. Without that mark the whole text is the message and `frames` stays as it was.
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
    // Lines may end in LF or CR LF, and the last one needs no line end: `end` is then the text's
    // size, and `pos` moves past it, which ends the loop.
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
        // The last dot separates class from method and the last space comes before the file:
        // "pkg.Cls.run Main" gives "pkg.Cls", "run" and "Main". A line without a dot leaves class
        // and method empty; one without a space is taken whole as the file name.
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

// Gets the text to type from a request body: first an array "value", then a string "value", then a
// string "text". The array's strings are joined, so ["a","bc"] gives "abc". False when none of
// these forms is present or the array is empty.
bool WebDriverCommands::valueTextOf(const Text& bodyText, Text& text) {
    const webdrivercommands::ParsedBody body(bodyText);
    text.clear();
    // The wire protocol's form: the keys of an array, each a string of one or more characters.
    if (const json_value* keys = body.member("value"); keys != nullptr && keys->type == json_array) {
        if (keys->u.array.length == 0)
            return false;
        for (unsigned i = 0; i < keys->u.array.length; ++i) {
            Text key;
            // One key that is no string refuses the whole array; the text gathered so far is
            // cleared so that the caller never sees half of it.
            if (!webdrivercommands::ParsedBody::stringOf(keys->u.array.values[i], key)) {
                text.clear();
                return false;
            }
            text += key;
        }
        return true;
    }
    using Read = webdrivercommands::ParsedBody::Read;
    return body.string("value", text) == Read::kOk || body.string("text", text) == Read::kOk;
}

// Accepts [name="X"] and [id="X"], with or without a leading asterisk, and gives X with its
// escapes resolved. The two attributes are treated alike, and single quotes or further conditions
// are refused. On false, `name` may hold a partial value.
bool WebDriverCommands::nameOfCssSelector(const Text& selector, Text& name) {
    size_t at = selector.size() > 0 && selector[0] == '*' ? 1 : 0;
    const Text rest = selector.substr(at);
    size_t open = 0;
    if (rest.rfind("[name=\"", 0) == 0)
        open = 7;
    else if (rest.rfind("[id=\"", 0) == 0)
        open = 5;
    else
        return false;
    // The length test keeps the opening quote from serving as the closing one too: [name="] has 8
    // characters and ends in the right pair, but at least 7 + 2 are needed.
    if (rest.size() < open + 2 || rest.substr(rest.size() - 2) != "\"]")
        return false;
    const Text quoted = rest.substr(open, rest.size() - open - 2);
    // CSS escapes: a backslash and up to six hexadecimal digits (and one white space after them) give that
    // code point; a backslash and another character give the character. An unescaped double quote ends the
    // value early: no such selector.
    name.clear();
    for (size_t i = 0; i < quoted.size(); ++i) {
        const char c = quoted[i];
        if (c == '"')
            return false;
        if (c != '\\') {
            name += c;
            continue;
        }
        // A backslash as the last character has nothing to escape, so the selector is refused.
        if (++i == quoted.size())
            return false;
        if (std::isxdigit(static_cast<unsigned char>(quoted[i])) == 0) {
            name += quoted[i];
            continue;
        }
        // Example: the value \31 0 reads 0x31, swallows the space and goes on with the 0, giving
        // "10". Without the space the 0 would count as a third digit. Six digits at most keep the
        // code far inside 32 bits.
        uint32_t code = 0;
        size_t digits = 0;
        for (; i < quoted.size() && digits < 6 && std::isxdigit(static_cast<unsigned char>(quoted[i])) != 0;
             ++i, ++digits)
            code = code * 16 + uint32_t(std::isdigit(static_cast<unsigned char>(quoted[i])) != 0
                                            ? quoted[i] - '0'
                                            : std::tolower(static_cast<unsigned char>(quoted[i])) - 'a' + 10);
        if (i < quoted.size() && quoted[i] == ' ')
            ++i;
        // The digit loop stopped one past the escape and the outer loop steps on by itself;
        // without this step back the next character would be lost.
        --i;
        // Zero, values above the Unicode range and surrogates have no valid UTF-8 form, so the
        // replacement character U+FFFD takes their place.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            code = 0xFFFD;
        // UTF-8.
        if (code < 0x80) {
            name += char(code);
        } else if (code < 0x800) {
            // Two bytes, for example U+00E9: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
            name += char(0xC0 | (code >> 6));
            name += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            // Three bytes, for example U+20AC gives E2 82 AC. The replacement character is written
            // here too.
            name += char(0xE0 | (code >> 12));
            name += char(0x80 | ((code >> 6) & 0x3F));
            name += char(0x80 | (code & 0x3F));
        } else {
            // Four bytes, for example U+1F600 gives F0 9F 98 80.
            name += char(0xF0 | (code >> 18));
            name += char(0x80 | ((code >> 12) & 0x3F));
            name += char(0x80 | ((code >> 6) & 0x3F));
            name += char(0x80 | (code & 0x3F));
        }
    }
    return true;
}

namespace {

using Text = QXString<char>;

// The cast matters: the character functions are undefined for negative values, which a signed char
// has for bytes from 0x80 on.
bool isScriptNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}

bool isScriptNameChar(char c) {
    return isScriptNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// A dotted name of script identifiers ("a.b.C"), with `[digits]` after a name where `indexes` allows.
bool isScriptPath(const Text& text, bool indexes) {
    size_t i = 0;
    for (;;) {
        // Reached at the start and after each dot, so empty text, "a..b" and a trailing dot as in
        // "a." are refused.
        if (i >= text.size() || !isScriptNameStart(text[i]))
            return false;
        while (i < text.size() && isScriptNameChar(text[i]))
            ++i;
        // A loop, so that several indexes may follow one name, as in "a[1][2]".
        while (indexes && i < text.size() && text[i] == '[') {
            const size_t close = text.find(']', i);
            // Refuses an index that is not closed and an empty one, "[]".
            if (close == Text::npos || close == i + 1)
                return false;
            for (size_t d = i + 1; d < close; ++d)
                if (std::isdigit(static_cast<unsigned char>(text[d])) == 0)
                    return false;
            i = close + 1;
        }
        if (i == text.size())
            return true;
        if (text[i] != '.')
            return false;
        ++i;
    }
}

} // namespace

// Sorts script text by its shape alone: "a.b[2]" is a field path, "start(1)" a scene call,
// "a.B.run(1)" a class call. Indexes are allowed only in field paths. The parameters between the
// parentheses are not checked.
WebDriverCommands::ScriptForm WebDriverCommands::scriptFormOf(const Text& text) {
    const size_t open = text.find('(');
    if (open == Text::npos)
        return isScriptPath(text, true) ? ScriptForm::kFieldPath : ScriptForm::kNone;
    // The closing parenthesis must be the very last character; even a trailing space gives kNone.
    if (text.empty() || text.back() != ')')
        return ScriptForm::kNone;
    const Text head = text.substr(0, open);
    if (head.find('.') == Text::npos)
        return isScriptPath(head, false) ? ScriptForm::kSceneCall : ScriptForm::kNone;
    return isScriptPath(head, false) ? ScriptForm::kClassCall : ScriptForm::kNone;
}

namespace wdc = webdrivercommands;

namespace {

// Of static storage, because the driver keeps a pointer to it without owning it.
WebDriverCommands g_webDriverCommands;

} // namespace

void WebDriverCommands::install() {
    WebDriver::installCommands(&g_webDriverCommands);
}

// --- Routing ---

bool WebDriverCommands::programReady(WebDriver& driver, WebDriverPeer* connection,
                                     const std::vector<Text>& pieces) {
    const Text& session = pieces[2];
    // Runs at most twice: the step of the loop sets `waited`, so after one successful wait the
    // state is looked at again, and a scene that has gone by then is not waited for a second time.
    // False means that the request is finished, by a reply sent here or by the shutdown.
    for (bool waited = false;; waited = true) {
        IRuntime* runtime = theRuntime;
        Text title;
        if (runtime != nullptr && !runtime->IsBeingDestroyed() &&
            IAutomationMgr::installed().ShownScene(title))
            return true;
        // After Kill no request is answered, so this leaves without a reply.
        if (WebDriver::killed())
            return false;
        // A missing runtime has two meanings: before the first scene the program is still
        // starting, after it the program is ending and waiting would be pointless.
        if ((runtime != nullptr && runtime->IsBeingDestroyed()) ||
            (runtime == nullptr && WebDriver::sceneEverShown())) {
            driver.sendErrorReply(connection, session, WebDriver::kUnknownError, "The program is ending.");
            return false;
        }
        // Starting: the first scene is waited for, once.
        if (!waited &&
            WebDriver::awaitScene(std::chrono::milliseconds(WebDriver::sm_firstSceneWaitMs.load())))
            continue;
        // The wait also ends with false when the server is killed, so the flag is tested again
        // before a reply is sent.
        if (WebDriver::killed())
            return false;
        // The ID "0" makes replyFound answer "element" with no such element and "elements" with an
        // empty list. Both are normal results that a polling client repeats, where an unknown
        // error could end its wait.
        if (pieces.size() == 4 && (pieces[3] == "element" || pieces[3] == "elements")) {
            // Nothing to be found yet: a client's wait for an element goes on.
            replyFound(driver, connection, session, Text("0"), pieces[3] == "element", Text());
        } else {
            driver.sendErrorReply(connection, session, WebDriver::kUnknownError,
                                  "The program is starting: it shows no scene yet.");
        }
        return false;
    }
}

// Routes by the number of path pieces, the leading empty one included: /session/1/element/17/click
// has six. Readiness and pending runtime events come before the routing, so a command may be
// answered without being carried out.
bool WebDriverCommands::handleSessionRequest(WebDriver& driver, WebDriverPeer* connection,
                                             const std::vector<Text>& pieces, HttpRequest& request) {
    if (pieces.size() == 2 && pieces[1] == "session")
        return driver.handleNewSession(connection);
    // Must come before the use of pieces[2] and pieces[3] below and in programReady.
    if (pieces.size() < 4) {
        driver.sendUnknownCommand(connection, Text(), request);
        return true;
    }
    const Text& session = pieces[2];
    if (!programReady(driver, connection, pieces))
        return true;
    IAutomationMgr& automation = IAutomationMgr::installed();
    IAutomationMgr::RuntimeEvent event;
    // A pending event takes the place of this request's own result, whatever its command was. Its
    // handler clears the event, so the following request goes through. A script error goes first;
    // an address opened at the same time stays for the next request.
    if (automation.FindRuntimeEvent(IAutomationMgr::kScriptErrorEvent, event)) {
        handleScriptError(driver, connection, session, event);
        return true;
    }
    if (automation.FindRuntimeEvent(IAutomationMgr::kURLOpenedEvent, event)) {
        handleURLOpened(driver, connection, session, event);
        return true;
    }
    if (pieces.size() == 4) {
        const Text& what = pieces[3];
        // The last argument is the mode: 1 finds one control, 2 all that match.
        if (what == "element")
            return handleFindElement(driver, connection, session, request, 1);
        if (what == "elements")
            return handleFindElement(driver, connection, session, request, 2);
        if (what == "moveto")
            return handleMoveTo(driver, connection, session, request);
        if (what == "buttondown" || what == "buttonup")
            return handleButton(driver, connection, session, what == "buttondown", request);
        // A click at the pointer shares the path of element clicks, with "0" in place of an
        // element ID.
        if (what == "click" || what == "doubleclick")
            return handleElementAction(driver, connection, session, Text("0"), what, IVariant(VDictionary()),
                                       request);
        if (what == "title")
            return handleAction(driver, connection, session, what);
        if (what == "keys")
            return handleKeys(driver, connection, session, request);
        if (what == "timeouts") {
            wdc::logError("handleSessionRequest", "Unimplemented timeouts session request");
            driver.sendUnknownCommand(connection, session, request, "the server keeps no time-outs");
            return true;
        }
        if (what == "execute" || what == "delete")
            return handleExecute(driver, connection, session, request);
        wdc::logError("handleSessionRequest", "Unknown 4 token session request");
        driver.sendUnknownCommand(connection, session, request);
        return true;
    }
    if (pieces.size() == 6) {
        if (pieces[3] != "element") {
            wdc::logError("handleSessionRequest", "Unknown 6 token session request");
            driver.sendUnknownCommand(connection, session, request);
            return true;
        }
        // The method decides between acting and asking: a POST carries out the last piece as an
        // action, while any other method that gets here reads it as a query.
        if (request.method == "POST") {
            if (pieces[5] == "elements")
                return handleElementsFromElement(driver, connection, session, pieces[4], pieces[5], request);
            return handleElementAction(driver, connection, session, pieces[4], pieces[5],
                                       IVariant(VDictionary()), request);
        }
        return handleElementQuery(driver, connection, session, pieces[4], pieces[5], request);
    }
    // The attribute form (".../attribute/NAME") and the CSS values (".../css/PROPERTY").
    if (pieces.size() == 7 && pieces[3] == "element")
        return handleElementQuery(driver, connection, session, pieces[4], pieces[6], request,
                                  pieces[5] == "css"         ? QueryForm::kCss
                                  : pieces[5] == "attribute" ? QueryForm::kAttribute
                                                             : QueryForm::kProperty);
    // Left for this point are five pieces, more than seven, and seven whose fourth is not
    // "element".
    wdc::logError("handleSessionRequest", "Unrecognized session request tokens size");
    driver.sendUnknownCommand(connection, session, request);
    return true;
}

// --- Replies that report runtime events ---

void WebDriverCommands::handleScriptError(WebDriver& driver, WebDriverPeer* connection, const Text& session,
                                          IAutomationMgr::RuntimeEvent event) {
    // Answers with HTTP 404 and, as "value", the message and the stack frames taken from the
    // event's text. The event comes by value, so clearing the stored ones at the end does not
    // touch the text used here.
    Text message;
    std::vector<StackFrame> frames;
    splitScriptError(event.m_text, message, frames);
    json_value* stack = json_array_new(0);
    for (const StackFrame& frame : frames) {
        json_value* entry = wdc::object();
        wdc::push(entry, "className", wdc::str(frame.className));
        wdc::push(entry, "methodName", wdc::str(frame.methodName));
        wdc::push(entry, "fileName", wdc::str(frame.fileName));
        // An entry that was not added has no owner and must be freed here; one that was added is
        // freed with the tree.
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
    // Cleared once reported, so that the next request is not answered with the same error.
    IAutomationMgr::installed().ClearRuntimeEvents(IAutomationMgr::kScriptErrorEvent);
}

// This reply has a form of its own: HTTP 404 and an object with "url" alone, without session or
// status, which is why the session goes unused.
void WebDriverCommands::handleURLOpened(WebDriver& driver, WebDriverPeer* connection, const Text& /*session*/,
                                        IAutomationMgr::RuntimeEvent event) {
    json_value* root = wdc::object();
    wdc::push(root, "url", wdc::str(event.m_text));
    wdc::reply(driver, connection, root, "404 Not Found");
    IAutomationMgr::installed().ClearRuntimeEvents(IAutomationMgr::kURLOpenedEvent);
}

// --- Finding elements ---

namespace {

json_value* elementObject(const QXString<char>& id) {
    json_value* element = wdc::object();
    wdc::push(element, "ELEMENT", wdc::str(id));
    return element;
}

// The array of {"ELEMENT": ID} of a comma-terminated list of IDs (empty pieces left out).
json_value* elementArray(const QXString<char>& list) {
    json_value* array = json_array_new(0);
    size_t start = 0;
    // "5,9," gives two elements, 5 and 9. A last piece without its comma is taken too.
    while (start < list.size()) {
        size_t comma = list.find(',', start);
        if (comma == QXString<char>::npos)
            comma = list.size();
        if (comma > start) {
            json_value* element = elementObject(QXString<char>(list.substr(start, comma - start)));
            if (json_array_push(array, element) == nullptr)
                json_builder_free(element);
        }
        start = comma + 1;
    }
    return array;
}

// The members "using" and "value" of a find's body, both strings; otherwise the refusal's status (13) and
// reason.
int32_t strategyOf(const wdc::ParsedBody& body, QXString<char>& strategy, QXString<char>& value,
                   QXString<char>& message) {
    using Read = wdc::ParsedBody::Read;
    // A body that could not be parsed is reported with its own reason, before any member is looked
    // up.
    if (!body.problem().empty()) {
        message = body.problem();
        return WebDriver::kUnknownError;
    }
    // "using" is read first, so when both members are missing the message names that one.
    // `strategy` may already be filled when "value" fails.
    for (const auto& [name, out] : {std::pair<const char*, QXString<char>*>{"using", &strategy},
                                    std::pair<const char*, QXString<char>*>{"value", &value}}) {
        const Read read = body.string(name, *out);
        if (read != Read::kOk) {
            message = QXString<char>("The body's member \"") + name + "\" " +
                      (read == Read::kMissing ? "is missing." : "is no string.");
            return WebDriver::kUnknownError;
        }
    }
    return WebDriver::kSuccess;
}

} // namespace

void WebDriverCommands::replyFound(WebDriver& driver, WebDriverPeer* connection, const Text& session,
                                   const Text& found, bool single, const Text& name) {
    // Both empty text and "0" mean that nothing was found. For a single element that is an error,
    // for a list it is a success with an empty array.
    const bool any = !found.empty() && found != "0";
    if (single && !any) {
        driver.sendErrorReply(connection, session, WebDriver::kNoSuchElement,
                              name.empty() ? Text("No element is shown yet.")
                                           : "No element " + wdc::shown(name) + " is shown now.");
        return;
    }
    json_value* root = wdc::object();
    wdc::push(root, "sessionId", wdc::str(session));
    wdc::push(root, "status", json_integer_new(0));
    // The "0" is replaced by empty text, since elementArray would otherwise report it as an
    // element.
    wdc::push(root, "value", single ? elementObject(found) : elementArray(any ? found : Text()));
    wdc::reply(driver, connection, root, "200 OK");
}

// Mode 1 puts one control ID into `result`, any other mode a list separated by commas. On a status
// other than success `message` holds the reason and `result` is not set.
int32_t WebDriverCommands::findElementFromJson(HttpRequest& request, Text& result, int32_t mode,
                                               Text& message) {
    const wdc::ParsedBody body(request.body);
    Text strategy, value;
    if (const int32_t status = strategyOf(body, strategy, value, message); status != WebDriver::kSuccess)
        return status;
    if (strategy == "css selector") {
        if (value == "html") {
            result = "0";
            return WebDriver::kSuccess;
        }
        Text name;
        if (!nameOfCssSelector(value, name)) {
            message = "The server finds by the CSS selectors [name=\"X\"] and [id=\"X\"] only, not " +
                      wdc::shown(value) + ".";
            return WebDriver::kInvalidSelector;
        }
        // From here on both strategies are the same search: the value sent with "id" is looked up
        // as a control name, just like the X of a selector.
        value = name;
    } else if (strategy != "id") {
        wdc::logError("findElementFromJson", "Unknown find 'using' param");
        message = "The server finds elements by \"id\" and \"css selector\" only, not by " +
                  wdc::shown(strategy) + ".";
        return WebDriver::kInvalidSelector;
    }
    IAutomationMgr& automation = IAutomationMgr::installed();
    if (mode == 1) {
        // Large enough for any 32-bit number: ten digits at most and the terminating zero.
        char digits[16];
        std::snprintf(digits, sizeof digits, "%u", automation.FindControlIDByName(value));
        result = digits;
    } else {
        result = automation.FindControlIDsByName(value);
    }
    return WebDriver::kSuccess;
}

bool WebDriverCommands::handleFindElement(WebDriver& driver, WebDriverPeer* connection, const Text& session,
                                          HttpRequest& request, int32_t mode) {
    Text result, message;
    if (const int32_t status = findElementFromJson(request, result, mode, message);
        status != WebDriver::kSuccess)
        driver.sendErrorReply(connection, session, status, message);
    else {
        Text value;
        // The body is parsed once more because the failure message quotes the value as the client
        // sent it; the search has only the name taken out of a selector.
        const wdc::ParsedBody body(request.body);
        body.string("value", value);
        replyFound(driver, connection, session, result, mode == 1, value);
    }
    return true;
}

// Finds rows inside the list box `parent`. `result` is emptied first, so a return with success
// that sets nothing means no match, not an error.
int32_t WebDriverCommands::findElementsFromJson(WebDriver& driver, HttpRequest& request, Text& result,
                                                uint32_t parent, Text& message) {
    const wdc::ParsedBody body(request.body);
    Text strategy, value;
    result.clear();
    if (const int32_t status = strategyOf(body, strategy, value, message); status != WebDriver::kSuccess)
        return status;
    // Lists all the options. With "id" the value is required by strategyOf but plays no part in
    // the search.
    if ((strategy == "tag name" && value == "option") || strategy == "id") {
        result = wdc::readRows(driver, "options", parent, 0, Text()).toString();
        return WebDriver::kSuccess;
    }
    // A list box holds options only: another tag finds nothing.
    if (strategy == "tag name")
        return WebDriver::kSuccess;
    if (strategy == "xpath") {
        // The expression is not parsed; the text between its first and last double quote is the
        // option looked for, so //option[text()="Red"] looks for Red. Fewer than two quotes are
        // refused.
        const size_t first = value.find('"');
        const size_t last = value.rfind('"');
        if (first == Text::npos || last == first) {
            message = "The server finds options by the XPath //option[text()=\"X\"] only, not " +
                      wdc::shown(value) + ".";
            return WebDriver::kInvalidSelector;
        }
        const IVariant found =
            wdc::readRows(driver, "value", parent, 0, Text(value.substr(first + 1, last - first - 1)));
        // A null answer leaves `result` empty, which the caller turns into an empty list.
        if (!found.isNull())
            result = found.toString();
        return WebDriver::kSuccess;
    }
    wdc::logError("findElementsFromJson", "Unknown find 'using' param");
    message = "The server finds the options of a list by \"tag name\", \"id\" and \"xpath\" only, not by " +
              wdc::shown(strategy) + ".";
    return WebDriver::kInvalidSelector;
}

bool WebDriverCommands::handleElementsFromElement(WebDriver& driver, WebDriverPeer* connection,
                                                  const Text& session, const Text& elementId,
                                                  const Text& /*command*/, HttpRequest& request) {
    // Tested before the body is read; when it fails the request ends here, with no search made.
    if (!wdc::requireListed(driver, connection, session, elementId, false))
        return true;
    Text result, message;
    // Only the control part of the ID counts, so "17-3" searches list 17 just as "17" does.
    if (const int32_t status = findElementsFromJson(driver, request, result, controlIdOf(elementId), message);
        status != WebDriver::kSuccess)
        driver.sendErrorReply(connection, session, status, message);
    else
        replyFound(driver, connection, session, result, false, Text());
    return true;
}
