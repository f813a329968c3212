/*
 * Answers HTTP requests from automation clients and passes their commands to the program's main
 * thread. The server hands arriving requests to worker threads; each worker splits the path,
 * checks the session and either replies itself or leaves the path to the installed command object.
 * A command that needs the main thread goes through postAndWait, which posts a message carrying a
 * ticket and sleeps until an answer with that ticket arrives or the program shuts down. One
 * session, one listener and one waiting request exist at a time, each behind its own lock or
 * atomic. Shutdown sets its flag first, then wakes the sleepers, then stops the server and the
 * workers, and only after that may the driver be destroyed.
 */
#include "AppFramework/Communication/Automation/WebDriver.h"

#include <condition_variable>
#include <cstring>
#include <memory>
#include <vector>

#include "AppFramework/Communication/Api/IAutomationMgr.h"
#include "AppFramework/Communication/Automation/JsonValue.h"
#include "AppFramework/Communication/Automation/WebDriverPeer.h"
#include "AppFramework/Communication/Automation/WebDriverRequest.h"
#include "AppFramework/Communication/Automation/WebDriverServer.h"
#include "AppFramework/Communication/Automation/WebDriverWorkers.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/OS.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/Condition.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/IException.h"

namespace {

// Guards only the pointer below, for creation, lookup and destruction. It is not held while
// requests run; they may use the driver because destroy() stops the workers before it resets the
// pointer.
std::mutex g_webDriverMutex;
std::unique_ptr<WebDriver> g_webDriver;

// The listener with its connections, and the workers, while the listener is open.
std::mutex g_serverMutex;
std::unique_ptr<WebDriverServer> g_server;
std::unique_ptr<WebDriverWorkers> g_workers;

// Requests that wait for the program's first scene.
std::mutex g_sceneMutex;
std::condition_variable g_sceneShown;

// Takes the server and the workers down: the connections are shut (a reply being written fails), the server's
// thread ends, the running requests end (their waits for the main thread were woken) and the workers with
// them. From a thread of neither.
void stopServing() {
    // Both owners are moved out under the lock and stopped after it is released. A finishing
    // request takes g_serverMutex to report its connection, so stopping the workers while holding
    // that lock would leave both sides waiting. A second call finds both pointers null and does
    // nothing, so Kill() followed by destroy() is fine.
    std::unique_ptr<WebDriverServer> server;
    std::unique_ptr<WebDriverWorkers> workers;
    {
        std::lock_guard<std::mutex> hold(g_serverMutex);
        server = std::move(g_server);
        workers = std::move(g_workers);
    }
    if (server)
        server->stop();
    if (workers)
        workers->stop();
}

// The reply being written for the request that this thread serves: counted (exactly one per request), without
// its body for HEAD, closing the connection after it when asked.
struct ReplyInProgress {
    WebDriverPeer* connection = nullptr;
    bool head = false;
    bool closing = false;
    int sent = 0;
};
// Thread-local, so code deep in a command can reply with nothing but the connection and still have
// the reply counted for the right request.
thread_local ReplyInProgress* t_reply = nullptr;

class ReplyScope {
public:
    // Publishes the address of m_reply for this thread and puts the previous pointer back at the
    // end. Because that address is shared, the scope must stay where it was made, hence the
    // deleted copies.
    ReplyScope(WebDriverPeer* connection, bool head, bool closing) : m_outer(t_reply) {
        m_reply.connection = connection;
        m_reply.head = head;
        m_reply.closing = closing;
        t_reply = &m_reply;
    }
    ~ReplyScope() { t_reply = m_outer; }
    ReplyScope(const ReplyScope&) = delete;
    ReplyScope& operator=(const ReplyScope&) = delete;
    int sent() const { return m_reply.sent; }

private:
    ReplyInProgress m_reply;
    ReplyInProgress* m_outer;
};

} // namespace

// Uses the same message class as a plain WebDriver message, so both reach HandleThreadMessage,
// which tells them apart by a dynamic_cast and reads the ticket from this one.
class WebDriver::RequestMessage : public IThreadMessage {
public:
    RequestMessage(const QXString<char>* command, const IVariant& parameter, Ticket ticket)
        : IThreadMessage(GetMsgClass(), command, parameter), m_ticket(ticket) {}
    Ticket ticket() const noexcept { return m_ticket; }

private:
    const Ticket m_ticket;
};

