/*
 * Keeps the publisher's size and SHA-256 digest for each listed file revision and judges files
 * against them, whether they arrive from the network or sit in the cache. A table comes into force
 * through accept, which parses it, checks its signature when a key is set and swaps it into one
 * process-wide state. The refresh path tries the cached copy first and then asks the course server
 * for a newer one. One non-recursive mutex guards the state, so code holding it must not call the
 * functions that lock it again.
 */
#include "Res/Integrity/ContentDigests.h"

#include <cryptopp/secblock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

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

// The state shared by all the functions here. The lock covers everything except the atomics, which
// are used without needing it.
struct DigestState {
    std::mutex lock;
    ContentDigests::Entries entries;
    // Zero means no table is in force; an accepted table has at least 1.
    uint32_t revision = 0;
    std::set<std::pair<Str, Str>> avoided; // (host, lower-case name)
    std::set<std::pair<Str, uint32_t>> checked;
    std::set<std::pair<Str, uint32_t>> refetched;
    // Has meaning only while refreshedOnce is set, since a steady clock may start near zero.
    std::chrono::steady_clock::time_point lastRefresh{};
    bool refreshedOnce = false;
    std::atomic<bool> cacheLoaded{false};
    std::atomic<bool> serverMismatch{false};
    // The server answered that it publishes no table (cleared when one is taken).
    bool nonePublished = false;
    // Said once per run: peers are not used while nothing can be verified.
    std::atomic<bool> unverifiedSaid{false};
};

// The state is allocated once and not deleted, so threads or static destructors still running at
// exit can use it.
DigestState& digestState() {
    static DigestState* state = new DigestState();
    return *state;
}

// Set while this thread loads, fetches or rechecks the table. refresh, loadCached and
// recheckWithServer return at once when they find it set, which keeps them from re-entering one
// another without holding up other threads.
thread_local bool t_refreshing = false;

// Folds ASCII letters only, whatever the locale, so the bytes of UTF-8 sequences pass unchanged.
// Stored keys and lookups must both go through it, or they would miss each other.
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
    // Without the cast, bytes above 127 would be negative where char is signed, and non-ASCII
    // names would be refused as control characters.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    // Walks the parts between backslashes: "maps\..\a" and "maps\\a" fail, while "maps\a..b"
    // passes, since only a part that is exactly ".." is refused.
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

// Reads plain digits, with no sign or space, up to limit. The limit must be at least 9, or the
// subtraction below could wrap.
bool digestsDecimal(const Str& text, uint64_t limit, uint64_t& out) {
    if (text.empty() || text.size() > 20)
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so the value cannot overflow. With limit 4294967295 and value
        // 429496729, a next digit 5 passes, as (limit - 5) / 10 is 429496729, while 6 gives
        // 429496728 and fails.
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

// The newest revision the entries list of a (lower-case) name; 0 when they list none.
uint32_t digestsNewestOf(const ContentDigests::Entries& entries, const Str& lower) {
    // Entries sort by name and then by revision, so a walk from revision 0 meets just this name's
    // entries. Zero is free to mean none because parse refuses revision 0.
    uint32_t newest = 0;
    for (auto at = entries.lower_bound(std::make_pair(lower, uint32_t(0)));
         at != entries.end() && at->first.first == lower; ++at)
        newest = std::max(newest, at->first.second);
    return newest;
}

// The caller must hold the lock. A table in force outranks the server's word that none is
// published.
ContentDigests::Authority digestsAuthorityLocked(const DigestState& state) {
    if (state.revision != 0)
        return ContentDigests::Authority::kTable;
    return state.nonePublished ? ContentDigests::Authority::kNonePublished
                               : ContentDigests::Authority::kUnknown;
}

bool digestsKeySet() {
    return ContentDigests::signingKey().isSet();
}

// A copy of the signing key taken under the setting's own lock (transfers check tables on several threads).
ByteString digestsKey() {
    CryptoPP::SecByteBlock block;
    if (!ContentDigests::signingKey().get(block))
        return ByteString();
    return ByteString(block.begin(), block.end());
}

} // namespace

