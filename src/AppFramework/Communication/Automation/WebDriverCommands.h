// WebDriverCommands: what the automation server (WebDriver) answers after a request was read whole and its
// session checked: the route table of the session paths, finding elements by name and the rows of list boxes,
// pointer and button commands, element actions and queries, the desktop scene's title, running script code,
// the internal requests ("recordClass", "runSdf", "clickWithReturn"), the replies that report runtime events
// (a script error, an address a script opened), and the commands posted to the main thread.
//
// Every request gets one reply: what the server does not know (a command, a method on a path, a locator
// strategy) is refused in the protocol's form (9, 32), a body that is no JSON object or lacks what a command
// reads is refused with the reason (13), and an element ID that names no element is refused (7, or 10 for a
// control that has gone, 11 for an action on one not shown) without anything done for it. Request bodies are
// read member by member by name.
//
// What needs the scene waits for the program's first scene when a client starts with the program; a command
// answers during a change of scene as a waiting client expects: the title is the scene still shown (the one
// whose elements are listed), a find finds nothing yet (7, or no elements).
//
// Element IDs are texts: "12" for the control 12, "7-2" for row 2 of the list box 7 (Shared types of the
// automation manager, IAutomationMgr). The connection side only looks elements up, holding the manager's
// mutex while it reads a record, and posts thread messages of class "WebDriver"; every change to controls,
// every input event and every script call happens on the main thread (runCommand). Every command waits for
// the main thread (WebDriver::postAndWait) and answers with what it did: input (clicks, moves, buttons, keys)
// once the runtime's input queue has taken it, as the frame takes the user's own.
//
// Routing, finding and the runtime-event replies are in WebDriverCommands.cpp, the pointer, the elements and
// their main-thread commands in WebDriverElements.cpp, script code in WebDriverScripts.cpp.
//
// Installed at network start-up, before the listener opens (WebDriverCommands::install).
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <vector>

#include "AppFramework/Communication/Api/IAutomationMgr.h"
#include "AppFramework/Communication/Automation/WebDriver.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/IVariant.h"

class WebDriverPeer;
class ISceneGraph;

class WebDriverCommands : public IWebDriverCommands {
public:
    using Text = QXString<char>;
    using HttpRequest = WebDriver::HttpRequest;

    // Installs the process's one instance as the server's commands.
    static void install();

    // How long a "clickWithReturn" script waits for a script to report the address the click opened, in
    // milliseconds, before it is answered with no result.
    static inline std::atomic<int32_t> sm_addressWaitMs{10000};
    // How long input queued for the runtime may wait for a frame to take it, in milliseconds, before its
    // command is answered as failed.
    static inline std::atomic<int32_t> sm_inputWaitMs{10000};

    // The forms of an element query: the element's own (".../QUERY"), an attribute (".../attribute/NAME"),
    // a CSS value (".../css/PROPERTY").
    enum class QueryForm { kProperty, kAttribute, kCss };

    bool handleSessionRequest(WebDriver& driver, WebDriverPeer* connection, const std::vector<Text>& pieces,
                              HttpRequest& request) override;
    bool runCommand(WebDriver& driver, const QXString<char>* command, const IVariant& parameter) override;

