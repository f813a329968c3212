// WebDriver: the automation server. It speaks a subset of the WebDriver JSON wire protocol over HTTP/1.1 on
// a loopback listener that network start-up opens when "AllowAutomation" is set: one request after another on
// a kept-alive connection. Its connections are served by a thread of its own (WebDriverServer, over epoll,
// however many there are) and its requests answered by a bounded pool of workers (WebDriverWorkers); what
// touches scenes, controls or scripts is posted to the main thread as thread messages of class "WebDriver"
// (HandleThreadMessage), and a request whose command changes something waits for the main thread
// (postAndWait / setReturnAndSignal) and answers only once the change was made.
//
// Order. The requests of a session are carried out one after another, in the order they arrived at this
// machine, whatever connections they came on (the server hands them on in that order, the workers run a
// session's requests in sequence). Requests of no session (a new session, refusals) are answered beside them.
//
// Every waiting request has a number (a Ticket, given by postAndWait and carried by the message it posts),
// and every answer names the request it answers: the main thread's command answers runningRequest(), the
// address a script reports answers only a request marked as waiting for one (awaitAddress / reportAddress).
// An answer for a request that no longer waits (answered already, or ended by Kill) is dropped, so a late
// address can never become the result of another request, such as a read of list rows.
//
// Every request read gets exactly one reply, in the protocol's form: HTTP 200 with a JSON object of
// "sessionId", a numeric "status" and "value" (for a failure, {"message": ...}), or an HTTP error status for
// a request that cannot be framed (WebDriverRequestParser), after which its connection is closed. Replies are
// JSON built with Automation/JsonValue and written with four spaces of indentation per level; each says how
// long an idle connection is kept ("Keep-Alive: timeout=").
//
// Sessions: the one session "1". A new session opens it (a second one while it is open is refused, 33); a
// command for another session, or any command once the session was deleted, is refused (6); deleting the
// session ends the application. A command path or method the server does not know is refused (9).
//
// Requests are read with bounds (WebDriverRequestParser): lines of at most kMaxLineLength bytes, at most
// kMaxHeaderLines header lines, a body of at most kMaxContentLength bytes, the whole request within the read
// time-out. Connections that stay silent longer than the read time-out are closed.
//
// The commands behind the session paths (find elements, clicks, typing, queries, script execution) and the
// main-thread commands other than "delete" are served by the installed IWebDriverCommands; without one,
// every such request is answered as an unknown command.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Utils/Text/QXString.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Values/SmartBody.h"

class IException;
class WebDriver;
struct _json_value;
namespace QX {
class Condition;
class Mutex;
} // namespace QX

class IWebDriverCommands;
class WebDriverPeer;
class WebDriverServer;
class WebDriverWorkers;

class WebDriver : public AMThreadMessageHandler {
public:
    static constexpr uint16_t LISTENER_PORT = 40000;
    static constexpr const char* kListenerName = "WebDriver";

    // Request bounds.
    static constexpr size_t kMaxLineLength = 8192;
    static constexpr int kMaxHeaderLines = 100;
    static constexpr int32_t kMaxContentLength = 4 * 1024 * 1024;
    // The code of the request-line and request-format exceptions (logged as "Exception caught: 3078").
    static constexpr int kRequestErrorCode = 3078;
    // Seconds a request may take to arrive, and a connection may stay silent after its last reply, before it
    // is refused or closed (the replies' Keep-Alive hint says so; tests shorten it).
    static inline std::atomic<int32_t> sm_readTimeoutSeconds{8};
    // The workers that answer requests.
    static constexpr size_t kWorkers = 4;
    // How long, in milliseconds, a command waits for the program's first scene before the program has shown
    // one (a client that starts with the program; tests shorten it).
    static inline std::atomic<int32_t> sm_firstSceneWaitMs{60000};

    // The status values of replies (JSON wire protocol).
    enum Status : int32_t {
        kSuccess = 0,
        kNoSuchSession = 6,
        kNoSuchElement = 7,
        kUnknownCommand = 9,
        kStaleElement = 10,
        kElementNotVisible = 11,
        kInvalidElementState = 12,
        kUnknownError = 13,
        kScriptFailed = 17,
        kInvalidSelector = 32,
        kSessionNotCreated = 33,
    };

