#include "Res/Integrity/ContentDigests.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>

#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Remote/ASNet.h"
#include "Res/Stores/AssetFileHandle.h"
#include "Res/Stores/AssetGroup.h"
#include "Res/Stores/AssetStoreChain.h"
#include "Res/Stores/LocalStore.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Log/AppLog.h"

namespace {

using Str = QXString<char>;

// No built-in value: a publisher that signs its digest tables sets its public key.
Security::KeySetting g_contentSigningKey("ContentSigningKey", nullptr);

struct DigestState {
    std::mutex lock;
    ContentDigests::Entries entries;
    uint32_t revision = 0;
    std::set<std::pair<Str, Str>> avoided; // (host, lower-case name)
    std::set<std::pair<Str, uint32_t>> checked;
    std::set<std::pair<Str, uint32_t>> refetched;
    std::chrono::steady_clock::time_point lastRefresh{};
    bool refreshedOnce = false;
    std::atomic<bool> cacheLoaded{false};
    std::atomic<bool> serverMismatch{false};
};

DigestState& digestState() {
    static DigestState* state = new DigestState();
    return *state;
}

thread_local bool t_refreshing = false;

Str digestsLower(const Str& text) {
    Str out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// An asset name as the stores take it: no control character, no leading "\", no empty part, no "..".
bool digestsNameIsSound(const Str& name) {
    if (name.empty() || name.front() == '\\' || name.back() == '\\')
        return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    size_t start = 0;
    for (;;) {
        const size_t end = name.find('\\', start);
        const Str part = name.substr(start, end == Str::npos ? Str::npos : end - start);
        if (part.empty() || part == "..")
            return false;
        if (end == Str::npos)
            return true;
        start = end + 1;
    }
}

bool digestsDecimal(const Str& text, uint64_t limit, uint64_t& out) {
    if (text.empty() || text.size() > 20)
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (limit - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

bool digestsFail(Str* why, const Str& reason) {
    if (why)
        *why = reason;
    return false;
}

// The installed table's entry of the file; false when it lists none (or, with `unlessChecked`, when the
// cached copy was checked in this run already).
bool digestsExpected(const Str& name, uint32_t revision, bool unlessChecked, ContentDigests::Entry& out) {
    DigestState& state = digestState();
    std::lock_guard<std::mutex> hold(state.lock);
    const auto key = std::make_pair(digestsLower(name), revision);
    const auto found = state.entries.find(key);
    if (found == state.entries.end() || (unlessChecked && state.checked.count(key)))
        return false;
    out = found->second;
    return true;
}

} // namespace

Security::KeySetting& ContentDigests::signingKey() {
    return g_contentSigningKey;
}

bool ContentDigests::parse(const ByteString& bytes, Table& out, Str* why) {
    out = Table();
    const Str text(bytes.begin(), bytes.end());
    size_t at = 0;
    size_t lineNumber = 0;
    bool headerSeen = false;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == Str::npos)
            return digestsFail(why, "the last line has no end");
        const Str line = text.substr(at, end - at);
        const size_t lineStart = at;
        at = end + 1;
        ++lineNumber;
        const Str where = "line " + Str(std::to_string(lineNumber));
        if (!headerSeen) {
            if (line != kHeader)
                return digestsFail(why, "not a digest table");
            headerSeen = true;
            continue;
        }
        if (line.compare(0, 10, "SIGNATURE ") == 0) {
            if (at != text.size())
                return digestsFail(why, where + ": text after the signature");
            const Str hex = line.substr(10);
            ByteString signature;
            if (hex.empty() || hex.size() > 512 || !Security::decodeHex(hex.data(), hex.size(), signature))
                return digestsFail(why, where + ": a malformed signature");
            out.signedBytes.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(lineStart));
            out.signature = signature;
            return true;
        }
        // <revision> <size> <digest> <name>
        const size_t first = line.find(' ');
        const size_t second = first == Str::npos ? Str::npos : line.find(' ', first + 1);
        const size_t third = second == Str::npos ? Str::npos : line.find(' ', second + 1);
        if (third == Str::npos)
            return digestsFail(why, where + ": not an entry");
        uint64_t revision = 0, size = 0;
        if (!digestsDecimal(line.substr(0, first), 0xFFFFFFFFu, revision) || revision == 0)
            return digestsFail(why, where + ": a bad revision");
        if (!digestsDecimal(line.substr(first + 1, second - first - 1), 0xFFFFFFFFFFFFull, size))
            return digestsFail(why, where + ": a bad size");
        Entry entry;
        entry.size = size;
        if (!Security::Sha256::fromHex(line.data() + second + 1, third - second - 1, entry.digest))
            return digestsFail(why, where + ": a bad digest");
        const Str name = line.substr(third + 1);
        if (!digestsNameIsSound(name))
            return digestsFail(why, where + ": a bad name");
        if (!out.entries.emplace(std::make_pair(digestsLower(name), static_cast<uint32_t>(revision)), entry)
                 .second)
            return digestsFail(why, where + ": a repeated entry");
    }
    if (!headerSeen)
        return digestsFail(why, "not a digest table");
    out.signedBytes = bytes;
    return true;
}

