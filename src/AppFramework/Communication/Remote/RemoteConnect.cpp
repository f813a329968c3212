// The remote command connection: sessions of "\n"-terminated command lines on connection-manager workers, the
// pack upload into the pack file store and the remote login. What a peer sends is bounded (line length, file
// count, file size) and an uploaded file's name must be a plain name, so that every file stays inside the
// pack-file version folder of the store. The login line carries a password: it is never logged.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <list>
#include <set>
#include <utility>

#include "AppFramework/Communication/Api/UserLogin.h"
#include "AppFramework/Communication/IUserLoggedInCore.h"
#include "AppFramework/Communication/Remote/RemoteSession.h"
#include "AppFramework/Communication/RemoteControl.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Stores/AssetStoreChain.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"

namespace remoteconnect {

using Str = QXString<char>;

// How long one wait for data lasts before the shutdown flag and the idle limit are looked at again.
constexpr long kWaitMicroseconds = 10000;

// Makes peer text fit for one log line: control characters, line breaks among them, become '?',
// and text beyond 256 characters is cut. A text of 300 characters gives 256 plus "...", 259 in
// all, hence the reserve of three more.
Str forLog(const Str& text) {
    constexpr size_t kShown = 256;
    Str out;
    const size_t shown = text.size() < kShown ? text.size() : kShown;
    out.reserve(shown + 3);
    for (size_t i = 0; i < shown; ++i) {
        // Through unsigned char, since bytes from 0x80 up would be negative where char is signed
        // and would wrongly pass as control characters.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
    }
    if (shown < text.size())
        out += "...";
    return out;
}

// Text without a leading number gives 0, which the callers refuse together with negative values;
// "12x" gives 12. Clamping to the 32-bit range keeps the value intact where long has only 32 bits.
long readDecimal(const Str& text) {
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > 0x7FFFFFFF)
        return 0x7FFFFFFF;
    if (value < -0x7FFFFFFF)
        return -0x7FFFFFFF;
    return static_cast<long>(value);
}

Str trimmed(const Str& text) {
    const char* const blanks = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(blanks);
    // Empty or all-blank text ends here, so both positions below are valid. For " 3\r", first and
    // last are both 1 and the result is "3".
    if (first == Str::npos)
        return Str();
    const size_t last = text.find_last_not_of(blanks);
    return Str(text.substr(first, last - first + 1));
}

bool waitForBytes(Connection& connection) {
    const int32_t idleSeconds = RemoteConnect::sm_idleSeconds.load();
    // The idle limit counted in short waits: 30 seconds make 30 * 1000000 / 10000 = 3000 of them.
    // A limit of zero or less still allows one wait.
    const long limit = idleSeconds > 0 ? long(idleSeconds) * 1000000L / kWaitMicroseconds : 1;
    for (long waited = 0; waited < limit; ++waited) {
        // Tested before each short wait, so a shutdown or a lost connection ends a long idle wait
        // early, and without the error line below.
        if (RemoteConnect::m_shutdown.load() || !connection.connected())
            return false;
        if (connection.waitForData(0, kWaitMicroseconds))
            return true;
    }
    REMOTE_LOG(AppLog::kError, "waitForBytes", "No data for " << idleSeconds << " seconds. Killing session");
    return false;
}

// Looks at waiting bytes without taking them, so that ReadLineFromConnection can take just what
// belongs to its line. Shutdown, idle limit and a closed connection all come back as -1.
int peekSome(Connection& connection, char* buffer, unsigned size) {
    if (!waitForBytes(connection))
        return -1;
    const int seen = connection.peekData(buffer, size);
    return seen > 0 ? seen : -1; // 0: the peer closed the connection
}

} // namespace remoteconnect

// Zero means that no listener was opened, and then the port and the flag keep their values. The
// port is stored before the flag is cleared, so a handler that sees the flag down also sees the
// new port.
uint16_t RemoteConnect::openListener(uint16_t port) {
    const uint16_t bound = openLoopbackListener(port, kListenerName, &RemoteConnect::AcceptMethod);
    if (bound != 0) {
        sm_servedPort.store(bound);
        m_shutdown.store(false); // a network started again after a shutdown serves again
    }
    return bound;
}

