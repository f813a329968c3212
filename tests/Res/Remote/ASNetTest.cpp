// The network store against the download service in a second process on 127.0.0.1 (DownloadNode): random
// files of every size that matters arrive whole in a file-system store, pulled and pushed; more than 4 MiB
// staged is written before the transfer ends; single-file and ".md5" fetches; runtime-version refusals; and a
// lying service (a Python script) whose bad pieces are dropped without anything written outside the store.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Net/FakeServerTestSupport.h"
#include "Res/Files/ASFileSystem.h"
#include "Res/Remote/ASNet.h"
#include "Res/Remote/RemoteTestSupport.h"
#include "Res/Stores/AssetStoreChain.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/PipedProcess.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Values/IException.h"

namespace asnettest {

using remotetest::ClientFixture;
using remotetest::ServiceNode;

// The transfer tests put files in a remote folder, register a path that begins with a local store
// and continues with a network store, call bring() and compare what arrived on disk; bring()
// returns the names that did not arrive. NetStore runs its cases both pulled and pushed, and
// NetFetch reuses that set-up for pulled only. NetStoreFake puts a scripted server, a lying script
// or a damaging relay in the service's place. The last test uses no network and hands pieces
// straight to the state that joins them into files. This constant is the maxDataSize given to the
// stores, and the file sizes are chosen around it.
constexpr size_t kChunk = 65536;

// Yields the interned string, so equal texts share one pointer and names can be compared by
// address.
const QXString<char>* u(const char* text) {
    return UniqueString::Get(text);
}

// Records the "Runtime" "VersionMismatch" thread messages posted while it lives.
class MismatchRecorder {
public:
    // Registration covers all of "Runtime", which is why onMessage() still filters by message
    // name.
    MismatchRecorder() { m_handler.RegisterFor(u("Runtime")); }
    void onMessage(const CountedPointer<IThreadMessage>& message) {
        if (message->messageName() == u("VersionMismatch"))
            messages.push_back(message->argument());
    }
    // Posted messages wait in a queue, so the vector is only up to date after this call. The
    // result is the total since construction, not the number newly handled, because nothing clears
    // the vector.
    size_t drain() {
        IThreadMessage::ProcessQueue();
        return messages.size();
    }
    std::vector<IVariant> messages;

private:
    // Declared after the vector it fills, so the vector exists before the handler and outlives it.
    IThreadMessageHandler<MismatchRecorder> m_handler{&MismatchRecorder::onMessage, this};
};

// A file-system store that notes, each time a batch of files is finished, how many files the batch held.
std::mutex g_batchMutex;
// Kept outside the store because a registered factory creates the store and the test holds no
// pointer to it. Every access takes g_batchMutex, so done() may run on another thread than the
// test.
std::vector<size_t> g_batches;

class WatchedFileSystem : public ASFileSystem {
public:
    using ASFileSystem::ASFileSystem;
    // The batch is noted before the base class writes it, so it counts even if the writing fails.
    // The lock is released first and is not held during file work.
    bool done(const std::vector<CountedPointer<AssetFileHandle>>& handles) override {
        {
            std::lock_guard<std::mutex> hold(g_batchMutex);
            g_batches.push_back(handles.size());
        }
        return ASFileSystem::done(handles);
    }
};

class NetStore : public ClientFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ClientFixture::SetUp();
        // The base set-up has to come first, as it provides the remote folder and the
        // configuration. The service has to exist before the settings are made, because serverEP
        // is taken from its text().
        m_node = std::make_unique<ServiceNode>(remote());
        set("netStore", "type", IVariant("net"));
        set("netStore", "serverEP", IVariant(m_node->text().c_str()));
        set("netStore", "maxDataSize", IVariant(int32_t(kChunk)));
        set("netStore", "enablePush", IVariant(pushed()));
        // The order in the list matters: localStore is asked first and receives the files, and
        // netStore supplies what it lacks.
        AssetStoreMgr::registerPath("default", "localStore,netStore", m_config);
    }
    void TearDown() override {
        // Undoes SetUp() in reverse: the service is gone before the base class clears up what it
        // was built on.
        m_node.reset();
        ClientFixture::TearDown();
    }
    bool pushed() const { return GetParam(); }
    // Finds the store by its configured name. The cast gives null if there is no such store or it
    // is of another kind.
    CountedPointer<ASNet> net() {
        CountedPointer<AssetStore> found = AssetStoreMgr::fetchExistingStore("netStore");
        CountedPointer<ASNet> typed;
        typed = dynamic_cast<ASNet*>(found.get());
        return typed;
    }
    CountedPointer<LocalStore> localStore() {
        CountedPointer<AssetStore> found = AssetStoreMgr::fetchExistingStore("localStore");
        CountedPointer<LocalStore> typed;
        typed = dynamic_cast<LocalStore*>(found.get());
        return typed;
    }

    std::unique_ptr<ServiceNode> m_node;
};

