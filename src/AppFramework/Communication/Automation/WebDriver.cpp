#include "AppFramework/Communication/Automation/WebDriver.h"

#include <cstring>
#include <memory>
#include <vector>

#include "AppFramework/Communication/Automation/JsonValue.h"
#include "AppFramework/Communication/RemoteControl.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/TheRuntime.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/OS.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/Condition.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/IException.h"

namespace {

std::mutex g_webDriverMutex;
std::unique_ptr<WebDriver> g_webDriver;

// How long a request waits for its next bytes: the connection's read time-out, else the default one.
long readWaitSeconds(Connection* connection) {
    const int timeout = connection->getTimeout();
    return timeout > 0 ? timeout : Connection::cm_defaultReadTimeout;
}

[[noreturn]] void throwRequestError(const char* text) {
    throw IException(static_cast<IException::Code>(WebDriver::kRequestErrorCode), text);
}

// Waits for the request's next bytes; false on time-out.
bool awaitBytes(Connection* connection) {
    return connection->waitForData(readWaitSeconds(connection), 0);
}

// The value of a Content-Length header: decimal digits only, at most kMaxContentLength. Anything else is
// refused rather than read as a partial number, so that a request can never be split differently from the
// way its sender meant it.
int32_t parseContentLength(const QXString<char>& text) {
    if (text.empty() || text.size() > 10)
        throwRequestError("Malformed Content-Length.");
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            throwRequestError("Malformed Content-Length.");
        value = value * 10 + (c - '0');
    }
    if (value > WebDriver::kMaxContentLength)
        throwRequestError("Content-Length too large.");
    return static_cast<int32_t>(value);
}

} // namespace

class WebDriver::RequestMessage : public IThreadMessage {
public:
    RequestMessage(const QXString<char>* command, const IVariant& parameter, Ticket ticket)
        : IThreadMessage(GetMsgClass(), command, parameter), m_ticket(ticket) {}
    Ticket ticket() const noexcept { return m_ticket; }

private:
    const Ticket m_ticket;
};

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
    for (const QXString<char>* messageClass : m_registered)
        IThreadMessage::GetQueue()->Unregister(this, messageClass);
}

WebDriver* WebDriver::theInstance() {
    std::lock_guard<std::mutex> hold(g_webDriverMutex);
    if (!g_webDriver)
        g_webDriver = std::make_unique<WebDriver>();
    return g_webDriver.get();
}

WebDriver* WebDriver::existing() {
    std::lock_guard<std::mutex> hold(g_webDriverMutex);
    return g_webDriver.get();
}

void WebDriver::destroy() {
    std::lock_guard<std::mutex> hold(g_webDriverMutex);
    g_webDriver.reset();
    arrivalOrder().clear();
    sm_shutdown.store(false, std::memory_order_release);
    sm_listenerPort.store(LISTENER_PORT, std::memory_order_release);
}

const QXString<char>* WebDriver::GetMsgClass() {
    return UniqueString::Get("WebDriver");
}

void WebDriver::Kill() {
    sm_shutdown.store(true, std::memory_order_release);
    if (WebDriver* driver = existing())
        driver->wakeWaiter();
}

uint16_t WebDriver::openListener(uint16_t port) {
    const uint16_t bound =
        ALoopbackService::openLoopbackListener(port, kListenerName, &WebDriver::AcceptMethod);
    if (bound != 0)
        sm_listenerPort.store(bound, std::memory_order_release);
    theInstance()->reRegister(GetMsgClass());
    return bound;
}

void WebDriver::reRegister(const QXString<char>* messageClass) {
    unregister(messageClass);
    IThreadMessage::GetQueue()->Register(this, messageClass);
    m_registered.push_back(messageClass);
}

void WebDriver::unregister(const QXString<char>* messageClass) {
    IThreadMessage::GetQueue()->Unregister(this, messageClass);
    std::erase(m_registered, messageClass);
}

void WebDriver::installCommands(IWebDriverCommands* commands) {
    sm_commands.store(commands, std::memory_order_release);
}

IWebDriverCommands* WebDriver::installedCommands() {
    return sm_commands.load(std::memory_order_acquire);
}

void WebDriver::AcceptMethod(CountedPointer<Connection> connection) {
    ConnectionManager* manager = ConnectionManager::instance();
    if (!manager || ConnectionManager::sm_done.load(std::memory_order_acquire))
        return;
    QX_LOG(AppLog::kInfo, "RT", "WebDriver", "AcceptMethod", "Adding new web driver connection");
    arrivalOrder().accepted(connection.get());
    manager->add(connection, &WebDriver::ConnectionHandler, true);
}

ArrivalOrder& WebDriver::arrivalOrder() {
    static ArrivalOrder order(kArrivalWait);
    return order;
}

