// The connection manager on 127.0.0.1: the cache of shared and returned connections, the failure list (no
// attempt while an endpoint is on it, giving up after 30 failures, the reset, no blame for this machine's own
// shortage of descriptors), the role changes on the same socket, one manager at a time, and many threads at
// once.
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Net/Server/Listener.h"
#include "Net/SocketTestSupport.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionLock.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Values/IException.h"

namespace connectionmanagertest {

using sockettest::LoopbackListener;
using sockettest::RefusingPort;

// Accepts every connection of a loopback listener on a thread of its own and keeps the sockets open.
class AcceptingListener {
public:
    // The thread starts in the constructor's body, after all members are initialised, so it finds
    // the listener, the list and the stop flag ready.
    AcceptingListener() {
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p{m_listener.fd(), POLLIN, 0};
                // The short wait lets the loop see m_stop within about 50 ms; accept() alone would
                // wait up to 20 seconds and hold up the destructor's join.
                if (poll(&p, 1, 50) != 1)
                    continue;
                const int fd = m_listener.accept();
                if (fd >= 0) {
                    // Until the join only this thread touches m_fds, so it needs no lock;
                    // m_accepted is atomic because the test reads it while the thread runs.
                    m_fds.push_back(fd);
                    ++m_accepted;
                }
            }
        });
    }
    // The order matters: once the flag is set and the thread joined, nobody appends to m_fds any
    // more, and closing the sockets misses none.
    ~AcceptingListener() {
        m_stop = true;
        m_thread.join();
        for (int fd : m_fds)
            close(fd);
    }
    Endpoint endpoint() const { return m_listener.endpoint(); }
    int accepted() const { return m_accepted; }

private:
    LoopbackListener m_listener{64};
    std::vector<int> m_fds;
    std::atomic<int> m_accepted{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Whether a connect has reached the listener. The kernel completes the handshake without accept,
// so a readable listening socket is proof enough. The connection stays in the queue, and a
// negative answer takes the full 200 ms.
bool hasPendingConnection(const LoopbackListener& listener) {
    pollfd p{listener.fd(), POLLIN, 0};
    return poll(&p, 1, 200) == 1;
}

// The failure list stays as a test leaves it: no probe of the failure timer re-enables or counts an endpoint
// while the test looks (its first tick may come within the second of the first failure).
class QuietFailureProbes {
public:
    // The tests declare this object before their manager, so the long period is set when the
    // manager is made and goes back to 1 only after the manager is gone.
    QuietFailureProbes() { ConnectionManager::sm_failurePeriodSeconds = 3600; }
    ~QuietFailureProbes() { ConnectionManager::sm_failurePeriodSeconds = 1; }
    QuietFailureProbes(const QuietFailureProbes&) = delete;
    QuietFailureProbes& operator=(const QuietFailureProbes&) = delete;
};

TEST(ConnectionManager, OneManagerAtATimeAndRestartAfterShutdown) {
    ConnectionManager::sm_done = false; // as in a process that never had a manager
    CapturedLog log;
    {
        ConnectionManager first;
        EXPECT_EQ(ConnectionManager::instance(), &first);
        EXPECT_FALSE(ConnectionManager::sm_done);
        try {
            // The constructor throws, so `second` never exists and its destructor does not run;
            // the check after the handler shows that the failed attempt left the first manager
            // installed.
            ConnectionManager second;
            FAIL() << "a second manager was made";
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), 3072);
            EXPECT_EQ(std::string(e.message()), "Attempting to start second ConnectionManager. Not Allowed.");
        }
        EXPECT_EQ(ConnectionManager::instance(), &first);
    }
    // The inner block ended `first`; its destructor has set sm_done and cleared the instance,
    // which is the state the restart below begins from.
    EXPECT_TRUE(ConnectionManager::sm_done);
    EXPECT_EQ(ConnectionManager::instance(), nullptr);
    ConnectionManager again;
    EXPECT_FALSE(ConnectionManager::sm_done);
    // Exactly one line, from `again`: sm_done was cleared before `first` was made, so that one did
    // not count as a restart.
    EXPECT_EQ(log.linesWith("Attempting to restart the connection manager after it was shutdown.").size(),
              1u);
}