Security::KeySetting& ContentDigests::signingKey() {
    return g_contentSigningKey;
}

// Reads the header line, then the entries, then an optional signature line that must be the last.
// On failure out may hold the entries read so far, so look at the result first. An empty signature
// after success means the table is unsigned.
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
            // The signature covers the raw bytes from the header through the newline before the
            // signature line, the same range that write signs. Rebuilding them from the parsed
            // entries could change them, as names are lower-cased.
            out.signedBytes.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(lineStart));
            out.signature = signature;
            return true;
        }
        // <revision> <size> <digest> <name>
        const size_t first = line.find(' ');
        // Only the first three spaces separate fields, so a name may contain spaces: "7 1024
        // DIGEST maps\old town.dat" names "maps\old town.dat". A doubled space after the revision
        // leaves an empty size, which is refused.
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
        // The key is lower-cased, so "A.dat" and "a.dat" at the same revision are a repeat. It is
        // refused because nothing tells which of the two digests should count.
        if (!out.entries.emplace(std::make_pair(digestsLower(name), static_cast<uint32_t>(revision)), entry)
                 .second)
            return digestsFail(why, where + ": a repeated entry");
    }
    if (!headerSeen)
        return digestsFail(why, "not a digest table");
    out.signedBytes = bytes;
    return true;
}

// Produces the format that parse reads. An empty private key gives an unsigned table. Lines follow
// the order of the entries' keys, so the same entries give the same text to sign.
ByteString ContentDigests::write(const Entries& entries, const ByteString& privateKeyDer) {
    Str text = Str(kHeader) + "\n";
    for (const auto& [key, entry] : entries)
        text += Str(std::to_string(key.second)) + " " + Str(std::to_string(entry.size)) + " " +
                Security::Sha256::hex(entry.digest) + " " + key.first + "\n";
    ByteString bytes(text.begin(), text.end());
    if (privateKeyDer.empty())
        return bytes;
    const ByteString signature = Security::EcdsaSignature::sign(bytes.data(), bytes.size(), privateKeyDer);
    // An empty result tells the caller that signing failed, instead of handing over an unsigned
    // table as if it were signed.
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

// Hashes the pieces as one stream in the order given, so where the file was cut does not matter
// but the order does. The hashing works on a copied entry, outside the lock.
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

// Here kUnlisted also covers a file that already matched in this run, so callers must not read it
// as absent from the table. A file not yet fully written, or of another size, is a mismatch
// without being read.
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
        // Reads at most 1 MiB at a time: 2,500,000 bytes take two reads of 1,048,576 and one of
        // 402,848.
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
    // Only a match is remembered; a file that failed is checked again the next time.
    markCheckedInCache(name, revision);
    return Verdict::kMatch;
}

ContentDigests::Authority ContentDigests::authority() {
    DigestState& state = digestState();
    std::lock_guard<std::mutex> hold(state.lock);
    return digestsAuthorityLocked(state);
}

bool ContentDigests::peersUsable() {
    return authority() != Authority::kUnknown;
}

// The table itself may come from a peer only when a key is set, since its signature is what proves
// it then. For other files, a table in force admits just the revisions it lists, and a server that
// publishes none leaves all of them admitted.
bool ContentDigests::peerMayBring(const Str& name, uint32_t revision) {
    if (isTable(name))
        return digestsKeySet();
    DigestState& state = digestState();
    std::lock_guard<std::mutex> hold(state.lock);
    switch (digestsAuthorityLocked(state)) {
    case Authority::kTable:
        return state.entries.count(std::make_pair(digestsLower(name), revision)) != 0;
    case Authority::kNonePublished:
        return true;
    case Authority::kUnknown:
        break;
    }
    return false;
}

