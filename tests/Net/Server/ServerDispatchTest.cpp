// Serving requests over TCP on 127.0.0.1: accepted connections registered with the connection manager are
// served by ConnectionWork and dispatched by DispatchWork to a test interface: the built-in "ping", unknown
// interfaces and commands, exceptions of the interface, asynchronous commands on the interface's policy
// (some commands, or every command of an interface), throttled and blacklisted replies, statistics, foreign
// bytes, and peers refused by the interface.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Net/Client/IClient.h"
#include "Net/Server/DispatchWork.h"
#include "Net/Server/Interface.h"
#include "Net/SocketTestSupport.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/System/ITime.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Values/VDictionary.h"

namespace serverdispatchtest {

using sockettest::AcceptIntoManager;
using sockettest::LoopbackListener;
using Clock = std::chrono::steady_clock;

// "Test": echo, throwing, an asynchronous command, throttled and blacklisted replies.
class TestInterface : public Interface {
public:
    // Mode 2 sends just the commands in asyncCommands() to the policy: "slow" leaves the
    // connection's worker while "echo" stays on it, which the thread ids recorded in dispatch()
    // make visible.
    TestInterface() : Interface("Test") {
        asyncMode(2);
        asyncCommands().insert("slow");
    }
    // Knows no command; the commands are served by the overload with a DispatchResult, which can
    // also ask for a delay or a blacklisting.
    bool dispatch(Request&) override { return false; }
    // The outcome picks the client's answer: true sends what was written into r, false becomes
    // error 3075, and an exception becomes an error reply.
    bool dispatch(Request& r, DispatchResult& result) override {
        const std::string command(r.command());
        {
            // "slow" and "echo" run on different threads and threadOf() reads from the test's
            // thread, so the map is touched under the lock. The block ends before the command is
            // served, so a throw does not happen with the lock held.
            std::lock_guard<std::mutex> hold(m_mutex);
            threads[command] = std::this_thread::get_id();
        }
        if (command == "echo" || command == "slow" || command == "throttle" || command == "blacklist") {
            std::string text;
            r >> text;
            // The reply is held back for about three seconds; ThrottledAndBlacklistedReplies
            // measures the delay on the client's side.
            if (command == "throttle")
                result.throttle = 3;
            // The text is still written below, yet the client gets no answer and its call ends in
            // an exception.
            if (command == "blacklist")
                result.blacklist = true;
            // The same Request carries the argument in and the reply out, so the text has to be
            // read before reset(). A one-way request is left as it is.
            if (r.replyExpected()) {
                r.reset();
                r << text;
            }
            return true;
        }
        // An IException keeps its code and message on the way to the client, which sees 3072 and
        // "refused by the test".
        if (command == "refuse")
            throw IException(static_cast<IException::Code>(3072), "refused by the test");
        // Something other than an IException: the client gets code 1 and "Unknown exception on
        // server", without the 42.
        if (command == "crash")
            throw 42;
        return false;
    }
    // Gives the thread of the latest call of that command. For a command not dispatched yet,
    // operator[] inserts and returns a default id, which equals no running thread's id.
    std::thread::id threadOf(const std::string& command) {
        std::lock_guard<std::mutex> hold(m_mutex);
        return threads[command];
    }

private:
    // Guards `threads`, which the serving threads write and the test's thread reads.
    std::mutex m_mutex;
    std::map<std::string, std::thread::id> threads;
};

// "Private": serves no peer.
class PrivateInterface : public Interface {
public:
    PrivateInterface() : Interface("Private") {}
    // Would answer any command, so a reply of "secret" would show that a refused peer had reached
    // the interface.
    bool dispatch(Request& r) override {
        r.reset();
        r << std::string("secret");
        return true;
    }
    // With false the request does not get to dispatch(): the client is told 3074, as for an
    // interface that does not exist, and the server logs the refusal.
    bool allowPeer(const Endpoint&, bool) const override { return false; }
};

// "Everything": every command runs on the interface's policy (asynchronous mode 1).
class EverythingAsyncInterface : public Interface {
public:
    EverythingAsyncInterface() : Interface("Everything") { asyncMode(1); }
    // The thread is recorded before the command is looked at, so refused and unknown commands
    // count too: five requests leave five ids.
    bool dispatch(Request& r) override {
        const std::string command(r.command());
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_threads.push_back(std::this_thread::get_id());
        }
        if (command == "echo") {
            std::string text;
            r >> text;
            if (r.replyExpected()) {
                r.reset();
                // The suffix tells this reply from the plain echo of "Test": "now" comes back as
                // "now later".
                r << text + " later";
            }
            return true;
        }
        if (command == "refuse")
            throw IException(static_cast<IException::Code>(3072), "refused later");
        return false;
    }
    // Returns a copy made under the lock, so the test can poll the list while requests are still
    // adding to it.
    std::vector<std::thread::id> threads() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_threads;
    }

