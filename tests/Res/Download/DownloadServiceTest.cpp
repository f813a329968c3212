// The download service served over TCP on 127.0.0.1 to the download client of this process: pulled and
// pushed transfers of random files of several sizes and chunk sizes, tokens, hosts, the reaper, the
// not-found cache, runtime versions, the refusals of the safe form, and the traffic statistics.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <fstream>
#include <list>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Net/SocketTestSupport.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/FileVerRequest.h"
#include "Net/Wire/Request.h"
#include "Res/Download/Download.h"
#include "Res/Download/Download_i.h"
#include "Res/Download/PushDownload.h"
#include "Res/Manager/ManagerTestSupport.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/Threads.h"

namespace downloadservicetest {

using managertest::RecordingLocal;
using sockettest::AcceptIntoManager;
using sockettest::LoopbackListener;

// Runs a real download service inside the test process and checks it from three sides: through the
// pulling client, through the pushing client, and by direct calls that pass a host name as text.
// The fixture builds one store, one service and one listener per test, and tears them down with
// the listener first. Pulled and pushed pieces both end in an Assembler, which rebuilds the files
// and checks offsets on the way. Expected bytes are not kept: they are generated again from the
// same size and seed. Traffic counters and network settings are static, so the fixture resets them
// around each test.
std::string randomBytes(size_t n, unsigned seed) {
    // The generator is seeded with a fixed number, so the same size and seed give the same bytes
    // again. The tests rely on this when they call the function a second time for the expected
    // value.
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen());
    return s;
}

// Reassembles pieces per file, checking the receiver's rule (each piece starts where the last ended).
class Assembler {
public:
    // The mutex lets pieces be added on one thread while another reads the result. A failed check
    // here is recorded but does not stop the append, so the later comparison of the whole file
    // still runs.
    void add(const std::list<QX::FileInfo>& pieces) {
        std::lock_guard<std::mutex> hold(m_mutex);
        for (const QX::FileInfo& p : pieces) {
            // The index operator creates an empty string for a name seen for the first time, so
            // the first piece of a file must have offset 0.
            std::string& file = m_files[std::string(p.name)];
            // The bytes gathered so far are the expected offset: with a 2500 byte file in chunks
            // of 1000, the pieces must come at 0, 1000 and 2000. A repeated, skipped or swapped
            // piece fails here.
            EXPECT_EQ(p.offset, file.size()) << p.name;
            EXPECT_LE(p.offset + p.data.size(), p.size);
            file.append(p.data.begin(), p.data.end());
            m_offsets.push_back(p.offset);
            m_maxPiece = std::max(m_maxPiece, p.data.size());
        }
    }
    // A name that never arrived gives an empty string, not an error. An empty result alone
    // therefore does not tell an empty file from one that was never sent.
    std::string file(const std::string& name) {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_files[name];
    }
    std::vector<uint32_t> offsets() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_offsets;
    }
    size_t maxPiece() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_maxPiece;
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::string> m_files;
    std::vector<uint32_t> m_offsets;
    size_t m_maxPiece = 0;
};

// Feeds pushed pieces into the same Assembler that pulls use, so both ways are held to one offset
// rule. It keeps only a reference: the Assembler must be declared before the push and outlive it.
class AssemblingPush : public PushDownload {
public:
    AssemblingPush(uint32_t ticks, Assembler& out) : PushDownload(ticks), m_out(out) {}
    bool storeData(std::list<QX::FileInfo>& pieces) override {
        m_out.add(pieces);
        return true;
    }

private:
    Assembler& m_out;
};

