// ContentDigests: the course publisher's SHA-256 digests of its asset files, against which every file that
// reaches this installation (from a peer or from the server) is checked before it is stored, and every cached
// file before it is read.
//
// The digest table is the asset "orrindal.digests" at the root of the course's store, written by the course
// builder with the course's files and served like them (its revision moves with the content). Its text:
//   ORRINDAL-DIGESTS 1
//   <revision> <size> <64 hexadecimal digits> <asset name, "\" between folders>     one line per file
//   SIGNATURE <hexadecimal DER>                                                     optional, last line
// The signature is ECDSA P-256 over SHA-256 of every byte before the "SIGNATURE" line, checked against the
// setting "ContentSigningKey" (the publisher's public key, X.509 SubjectPublicKeyInfo DER). Whom a table is
// taken from:
//   - with a key set: any source (a peer relays it), when its signature holds; an unsigned table or one whose
//     signature fails is refused, from the server too;
//   - without a key: the server only (the table has the authority of the server it came from); a peer's copy
//     is refused, so a peer can serve the digests but never make them.
// A table cached earlier is taken again at start under the same rule (with a key its signature is checked
// again; without, it came from the server).
//
// A file whose name and revision the table lists is accepted only with the listed digest; a file the table
// does not list (or no table at all: an older server) is taken as before. A sender whose file failed is
// avoided for that file for the rest of the run, so the next source is asked.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "Utils/Crypto/EcdsaSignature.h"
#include "Utils/Files/FileInfo.h"
#include "Utils/Text/QXString.h"

class ASNet;
class AssetFileHandle;
class LocalStore;

namespace Security {
class KeySetting;
}

class ContentDigests {
public:
    static constexpr const char* kTableName = "orrindal.digests";
    static constexpr const char* kHeader = "ORRINDAL-DIGESTS 1";

    struct Entry {
        uint64_t size = 0;
        Security::Sha256::Digest digest{};
    };
    // Lower-case asset name and revision -> entry.
    using Entries = std::map<std::pair<QXString<char>, uint32_t>, Entry>;

    // A table read from its bytes.
    struct Table {
        Entries entries;
        // The bytes the signature covers and the signature (DER); empty signature: unsigned.
        ByteString signedBytes;
        ByteString signature;
    };

    // Reads a table; false (with the reason) for anything that is not one: a wrong header, a line that is no
    // entry, a name with a control character, "..", an empty part or a leading "\", a revision of 0, a
    // repeated name and revision, text after the signature.
    static bool parse(const ByteString& bytes, Table& out, QXString<char>* why = nullptr);
    // The text of a table of `entries` (the course builder's), signed when a PKCS#8 DER private key is given;
    // empty when the key does not sign.
    static ByteString write(const Entries& entries, const ByteString& privateKeyDer = ByteString());

    // The setting "ContentSigningKey" (no built-in value).
    static Security::KeySetting& signingKey();

    // What the check of a file says.
    enum class Verdict {
        kUnlisted, // no table, or the table does not list this name and revision: taken as before
        kMatch,
        kMismatch,
    };
    // Checks whole file bytes (as pieces from offset 0, or one buffer) against the installed table.
    static Verdict check(const QXString<char>& name, uint32_t revision,
                         const std::vector<QX::FileInfo>& pieces);
    static Verdict check(const QXString<char>& name, uint32_t revision, const void* data, size_t size);
    // Checks a cached file's bytes once per run: kUnlisted also when it was checked before in this run.
    static Verdict checkCached(AssetFileHandle& handle, const QXString<char>& name);
    // Whether the installed table lists the file.
    static bool listed(const QXString<char>& name, uint32_t revision);

    // Takes a table that arrived as a file at `revision` (0: any): checks it under the rule above
    // (`fromServer`: it came straight from the configured server) and installs it when it is newer than the
    // one installed. A table's revision is the highest its lines list (the course builder stores it at that
    // revision): one sent as another revision is refused. False, with the reason, when it is refused.
    static bool accept(const ByteString& bytes, uint32_t revision, bool fromServer, QXString<char>& why);
    // Whether `name` is the digest table.
    static bool isTable(const QXString<char>& name);
    // The revision of the installed table (0: none).
    static uint32_t installedRevision();

    // The senders a file is not asked of again in this run (host, lower-case name).
    static void avoid(const QXString<char>& host, const QXString<char>& name);
    static bool avoided(const QXString<char>& host, const QXString<char>& name);

    // Files of the cache already checked in this run (each is checked once), and those fetched again after
    // they failed to read (each once per run).
    static bool checkedInCache(const QXString<char>& name, uint32_t revision);
    static void markCheckedInCache(const QXString<char>& name, uint32_t revision);
    // True the first time for a name and revision, false after.
    static bool firstRefetch(const QXString<char>& name, uint32_t revision);

    // Installs the table cached in the default path's local stores, once per run (the first search or group
    // of the run calls it), so that cached files are checked from the start.
    static void loadCached(const QXString<char>& pathName);
    // Makes sure the newest table the default search path knows is installed before files are fetched (the
    // argument is the path of the group that asks; the table is the default path's): the one cached,
    // else a newer one from the remote stores. Tried at most every 60 s until one is installed; a call made
    // while the table itself is fetched returns at once.
    static void refresh(const QXString<char>& pathName);

    // A file straight from the server failed the table in use (noted during a transfer, taken after it).
    static void noteServerMismatch();
    static bool takeServerMismatch();
    // The table in use may be the older content's (a course published again under the same revisions): the
    // server is asked for its table anew, its cached copy dropped and the server's taken in its place; a
    // server that lists none any more publishes no digests, and the table is put away.
    static void recheckWithServer(ASNet& server, LocalStore* local);

    // Forgets the table, the avoided senders and the run's checks (tests).
    static void reset();
};