TEST(ConnectionManager, RefusedEndpointFailsOnceThenIsNotAttempted) {
    QuietFailureProbes quiet;
    ConnectionManager manager;
    RefusingPort refusing;
    const Endpoint refused("127.0.0.1", refusing.port());
    // A failed request answers with a null pointer and does not throw; the failure is already on
    // the list when the call returns.
    EXPECT_FALSE(manager.connection(refused, true, 0));
    EXPECT_EQ(manager.getFailureCount(refused), 1);

    // An endpoint on the list is not tried: the listener never sees a connection.
    LoopbackListener listener;
    // This endpoint does accept connections, so a null answer below can only come from the list,
    // not from a failed connect.
    ConnectionManager::addToFailureList(listener.endpoint());
    EXPECT_FALSE(manager.connection(listener.endpoint(), true, 8));
    EXPECT_FALSE(manager.connection("127.0.0.1", listener.port(), false, 8));
    EXPECT_FALSE(hasPendingConnection(listener));
    // Requests turned away because of the list are no new failures: the count is still the 1 set
    // by hand after two of them.
    EXPECT_EQ(manager.getFailureCount(listener.endpoint()), 1);

    manager.resetFailureList();
    EXPECT_EQ(manager.getFailureCount(refused), 0);
    EXPECT_EQ(manager.getFailureCount(listener.endpoint()), 0);
    CountedPointer<Connection> c = manager.connection(listener.endpoint(), false, 8);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->connected());
    EXPECT_TRUE(hasPendingConnection(listener));
}

TEST(ConnectionManager, GivesUpAfterThirtyFailures) {
    QuietFailureProbes quiet;
    CapturedLog log;
    ConnectionManager manager;
    LoopbackListener listener;
    const Endpoint e = listener.endpoint();
    // Counts 1 to 29, one short of giving up; each call answers the new count.
    for (int i = 1; i < 30; ++i)
        EXPECT_EQ(manager.incrementFailureCount(e, true), i);
    // With `add` false only an endpoint already listed is counted; an unknown one answers 0 and is
    // not put on the list.
    EXPECT_EQ(manager.incrementFailureCount(Endpoint("127.0.0.1", 1), false), 0) << "not on the list";
    EXPECT_EQ(manager.getFailureCount(Endpoint("127.0.0.1", 1)), 0);
    EXPECT_FALSE(manager.connection(e, true, 8));
    // The 30th failure takes the endpoint off the list and answers 0, not 30. `add` may be false
    // here because the 29 earlier ones have it listed.
    EXPECT_EQ(manager.incrementFailureCount(e, false), 0);
    EXPECT_EQ(manager.getFailureCount(e), 0);
    EXPECT_TRUE(
        log.contains("Net: From (ConnectionManager::incrementFailureCount): Giving up on 127.0.0.1 (" +
                     std::to_string(e.port) + ") after 30 failures."));
    // Given up: the next call tries again for real.
    EXPECT_TRUE(manager.connection(e, true, 8));
    EXPECT_TRUE(hasPendingConnection(listener));
}

TEST(ConnectionManager, NothingIsListedWithoutAManagerOrWhileShuttingDown) {
    QuietFailureProbes quiet;
    LoopbackListener listener;
    ConnectionManager::addToFailureList(listener.endpoint()); // no manager: nothing happens
    // The manager is made after the call above, so the count of 0 shows that a failure reported
    // without a manager is not kept for a later one.
    ConnectionManager manager;
    EXPECT_EQ(manager.getFailureCount(listener.endpoint()), 0);
    // The flag is set by hand while the manager is still installed, so that it alone keeps the
    // endpoint off the list; it is cleared again before the manager is used further.
    ConnectionManager::sm_done = true;
    ConnectionManager::addToFailureList(listener.endpoint());
    ConnectionManager::sm_done = false;
    EXPECT_EQ(manager.getFailureCount(listener.endpoint()), 0);
}

