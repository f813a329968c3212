/*
 * Carries out logging commands that arrive as requests. dispatch reads a command's arguments and
 * calls the matching method, which builds a logger and hands it to AppLog or has AppLog remove
 * some; the "extra" adders are the context adders with an empty context. File names and network
 * destinations are checked before AppLog is touched, so a refusal leaves the loggers as they were.
 * The log folder and collector list are shared by the whole process under one mutex. Whether a
 * peer may call at all is decided separately, by allowPeer and allowConnection.
 */
#include "Net/Server/AppControl.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "Net/Server/DispatchWork.h"
#include "Net/Server/NetworkLogger.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ISocket.h"
#include "Net/Wire/Endpoint.h"
#include "Net/Wire/Request.h"
#include "Platform/Sockets.h"
#include "Utils/Files/IFileUnix.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Log/DateRotationStrategy.h"
#include "Utils/Log/DebugLogger.h"
#include "Utils/Log/ILogger.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/VDictionary.h"

namespace {

constexpr int kAppControlFileFlags = 31;
constexpr int kAppControlFullFlags = 0xFFFF;

// One instance serves every AppControl_i; the mutex guards both the folder and the collectors,
// which are handed out only as copies.
struct AppControlSettings {
    std::mutex mutex;
    QXString<char> folder;
    HostList collectors;
};

// Allocated on first use and never deleted, so it stays usable by code that runs during static
// destruction.
AppControlSettings& appControlSettings() {
    static AppControlSettings* settings = new AppControlSettings;
    return *settings;
}

[[noreturn]] void appControlRefuse(const std::string& text) {
    throw IException(static_cast<IException::Code>(3), text.c_str());
}

// The address is in network byte order, so it is converted before the top byte is taken:
// 0x7F000001 shifted right by 24 gives 127.
bool appControlLoopback(unsigned int address) {
    return (ntohl(address) >> 24) == 127;
}

// A log file made by a tool: opened without following a link, created owner only, appended to.
class AppControlLogFile : public IFileUnix {
public:
    // Adopts a descriptor that is already open by setting the base class's state directly, so fd
    // must come from a successful open.
    explicit AppControlLogFile(int fd) {
        m_fd = fd;
        m_isOpen = true;
    }
};

// The date rotation every file log gets, with the file (at first and after each rotation) opened as a
// tool's log file is: a link planted in the log folder is never written through.
class AppControlLogRotation : public DateRotationStrategy {
public:
    explicit AppControlLogRotation(const QXString<char>& path) : DateRotationStrategy(path, -1) {}