ByteString ContentDigests::write(const Entries& entries, const ByteString& privateKeyDer) {
    Str text = Str(kHeader) + "\n";
    for (const auto& [key, entry] : entries)
        text += Str(std::to_string(key.second)) + " " + Str(std::to_string(entry.size)) + " " +
                Security::Sha256::hex(entry.digest) + " " + key.first + "\n";
    ByteString bytes(text.begin(), text.end());
    if (privateKeyDer.empty())
        return bytes;
    const ByteString signature = Security::EcdsaSignature::sign(bytes.data(), bytes.size(), privateKeyDer);
    if (signature.empty())
        return ByteString();
    static const char kDigits[] = "0123456789abcdef";
    Str line = "SIGNATURE ";
    for (unsigned char b : signature) {
        line.push_back(kDigits[b >> 4]);
        line.push_back(kDigits[b & 15]);
    }
    line += "\n";
    bytes.insert(bytes.end(), line.begin(), line.end());
    return bytes;
}

ContentDigests::Verdict ContentDigests::check(const Str& name, uint32_t revision,
                                              const std::vector<QX::FileInfo>& pieces) {
    Entry expected;
    if (!digestsExpected(name, revision, false, expected))
        return Verdict::kUnlisted;
    Security::Sha256 hash;
    uint64_t size = 0;
    for (const QX::FileInfo& piece : pieces) {
        hash.update(piece.data.data(), piece.data.size());
        size += piece.data.size();
    }
    return size == expected.size && hash.final() == expected.digest ? Verdict::kMatch : Verdict::kMismatch;
}

ContentDigests::Verdict ContentDigests::check(const Str& name, uint32_t revision, const void* data,
                                              size_t size) {
    Entry expected;
    if (!digestsExpected(name, revision, false, expected))
        return Verdict::kUnlisted;
    return size == expected.size && Security::Sha256::of(data, size) == expected.digest ? Verdict::kMatch
                                                                                        : Verdict::kMismatch;
}

ContentDigests::Verdict ContentDigests::checkCached(AssetFileHandle& handle, const Str& name) {
    const uint32_t revision = handle.revision();
    Entry expected;
    if (!digestsExpected(name, revision, true, expected))
        return Verdict::kUnlisted;
    Security::Sha256 hash;
    const uint32_t size = handle.size();
    bool whole = size == expected.size && handle.bytesWritten() >= size;
    std::vector<unsigned char> buffer(std::min<uint32_t>(size, 1u << 20));
    for (uint32_t at = 0; whole && at < size;) {
        const int32_t want = static_cast<int32_t>(std::min<uint32_t>(size - at, 1u << 20));
        const int32_t got = handle.FileSeekRead(buffer.data(), want, static_cast<int32_t>(at));
        if (got != want) {
            whole = false;
            break;
        }
        hash.update(buffer.data(), static_cast<size_t>(got));
        at += static_cast<uint32_t>(got);
    }
    if (!whole || hash.final() != expected.digest)
        return Verdict::kMismatch;
    markCheckedInCache(name, revision);
    return Verdict::kMatch;
}

bool ContentDigests::listed(const Str& name, uint32_t revision) {
    DigestState& state = digestState();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.entries.count(std::make_pair(digestsLower(name), revision)) != 0;
}

bool ContentDigests::isTable(const Str& name) {
    return digestsLower(name) == kTableName;
}

uint32_t ContentDigests::installedRevision() {
    DigestState& state = digestState();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.revision;
}

