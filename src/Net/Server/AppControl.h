// AppControl_i: the "AppControl" interface, through which a local tool changes the running system's logging:
// adds destinations (a file, the debug output, a collector on the network) under a category or for every
// message, removes them, caps the level, and reads or clears the per-command statistics.
//
// It is served only to a peer on 127.0.0.0/8 whose socket belongs to this process's own user (as the
// kernel's socket table says); datagrams never. A file destination is "stderr", "stdout" or a bare name made
// in the log folder; a network destination is a loopback host or one of the "LogCollectors" hosts. A refused
// argument throws IException 3 and changes nothing.
#pragma once

#include "Net/Server/Interface.h"
#include "Net/Transport/HostList.h"
#include "Utils/Text/QXString.h"

class ALogger;
class Endpoint;

class AppControl_i : public Interface {
public:
    explicit AppControl_i(const QXString<char>& name = "AppControl") : Interface(name) {}
    ~AppControl_i() override = default;

    // Runs the command named by the request (see the table in AppControl.cpp); false for a name not in the
    // table. Every call is logged at debug level as "Called <interface> <command>.".
    bool dispatch(Request& request) override;
    // Datagrams never; over TCP only through allowConnection.
    bool allowPeer(const Endpoint& peer, bool datagram) const override;
    // A loopback peer whose socket the kernel lists as this process's user's.
    bool allowConnection(const Connection& connection) const override;

    virtual void addContextLogToFile(const QXString<char>& context, const QXString<char>& fileName,
                                     int levelMask);
    virtual void addContextLogToDebugger(const QXString<char>& context, int levelMask);
    virtual void addContextLogToNet(const QXString<char>& context, const Endpoint& destination,
                                    int levelMask);
    virtual void removeContextLoggers(const QXString<char>& context);
    virtual void addExtraLoggerToFile(const QXString<char>& fileName, int levelMask);
    virtual void addExtraLogToDebugger(int levelMask);
    virtual void addExtraLogToNet(const Endpoint& destination, int levelMask);
    virtual void removeExtraLoggers();
    virtual void clearLoggers();
    virtual void setMaxLogLevel(int level);

    // A file destination with flags 31: standard error for "stderr", standard output for "stdout", otherwise
    // the named file in the log folder, opened without following a link and created with mode 0600.
    // IException 3 for any other name or when the file cannot be opened.
    ALogger* createLogFromFilename(const QXString<char>& fileName, int levelMask);

    // The folder file destinations are made in (empty: the working directory).
    static void logFolder(const QXString<char>& folder);
    static QXString<char> logFolder();
    // The setting "LogCollectors": hosts besides loopback that may receive log lines.
    static void logCollectors(const HostList& hosts);
    static HostList logCollectors();
    // Whether the name is "stderr", "stdout" or a bare file name (letters, digits, ".", "_", "-", not
    // starting with ".").
    static bool acceptableLogFileName(const QXString<char>& fileName);
    // Whether a network destination may be used: a loopback host or one in the "LogCollectors" setting.
    static bool acceptableCollector(const Endpoint& destination);
};