private:
    std::mutex m_mutex;
    std::vector<std::thread::id> m_threads;
};

// The policy named after "Everything", counting what it is given.
class CountingEverythingPolicy : public ThreadFree {
public:
    CountingEverythingPolicy() : ThreadFree("Everything", QX::Thread::kPriorityNormal) {}
    // Counts before handing the work on. A request whose reply has arrived is therefore already in
    // submitted(), and the test needs no wait before comparing.
    void submit(Work* work) override {
        ++m_submitted;
        ThreadFree::submit(work);
    }
    int submitted() const { return m_submitted.load(); }

private:
    std::atomic<int> m_submitted{0};
};

// Declared ahead because SetUp() needs it; the definition stands further down.
size_t threadCount();

// Every case runs with a thread per connection ("MaxThreads" -1) and with pooled serving ("MaxThreads" 4:
// a connection monitor and four pool threads).
class ServerDispatchTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ConnectionManager::installServerWorker(nullptr);
        // Taken before the serving threads and the manager exist, so that
        // ShutdownReturnsThreadsToTheBaseline can tell whether all of them are gone.
        m_baseline = threadCount();
        // Has to come before the manager is made: the parameter, -1 or 4, decides how it serves,
        // which the check of pooled() confirms.
        m_threads.emplace(GetParam());
        m_manager = std::make_unique<ConnectionManager>();
        ASSERT_EQ(m_manager->pooled(), GetParam() > 0);
        // The registry keeps the interface from addInterface() on; m_test is a borrowed pointer
        // for asking it about threads and must not be deleted here.
        m_test = new TestInterface;
        ConnectionManager::addInterface(m_test);
        ConnectionManager::addInterface(new PrivateInterface);
        // Works on a reference to the manager, so it has to be gone before the manager is;
        // TearDown() resets it first.
        m_server = std::make_unique<AcceptIntoManager>(*m_manager);
        m_client = CountedPointer<Connection>(new Connection(m_server->endpoint(), 8));
        ASSERT_TRUE(m_client->connected());
    }
    // Takes things down in the reverse order of SetUp(). It also runs after a failed assertion in
    // SetUp(), hence the check of m_client, and after the shutdown case, which has already reset
    // the server and the manager; resetting an empty pointer does nothing.
    void TearDown() override {
        if (m_client)
            m_client->disconnect();
        m_server.reset();
        m_manager.reset();
        m_threads.reset();
    }

    // One two-way call on the fixture's connection. An error reply leaves here as an IException,
    // which expectError() relies on; the timeout is a parameter so that a call expected to stay
    // unanswered need not wait the full 8.
    std::string call(const char* iface, const char* command, const std::string& text, int timeout = 8) {
        Request r(iface, command, m_client.get());
        r.timeout(timeout);
        r << text;
        r.invoke(true, true);
        std::string back;
        r >> back;
        return back;
    }
    // An ordinary answer counts as a failure as well. ADD_FAILURE() records it and returns, so the
    // caller's remaining checks still run.
    void expectError(const char* iface, const char* command, int code, const std::string& message) {
        try {
            call(iface, command, "x");
            ADD_FAILURE() << iface << "::" << command << " answered";
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), code) << iface << "::" << command;
            EXPECT_EQ(std::string(e.message()), message) << iface << "::" << command;
        }
    }
    // The first argument of invoke() asks for no reply, so nothing is read here; silent() checks
    // afterwards that the server sent nothing.
    void sendOneWay(const char* iface, const char* command) {
        Request r(iface, command, m_client.get());
        r << std::string("x");
        r.invoke(false, true);
    }
    // Nothing arrives within half a second.
    bool silent() { return !m_client->waitForData(0, 500000); }

    size_t m_baseline = 0;
    std::optional<sockettest::ServingThreads> m_threads;
    std::unique_ptr<ConnectionManager> m_manager;
    // Borrowed from the interface registry, see SetUp().
    TestInterface* m_test = nullptr;
    std::unique_ptr<AcceptIntoManager> m_server;
    CountedPointer<Connection> m_client;
};

