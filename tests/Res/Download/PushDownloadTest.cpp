// Pushed downloads against a service of this test on 127.0.0.1: the "pushDownload" request, the callbacks
// routed by marker over the turned connection, the ageing time-out, sequential markers, and a forged
// callback from another connection (dropped, that connection closed, the transfer intact), and the checksums
// that follow the pieces.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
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
#include "Res/Download/PushDownload.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/Threads.h"

namespace pushdownloadtest {

using sockettest::AcceptIntoManager;
using sockettest::LoopbackListener;

QX::FileInfo piece(const char* name, unsigned size, unsigned offset, const std::string& bytes) {
    return QX::FileInfo(FileVer(name, 1, size), offset, ByteString(bytes.begin(), bytes.end()));
}

// Keeps what it is given.
class Collecting : public PushDownload {
public:
    explicit Collecting(uint32_t ticks) : PushDownload(ticks) {}
    bool storeData(std::list<QX::FileInfo>& pieces) override {
        std::lock_guard<std::mutex> hold(m_mutex);
        for (const QX::FileInfo& p : pieces)
            m_bytes.append(p.data.begin(), p.data.end());
        ++m_chunks;
        return true;
    }
    std::string bytes() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_bytes;
    }
    int chunks() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_chunks;
    }

private:
    std::mutex m_mutex;
    std::string m_bytes;
    int m_chunks = 0;
};

// A push service of the test: answers "pushDownload" with "AB" and more, then runs `after` with the
// connection and the marker (which sends the callbacks, or nothing).
class PushServer {
public:
    using After = std::function<void(Connection&, uint32_t marker)>;
    // `checksums`, when given, follow the pieces of the reply.
    explicit PushServer(After after, std::optional<std::vector<uint32_t>> checksums = std::nullopt)
        : m_after(std::move(after)) {
        m_thread = std::thread([this, checksums] {
            const int fd = m_listener.accept();
            if (fd < 0)
                return;
            CountedPointer<Connection> conn(
                new Connection(ISocket(fd), true, Endpoint::empty, Endpoint::empty));
            m_conn = conn;
            try {
                if (!conn->waitForData(10, 0))
                    return;
                Request r(conn.get());
                if (!r.getNextMessage())
                    return;
                std::list<FileVer> files;
                uint32_t marker = 0, chunk = 0, version = 0;
                int32_t burst = -1, wait = 0;
                std::string path;
                bool group = false;
                r >> marker >> files >> chunk >> burst >> path >> wait >> group >> version;
                {
                    std::lock_guard<std::mutex> hold(m_mutex);
                    m_request = std::string(r.command()) + " " + std::to_string(marker) + " " +
                                std::to_string(files.size()) + " " + std::to_string(chunk) + " " +
                                std::to_string(burst) + " " + path + " " + std::to_string(wait) + " " +
                                std::to_string(group) + " " + std::to_string(version);
                }
                r.reset();
                r << 0xFFFFFFFFu << std::list<QX::FileInfo>{piece("f", 6, 0, "AB")};
                if (checksums)
                    r << *checksums;
                r.makeHeaderFinal(false);
                r.respond();
                m_after(*conn, marker);
            } catch (const IException&) {
            }
            while (!m_stop && conn->valid())
                usleep(20000);
        });
    }
    ~PushServer() {
        m_stop = true;
        m_thread.join();
    }
    Endpoint endpoint() const { return m_listener.endpoint(); }
    std::string request() const {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_request;
    }
    static void callback(Connection& conn, uint32_t marker, bool done, const std::list<QX::FileInfo>& pieces,
                         std::optional<std::vector<uint32_t>> checksums = std::nullopt) {
        Request cb("DownloadCallback", "dlcb", &conn);
        cb << marker << done << pieces;
        if (checksums)
            cb << *checksums;
        cb.invoke(false, true);
    }

private:
    After m_after;
    LoopbackListener m_listener;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::string m_request;
    CountedPointer<Connection> m_conn;
    std::thread m_thread;
};

class PushDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ConnectionManager::installServerWorker(nullptr);
        m_manager = std::make_unique<ConnectionManager>();
    }
    void TearDown() override {
        PushDownload::shutdown(false);
        m_manager.reset();
    }
    std::unique_ptr<ConnectionManager> m_manager;
};

TEST_F(PushDownloadTest, CallbacksCompleteTheDownload) {
    PushServer server([](Connection& conn, uint32_t marker) {
        PushServer::callback(conn, marker, false, {piece("f", 6, 2, "CD")});
        PushServer::callback(conn, marker, true, {piece("f", 6, 4, "EF")});
    });
    Collecting download(15);
    download.configureConnection(server.endpoint());
    ASSERT_EQ(download.state(), PushDownload::kConnected);
    EXPECT_TRUE(ConnectionManager::findInterface("DownloadCallback"));
    EXPECT_TRUE(download.download(FileVerList{FileVer("f", 1, 0)}, 2, "peers", 1, true, 7));
    EXPECT_EQ(download.bytes(), "ABCDEF");
    EXPECT_EQ(download.chunks(), 3);
    EXPECT_EQ(download.state(), PushDownload::kDone);
    EXPECT_EQ(server.request(), "pushDownload " + std::to_string(download.marker()) + " 1 2 0 peers 1 1 7");
    ASSERT_TRUE(download.connection());
    EXPECT_FALSE(download.connection()->server()) << "turned back into a client connection";
    download.deinitialize();
}