class DownloadService : public managertest::StoreManagerFixture {
protected:
    // Leftover network state is cleared before anything is built, and the proxy setting is changed
    // after the reset so that it stays in force for the test.
    void SetUp() override {
        StoreManagerFixture::SetUp();
        NetApp::shutdown();
        NetApp::resetSettings();
        NetApp::sm_AlwaysUseSendProxy = NetApp::kProxyNever;
        set("served", "type", "recordLocal");
        // Both paths lead to the same store, but the service is given only "peerStore". A refusal
        // of "other" therefore comes from the service's own list and not from a path that does not
        // exist.
        AssetStoreMgr::registerPath("peerStore", "served", m_config);
        AssetStoreMgr::registerPath("other", "served", m_config);
        m_store = store<RecordingLocal>("served");
        ConnectionManager::installServerWorker(nullptr);
        m_manager = std::make_unique<ConnectionManager>();
        NetApp::sm_ready = true; // networking counts as started; the manager of this test serves
        m_service = CountedPointer<Download_i>(new Download_i("Download"));
        m_service->addSearchPath("peerStore");
        SmartBody::dupl(m_service.get());
        ConnectionManager::addInterface(m_service.get());
        m_server = std::make_unique<AcceptIntoManager>(*m_manager);
        // The counters are static and outlive a service, so without this a test would start with
        // the traffic of the one before.
        Download_i::resetTraffic();
    }
    // The listener goes first because it was built on the manager and feeds connections into it.
    // The interface is then removed and the push side shut down while the manager still exists,
    // and the store is released before the base fixture ends.
    void TearDown() override {
        m_server.reset();
        ConnectionManager::removeInterface("Download");
        PushDownload::shutdown(false);
        m_manager.reset();
        m_service = nullptr;
        m_store = nullptr;
        NetApp::sm_ready = false;
        NetApp::shutdown();
        NetApp::resetSettings();
        StoreManagerFixture::TearDown();
    }
    // The default revision 1 matches the FileVer(name, 1, 0) that the tests ask for.
    void addFile(const std::string& name, const std::string& bytes, uint32_t revision = 1) {
        m_store->add(name, revision, uint32_t(bytes.size()), bytes);
    }
    std::unique_ptr<Download> client(uint32_t chunk) {
        auto c = std::make_unique<Download>("Download", chunk);
        c->useSpecificEndpoint(m_server->endpoint());
        return c;
    }
    // Pulls the files; returns the tokens and more flags seen.
    std::vector<uint32_t> pull(Download& c, const FileVerList& files, Assembler& out) {
        // One vector holds two kinds of value: the token first, then a 1 or 0 for each getNext. So
        // {1, 1, 0} reads as token 1, more to come, finished.
        std::vector<uint32_t> seen;
        std::list<QX::FileInfo> pieces;
        const uint32_t token = c.prepare(files, "", 1, false, pieces, 0xFFFFFFFF);
        out.add(pieces);
        seen.push_back(token);
        // Token 0 means that the reply to prepare already held everything, and getNext must not be
        // called for it.
        bool more = token != 0;
        while (more) {
            // The last reply says "no more" and still carries data, so the pieces are added before
            // the loop looks at the flag. Testing the flag first would lose the end of each file
            // that needs several replies.
            more = c.getNext(token, pieces);
            out.add(pieces);
            seen.push_back(more);
        }
        return seen;
    }
    // An empty text means that only the code is compared, for messages the test does not pin down.
    // A call that returns normally counts as a failure, and exceptions of other types are not
    // caught here.
    static void expectError(const std::function<void()>& call, int code, const std::string& text) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), code);
            if (!text.empty()) {
                EXPECT_EQ(std::string(e.message()), text);
            }
        }
    }

    CountedPointer<RecordingLocal> m_store;
    std::unique_ptr<ConnectionManager> m_manager;
    CountedPointer<Download_i> m_service;
    std::unique_ptr<AcceptIntoManager> m_server;
};

