/*
 * Fetches files from the course server or a peer into the stores of a chain, and asks the server
 * about revisions and publishing. preLoad takes the files a group wants and has them either pushed
 * through an ASNetHelper or pulled by pulledTransfer. The pull feeds its replies to a
 * ParseFileInfoState, which joins pieces into files, drops incomplete ones, has ContentDigests
 * judge the rest and stores what passes. The stored names are then taken off the wanted list, so
 * what was refused or cut short stays there for the next source.
 */
#include "Res/Remote/ASNet.h"

#include <cctype>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "Net/Client/NameService.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/NetApp.h"
#include "Res/Download/Download.h"
#include "Res/Integrity/ContentDigests.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Manager/AssetStoreReport.h"
#include "Res/Remote/ASNetHelper.h"
#include "Res/Stores/AssetGroup.h"
#include "Res/Stores/AssetStoreChain.h"
#include "Res/Stores/LocalStore.h"
#include "Res/Stores/MemoryStore.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Values/VDictionary.h"

namespace {

// Makes the lookup keys of the requested files. The cast to unsigned char matters because tolower
// is undefined for negative values, which a plain char may hold for bytes above 127.
QXString<char> asNetLower(const QXString<char>& text) {
    QXString<char> out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool asNetSameName(const QXString<char>& a, const QXString<char>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Both ends of the code range belong to the family; preLoadOnce passes these failures on to its
// caller.
bool asNetIsNetworkFamily(const IException& e) {
    return e.code() >= IException::kNet && e.code() <= IException::kNetLast;
}

void asNetPostMismatch(const IException& e, int32_t priority) {
    VDictionary parameter;
    parameter["message"] = IVariant(e.message());
    parameter["priority"] = IVariant(priority);
    IThreadMessage::Post("Runtime", "VersionMismatch", IVariant(parameter));
}

} // namespace

// ---- consolidation ----

ASNet::ParseFileInfoState::ParseFileInfoState(const FileVerList& requested) {
    // The key is in lower case, so a sender may spell a name with other capitals; the value keeps
    // the spelling of the request, which parse puts back.
    for (const FileVer& f : requested)
        m_requested.emplace(asNetLower(f.name), f.name);
}

// Relies on the pieces of one file coming one after another: a change of name or revision closes
// the file being gathered. With pieces of A, B and A again, the second run of A starts at a
// non-zero offset and fails validation. The last file stays open between calls, so it may continue
// in the next reply.
void ASNet::ParseFileInfoState::parse(std::list<QX::FileInfo>& pieces) {
    for (QX::FileInfo& piece : pieces) {
        // Counted before any filter, so the total covers dropped pieces too.
        receivedBytes += piece.data.size();
        if (piece.name.empty())
            continue;
        // An empty file arrives as its one piece of size 0 at offset 0 without bytes; any other piece without
        // bytes only marks where the next reply goes on.
        const bool emptyFile = piece.size == 0 && piece.offset == 0 && piece.data.empty();
        // A piece with size 900, offset 400 and no bytes is skipped here, while size 0, offset 0
        // and no bytes goes on as a whole, empty file.
        if (!emptyFile && (piece.data.empty() || piece.size == 0))
            continue;
        auto asked = m_requested.find(asNetLower(piece.name));
        if (asked == m_requested.end()) {
            ++droppedPieces;
            // One line in the log per transfer is enough; droppedPieces goes on counting.
            if (!m_warned) {
                m_warned = true;
                QX_LOG(AppLog::kWarning, "Download", "ASNet", "parseFileInfos",
                       "Dropping pieces of a file that was not requested: " << piece.name);
            }
            continue;
        }
        // From here on the requested spelling is used, so the names reported as stored match the
        // wanted list.
        piece.name = asked->second;
        // The test for no pieces opens the very first file, when there is no current name to
        // compare with yet.
        if (!asNetSameName(piece.name, currentName) || piece.revision != currentRevision ||
            currentPieces.empty()) {
            stageRemainingInfos();
            currentName = piece.name;
            currentRevision = piece.revision;
            currentSize = piece.size;
        }
        // The size has to be added before the move in the next line takes the bytes out of the
        // piece.
        currentBytes += static_cast<uint32_t>(piece.data.size());
        currentPieces.push_back(std::move(piece));
    }
    pieces.clear();
}

// Closes the file being gathered and queues it for flush. Its bytes join stagedBytes only now, so
// the flush threshold measures closed files and not the one still arriving.
void ASNet::ParseFileInfoState::stageRemainingInfos() {
    if (currentPieces.empty())
        return;
    consolidated.push_back(std::move(currentPieces));
    currentPieces.clear();
    stagedBytes += currentBytes;
    currentBytes = 0;
}

bool ASNet::ParseFileInfoState::hasConsolidated() const {
    return !consolidated.empty();
}

// Walks the pieces with the offset expected next. For a size of 1000, pieces at 0 with 600 bytes
// and at 600 with 400 move it from 0 to 600 to 1000, and the file is kept. A second piece at 700
// is an error, and a file that ends at 600 is incomplete.
void ASNet::ParseFileInfoState::validateConsolidatedFileInfos() {
    for (auto it = consolidated.begin(); it != consolidated.end();) {
        const std::vector<QX::FileInfo>& file = *it;
        if (file.empty()) {
            ++it;
            continue;
        }
        const QX::FileInfo& first = file.front();
        const char* error = nullptr;
        bool keep = true;
        uint64_t expected = 0;
        for (const QX::FileInfo& piece : file) {
            if (piece.offset != expected) {
                error = expected == 0 ? "Non-zero start pos initial download for: "
                                      : "Non-continuous download start pos for: ";
                keep = false;
                break;
            }
            // Added in 64 bits, so an offset near the 32-bit limit plus its length cannot wrap
            // round to a small number and pass the size test.
            expected = uint64_t(piece.offset) + piece.data.size();
            if (expected > first.size) {
                error = "Oversized download for: ";
                keep = false;
                break;
            }
        }
        // Pieces of one file that disagree on its size cannot make it whole.
        for (const QX::FileInfo& piece : file)
            keep = keep && piece.size == first.size;
        if (keep && expected != first.size)
            keep = false; // incomplete: dropped without a message
        if (error)
            QX_LOG(AppLog::kError, "Download", "ASNet", "validateConsolidatedFileInfos",
                   error << first.name << " v" << first.revision);
        if (keep)
            ++it;
        else
            it = consolidated.erase(it);
    }
}

// Runs after validation and counts on it: the pieces are in order, without gaps, and add up to
// first.size. The table of digests itself goes to accept, other files to arrived. A refused file
// is erased before storing, so it never gets into `stored`.
void ASNet::ParseFileInfoState::checkDigests() {
    for (auto it = consolidated.begin(); it != consolidated.end();) {
        const std::vector<QX::FileInfo>& file = *it;
        if (file.empty()) {
            ++it;
            continue;
        }
        const QX::FileInfo& first = file.front();
        if (ContentDigests::isTable(first.name)) {
            // The table is judged as one block, so its pieces are joined first; other files are
            // handed over in pieces without a copy.
            ByteString bytes;
            bytes.reserve(first.size);
            for (const QX::FileInfo& piece : file)
                bytes.insert(bytes.end(), piece.data.begin(), piece.data.end());
            QXString<char> why;
            if (ContentDigests::accept(bytes, first.revision, fromServer, why)) {
                ++it;
                continue;
            }
            QX_LOG(AppLog::kWarning, "Download", "ASNet", "checkDigests",
                   "Refused the content digests v" << first.revision << " from " << sender.host << ":"
                                                   << sender.port << ": " << why);
        } else {
            QXString<char> why;
            const ContentDigests::Arrival arrival =
                ContentDigests::arrived(first.name, first.revision, file, fromServer, why);
            if (arrival == ContentDigests::Arrival::kTaken) {
                ++it;
                continue;
            }
            const char* kind = arrival == ContentDigests::Arrival::kMismatch      ? "Digest mismatch"
                               : arrival == ContentDigests::Arrival::kUnpublished ? "Not published"
                                                                                  : "Unverified";
            QX_LOG(AppLog::kWarning, "Download", "ASNet", "checkDigests",
                   kind << ": refused " << first.name << " v" << first.revision << " from " << sender.host
                        << ":" << sender.port << " (" << why << "); asking the next source");
        }
        // The server is not avoided: its own file failing its digests (or missing from them) makes them be
        // taken from it anew.
        if (fromServer)
            ContentDigests::noteServerMismatch();
        else
            ContentDigests::avoid(sender.host, first.name);
        // Reached only by refused files, since the accepted ones have moved on with `continue`
        // above.
        ++refusedFiles;
        it = consolidated.erase(it);
    }
}

// The order matters: digests are checked on whole files only, and just the survivors are stored.
// The memory store goes before the local one, and with neither the files are dropped. A file still
// being gathered in currentPieces is not touched.
void ASNet::ParseFileInfoState::flush(MemoryStore* memory, LocalStore* local,
                                      std::set<QXString<char>>& stored) {
    validateConsolidatedFileInfos();
    checkDigests();
    if (!consolidated.empty()) {
        if (memory)
            memory->storeFileData(consolidated, stored);
        else if (local)
            AssetStoreMgr::StoreDataInLocalStore(consolidated, local, stored);
    }
    stagedBytes = 0;
    consolidated.clear();
}

// ---- the store ----

ASNet::ASNet(const QXString<char>& localStoreName, const QXString<char>& serviceName)
    : m_localStoreName(localStoreName), m_serviceName(serviceName) {
    // Zero stands for "not known yet" and makes publishingIncrement() ask the server when it is
    // first needed.
    AssetStore::publishingIncrement(0);
    AssetStoreProxy::runtimeVersion(0xFFFFFFFF);
}

ASNet::~ASNet() = default;

bool ASNet::isStoreEnabled() const {
    return NetApp::ready();
}

// The store needs a place for what it downloads: a memory store in the chain, or the local store
// of the configured name if it can be written.
bool ASNet::isCompatibleWithChain(const AssetStoreChain& chain) const {
    if (chain.m_memoryStore)
        return true;
    LocalStore* local = chain.findLocalStoreByName(m_localStoreName);
    return local && local->isWriteable();
}

// Text that does not parse, or lacks a host or port, clears the endpoint instead of keeping the
// former one; configureEndpoint then goes by the server name or the service.
void ASNet::serverEP(const QXString<char>& text) {
    Endpoint parsed;
    if (NameService::parseHostPort(text, parsed) && !parsed.host.empty() && parsed.port != 0)
        m_serverEndpoint = parsed;
    else
        m_serverEndpoint = Endpoint();
}

// Tries the given endpoint, then the configured server name. With neither, the client is left as
// built, with the service name to go by. A configured name that cannot be located is a failure and
// does not fall through to the service.
bool ASNet::configureEndpoint(Download& client, const Endpoint& endpoint) const {
    if (!endpoint.host.empty()) {
        client.useSpecificEndpoint(endpoint);
        return true;
    }
    if (!m_serverName.empty()) {
        QXString<char> host;
        unsigned short port = 0;
        const std::shared_ptr<NameService> ns = NetApp::nameService();
        bool found = false;
        try {
            found = ns && ns->locateServer(m_serverName, host, port);
        } catch (const IException&) {
            // A lookup that throws counts as a server not found, so the caller gets false and no
            // exception.
            found = false;
        }
        if (!found) {
            QX_LOG(AppLog::kWarning, "Download", "ASNet", "configureEndpoint",
                   "Unable to locate " << m_serverName);
            return false;
        }
        client.useSpecificEndpoint(Endpoint(host, port));
        return true;
    }
    return true;
}

// Follows the order of configureEndpoint for the push path. Here the last case is reported through
// `byName`, with `out` left unset, because the caller has to configure the helper by service name
// itself.
bool ASNet::pushEndpoint(const Endpoint& given, Endpoint& out, bool& byName) const {
    byName = false;
    if (!given.host.empty()) {
        out = given;
        return true;
    }
    if (!m_serverName.empty()) {
        QXString<char> host;
        unsigned short port = 0;
        const std::shared_ptr<NameService> ns = NetApp::nameService();
        bool found = false;
        try {
            found = ns && ns->locateServer(m_serverName, host, port);
        } catch (const IException&) {
            found = false;
        }
        if (!found) {
            QX_LOG(AppLog::kWarning, "Download", "ASNet", "preLoad", "Unable to locate " << m_serverName);
            return false;
        }
        out = Endpoint(host, port);
        return true;
    }
    byName = true;
    return true;
}

void ASNet::preLoad(AssetStoreChain& chain, AssetGroup& group) {
    preLoad(chain, group, m_serverEndpoint, 1);
}

// A runtime version mismatch is thrown again whatever the manager answers; the answer decides the
// log level and whether a message is posted. Other exceptions end here with a log line, so callers
// must go on to their own failure result.
void ASNet::handleDownloadException(const IException& e, const char* category, const char* className,
                                    const char* function, int32_t priority) {
    if (e.code() == IException::kRuntimeVersion) {
        if (AssetStoreMgr::handleRuntimeVersionException()) {
            QX_LOG(AppLog::kNote, category, className, function,
                   "Caught " << e.toString() << ", at priority " << priority);
            asNetPostMismatch(e, priority);
        } else {
            QX_LOG(AppLog::kWarning, category, className, function,
                   "Caught " << e.toString() << ", and propagating it to the caller!");
        }
        throw e;
    }
    QX_LOG(AppLog::kInfo, category, className, function, "Caught " << e.toString());
}

void ASNet::preLoad(AssetStoreChain& chain, AssetGroup& group, const Endpoint& endpoint, int32_t waitValue) {
    LocalStore* local = chain.findLocalStoreByName(m_localStoreName);
    // A file of the server's own that its digests in use do not list so: the digests may be those of the
    // content before the server's (the course published again); they are taken from the server anew and the
    // transfer asked again, once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Tested before each attempt, since the first may have fetched everything or the group may
        // have been stopped meanwhile.
        if (!group.continueWorking() || group.wanted().empty())
            return;
        preLoadOnce(chain, group, endpoint, waitValue, local);
        // A second round needs all three: it is the first attempt, the source is the server, and a
        // mismatch was noted. Because of the order of the tests, a transfer from a peer does not
        // take a mismatch noted for the server.
        if (attempt == 1 || !isServer(endpoint) || !ContentDigests::takeServerMismatch())
            return;
        ContentDigests::recheckWithServer(*this, local);
    }
}

// Makes one attempt by push or pull. On the pull path, stored files leave the wanted list on
// success and on failure alike, so another source is asked just for the rest.
void ASNet::preLoadOnce(AssetStoreChain& chain, AssetGroup& group, const Endpoint& endpoint,
                        int32_t waitValue, LocalStore* local) {
    try {
        if (m_pushEnabled) {
            Endpoint target;
            bool byName = false;
            if (!pushEndpoint(endpoint, target, byName))
                return;
            ASNetHelper helper(m_pushTimeout, local, group);
            helper.sender(target, isServer(endpoint));
            if (byName)
                helper.configureConnection(m_serviceName);
            else
                helper.configureConnection(target);
            helper.run(m_chunkSize, m_searchPath, waitValue, group.GroupFlag(), runtimeVersion());
            return;
        }
        Download client(m_serviceName, m_chunkSize);
        if (!configureEndpoint(client, endpoint))
            return;
        std::set<QXString<char>> stored;
        MemoryStore* memory = chain.m_memoryStore.get();
        // A sender that gave a file which was not the publisher's is not asked for it again.
        const Endpoint sender = endpoint.host.empty() ? client.useSpecificEndpoint() : endpoint;
        // A filtered copy is sent, while the group's own list keeps the avoided files for another
        // sender to supply.
        FileVerList files;
        for (const FileVer& wanted : group.wanted())
            if (!ContentDigests::avoided(sender.host, wanted.name))
                files.push_back(wanted);
        if (files.empty())
            return;
        try {
            // With a memory store in the chain the local store is not passed, so the files go to
            // memory alone.
            pulledTransfer(client, files, &group, waitValue, group.GroupFlag(), stored, memory,
                           memory ? nullptr : local, endpoint);
        } catch (const IException& e) {
            QX_LOG(AppLog::kInfo, "Download", "ASNet", "preLoad",
                   "Server or peer did not finish transferring files- Exception :" << e.toString());
            AssetStoreReport::noteTransferFailure(remoteServer());
            // `stored` is filled at each flush, so it is right even when the transfer breaks off
            // halfway. It must be applied before the rethrow, which skips the removal further
            // down; failures of other kinds reach that one.
            if (asNetIsNetworkFamily(e)) {
                static_cast<FileVerList&>(group.wanted()).removeByFilename(stored);
                throw;
            }
        } catch (...) {
            QX_LOG(AppLog::kInfo, "Download", "ASNet", "preLoad",
                   "Server or peer did not finish transferring files");
            AssetStoreReport::noteTransferFailure(remoteServer());
        }
        static_cast<FileVerList&>(group.wanted()).removeByFilename(stored);
    } catch (const IException& e) {
        if (e.code() == IException::kRuntimeVersion) {
            // This call throws again for the code just tested, so the lines after it serve other
            // exceptions.
            handleDownloadException(e, "Download", "ASNet", "preLoad", group.priority());
        }
        QX_LOG(AppLog::kInfo, "Download", "ASNet", "preLoad", "Caught " << e.toString());
        if (asNetIsNetworkFamily(e))
            throw;
    }
}

// The first reply comes with prepare, later ones with getNext, until the token is 0 or getNext
// reports the end. Returns the bytes received, including those of files that were then dropped;
// `stored` tells which files arrived.
uint64_t ASNet::pulledTransfer(Download& client, const FileVerList& files, AssetGroup* group,
                               int32_t waitValue, bool groupFlag, std::set<QXString<char>>& stored,
                               MemoryStore* memory, LocalStore* local, const Endpoint& sender) {
    ParseFileInfoState state(files);
    state.sender = sender.host.empty() ? client.useSpecificEndpoint() : sender;
    // Uses the endpoint as it was passed, not the one filled in above: an empty host means that no
    // peer was named, and isServer counts that as the server.
    state.fromServer = isServer(sender);
    std::list<QX::FileInfo> pieces;
    uint32_t token = client.prepare(files, m_searchPath, waitValue, groupFlag, pieces, runtimeVersion());
    bool interrupted = false;
    for (;;) {
        state.parse(pieces);
        // Storing along the way limits what is held in memory. Only closed files can go, so one
        // very large file is still held until its last piece has come.
        if (state.stagedBytes > kFlushThreshold && state.hasConsolidated())
            state.flush(memory, local, stored);
        if (token == 0)
            break;
        // Checked after parsing, so the pieces already received still count when the group stops
        // the work. Without a group, as in fetchRemoteFile, the transfer runs to its end.
        if (group && !group->continueWorking()) {
            interrupted = true;
            break;
        }
        pieces.clear();
        if (!client.getNext(token, pieces)) {
            // The final call may bring pieces along with its false, so they are parsed too.
            // Clearing the token marks the transfer as over, with nothing left to cancel.
            state.parse(pieces);
            token = 0;
            break;
        }
    }
    // No later file comes to close the last one, so it is closed here. After an interruption it
    // may be partial, and validation then drops it.
    state.stageRemainingInfos();
    if (state.hasConsolidated())
        state.flush(memory, local, stored);
    // The token is still open only when the loop was left early; the sender is then told to stop.
    if (interrupted && token != 0)
        client.cancel(token);
    if (state.receivedBytes > 0) {
        char line[128];
        std::snprintf(line, sizeof line, "Downloaded %5d complete files. Total downloaded bytes = %9d",
                      static_cast<int>(stored.size()), static_cast<int>(state.receivedBytes));
        QX_LOG(AppLog::kInfo, "Download", "ASNet", "pulledTransfer", line);
    }
    return state.receivedBytes;
}

// An empty host means that no particular endpoint was chosen. Otherwise host and port must both
// match, so a peer on the server's host with another port is not taken for the server.
bool ASNet::isServer(const Endpoint& endpoint) const {
    return endpoint.host.empty() ||
           (endpoint.host == m_serverEndpoint.host && endpoint.port == m_serverEndpoint.port);
}

// The entry is copied back whenever the list still has exactly one, even if the answer is false.
// After an exception `ver` stays as it was given.
bool ASNet::dir(FileVer& ver) {
    FileVerList list{ver};
    bool result = false;
    try {
        result = dir(list);
    } catch (const IException&) {
        return false;
    }
    if (list.size() == 1) {
        ver.name = list.front().name;
        ver.revision = list.front().revision;
        ver.size = list.front().size;
    }
    return result;
}

bool ASNet::dir(FileVerList& list) {
    return dir(list, m_serverEndpoint);
}

bool ASNet::dir(FileVerList& list, const Endpoint& endpoint) {
    Download client(m_serviceName, 4096);
    if (!configureEndpoint(client, endpoint))
        return false;
    return client.dir(list, m_searchPath);
}

// Gives three kinds of answer: nullopt when the server could not be asked, 0 when it answered
// without a usable entry, and otherwise the revision. Callers must not treat the first two alike,
// as nullopt says nothing about the file.
std::optional<uint32_t> ASNet::serverRevision(const QXString<char>& name) {
    try {
        Download client(m_serviceName, 4096);
        if (!configureEndpoint(client, m_serverEndpoint))
            return std::nullopt;
        FileVerList list{FileVer(name, 0, 0)};
        client.dir(list, m_searchPath);
        // The list, not the return value of dir, is judged here; a revision of 0xFFFFFFFF is
        // turned into 0 like a missing entry.
        if (list.size() != 1 || list.front().revision == 0xFFFFFFFFu)
            return 0u;
        return list.front().revision;
    } catch (const IException& e) {
        QX_LOG(AppLog::kInfo, "Download", "ASNet", "serverRevision",
               "The course server did not answer for " << name << ": " << e.toString());
        return std::nullopt;
    }
}

bool ASNet::publishFile(AssetStoreChain& chain, const QX::FileInfo& info) {
    return publishFileList(chain, std::list<QX::FileInfo>{info});
}

bool ASNet::publishFileList(AssetStoreChain&, const std::list<QX::FileInfo>& files) {
    Download client(m_serviceName, 4096);
    if (!configureEndpoint(client, m_serverEndpoint))
        return false;
    return client.publish(files);
}

uint32_t ASNet::publishingIncrement() const {
    const uint32_t cached = AssetStore::publishingIncrement();
    // Zero is not accepted as a cached value, so an unreachable endpoint or an answer of 0 makes
    // the next call ask again.
    if (cached != 0)
        return cached;
    Download client(m_serviceName, 4096);
    if (!configureEndpoint(client, m_serverEndpoint))
        return 0;
    const uint32_t answer = client.publishingIncrement();
    // The method is const but fills the cache in the base class, hence the cast. The setter is
    // named through AssetStore because the getter declared in this class hides it.
    const_cast<ASNet*>(this)->AssetStore::publishingIncrement(answer);
    return answer;
}

void ASNet::flushCache(unsigned) {}

// Names the server in the order in which configureEndpoint picks it; the text is empty when no
// name server is known either.
QXString<char> ASNet::remoteServer() const {
    if (!m_serverEndpoint.host.empty())
        return m_serverEndpoint.host + ":" + QXString<char>(std::to_string(m_serverEndpoint.port).c_str());
    if (!m_serverName.empty())
        return m_serverName;
    // Without either, the download service is the one the name server names.
    Endpoint ns;
    NetApp::getNSLocation(ns);
    return ns.host.empty() ? QXString<char>()
                           : ns.host + ":" + QXString<char>(std::to_string(ns.port).c_str());
}

QXString<char> ASNet::whereText() const {
    const QXString<char> server = remoteServer();
    return server.empty() ? QXString<char>("the course server") : "the course server at " + server;
}

// Turns exceptions into results.error and false, so the caller needs no handler. The file counts
// as fetched only when it was stored in `localStore`; receiving its bytes is not enough.
bool ASNet::fetchRemoteFile(const QXString<char>& name, FetchResults& results, LocalStore* localStore) {
    try {
        Download client(m_serviceName, m_chunkSize);
        if (!configureEndpoint(client, m_serverEndpoint)) {
            results.error = "ASNet: Could not configure endpoint when fetching remote file";
            return false;
        }
        std::set<QXString<char>> stored;
        const FileVerList files{FileVer(name, 0, 0)};
        const uint64_t received =
            pulledTransfer(client, files, nullptr, 0, false, stored, nullptr, localStore, m_serverEndpoint);
        // Prefers the address of the actual connection, which may have been found through a
        // service name, and falls back to the configured endpoint when there is no connection.
        StringStream source;
        if (client.connection())
            source << client.connection()->address().host << ":" << client.connection()->address().port;
        else
            source << client.useSpecificEndpoint().host << ":" << client.useSpecificEndpoint().port;
        // Filled in even when the fetch fails below, so a report can say who sent how much.
        if (received > 0) {
            results.source = source.str();
            results.bytes = received;
        }
        // One file was asked for, so one stored name is success. None means that it came
        // incomplete, was refused or could not be stored, and the error then gives the bytes
        // received.
        if (stored.size() == 1)
            return true;
        StringStream error;
        if (stored.empty())
            error << "ASNet: Could not download entire file from " << source.str() << ", iterated "
                  << static_cast<unsigned long long>(received) << " bytes";
        else
            error << "ASNet: Error fetching single file from " << source.str()
                  << ", received more than one: " << static_cast<unsigned>(stored.size());
        results.error = error.str();
        return false;
    } catch (const IException& e) {
        results.error = "ASNet: IException thrown -> " + e.toString();
    } catch (const std::exception& e) {
        results.error = QXString<char>("ASNet: std::exception thrown -> ") + e.what();
    } catch (...) {
        results.error = "ASNet: An unknown exception was thrown";
    }
    return false;
}

// For "a.pak" this fetches "a.pak.md5". A null `server` means the configured one. Both `checksum`
// and `localStore` are optional, and each is served only after the piece has passed its checks.
bool ASNet::fetchRemoteFileChecksum(const QXString<char>& name, const Endpoint* server,
                                    LocalStore* localStore, QXString<char>* checksum) {
    try {
        Download client(m_serviceName, m_chunkSize);
        if (!configureEndpoint(client, server ? *server : m_serverEndpoint))
            return false;
        const QXString<char> md5 = name + ".md5";
        const FileVerList files{FileVer(md5, 0, 0)};
        std::list<QX::FileInfo> pieces;
        const uint32_t token = client.prepare(files, m_searchPath, -1, false, pieces, runtimeVersion());
        // A checksum file is small, so it must come whole as the one piece of the first reply; an
        // open token means that more would follow.
        if (token != 0 || pieces.size() != 1)
            return false;
        QX::FileInfo& piece = pieces.front();
        // The piece must be the whole of the file asked for (the sender names it; the name stays ours).
        if (!asNetSameName(piece.name, md5) || piece.offset != 0 || piece.data.size() != piece.size)
            return false;
        piece.name = md5;
        if (checksum)
            *checksum = QXString<char>(piece.data.begin(), piece.data.end());
        if (localStore) {
            // The store call takes a list of files, each a vector of pieces, so the single piece
            // is wrapped as one file of one piece.
            std::list<std::vector<QX::FileInfo>> whole(1, std::vector<QX::FileInfo>{piece});
            std::set<QXString<char>> stored;
            AssetStoreMgr::StoreDataInLocalStore(whole, localStore, stored);
        }
        char line[64];
        std::snprintf(line, sizeof line, "Downloaded %9d byte file = ", static_cast<int>(piece.data.size()));
        QX_LOG(AppLog::kInfo, "Download", "ASNet", "fetchRemoteFileChecksum", line << md5);
        return true;
    } catch (const IException& e) {
        // A runtime version mismatch leaves the function from here as an exception; other failures
        // are logged and end in false.
        handleDownloadException(e, "Download", "ASNet", "fetchRemoteFileChecksum", 0);
    } catch (...) {
        QX_LOG(AppLog::kInfo, "Download", "ASNet", "fetchRemoteFileChecksum",
               "An unknown exception was thrown");
    }
    return false;
}

void ASNet::registerStoreKind() {
    AssetStoreMgr::registerStoreKind("net", [](const AssetStoreMgr::StoreKindArgs& args) -> AssetStore* {
        // A missing key gives an empty value, so the conversions below need no separate test for
        // absent settings.
        const auto setting = [&](const char* key) {
            auto found = args.settings.find(QXString<char>(key));
            return found == args.settings.end() ? IVariant() : found->second;
        };
        ASNet* store = new ASNet(setting("localStore").toString(), setting("serviceName").toString());
        // Only a positive size replaces the default of the class; zero or a negative number leaves
        // it in force.
        const int32_t chunk = setting("maxDataSize").toInt32();
        if (chunk > 0)
            store->m_chunkSize = static_cast<uint32_t>(chunk);
        store->m_pushEnabled = setting("enablePush").toBool();
        const int32_t timeout = setting("pushTimeout").toInt32();
        // Negative values become 0 before the cast, as -1 would otherwise turn into a timeout of
        // 4294967295.
        store->m_pushTimeout = timeout > 0 ? static_cast<uint32_t>(timeout) : 0;
        store->m_serverName = setting("serverName").toString();
        // If this text is missing or cannot be parsed, the endpoint stays empty and the server
        // name set above decides.
        store->serverEP(setting("serverEP").toString());
        return store;
    });
}