    // Returns null when the open fails, including when the final path component is a symbolic link
    // (O_NOFOLLOW). Mode 0600 applies only to a file this call creates; an existing one keeps its
    // mode. An open interrupted by a signal is tried again.
    IFile* openFile(const QXString<char>& fileName) override {
        int fd;
        do {
            fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        return fd < 0 ? nullptr : new AppControlLogFile(fd);
    }
};

} // namespace

void AppControl_i::logFolder(const QXString<char>& folder) {
    std::lock_guard<std::mutex> hold(appControlSettings().mutex);
    appControlSettings().folder = folder;
}

// The copy is made before the guard releases the mutex, so a concurrent change cannot be seen half
// done.
QXString<char> AppControl_i::logFolder() {
    std::lock_guard<std::mutex> hold(appControlSettings().mutex);
    return appControlSettings().folder;
}

void AppControl_i::logCollectors(const HostList& hosts) {
    std::lock_guard<std::mutex> hold(appControlSettings().mutex);
    appControlSettings().collectors = hosts;
}

HostList AppControl_i::logCollectors() {
    std::lock_guard<std::mutex> hold(appControlSettings().mutex);
    return appControlSettings().collectors;
}

// Having no slash and no leading dot keeps the name inside the log folder: "app-1.log" passes,
// while "../x" fails on its first character and "a/b" on the slash.
bool AppControl_i::acceptableLogFileName(const QXString<char>& fileName) {
    if (fileName == "stderr" || fileName == "stdout")
        return true;
    if (fileName.empty() || fileName[0] == '.' || fileName.size() > 255)
        return false;
    for (char ch : fileName) {
        // Explicit ranges keep the answer independent of the locale and refuse bytes outside
        // ASCII.
        const bool letterOrDigit =
            (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (!letterOrDigit && ch != '.' && ch != '_' && ch != '-')
            return false;
    }
    return true;
}

// Port 0 is refused before the name is looked up. A name that resolves to one loopback and one
// unlisted address is refused as a whole.
bool AppControl_i::acceptableCollector(const Endpoint& destination) {
    std::vector<unsigned int> addresses;
    if (destination.port == 0 || !ISocket::getNetAddr(destination.host, addresses))
        return false;
    // Works on a copy, so the settings mutex is not held during the loop.
    const HostList collectors = logCollectors();
    // Every address the name gives must be acceptable: the connection may take any of them.
    for (unsigned int address : addresses)
        if (!appControlLoopback(address) && !collectors.contains(address))
            return false;
    return true;
}

// Refuses whatever the arguments are; they serve only the log line. TCP peers get in through
// allowConnection instead.
bool AppControl_i::allowPeer(const Endpoint& peer, bool datagram) const {
    QX_LOG(AppLog::kWarning, "Net", "AppControl_i", "allowPeer",
           "Refusing " << name() << " to " << peer << (datagram ? " (datagram)" : ""));
    return false;
}

// Both ends must be loopback before the kernel's table is consulted. The owner found there is
// compared with the effective user id, so a process that changes its effective user also changes
// whom it serves.
bool AppControl_i::allowConnection(const Connection& connection) const {
    const Endpoint& peer = connection.address();
    const Endpoint& local = connection.localAddress();
    const unsigned int peerAddress = ISocket::getNetAddr(peer.host);
    const unsigned int localAddress = ISocket::getNetAddr(local.host);
    // The peer's own socket has the peer's address as its local side and ours as its remote side.
    if (appControlLoopback(peerAddress) && appControlLoopback(localAddress) &&
        Platform::tcpSocketOwner(peerAddress, peer.port, localAddress, local.port) ==
            static_cast<long>(::geteuid()))
        return true;
    QX_LOG(AppLog::kWarning, "Net", "AppControl_i", "allowConnection",
           "Refusing " << name() << " to " << peer);
    return false;
}

// The two stream names must be handled first: acceptableLogFileName accepts them too, and they
// would otherwise become files of those names. With folder "logs", "a.log" gives "logs/a.log";
// with an empty folder it stays "a.log", relative to the working directory.
ALogger* AppControl_i::createLogFromFilename(const QXString<char>& fileName, int levelMask) {
    if (fileName == "stderr")
        return new ILogger(stderr, levelMask, kAppControlFileFlags);
    if (fileName == "stdout")
        return new ILogger(stdout, levelMask, kAppControlFileFlags);
    if (!acceptableLogFileName(fileName))
        appControlRefuse("Refused log file name");
    QXString<char> folder = logFolder();
    const QXString<char> path = folder.empty() ? fileName : folder + "/" + fileName;
    // The counted pointer releases the logger if the refusal below throws; detach hands the
    // reference to the caller on success.
    CountedPointer<ILogger> logger(
        new ILogger(path, new AppControlLogRotation(path), levelMask, kAppControlFileFlags));
    if (!logger->hasFile())
        appControlRefuse("Cannot open log file " + std::string(fileName));
    return logger.detach();
}

// The logger is built before AppLog::addLogger runs, so a refused name throws with nothing added.
void AppControl_i::addContextLogToFile(const QXString<char>& context, const QXString<char>& fileName,
                                       int levelMask) {
    AppLog::addLogger(createLogFromFilename(fileName, levelMask), context);
}

void AppControl_i::addContextLogToDebugger(const QXString<char>& context, int levelMask) {
    AppLog::addLogger(new DebugLogger(levelMask, kAppControlFullFlags), context);
}

// The destination is checked before any network logger is constructed. The queue wraps the logger
// that sends, and AppLog is given only the queue.
void AppControl_i::addContextLogToNet(const QXString<char>& context, const Endpoint& destination,
                                      int levelMask) {
    if (!acceptableCollector(destination))
        appControlRefuse("Refused log destination");
    AppLog::addLogger(new NetworkLogQueue(new NetworkLogger(destination, levelMask, kAppControlFullFlags)),
                      context);
}

void AppControl_i::removeContextLoggers(const QXString<char>& context) {
    AppLog::clearLoggers(AppLog::ContextLoggers, context);
}

// Goes through the virtual context method, so an override of that method changes this one as well.
void AppControl_i::addExtraLoggerToFile(const QXString<char>& fileName, int levelMask) {
    addContextLogToFile(QXString<char>(), fileName, levelMask);
}

void AppControl_i::addExtraLogToDebugger(int levelMask) {
    addContextLogToDebugger(QXString<char>(), levelMask);
}

void AppControl_i::addExtraLogToNet(const Endpoint& destination, int levelMask) {
    addContextLogToNet(QXString<char>(), destination, levelMask);
}

// Takes away only the loggers AppLog counts as extra; clearLoggers asks for all kinds, so it
// removes those tied to a context too.
void AppControl_i::removeExtraLoggers() {
    AppLog::clearLoggers(AppLog::ExtraLoggers, QXString<char>());
}

void AppControl_i::clearLoggers() {
    AppLog::clearLoggers(AppLog::AllLoggers, QXString<char>());
}

void AppControl_i::setMaxLogLevel(int level) {
    AppLog::setMaxLogLevel(level);
}

// Arguments are read in the order the sender wrote them, so the order of each extraction chain is
// part of the wire format. Refusals leave as exceptions; false means only that the command name is
// unknown, and then no argument has been read.
bool AppControl_i::dispatch(Request& request) {
    const QXString<char>& command = request.command();
    QX_LOG(AppLog::kDebug, "Net", "AppControl_i", "dispatch", "Called " << name() << " " << command << ".");
    // Every argument is read before anything changes, so a request that cannot be read changes nothing.
    std::string context;
    std::string fileName;
    Endpoint destination;
    int value = 0;
    if (command == "addCtxLogFile") {
        request >> context >> fileName >> value;
        addContextLogToFile(context, fileName, value);
    } else if (command == "addCtxLogDbg") {
        request >> context >> value;
        addContextLogToDebugger(context, value);
    } else if (command == "addCtxLogNet") {
        request >> context >> destination >> value;
        addContextLogToNet(context, destination, value);
    } else if (command == "delCtxLog") {
        request >> context;
        removeContextLoggers(context);
    } else if (command == "addLogFile") {
        request >> fileName >> value;
        addExtraLoggerToFile(fileName, value);
    } else if (command == "addLogDbg") {
        request >> value;
        addExtraLogToDebugger(value);
    } else if (command == "addLogNet") {
        request >> destination >> value;
        addExtraLogToNet(destination, value);
    } else if (command == "delMainLog") {
        removeExtraLoggers();
    } else if (command == "clearLog") {
        clearLoggers();
    } else if (command == "maxLvl") {
        request >> value;
        setMaxLogLevel(value);
    } else if (command == "metrics") {
        // The statistics are collected before the request is reset and refilled as the reply, so
        // an exception while collecting leaves it untouched.
        VDictionary metrics;
        DispatchWork::Metrics(metrics);
        request.reset();
        // The cast picks the stream operator for the plain map rather than one for VDictionary.
        request << static_cast<const std::map<QXString<char>, IVariant>&>(metrics);
    } else if (command == "clearMetrics") {
        DispatchWork::ClearMetrics();
        request.reset();
    } else {
        return false;
    }
    return true;
}