TEST(ConnectionManager, SharedCacheReusesIdleAndSharesFromTwoBusyOn) {
    AcceptingListener peer;
    ConnectionManager manager;
    const Endpoint e = peer.endpoint();

    CountedPointer<Connection> first = manager.connection(e, true, 8);
    ASSERT_TRUE(first);
    // A shared connection counts twice over: in the endpoint's cache and among the tracked
    // connections. A private one counts in neither.
    EXPECT_EQ(manager.sharedCount(e), 1u);
    EXPECT_EQ(manager.trackedCount(), 1u);
    // Idle: reused.
    EXPECT_EQ(manager.connection(e, true, 8).get(), first.get());

    // Busy: a second connection is opened.
    first->lock();
    CountedPointer<Connection> second = manager.connection(e, true, 8);
    ASSERT_TRUE(second);
    EXPECT_NE(second.get(), first.get());
    EXPECT_EQ(manager.sharedCount(e), 2u);

    // Two cached, both busy: the last of them is shared (its next user waits for its lock).
    second->lock();
    // The call returns although both connections are locked: it hands one out without taking its
    // lock, otherwise this thread would wait here for itself.
    CountedPointer<Connection> third = manager.connection(e, true, 8);
    ASSERT_TRUE(third);
    EXPECT_TRUE(third.get() == first.get() || third.get() == second.get());
    EXPECT_EQ(manager.sharedCount(e), 2u);
    second->unlock();
    first->unlock();

    // Another time-out never shares: a new connection.
    CountedPointer<Connection> slow = manager.connection(e, true, 20);
    ASSERT_TRUE(slow);
    EXPECT_NE(slow.get(), first.get());
    EXPECT_NE(slow.get(), second.get());
    EXPECT_EQ(slow->getTimeout(), 20);
    EXPECT_EQ(manager.sharedCount(e), 3u);

    // Removal takes the connection out of both places, so the cache and the tracked count each
    // fall from 3 to 2.
    manager.removeConnection(slow);
    EXPECT_EQ(manager.sharedCount(e), 2u);
    EXPECT_EQ(manager.trackedCount(), 2u);
}

TEST(ConnectionManager, ReturnedConnectionIsReusedOncePrivately) {
    AcceptingListener peer;
    ConnectionManager manager;
    const Endpoint e = peer.endpoint();
    // A private connection belongs to its caller: the manager neither caches nor tracks it until
    // it is handed back.
    CountedPointer<Connection> mine = manager.connection(e, false, 8);
    ASSERT_TRUE(mine);
    EXPECT_EQ(manager.sharedCount(e), 0u);
    EXPECT_EQ(manager.trackedCount(), 0u);

    // Handing back with no handler and not as server-side puts it among the returned connections,
    // which are kept apart from the shared cache.
    manager.add(mine, nullptr, false);
    EXPECT_EQ(manager.returnedCount(e), 1u);
    EXPECT_EQ(manager.trackedCount(), 0u);
    // The two requests that must not match come first, since the matching one takes the connection
    // out of the cache. `mine` holds the object throughout, so no new connection can have its
    // address and spoil the comparisons.
    EXPECT_NE(manager.connection(e, true, 8).get(), mine.get()) << "a shared request never takes it";
    EXPECT_EQ(manager.connection(e, false, 5).get() == mine.get(), false) << "another time-out";
    EXPECT_EQ(manager.connection(e, false, 8).get(), mine.get());
    EXPECT_EQ(manager.returnedCount(e), 0u);
    EXPECT_NE(manager.connection(e, false, 8).get(), mine.get());
}

// Serves "Echo"/"say" on server-side connections until the peer leaves or the manager shuts down.
std::atomic<int> g_connectionManagerServed{0};
// The wait is cut into short slices so that the loop looks at valid() and sm_done again even when
// the peer is silent. No further message, or an IException from a broken connection, ends the
// serving quietly.
void echoServerWorker(CountedPointer<Connection> connection, ConnectionManager::ServeCallback) {
    try {
        while (connection->valid() && !ConnectionManager::sm_done) {
            if (!connection->waitForData(0, 100000))
                continue;
            Request r(connection.get());
            if (!r.getNextMessage())
                return;
            std::string text;
            r >> text;
            // The same Request carries the reply: the text has been read out, and the reset clears
            // it before the answer is written.
            r.reset();
            r << "served: " + text;
            r.respond();
            ++g_connectionManagerServed;
        }
    } catch (const IException&) {
    }
}