TEST_F(DownloadService, PullAndPushEverySizeArriveWhole) {
    // The sizes sit around the chunk of 65536: nothing, one byte, one below, exactly full and one
    // above. Only the last needs a second piece.
    const size_t sizes[] = {0, 1, 65535, 65536, 65537};
    for (size_t i = 0; i < std::size(sizes); ++i)
        addFile("f" + std::to_string(i), randomBytes(sizes[i], unsigned(i)));
    for (size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(sizes[i]);
        const std::string name = "f" + std::to_string(i);
        Assembler pulled;
        auto c = client(65536);
        pull(*c, FileVerList{FileVer(name, 1, 0)}, pulled);
        EXPECT_EQ(pulled.file(name), randomBytes(sizes[i], unsigned(i)));

        // Declared before the push that refers to it, so it is destroyed after it.
        Assembler pushed;
        AssemblingPush push(15, pushed);
        push.configureConnection(m_server->endpoint());
        const bool viaCallbacks =
            push.download(FileVerList{FileVer(name, 1, 0)}, 65536, "", 1, false, 0xFFFFFFFF);
        // The result tells whether data was still to come after the first reply. A file of exactly
        // 65536 bytes fits and gives false; 65537 gives true.
        EXPECT_EQ(viaCallbacks, sizes[i] > 65536);
        // The file is compared as soon as download returns, so the pieces that came by callback
        // must all have been stored by then.
        EXPECT_EQ(pushed.file(name), randomBytes(sizes[i], unsigned(i)));
        push.deinitialize();
    }
}

TEST_F(DownloadService, ChunksTokensAndTheLoweredChunk) {
    addFile("big", randomBytes(2500, 7));
    addFile("a", randomBytes(600, 8));
    addFile("b", randomBytes(300, 9));
    addFile("huge", randomBytes(150000, 10));
    auto c = client(1000);
    Assembler out;
    // The reply to prepare brings bytes 0 to 999 with token 1, the first getNext brings 1000 to
    // 1999 with more = 1, and the second brings the last 500 with more = 0.
    EXPECT_EQ(pull(*c, FileVerList{FileVer("big", 1, 0)}, out), (std::vector<uint32_t>{1, 1, 0}));
    EXPECT_EQ(out.offsets(), (std::vector<uint32_t>{0, 1000, 2000}));
    EXPECT_EQ(out.file("big"), randomBytes(2500, 7));
    Assembler two;
    EXPECT_EQ(pull(*c, FileVerList{FileVer("a", 1, 0), FileVer("b", 1, 0)}, two), (std::vector<uint32_t>{0}))
        << "600 + 300 fit one reply; the token is used up all the same";
    EXPECT_EQ(two.file("b"), randomBytes(300, 9));
    Assembler lowered;
    // Asks for more than the service grants: with a limit of 65536, the 150000 bytes travel as
    // 65536, 65536 and 18928.
    auto wide = client(100000);
    const std::vector<uint32_t> seen = pull(*wide, FileVerList{FileVer("huge", 1, 0)}, lowered);
    EXPECT_EQ(seen.front(), 3u) << "tokens count 1, 2, 3";
    EXPECT_EQ(lowered.maxPiece(), 65536u);
    EXPECT_EQ(lowered.file("huge"), randomBytes(150000, 10));
    // Token 1 was valid until its last piece was fetched above. Finishing a transfer removes the
    // entry, so using the token again is an error and not an empty reply.
    expectError(
        [&] {
            std::list<QX::FileInfo> p;
            c->getNext(1, p);
        },
        4100, "Unrecognized token - not found in prepared list");
    addFile("c", randomBytes(1000, 11));
    addFile("d", randomBytes(500, 12));
    // File "c" fills the chunk of 1000 exactly, so no room is left for "d" in the same reply. The
    // service must still report more, or "d" would never be asked for.
    Assembler boundary;
    pull(*c, FileVerList{FileVer("c", 1, 0), FileVer("d", 1, 0)}, boundary);
    EXPECT_EQ(boundary.file("d"), randomBytes(500, 12))
        << "a chunk that ends exactly where a file ends leaves the next file to the next reply";
}