// The digest decides first. A file the table does not list is then judged by authority: refused
// under a table, even from the server; taken when none is published; otherwise taken from the
// server alone. The reason in why is written only on refusal.
ContentDigests::Arrival ContentDigests::arrived(const Str& name, uint32_t revision,
                                                const std::vector<QX::FileInfo>& pieces, bool fromServer,
                                                Str& why) {
    switch (check(name, revision, pieces)) {
    case Verdict::kMatch:
        return Arrival::kTaken;
    case Verdict::kMismatch:
        why = "not the publisher's bytes";
        return Arrival::kMismatch;
    case Verdict::kUnlisted:
        break;
    }
    DigestState& state = digestState();
    std::lock_guard<std::mutex> hold(state.lock);
    switch (digestsAuthorityLocked(state)) {
    case Authority::kTable: {
        const uint32_t newest = digestsNewestOf(state.entries, digestsLower(name));
        why =
            "the content digests v" + Str(std::to_string(state.revision)) +
            (newest == 0 ? Str(" do not list it") : " list it at v" + Str(std::to_string(newest)) + " only");
        return Arrival::kUnpublished;
    }
    case Authority::kNonePublished:
        return Arrival::kTaken;
    case Authority::kUnknown:
        break;
    }
    // The server's own files are taken as before while its word on the digests is not known.
    if (fromServer)
        return Arrival::kTaken;
    why = digestsKeySet() ? "no signed content digests have reached this computer"
                          : "no signing key is set and the course server's content digests could not be had";
    return Arrival::kUnverified;
}

// Says no only when the table lists the name at other revisions but not at this one. For a file
// listed at 4 and 6, revision 5 is not published, while a name not listed at all passes.
bool ContentDigests::published(const Str& name, uint32_t revision) {
    if (isTable(name))
        return true;
    DigestState& state = digestState();
    std::lock_guard<std::mutex> hold(state.lock);
    if (state.entries.empty())
        return true;
    const Str lower = digestsLower(name);
    return state.entries.count(std::make_pair(lower, revision)) != 0 ||
           digestsNewestOf(state.entries, lower) == 0;
}

uint32_t ContentDigests::publishedRevision(const Str& name) {
    DigestState& state = digestState();
    std::lock_guard<std::mutex> hold(state.lock);
    return digestsNewestOf(state.entries, digestsLower(name));
}

bool ContentDigests::expected(const Str& name, uint32_t revision, Entry& out) {
    return digestsExpected(name, revision, false, out);
}

// Does nothing while a table is in force, so recheckWithServer has to clear the revision before
// calling it. Repeated calls log once, until accept or reset clears the flag.
void ContentDigests::noteNonePublished() {
    DigestState& state = digestState();
    std::lock_guard<std::mutex> hold(state.lock);
    if (state.nonePublished || state.revision != 0)
        return;
    state.nonePublished = true;
    QX_LOG(
        AppLog::kInfo, "Download", "ContentDigests", "noteNonePublished",
        "The course server publishes no content digests: files are taken from it and from peers as before");
}