    // --- Connection side; each true when a reply was sent ---
    // Mode 1: one element, 2: all elements of the name.
    bool handleFindElement(WebDriver& driver, WebDriverPeer* connection, const Text& session,
                           HttpRequest& request, int32_t mode);
    // The found IDs in `result` ("0" or "" for none) and status 0; or the status of a refusal (13 for the
    // body, 32 for the strategy or the selector) with its reason in `message`.
    int32_t findElementFromJson(HttpRequest& request, Text& result, int32_t mode, Text& message);
    // The same for the rows of the list box `parent`, read on the main thread (`driver` waits for them).
    int32_t findElementsFromJson(WebDriver& driver, HttpRequest& request, Text& result, uint32_t parent,
                                 Text& message);
    bool handleElementsFromElement(WebDriver& driver, WebDriverPeer* connection, const Text& session,
                                   const Text& elementId, const Text& command, HttpRequest& request);
    bool handleMoveTo(WebDriver& driver, WebDriverPeer* connection, const Text& session,
                      HttpRequest& request);
    bool handleButton(WebDriver& driver, WebDriverPeer* connection, const Text& session, bool down,
                      HttpRequest& request);
    // Keys for whatever has the program's focus.
    bool handleKeys(WebDriver& driver, WebDriverPeer* connection, const Text& session, HttpRequest& request);
    bool handleElementAction(WebDriver& driver, WebDriverPeer* connection, const Text& session,
                             const Text& elementId, const Text& action, const IVariant& parameter,
                             HttpRequest& request);
    // Answers for every element: one not shown answers as hidden (not displayed, no text, no area).
    bool handleElementQuery(WebDriver& driver, WebDriverPeer* connection, const Text& session,
                            const Text& elementId, const Text& query, HttpRequest& request,
                            QueryForm form = QueryForm::kProperty);
    bool handleAction(WebDriver& driver, WebDriverPeer* connection, const Text& session, const Text& action);
    bool handleExecute(WebDriver& driver, WebDriverPeer* connection, const Text& session,
                       HttpRequest& request);
    void handleScriptError(WebDriver& driver, WebDriverPeer* connection, const Text& session,
                           IAutomationMgr::RuntimeEvent event);
    void handleURLOpened(WebDriver& driver, WebDriverPeer* connection, const Text& session,
                         IAutomationMgr::RuntimeEvent event);
    // Whether the program shows a scene to serve a session command with (`pieces` of its path); before its
    // first scene, waits for it (WebDriver::sm_firstSceneWaitMs). Otherwise the reply was sent: the program
    // is ending (13), or has shown no scene yet: a find finds nothing (7, or no elements), any other command
    // is refused as not ready (13). Nothing once the server was stopped.
    bool programReady(WebDriver& driver, WebDriverPeer* connection, const std::vector<Text>& pieces);
    // The reply to a find: status 0 with the elements found (one element object, or an array of them, empty
    // when there is none); for one element none found is "no such element" (7), naming `name`.
    static void replyFound(WebDriver& driver, WebDriverPeer* connection, const Text& session,
                           const Text& found, bool single, const Text& name);

    // --- Main thread ---
    // "recordClass", "runSdf" and "clickWithReturn" (by identity with the driver's tokens); false for any
    // other method.
    bool handleInternalRequest(WebDriver& driver, const QXString<char>* method,
                               const std::vector<IVariant>& params);
    // Writes the routing definition into the caches' "cache" folder under the last component of `file` and
    // adds `section` of it to the logged-in learner's schedule as a start node; false when the name could
    // leave that folder, the file cannot be written, nobody is logged in or the import fails.
    static bool runSdf(const Text& file, const Text& section, const Text& definition);