// The command names are looked up once here so that a command can later be recognised by comparing
// pointers, as runCommand does with m_delete.
WebDriver::WebDriver()
    : m_clear(UniqueString::Get("clear")), m_value(UniqueString::Get("value")),
      m_click(UniqueString::Get("click")), m_doubleclick(UniqueString::Get("doubleclick")),
      m_moveto(UniqueString::Get("moveto")), m_abuttonup(UniqueString::Get("abuttonup")),
      m_abuttondown(UniqueString::Get("abuttondown")), m_elements(UniqueString::Get("elements")),
      m_executekex(UniqueString::Get("executekex")), m_delete(UniqueString::Get("delete")),
      m_displayed(UniqueString::Get("displayed")), m_name(UniqueString::Get("name")),
      m_multiple(UniqueString::Get("multiple")), m_index(UniqueString::Get("index")),
      m_selected(UniqueString::Get("selected")), m_text(UniqueString::Get("text")),
      m_recordClass(UniqueString::Get("recordClass")), m_runSdf(UniqueString::Get("runSdf")),
      m_clickWithReturn(UniqueString::Get("clickWithReturn")) {}

WebDriver::~WebDriver() {
    // Takes the driver off the message queue, which was given a raw pointer to it. The queue is
    // called directly because unregister() would erase from m_registered while this loop walks it.
    for (const QXString<char>* messageClass : m_registered)
        IThreadMessage::GetQueue()->Unregister(this, messageClass);
}

// Creates the driver on first use, under the lock, so two threads cannot both make one. The
// pointer is valid until destroy().
WebDriver* WebDriver::theInstance() {
    std::lock_guard<std::mutex> hold(g_webDriverMutex);
    if (!g_webDriver)
        g_webDriver = std::make_unique<WebDriver>();
    return g_webDriver.get();
}

// Null when no driver was made. Shutdown uses this instead of theInstance() so that it does not
// create a driver just to wake it.
WebDriver* WebDriver::existing() {
    std::lock_guard<std::mutex> hold(g_webDriverMutex);
    return g_webDriver.get();
}

void WebDriver::destroy() {
    // The order matters: the flag makes waits give up, the wake-ups let sleeping workers see it,
    // and stopServing() ends the workers before the driver they use is reset. The flags and the
    // port go back to their starting values last, so that a driver made afterwards can serve
    // again.
    sm_shutdown.store(true, std::memory_order_release);
    if (WebDriver* driver = existing())
        driver->wakeWaiter();
    g_sceneShown.notify_all();
    stopServing();
    {
        std::lock_guard<std::mutex> hold(g_webDriverMutex);
        g_webDriver.reset();
    }
    sm_shutdown.store(false, std::memory_order_release);
    sm_sceneEverShown.store(false, std::memory_order_release);
    sm_listenerPort.store(LISTENER_PORT, std::memory_order_release);
}

const QXString<char>* WebDriver::GetMsgClass() {
    return UniqueString::Get("WebDriver");
}

void WebDriver::Kill() {
    // Unlike destroy(), this keeps the driver object and leaves the flag set, so requests and
    // commands that still turn up are dropped by their killed() checks.
    sm_shutdown.store(true, std::memory_order_release);
    if (WebDriver* driver = existing())
        driver->wakeWaiter();
    {
        // Under the scene lock, so that a request about to wait sees the flag or is woken.
        std::lock_guard<std::mutex> hold(g_sceneMutex);
    }
    g_sceneShown.notify_all();
    stopServing();
}

