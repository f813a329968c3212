// What a member serves is checked against the course publisher's digests, not the member's word, and the
// digests are the authority for what exists. A, a member that lies, never reaches the course server and
// serves its peers first from a copy of the course's store into which it put: the login scene and its script
// class changed at the published revision; the Hello scene and its class changed at revision 2, which the
// publisher never made; a scene the course never had ("Main.Intruder"); and a digest table of its own that
// lists all of it (its signature, the publisher's, no longer holds).
//
// Installations with the publisher's key and without it refuse each of A's files, store none of them, and
// show the server's (the first test). With the server away, an installation without the key takes nothing
// from peers and tells the learner it cannot go on, while one with the key takes the signed table and the
// files of an honest member, checked against it (the second test).
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KelvoryApp/Peers/PeerLan.h"
#include "Res/Files/ASFileSystem.h"
#include "Res/Integrity/ContentDigests.h"
#include "Res/Stores/AssetFileHandle.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"

namespace contentintegritytest {

namespace {

namespace fs = std::filesystem;
using peerstest::hasLine;
using peerstest::InstallationSetup;
using peerstest::PeerInstallation;

const std::string kKey = peerstest::groupKey('7');
// A port of the course server's address where nothing listens: the member that lies never reaches the server.
const unsigned short kNobodyListens = 9;

std::string course() {
    return testsupport::builtCourse("sample");
}

std::string sha256Of(const std::string& bytes, const fs::path& scratch) {
    std::ofstream(scratch, std::ios::binary | std::ios::trunc) << bytes;
    return testsupport::runProgram({"sha256sum", scratch.string()}).substr(0, 64);
}

// One of the member's files: its asset name, the revision it is served at, the change it carries (each
// change as long as what it replaces; none for the scene the course never had) and the word a receiver
// refuses it with.
struct Served {
    std::string name;
    uint32_t revision;
    std::string from, to;
    const char* refusal;
    std::string bytes; // as the member serves it (filled in by the store's making)
    std::string original;
};

std::vector<Served> servedFiles() {
    return {
        {"QX\\Main\\OrrindalLogin.irt", 1, "Orrindal", "Xrrindal", "Digest mismatch", {}, {}},
        {"classes\\Main.OrrindalLogin.qxcls",
         1,
         "Type your name and your password.",
         "Type your name and your PASSWORD.",
         "Digest mismatch",
         {},
         {}},
        {"QX\\Sample\\Hello.irt", 2, "Next", "Nexx", "Not published", {}, {}},
        {"classes\\Sample.Hello.qxcls", 2, "Hello, ", "Howdy, ", "Not published", {}, {}},
        {"QX\\Main\\Intruder.irt", 1, "", "", "Not published", {}, {}},
    };
}

std::string lowerName(std::string name) {
    for (char& c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// The member's store under `dir`: the course's store copied, the files of `files` written into it at their
// revisions (with the store's own writer, which keeps their revisions), and the digest table's lines of them
// made to match (the signature line kept: it no longer holds).
fs::path lyingStore(const fs::path& dir, std::vector<Served>& files) {
    const fs::path store = dir / "changed";
    fs::copy(fs::path(course()) / "store", store, fs::copy_options::recursive);
    CountedPointer<ASFileSystem> writer(new ASFileSystem(store.c_str(), 1000));
    const fs::path table = store / "orrindal.digests";
    std::string text = testsupport::readFile(table.string());
    for (Served& f : files) {
        std::string relative = f.name;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        // The scene the course never had is its login scene under another name.
        const fs::path source =
            store / (f.from.empty() ? std::string("QX/Main/OrrindalLogin.irt") : relative);
        f.original = testsupport::readFile(source.string());
        f.bytes = f.original;
        if (!f.from.empty()) {
            const size_t at = f.bytes.find(f.from);
            EXPECT_NE(at, std::string::npos) << f.name << " holds no " << f.from;
            if (at != std::string::npos)
                f.bytes.replace(at, f.from.size(), f.to);
        }
        // A scene carries its revision in its header (big-endian, at byte 8).
        if (f.name.size() > 4 && f.name.compare(f.name.size() - 4, 4, ".irt") == 0 && f.bytes.size() > 12)
            for (int i = 0; i < 4; ++i)
                f.bytes[8 + i] = char((f.revision >> (24 - 8 * i)) & 0xFF);
        fs::remove(store / relative);
        CountedPointer<AssetFileHandle> file =
            writer->create(FileVer(QXString<char>(f.name.c_str()), f.revision, uint32_t(f.bytes.size())));
        EXPECT_TRUE(file) << f.name;
        if (file) {
            EXPECT_EQ(file->FileSeekWrite(reinterpret_cast<const unsigned char*>(f.bytes.data()),
                                          int32_t(f.bytes.size()), 0),
                      int32_t(f.bytes.size()));
        }
        // Its line in the table: the published one goes, the member's own takes its place.
        const std::string tail = " " + lowerName(f.name) + "\n";
        if (const size_t line = text.find(tail); line != std::string::npos) {
            const size_t start = text.rfind('\n', line) + 1;
            text.erase(start, line + tail.size() - start);
        }
        text.insert(text.find('\n') + 1, std::to_string(f.revision) + " " + std::to_string(f.bytes.size()) +
                                             " " + sha256Of(f.bytes, dir / "scratch") + tail);
    }
    // The table goes in at the revision it names, the highest it lists (2), as the member would serve it.
    fs::remove(table);
    CountedPointer<AssetFileHandle> file =
        writer->create(FileVer(ContentDigests::kTableName, 2, uint32_t(text.size())));
    EXPECT_TRUE(file);
    if (file) {
        EXPECT_EQ(
            file->FileSeekWrite(reinterpret_cast<const unsigned char*>(text.data()), int32_t(text.size()), 0),
            int32_t(text.size()));
    }
    return store;
}

// Whether a file of the installation's data or cache folders holds `bytes` whole.
bool holds(const PeerInstallation& n, const std::string& bytes) {
    for (const fs::path& folder : {n.home().data(), n.home().cache()})
        for (const auto& [path, held] : peerstest::filesUnder(folder))
            if (held.find(bytes) != std::string::npos)
                return true;
    return false;
}

class ContentIntegrity : public peerstest::PeerTest {
protected:
    ContentIntegrity() : PeerTest({"a", "b", "c", "d", "server"}) {}
    void SetUp() override {
        ASSERT_FALSE(testsupport::courseSigningKey(course()).empty()) << "the sample course is not signed";
        PeerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_served = servedFiles();
        m_store = lyingStore(m_dir.path(), m_served);
    }
    // A, the member that lies: its own search path takes its store first (it shows its own login scene), it
    // serves its peers from it, and it has no key (it took its own table).
    PeerInstallation& liar() {
        m_nodes.push_back(std::make_unique<PeerInstallation>(
            m_lan, "a", m_dir.path(), m_lan.address("server"), kNobodyListens, kKey, "changed localStore",
            "[changed]\ntype = fs\npath = " + m_store.string() + "\n",
            InstallationSetup{.ownStores = "changed", .publisherKey = false}));
        PeerInstallation& a = *m_nodes.back();
        EXPECT_TRUE(a.start());
        EXPECT_TRUE(a.waitForLog("^--IRuntime::SubmitScene 'OrrindalLogin'")) << a.log();
        return a;
    }
    static bool joined(PeerInstallation& n, const PeerInstallation& server) {
        return n.waitFor(
            [&](const std::string& log) {
                return hasLine(log, ": Joined with server at " + server.address() + ":", "");
            },
            60);
    }
    // Joined `server`'s groups both: the installation's own ("LocalPeer::sample") and the content group that
    // follows it ("LocalPeer::sample/<subnet>").
    static bool joinedBoth(PeerInstallation& n, const PeerInstallation& server) {
        const std::string at = ": Joined with server at " + server.address() + ":";
        return n.waitFor(
            [&](const std::string& log) {
                return hasLine(log, "LocalPeer::sample" + at, "") && hasLine(log, "LocalPeer::sample/", at);
            },
            60);
    }

    std::vector<Served> m_served;
    fs::path m_store;
};

// B has the publisher's key, C has none; both start with empty caches while the server is there, one after
// the other (started together, the younger two may form a group of their own before the busy oldest answers,
// and fetch without asking A until the groups agree on A). They serve their peers from an empty store, so
// that each asks A for every file it wants before the server. Each refuses every file of A (the changed ones
// by their digests, the unpublished revisions for not being published), stores none, and shows and runs the
// server's: the login scene, then Hello once ada logs in. B refuses A's table for its signature; C, without a
// key, never asks a member for the table. Started again on the scene the course never had, neither takes A's:
// there is none to show.
TEST_F(ContentIntegrity, AMembersChangedUnpublishedAndUnknownFilesAreRefusedWithAndWithoutAKey) {
    PeerInstallation& a = liar();
    ASSERT_FALSE(HasFailure());
    const fs::path emptyStore = fs::path(m_dir.path()) / "empty";
    fs::create_directories(emptyStore);
    const std::string empty = "[empty]\ntype = fs\npath = " + emptyStore.string() + "\n";
    PeerInstallation& b = node("b", kKey, "empty", empty);
    PeerInstallation& c = node("c", kKey, "empty", empty, {.publisherKey = false});
    for (PeerInstallation* n : {&b, &c}) {
        ASSERT_TRUE(n->start()) << n->name();
        ASSERT_TRUE(joinedBoth(*n, a)) << n->name() << ":\n" << n->log();
        ASSERT_TRUE(n->waitForLog("^--IRuntime::SubmitScene 'OrrindalLogin'", 120)) << n->name() << ":\n"
                                                                                    << n->log();
    }
    for (PeerInstallation* n : {&b, &c}) {
        n->logIn("ada", "apple-five");
        EXPECT_TRUE(n->waitForLog("^--IRuntime::SubmitScene 'Hello'", 120)) << n->name() << ":\n" << n->log();
    }
    for (PeerInstallation* n : {&b, &c}) {
        SCOPED_TRACE(n->name());
        const std::string log = n->log();
        EXPECT_TRUE(hasLine(log, "Content digests v1 in use", "")) << log;
        for (const Served& f : m_served) {
            if (f.from.empty())
                continue; // asked for only below
            SCOPED_TRACE(f.name);
            EXPECT_TRUE(hasLine(
                log, std::string(f.refusal) + ": refused " + f.name + " v" + std::to_string(f.revision),
                " from " + a.address() + ":"))
                << log;
            EXPECT_FALSE(holds(*n, f.bytes)) << "A's copy was stored";
            EXPECT_TRUE(holds(*n, f.original)) << "the server's copy is not in the cache";
        }
        // Nothing failed on the way.
        for (const char* failure :
             {"Attempting to recover and run logoff", "Couldn't load corrupt class file"})
            EXPECT_EQ(log.find(failure), std::string::npos) << failure << "\n" << log;
    }
    EXPECT_TRUE(hasLine(b.log(), "Refused the content digests v2 from " + a.address() + ":", "signature"))
        << b.log();
    EXPECT_EQ(c.log().find("Refused the content digests"), std::string::npos) << c.log();
    EXPECT_TRUE(hasLine(c.log(), "Content digests v1 in use", "files)"))
        << "without a key the table is unsigned";

    // The scene the course never had: A names it, nothing else has it.
    for (PeerInstallation* n : {&b, &c}) {
        n->stop(SIGTERM);
        ASSERT_TRUE(n->start({"-r", "Main.Intruder"})) << n->name();
    }
    for (PeerInstallation* n : {&b, &c}) {
        SCOPED_TRACE(n->name());
        EXPECT_TRUE(n->waitForLog("The login scene Main.Intruder could not be had from any store", 150))
            << n->log();
        EXPECT_TRUE(hasLine(n->log(), ": Joined with server at " + a.address() + ":", "")) << n->log();
        EXPECT_EQ(n->log().find("^--IRuntime::SubmitScene 'Intruder'"), std::string::npos) << n->log();
        EXPECT_FALSE(holds(*n, m_served.back().bytes));
    }
}

// The server goes away. An honest member, B (with the key), holds the course from the server. C, without a
// key and with an empty cache, asks no member for anything: it tells the learner it cannot go on, and keeps
// nothing. D, with the key and an empty cache, takes the signed table from a member (never A's), and the
// login scene, each file checked against it: it shows the scene, and keeps nothing of A's.
TEST_F(ContentIntegrity, WithTheServerAwayNothingUnverifiedIsShown) {
    PeerInstallation& a = liar();
    ASSERT_FALSE(HasFailure());
    PeerInstallation& b = node("b", kKey);
    ASSERT_TRUE(b.start());
    ASSERT_TRUE(joined(b, a)) << b.log();
    ASSERT_TRUE(b.waitForLog("^--IRuntime::SubmitScene 'OrrindalLogin'", 120)) << b.log();
    m_server->stop(SIGTERM);

    PeerInstallation& c = node("c", kKey, "localStore", "", {.publisherKey = false});
    PeerInstallation& d = node("d", kKey);
    // One after the other, so that the younger joins A's group rather than a group of the two newcomers.
    ASSERT_TRUE(c.start());
    ASSERT_TRUE(joined(c, a)) << c.log();
    ASSERT_TRUE(d.start());

    EXPECT_TRUE(c.waitForLog("Could not download login scene", 180)) << c.log();
    const std::string cLog = c.log();
    EXPECT_TRUE(hasLine(cLog, ": Joined with server at " + a.address() + ":", "")) << cLog;
    EXPECT_TRUE(
        hasLine(cLog, "No content digests could be verified", "nothing is taken from the other computers"))
        << cLog;
    EXPECT_EQ(cLog.find("Trying peer download"), std::string::npos) << cLog;
    EXPECT_EQ(cLog.find("^--IRuntime::SubmitScene 'OrrindalLogin'"), std::string::npos) << cLog;
    for (const Served& f : m_served)
        EXPECT_FALSE(holds(c, f.original.substr(0, 4096)) || holds(c, f.bytes.substr(0, 4096))) << f.name;

    ASSERT_TRUE(d.waitForLog("^--IRuntime::SubmitScene 'OrrindalLogin'", 180)) << d.log();
    const std::string dLog = d.log();
    EXPECT_TRUE(hasLine(dLog, "Content digests v1 in use", "signed)")) << dLog;
    EXPECT_FALSE(hasLine(dLog, "Content digests v2", "")) << dLog;
    for (const Served& f : m_served)
        EXPECT_FALSE(holds(d, f.bytes)) << f.name;
    EXPECT_TRUE(holds(d, m_served.front().original));
}

} // namespace

} // namespace contentintegritytest
