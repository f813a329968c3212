// The publisher's digest table and the checks made against it: the table's text read back (and refused when
// damaged), signatures made with a key of openssl's own (and checked by openssl), the rule of whom a table is
// taken from, files of pieces checked whole, and a cached copy that is not the publisher's dropped and
// fetched again from the path's next store, once per run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Res/Files/ASFileSystem.h"
#include "Res/Integrity/ContentDigests.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Stores/AssetFileHandle.h"
#include "Res/Stores/AssetGroup.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Crypto/EcdsaSignature.h"
#include "Utils/Crypto/KeySetting.h"

namespace contentdigeststest {

using Str = QXString<char>;

ByteString bytesOf(const std::string& text) {
    return ByteString(text.begin(), text.end());
}

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An ECDSA P-256 key made by openssl: its PKCS#8 DER and its public key's DER.
struct OpensslKey {
    explicit OpensslKey(const std::filesystem::path& dir) {
        const std::string pem = (dir / "key.pem").string();
        testsupport::runProgram(
            {"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", pem});
        testsupport::runProgram({"openssl", "pkcs8", "-topk8", "-nocrypt", "-in", pem, "-outform", "DER",
                                 "-out", (dir / "key.der").string()});
        testsupport::runProgram({"openssl", "pkey", "-in", pem, "-pubout", "-outform", "DER", "-out",
                                 (dir / "pub.der").string()});
        privateDer = bytesOf(readAll(dir / "key.der"));
        publicDer = bytesOf(readAll(dir / "pub.der"));
        pemPath = pem;
    }
    ByteString privateDer;
    ByteString publicDer;
    std::string pemPath;
};

ContentDigests::Entries entriesOf(const std::vector<std::pair<std::string, std::string>>& files) {
    ContentDigests::Entries entries;
    for (const auto& [name, bytes] : files) {
        ContentDigests::Entry entry;
        entry.size = bytes.size();
        entry.digest = Security::Sha256::of(bytes.data(), bytes.size());
        Str lower(name.c_str());
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        entries.emplace(std::make_pair(lower, 3u), entry);
    }
    return entries;
}

class ContentDigestsTest : public testing::Test {
protected:
    void SetUp() override { ContentDigests::reset(); }
    void TearDown() override {
        ContentDigests::reset();
        ContentDigests::signingKey().reset();
    }
    std::filesystem::path root() const { return std::filesystem::path(dir.path()); }
    testsupport::ScopedTempDir dir;
};

TEST_F(ContentDigestsTest, ATableReadsBackAndSha256MatchesPythonsHashlib) {
    const ContentDigests::Entries entries = entriesOf(
        {{"QX\\Main\\Login.irt", "scene bytes"}, {"classes\\Main.Login.qxcls", std::string(70000, 'c')}});
    const ByteString text = ContentDigests::write(entries);
    ContentDigests::Table table;
    Str why;
    ASSERT_TRUE(ContentDigests::parse(text, table, &why)) << why;
    EXPECT_EQ(table.entries.size(), 2u);
    EXPECT_TRUE(table.signature.empty());
    const auto& login = table.entries.at(std::make_pair(Str("qx\\main\\login.irt"), 3u));
    EXPECT_EQ(login.size, 11u);
    // The digest is the standard SHA-256: Python's hashlib gives the same text.
    const std::string expected =
        testsupport::runProgram({"/usr/bin/python3", "-c",
                                 "import hashlib;print(hashlib.sha256(b'scene bytes').hexdigest(),end='')"});
    EXPECT_EQ(std::string(Security::Sha256::hex(login.digest)), expected);
}

TEST_F(ContentDigestsTest, DamagedTablesAreRefusedWithTheirReason) {
    const std::string header = std::string(ContentDigests::kHeader) + "\n";
    const std::string digest(64, 'a');
    const struct {
        std::string text;
        const char* reason;
    } cases[] = {
        {"", "not a digest table"},
        {"ORRINDAL-DIGESTS 2\n", "not a digest table"},
        {header + "1 3 " + digest + " a\\b", "no end"},
        {header + "0 3 " + digest + " a\\b\n", "bad revision"},
        {header + "4294967296 3 " + digest + " a\\b\n", "bad revision"},
        {header + "1 x " + digest + " a\\b\n", "bad size"},
        {header + "1 3 " + digest.substr(1) + " a\\b\n", "bad digest"},
        {header + "1 3 " + std::string(64, 'g') + " a\\b\n", "bad digest"},
        {header + "1 3 " + digest + " a\\..\\b\n", "bad name"},
        {header + "1 3 " + digest + " \\a\n", "bad name"},
        {header + "1 3 " + digest + " a\\\\b\n", "bad name"},
        {header + "1 3 " + digest + " a\tb\n", "bad name"},
        {header + "1 3 " + digest + " A\n1 4 " + digest + " a\n", "repeated"},
        {header + "1 3 " + digest + "\n", "not an entry"},
        {header + "SIGNATURE 3045\n1 3 " + digest + " a\n", "after the signature"},
        {header + "SIGNATURE 30x5\n", "malformed signature"},
    };
    for (const auto& c : cases) {
        ContentDigests::Table table;
        Str why;
        EXPECT_FALSE(ContentDigests::parse(bytesOf(c.text), table, &why)) << c.text;
        EXPECT_NE(std::string(why).find(c.reason), std::string::npos) << c.text << " -> " << why;
    }
}

// Signed with a key made by openssl, checked by openssl (over the bytes before the signature line), and
// taken from any source under that key; unsigned or tampered tables are refused then. Without a key only the
// server's copy is taken.
TEST_F(ContentDigestsTest, SignedTablesAreTakenFromAnySourceAndUnsignedOnesOnlyFromTheServerWithoutAKey) {
    const OpensslKey key(root());
    ASSERT_FALSE(key.privateDer.empty());
    EXPECT_EQ(Security::EcdsaSignature::publicKeyOf(key.privateDer), key.publicDer);
    // The PEM file openssl wrote reads as the same key (the course builder takes either form).
    EXPECT_EQ(Security::EcdsaSignature::privateKeyDer(bytesOf(readAll(key.pemPath))), key.privateDer);
    EXPECT_EQ(Security::EcdsaSignature::privateKeyDer(key.privateDer), key.privateDer);
    const ContentDigests::Entries entries = entriesOf({{"QX\\Main\\Login.irt", "scene bytes"}});
    const ByteString signedText = ContentDigests::write(entries, key.privateDer);
    ContentDigests::Table table;
    ASSERT_TRUE(ContentDigests::parse(signedText, table));
    ASSERT_FALSE(table.signature.empty());
    // The nonce is deterministic: the same table and key give the same bytes (a course builds the same
    // twice).
    EXPECT_TRUE(ContentDigests::write(entries, key.privateDer) == signedText);
    {
        std::ofstream(root() / "body", std::ios::binary)
            .write(reinterpret_cast<const char*>(table.signedBytes.data()),
                   std::streamsize(table.signedBytes.size()));
        std::ofstream(root() / "sig", std::ios::binary)
            .write(reinterpret_cast<const char*>(table.signature.data()),
                   std::streamsize(table.signature.size()));
        std::string out;
        EXPECT_EQ(testsupport::runProgramStatus(
                      {"openssl", "dgst", "-sha256", "-verify", (root() / "pub.der").string(), "-keyform",
                       "DER", "-signature", (root() / "sig").string(), (root() / "body").string()},
                      out),
                  0)
            << out;
    }
    const ByteString unsignedText = ContentDigests::write(entries);
    ByteString tampered = signedText;
    tampered[tampered.size() / 3] ^= 1; // in an entry line, before the signature
    Str why;

    // Without a key: the server's copy of either, never a peer's. (The table's revision is the highest it
    // lists, 3.)
    EXPECT_FALSE(ContentDigests::accept(unsignedText, 3, false, why));
    EXPECT_NE(std::string(why).find("only the server's copy"), std::string::npos);
    EXPECT_EQ(ContentDigests::installedRevision(), 0u);
    EXPECT_TRUE(ContentDigests::accept(unsignedText, 3, true, why)) << why;
    EXPECT_EQ(ContentDigests::installedRevision(), 3u);

    // With a key: signed and sound from anyone; unsigned or tampered from no one.
    ContentDigests::reset();
    ContentDigests::signingKey().set(key.publicDer);
    EXPECT_FALSE(ContentDigests::accept(unsignedText, 3, true, why));
    EXPECT_NE(std::string(why).find("not signed"), std::string::npos);
    EXPECT_FALSE(ContentDigests::accept(tampered, 3, true, why));
    EXPECT_FALSE(ContentDigests::accept(tampered, 3, false, why));
    EXPECT_EQ(ContentDigests::installedRevision(), 0u);
    EXPECT_TRUE(ContentDigests::accept(signedText, 3, false, why)) << why;
    EXPECT_EQ(ContentDigests::installedRevision(), 3u);

    // An older table, signed, sent as a newer one is refused (its revision is its own); sent as what it is,
    // it is taken but does not replace the newer one.
    ContentDigests::Entries older;
    for (const auto& [name, entry] : entries)
        older.emplace(std::make_pair(name.first, 2u), entry);
    const ByteString olderText = ContentDigests::write(older, key.privateDer);
    EXPECT_FALSE(ContentDigests::accept(olderText, 9, false, why));
    EXPECT_NE(std::string(why).find("sent as v9 but is v2"), std::string::npos) << why;
    EXPECT_TRUE(ContentDigests::accept(olderText, 2, false, why)) << why;
    EXPECT_EQ(ContentDigests::installedRevision(), 3u);
    // Another key's signature does not hold.
    const std::filesystem::path other = root() / "other";
    std::filesystem::create_directories(other);
    const OpensslKey otherKey(other);
    ContentDigests::signingKey().set(otherKey.publicDer);
    EXPECT_FALSE(ContentDigests::accept(signedText, 3, true, why));
    EXPECT_NE(std::string(why).find("signature does not hold"), std::string::npos);
    // A key that is not P-256 (a P-384 key) is no key for this.
    testsupport::runProgram({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-384",
                             "-out", (other / "p384.pem").string()});
    testsupport::runProgram({"openssl", "pkey", "-in", (other / "p384.pem").string(), "-pubout", "-outform",
                             "DER", "-out", (other / "p384.der").string()});
    EXPECT_FALSE(Security::EcdsaSignature::isPublicKey(bytesOf(readAll(other / "p384.der"))));
    EXPECT_TRUE(Security::EcdsaSignature::isPublicKey(key.publicDer));
}

// A file in pieces is checked whole: the listed digest matches, one changed byte or a missing byte does not,
// and the table lists nothing for another revision or another name (what becomes of such a file: the next
// test).
TEST_F(ContentDigestsTest, FilesAreCheckedWholeAgainstTheListedDigest) {
    const std::string scene = "scene bytes of the login";
    Str why;
    ASSERT_TRUE(ContentDigests::accept(ContentDigests::write(entriesOf({{"QX\\Main\\Login.irt", scene}})), 0,
                                       true, why))
        << why;
    const auto pieces = [](const std::string& bytes, size_t cut) {
        std::vector<QX::FileInfo> out;
        out.emplace_back(FileVer("QX\\Main\\Login.irt", 3, uint32_t(bytes.size())), 0,
                         bytesOf(bytes.substr(0, cut)));
        out.emplace_back(FileVer("QX\\Main\\Login.irt", 3, uint32_t(bytes.size())), uint32_t(cut),
                         bytesOf(bytes.substr(cut)));
        return out;
    };
    std::string changed = scene;
    changed[7] = 'X';
    EXPECT_EQ(ContentDigests::check("qx\\main\\LOGIN.irt", 3, pieces(scene, 5)),
              ContentDigests::Verdict::kMatch);
    EXPECT_EQ(ContentDigests::check("QX\\Main\\Login.irt", 3, pieces(changed, 5)),
              ContentDigests::Verdict::kMismatch);
    EXPECT_EQ(ContentDigests::check("QX\\Main\\Login.irt", 3, pieces(scene.substr(1), 5)),
              ContentDigests::Verdict::kMismatch);
    EXPECT_EQ(ContentDigests::check("QX\\Main\\Login.irt", 4, pieces(changed, 5)),
              ContentDigests::Verdict::kUnlisted);
    EXPECT_EQ(ContentDigests::check("QX\\Main\\Other.irt", 3, scene.data(), scene.size()),
              ContentDigests::Verdict::kUnlisted);
    // Senders are avoided per file.
    ContentDigests::avoid("10.77.0.4", "QX\\Main\\Login.irt");
    EXPECT_TRUE(ContentDigests::avoided("10.77.0.4", "qx\\main\\login.irt"));
    EXPECT_FALSE(ContentDigests::avoided("10.77.0.5", "QX\\Main\\Login.irt"));
    EXPECT_FALSE(ContentDigests::avoided("10.77.0.4", "QX\\Main\\Other.irt"));
}

// What arrives is taken as the publisher's digests allow, under each of the three states behind them (a
// table in use, the server's word that it publishes none, neither), from a peer and from the server: the
// published revision with its bytes; the same revision with other bytes; a revision the publisher never made
// of a name it publishes; a name it never had. The same cases say what a peer may be asked for (a revision it
// reports counts) and which cached copies are read; the table itself may come from a peer only under a key.
TEST_F(ContentDigestsTest, WhatArrivesIsTakenOnlyAsThePublishersDigestsAllow) {
    const std::string scene = "the publisher's login scene";
    std::string changed = scene;
    changed[4] = 'X';
    using A = ContentDigests::Arrival;
    enum State { kTable, kNone, kUnknown };
    const struct Case {
        const char* name;
        uint32_t revision;
        std::string bytes;
        // What arrives from a peer and from the server, under a table, the server's "none", and neither.
        A peer[3];
        A server[3];
        bool mayBring[3];
        bool published[3];
        const char* why; // the reason under a table (a peer's)
    } cases[] = {
        {"QX\\Main\\Login.irt",
         3,
         scene,
         {A::kTaken, A::kTaken, A::kUnverified},
         {A::kTaken, A::kTaken, A::kTaken},
         {true, true, false},
         {true, true, true},
         ""},
        {"qx\\main\\LOGIN.irt",
         3,
         changed,
         {A::kMismatch, A::kTaken, A::kUnverified},
         {A::kMismatch, A::kTaken, A::kTaken},
         {true, true, false},
         {true, true, true},
         "not the publisher's bytes"},
        {"QX\\Main\\Login.irt",
         4,
         changed,
         {A::kUnpublished, A::kTaken, A::kUnverified},
         {A::kUnpublished, A::kTaken, A::kTaken},
         {false, true, false},
         {false, true, true},
         "list it at v3 only"},
        {"QX\\Main\\Intruder.irt",
         1,
         scene,
         {A::kUnpublished, A::kTaken, A::kUnverified},
         {A::kUnpublished, A::kTaken, A::kTaken},
         {false, true, false},
         {true, true, true},
         "do not list it"},
    };
    for (State state : {kTable, kNone, kUnknown}) {
        ContentDigests::reset();
        Str why;
        if (state == kTable) {
            ASSERT_TRUE(ContentDigests::accept(
                ContentDigests::write(entriesOf({{"QX\\Main\\Login.irt", scene}})), 0, true, why))
                << why;
        }
        if (state == kNone)
            ContentDigests::noteNonePublished();
        EXPECT_EQ(ContentDigests::peersUsable(), state != kUnknown) << state;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " v" + std::to_string(c.revision) + " state " +
                         std::to_string(state));
            const std::vector<QX::FileInfo> pieces{
                QX::FileInfo(FileVer(c.name, c.revision, uint32_t(c.bytes.size())), 0, bytesOf(c.bytes))};
            why.clear();
            EXPECT_EQ(ContentDigests::arrived(c.name, c.revision, pieces, false, why), c.peer[state]);
            if (state == kTable && c.peer[state] != A::kTaken) {
                EXPECT_NE(std::string(why).find(c.why), std::string::npos) << why;
            }
            if (state == kUnknown) {
                EXPECT_NE(std::string(why).find("no signing key is set"), std::string::npos) << why;
            }
            EXPECT_EQ(ContentDigests::arrived(c.name, c.revision, pieces, true, why), c.server[state]);
            EXPECT_EQ(ContentDigests::peerMayBring(c.name, c.revision), c.mayBring[state]);
            EXPECT_EQ(ContentDigests::published(c.name, c.revision), c.published[state]);
        }
        EXPECT_EQ(ContentDigests::publishedRevision("qx\\MAIN\\login.irt"), state == kTable ? 3u : 0u);
        EXPECT_FALSE(ContentDigests::peerMayBring(ContentDigests::kTableName, 3)) << "no key";
    }
    // Under a key a peer may bring the table (its signature is checked as it arrives), and what nothing
    // could verify is said to be so.
    const OpensslKey key(root());
    ContentDigests::signingKey().set(key.publicDer);
    ContentDigests::reset();
    EXPECT_TRUE(ContentDigests::peerMayBring(ContentDigests::kTableName, 3));
    Str why;
    const std::vector<QX::FileInfo> pieces{
        QX::FileInfo(FileVer("QX\\Main\\Login.irt", 3, uint32_t(scene.size())), 0, bytesOf(scene))};
    EXPECT_EQ(ContentDigests::arrived("QX\\Main\\Login.irt", 3, pieces, false, why), A::kUnverified);
    EXPECT_NE(std::string(why).find("no signed content digests"), std::string::npos) << why;
}