// TestInterface has no "ping" branch and would answer 3075, so a successful ping shows that the
// server handles the command before the interface sees it.
TEST_P(ServerDispatchTest, PingAnswersForEveryInterface) {
    NetApp::shutdown();
    NetApp::resetSettings();
    ConnectionManager* manager = m_manager.get();
    // The shutdown above must not have displaced the manager made in SetUp(), since the ping is
    // served through it.
    ASSERT_EQ(ConnectionManager::instance(), manager);
    NetApp::sm_ready = true; // networking counts as started; the manager of this test serves
    IClient client("Test");
    client.useSpecificEndpoint(m_server->endpoint());
    ITime before;
    // Preset to 5, far before the present, so the lower bound holds only if ping() stored the
    // server's time here.
    ITime when(5);
    EXPECT_TRUE(client.ping(when, IVariant("payload")));
    EXPECT_GE(when.seconds(), before.seconds());
    EXPECT_LE(when.seconds(), ITime().seconds());
    NetApp::sm_ready = false;

    // One-way: nothing comes back. Two-way without a payload: the payload read fails, 3076.
    sendOneWay("Test", "ping");
    EXPECT_TRUE(silent());
    Request r("Test", "ping", m_client.get());
    try {
        r.invoke(true, true);
        FAIL() << "a ping without a payload was answered";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), 3076);
    }
}

// Each failure goes over the same connection as the successful calls, so the last echo also proves
// that errors, even a foreign exception, do not end it.
TEST_P(ServerDispatchTest, NotFoundAndExceptions) {
    EXPECT_EQ(call("Test", "echo", "hello"), "hello");
    expectError("Nope", "anything", 3074, "Nope::anything not found");
    expectError("Test", "nope", 3075, "Test::nope not found");
    expectError("Test", "refuse", 3072, "refused by the test");
    expectError("Test", "crash", 1, "Unknown exception on server");
    // The same failures sent one-way must stay unanswered: a stray error reply would be taken for
    // the answer to the next call.
    sendOneWay("Nope", "anything");
    sendOneWay("Test", "nope");
    sendOneWay("Test", "crash");
    EXPECT_TRUE(silent());
    EXPECT_EQ(call("Test", "echo", "still served"), "still served");

    // The dispatches above have filled the statistics; the check looks for the names in their
    // printed form and leaves the figures alone.
    VDictionary metrics;
    DispatchWork::Metrics(metrics);
    QXString<char> text;
    metrics.toString(text, 0);
    const std::string shown(text);
    EXPECT_NE(shown.find("Test"), std::string::npos) << shown;
    EXPECT_NE(shown.find("echo"), std::string::npos) << shown;
}

TEST_P(ServerDispatchTest, AsynchronousCommandsRunOnTheInterfacesPolicy) {
    EXPECT_EQ(call("Test", "echo", "a"), "a");
    EXPECT_EQ(call("Test", "slow", "b"), "b");
    EXPECT_EQ(call("Test", "echo", "c"), "c");
    EXPECT_NE(m_test->threadOf("slow"), m_test->threadOf("echo"));
    // A default id means "slow" was not recorded. Without this check the comparison above would
    // pass in that case too.
    EXPECT_NE(m_test->threadOf("slow"), std::thread::id());
}

// Mode 1: every request to the interface is dispatched on its policy, answered and refused as on the
// connection's worker; a command it does not know gets 3075; one-way requests go there too, unanswered.
TEST_P(ServerDispatchTest, EveryCommandOfAnInterfaceInModeOneRunsOnItsPolicy) {
    auto* policy = new CountingEverythingPolicy; // registers itself
    // Holds the policy until the case ends, past ClearPolicy() below, so `policy` stays usable
    // throughout.
    CountedPointer<ThreadPolicy> registered(policy);
    auto* everything = new EverythingAsyncInterface;
    ConnectionManager::addInterface(everything);
    EXPECT_EQ(call("Test", "echo", "here"), "here"); // mode 2, not an async command: the connection's worker
    EXPECT_EQ(call("Everything", "echo", "now"), "now later");
    expectError("Everything", "refuse", 3072, "refused later");
    expectError("Everything", "nope", 3075, "Everything::nope not found");
    // "echo", "refuse" and "nope" make three; the call to "Test" before them is not counted.
    EXPECT_EQ(policy->submitted(), 3);
    sendOneWay("Everything", "echo");
    EXPECT_TRUE(silent());
    EXPECT_EQ(call("Everything", "echo", "again"), "again later");
    // The one-way request and "again" bring three to five. Both use one connection, so the one-way
    // request was submitted before "again" was answered, though it may not have run yet.
    EXPECT_EQ(policy->submitted(), 5);
    // The one-way request's thread may still be on its way.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline && everything->threads().size() < 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::vector<std::thread::id> threads = everything->threads();
    ASSERT_EQ(threads.size(), 5u);
    // The worker's id comes from the "here" call to "Test" above, which stayed on the connection's
    // worker.
    for (const std::thread::id& id : threads)
        EXPECT_NE(id, m_test->threadOf("echo")) << "dispatched on the connection's worker";
    // TearDown() leaves the registry and the policies alone, so the case removes both itself.
    // `everything` must not be used after this line, as the returned pointer may be the last to
    // hold it.
    EXPECT_EQ(ConnectionManager::removeInterface("Everything").get(), everything);
    ThreadManager::ClearPolicy("Everything");
}