uint16_t WebDriver::openListener(uint16_t port) {
    // Registers for the messages that requests post before any request can arrive. On a repeated
    // call reRegister replaces the old registration, and the open listener's port is returned.
    theInstance()->reRegister(GetMsgClass());
    std::lock_guard<std::mutex> hold(g_serverMutex);
    if (g_server)
        return listenerPort();
    auto workers = std::make_unique<WebDriverWorkers>(kWorkers);
    // The callback keeps a raw pointer because ownership moves to g_workers below; moving the
    // unique_ptr does not move the pool. stopServing() stops the server before the pool, so the
    // pool outlasts the thread that queues into it.
    WebDriverWorkers* pool = workers.get();
    auto server = std::make_unique<WebDriverServer>(
        [pool](std::vector<WebDriverServer::Arrival>& arrivals) {
            for (WebDriverServer::Arrival& arrival : arrivals) {
                // Must be computed before the next statement moves the arrival away. A refused
                // arrival has no usable request, so it gets the empty key.
                const std::string sequence = arrival.refused ? std::string() : sequenceOf(arrival.request);
                pool->queue(sequence, [arrival = std::move(arrival)]() mutable {
                    // Stays false for refusals and when the program is shutting down, so the
                    // connection is then reported as not to be kept.
                    bool keep = false;
                    WebDriver* driver = killed() ? nullptr : theInstance();
                    if (driver != nullptr && arrival.refused)
                        driver->serveRefusal(*arrival.connection, arrival.refusal.code,
                                             arrival.refusal.reason);
                    else if (driver != nullptr)
                        keep = driver->serveRequest(*arrival.connection, arrival.request);
                    // A request may finish before openListener has stored g_server; it then waits
                    // here, since openListener holds this lock until the pointer is set. After
                    // stopServing() has taken the server, g_server is null and there is nothing to
                    // report to.
                    std::lock_guard<std::mutex> hold(g_serverMutex);
                    if (g_server)
                        g_server->done(arrival.connection, keep);
                });
            }
        },
        [] { return readTimeout(); });
    const uint16_t bound = server->open(port);
    // Zero means the port could not be opened. The local server and workers are destroyed on
    // return and the globals stay empty, so a later call can try again.
    if (bound == 0)
        return 0;
    sm_listenerPort.store(bound, std::memory_order_release);
    g_server = std::move(server);
    g_workers = std::move(workers);
    return bound;
}

size_t WebDriver::connectionCount() {
    std::lock_guard<std::mutex> hold(g_serverMutex);
    return g_server ? g_server->connectionCount() : 0;
}

void WebDriver::reRegister(const QXString<char>* messageClass) {
    // Unregistering first keeps each class registered once and listed once in m_registered,
    // however often this is called.
    unregister(messageClass);
    IThreadMessage::GetQueue()->Register(this, messageClass);
    m_registered.push_back(messageClass);
}

void WebDriver::unregister(const QXString<char>* messageClass) {
    IThreadMessage::GetQueue()->Unregister(this, messageClass);
    std::erase(m_registered, messageClass);
}

void WebDriver::installCommands(IWebDriverCommands* commands) {
    // The pointer is not owned here, so the object must outlive its use by the workers and the
    // main thread. The release store pairs with the acquire load in installedCommands(), so a
    // thread that sees the pointer also sees the finished object. With null installed, session
    // commands are answered as unknown.
    sm_commands.store(commands, std::memory_order_release);
}

IWebDriverCommands* WebDriver::installedCommands() {
    return sm_commands.load(std::memory_order_acquire);
}

void WebDriver::noteSceneShown() {
    sm_sceneEverShown.store(true, std::memory_order_release);
    { std::lock_guard<std::mutex> hold(g_sceneMutex); }
    g_sceneShown.notify_all();
}

// True only if a scene is shown and the program is not shutting down; false when the limit passes
// or shutdown wakes the wait. ShownScene is called with g_sceneMutex held, so it must not lead
// back into noteSceneShown() on the same thread, which would lock that mutex twice.
bool WebDriver::awaitScene(std::chrono::milliseconds limit) {
    QXString<char> title;
    std::unique_lock<std::mutex> hold(g_sceneMutex);
    return g_sceneShown.wait_for(hold, limit, [&] {
        return killed() || IAutomationMgr::installed().ShownScene(title);
    }) && !killed();
}

