/*
 * Looks up servers by asking a name server, and parses the texts that name hosts and ports. A
 * lookup first checks the query for a redirect; if it has one, a temporary client for that other
 * name server repeats the lookup with the bare name. Otherwise makeRequest calls this class's
 * assertConnection, which connects to the configured host and port, before the command is sent.
 * Connection failures throw, and where the configuration allows shutdown they are also counted,
 * until the third in a row disables the network.
 */
#include "Net/Client/NameService.h"

#include <memory>

#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"

namespace {

// A port number: digits only, 1 to 65535.
bool parseNameServicePort(const QXString<char>& text, unsigned short& port) {
    // Five digits at most keep the sum below 100000, so it cannot overflow; 70000 passes here and
    // is turned down by the range check below.
    if (text.empty() || text.size() > 5)
        return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < 1 || value > 65535)
        return false;
    port = static_cast<unsigned short>(value);
    return true;
}

// Tells a missing port from a bad one: callers may fall back to a default for the first but must
// not connect anywhere for the second.
enum class NameServicePortText { kAbsent, kGiven, kRefused };

// Splits <host>:<port> (empty parts skipped): the host always, the port when one follows and is valid. A
// refused port leaves both outputs unchanged.
NameServicePortText splitNameServiceHostPort(const QXString<char>& text, QXString<char>& host,
                                             unsigned short& port) {
    Tokenizer<QXString<char>> tokens(text, ":");
    const QXString<char> first = tokens(0);
    const QXString<char> second = tokens(0);
    if (second.empty()) {
        host = first;
        return NameServicePortText::kAbsent;
    }
    // Parsed into a local first, so that a refused port leaves the caller's host and port as they
    // were.
    unsigned short value = 0;
    if (!parseNameServicePort(second, value)) {
        QX_LOG(AppLog::kWarning, "Net", "NameService", "parseHostPort",
               "Refusing " << text << ": the port must be a number of 1 to 65535");
        return NameServicePortText::kRefused;
    }
    host = first;
    port = value;
    return NameServicePortText::kGiven;
}

// A query that names a name server it cannot be sent to (a refused port).
bool isUnusableRedirect(const QXString<char>& query) {
    // Asked only after parseServerHostPort has answered false. An '@' still in the query then
    // means a redirect that could not be used, and sending it to this name server would ask the
    // wrong one.
    return query.find('@') != QXString<char>::npos;
}

} // namespace

NameService::NameService(const QXString<char>& host, unsigned short port)
    : IClient("NameServer", "NameServer"), m_host(host), m_port(port) {}

NameService::~NameService() = default;

void NameService::assertConnection() {
    if (!NetApp::ready() && !NetApp::resumeIfUsable())
        throw IException(static_cast<IException::Code>(3111), "NameService::assertConnection failed");
    ConnectionManager* manager = NetApp::connMgr();
    CountedPointer<Connection> found =
        manager ? manager->connection(m_host, m_port, true, Connection::cm_nameServiceConnectTimeout)
                : CountedPointer<Connection>();
    // Read before the pointer is moved into the member, which leaves the local one empty.
    const bool valid = found && found->valid();
    setConnection(std::move(found));
    if (valid) {
        // A success clears the count, so only failures in a row add up to a shutdown.
        m_failures = 0;
        return;
    }
    bool allowShutdown = false;
    {
        QX::MutexLock hold(NetApp::sm_mutex);
        allowShutdown = NetApp::sm_allowNSFailShutdown;
    }
    StringStream text;
    text << "NameService::assertConnection failed while connecting to " << m_host << " (" << m_port << ")";
    // Built while m_host and m_port can still be read; the throw at the end then needs nothing
    // from this object.
    const IException failure(IException::netConnectionError, text.str());
    // Without permission to shut down, the failure is neither counted nor followed by a pause of
    // the network.
    if (!allowShutdown)
        throw failure;

    QX_LOG(AppLog::kWarning, "Net", "NameService", "assertConnection",
           "Unable to connect to the Name Server. This is potentially serious.\n"
           "\tThe local network settings will be verified again, and the network layer is shut down if\n"
           "\tthis machine cannot communicate. Otherwise the problem may lie with the local network, the\n"
           "\tinternet connection or the service itself. After several failed attempts to reach the\n"
           "\tName Server the program reverts to offline mode. Try #"
               << (m_failures.load() + 1));
    NetApp::pauseIfNotUsable();
    // The count before this failure decides: 0 and 1 only throw, while 2 means this is the third
    // and goes on to the shutdown.
    const int32_t before = m_failures++;
    if (before < 2)
        throw failure;
    // Taking the count and clearing it in one step starts a new series. The local copy is needed
    // for the log message, which is written after this object may be gone.
    const int32_t tries = m_failures.exchange(0);
    // The pause above may already have taken networking down, in which case there is nothing left
    // to disable.
    if (NetApp::ready()) {
        // Disabling the network releases the process-wide client, which may be this one: nothing of this
        // object is touched from here on.
        NetApp::disableNetwork();
        QX_LOG(
            AppLog::kError, "Net", "NameService", "assertConnection",
            "Unable to connect to the Name Server after trying "
                << tries
                << " times.\tThis is a serious problem. Please verify your network settings, and check the "
                   "status of\n\tyour local area network and internet connection. If they seem to be "
                   "operating correctly,\n\tthen please inform technical support of this problem.\n"
                   "**************************************************************\n"
                   "***** NETWORK DISABLED for the duration of this session. *****\n"
                   "**************************************************************");
    }
    throw failure;
}