TEST_P(NetStore, FilesOfEverySizeArriveWhole) {
    // The sizes sit on the edges of kChunk: 65535, 65536 and 65537 bytes, then 5 MiB, which is 80
    // chunks. The empty file has no bytes to send and must still be created.
    const std::vector<std::pair<std::string, size_t>> files{
        {"empty", 0},          {"one", 1},          {"sub\\below", kChunk - 1}, {"sub\\exact", kChunk},
        {"above", kChunk + 1}, {"large", 5u << 20},
    };
    std::vector<std::string> names;
    for (const auto& [name, size] : files) {
        std::string path = name;
        // Files are asked for with backslashes but lie on disk under slashes, so the name in the
        // request stays as it is and only the path is converted.
        std::replace(path.begin(), path.end(), '\\', '/');
        remotetest::randomFile(remote() + "/" + path, size);
        names.push_back(name);
    }
    CapturedLog log;
    EXPECT_TRUE(bring(names).empty());
    for (const auto& [name, size] : files) {
        std::string path = name;
        std::replace(path.begin(), path.end(), '\\', '/');
        const std::string arrived = local() + "/" + path;
        ASSERT_TRUE(std::filesystem::exists(arrived)) << name;
        EXPECT_EQ(std::filesystem::file_size(arrived), size) << name;
        // The size alone would not notice pieces written in the wrong order, so the content is
        // compared too.
        EXPECT_EQ(remotetest::sha256(arrived), remotetest::sha256(remote() + "/" + path)) << name;
    }
    if (!pushed()) {
        char line[128];
        // The empty file counts among the 6 but adds no bytes: 1 + 65535 + 65536 + 65537 + 5242880
        // = 5439489. The widths are part of the expected text, so both numbers are padded with
        // spaces.
        std::snprintf(line, sizeof line, "Downloaded %5d complete files. Total downloaded bytes = %9d", 6,
                      int(1 + (kChunk - 1) + kChunk + (kChunk + 1) + (5u << 20)));
        EXPECT_EQ(log.linesWith(line).size(), 1u);
    }
}

TEST_P(NetStore, MoreThanFourMiBStagedIsWrittenBeforeTheEnd) {
    // The kind has to be registered before the path below is, since that path's configuration
    // refers to it by name.
    AssetStoreMgr::registerStoreKind("watchedFs", [this](const AssetStoreMgr::StoreKindArgs&) -> AssetStore* {
        return new WatchedFileSystem(m_dir / "watched", 100);
    });
    set("watched", "type", IVariant("watchedFs"));
    set("watchedNet", "type", IVariant("net"));
    set("watchedNet", "localStore", IVariant("watched"));
    set("watchedNet", "serverEP", IVariant(m_node->text().c_str()));
    set("watchedNet", "maxDataSize", IVariant(int32_t(kChunk)));
    set("watchedNet", "enablePush", IVariant(pushed()));
    // The localStore setting of watchedNet names the store that also begins this path, so what the
    // network store stages is finished through WatchedFileSystem and gets recorded.
    AssetStoreMgr::registerPath("watchedPath", "watched,watchedNet", m_config);
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
        names.push_back("mib" + std::to_string(i));
        // Four of these files make exactly 4 MiB, which is not yet more than the limit; the fifth
        // goes over it.
        remotetest::randomFile(remote() + "/" + names.back(), 1u << 20);
    }
    {
        std::lock_guard<std::mutex> hold(g_batchMutex);
        // The record is global and this test runs once per mode, so batches from the earlier run
        // have to be removed.
        g_batches.clear();
    }
    EXPECT_TRUE(bring(names, "watchedPath").empty());
    {
        std::lock_guard<std::mutex> hold(g_batchMutex);
        // Five whole files make 5 MiB staged when the sixth begins: they are written then, the sixth at the
        // end.
        EXPECT_EQ(g_batches, (std::vector<size_t>{5, 1}));
    }
    for (const std::string& name : names)
        EXPECT_EQ(remotetest::sha256(m_dir / "watched/" + name), remotetest::sha256(remote() + "/" + name));
    // The factory captured this fixture, which ends with the test; replacing it with null keeps a
    // later test from calling into a destroyed object.
    AssetStoreMgr::registerStoreKind("watchedFs", nullptr);
}