std::chrono::milliseconds WebDriver::readTimeout() {
    // Zero and negative settings count as one second: 5 gives 5000 ms, 0 gives 1000 ms. The
    // widening comes before the multiplication because 3,000,000 seconds would already exceed 32
    // bits in milliseconds.
    const int32_t seconds = sm_readTimeoutSeconds.load(std::memory_order_relaxed);
    return std::chrono::milliseconds(int64_t(seconds > 0 ? seconds : 1) * 1000);
}

// Gives requests of one session a common key for the worker queue. "/session/1/url" splits into
// "", "session", "1", "url" and yields "session/1"; "POST /session" has two pieces and yields the
// empty key.
std::string WebDriver::sequenceOf(const HttpRequest& request) {
    const Tokens pieces = splitTrimmed(request.path, '/');
    // "/session/<id>/<command>..." and "DELETE /session/<id>".
    if (pieces.size() >= 3 && pieces[0].empty() && pieces[1] == "session" &&
        (pieces.size() >= 4 || request.method == "DELETE"))
        return "session/" + std::string(pieces[2]);
    return std::string();
}

// Returns whether the connection may serve another request. An exception ends in false, and an
// error reply is sent only if the handler had sent none, so the client does not read a second
// reply as the answer to its next request.
bool WebDriver::serveRequest(WebDriverPeer& peer, HttpRequest& request) {
    if (killed())
        return false;
    ReplyScope reply(&peer, request.method == "HEAD", !request.keepAlive);
    try {
        handleRequest(&peer, request);
    } catch (const IException& e) {
        processExceptionMsg(e, "ConnectionHandler", 2);
        if (reply.sent() == 0)
            sendErrorReply(&peer, QXString<char>(), kUnknownError,
                           "The request failed: " + WebDriverRequestParser::printable(e.message()));
        return false;
    } catch (const std::exception& e) {
        QX_LOG(AppLog::kError, "RT", "WebDriver", "ConnectionHandler",
               "Unsupported IException: " << e.what());
        if (reply.sent() == 0)
            sendErrorReply(&peer, QXString<char>(), kUnknownError, "The server could not answer.");
        return false;
    }
    // A request cut short by shutdown may have sent nothing; that is expected here, so it is
    // neither logged as a fault nor answered.
    if (killed())
        return false;
    if (reply.sent() != 1) {
        // Every request has one reply: a route that sent none is answered here, and logged as the fault it
        // is.
        QX_LOG(AppLog::kError, "RT", "WebDriver", "ConnectionHandler",
               reply.sent() << " replies to " << request.method << " "
                            << WebDriverRequestParser::printable(request.target));
        if (reply.sent() == 0)
            sendErrorReply(&peer, QXString<char>(), kUnknownError, "The server could not answer.");
    }
    return request.keepAlive && !killed();
}

void WebDriver::serveRefusal(WebDriverPeer& peer, int httpCode, const QXString<char>& reason) {
    // Logged as the request-format exception it is, and answered; the connection is closed after it.
    processExceptionMsg(IException(static_cast<IException::Code>(kRequestErrorCode), reason),
                        "ConnectionHandler", 2);
    QX_LOG(AppLog::kError, "RT", "WebDriver", "ConnectionHandler",
           "Refusing a request (" << httpCode << "): " << reason);
    // The scope is opened with closing set, so the reply carries "Connection: close". The HTTP
    // status line comes from the refusal's code, while the JSON status is kUnknownError.
    ReplyScope reply(&peer, false, true);
    sendErrorReply(&peer, QXString<char>(), kUnknownError, reason,
                   WebDriverRequestParser::statusText(httpCode));
}

// Empty pieces matter to the callers: a path with a leading slash starts with an empty piece,
// which they test to reject paths without one.
WebDriver::Tokens WebDriver::splitTrimmed(const QXString<char>& text, char separator) {
    Tokens pieces;
    tsplit(text, separator, pieces);
    for (QXString<char>& token : pieces)
        token.trim();
    return pieces;
}