bool NameService::locateServer(const QXString<char>& query, QXString<char>& host, unsigned short& port) {
    QXString<char> name;
    QXString<char> serverHost;
    // The default stands when the redirect gives no port: "Search@alpha" goes to alpha on 12500,
    // "Search@alpha:13000" to alpha on 13000.
    unsigned short serverPort = defaultPort;
    if (parseServerHostPort(query, name, serverHost, serverPort)) {
        // The temporary client has its own connection and its own failure count, starting at 0, so
        // its failures do not add to this object's.
        NameService other(serverHost, serverPort);
        return other.locateServer(name, host, port);
    }
    if (isUnusableRedirect(query))
        return false;
    std::unique_ptr<Request> request(makeRequest("LocateServer", true));
    *request << query;
    request->invoke(true, true);
    *request >> host >> port;
    // A reply with port 0 or an empty host counts as not found, although both outputs have been
    // overwritten by then.
    return port != 0 && !host.empty();
}

bool NameService::findServer(const QXString<char>& query, std::vector<Endpoint>& servers,
                             std::set<QXString<char>>* names) {
    QXString<char> name;
    QXString<char> serverHost;
    unsigned short serverPort = defaultPort;
    if (parseServerHostPort(query, name, serverHost, serverPort)) {
        NameService other(serverHost, serverPort);
        return other.findServer(name, servers, nullptr);
    }
    if (isUnusableRedirect(query))
        return false;
    std::unique_ptr<Request> request(makeRequest("GetServerList", true));
    *request << query << servers;
    request->invoke(true, true);
    *request >> servers;
    // The names follow the server list in the reply, so they can only be read after it.
    if (names)
        *request >> *names;
    return !servers.empty();
}

bool NameService::parseHostPort(const QXString<char>& text, QXString<char>& host, unsigned short& port) {
    // False covers both a missing and a refused port; with a missing one the host has still been
    // set.
    return splitNameServiceHostPort(text, host, port) == NameServicePortText::kGiven;
}

bool NameService::parseHostPort(const QXString<char>& text, Endpoint& endpoint) {
    return parseHostPort(text, endpoint.host, endpoint.port);
}

bool NameService::parseServerHostPort(const QXString<char>& text, QXString<char>& name, QXString<char>& host,
                                      unsigned short& port) {
    Tokenizer<QXString<char>> tokens(text, "@");
    name = tokens(0);
    const QXString<char> server = tokens(0);
    // Without a server part the answer is false, but the name has already been written.
    if (server.empty())
        return false;
    // A missing port still counts as a redirect and leaves the port untouched, so callers set
    // their default beforehand.
    return splitNameServiceHostPort(server, host, port) != NameServicePortText::kRefused;
}