TEST_P(ServerDispatchTest, ThrottledAndBlacklistedReplies) {
    const auto start = Clock::now();
    EXPECT_EQ(call("Test", "throttle", "late"), "late");
    const double waited = std::chrono::duration<double>(Clock::now() - start).count();
    // Slightly under the 3 seconds of the throttle, to allow for timer rounding; the upper bound
    // is the call's own timeout of 8.
    EXPECT_GE(waited, 2.9);
    EXPECT_LT(waited, 8.0);
    try {
        // Timeout 1 instead of the default 8, because the call is expected to run until it gives
        // up.
        call("Test", "blacklist", "never", 1);
        FAIL() << "a blacklisted request was answered";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), 3106);
    }
}

TEST_P(ServerDispatchTest, RefusedPeersAndForeignBytes) {
    CapturedLog log;
    expectError("Private", "read", 3074, "Private::read not found");
    // The client cannot tell a refusal from a missing interface, so the log is the one place that
    // shows it; exactly one line is expected.
    EXPECT_EQ(log.linesWith("Refusing Private::read from 127.0.0.1").size(), 1u);

    // A client that speaks another protocol is disconnected; the next client is served.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(m_server->endpoint().port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const char foreign[] = "GET / HTTP/1.0\r\n\r\n";
    // sizeof counts the terminating zero of the literal, which is not sent.
    ASSERT_EQ(send(fd, foreign, sizeof foreign - 1, 0), static_cast<ssize_t>(sizeof foreign - 1));
    pollfd p{fd, POLLIN, 0};
    // Waits up to ten seconds for the close, so a server that kept the connection open fails the
    // case here instead of blocking recv() forever.
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    char byte = 0;
    // 0 is an orderly close and -1 a reset, which TCP may send when a socket is closed with unread
    // bytes; both mean the server hung up.
    EXPECT_LE(recv(fd, &byte, 1, 0), 0) << "the server closed the connection";
    close(fd);
    CountedPointer<Connection> next(new Connection(m_server->endpoint(), 8));
    Request r("Test", "echo", next.get());
    r << std::string("next");
    r.invoke(true, true);
    std::string back;
    r >> back;
    EXPECT_EQ(back, "next");
}

// Requests sent together are all answered, in order, whether the worker stays with the connection or serves
// the ones already waiting before handing it back; foreign bytes right behind a request close the connection
// after that request's reply.
TEST_P(ServerDispatchTest, RequestsSentTogetherAreAnsweredInOrder) {
    const std::vector<std::string> texts = {"one", "two", "three", "four"};
    ByteString together;
    for (const std::string& text : texts) {
        // Made without a connection: it serves to build the bytes of one message, which are
        // collected and sent by hand.
        Request r("Test", "echo");
        r << text;
        r.makeHeaderFinal(true);
        together += r.buffer().m_buffer;
    }
    const char foreign[] = "GET / HTTP/1.0\r\n\r\n";
    together.append(reinterpret_cast<const unsigned char*>(foreign), sizeof foreign - 1);
    // One send for the four requests and the foreign bytes, so later requests can already be
    // waiting while the first is served.
    m_client->sendData(reinterpret_cast<const char*>(together.data()),
                       static_cast<unsigned>(together.size()));
    for (const std::string& text : texts) {
        ASSERT_TRUE(m_client->waitForData(8, 0)) << text;
        // A Request on the connection reads one message per getNextMessage(), so each pass takes
        // one reply and compares it with the text at the same position.
        Request reply(m_client.get());
        ASSERT_TRUE(reply.getNextMessage()) << text;
        std::string back;
        reply >> back;
        EXPECT_EQ(back, text);
    }
    // A closed connection also counts as readable, so this wait ends at the close; the peek then
    // returns 0 for end of stream, where a further reply would give 1.
    ASSERT_TRUE(m_client->waitForData(8, 0));
    char byte = 0;
    EXPECT_EQ(m_client->peekData(&byte, 1), 0) << "the server closed the connection after the last reply";
}