bool WebDriver::ConnectionHandler(Connection* connection) {
    if (!connection)
        return false;
    // Whatever becomes of this request, the connections after this one wait for it no longer.
    struct Served {
        Connection* connection;
        ~Served() { arrivalOrder().served(connection); }
    } served{connection};
    bool handled = false;
    if (!killed() && connection->localAddress().port == listenerPort()) {
        try {
            QXString<char> line;
            if (ReadLineFromConnection(connection, line)) {
                const Tokens tokens = splitTrimmed(line, ' ');
                if (!tokens.empty()) {
                    arrivalOrder().awaitTurn(connection);
                    WebDriver* driver = theInstance();
                    if (tokens[0] == "POST" || tokens[0] == "GET") {
                        handled = driver->handlePostGetRequest(connection, tokens);
                    } else if (tokens[0] == "DELETE") {
                        handled = driver->handleDeleteRequest(connection, tokens);
                    } else {
                        QX_LOG(AppLog::kError, "RT", "WebDriver", "ConnectionHandler",
                               "Unsupported HTTP request");
                    }
                }
            }
        } catch (const IException& e) {
            processExceptionMsg(e, "ConnectionHandler", 2);
            handled = false;
        } catch (...) {
            QX_LOG(AppLog::kError, "RT", "WebDriver", "ConnectionHandler", "Unsupported IException");
            handled = false;
        }
    }
    // A request left without a reply ends the connection's service: closing it tells the client at once,
    // and nothing of that request is ever read as the next one.
    if (!handled)
        connection->disconnect();
    return handled;
}

bool WebDriver::ReadLineFromConnection(Connection* connection, QXString<char>& line) {
    line.clear();
    try {
        char peeked[1024];
        for (;;) {
            if (!awaitBytes(connection))
                throwRequestError("Timed out reading a request line.");
            const int count = connection->peekData(peeked, sizeof peeked);
            // A readable connection with nothing to peek was closed by the client.
            if (count <= 0)
                return false;
            const size_t available = static_cast<size_t>(count);
            size_t end = 0;
            while (end < available && peeked[end] != '\r' && peeked[end] != '\n')
                ++end;
            if (line.size() + end > kMaxLineLength)
                throwRequestError("Request line too long.");
            line.append(peeked, end);
            if (end > 0)
                connection->readData(peeked, static_cast<unsigned>(end));
            if (end == available)
                continue;
            // The line end: CR LF, or a lone LF or CR, consumed without touching the next line's bytes.
            char terminator = 0;
            connection->readData(&terminator, 1);
            if (terminator == '\r') {
                char next = 0;
                if (awaitBytes(connection) && connection->peekData(&next, 1) == 1 && next == '\n')
                    connection->readData(&next, 1);
            }
            return true;
        }
    } catch (const IException& e) {
        processExceptionMsg(e, "ReadLineFromConnection", 2);
        return false;
    }
}

WebDriver::Tokens WebDriver::splitTrimmed(const QXString<char>& text, char separator) {
    Tokens pieces;
    tsplit(text, separator, pieces);
    for (QXString<char>& token : pieces)
        token.trim();
    return pieces;
}

void WebDriver::validateRequestLineTokens(const Tokens& tokens, const char* context) {
    if (tokens.size() != 3)
        throwRequestError("Token arr size invalid.");
    if (tokens[2] != "HTTP/1.1") {
        StringStream text;
        text << "Encountered non-http token in request line while " << context << ".";
        throw IException(static_cast<IException::Code>(kRequestErrorCode), text.str());
    }
}

bool WebDriver::readRequestFromConnection(Connection* connection, const QXString<char>& method,
                                          HttpRequest& request) {
    request.method = method;
    request.contentLength = 0;
    request.body.clear();
    bool lengthSeen = false;
    int headerLines = 0;
    for (;;) {
        QXString<char> line;
        if (!ReadLineFromConnection(connection, line))
            return false;
        if (line.empty())
            break;
        if (++headerLines > kMaxHeaderLines)
            throwRequestError("Too many header lines.");
        const Tokens tokens = splitTrimmed(line, ' ');
        if (tokens.size() == 2 && tokens[0] == "Content-Length:") {
            const int32_t length = parseContentLength(tokens[1]);
            // Two lengths that disagree leave the body's end in doubt.
            if (lengthSeen && length != request.contentLength)
                throwRequestError("Conflicting Content-Length headers.");
            request.contentLength = length;
            lengthSeen = true;
        }
    }
    // The body as it arrives: memory grows only with bytes that came in.
    size_t remaining = static_cast<size_t>(request.contentLength);
    char chunk[16384];
    while (remaining > 0) {
        if (!awaitBytes(connection))
            throwRequestError("Timed out reading a request body.");
        const int received =
            connection->recvData(chunk, static_cast<unsigned>(std::min(remaining, sizeof chunk)));
        request.body.append(chunk, static_cast<size_t>(received));
        remaining -= static_cast<size_t>(received);
    }
    return true;
}

bool WebDriver::handlePostGetRequest(Connection* connection, const Tokens& tokens) {
    validateRequestLineTokens(tokens, "handling post or get request");
    HttpRequest request;
    if (!readRequestFromConnection(connection, tokens[0], request))
        return false;
    const Tokens pieces = splitTrimmed(tokens[1], '/');
    if (pieces.size() < 2 || !pieces[0].empty())
        return false;
    return handleSessionRequest(connection, pieces, request);
}