// A path of two file-system stores, the cache first and a "source" after it (a local store too, so no network
// is needed): a cached copy whose bytes are not the publisher's is dropped and read from the source instead;
// the next open needs nothing more; a second damage of the same file in the same run is not fetched again.
TEST_F(ContentDigestsTest, ADamagedCachedCopyIsDroppedAndTheNextSourcesCopyRead) {
    const std::string good = "the publisher's class bytes";
    Str why;
    ASSERT_TRUE(ContentDigests::accept(
        ContentDigests::write(entriesOf({{"classes\\Main.Login.qxcls", good}})), 0, true, why))
        << why;
    CountedPointer<ASFileSystem> cache(new ASFileSystem(Str((root() / "cache").string().c_str()), 64));
    CountedPointer<ASFileSystem> source(new ASFileSystem(Str((root() / "source").string().c_str()), 64));
    const auto put = [](ASFileSystem& store, const std::string& bytes) {
        CountedPointer<AssetFileHandle> h =
            store.create(FileVer("classes\\Main.Login.qxcls", 3, uint32_t(bytes.size())));
        ASSERT_TRUE(h);
        ASSERT_EQ(
            h->FileSeekWrite(reinterpret_cast<const unsigned char*>(bytes.data()), int32_t(bytes.size()), 0),
            int32_t(bytes.size()));
    };
    std::string damaged = good;
    damaged[3] ^= 0x20;
    put(*cache, damaged);
    put(*source, good);
    AssetStoreMgr::registerStore("digestCache", cache.get());
    AssetStoreMgr::registerStore("digestSource", source.get());
    AssetStoreMgr::registerPath("digestPath", "digestCache digestSource", AssetStoreMgr::StoreConfig());
    const auto readBack = [&]() -> std::string {
        FileVer ver("classes\\Main.Login.qxcls", 3, 0);
        CountedPointer<AssetFileHandle> h = AssetStoreMgr::SearchAndOpen(ver, "digestPath", true);
        if (!h)
            return "<none>";
        std::string bytes(h->size(), '\0');
        h->FileSeekRead(reinterpret_cast<unsigned char*>(bytes.data()), int32_t(bytes.size()), 0);
        return bytes;
    };
    EXPECT_EQ(readBack(), good);
    // The damaged copy is gone from the cache.
    FileVer cached("classes\\Main.Login.qxcls", 3, 0);
    EXPECT_FALSE(cache->open(cached, false) && readAll(root() / "cache/classes/Main.Login.qxcls") == damaged);
    EXPECT_EQ(readBack(), good);
    AssetStoreMgr::unregisterPath("digestPath");
    AssetStoreMgr::unregisterStore(cache.get());
    AssetStoreMgr::unregisterStore(source.get());
}