void RemoteConnect::AcceptMethod(CountedPointer<Connection> connection) {
    ConnectionManager* manager = ConnectionManager::instance();
    // While the network is ending, or without a manager, nobody would serve the connection, so it
    // is closed here instead of being handed on.
    if (ConnectionManager::sm_done.load() || manager == nullptr) {
        closeAtOnce(connection);
        return;
    }
    REMOTE_LOG(AppLog::kInfo, "AcceptMethod", "Adding new remote connect instance");
    manager->add(connection, &RemoteConnect::ConnectionHandler, true);
}

namespace remoteconnect {

// Reads and carries out one command; true keeps the session. Only a known command's name is quoted in the
// log: a line out of step with the protocol may be a login line, whose password must not reach the log.
bool runOneCommand(Connection& connection) {
    using Command = bool (*)(Connection&);
    // Names must match the whole line exactly; only "\n" is removed from it, so "authUser\r" is an
    // unknown command. "sessionEnd" has no handler, and that null makes the result below false,
    // which ends the session.
    static const std::pair<const char*, Command> commands[] = {
        {"packStoreUpload", &RemoteConnect::onPackStoreUpload},
        {"launchScene", &RemoteConnect::onLaunchScene},
        {"launchSceneWithSDF", &RemoteConnect::onLaunchSceneWithSDF},
        {"deployAGData", &RemoteConnect::onDeployAGData},
        {"authUser", &RemoteConnect::onAuthUser},
        {"sessionEnd", nullptr},
    };
    REMOTE_LOG(AppLog::kInfo, "ConnectionHandler", "Received new message from remote connect socket");
    RemoteConnect::theInstance();
    Str line;
    if (!RemoteConnect::ReadLineFromConnection(connection, line))
        return false;
    for (const auto& [name, command] : commands) {
        if (line != name)
            continue;
        REMOTE_LOG(AppLog::kInfo, "ConnectionHandler", "Handling command: " << name);
        return command != nullptr && command(connection);
    }
    REMOTE_LOG(AppLog::kInfo, "ConnectionHandler", "Handling command: (" << line.size() << " bytes)");
    REMOTE_LOG(AppLog::kError, "ConnectionHandler", "Unknown command type received. Killing session");
    return false;
}

} // namespace remoteconnect

bool RemoteConnect::ConnectionHandler(Connection* connection) {
    if (connection == nullptr)
        return false;
    // Stays false unless a command ran and asked to keep the session, so a shutdown, another local
    // port or a caught exception all end in the disconnect below.
    bool keep = false;
    // Only connections that came in on the port stored by openListener are served.
    if (!m_shutdown.load() && connection->localAddress().port == sm_servedPort.load()) {
        try {
            keep = remoteconnect::runOneCommand(*connection);
        } catch (const IException& e) {
            REMOTE_LOG(AppLog::kError, "ConnectionHandler", "Caught " << e << ". Killing session");
        } catch (const std::exception& e) {
            REMOTE_LOG(AppLog::kError, "ConnectionHandler", "Caught " << e.what() << ". Killing session");
        }
    }
    // The peer learns of every failure by the connection closing.
    if (!keep)
        connection->disconnect();
    return keep;
}

// Peeks first and then takes the bytes only up to and including the newline. With "3\nabc"
// waiting, 5 bytes are seen, "3" goes into the line, 2 bytes are taken and "abc" stays for the
// next reader, which may be ReadBytesFromConnection.
bool RemoteConnect::ReadLineFromConnection(Connection& connection, QXString<char>& line) {
    line.clear();
    char buffer[1024];
    try {
        while (true) {
            const int seen = remoteconnect::peekSome(connection, buffer, sizeof buffer);
            if (seen < 0)
                return false;
            const size_t count = static_cast<size_t>(seen);
            const void* found = std::memchr(buffer, '\n', count);
            const size_t taken = found ? size_t(static_cast<const char*>(found) - buffer) : count;
            // Checked before the append, so the line never grows past the limit. The newline is
            // not counted.
            if (line.size() + taken > kMaxLineLength) {
                REMOTE_LOG(AppLog::kError, "ReadLineFromConnection",
                           "Line longer than " << kMaxLineLength << " bytes. Killing session");
                return false;
            }
            line.append(buffer, taken);
            // Removes what was just copied. It must follow the append, because it writes into the
            // same buffer; and it asks for no more than the peek has already seen.
            connection.readData(buffer, static_cast<unsigned>(found ? taken + 1 : taken));
            if (found)
                return true;
        }
    } catch (const IException& e) {
        REMOTE_LOG(AppLog::kError, "ReadLineFromConnection", "Caught " << e);
        return false;
    }
}