void ContentDigests::notePeersUnused() {
    if (digestState().unverifiedSaid.exchange(true))
        return;
    QX_LOG(AppLog::kWarning, "Download", "ContentDigests", "notePeersUnused",
           "No content digests could be verified ("
               << (digestsKeySet() ? "no signed table has reached this computer"
                                   : "no signing key is set and the course server is out of reach")
               << "): nothing is taken from the other computers of the local network");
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

// With a key the signature decides and the sender does not matter; without one, only a copy marked
// as the server's is taken. A revision of 0 means the caller names none. On failure the table in
// force is left as it was.
bool ContentDigests::accept(const ByteString& bytes, uint32_t revision, bool fromServer, Str& why) {
    Table table;
    if (!parse(bytes, table, &why))
        return false;
    const ByteString key = digestsKey();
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
    // Starting at 1 makes even a table without entries count as installed. Entries at 3, 9 and 5
    // give 9, so a copy sent as v12 is refused.
    for (const auto& [key, entry] : table.entries)
        own = std::max(own, key.second);
    if (revision != 0 && revision != own) {
        why = "it was sent as v" + Str(std::to_string(revision)) + " but is v" + Str(std::to_string(own));
        return false;
    }
    revision = own;
    DigestState& state = digestState();
    std::lock_guard<std::mutex> hold(state.lock);
    // An equal revision is installed again, so a copy with other lines can replace the one in use.
    // An older table that passes the checks is left aside but still reported as success.
    if (revision >= state.revision) {
        state.entries = std::move(table.entries);
        state.revision = revision;
        state.nonePublished = false;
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

// True for the first call with a given file and revision and false afterwards, until reset, so a
// caller can limit itself to one new fetch instead of looping.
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
        // Once a table is in force, one refresh per run is enough; without one, tries start at
        // least 60 seconds apart. Both marks are set under the lock before the work begins, so
        // threads arriving meanwhile turn back.
        if (state.revision != 0 && state.refreshedOnce)
            return;
        if (state.refreshedOnce && now - state.lastRefresh < std::chrono::seconds(60))
            return;
        state.refreshedOnce = true;
        state.lastRefresh = now;
    }
    // Must run before the flag is set, because loadCached returns at once when it finds it. If the
    // cached table is refused, the refresh that loadCached calls is stopped by the 60-second limit
    // just started, and this call goes on to fetch.
    loadCached(pathName);
    t_refreshing = true;
    // The destructor clears the flag on early returns and exceptions too. Left set, it would block
    // this thread's later refreshes.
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
        bool answered = false;
        uint32_t newest = 0;
        ASNet* server = nullptr;
        for (const auto& remote : chain.m_remoteStores) {
            auto* net = dynamic_cast<ASNet*>(remote.get());
            if (!net || !net->isStoreEnabled())
                continue;
            reachesServer = true;
            // No value means no answer, while a value of 0 is an answer: the server has no table.
            const std::optional<uint32_t> revision = net->serverRevision(kTableName);
            if (!revision)
                continue;
            answered = true;
            // The first answer is kept even when it is 0, so server is set whenever answered is.
            // Answers of 5 and 9 leave newest at 9, with the store that gave it.
            if (!server || *revision > newest) {
                newest = *revision;
                server = net;
            }
        }
        // With v7 in force, an answer from 1 to 7 ends here. Zero goes on, because it can mean
        // either no table or no answer.
        if (!reachesServer || (newest != 0 && newest <= installedRevision()))
            return;
        if (answered && newest == 0) {
            noteNonePublished();
            return;
        }
        if (!digestsKeySet()) {
            // Without a key only the server's copy can be taken: it is asked for it, and no member is (a
            // member's copy would be refused). A server out of reach leaves this installation without a
            // table, and so without anything from peers.
            if (!server)
                return;
            AssetStoreProxy::FetchResults results;
            LocalStore* local = chain.findLocalStoreByName(server->localStoreName());
            if (!server->fetchRemoteFile(kTableName, results, local) && installedRevision() == 0)
                QX_LOG(AppLog::kWarning, "Download", "ContentDigests", "refresh",
                       "The course server's content digests could not be fetched: " << results.error);
            return;
        }
        // A newer table, or (the server out of reach) whichever a source of the path has: brought local
        // through the path, peers first, each copy's signature checked as it arrives.
        CountedPointer<AssetGroup> group(new AssetGroup(pathName));
        group->retryWaitMs(500);
        group->Add(FileVer(kTableName, newest, 0));
        group->DoWork();
    } catch (const IException& e) {
        QX_LOG(AppLog::kInfo, "Download", "ContentDigests", "refresh", "Caught " << e.toString());
    }
}

// The exchange makes this a one-time step per run across all threads; reset allows it again.
void ContentDigests::loadCached(const Str&) {
    if (t_refreshing || digestState().cacheLoaded.exchange(true))
        return;
    bool refused = false;
    {
        // The flag lives only in this block, so it is cleared before refresh is called below;
        // otherwise refresh would return at once.
        t_refreshing = true;
        struct Done {
            ~Done() { t_refreshing = false; }
        } done;
        refused = !loadCachedTable();
    }
    // A refused cached table is fetched again at once: until a table is in force the cached files the search
    // opens next (the login scene's class at start-up) could not be checked.
    if (refused)
        refresh(AssetStoreMgr::sm_defaultSearchPath);
}