TEST_F(DownloadService, TokensAreBoundToTheirHostAndReaped) {
    addFile("big", randomBytes(10000, 7));
    std::list<QX::FileInfo> pieces;
    // Of the ten pieces of 1000 bytes, prepare delivers one and the loop below five. Four are
    // still unsent at the end, so the entry can only disappear through the reaper and not by being
    // finished.
    const uint32_t token =
        m_service->prepare("127.0.0.1", FileVerList{FileVer("big", 1, 0)}, 1000, "", 1, false, pieces);
    ASSERT_NE(token, 0u);
    expectError([&] { m_service->getNext("127.0.0.2", token, pieces); }, 4100,
                "Unrecognized token - destination was another host");
    // A cancel from the wrong host raises no error and must change nothing. The successful getNext
    // in the loop below shows that the entry survived.
    m_service->cancel("127.0.0.2", token);
    // Each use after a tick keeps the entry alive, so five ticks pass without it being reaped. The
    // last use is after tick 5, and the idle time counts from there.
    for (int tick = 1; tick <= 5; ++tick) {
        m_service->reap();
        EXPECT_TRUE(m_service->getNext("127.0.0.1", token, pieces))
            << "the owner still uses it at tick " << tick;
    }
    // Ticks 6 and 7 pass without a use and the entry stays. The third idle tick, number 8, removes
    // it.
    m_service->reap();
    m_service->reap();
    EXPECT_EQ(m_service->preparedCount(), 1u) << "still there at tick 7";
    // Capturing begins just before the deciding tick, so the one expected line belongs to that
    // tick.
    CapturedLog log;
    m_service->reap();
    EXPECT_EQ(m_service->reaperTicks(), 8u);
    EXPECT_EQ(m_service->preparedCount(), 0u) << "reaped at tick 8";
    EXPECT_EQ(log.linesWith("preparing to reap token " + std::to_string(token) + " from 127.0.0.1").size(),
              1u);
}

// A peer on 127.0.0.2 presents the token that 127.0.0.1 was given.
TEST_F(DownloadService, GetNextFromAnotherAddressIsRefusedOverTheNetwork) {
    addFile("big", randomBytes(2500, 5));
    auto owner = client(1000);
    std::list<QX::FileInfo> pieces;
    const uint32_t token =
        owner->prepare(FileVerList{FileVer("big", 1, 0)}, "", 1, false, pieces, 0xFFFFFFFF);
    ASSERT_NE(token, 0u);
    // The socket is made by hand because the source address has to be chosen before connecting.
    // Leaving the port at 0 lets the system pick a free one.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_server->endpoint().port);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    CountedPointer<Connection> stranger(new Connection(ISocket(fd), false, Endpoint::empty, Endpoint::empty));
    expectError(
        [&] {
            Request r("Download", "getNext", stranger.get());
            // Only the token is sent. The service has to take the host from the connection itself,
            // which is why the bind above decides the outcome.
            r << token;
            r.invoke(true, true);
        },
        4100, "Unrecognized token - destination was another host");
    stranger->disconnect();
    // The refused call must not have used up a piece: the owner still gets bytes 1000 to 1999 with
    // more to come, then the last 500 with none left.
    EXPECT_TRUE(owner->getNext(token, pieces)) << "the token still works for its owner";
    EXPECT_FALSE(owner->getNext(token, pieces));
}