void WebDriver::handleRequest(WebDriverPeer* connection, HttpRequest& request) {
    const Tokens pieces = splitTrimmed(request.path, '/');
    if (request.method == "POST" || request.method == "GET") {
        if (pieces.size() < 2 || !pieces[0].empty())
            sendUnknownCommand(connection, QXString<char>(), request);
        else
            handleSessionRequest(connection, pieces, request);
        return;
    }
    if (request.method == "DELETE") {
        handleDeleteRequest(connection, pieces, request);
        return;
    }
    // HEAD ends up here too; its reply keeps the headers and leaves out the body.
    QX_LOG(AppLog::kError, "RT", "WebDriver", "ConnectionHandler", "Unsupported HTTP request");
    sendUnknownCommand(connection, QXString<char>(), request, "the server takes POST, GET and DELETE");
}

void WebDriver::handleDeleteRequest(WebDriverPeer* connection, const Tokens& pieces, HttpRequest& request) {
    if (pieces.size() < 3 || !pieces[0].empty() || pieces[1] != "session") {
        sendUnknownCommand(connection, QXString<char>(), request);
        return;
    }
    if (!sessionLive(pieces[2])) {
        sendErrorReply(connection, pieces[2], kNoSuchSession,
                       sessionDeleted()
                           ? QXString<char>("The session was deleted; the program is ending.")
                           : "There is no session " + WebDriverRequestParser::printable(pieces[2]) + ".");
        return;
    }
    // Set before the reply, so that requests on other connections are refused from now on. Nothing
    // here leads back from this state, and handleNewSession then refuses to open another session.
    m_session.store(kSessionDeleted, std::memory_order_release);
    // The success envelope rather than an empty body: the reply's body is always followed by CR LF, which
    // JSON clients read as a body that is no JSON, and so as a failed request.
    json_value* root = json_object_new(0);
    json_object_push(root, "sessionId", json_string_new("1"));
    json_object_push(root, "status", json_integer_new(0));
    json_object_push(root, "value", json_null_new());
    sendHttpResponse(connection, jsonBuilderEvaluateAndFree(root), "200 OK");
    // Posted after the reply has been handed to the connection, because the main thread answers
    // this message by ending the program. It is a plain message without a ticket, and no one waits
    // for it.
    IThreadMessage::Post(GetMsgClass(), m_delete, IVariant(0u));
}

bool WebDriver::sessionLive(const QXString<char>& session) const {
    // The server knows a single id, "1", the one handNewSession's reply carries. Whether a session
    // was opened first is not tested, only the id and the deletion.
    return session == "1" && !sessionDeleted();
}

// Returns true on each path, also after an error reply; the outcome for the client is in the
// reply.
bool WebDriver::handleSessionRequest(WebDriverPeer* connection, const Tokens& pieces, HttpRequest& request) {
    // A session opens whether or not the program shows anything yet: a client may start with the program.
    if (pieces.size() == 2 && pieces[1] == "session")
        return handleNewSession(connection);
    if (pieces.size() < 4 || pieces[1] != "session") {
        sendUnknownCommand(connection, QXString<char>(), request);
        return true;
    }
    if (!sessionLive(pieces[2])) {
        sendErrorReply(connection, pieces[2], kNoSuchSession,
                       sessionDeleted()
                           ? QXString<char>("The session was deleted; the program is ending.")
                           : "There is no session " + WebDriverRequestParser::printable(pieces[2]) + ".");
        return true;
    }
    if (IWebDriverCommands* commands = installedCommands()) {
        // False from the command object means it did not know the path. The count is checked as
        // well, so that a handler that replied and still returned false does not cause a second
        // reply.
        if (!commands->handleSessionRequest(*this, connection, pieces, request) &&
            (t_reply == nullptr || t_reply->sent == 0))
            sendUnknownCommand(connection, pieces[2], request);
        return true;
    }
    // No commands are installed: every command path is unknown.
    const bool elementPath = pieces[3] == "element";
    // The text only goes to the log; the client gets the same unknown-command reply in each case.
    // "/session/1/element/5/click" has six pieces with "element" fourth, so it logs "Action not
    // recognized".
    const char* message = "Unrecognized session request tokens size";
    if (pieces.size() == 4)
        message = "Unknown 4 token session request";
    else if (pieces.size() == 6)
        message = elementPath ? "Action not recognized" : "Unknown 6 token session request";
    else if (pieces.size() == 7 && elementPath)
        message = "Query not recognized";
    QX_LOG(AppLog::kError, "RT", "WebDriver", "handleSessionRequest", message);
    sendUnknownCommand(connection, pieces[2], request);
    return true;
}