// Collects exactly count bytes, however the peer's data is split up. On false, bytes may hold a
// part of them, so the caller must drop it.
bool RemoteConnect::ReadBytesFromConnection(Connection& connection, size_t count, ByteString& bytes) {
    bytes.clear();
    char buffer[16384];
    try {
        while (bytes.size() < count) {
            if (!remoteconnect::waitForBytes(connection))
                return false;
            // Never asks for more than is still missing, since the bytes after it belong to the
            // next line. For 20000 bytes the first request is for 16384; if that is filled, the
            // next is for 3616.
            const size_t missing = count - bytes.size();
            const int got = connection.recvData(
                buffer, static_cast<unsigned>(missing < sizeof buffer ? missing : sizeof buffer));
            if (got <= 0)
                return false;
            bytes.append(reinterpret_cast<const unsigned char*>(buffer), static_cast<size_t>(got));
        }
        return true;
    } catch (const IException& e) {
        REMOTE_LOG(AppLog::kError, "ReadBytesFromConnection", "Caught " << e);
        return false;
    }
}

const char* RemoteConnect::loginResultText(int code) {
    switch (code) {
    case 1:
        return "Authentication Failure";
    case 2:
        return "Duplicate Login";
    case 3:
        return "Net Failure";
    case 4:
        return "Disabled for Domain";
    case 5:
        return "No Class";
    case 6:
        return "Restricted due to Location/Time";
    case 7:
        return "Invalid Token";
    // Covers 0 and any code outside 1 to 7. onAuthUser sends the number along with the text, so
    // the peer can still tell such codes apart.
    default:
        return "Login OK";
    }
}

// Both separators are refused whatever the platform, and ".." anywhere, so "a..b" fails too. A NUL
// is refused because a C string would end there and name another file than the one checked.
bool RemoteConnect::isPlainFileName(const QXString<char>& name) {
    return !name.empty() && name != "." && name.find("..") == QXString<char>::npos &&
           name.find('/') == QXString<char>::npos && name.find('\\') == QXString<char>::npos &&
           name.find('\0') == QXString<char>::npos;
}

// The line is base64 of name, password and domain joined by ":", so a colon cannot be part of a
// field. The reply is text, colon, number: code 2 is sent as "Duplicate Login:2". A refused login
// is answered and keeps the session; only a failed read ends it.
bool RemoteConnect::onAuthUser(Connection& connection) {
    QXString<char> line;
    if (!ReadLineFromConnection(connection, line))
        return false;
    const QXString<char> decoded = userlogin::fromBase64(line);
    Tokenizer<QXString<char>> fields(decoded, QXString<char>(":"));
    // Each call takes the next field, so these three lines must keep their order.
    const QXString<char> name = fields(0);
    const QXString<char> password = fields(0);
    const QXString<char> domain = fields(0);
    const int code = UserLogin::installed().RemoteLoginUser(name, password, domain);
    StringStream reply;
    reply << loginResultText(code) << ":" << code << "\n";
    const QXString<char> text = reply.str();
    connection.sendData(text.data(), static_cast<unsigned>(text.size()));
    return true;
}

namespace remoteconnect {

// Returns a counted pointer, because the chain is local and ends with this call. Both failures
// give a null pointer and are logged under the caller's chosen function name.
CountedPointer<PackStore> packStoreOfDefaultPath(const char* function) {
    AssetStoreChain chain;
    if (!AssetStoreMgr::GetStoreChain(AssetStoreMgr::sm_defaultSearchPath, chain)) {
        REMOTE_LOG(AppLog::kError, function, "Could not get pack store chain");
        return CountedPointer<PackStore>();
    }
    if (!chain.m_packStore)
        REMOTE_LOG(AppLog::kError, function, "NULL pack store");
    return chain.m_packStore;
}

LocalStore* packFileStore(PackStore& packStore) {
    LocalStore* store = packStore.packWriter();
    if (store == nullptr)
        REMOTE_LOG(AppLog::kError, "getPackFileStore", "NULL pack file store");
    return store;
}

} // namespace remoteconnect