TEST_F(DownloadService, NotFoundCacheSkipsUntilAnOddTick) {
    std::list<QX::FileInfo> pieces;
    // The host is plain text in a direct call, so "h" needs no real address. A file that is not
    // found is no error: the token is 0, the list is empty and the name is remembered for this
    // search path.
    EXPECT_EQ(m_service->prepare("h", FileVerList{FileVer("late", 1, 0)}, 1000, "", 1, false, pieces), 0u);
    EXPECT_TRUE(pieces.empty());
    EXPECT_EQ(m_service->notFoundCount("peerStore"), 1u);
    // The file exists from here on, so an empty reply to the next prepare can only come from the
    // remembered miss.
    addFile("late", "LATE");
    m_service->prepare("h", FileVerList{FileVer("late", 1, 0)}, 1000, "", 1, false, pieces);
    EXPECT_TRUE(pieces.empty()) << "skipped while cached";
    m_service->reap(); // tick 1: odd, emptied
    EXPECT_EQ(m_service->notFoundCount("peerStore"), 0u);
    // The four bytes fit into the reply to prepare itself, so no token has to be followed.
    m_service->prepare("h", FileVerList{FileVer("late", 1, 0)}, 1000, "", 1, false, pieces);
    ASSERT_EQ(pieces.size(), 1u);
}

TEST_F(DownloadService, RefusalsOfTheSafeForm) {
    addFile("f", "data");
    auto c = client(1000);
    std::list<QX::FileInfo> pieces;
    // "publish" from a host that is not listed: 4, nothing published.
    expectError([&] { c->publish({QX::FileInfo(FileVer("p", 1, 1), 0, ByteString{1})}); }, 4,
                "Download_i::publish - Not Authorized");
    // A search path the service was not given.
    expectError([&] { c->prepare(FileVerList{FileVer("f", 1, 0)}, "other", 1, false, pieces, 0xFFFFFFFF); },
                4, "");
    // "flushCache" is not served.
    {
        // The request is built by hand because the command has to be sent by its name.
        std::unique_ptr<Request> r(c->makeRequest("flushCache", true));
        expectError([&] { r->invoke(true, true); }, 3075, "");
    }
    // The 17th entry of one host.
    addFile("big", randomBytes(2500, 1));
    // With 2500 bytes and a chunk of 1000 each prepare leaves unsent data, so its entry stays and
    // counts against the host. A file that fits one reply would never reach the limit.
    for (size_t i = 0; i < Download_i::kMaxEntriesPerHost; ++i)
        EXPECT_NE(m_service->prepare("h", FileVerList{FileVer("big", 1, 0)}, 1000, "", 1, false, pieces), 0u);
    expectError(
        [&] { m_service->prepare("h", FileVerList{FileVer("big", 1, 0)}, 1000, "", 1, false, pieces); }, 3072,
        "");
    // The limit is counted per host: "h" is full while another host still gets a token.
    EXPECT_NE(m_service->prepare("other-host", FileVerList{FileVer("big", 1, 0)}, 1000, "", 1, false, pieces),
              0u);
    // An older runtime: pushes always, prepares only with the handling switch.
    AssetStoreMgr::defaultRuntimeVersion(10);
    // Client version 9 against server version 10 raises no error here. Token 0 is the normal
    // answer for this file, because its four bytes fit one reply.
    EXPECT_EQ(c->prepare(FileVerList{FileVer("f", 1, 0)}, "", 1, false, pieces, 9), 0u);
    Assembler pushed;
    AssemblingPush push(15, pushed);
    push.configureConnection(m_server->endpoint());
    // The same two versions make a push fail, and the message names both.
    expectError([&] { push.download(FileVerList{FileVer("f", 1, 0)}, 1000, "", 1, false, 9); }, 5122,
                "Runtime Version Mismatch.  Server: 10  Client 9");
    push.deinitialize();
}