TEST(ConnectionManager, ClientTurnedServerSideServesThePeerOnTheSameSocket) {
    LoopbackListener listener;
    ConnectionManager manager;
    // The worker must be in place before transformToServer, which sets the connection to be
    // served; the one it replaces is put back at the end.
    const ConnectionManager::ServerWorker previous =
        ConnectionManager::installServerWorker(&echoServerWorker);
    CountedPointer<Connection> client = manager.connection(listener.endpoint(), true, 8);
    ASSERT_TRUE(client);
    const int peerFd = listener.accept();
    ASSERT_GE(peerFd, 0);
    // Noted before the change, because afterwards `client` is no longer valid and its socket
    // belongs to the new object.
    const int socketBefore = client->sock().descriptor();

    CountedPointer<Connection> server = manager.transformToServer(client);
    ASSERT_TRUE(server);
    EXPECT_TRUE(server->server());
    EXPECT_EQ(server->sock().descriptor(), socketBefore);
    EXPECT_FALSE(client->valid());
    EXPECT_EQ(manager.sharedCount(listener.endpoint()), 0u);
    EXPECT_EQ(server->address().port, listener.port());

    // The peer that accepted now sends a request on its side of the same socket.
    CountedPointer<Connection> peer(new Connection(ISocket(peerFd), false, Endpoint::empty, Endpoint::empty));
    Request r("Echo", "say", peer.get());
    r << std::string("hello");
    // The request goes out over the accepted socket, the worker on the other end reads "hello",
    // and the reply "served: hello" is read from the same Request.
    r.invoke(true, true);
    std::string answer;
    r >> answer;
    EXPECT_EQ(answer, "served: hello");

    // Three refusals follow: a connection that is server-side already, a null pointer, and a
    // client connection asked to become client-side.
    try {
        manager.transformToServer(server);
        FAIL() << "a server-side connection was turned server-side again";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), 3079);
        EXPECT_EQ(std::string(e.message()), "ConnectionManager::transformToServer failed");
    }
    try {
        manager.transformToServer(CountedPointer<Connection>());
        FAIL();
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), 3079);
    }
    try {
        manager.transformToClient(peer);
        FAIL() << "a client connection was turned client-side";
    } catch (const IException& e) {
        EXPECT_EQ(std::string(e.message()), "ConnectionManager::transformToClient failed");
    }
    // Closing the peer's side ends the worker's loop, which would otherwise keep waiting for a
    // next request.
    peer->disconnect();
    ConnectionManager::installServerWorker(previous);
}

TEST(ConnectionManager, ServerSideTurnedClientKeepsTheSocket) {
    LoopbackListener listener;
    ConnectionManager manager;
    // Made directly, not through the manager, so it is just the far end of the socket and appears
    // in no cache.
    CountedPointer<Connection> outgoing(new Connection(listener.endpoint(), 8));
    const int fd = listener.accept();
    ASSERT_GE(fd, 0);
    CountedPointer<Connection> accepted(new Connection(ISocket(fd), true, Endpoint::empty, Endpoint::empty));
    CountedPointer<Connection> client = manager.transformToClient(accepted);
    ASSERT_TRUE(client);
    EXPECT_FALSE(client->server());
    // The socket was accepted, so the address at its far end is the port the peer connected from,
    // where nothing listens for a new connect.
    EXPECT_FALSE(client->enableReconnect());
    EXPECT_EQ(client->sock().descriptor(), fd);
    EXPECT_EQ(client->address(), accepted->address());
    EXPECT_FALSE(accepted->valid());
    // Bytes sent through the new object arrive at the original far end, which shows the socket
    // survived the change open.
    client->sendData("ab", 2);
    char back[2] = {};
    outgoing->readData(back, 2);
    EXPECT_EQ(std::string(back, 2), "ab");
}

