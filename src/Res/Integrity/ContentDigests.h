// ContentDigests: the course publisher's SHA-256 digests of its asset files, against which every file that
// reaches this installation (from a peer or from the server) is checked before it is stored, and every cached
// file before it is read. The table lists the course's pack files too (by their path in the pack cache, at
// revision 1): the pack manager checks packs and pack-mode routing files against it besides their MD5.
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
// The table is the authority for what the publisher made. A file from a peer is taken only when the table
// lists its name at its revision with its digest: a name the table lists at another revision only (a
// revision the publisher never made) or does not list at all is refused from peers, and a peer never raises
// the revision asked for above one the table lists. The server may serve what the table in use does not list
// (content published since): its table is then taken anew, and the file only when that one lists it.
// Without a table nothing from a peer is taken, unless the server answered that it publishes none (an older
// server: every file is taken as before); so an installation without a key whose server is out of reach and
// whose cache holds no table takes nothing from peers. A sender whose file was refused is avoided for that
// file for the rest of the run, so the next source is asked.
//
// In the cache, a copy of a name the table lists at a revision it does not list is not read (it is dropped
// and the listed revision fetched again); every other copy is checked once per run against its digest.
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
        kUnlisted, // no table, or the table does not list this name and revision
        kMatch,
        kMismatch,
    };
    // What stands behind the checks: an installed table; the server's word that it publishes none (an older
    // server); or neither (no table could be had or verified).
    enum class Authority {
        kTable,
        kNonePublished,
        kUnknown,
    };
    static Authority authority();
    // Whether anything may be taken from peers: a table is installed or the server publishes none. (A peer
    // may still bring the signed table itself when a key is set: peerMayBring.)
    static bool peersUsable();
    // Whether a peer may bring `name` at `revision` (its bytes are checked after): the table lists it so;
    // the server publishes no table; or it is the table itself and a signing key is set.
    static bool peerMayBring(const QXString<char>& name, uint32_t revision);
    // Says once per run (a warning) that peers are not asked because nothing they bring could be verified.
    static void notePeersUnused();

    // What becomes of a whole file that arrived through "Download" (the digest table aside).
    enum class Arrival {
        kTaken,
        kMismatch,    // listed at its revision with another digest
        kUnpublished, // the table in use does not list it at this revision
        kUnverified,  // from a peer while no table is in use and the server's word is not known
    };
    // Decides under the rule above; `why` says why a file is refused. A server's file the table does not
    // list is refused here too: its caller takes the server's table anew and asks again.
    static Arrival arrived(const QXString<char>& name, uint32_t revision,
                           const std::vector<QX::FileInfo>& pieces, bool fromServer, QXString<char>& why);

    // Whether a cached copy at `revision` may be read: no table; a name the table does not list; or a
    // revision it lists. False for a revision the publisher never made of a name it publishes.
    static bool published(const QXString<char>& name, uint32_t revision);
    // The newest revision the table lists of `name` (0: none).
    static uint32_t publishedRevision(const QXString<char>& name);
    // The table's entry of the file; false when it lists none.
    static bool expected(const QXString<char>& name, uint32_t revision, Entry& out);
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
    // The server answered that it publishes no table: with none installed, files are taken as before.
    static void noteNonePublished();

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
    // else a newer one: with a signing key from the path's remote stores (members first, each copy's
    // signature checked), without one from the server only (a member's copy could not be taken, so members
    // are not asked). Tried at most every 60 s until one is installed; a call made while the table itself is
    // fetched returns at once.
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

private:
    // Installs the cached table when its signature (with a key) holds; false when a cached table was refused
    // and dropped.
    static bool loadCachedTable();
};