TEST_P(NetStore, RuntimeVersionRefusal) {
    remotetest::randomFile(remote() + "/versioned", 100);
    EXPECT_EQ(m_node->ask("version 10"), "ok");
    AssetStoreMgr::handleRuntimeVersionException(true);
    net()->runtimeVersion(5);
    MismatchRecorder recorder;
    CapturedLog log;
    // Starts at a value neither branch expects, so the 0 of the pulled case must have been written
    // by bring().
    int raised = -1;
    const std::vector<std::string> missing = bring({"versioned"}, "default", &raised);
    EXPECT_EQ(missing, std::vector<std::string>{"versioned"});
    const std::string text = "Runtime Version Mismatch.  Server: 10  Client 5";
    // The same refusal surfaces in two ways. Pushed, it comes back as an exception code and one
    // posted message that carries the text; pulled, the transfer ends normally and only the log
    // tells of it. The file is missing in both.
    if (pushed()) {
        EXPECT_EQ(raised, IException::kRuntimeVersion);
        ASSERT_EQ(recorder.drain(), 1u);
        EXPECT_EQ(std::string((*recorder.messages[0].toVDictionary())["message"].toString()), text);
    } else {
        EXPECT_EQ(raised, 0) << "a pulled transfer ends normally";
        EXPECT_EQ(recorder.drain(), 0u);
        EXPECT_EQ(log.linesWith("Server or peer did not finish transferring files- Exception :").size(), 1u);
        EXPECT_EQ(log.linesWith(text).empty(), false);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, NetStore, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Pushed" : "Pulled";
                         });

// A suite's parameters belong to its fixture class, so this subclass lets the tests below run with
// false alone while NetStore keeps both modes.
class NetFetch : public NetStore {};