TEST(ConnectionManager, ManyThreadsShareTheCacheAndTheFailureList) {
    QuietFailureProbes quiet;
    AcceptingListener peer;
    RefusingPort refusing;
    ConnectionManager manager;
    const Endpoint good = peer.endpoint();
    const Endpoint bad("127.0.0.1", refusing.port());
    std::atomic<int> connected{0};
    std::vector<std::thread> threads;
    // Each of 16 threads makes 20 requests for the good endpoint, mixed with failures and removals
    // so that the cache and the list change under the others.
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                CountedPointer<Connection> c = manager.connection(good, true, 8);
                if (c) {
                    // Another thread may have been given the same connection; the lock waits for
                    // it and makes this one look busy to further requests.
                    ConnectionLock hold(c);
                    ++connected;
                }
                // Each thread asks for the bad endpoint five times. Once its own attempt has
                // failed it finds the endpoint listed, so a thread adds at most one failure and
                // all 16 stay well below the 30 that would clear the count.
                if ((t + i) % 4 == 0)
                    manager.connection(bad, true, 0);
                // True for i = 0, 7 and 14, so each thread reports its own port three times. No
                // other thread uses that port, which makes the count of 3 below exact.
                if (i % 7 == 0)
                    ConnectionManager::addToFailureList(
                        Endpoint("127.0.0.1", static_cast<unsigned short>(t + 1)));
                // Others may be using this connection at the moment it leaves the cache; `c` still
                // refers to it here.
                if (c && i % 5 == 0)
                    manager.removeConnection(c);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(connected, 16 * 20);
    EXPECT_GE(manager.getFailureCount(bad), 1);
    EXPECT_LE(manager.getFailureCount(bad), 29);
    for (int t = 0; t < 16; ++t)
        EXPECT_EQ(manager.getFailureCount(Endpoint("127.0.0.1", static_cast<unsigned short>(t + 1))), 3);
    // An upper bound only: each request opens at most one connection, and reuse makes it fewer.
    EXPECT_LE(peer.accepted(), 16 * 20);
}

TEST(ConnectionManager, NoDescriptorsLeftFailsNoEndpoint) {
    QuietFailureProbes quiet;
    LoopbackListener listener;
    ConnectionManager manager;
    const Endpoint e = listener.endpoint();
    // Using up the descriptors would cripple the test process, so it happens in a forked child.
    // Its gtest failures would go unseen, hence the exit codes 10 to 13, one for each step that
    // can fail.
    const int status = sockettest::runInForkedChild([&] {
        // A limit of 64 keeps the loop below short; it ends with the child.
        rlimit limit{64, 64};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 10;
        // Takes each free descriptor number until dup fails, so that the manager cannot open a
        // socket afterwards.
        while (dup(0) >= 0) {
        }
        if (manager.connection(e, false, 8))
            return 11;
        if (manager.connection(e, true, 0))
            return 12;
        // Both requests failed, yet the listener is not to blame: its count must still be 0.
        return manager.getFailureCount(e) == 0 ? 0 : 13;
    });
    EXPECT_EQ(status, 0);
}

// A connection's serve handler (given to add) serves it in every mode: a worker of its own ("MaxThreads" -1
// and 0) and pooled serving (2), where each readable batch starts a worker that must call it again. The
// handler answers each byte in capitals; "q" closes the connection; "d" declines it without closing, after
// which it is served no more.
std::atomic<int> g_serveHandlerCalls{0};
// Reads one byte a call, so the number of calls equals the bytes taken. True asks to be called for
// the next byte, false ends the serving. Only lower-case letters make sense: 'k' (107) gives 107 -
// 97 + 65 = 75, 'K'.
bool capitalsHandler(Connection* connection) {
    ++g_serveHandlerCalls;
    char c = 0;
    connection->readData(&c, 1);
    if (c == 'q') {
        connection->disconnect();
        return false;
    }
    if (c == 'd')
        return false;
    const char answer = static_cast<char>(c - 'a' + 'A');
    connection->sendData(&answer, 1);
    return true;
}

// The listener takes a plain function, which can carry no manager of its own, so the installed one
// is looked up for each accepted connection.
void acceptWithCapitalsHandler(CountedPointer<Connection> connection) {
    if (ConnectionManager* manager = ConnectionManager::instance())
        manager->add(connection, &capitalsHandler, true);
}