// The same path, the cache holding revision 4 of the class, a revision the publisher never made (the table
// lists 3): neither a download group, nor the path's newest revision, nor a search takes it; it leaves the
// cache and the source's revision 3 is read. Without a table the cache's copy serves, as before.
TEST_F(ContentDigestsTest, ACachedRevisionThePublisherNeverMadeIsDroppedAndThePublishedOneRead) {
    const std::string good = "the publisher's class bytes";
    const std::string unpublished = "a member's class, revision 4";
    CountedPointer<ASFileSystem> cache(new ASFileSystem(Str((root() / "cache").string().c_str()), 64));
    CountedPointer<ASFileSystem> source(new ASFileSystem(Str((root() / "source").string().c_str()), 64));
    const auto put = [](ASFileSystem& store, uint32_t revision, const std::string& bytes) {
        CountedPointer<AssetFileHandle> h =
            store.create(FileVer("classes\\Main.Login.qxcls", revision, uint32_t(bytes.size())));
        ASSERT_TRUE(h);
        ASSERT_EQ(
            h->FileSeekWrite(reinterpret_cast<const unsigned char*>(bytes.data()), int32_t(bytes.size()), 0),
            int32_t(bytes.size()));
    };
    put(*source, 3, good);
    AssetStoreMgr::registerStore("digestCache", cache.get());
    AssetStoreMgr::registerStore("digestSource", source.get());
    AssetStoreMgr::registerPath("digestPath", "digestCache digestSource", AssetStoreMgr::StoreConfig());
    const auto readBack = [&](uint32_t& revision) -> std::string {
        FileVer ver("classes\\Main.Login.qxcls", 3, 0);
        CountedPointer<AssetFileHandle> h = AssetStoreMgr::SearchAndOpen(ver, "digestPath", true);
        if (!h)
            return "<none>";
        revision = h->revision();
        std::string bytes(h->size(), '\0');
        h->FileSeekRead(reinterpret_cast<unsigned char*>(bytes.data()), int32_t(bytes.size()), 0);
        return bytes;
    };
    const auto cached = [&] {
        CountedPointer<AssetFileHandle> h = cache->open(FileVer("classes\\Main.Login.qxcls", 0, 0), false);
        return h ? h->revision() : 0u;
    };
    uint32_t revision = 0;
    // No table: the cache's revision 4 serves a search for 3 and satisfies a group.
    put(*cache, 4, unpublished);
    EXPECT_EQ(readBack(revision), unpublished);
    EXPECT_EQ(revision, 4u);
    {
        CountedPointer<AssetGroup> group(new AssetGroup("digestPath"));
        group->Add(FileVer("classes\\Main.Login.qxcls", 3, 0));
        AssetStoreMgr::CheckLocal(*group, "digestPath");
        EXPECT_TRUE(group->wanted().empty());
    }

    Str why;
    ASSERT_TRUE(ContentDigests::accept(
        ContentDigests::write(entriesOf({{"classes\\Main.Login.qxcls", good}})), 0, true, why))
        << why;
    // A group: the cache's copy is not taken for revision 3 (it leaves the cache); the source's is.
    {
        CountedPointer<AssetGroup> group(new AssetGroup("digestPath"));
        group->Add(FileVer("classes\\Main.Login.qxcls", 3, 0));
        CapturedLog log;
        AssetStoreMgr::CheckLocal(*group, "digestPath");
        EXPECT_TRUE(group->wanted().empty());
        EXPECT_EQ(log.linesWith("Not published: classes\\Main.Login.qxcls version 4").size(), 1u);
    }
    EXPECT_EQ(cached(), 0u);
    // Put back: the newest revision the path names is the source's 3; a search passes the copy over, drops
    // it and reads the source's revision 3.
    put(*cache, 4, unpublished);
    FileVer newest("classes\\Main.Login.qxcls", 0, 0);
    EXPECT_TRUE(AssetStoreMgr::SearchAndDir(newest, "digestPath"));
    EXPECT_EQ(newest.revision, 3u);
    EXPECT_EQ(readBack(revision), good);
    EXPECT_EQ(revision, 3u);
    EXPECT_EQ(cached(), 0u);
    AssetStoreMgr::unregisterPath("digestPath");
    AssetStoreMgr::unregisterStore(cache.get());
    AssetStoreMgr::unregisterStore(source.get());
}

} // namespace contentdigeststest