TEST_F(DownloadService, ShutdownKeepsPreparedEntriesAndPeerRequestsAreAsked) {
    addFile("big", randomBytes(2500, 3));
    std::vector<std::string> asked;
    // The cast is valid because the recorder is registered for this one reason, so no other
    // message type should reach it.
    struct Recorder : ANotifyMethod {
        std::vector<std::string>* out;
        void OnNotify(INotificationMsg& msg) override {
            auto& request = static_cast<Download_i::PeerRequestMsg&>(msg);
            out->push_back(std::string(request.searchPath));
            // Saying no does not stop this prepare from handing out a token: the same token is
            // served by getNext further down.
            request.allow = false;
        }
    } recorder;
    recorder.out = &asked;
    m_service->AddListener(Download_i::PeerRequestMsg::PeerRequestReason(), &recorder, false);
    std::list<QX::FileInfo> pieces;
    const uint32_t token =
        m_service->prepare("h", FileVerList{FileVer("big", 1, 0)}, 1000, "", 0, false, pieces);
    m_service->prepare("h", FileVerList{FileVer("big", 1, 0)}, 1000, "", 1, false, pieces);
    EXPECT_EQ(asked, (std::vector<std::string>{"peerStore"})) << "only a wait value of 0 asks";
    // The recorder lives on the stack and must be taken off the service before the test ends.
    m_service->RemoveListener(Download_i::PeerRequestMsg::PeerRequestReason(), &recorder);

    Download_i::shutdown(0);
    EXPECT_EQ(m_service->prepare("h", FileVerList{FileVer("big", 1, 0)}, 1000, "", 1, false, pieces), 0u);
    EXPECT_TRUE(pieces.empty());
    // The token was given out before the shutdown. After the first 1000 of 2500 bytes, this call
    // delivers the next 1000 and 500 remain, so it reports more.
    EXPECT_TRUE(m_service->getNext("h", token, pieces)) << "prepared entries keep being served";
    Assembler pushed;
    AssemblingPush push(15, pushed);
    push.configureConnection(m_server->endpoint());
    EXPECT_FALSE(push.download(FileVerList{FileVer("big", 1, 0)}, 1000, "", 1, false, 0xFFFFFFFF));
    EXPECT_EQ(pushed.file("big"), "") << "more = 0 and no pieces";
    push.deinitialize();
}

TEST_F(DownloadService, TrafficAveragesAndTheRing) {
    // With the timer stopped, seconds pass only when the test calls measureTraffic. A tick of its
    // own would shift the ring between the local and the remote reading.
    Download_i::trafficTimerRunning(false);
    Download_i::resetTraffic();
    Download_i::countChunk(6000);
    Download_i::measureTraffic();
    std::vector<uint64_t> bytes;
    std::vector<uint32_t> packets;
    Download_i::computeStats(bytes, packets);
    // The averages cover 60, 300 and 900 seconds, cut to whole numbers: 6000 / 60 = 100, 6000 /
    // 300 = 20 and 6000 / 900 = 6.67, which becomes 6. One chunk gives 0 packets in each window
    // for the same reason.
    EXPECT_EQ(bytes, (std::vector<uint64_t>{100, 20, 6}));
    EXPECT_EQ(packets, (std::vector<uint32_t>{0, 0, 0}));
    auto c = client(1000);
    std::unique_ptr<Request> r(c->makeRequest("stats", true));
    r->invoke(true, true);
    std::vector<unsigned long long> remoteBytes;
    std::vector<uint32_t> remotePackets;
    *r >> remoteBytes >> remotePackets;
    // The remote values are read as unsigned long long, which may be a different type from
    // uint64_t even at equal size, so they are copied into a matching vector before comparing.
    EXPECT_EQ(std::vector<uint64_t>(remoteBytes.begin(), remoteBytes.end()), bytes);
    EXPECT_EQ(remotePackets, packets);

    // Starts at the last slot of the ring, so a single measurement has to wrap the index from 899
    // to 0.
    Download_i::resetTraffic(899);
    Download_i::countChunk(60);
    Download_i::measureTraffic();
    EXPECT_EQ(Download_i::trafficIndex(), 0u);
    Download_i::computeStats(bytes, packets);
    // 60 bytes over 60 seconds give 1. A result of 0 would mean that the slot just before the wrap
    // was left out.
    EXPECT_EQ(bytes[0], 1u) << "the second in slot 899 is the last complete one";
    // The timer switch is static, so it is turned on again for the code that runs after this test.
    Download_i::trafficTimerRunning(true);
}

} // namespace downloadservicetest