TEST_F(PushDownloadTest, SilentServiceTimesOut) {
    PushServer server([](Connection&, uint32_t) {});
    Collecting download(2);
    download.configureConnection(server.endpoint());
    CapturedLog log;
    EXPECT_FALSE(download.download(FileVerList{FileVer("f", 1, 0)}, 2, "", 0, false, 0xFFFFFFFF));
    EXPECT_EQ(download.state(), PushDownload::kCancelled);
    EXPECT_EQ(log.linesWith("Timeout waiting for Download Server").size(), 1u);
    download.deinitialize();
}

TEST_F(PushDownloadTest, MarkersAreSequentialAndNoConnectionSendsNothing) {
    Collecting a(1), b(1);
    EXPECT_EQ(b.marker(), a.marker() + 1);
    EXPECT_EQ(a.state(), PushDownload::kNoConnection);
    EXPECT_FALSE(a.download(FileVerList{FileVer("f", 1, 0)}, 2, "", 0, false, 0));
    EXPECT_FALSE(PushDownload::dispatch(b.marker() + 100, true, {}, nullptr)) << "unknown marker";
}

// The process-wide ageing takes a tick from every download each second: the download gets ticks enough that
// it cannot run out during the test however busy the machine, and each check allows for one such tick
// between two reads.
TEST_F(PushDownloadTest, TickleResetsAndAgeingCancels) {
    constexpr uint32_t kTicks = 1000;
    Collecting d(kTicks);
    PushServer server([](Connection&, uint32_t) {});
    d.configureConnection(server.endpoint());
    std::thread runner([&] { d.download(FileVerList{FileVer("f", 1, 0)}, 2, "", 0, false, 0); });
    ASSERT_TRUE(testsupport::waitFor([&] { return d.remainingTicks() > 0 || d.state() != 1; }));
    ASSERT_EQ(d.state(), 1) << "connected, waiting for the server's pieces";
    const uint32_t before = d.remainingTicks();
    d.age();
    EXPECT_LT(d.remainingTicks(), before);
    d.tickle();
    EXPECT_GE(d.remainingTicks(), kTicks - 1);
    // Aged to its end, the download is cancelled.
    while (d.remainingTicks() > 0)
        d.age();
    runner.join();
    EXPECT_EQ(d.state(), PushDownload::kCancelled);
}

TEST_F(PushDownloadTest, ForgedCallbackFromAnotherConnectionIsDroppedAndClosed) {
    AcceptIntoManager inbound(*m_manager);
    std::atomic<bool> forged{false};
    PushServer server([&](Connection& conn, uint32_t marker) {
        EXPECT_TRUE(testsupport::waitFor([&] { return forged.load(); }));
        PushServer::callback(conn, marker, true, {piece("f", 6, 2, "CDEF")});
    });
    Collecting download(15);
    download.configureConnection(server.endpoint());
    std::thread attacker([&] {
        QX::Thread::msleep(200);
        CountedPointer<Connection> other(new Connection(inbound.endpoint(), 8));
        ASSERT_TRUE(other->connected());
        PushServer::callback(*other, download.marker(), true, {piece("f", 6, 2, "XXXX")});
        // The receiver closes this connection.
        bool closed = false;
        if (other->waitForData(10, 0)) {
            try {
                Request r(other.get());
                closed = !r.getNextMessage();
            } catch (const IException&) {
                closed = true;
            }
        }
        EXPECT_TRUE(closed);
        forged = true;
    });
    EXPECT_TRUE(download.download(FileVerList{FileVer("f", 1, 0)}, 4, "", 0, false, 0));
    attacker.join();
    EXPECT_EQ(download.bytes(), "ABCDEF");
    download.deinitialize();
}

// The CRC-32 values (as zlib computes them) that follow the pieces of the reply and of each callback: a piece
// that does not match, and every piece of a message whose count of values differs, never reach the download
// and each refusal is logged; a message without the values (an older service) is taken as it is.
TEST_F(PushDownloadTest, PiecesThatDoNotMatchTheirChecksumsAreRefused) {
    constexpr uint32_t kAB = 0x30694c07, kCD = 0xeb3c8bb0, kEF = 0x53684d1a;
    const struct {
        uint32_t reply; // the value after the reply's piece "AB"
        const char* stored;
        size_t refused;
    } cases[] = {{kAB, "ABCDEFGH", 2}, {kCD, "CDEFGH", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        CapturedLog log;
        PushServer server(
            [](Connection& conn, uint32_t marker) {
                PushServer::callback(conn, marker, false, {piece("f", 8, 2, "CD")}, {{kCD}});
                PushServer::callback(conn, marker, false, {piece("f", 8, 4, "Ef")}, {{kEF}});
                PushServer::callback(conn, marker, false, {piece("f", 8, 4, "EF")}, {{kEF, kEF}});
                PushServer::callback(conn, marker, true, {piece("f", 8, 4, "EF"), piece("f", 8, 6, "GH")});
            },
            {{c.reply}});
        Collecting download(15);
        download.configureConnection(server.endpoint());
        EXPECT_TRUE(download.download(FileVerList{FileVer("f", 1, 0)}, 2, "", 1, false, 0));
        EXPECT_EQ(download.bytes(), c.stored);
        EXPECT_EQ(download.state(), PushDownload::kDone);
        EXPECT_EQ(log.linesWith("Checksum mismatch: refused the piece of f v1 at ").size(), c.refused);
        download.deinitialize();
    }
}

} // namespace pushdownloadtest