bool WebDriver::handleDeleteRequest(Connection* connection, const Tokens& tokens) {
    validateRequestLineTokens(tokens, "handling delete request");
    HttpRequest request;
    if (!readRequestFromConnection(connection, "DELETE", request))
        return false;
    const Tokens pieces = splitTrimmed(tokens[1], '/');
    if (pieces.size() < 3 || !pieces[0].empty() || pieces[1] != "session" || pieces[2] != "1")
        return false;
    // The success envelope rather than an empty body: the reply's body is always followed by CR LF, which
    // JSON clients read as a body that is no JSON, and so as a failed request.
    json_value* root = json_object_new(0);
    json_object_push(root, "sessionId", json_string_new("1"));
    json_object_push(root, "status", json_integer_new(0));
    json_object_push(root, "value", json_null_new());
    sendHttpResponse(connection, jsonBuilderEvaluateAndFree(root), "200 OK");
    IThreadMessage::Post(GetMsgClass(), m_delete, IVariant(0u));
    return true;
}

bool WebDriver::handleSessionRequest(Connection* connection, const Tokens& pieces, HttpRequest& request) {
    if (!theRuntime || theRuntime->IsBeingDestroyed())
        return false;
    if (pieces.size() == 2)
        return handleNewSession(connection);
    if (pieces.size() < 4)
        return false;
    if (IWebDriverCommands* commands = installedCommands())
        return commands->handleSessionRequest(*this, connection, pieces, request);
    // No commands are installed: every command path is unknown.
    const bool elementPath = pieces[3] == "element";
    const char* message = "Unrecognized session request tokens size";
    if (pieces.size() == 4)
        message = "Unknown 4 token session request";
    else if (pieces.size() == 6)
        message = elementPath ? "Action not recognized" : "Unknown 6 token session request";
    else if (pieces.size() == 7 && elementPath)
        message = "Query not recognized";
    QX_LOG(AppLog::kError, "RT", "WebDriver", "handleSessionRequest", message);
    return false;
}

bool WebDriver::handleNewSession(Connection* connection) {
    json_value* root = json_object_new(0);
    json_object_push(root, "sessionId", json_string_new("1"));
    json_object_push(root, "status", json_integer_new(0));
    json_object_push(root, "value", json_object_new(0));
    sendHttpResponse(connection, jsonBuilderEvaluateAndFree(root), "200 OK");
    return true;
}

void WebDriver::sendHttpResponse(Connection* connection, const QXString<char>& body,
                                 const QXString<char>& status) {
    StringStream text;
    text << "HTTP/1.1 " << status << "\r\n"
         << "Connection: Keep-Alive\r\n"
         << "Content-Length: " << (body.size() + 2) << "\r\n"
         << "\r\n"
         << body << "\r\n";
    const QXString<char> response = text.str();
    connection->sendData(response.data(), static_cast<unsigned>(response.size()));
}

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
    if (command == m_delete) {
        OS_ExitApp();
        return true;
    }
    if (IWebDriverCommands* commands = installedCommands())
        return commands->runCommand(*this, command, parameter);
    return false;
}

IVariant WebDriver::postAndWait(const QXString<char>* command, const IVariant& parameter) {
    std::lock_guard<std::mutex> turn(m_waitTurn);
    QX::Mutex mutex;
    QX::Condition condition(mutex);
    Ticket ticket = 0;
    {
        std::lock_guard<std::mutex> hold(m_pendingLock);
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
    while (!m_signalled.load(std::memory_order_acquire) && !killed())
        condition.wait();
    mutex.unlock();
    std::lock_guard<std::mutex> hold(m_pendingLock);
    m_pending = nullptr;
    m_pendingMutex = nullptr;
    m_waiting = 0;
    m_awaitsAddress = false;
    return m_result;
}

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

bool WebDriver::isWaiting(Ticket ticket) {
    std::lock_guard<std::mutex> hold(m_pendingLock);
    return ticket != 0 && ticket == m_waiting && !m_signalled.load(std::memory_order_acquire);
}

bool WebDriver::answerLocked(const IVariant& value, Ticket ticket) {
    // The first answer of the waiting request wins; a second one, or one for a request that ended, is late.
    if (ticket == 0 || ticket != m_waiting || m_signalled.load(std::memory_order_acquire))
        return false;
    m_result = value;
    m_awaitsAddress = false;
    wakeWaiterLocked();
    return true;
}

void WebDriver::wakeWaiter() {
    std::lock_guard<std::mutex> hold(m_pendingLock);
    wakeWaiterLocked();
}

void WebDriver::wakeWaiterLocked() {
    if (!m_pending)
        return;
    QX::MutexLock waiter(*m_pendingMutex);
    m_signalled.store(true, std::memory_order_release);
    m_pending->signal();
}