bool ContentDigests::accept(const ByteString& bytes, uint32_t revision, bool fromServer, Str& why) {
    Table table;
    if (!parse(bytes, table, &why))
        return false;
    const ByteString key = signingKey().bytes();
    if (!key.empty()) {
        if (table.signature.empty()) {
            why = "it is not signed";
            return false;
        }
        if (!Security::EcdsaSignature::verify(table.signedBytes.data(), table.signedBytes.size(),
                                              table.signature.data(), table.signature.size(), key)) {
            why = "its signature does not hold";
            return false;
        }
    } else if (!fromServer) {
        why = "no signing key is set, so only the server's copy is taken";
        return false;
    }
    // The table's revision is the one its signed lines give (the highest they list), never the one the sender
    // names: an older table sent as a newer one would take the newer content's files off the checks.
    uint32_t own = 1;
    for (const auto& [key, entry] : table.entries)
        own = std::max(own, key.second);
    if (revision != 0 && revision != own) {
        why = "it was sent as v" + Str(std::to_string(revision)) + " but is v" + Str(std::to_string(own));
        return false;
    }
    revision = own;
    DigestState& state = digestState();
    std::lock_guard<std::mutex> hold(state.lock);
    if (revision >= state.revision) {
        state.entries = std::move(table.entries);
        state.revision = revision;
        QX_LOG(AppLog::kInfo, "Download", "ContentDigests", "accept",
               "Content digests v" << revision << " in use (" << static_cast<unsigned>(state.entries.size())
                                   << " files" << (key.empty() ? "" : ", signed") << ")");
    }
    return true;
}

void ContentDigests::avoid(const Str& host, const Str& name) {
    DigestState& state = digestState();
    std::lock_guard<std::mutex> hold(state.lock);
    state.avoided.emplace(host, digestsLower(name));
}

bool ContentDigests::avoided(const Str& host, const Str& name) {
    DigestState& state = digestState();
    std::lock_guard<std::mutex> hold(state.lock);
    return !state.avoided.empty() && state.avoided.count(std::make_pair(host, digestsLower(name))) != 0;
}

bool ContentDigests::checkedInCache(const Str& name, uint32_t revision) {
    DigestState& state = digestState();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.checked.count(std::make_pair(digestsLower(name), revision)) != 0;
}

void ContentDigests::markCheckedInCache(const Str& name, uint32_t revision) {
    DigestState& state = digestState();
    std::lock_guard<std::mutex> hold(state.lock);
    state.checked.emplace(digestsLower(name), revision);
}

bool ContentDigests::firstRefetch(const Str& name, uint32_t revision) {
    DigestState& state = digestState();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.refetched.emplace(digestsLower(name), revision).second;
}

void ContentDigests::refresh(const Str&) {
    // The table belongs to the default path's content, whichever path a group fetches through.
    const Str pathName = AssetStoreMgr::sm_defaultSearchPath;
    if (t_refreshing)
        return;
    DigestState& state = digestState();
    {
        std::lock_guard<std::mutex> hold(state.lock);
        const auto now = std::chrono::steady_clock::now();
        if (state.revision != 0 && state.refreshedOnce)
            return;
        if (state.refreshedOnce && now - state.lastRefresh < std::chrono::seconds(60))
            return;
        state.refreshedOnce = true;
        state.lastRefresh = now;
    }
    loadCached(pathName);
    t_refreshing = true;
    struct Done {
        ~Done() { t_refreshing = false; }
    } done;
    try {
        // The table is the server's: the path's network stores that reach the course server are asked for its
        // newest revision (a path without one, a peer store's own search path for instance, has no table).
        AssetStoreChain chain;
        if (!AssetStoreMgr::GetStoreChain(pathName, chain))
            return;
        bool reachesServer = false;
        FileVer newest(kTableName, 0, 0);
        for (const auto& remote : chain.m_remoteStores) {
            auto* net = dynamic_cast<ASNet*>(remote.get());
            if (!net || !net->isStoreEnabled())
                continue;
            reachesServer = true;
            FileVer asked(kTableName, 0, 0);
            if (net->dir(asked) && asked.revision != 0xFFFFFFFFu && asked.revision > newest.revision)
                newest = asked;
        }
        if (!reachesServer || (newest.revision != 0 && newest.revision <= installedRevision()))
            return;
        // A newer table, or (the server out of reach, or an older one without a table) whichever a source of
        // the path has: brought local through the path, peers first, each copy checked as it arrives.
        CountedPointer<AssetGroup> group(new AssetGroup(pathName));
        group->retryWaitMs(500);
        group->Add(FileVer(kTableName, newest.revision, 0));
        group->DoWork();
    } catch (const IException& e) {
        QX_LOG(AppLog::kInfo, "Download", "ContentDigests", "refresh", "Caught " << e.toString());
    }
}