bool WebDriver::handleNewSession(WebDriverPeer* connection) {
    int32_t state = kSessionNone;
    // The exchange lets exactly one of several simultaneous requests open the session. On failure
    // it writes the state it found into `state`, which then picks between the two messages.
    if (!m_session.compare_exchange_strong(state, kSessionOpen, std::memory_order_acq_rel)) {
        sendErrorReply(
            connection, QXString<char>(), kSessionNotCreated,
            state == kSessionOpen
                ? QXString<char>("A session is open already; the server keeps one session at a time.")
                : QXString<char>("The session was deleted; the program is ending."));
        return true;
    }
    // What the server has: the program's own elements found by name ("id", and the CSS selectors that name
    // one), its script code run by execute, the program's own input events for clicks and keys; no
    // screenshots, alerts, windows, storage or other locators.
    json_value* capabilities = json_object_new(0);
    json_object_push(capabilities, "browserName", json_string_new("orrindal"));
    json_object_push(capabilities, "platform", json_string_new("LINUX"));
    json_object_push(capabilities, "javascriptEnabled", json_boolean_new(1));
    json_object_push(capabilities, "cssSelectorsEnabled", json_boolean_new(1));
    json_object_push(capabilities, "nativeEvents", json_boolean_new(1));
    json_object_push(capabilities, "takesScreenshot", json_boolean_new(0));
    json_object_push(capabilities, "handlesAlerts", json_boolean_new(0));
    json_object_push(capabilities, "rotatable", json_boolean_new(0));
    json_object_push(capabilities, "acceptSslCerts", json_boolean_new(0));
    json_object_push(capabilities, "databaseEnabled", json_boolean_new(0));
    json_object_push(capabilities, "locationContextEnabled", json_boolean_new(0));
    json_object_push(capabilities, "applicationCacheEnabled", json_boolean_new(0));
    json_object_push(capabilities, "browserConnectionEnabled", json_boolean_new(0));
    json_object_push(capabilities, "webStorageEnabled", json_boolean_new(0));
    json_value* root = json_object_new(0);
    json_object_push(root, "sessionId", json_string_new("1"));
    json_object_push(root, "status", json_integer_new(0));
    // The push makes `capabilities` part of the root's tree, so freeing the root frees it too.
    json_object_push(root, "value", capabilities);
    sendHttpResponse(connection, jsonBuilderEvaluateAndFree(root), "200 OK");
    return true;
}

void WebDriver::sendHttpResponse(WebDriverPeer* connection, const QXString<char>& body,
                                 const QXString<char>& status) {
    // Null when the caller is on another thread or writes to another connection. The reply is then
    // sent in full with keep-alive headers and is not counted.
    ReplyInProgress* reply = t_reply != nullptr && t_reply->connection == connection ? t_reply : nullptr;
    StringStream text;
    text << "HTTP/1.1 " << status << "\r\n";
    if (reply != nullptr && reply->closing)
        text << "Connection: close\r\n";
    else
        text << "Connection: Keep-Alive\r\nKeep-Alive: timeout=" << readTimeout().count() / 1000 << "\r\n";
    // The two extra bytes are the CR LF written after the body: a body of 10 bytes announces 12.
    // HEAD gets the same length though no body follows.
    text << "Content-Length: " << (body.size() + 2) << "\r\n"
         << "\r\n";
    if (reply == nullptr || !reply->head)
        text << body << "\r\n";
    const QXString<char> response = text.str();
    // Counted before sending, so if send() throws, serveRequest sees a reply as already made and
    // does not write another into the same connection.
    if (reply != nullptr)
        ++reply->sent;
    connection->send(response.data(), response.size());
}