    // --- Text helpers ---
    // The control ID of an element ID: its text before the first "-" (all of it without one), converted as
    // IVariant converts a text to an integer (leading digits, "0x" hexadecimal, a leading 0 octal); 0 when it
    // has no leading digits.
    static uint32_t controlIdOf(const Text& elementId);
    // The row of an element ID: the number after its first "-"; for an ID without "-" the whole ID's number.
    static uint32_t rowOf(const Text& elementId);
    static bool isRowId(const Text& elementId) { return elementId.find('-') != Text::npos; }
    // The text that a text-entry body ("value" action) asks to type: the keys of the array "value" joined
    // (the wire protocol's form), else the string "value", else the string "text"; false when the body
    // holds none of them.
    static bool valueTextOf(const Text& body, Text& text);
    // The name a CSS selector finds by: `[name="X"]` or `[id="X"]`, with or without a leading `*`, the value
    // with its CSS escapes undone; false for any other selector.
    static bool nameOfCssSelector(const Text& selector, Text& name);
    // Splits a script call's parameter text at its commas, a comma inside a quoted text excepted, and appends
    // one variant per parameter (createVariant).
    static void parseParmsFromString(const Text& text, std::vector<IVariant>& params);
    // One parameter: with a double quote, the text without its first and last character; otherwise the
    // signed 32-bit integer of its leading decimal digits (white space and a sign allowed; none give 0;
    // clamped to the range).
    static void createVariant(const Text& text, std::vector<IVariant>& params);
    // A method call "Class.method(params)": the class name is the text before the last "." ahead of the first
    // "("; the parameter text runs from after that "(" to the text's last character, which is left out. False
    // when no "." comes before the first "(".
    struct ScriptCall {
        Text className;
        Text method;
        Text parameters;
    };
    static bool splitScriptCall(const Text& text, ScriptCall& call);
    // The forms of script text the server runs, after a leading "return " was cut: a method call of a class
    // ("a.b.C.m(...)", the class a dotted name), a method of the desktop scene ("m(...)"), and a field path
    // ("a.b[2].c"); each ends where its form ends (a call with its ")"). Anything else is no script form.
    enum class ScriptForm { kClassCall, kSceneCall, kFieldPath, kNone };
    static ScriptForm scriptFormOf(const Text& text);
    // One frame of a script error's call stack: the line's text before its last "." (className), between
    // that "." and the line's last space (methodName), after that space (fileName).
    struct StackFrame {
        Text className;
        Text methodName;
        Text fileName;
    };
    // The message of a script error (the text before "CallStack:", or the whole text) and its frames, one
    // per non-empty line after "CallStack:" and its line end; a last line without a line feed is a frame too.
    static void splitScriptError(const Text& text, Text& message, std::vector<StackFrame>& frames);

private:
    // What "executekex" does with the script text: the call's result, or a failure (`status` 17 and the
    // reason in `message`); `awaitsAddress` is set when a "clickWithReturn" click was posted, whose answer
    // comes from the script that reports the address.
    IVariant runScriptText(WebDriver& driver, const Text& script, bool& awaitsAddress, int32_t& status,
                           Text& message);
    // Whether the scripts have the class; a class found missing is not looked up again while the desktop
    // scene stays the same.
    bool scriptsHaveClass(const Text& className);
    void runExecuteKex(WebDriver& driver, const IVariant& parameter);
    // The text and input commands; each answers the waiting request with its outcome, the input commands
    // once the runtime has taken their input (awaitInput).
    IVariant runClear(const IVariant& parameter);
    void runValue(WebDriver& driver, const IVariant& parameter);
    void runKeys(WebDriver& driver, const IVariant& parameter);
    void runMoveTo(WebDriver& driver, const IVariant& parameter);
    void runButton(WebDriver& driver, bool down);
    void runClick(WebDriver& driver, const IVariant& parameter, bool doubleClick);
    // The running command queued input for the runtime from the position `from` on: its request is answered
    // once the frame's drain has taken all of it (success, the texts read again), or a new scene dropped some
    // (10), or sm_inputWaitMs passed (13); runInputWait looks once a frame.
    void awaitInput(WebDriver& driver, uint64_t from);
    void runInputWait(WebDriver& driver, const IVariant& parameter);
    // Checks, once a frame, whether the request of a "clickWithReturn" click (dictionary "request") still
    // waits for its address; answers it with no result once its "deadline" (sm_addressWaitMs after the
    // click) has passed. A request that was answered, or ended, stops the checks.
    void runAddressWait(WebDriver& driver, const IVariant& parameter);

    // The classes found missing for the desktop scene it names (main thread).
    struct MissingClasses {
        const ISceneGraph* scene = nullptr;
        int scriptObject = 0;
        Text sceneName;
        std::set<Text> names;
    };
    MissingClasses m_missing;
};
