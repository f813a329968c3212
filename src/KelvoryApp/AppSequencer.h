// AppSequencer: the application's start-up sequencer. This part holds what it does with the command line,
// how it builds the configuration chain every later subsystem reads, and how it chooses, creates and enters
// the data and cache directories.
#pragma once

#include <vector>

#include "Utils/Config/ConfigChain.h"
#include "Utils/Config/GetOpt.h"
#include "Utils/Text/QXString.h"
#include "Utils/Threads/IThreadMessage.h"

class AppSequencer {
public:
    // The option letters of the command line: i, s, u, p, r, d and a take a value, l takes none.
    static const char* const kCommandLineOptions;

    // Parses the command line once (argv[0] is the program). The arguments are copied, so the caller's
    // vector need not outlive the sequencer. A password option is resolved here (see resolvePasswordOption).
    AppSequencer(int argc, const char* const* argv);
    virtual ~AppSequencer();

    AppSequencer(const AppSequencer&) = delete;
    AppSequencer& operator=(const AppSequencer&) = delete;

    // Chooses the data and cache directories, creating them as needed, and makes the data directory the
    // working directory. An override that cannot be used falls back to the platform default once. `dataDir`
    // receives the data directory (empty when unusable), `cacheDir` the cache directory or, when that is
    // unusable, what `dataDir` holds. True when both are usable.
    virtual bool setupDataDir(QXString<char>& dataDir, QXString<char>& cacheDir);
    // Replaces the default directories before they are checked; true when it did. Here: option "d" names the
    // data directory.
    virtual bool getOverriddenDataDir(QXString<char>& dataDir, QXString<char>& cacheDir);
    // Adds the in-memory configuration (role 1) and the user's writable file `fileName` in `dir` (role 4),
    // first copying that file from the default data directory when `dir` lacks it. Never fails.
    virtual bool setupConfigChain(const QXString<char>& dir, const QXString<char>& fileName);
    // Adds the platform's system configuration (role 5); nothing here.
    virtual bool setupSystemConfigChain();

    // Called when an update cannot be applied automatically. Actions 1 and 3 (optional update): the message
    // says so and the result is false (keep running); 2 and 4 (required update): the message says so and the
    // result is true; any other action leaves the message and gives true.
    virtual bool HandleManualUpdateAction(int action, QXString<char>& message);
    // Consumes the network's "ConnectFailed" messages ("Net" class) during start-up: true exactly for those.
    virtual bool HandleThreadMessage(const CountedPointer<IThreadMessage>& message);
    // "Global\Orrindal_", the working directory lowered with '.', '/', ':' and '\' made '_', and "_qx_qxc".
    static QXString<char> generateUniqueInstanceName();

    GetOpt& getOpt() noexcept { return m_getOpt; }
    QX::ConfigChain& configChain() noexcept { return m_configChain; }
    const QXString<char>& dataDir() const noexcept { return m_dataDir; }
    const QXString<char>& cacheDir() const noexcept { return m_cacheDir; }

protected:
    // Checks (and creates) both directories; see setupDataDir.
    void checkDirectories(const QXString<char>& dataDir, const QXString<char>& cacheDir, bool& dataUsable,
                          bool& cacheUsable) const;

    // The password never travels on the command line, where every user of the machine can read it: option
    // "p" names a file of mode 0600 owned by this user, or "-" for the first line of standard input. The
    // password read is appended as option "p"; any other value is dropped (an empty "p" is appended) with a
    // warning.
    void resolvePasswordOption();

    std::vector<QXString<char>> m_arguments;
    std::vector<const char*> m_argumentPointers;
    GetOpt m_getOpt;
    QX::ConfigChain m_configChain;
    QXString<char> m_dataDir;
    QXString<char> m_cacheDir;

private:
    void onThreadMessage(const CountedPointer<IThreadMessage>& message) { HandleThreadMessage(message); }
    IThreadMessageHandler<AppSequencer> m_messageHandler{&AppSequencer::onThreadMessage, this};
};