void WebDriver::sendErrorReply(WebDriverPeer* connection, const QXString<char>& session, int32_t status,
                               const QXString<char>& message, const QXString<char>& httpStatus) {
    json_value* root = json_object_new(0);
    // An empty session becomes JSON null, for errors that arise before a session is known. Both
    // strings are passed as C strings, so they end at their first NUL.
    json_object_push(root, "sessionId", session.empty() ? json_null_new() : json_string_new(session.c_str()));
    json_object_push(root, "status", json_integer_new(status));
    json_value* value = json_object_new(0);
    json_object_push(value, "message", json_string_new(message.c_str()));
    json_object_push(root, "value", value);
    sendHttpResponse(connection, jsonBuilderEvaluateAndFree(root), httpStatus);
}

void WebDriver::sendUnknownCommand(WebDriverPeer* connection, const QXString<char>& session,
                                   const HttpRequest& request, const QXString<char>& why) {
    // Falls back to the raw target when no path was parsed. With a reason, the result reads like
    // "Unknown command: PUT /x (the server takes POST, GET and DELETE)".
    QXString<char> message =
        "Unknown command: " + WebDriverRequestParser::printable(request.method) + " " +
        WebDriverRequestParser::printable(request.path.empty() ? request.target : request.path);
    if (!why.empty())
        message += " (" + why + ")";
    sendErrorReply(connection, session, kUnknownCommand, message);
}

// Takes over the tree and frees it, so the caller must not touch `root` afterwards. Null gives an
// empty body. Measuring and writing must use the same options, since the buffer is sized for
// exactly those.
QXString<char> WebDriver::jsonBuilderEvaluateAndFree(json_value* root) {
    if (!root)
        return QXString<char>();
    const JsonSerializeOptions options{kJsonMultiLine, 0, 4};
    std::vector<char> buffer(json_measure_ex(root, options));
    json_serialize_ex(buffer.data(), root, options);
    json_builder_free(root);
    return QXString<char>(buffer.data());
}

void WebDriver::processExceptionMsg(const IException& exception, const char* function, uint8_t severity) {
    // 0 logs as an alert, 1 as a warning and anything higher as an error. Only the exception's
    // code is logged, not its message.
    const int32_t level = severity == 0 ? AppLog::kAlert : severity == 1 ? AppLog::kWarning : AppLog::kError;
    QX_LOG(level, "RT", "WebDriver", function,
           "Exception caught: " << static_cast<int32_t>(exception.code()));
}

void WebDriver::HandleThreadMessage(const CountedPointer<IThreadMessage>& message) {
    if (!message)
        return;
    // The number of the waiting request, if the message is one that a request posted, is what the command's
    // answer names. Restored afterwards, also when the command throws.
    const auto* request = dynamic_cast<const RequestMessage*>(message.get());
    // Restoring rather than clearing matters when a command handles another message while it runs:
    // ticket 7 gives way to 0 for a plain inner message and is 7 again afterwards.
    struct Running {
        Ticket& slot;
        const Ticket outer;
        ~Running() { slot = outer; }
    } running{m_running, m_running};
    m_running = request != nullptr ? request->ticket() : 0;
    runCommand(message->messageName(), message->argument());
}

bool WebDriver::runCommand(const QXString<char>* command, const IVariant& parameter) {
    if (killed())
        return false;
    // Handled before the installed commands, so deleting the session ends the program even when
    // none are installed.
    if (command == m_delete) {
        OS_ExitApp();
        return true;
    }
    if (IWebDriverCommands* commands = installedCommands())
        return commands->runCommand(*this, command, parameter);
    return false;
}