// Expects a line with the file count, then for each file a name line, a size line and exactly that
// many raw bytes. Nothing is sent back: the session staying open means success. Each file is
// stored as soon as it is complete, so if the third of three fails, the first two stay stored.
bool RemoteConnect::onPackStoreUpload(Connection& connection) {
    QXString<char> countLine;
    if (!ReadLineFromConnection(connection, countLine))
        return false;
    const QXString<char> countText = remoteconnect::trimmed(countLine);
    const long count = remoteconnect::readDecimal(countText);
    if (count < 1 || count > kMaxFileCount) {
        REMOTE_LOG(AppLog::kError, "onPackStoreUpload",
                   "Invalid file count: " << remoteconnect::forLog(countText));
        return false;
    }
    // Held until the end of the upload, since store is a plain pointer obtained from this object.
    CountedPointer<PackStore> packStore = remoteconnect::packStoreOfDefaultPath("getPackFileStore");
    LocalStore* store = packStore ? remoteconnect::packFileStore(*packStore) : nullptr;
    if (store == nullptr)
        return false;
    packStore->packManager().UseLocalManifest();
    // Taken once, so that all files of one upload go into the same folder.
    const QXString<char> folder = NetApp::sm_packFileVersion;
    REMOTE_LOG(AppLog::kInfo, "onPackStoreUpload", "Preparing to receive " << countText << " files...");
    for (long index = 0; index < count; ++index) {
        QXString<char> name;
        if (!ReadLineFromConnection(connection, name))
            return false;
        // "global.dat" is stored as "local.dat". This comes before the name check, so that the
        // check sees the name really used.
        if (name.compare(0, 7, "global.") == 0)
            name = "local." + name.substr(7);
        // The folder is checked as well: an empty version, for example, would turn the stored name
        // into "/local.dat".
        if (!isPlainFileName(name) || !isPlainFileName(folder)) {
            REMOTE_LOG(AppLog::kError, "onPackStoreUpload",
                       "Refusing file name: " << remoteconnect::forLog(name));
            return false;
        }
        const QXString<char> storedName = folder + "/" + name;
        REMOTE_LOG(AppLog::kInfo, "onPackStoreUpload", "  --> " << remoteconnect::forLog(storedName));
        QXString<char> sizeLine;
        if (!ReadLineFromConnection(connection, sizeLine))
            return false;
        const long size = remoteconnect::readDecimal(sizeLine);
        if (size < 1) {
            REMOTE_LOG(AppLog::kError, "onPackStoreUpload",
                       "Invalid file size: " << remoteconnect::forLog(sizeLine));
            return false;
        }
        // Compared before any byte is received, so an oversized file takes up no memory. The test
        // for less than 1 has to come first, as a negative size would turn into a huge number in
        // this cast.
        if (static_cast<unsigned long>(size) > sm_maxUploadBytes.load()) {
            REMOTE_LOG(AppLog::kError, "onPackStoreUpload",
                       "File too large: " << size << " bytes, at most " << sm_maxUploadBytes.load());
            return false;
        }
        ByteString bytes;
        if (!ReadBytesFromConnection(connection, static_cast<size_t>(size), bytes))
            return false;
        if (!pushFileToLocalStore(storedName, std::move(bytes), store))
            return false;
    }
    return true;
}

bool RemoteConnect::pushFileToLocalStore(const QXString<char>& storedName, ByteString&& bytes,
                                         LocalStore* store) {
    QX::FileInfo info;
    info.name = storedName;
    info.revision = 1;
    // Must be read before the bytes are moved out below. The 32-bit field is wide enough for an
    // upload, because readDecimal limits the size to 0x7FFFFFFF.
    info.size = static_cast<uint32_t>(bytes.size());
    info.offset = 0;
    info.data = std::move(bytes);
    std::list<std::vector<QX::FileInfo>> files;
    files.emplace_back();
    files.back().push_back(std::move(info));
    std::set<QXString<char>> stored;
    AssetStoreMgr::StoreDataInLocalStore(files, store, stored);
    // One file went in, so one stored name is the sign of success; an empty set means that the
    // store did not take it.
    if (stored.size() == 1)
        return true;
    REMOTE_LOG(AppLog::kError, "pushFileToLocalStore",
               "StoreDataInLocalStore did not complete file transfer");
    return false;
}