void ContentDigests::loadCached(const Str&) {
    if (t_refreshing || digestState().cacheLoaded.exchange(true))
        return;
    t_refreshing = true;
    struct Done {
        ~Done() { t_refreshing = false; }
    } done;
    try {
        // The cached copy, taken again under the rule (its signature checked anew when a key is set): only
        // what was taken when it arrived is in the cache.
        FileVer cached(kTableName, 0, 0);
        // The table belongs to the default path's content.
        CountedPointer<AssetFileHandle> handle =
            AssetStoreMgr::SearchAndOpen(cached, AssetStoreMgr::sm_defaultSearchPath, true);
        if (!handle || handle->size() == 0 || handle->size() >= (64u << 20) ||
            installedRevision() >= cached.revision)
            return;
        ByteString bytes(handle->size(), 0);
        Str why;
        if (handle->FileSeekRead(bytes.data(), static_cast<int32_t>(bytes.size()), 0) !=
            static_cast<int32_t>(bytes.size()))
            why = "it does not read";
        else if (accept(bytes, cached.revision, true, why))
            return;
        QX_LOG(AppLog::kWarning, "Download", "ContentDigests", "loadCached",
               "The cached content digests v" << cached.revision << " are refused: " << why);
        // A damaged cached table is dropped and fetched again (the network store takes it as it arrives).
        handle = nullptr;
        AssetStoreMgr::RefetchDamaged(FileVer(kTableName, cached.revision, 0),
                                      AssetStoreMgr::sm_defaultSearchPath);
    } catch (const IException& e) {
        QX_LOG(AppLog::kInfo, "Download", "ContentDigests", "loadCached", "Caught " << e.toString());
    }
}

void ContentDigests::noteServerMismatch() {
    digestState().serverMismatch.store(true);
}

bool ContentDigests::takeServerMismatch() {
    return digestState().serverMismatch.exchange(false);
}

void ContentDigests::recheckWithServer(ASNet& server, LocalStore* local) {
    if (t_refreshing)
        return;
    t_refreshing = true;
    struct Done {
        ~Done() { t_refreshing = false; }
    } done;
    try {
        FileVer asked(kTableName, 0, 0);
        const bool published = server.dir(asked) && asked.revision != 0 && asked.revision != 0xFFFFFFFFu;
        DigestState& state = digestState();
        const uint32_t installed = installedRevision();
        if (!published) {
            std::lock_guard<std::mutex> hold(state.lock);
            state.entries.clear();
            state.revision = 0;
            QX_LOG(AppLog::kWarning, "Download", "ContentDigests", "recheckWithServer",
                   "The course server publishes no content digests now: its files are taken as they come");
            return;
        }
        QX_LOG(AppLog::kInfo, "Download", "ContentDigests", "recheckWithServer",
               "A file of the course server's failed the content digests v"
                   << installed << " in use: taking the server's v" << asked.revision << " anew");
        // The cached copies go (the server's may have the same revision and other lines), and the one in use
        // yields to whatever the server gives now.
        if (local) {
            local->remove(FileVer(kTableName, asked.revision, 0));
            if (installed != asked.revision)
                local->remove(FileVer(kTableName, installed, 0));
        }
        {
            std::lock_guard<std::mutex> hold(state.lock);
            state.revision = 0;
        }
        AssetStoreProxy::FetchResults results;
        if (!server.fetchRemoteFile(kTableName, results, local))
            QX_LOG(AppLog::kWarning, "Download", "ContentDigests", "recheckWithServer",
                   "The course server's content digests could not be fetched: " << results.error);
    } catch (const IException& e) {
        QX_LOG(AppLog::kInfo, "Download", "ContentDigests", "recheckWithServer", "Caught " << e.toString());
    }
}

void ContentDigests::reset() {
    DigestState& state = digestState();
    std::lock_guard<std::mutex> hold(state.lock);
    state.entries.clear();
    state.revision = 0;
    state.avoided.clear();
    state.checked.clear();
    state.refetched.clear();
    state.refreshedOnce = false;
    state.cacheLoaded = false;
    state.serverMismatch = false;
}