    // The request as read from a connection.
    struct HttpRequest {
        // The request line's method ("POST", "GET", "DELETE", or another the server refuses).
        QXString<char> method;
        // The body's length in bytes (the Content-Length, or the sum of the chunks).
        int32_t contentLength = 0;
        // Exactly contentLength bytes.
        QXString<char> body;
        // The request line's target, and its path (without a query; empty for a target of another form).
        QXString<char> target;
        QXString<char> path;
        // False when the client asked to close the connection after the reply ("Connection: close").
        bool keepAlive = true;
    };
    using Tokens = std::vector<QXString<char>>;

    WebDriver();
    ~WebDriver() override;
    WebDriver(const WebDriver&) = delete;
    WebDriver& operator=(const WebDriver&) = delete;

    // The one server object, made on first use.
    static WebDriver* theInstance();
    // The server object when one was made, else null.
    static WebDriver* existing();
    // Deletes the server object and clears the shutdown flag (tests).
    static void destroy();
    // The interned "WebDriver", the thread-message class the server object receives.
    static const QXString<char>* GetMsgClass();
    // Sets the shutdown flag: from then on no request is answered and no posted command runs. A request that
    // waits for the main thread is woken (with an empty result).
    static void Kill();
    static bool killed() noexcept { return sm_shutdown.load(std::memory_order_acquire); }

    // Opens the listener on 127.0.0.1 and `port` (0: any free one) and starts the server's thread and its
    // workers, makes the server object and registers it once for its message class. The port bound, 0 when
    // the listener could not be opened.
    static uint16_t openListener(uint16_t port);
    // How many connections are open.
    static size_t connectionCount();
    // The port of the listener (LISTENER_PORT until one was opened).
    static uint16_t listenerPort() noexcept { return sm_listenerPort.load(std::memory_order_acquire); }
    // Unregisters from the message class, then registers once.
    void reRegister(const QXString<char>* messageClass);
    void unregister(const QXString<char>* messageClass);

    // The automation manager tells that the scene being shown changed; requests that wait for the program's
    // first scene go on.
    static void noteSceneShown();
    // Waits until the program shows a scene (IAutomationMgr::ShownScene), at most `limit`; false when it
    // shows none by then, or the server was killed meanwhile.
    static bool awaitScene(std::chrono::milliseconds limit);
    // Whether the program has shown a scene since the server was made (after that, a missing runtime means
    // the program is ending).
    static bool sceneEverShown() noexcept { return sm_sceneEverShown.load(std::memory_order_acquire); }
    // The read time-out (sm_readTimeoutSeconds, at least one second).
    static std::chrono::milliseconds readTimeout();
    // The sequence a request is carried out in (WebDriverWorkers): "session/<id>" for a command of a session,
    // none (empty) for the others.
    static std::string sequenceOf(const HttpRequest& request);
    // Splits `text` at every `separator` into trimmed pieces, empty ones kept; no separator gives none.
    static Tokens splitTrimmed(const QXString<char>& text, char separator);