class ServeHandlerTest : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override {
        // Without a general server worker, only the handler given to add can answer the bytes.
        m_worker = ConnectionManager::installServerWorker(nullptr);
        // The thread limits are set before the manager is made, and TearDown ends the manager
        // before it gives them back, as ServingThreads requires.
        m_threads.emplace(GetParam());
        m_manager = std::make_unique<ConnectionManager>();
        ASSERT_EQ(m_manager->pooled(), GetParam() > 0);
        // Port 0 lets the system choose; the tests later connect to m_endpoint, so it must hold
        // the chosen port once the socket is made.
        m_endpoint = Endpoint("127.0.0.1", 0);
        ISocket s = ListenerBase::createListenerSocket(m_endpoint, ASocket::kStream);
        ASSERT_TRUE(s.valid());
        m_manager->addListener(m_endpoint, s, "capitals", false, true, &acceptWithCapitalsHandler);
        // The counter is shared by all cases in the process, and the tests compare exact numbers
        // of calls.
        g_serveHandlerCalls = 0;
    }
    void TearDown() override {
        m_manager.reset();
        m_threads.reset();
        ConnectionManager::installServerWorker(m_worker);
    }
    // Sends one byte; the byte answered, or 0 when the server closed the connection instead.
    static char ask(Connection& client, char c) {
        client.sendData(&c, 1);
        // '?' marks a server that stayed silent, so a failed comparison tells it apart from a
        // closed connection, which gives 0.
        if (!client.waitForData(8, 0))
            return '?';
        char answer = 0;
        // A closed connection also counts as readable. Peeking finds the end without taking
        // anything; the read below then removes the byte just seen.
        if (client.peekData(&answer, 1) <= 0)
            return 0;
        client.readData(&answer, 1);
        return answer;
    }

    ConnectionManager::ServerWorker m_worker = nullptr;
    // Optional, since it needs the test's parameter in SetUp and must end at a chosen point in
    // TearDown.
    std::optional<sockettest::ServingThreads> m_threads;
    std::unique_ptr<ConnectionManager> m_manager;
    Endpoint m_endpoint;
};

TEST_P(ServeHandlerTest, HandlerServesEveryBatchUntilItEndsTheConnection) {
    Connection client(m_endpoint, 8);
    ASSERT_TRUE(client.connected());
    // Several batches on one connection: a pooled connection is watched again after each.
    for (const char c : std::string("abcxyz"))
        EXPECT_EQ(ask(client, c), static_cast<char>(c - 'a' + 'A')) << c;
    EXPECT_EQ(ask(client, 'q'), 0);
    // Six letters and the "q" make seven calls, one for each byte and none for the closed
    // connection.
    EXPECT_EQ(g_serveHandlerCalls, 7);

    // A second connection at once, while nothing else is waiting.
    Connection other(m_endpoint, 8);
    ASSERT_TRUE(other.connected());
    EXPECT_EQ(ask(other, 'k'), 'K');
}

TEST_P(ServeHandlerTest, DeclinedConnectionIsServedNoMore) {
    Connection client(m_endpoint, 8);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(ask(client, 'a'), 'A');
    const char declined = 'd';
    // Sent without ask(), which would wait its full time for an answer that never comes.
    client.sendData(&declined, 1);
    const char more = 'e';
    client.sendData(&more, 1);
    // The handler took the "d"; the "e" stays unread and unanswered.
    EXPECT_FALSE(client.waitForData(0, 300000));
    // One call for "a" and one for "d". The wait above also shows the connection was left open, as
    // a closed one would have been readable.
    EXPECT_EQ(g_serveHandlerCalls, 2);
    // Other connections are still served.
    Connection other(m_endpoint, 8);
    ASSERT_TRUE(other.connected());
    EXPECT_EQ(ask(other, 'b'), 'B');
}

INSTANTIATE_TEST_SUITE_P(Modes, ServeHandlerTest, ::testing::Values(-1, 0, 2),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             // Test names may hold only letters, digits and underscores, so -1
                             // gets a word of its own while 0 and 2 become "MaxThreads0" and
                             // "MaxThreads2".
                             return info.param < 0 ? std::string("MaxThreadsUnset")
                                                   : "MaxThreads" + std::to_string(info.param);
                         });

} // namespace connectionmanagertest