// Returns false only after dropping a refused copy. Finding no copy, one no newer than the table
// in force, or catching an exception gives true, so none of these starts a new fetch from
// loadCached.
bool ContentDigests::loadCachedTable() {
    try {
        // The cached copy, taken again under the rule (its signature checked anew when a key is set): only
        // what was taken when it arrived is in the cache.
        FileVer cached(kTableName, 0, 0);
        // The table belongs to the default path's content.
        CountedPointer<AssetFileHandle> handle =
            AssetStoreMgr::SearchAndOpen(cached, AssetStoreMgr::sm_defaultSearchPath, true);
        // The revision compared here is the one the search leaves in cached. Sizes of 64 MiB
        // (67,108,864 bytes) or more are skipped, which also keeps the int32_t casts below in
        // range.
        if (!handle || handle->size() == 0 || handle->size() >= (64u << 20) ||
            installedRevision() >= cached.revision)
            return true;
        ByteString bytes(handle->size(), 0);
        Str why;
        if (handle->FileSeekRead(bytes.data(), static_cast<int32_t>(bytes.size()), 0) !=
            static_cast<int32_t>(bytes.size()))
            why = "it does not read";
        else if (accept(bytes, cached.revision, true, why))
            return true;
        QX_LOG(AppLog::kWarning, "Download", "ContentDigests", "loadCached",
               "The cached content digests v" << cached.revision << " are refused: " << why);
        // A damaged cached table is dropped, and fetched again under the rule (from the server only without a
        // key).
        handle = nullptr;
        AssetStoreMgr::DropCached(FileVer(kTableName, cached.revision, 0),
                                  AssetStoreMgr::sm_defaultSearchPath);
        return false;
    } catch (const IException& e) {
        QX_LOG(AppLog::kInfo, "Download", "ContentDigests", "loadCached", "Caught " << e.toString());
    }
    return true;
}

void ContentDigests::noteServerMismatch() {
    digestState().serverMismatch.store(true);
}

// Reading the mark also clears it, so one caller at most acts on it.
bool ContentDigests::takeServerMismatch() {
    return digestState().serverMismatch.exchange(false);
}

// Swaps the table in use for the one the server publishes now, even at the same or a lower
// revision. When the server does not answer, the table in use is left alone.
void ContentDigests::recheckWithServer(ASNet& server, LocalStore* local) {
    if (t_refreshing)
        return;
    t_refreshing = true;
    struct Done {
        ~Done() { t_refreshing = false; }
    } done;
    try {
        const std::optional<uint32_t> answer = server.serverRevision(kTableName);
        if (!answer) {
            QX_LOG(AppLog::kWarning, "Download", "ContentDigests", "recheckWithServer",
                   "The course server did not answer for its content digests: the ones in use stay");
            return;
        }
        FileVer asked(kTableName, *answer, 0);
        DigestState& state = digestState();
        const uint32_t installed = installedRevision();
        if (asked.revision == 0) {
            {
                // The block releases the lock before noteNonePublished takes it. Clearing the
                // revision first is what lets that call record that none is published.
                std::lock_guard<std::mutex> hold(state.lock);
                state.entries.clear();
                state.revision = 0;
            }
            QX_LOG(AppLog::kWarning, "Download", "ContentDigests", "recheckWithServer",
                   "The course server publishes no content digests now: its files are taken as they come");
            noteNonePublished();
            return;
        }
        QX_LOG(AppLog::kInfo, "Download", "ContentDigests", "recheckWithServer",
               "A file of the course server's is not in, or fails, the content digests v"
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
            // accept installs only a revision not below the one in use, so 0 lets in an equal or
            // lower one. The entries stay, and files they list are still checked against them
            // until accept swaps the map.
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

// Brings the state back to that of a fresh start, so the cached copy can be loaded again.
// lastRefresh needs no clearing, because it is ignored while refreshedOnce is false.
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
    state.nonePublished = false;
    state.unverifiedSaid = false;
}