    // Answers one request read whole on `peer` (exactly one reply); true when the connection stays for the
    // next request. Nothing is answered once the server was killed.
    bool serveRequest(WebDriverPeer& peer, HttpRequest& request);
    // Answers a request that could not be read whole or framed: the refusal's HTTP status, status 13 and its
    // reason; the connection is closed after it.
    void serveRefusal(WebDriverPeer& peer, int httpCode, const QXString<char>& reason);
    // Routes a request by its method and path: POST and GET to handleSessionRequest, DELETE to
    // handleDeleteRequest, any other method refused as an unknown command. Sends exactly one reply.
    void handleRequest(WebDriverPeer* connection, HttpRequest& request);
    void handleDeleteRequest(WebDriverPeer* connection, const Tokens& pieces, HttpRequest& request);
    // Routes a POST or GET request by its path pieces: /session, the new session; /session/ID/..., a command
    // of the session, for the installed commands; anything else an unknown command. True when a reply was
    // sent.
    bool handleSessionRequest(WebDriverPeer* connection, const Tokens& pieces, HttpRequest& request);
    // The new-session reply, with the capabilities the server has; a second session while one is open, or one
    // after the deletion, is refused. Always true.
    bool handleNewSession(WebDriverPeer* connection);
    // Whether `session` names the open session: "1", unless the session was deleted.
    bool sessionLive(const QXString<char>& session) const;
    bool sessionDeleted() const { return m_session.load(std::memory_order_acquire) == kSessionDeleted; }
    // Writes one HTTP response: the status line, "Connection: Keep-Alive" with the hint "Keep-Alive:
    // timeout=" and the read time-out's seconds ("Connection: close" when the connection is closed after it),
    // a Content-Length that counts the body and the CR LF after it, and the body (none for a HEAD request).
    void sendHttpResponse(WebDriverPeer* connection, const QXString<char>& body,
                          const QXString<char>& status);
    // The reply of a refused request, HTTP `httpStatus`: "sessionId" (`session`, null when empty), "status"
    // and "value" {"message": `message`}.
    void sendErrorReply(WebDriverPeer* connection, const QXString<char>& session, int32_t status,
                        const QXString<char>& message, const QXString<char>& httpStatus = "200 OK");
    // The unknown-command reply (status 9) naming the request's method and path.
    void sendUnknownCommand(WebDriverPeer* connection, const QXString<char>& session,
                            const HttpRequest& request, const QXString<char>& why = QXString<char>());
    // Serialises a reply tree (multi-line, indent width 4) and frees it; null gives "".
    QXString<char> jsonBuilderEvaluateAndFree(_json_value* root);
    // Logs "Exception caught: <code>" (class "WebDriver", category "RT"): alert for severity 0, warning for
    // 1, error otherwise.
    static void processExceptionMsg(const IException& exception, const char* function, uint8_t severity);

    // The thread-message queue's entry on the main thread: runCommand with the message's command and value.
    void HandleThreadMessage(const CountedPointer<IThreadMessage>& message) override;
    // Runs a posted command on the main thread; true when it was carried out. "delete" ends the application
    // (OS_ExitApp); the others go to the installed commands.
    bool runCommand(const QXString<char>* command, const IVariant& parameter);

    // The number of a request that waits for the main thread, from 1 on; 0 names no request.
    using Ticket = uint64_t;

    // Posts `command` with `parameter` to the main thread and waits, without time-out, until the request is
    // answered (setReturnAndSignal with its number, or reportAddress once it waits for an address) or the
    // server is killed (an empty result). The posted message carries the request's new number, which the
    // main thread reads while it runs the command (runningRequest). One waiting request at a time: a second
    // one waits for the first to finish.
    IVariant postAndWait(const QXString<char>* command, const IVariant& parameter);
    // Main thread, while a command runs: the number of the request that posted it and waits for its answer;
    // 0 for a command posted without waiting, and outside a command.
    Ticket runningRequest() const noexcept { return m_running; }
    // Stores the result of the request `ticket` and wakes it, if that request still waits; true then. An
    // answer for a request that no longer waits (answered already, or woken by Kill), or for 0, is dropped.
    bool setReturnAndSignal(const IVariant& value, Ticket ticket);
    // Main thread: the request `ticket` (still waiting) is to be answered by the address that a script
    // reports next (a click that reports the address it opens).
    void awaitAddress(Ticket ticket);
    // An address a script reported ("passURLToWebDriver"): the answer of the request that waits for an
    // address, if one does; true then. Otherwise it is dropped: an address that comes after its click's wait
    // ran out, or that a script reports unprompted, answers nothing.
    bool reportAddress(const IVariant& address);
    // Whether the request `ticket` still waits for its answer.
    bool isWaiting(Ticket ticket);

    // Installs what serves the commands (not owned; null: none).
    static void installCommands(IWebDriverCommands* commands);
    static IWebDriverCommands* installedCommands();