IVariant WebDriver::postAndWait(const QXString<char>* command, const IVariant& parameter) {
    // There is one set of waiting fields, so callers take turns for the whole wait. It must not be
    // called on the thread that handles the messages, which would be waiting for itself. If
    // shutdown ends the wait, the result is the empty IVariant set below.
    std::lock_guard<std::mutex> turn(m_waitTurn);
    QX::Mutex mutex;
    QX::Condition condition(mutex);
    Ticket ticket = 0;
    {
        std::lock_guard<std::mutex> hold(m_pendingLock);
        // Incremented before use, so the first ticket is 1 and 0 can mean "no request". The
        // waiting fields are filled before the post, so even an immediate answer finds its ticket.
        ticket = ++m_lastTicket;
        m_waiting = ticket;
        m_awaitsAddress = false;
        m_result = IVariant();
        m_signalled.store(false, std::memory_order_release);
        m_pending = &condition;
        m_pendingMutex = &mutex;
    }
    // The mutex is held from before the post until the wait releases it, so the signal cannot come first.
    // It is never held while the hand-off lock is taken (the signaller takes them the other way round).
    mutex.lock();
    IThreadMessage::Post(CountedPointer<IThreadMessage>(new RequestMessage(command, parameter, ticket)));
    // The loop covers wake-ups without a signal and a shutdown that began before the wait.
    while (!m_signalled.load(std::memory_order_acquire) && !killed())
        condition.wait();
    mutex.unlock();
    // The mutex and condition are locals of this call. Clearing the pointers under the hand-off
    // lock guarantees that a late signaller, which holds the same lock, finds null instead of a
    // dead object. The result is copied out before that lock is released.
    std::lock_guard<std::mutex> hold(m_pendingLock);
    m_pending = nullptr;
    m_pendingMutex = nullptr;
    m_waiting = 0;
    m_awaitsAddress = false;
    return m_result;
}

// True if this answer was the one taken. Commands that finish late may call it freely: an outdated
// ticket changes nothing and is only logged, after the lock is released.
bool WebDriver::setReturnAndSignal(const IVariant& value, Ticket ticket) {
    bool answered = false;
    {
        std::lock_guard<std::mutex> hold(m_pendingLock);
        answered = answerLocked(value, ticket);
    }
    if (!answered)
        QX_LOG(AppLog::kDebug, "RT", "WebDriver", "setReturnAndSignal",
               "Dropping the answer for request " << ticket << ", which no longer waits");
    return answered;
}

// Marks the waiting request as one that reportAddress() may answer, for answers that arrive
// without a ticket. A ticket that is no longer waiting is ignored, so an old command cannot
// redirect an address to a newer request.
void WebDriver::awaitAddress(Ticket ticket) {
    std::lock_guard<std::mutex> hold(m_pendingLock);
    if (ticket != 0 && ticket == m_waiting)
        m_awaitsAddress = true;
}

bool WebDriver::reportAddress(const IVariant& address) {
    bool answered = false;
    {
        std::lock_guard<std::mutex> hold(m_pendingLock);
        answered = m_awaitsAddress && answerLocked(address, m_waiting);
    }
    if (!answered)
        QX_LOG(AppLog::kDebug, "RT", "WebDriver", "reportAddress",
               "No request waits for an address; the address answers nothing");
    return answered;
}

// Turns false as soon as an answer is taken, even if the waiting thread has not resumed yet.
bool WebDriver::isWaiting(Ticket ticket) {
    std::lock_guard<std::mutex> hold(m_pendingLock);
    return ticket != 0 && ticket == m_waiting && !m_signalled.load(std::memory_order_acquire);
}

// The caller holds m_pendingLock. With ticket 8 waiting, an answer for 7 is turned away, and so is
// a second answer for 8, because m_signalled is already set.
bool WebDriver::answerLocked(const IVariant& value, Ticket ticket) {
    // The first answer of the waiting request wins; a second one, or one for a request that ended, is late.
    if (ticket == 0 || ticket != m_waiting || m_signalled.load(std::memory_order_acquire))
        return false;
    m_result = value;
    m_awaitsAddress = false;
    wakeWaiterLocked();
    return true;
}

// Wakes the waiter without an answer, for shutdown. m_signalled is set all the same, so an answer
// that comes later is refused.
void WebDriver::wakeWaiter() {
    std::lock_guard<std::mutex> hold(m_pendingLock);
    wakeWaiterLocked();
}

void WebDriver::wakeWaiterLocked() {
    if (!m_pending)
        return;
    // Needs m_pendingLock held by the caller and takes the waiter's mutex second, in that order.
    // Holding the mutex means the waiter is either asleep in wait() or has yet to test the flag,
    // so the signal is not lost between its test and its sleep.
    QX::MutexLock waiter(*m_pendingMutex);
    m_signalled.store(true, std::memory_order_release);
    m_pending->signal();
}