// Linux keeps one directory per thread of the process under /proc/self/task, so the number of
// entries is the number of threads.
size_t threadCount() {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++n;
    }
    return n;
}

TEST_P(ServerDispatchTest, PeerClosingMidMessageEndsItsWorker) {
    EXPECT_EQ(call("Test", "echo", "warm"), "warm"); // the fixture's client has its worker
    // Taken after the "warm" call, so a worker serving the fixture's client is part of the
    // baseline and not mistaken for a leftover.
    const size_t baseline = threadCount();
    const size_t trackedBefore = m_manager->trackedCount();
    {
        CountedPointer<Connection> peer(new Connection(m_server->endpoint(), 8));
        Request r("Test", "echo", peer.get());
        r << std::string(1000, 'x');
        r.makeHeaderFinal(true);
        const ByteString& bytes = r.buffer().m_buffer;
        // The message is over 1000 bytes, so half of it holds the whole header but cuts the text
        // short: the server knows how much should follow and meets the end of the stream instead.
        peer->sendData(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size() / 2));
        peer->disconnect();
    }
    // The connection is registered (the accepting thread may still be on its way; the worker may also be
    // done already), then the worker reads half a message, fails, ends and hands the connection back, and the
    // manager drops it.
    const auto registered = Clock::now() + std::chrono::seconds(2);
    // Without this wait the loop below could find the old counts and finish before the connection
    // was even accepted. Running out of time here is no failure.
    while (Clock::now() < registered && m_manager->trackedCount() == trackedBefore)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && (m_manager->trackedCount() > trackedBefore || threadCount() > baseline))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_manager->trackedCount(), trackedBefore);
    // At most, not equal: other threads may have ended in the meantime.
    EXPECT_LE(threadCount(), baseline);
    EXPECT_EQ(call("Test", "echo", "after"), "after");
}

TEST_P(ServerDispatchTest, ShutdownReturnsThreadsToTheBaseline) {
    EXPECT_EQ(call("Test", "echo", "one"), "one");
    CountedPointer<Connection> second(new Connection(m_server->endpoint(), 8));
    Request r("Test", "echo", second.get());
    r << std::string("two");
    r.invoke(true, true);
    second->disconnect();
    m_client->disconnect();
    m_server.reset();
    m_manager.reset();
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // Threads may take a moment to end after the manager is gone, so the count is polled until it
    // is back or 20 seconds have passed.
    while (Clock::now() < deadline && threadCount() > m_baseline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LE(threadCount(), m_baseline);
}

INSTANTIATE_TEST_SUITE_P(Serving, ServerDispatchTest, ::testing::Values(-1, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Names the runs by mode: 4 gives "Pooled" and -1
                             // "ThreadPerConnection", as in
                             // Serving/ServerDispatchTest.NotFoundAndExceptions/Pooled.
                             return info.param > 0 ? std::string("Pooled")
                                                   : std::string("ThreadPerConnection");
                         });

TEST(InterfaceRegistry, AddFindReplaceRemove) {
    class Named : public Interface {
    public:
        explicit Named(const char* name) : Interface(name) {}
        bool dispatch(Request&) override { return false; }
    };
    // The registry is shared by the whole process and may still hold interfaces of earlier cases,
    // which would upset the list of names below.
    ConnectionManager::clearInterfaceRegistry();
    Named* first = new Named("Reg");
    Named* second = new Named("Reg");
    // A null interface is ignored; it adds no entry to the names checked below.
    ConnectionManager::addInterface(nullptr);
    ConnectionManager::addInterface(first);
    EXPECT_EQ(ConnectionManager::findInterface("Reg").get(), first);
    ConnectionManager::addInterface(second); // releases the first
    EXPECT_EQ(ConnectionManager::findInterface("Reg").get(), second);
    EXPECT_FALSE(ConnectionManager::findDefaultInterface());
    // The list records each registration, not the current contents: replacing "Reg" leaves two
    // entries, and removing it below takes none away.
    EXPECT_EQ(ConnectionManager::registeredInterfaceNames(), (std::vector<QXString<char>>{"Reg", "Reg"}));
    EXPECT_EQ(ConnectionManager::removeInterface("Reg").get(), second);
    EXPECT_FALSE(ConnectionManager::findInterface("Reg"));
    // Removing a name that is no longer there gives an empty pointer.
    EXPECT_FALSE(ConnectionManager::removeInterface("Reg"));
    EXPECT_EQ(ConnectionManager::registeredInterfaceNames().size(), 2u);
    ConnectionManager::clearInterfaceRegistry();
}

} // namespace serverdispatchtest