    // The last pointer position (input-event coordinates) that a pointer move of the server set; (0, 0) at
    // first. Main thread.
    int32_t lastX() const noexcept { return m_lastX; }
    int32_t lastY() const noexcept { return m_lastY; }
    void setLastPosition(int32_t x, int32_t y) noexcept {
        m_lastX = x;
        m_lastY = y;
    }

    // The command tokens (interned), compared by identity: the commands of posted messages, the element
    // actions and queries, and the internal requests.
    const QXString<char>* const m_clear;
    const QXString<char>* const m_value;
    const QXString<char>* const m_click;
    const QXString<char>* const m_doubleclick;
    const QXString<char>* const m_moveto;
    const QXString<char>* const m_abuttonup;
    const QXString<char>* const m_abuttondown;
    const QXString<char>* const m_elements;
    const QXString<char>* const m_executekex;
    const QXString<char>* const m_delete;
    const QXString<char>* const m_displayed;
    const QXString<char>* const m_name;
    const QXString<char>* const m_multiple;
    const QXString<char>* const m_index;
    const QXString<char>* const m_selected;
    const QXString<char>* const m_text;
    const QXString<char>* const m_recordClass;
    const QXString<char>* const m_runSdf;
    const QXString<char>* const m_clickWithReturn;

private:
    // The message postAndWait posts: a thread message that also carries the request's number.
    class RequestMessage;

    enum SessionState : int32_t { kSessionNone, kSessionOpen, kSessionDeleted };
    std::atomic<int32_t> m_session{kSessionNone};

    // Wakes the waiting request, if any, after the result or the shutdown flag was set.
    void wakeWaiter();
    // The same with m_pendingLock held.
    void wakeWaiterLocked();
    // Stores the result and wakes the request `ticket` when it is the one that waits and was not answered
    // yet; false otherwise (hand-off lock held).
    bool answerLocked(const IVariant& value, Ticket ticket);

    // The hand-off: the waiting request's condition and its mutex (null when none waits), its number (0 when
    // none waits), whether it waits for an address, whether it was signalled, the result slot and the last
    // number given; guarded by m_pendingLock (m_signalled is also read by the waiter under its own mutex).
    std::mutex m_pendingLock;
    QX::Condition* m_pending = nullptr;
    QX::Mutex* m_pendingMutex = nullptr;
    Ticket m_waiting = 0;
    bool m_awaitsAddress = false;
    std::atomic<bool> m_signalled{false};
    IVariant m_result;
    Ticket m_lastTicket = 0;
    // Held by a waiting request for its whole wait.
    std::mutex m_waitTurn;
    // The number of the request whose command runs on the main thread now (HandleThreadMessage).
    Ticket m_running = 0;

    int32_t m_lastX = 0;
    int32_t m_lastY = 0;

    // The message classes the object is registered for.
    std::vector<const QXString<char>*> m_registered;

    static inline std::atomic<bool> sm_shutdown{false};
    static inline std::atomic<bool> sm_sceneEverShown{false};
    static inline std::atomic<uint16_t> sm_listenerPort{LISTENER_PORT};
    static inline std::atomic<IWebDriverCommands*> sm_commands{nullptr};
};

// What serves the WebDriver commands: the session requests of four or more path pieces and the main-thread
// commands. Installed with WebDriver::installCommands (not owned).
class IWebDriverCommands {
public:
    virtual ~IWebDriverCommands() = default;

    // A POST or GET request whose path has at least 4 pieces ("", "session", the session, the command, ...),
    // read whole (headers and body). True when a reply was sent.
    virtual bool handleSessionRequest(WebDriver& driver, WebDriverPeer* connection,
                                      const std::vector<QXString<char>>& pieces,
                                      WebDriver::HttpRequest& request) = 0;
    // A command posted to the main thread (its interned name, compared with the driver's tokens, and its
    // parameter), run there; true when it was carried out. "delete" never reaches it.
    virtual bool runCommand(WebDriver& driver, const QXString<char>* command, const IVariant& parameter) = 0;
};