TEST_P(NetFetch, SingleFilesAndChecksums) {
    // Three full chunks and a rest of 5 bytes, 196613 in all, so the last piece is a short one.
    remotetest::randomFile(remote() + "/packs/p1.pack", 3 * kChunk + 5);
    {
        // The text is made up and does not match the random pack, yet the checksum fetch below
        // succeeds: it returns what the ".md5" file says and does not compare it with the pack.
        std::ofstream md5(remote() + "/packs/p1.pack.md5");
        md5 << "0123456789abcdef0123456789abcdef";
    }
    CountedPointer<LocalStore> store = localStore();
    ASSERT_TRUE(store);

    AssetStoreProxy::FetchResults results;
    EXPECT_TRUE(net()->fetchRemoteFile("packs\\p1.pack", results, store.get())) << results.error;
    EXPECT_EQ(results.bytes, 3 * kChunk + 5);
    EXPECT_EQ(std::string(results.source), m_node->text());
    EXPECT_EQ(remotetest::sha256(local() + "/packs/p1.pack"),
              remotetest::sha256(remote() + "/packs/p1.pack"));

    AssetStoreProxy::FetchResults missing;
    EXPECT_FALSE(net()->fetchRemoteFile("packs\\none.pack", missing, store.get()));
    // After a failure only the error text is filled; the byte count stays 0 and the source stays
    // empty, so neither can be mistaken for a partial success.
    EXPECT_EQ(std::string(missing.error),
              "ASNet: Could not download entire file from " + m_node->text() + ", iterated 0 bytes");
    EXPECT_EQ(missing.bytes, 0u);
    EXPECT_TRUE(std::string(missing.source).empty());

    QXString<char> checksum;
    CapturedLog log;
    // The caller passes the pack's own name and the store appends ".md5" itself, as the log line
    // below shows. The results pointer may be null.
    EXPECT_TRUE(net()->fetchRemoteFileChecksum("packs\\p1.pack", nullptr, store.get(), &checksum));
    EXPECT_EQ(std::string(checksum), "0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(std::filesystem::exists(local() + "/packs/p1.pack.md5"));
    EXPECT_EQ(log.linesWith("Downloaded        32 byte file = packs\\p1.pack.md5").size(), 1u);
    EXPECT_FALSE(net()->fetchRemoteFileChecksum("packs\\none.pack", nullptr, nullptr, &checksum));
}

TEST_P(NetFetch, DirAsksTheService) {
    remotetest::randomFile(remote() + "/known", 10);
    // The unknown file starts with revision 4, so the 0 found afterwards must have been written by
    // dir(): the list is both the question and the answer.
    FileVerList list{FileVer("known", 0, 0), FileVer("unknown", 4, 4)};
    EXPECT_FALSE(net()->dir(list)) << "one file is unknown";
    // An unknown file stays in the list with revision 0 and is not removed, so positions still
    // match the request.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.back().revision, 0u);
    FileVer one("known", 0, 0);
    EXPECT_TRUE(net()->dir(one));
}

INSTANTIATE_TEST_SUITE_P(Modes, NetFetch, ::testing::Values(false),
                         [](const ::testing::TestParamInfo<bool>&) { return "Pulled"; });

// The store against a service of this process that answers what the test says.
class NetStoreFake : public ClientFixture {};

TEST_F(NetStoreFake, PublishingIncrementAsksAgainWhileZero) {
    std::atomic<int> asked{0};
    fakeserver::FakeServer server([&](Request& r) {
        if (std::string(r.command()) == "publishingIncrement") {
            const int n = ++asked;
            // The request object doubles as the reply, so what it carried is cleared before the
            // answer is written.
            r.reset();
            r << uint32_t(n < 3 ? 0 : 7);
        }
        return fakeserver::Answer::kReply;
    });
    ASNet store("localStore", "Download");
    store.serverEP(QXString<char>("127.0.0.1:") + std::to_string(server.endpoint().port).c_str());
    // Zero means there is no increment yet and is not cached. The first three calls each ask and
    // get 0, 0 and 7; the fourth returns the kept 7, which leaves the count at 3.
    EXPECT_EQ(store.publishingIncrement(), 0u);
    EXPECT_EQ(store.publishingIncrement(), 0u);
    EXPECT_EQ(store.publishingIncrement(), 7u);
    EXPECT_EQ(store.publishingIncrement(), 7u);
    EXPECT_EQ(asked.load(), 3) << "a cached increment is not asked for again";
}

TEST_F(NetStoreFake, AnEndpointThatCannotBeConfiguredSendsNothing) {
    ASNet store("localStore", "Download");
    // Set directly and not through serverEP(), so the name is first resolved when a fetch needs
    // it, and the failure shows up there.
    store.m_serverName = "nowhere";
    CapturedLog log;
    AssetStoreProxy::FetchResults results;
    EXPECT_FALSE(store.fetchRemoteFile("a", results, nullptr));
    EXPECT_EQ(std::string(results.error), "ASNet: Could not configure endpoint when fetching remote file");
    FileVerList list{FileVer("a", 1, 0)};
    EXPECT_FALSE(store.dir(list));
    EXPECT_FALSE(log.linesWith("Unable to locate nowhere").empty());
    store.serverEP("no port here:x");
    EXPECT_TRUE(store.serverEP().host.empty());
}

TEST_F(NetStoreFake, ALyingServiceWritesNothingButTheHonestFile) {
    testsupport::PipedProcess liar(
        {"/usr/bin/python3", testsupport::dataPath("Res/lying_download_service.py")});
    // Waits for the whole line, since output read too early could end in the middle of the port
    // number.
    liar.readUntil([](const std::string& s) { return s.find('\n') != std::string::npos; },
                   std::chrono::seconds(30));
    ASSERT_EQ(liar.received.rfind("PORT ", 0), 0u) << liar.received;
    // Takes what lies between "PORT " and the line end: for "PORT 4711" the newline is at 9, so 4
    // characters are read from position 5.
    const std::string port = liar.received.substr(5, liar.received.find('\n') - 5);
    set("netStore", "type", IVariant("net"));
    set("netStore", "serverEP", IVariant(("127.0.0.1:" + port).c_str()));
    AssetStoreMgr::registerPath("default", "localStore,netStore", m_config);
    // Made before the snapshot so that the folder itself is not among the new paths; without a
    // trailing slash it would fail the prefix check below.
    std::filesystem::create_directories(local());
    const std::string before = remotetest::findAll(m_dir.path());

    CapturedLog log;
    const std::vector<std::string> missing = bring({"gap", "big", "late", "good", "x"});
    // The names come back in the order they were asked for, with only the honest one taken out.
    EXPECT_EQ(missing, (std::vector<std::string>{"gap", "big", "late", "x"}));
    // Every path that appeared is inside the local store.
    std::istringstream beforeLines(before), afterLines(remotetest::findAll(m_dir.path()));
    std::set<std::string> old;
    for (std::string line; std::getline(beforeLines, line);)
        old.insert(line);
    for (std::string line; std::getline(afterLines, line);) {
        if (!old.count(line)) {
            // The slash belongs to the prefix: without it, a neighbouring folder whose name merely
            // begins like the local one would pass.
            EXPECT_EQ(line.rfind(local() + "/", 0), 0u) << line;
        }
    }
    // Stored under the name asked for, not the sender's spelling.
    std::ifstream good(local() + "/good");
    std::string text((std::istreambuf_iterator<char>(good)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "honest");
    EXPECT_FALSE(log.linesWith("Non-continuous download start pos for: gap v1").empty());
    EXPECT_FALSE(log.linesWith("Oversized download for: big v1").empty());
    EXPECT_FALSE(log.linesWith("Non-zero start pos initial download for: late v1").empty());
    EXPECT_FALSE(log.linesWith("Dropping pieces of a file that was not requested: other").empty());
    EXPECT_TRUE(log.linesWith("not requested: ..\\x").empty()) << "one warning per transfer";
    EXPECT_FALSE(std::filesystem::exists(m_dir / "x"));
}

// A relay between the store and the service inverts one byte of what the service sends, inside the bytes of
// the first file: the checksums that follow the reply's pieces catch it, nothing of that file is stored, and
// the next store of the path (the same service, reached directly) brings it whole. Files the relay leaves
// alone arrive through it.
TEST_F(NetStoreFake, PiecesDamagedOnTheWayAreRefusedAndTheNextSourceServes) {
    ServiceNode node(remote());
    remotetest::randomFile(remote() + "/damaged", 200000);
    remotetest::randomFile(remote() + "/later", 1000);
    testsupport::PipedProcess relay({"/usr/bin/python3", testsupport::dataPath("Res/flipping_relay.py"),
                                     std::to_string(node.port()), "30000"});
    relay.readUntil([](const std::string& s) { return s.find('\n') != std::string::npos; },
                    std::chrono::seconds(30));
    ASSERT_EQ(relay.received.rfind("PORT ", 0), 0u) << relay.received;
    const std::string port = relay.received.substr(5, relay.received.find('\n') - 5);
    for (const char* store : {"relayed", "direct"}) {
        set(store, "type", IVariant("net"));
        set(store, "maxDataSize", IVariant(int32_t(kChunk)));
    }
    set("relayed", "serverEP", IVariant(("127.0.0.1:" + port).c_str()));
    set("direct", "serverEP", IVariant(node.text().c_str()));
    // This path has no second source, so a refused file stays missing; the default path has the
    // direct store to fall back on.
    AssetStoreMgr::registerPath("relayedOnly", "localStore,relayed", m_config);
    AssetStoreMgr::registerPath("default", "localStore,relayed,direct", m_config);

    {
        CapturedLog log;
        // The relay's connection carries the damaged byte once; a later transfer on it is left whole.
        EXPECT_EQ(bring({"damaged"}, "relayedOnly"), std::vector<std::string>{"damaged"});
        EXPECT_FALSE(log.linesWith("Checksum mismatch: refused the piece of damaged v").empty());
        // The second half relies on this as well: had the file been stored, the local store would
        // have it and nothing would be fetched again.
        EXPECT_FALSE(std::filesystem::exists(local() + "/damaged"));
        EXPECT_TRUE(bring({"later"}, "relayedOnly").empty());
        EXPECT_EQ(remotetest::sha256(local() + "/later"), remotetest::sha256(remote() + "/later"));
    }
    // A fresh relay connection damages the file again; the direct store brings it whole.
    m_manager.reset();
    // The worker is set by a static call and is not a member of the manager just reset, so it is
    // cleared separately before the next manager is built.
    ConnectionManager::installServerWorker(nullptr);
    m_manager = std::make_unique<ConnectionManager>();
    CapturedLog log;
    EXPECT_TRUE(bring({"damaged"}).empty());
    // Shows that the relayed store was tried and refused first; without this check, a path that
    // went straight to the direct store would pass too.
    EXPECT_FALSE(log.linesWith("Checksum mismatch: refused the piece of damaged v").empty());
    EXPECT_EQ(remotetest::sha256(local() + "/damaged"), remotetest::sha256(remote() + "/damaged"));
}

// The consolidation rules on their own: pieces in, files out.
QX::FileInfo piece(const char* name, uint32_t revision, uint32_t size, uint32_t offset, size_t bytes) {
    // The size is that of the whole file, while the last argument is the length of this piece
    // alone. The filler byte is the same throughout, so cases differ only in names, revisions,
    // sizes and ranges.
    return QX::FileInfo(FileVer(name, revision, size), offset, ByteString(bytes, 0x5a));
}

TEST(NetConsolidation, PiecesBecomeWholeFilesOrAreDropped) {
    struct Case {
        const char* what;
        std::list<QX::FileInfo> pieces;
        size_t files; // consolidated files that pass validation
    };
    // A piece has to begin where the one before it ended: 0, 1000 and 2000 with a last length of
    // 500 reach the stated 2500, while in the gap case the first ends at 1000 and the next begins
    // at 2000. "A" at offset 0 after "a" counts as a wrong start within the same file, so neither
    // is kept. A piece without bytes makes a file only if the stated size is 0 as well.
    const std::vector<Case> cases{
        {"one file in pieces",
         {piece("a", 1, 2500, 0, 1000), piece("a", 1, 2500, 1000, 1000), piece("a", 1, 2500, 2000, 500)},
         1},
        {"an empty file", {piece("a", 1, 0, 0, 0)}, 1},
        {"a marker piece without bytes", {piece("a", 1, 10, 0, 10), piece("b", 1, 10, 0, 0)}, 1},
        {"a gap", {piece("a", 1, 3000, 0, 1000), piece("a", 1, 3000, 2000, 1000)}, 0},
        {"incomplete", {piece("a", 1, 3000, 0, 1000)}, 0},
        {"two revisions are two files", {piece("a", 1, 10, 0, 10), piece("a", 2, 10, 0, 10)}, 2},
        {"names differing in case are one file", {piece("a", 1, 10, 0, 10), piece("A", 1, 10, 0, 10)}, 0},
        {"a piece that disagrees on the size", {piece("a", 1, 20, 0, 10), piece("a", 1, 10, 10, 10)}, 0},
    };
    for (const Case& c : cases) {
        // The files are asked for with revision 0, yet pieces of revisions 1 and 2 are accepted,
        // so a zero here does not tie the request to one revision.
        ASNet::ParseFileInfoState state(FileVerList{FileVer("a", 0, 0), FileVer("b", 0, 0)});
        std::list<QX::FileInfo> pieces = c.pieces;
        state.parse(pieces);
        // The last file has no successor whose pieces would mark its end, so what is still open is
        // staged here. Validation has to follow, as it drops the incomplete files before they are
        // counted.
        state.stageRemainingInfos();
        state.validateConsolidatedFileInfos();
        EXPECT_EQ(state.consolidated.size(), c.files) << c.what;
    }
}

} // namespace asnettest
