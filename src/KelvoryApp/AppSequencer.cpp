/*
 * Prepares what the application needs before it runs: the command line, the password it may name,
 * the configuration chain and a name for the running instance. The constructor copies and parses
 * the arguments, then swaps the source named by option p for the password read from it, and last
 * registers for network messages. The configuration and data directory methods are separate steps
 * that use the parsed options or fill the chain. The destructor ends the application object before
 * the temporary cache and the members it may still use.
 */
#include "KelvoryApp/AppSequencer.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Utils/Config/ConfigFile.h"
#include "Utils/Config/MemoryConfigFile.h"
#include "Utils/Files/IDir.h"
#include "Utils/Files/IFile.h"
#include "Utils/Files/IPath.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/OS.h"
#include "Utils/Text/UniqueString.h"

const char* const AppSequencer::kCommandLineOptions = "i:s:u:p:r:d:a:l";

namespace {

// A password line longer than this is refused rather than read without bound.
constexpr size_t kSequencerMaxPasswordBytes = 4096;

// Reads the first line of `fd` (without its line end). False when nothing could be read or the line is too
// long.
bool readSequencerPasswordLine(int fd, QXString<char>& out) {
    std::string line;
    char c = 0;
    for (;;) {
        // Reads one byte at a time so that nothing after the line end is consumed; on standard
        // input the rest stays there for a later reader.
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            break;
        // A line of exactly 4096 bytes passes and the next byte refuses it. A carriage return
        // counts too, as it is stripped only afterwards.
        if (line.size() >= kSequencerMaxPasswordBytes)
            return false;
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    out = QXString<char>(line.c_str());
    return true;
}

// The first line of a regular file of mode 0600 owned by this user; false otherwise.
bool readSequencerPasswordFile(const QXString<char>& path, QXString<char>& out) {
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    // The checks use the open descriptor, so they apply to the very file that is read. The mask
    // 07777 includes the set-id and sticky bits, so mode 04600 is refused as well as 0640.
    const bool safe = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                      (info.st_mode & 07777) == 0600;
    const bool ok = safe && readSequencerPasswordLine(fd, out);
    ::close(fd);
    return ok;
}

// The network's message class and its connection-failure command (looked up each time: the exit handlers may
// free the interning table).
const QXString<char>* sequencerNetMessageClass() {
    return UniqueString::Get("Net");
}

const QXString<char>* sequencerConnectFailedCommand() {
    return UniqueString::Get("ConnectFailed");
}

} // namespace

AppSequencer::AppSequencer(uint64_t appHandle, int argc, const char* const* argv, const char* options)
    : m_appHandle(appHandle), m_getOpt(options != nullptr ? options : kCommandLineOptions, false) {
    for (int i = 0; i < argc && argv != nullptr; ++i)
        m_arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    if (m_arguments.empty())
        m_arguments.emplace_back("");
    // Pointers are taken only once the list is complete, since adding arguments could move the
    // strings. They stay valid only while m_arguments is left unchanged.
    for (const QXString<char>& argument : m_arguments)
        m_argumentPointers.push_back(argument.c_str());
    // Ends the array with a null like argv; the count passed to parse leaves it out.
    m_argumentPointers.push_back(nullptr);
    m_argc = static_cast<int>(m_arguments.size());
    if (!m_getOpt.parse(static_cast<int>(m_arguments.size()), m_argumentPointers.data()))
        QX_LOG(AppLog::kWarning, "Startup", "AppSequencer", "AppSequencer",
               "Unknown option on the command line; the options after it are ignored");
    resolvePasswordOption();
    m_messageHandler.RegisterFor(sequencerNetMessageClass());
}

// The message handler unregisters itself as it is destroyed. An application object that clean-up did not
// delete goes first, while the configuration chain it reads still exists.
AppSequencer::~AppSequencer() {
    m_app.reset();
    if (!m_temporaryCache.empty()) {
        // Given an error code, remove_all reports file errors there instead of throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(std::string(m_temporaryCache), ignored);
    }
}

void AppSequencer::resolvePasswordOption() {
    if (!m_getOpt.found('p'))
        return;
    const QXString<char> source = m_getOpt.value('p');
    QXString<char> password;
    bool ok = false;
    if (source == "-")
        ok = readSequencerPasswordLine(STDIN_FILENO, password);
    else if (!source.empty())
        ok = readSequencerPasswordFile(source, password);
    if (!ok) {
        QX_LOG(AppLog::kWarning, "Startup", "AppSequencer", "resolvePasswordOption",
               "Option p must name a file of mode 0600 owned by the user, or - for standard input; "
               "the password is ignored");
        password = QXString<char>();
    }
    // Runs on failure too, with an empty password, so the source's name is not left standing as if
    // it were the password.
    m_getOpt.appendArg('p', password);
}

// Reports only the data directory. Without option d it returns false and leaves dataDir untouched.
bool AppSequencer::getOverriddenDataDir(QXString<char>& dataDir, QXString<char>& /*cacheDir*/) {
    if (!m_getOpt.found('d'))
        return false;
    dataDir = m_getOpt.value('d');
    return true;
}

bool AppSequencer::setupConfigChain(const QXString<char>& dir, const QXString<char>& fileName) {
    QXString<char> path;
    IPath::buildPathString(path, {dir, fileName});
    // A first run starts from a copy of the system's default file. The path comparison avoids
    // copying a file onto itself, and this has to happen before the ConfigFile below is made for
    // the path. A failed copy is not reported.
    if (!IFile::exists(path)) {
        QXString<char> defaultDir, defaultPath;
        OS_GetSystemAppConfigDir(defaultDir);
        IPath::buildPathString(defaultPath, {defaultDir, fileName});
        if (defaultPath != path && IFile::exists(defaultPath))
            IFile::copy(defaultPath, path, false);
    }
    m_configChain.insertConfig(new MemoryConfigFile(false), true, QX::ConfigChain::ROLE_STATUS);
    m_configChain.insertConfig(new ConfigFile(path, true), true, QX::ConfigChain::ROLE_USER);
    return true;
}

bool AppSequencer::setupSystemConfigChain() {
    return true;
}

bool AppSequencer::HandleManualUpdateAction(int action, QXString<char>& message) {
    // The result tells required updates from optional ones: 1 and 3 give false, 2 and 4 true.
    // Other actions also give true but leave message as it was.
    switch (action) {
    case 1:
    case 3:
        message = "An updated version is available, but must be manually applied.";
        return false;
    case 2:
    case 4:
        message = "A required update is available, but must be manually applied.";
        return true;
    default:
        return true;
    }
}

bool AppSequencer::HandleThreadMessage(const CountedPointer<IThreadMessage>& message) {
    // Interned names are compared by pointer, which works because both sides come from the same
    // table. A null message gives false.
    return message && message->className() == sequencerNetMessageClass() &&
           message->messageName() == sequencerConnectFailedCommand();
}

QXString<char> AppSequencer::generateUniqueInstanceName() {
    QXString<char> dir;
    OS_GetCurrentWorkingDir(dir);
    std::string name = "Global\\Orrindal_";
    // The working directory sets the name, so two runs from the same one agree. For example,
    // /opt/My.App adds _opt_my_app between the fixed prefix and suffix. Only ASCII capitals are
    // lowered, whatever the locale.
    for (const char c : std::string(dir)) {
        if (c == '.' || c == '/' || c == ':' || c == '\\')
            name.push_back('_');
        else
            name.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    }
    name += "_qx_qxc";
    return QXString<char>(name.c_str());
}
