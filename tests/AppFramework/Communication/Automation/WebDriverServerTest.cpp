// The WebDriver server over real sockets: a client of the test and curl on 127.0.0.1, the listener on port 0
// with the connection manager's own workers serving it, the main thread's part run by draining the
// thread-message queue in the test.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Communication/Automation/WebDriver.h"
#include "AppFramework/Communication/RemoteControl.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "TestSupport/HttpTestClient.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RecordingShell.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/Threads.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/IThreadMessage.h"

namespace webdriverservertest {

using testsupport::HttpTestClient;

const std::string kNewSessionBody = "{\n    \"sessionId\": \"1\",\n    \"status\": 0,\n    \"value\": {}\n}";

std::string post(const std::string& path, const std::string& body) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// Commands of the test: a session request is answered with its path joined by "|"; a main-thread command
// hands its parameter back to a waiting request.
class FakeCommands : public IWebDriverCommands {
public:
    bool handleSessionRequest(WebDriver& driver, Connection* connection,
                              const std::vector<QXString<char>>& pieces,
                              WebDriver::HttpRequest& request) override {
        std::string joined;
        for (const QXString<char>& p : pieces)
            joined += std::string(p) + "|";
        driver.sendHttpResponse(connection, QXString<char>((joined + std::string(request.body)).c_str()),
                                "200 OK");
        return true;
    }
    bool runCommand(WebDriver& driver, const QXString<char>* command, const IVariant& parameter) override {
        ++commands;
        if (command == driver.m_executekex)
            driver.setReturnAndSignal(parameter, driver.runningRequest());
        return true;
    }
    std::atomic<int> commands{0};
};

// Commands that answer nothing themselves: each notes the number of the request that posted it (read on the
// main thread, which is the test's), and a script ("executekex") makes its request wait for an address, as a
// click that is to report the address it opens does.
class SilentCommands : public IWebDriverCommands {
public:
    bool handleSessionRequest(WebDriver&, Connection*, const std::vector<QXString<char>>&,
                              WebDriver::HttpRequest&) override {
        return false;
    }
    bool runCommand(WebDriver& driver, const QXString<char>* command, const IVariant&) override {
        if (command == driver.m_executekex)
            driver.awaitAddress(driver.runningRequest());
        requests.push_back(driver.runningRequest());
        return true;
    }
    std::vector<WebDriver::Ticket> requests;
};

// A request waiting on a thread of its own for the main thread's answer. One that a failed check left
// waiting is ended by stopping the server.
struct Waiting {
    IVariant result;
    std::atomic<bool> done{false};
    std::thread thread;
    ~Waiting() {
        if (thread.joinable()) {
            WebDriver::Kill();
            thread.join();
        }
    }
};

class WebDriverServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The network layer's manager serves the listener; one that an earlier test left behind goes first.
        NetApp::initializeOSNetworkingLayer();
        NetApp::shutdown();
        m_threads = testsupport::baselineThreadCount();
        ConnectionManager::installServerWorker(nullptr);
        IThreadMessage::ProcessQueue();
        m_runtime = std::make_unique<IRuntime>();
        NetApp::initializeOSNetworkingLayer();
        ASSERT_NE(ConnectionManager::instance(), nullptr);
        m_port = WebDriver::openListener(0);
        ASSERT_NE(m_port, 0);
        ASSERT_EQ(WebDriver::listenerPort(), m_port);
    }
    void TearDown() override {
        WebDriver::installCommands(nullptr);
        NetApp::shutdown();
        IThreadMessage::ProcessQueue();
        WebDriver::destroy();
        m_runtime.reset();
        EXPECT_TRUE(testsupport::waitForThreadsBackTo(m_threads)) << testsupport::threadNames();
    }

    // Drains the queue until the shell was asked to exit `exits` times.
    bool exitsReach(int exits) {
        return testsupport::waitFor([&] {
            IThreadMessage::ProcessQueue();
            return m_shell.exits >= exits;
        });
    }

    int m_threads = 0;
    testsupport::RecordingShell m_shell;
    std::unique_ptr<IRuntime> m_runtime;
    uint16_t m_port = 0;
};

TEST_F(WebDriverServerTest, NewSessionReplyIsFramedAndIndentedAsClientsReadIt) {
    HttpTestClient client(m_port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(post("/session", "{\"desiredCapabilities\": {}}")));
    const HttpTestClient::Reply reply = client.read();
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(reply.headers, "Connection: Keep-Alive\r\nContent-Length: " +
                                 std::to_string(kNewSessionBody.size() + 2) + "\r\n");
    // The Content-Length counts the CR LF after the JSON text.
    EXPECT_EQ(reply.body, kNewSessionBody + "\r\n");

    // curl, a client nobody here wrote, reads the same reply, and reuses the connection for a second request.
    const std::string base = "http://127.0.0.1:" + std::to_string(m_port);
    const std::string out = testsupport::runProgram(
        {"curl", "-s", "--max-time", "20", "-X", "POST", "-H", "Content-Type: application/json", "--data",
         "{}", "-w", "\n%{http_code} %{num_connects}\n", base + "/session", base + "/session"});
    EXPECT_EQ(out, kNewSessionBody + "\r\n\n200 1\n" + kNewSessionBody + "\r\n\n200 0\n");
    // jq parses the reply body.
    const std::string path = testsupport::writeTempFile(reply.body);
    EXPECT_EQ(testsupport::runProgram({"jq", "-c", ".", path}),
              "{\"sessionId\":\"1\",\"status\":0,\"value\":{}}\n");
}

TEST_F(WebDriverServerTest, OneConnectionServesRequestAfterRequestUntilTheSessionIsDeleted) {
    testsupport::LogCapture log;
    HttpTestClient client(m_port);
    ASSERT_TRUE(client.connected());
    // A request line in three writes and one of more than 1,024 bytes (a new-session path of any name).
    ASSERT_TRUE(client.send("PO"));
    ASSERT_TRUE(client.send("ST /sess"));
    ASSERT_TRUE(client.send("ion HTTP/1.1\r\nContent-Length: 0\r\n\r\n"));
    EXPECT_EQ(client.read().body, kNewSessionBody + "\r\n");
    EXPECT_EQ(client.exchange("GET /" + std::string(3000, 'a') + " HTTP/1.1\r\n\r\n"), "HTTP/1.1 200 OK");
    // Lines ended by a lone LF: nothing of the next line is lost.
    EXPECT_EQ(client.exchange("GET /session HTTP/1.1\nContent-Length: 2\n\n{}"), "HTTP/1.1 200 OK");
    EXPECT_EQ(client.exchange("GET /session HTTP/1.1\r\n\r\n"), "HTTP/1.1 200 OK");

    ASSERT_TRUE(client.send("DELETE /session/1 HTTP/1.1\r\n\r\n"));
    const HttpTestClient::Reply deleted = client.read();
    ASSERT_TRUE(deleted.received);
    EXPECT_EQ(deleted.statusLine, "HTTP/1.1 200 OK");
    // The success envelope (a JSON client reads an empty body as a failure).
    const std::string deletedJson = testsupport::writeTempFile(deleted.body);
    EXPECT_EQ(testsupport::runProgram({"jq", "-c", ".", deletedJson}),
              "{\"sessionId\":\"1\",\"status\":0,\"value\":null}\n");
    EXPECT_EQ(deleted.headers,
              "Connection: Keep-Alive\r\nContent-Length: " + std::to_string(deleted.body.size()) + "\r\n");
    // The application ends on the main thread, through the shell's exit.
    EXPECT_TRUE(exitsReach(1));
    EXPECT_EQ(log.matching("Adding new web driver connection").size(), 1u);
}

TEST_F(WebDriverServerTest, RequestsThatBreakTheRulesGetNoReplyAndLoseTheirConnection) {
    struct Case {
        const char* name;
        std::string request;
        const char* logged; // a log line that names the fault, or null
    };
    const std::string tooManyHeaders = [] {
        std::string text = "POST /session HTTP/1.1\r\n";
        for (int i = 0; i <= WebDriver::kMaxHeaderLines; ++i)
            text += "X-Header: " + std::to_string(i) + "\r\n";
        return text + "\r\n";
    }();
    const Case cases[] = {
        {"lower-case method", "post /session HTTP/1.1\r\n\r\n", "Unsupported HTTP request"},
        {"unknown method", "PUT /session HTTP/1.1\r\n\r\n", "Unsupported HTTP request"},
        {"HTTP/1.0", "POST /session HTTP/1.0\r\n\r\n", "Exception caught: 3078"},
        {"two spaces", "POST  /session HTTP/1.1\r\n\r\n", "Exception caught: 3078"},
        {"no space at all", "GARBAGE\r\n\r\n", nullptr},
        {"path without slash", "POST session HTTP/1.1\r\n\r\n", nullptr},
        {"three path pieces", "POST /session/1 HTTP/1.1\r\n\r\n", nullptr},
        {"letters as length", "POST /session HTTP/1.1\r\nContent-Length: abc\r\n\r\n",
         "Exception caught: 3078"},
        {"digits and letters", "POST /session HTTP/1.1\r\nContent-Length: 2x\r\n\r\n{}",
         "Exception caught: 3078"},
        {"negative length", "POST /session HTTP/1.1\r\nContent-Length: -5\r\n\r\n", "Exception caught: 3078"},
        {"length beyond 32 bits", "POST /session HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n",
         "Exception caught: 3078"},
        {"length over the bound",
         "POST /session HTTP/1.1\r\nContent-Length: " + std::to_string(WebDriver::kMaxContentLength + 1) +
             "\r\n\r\n",
         "Exception caught: 3078"},
        {"lengths that disagree",
         "POST /session HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}",
         "Exception caught: 3078"},
        {"too many header lines", tooManyHeaders, "Exception caught: 3078"},
        {"line over the bound", "GET /" + std::string(WebDriver::kMaxLineLength, 'a') + " HTTP/1.1\r\n\r\n",
         "Exception caught: 3078"},
        {"deleting another session", "DELETE /session/2 HTTP/1.1\r\n\r\n", nullptr},
        {"deleting without a session", "DELETE /session HTTP/1.1\r\n\r\n", nullptr},
        {"a command while none are installed", "GET /session/1/title HTTP/1.1\r\n\r\n",
         "Unknown 4 token session request"},
        {"an element action while none are installed", post("/session/1/element/3/click", "{}"),
         "Action not recognized"},
        {"five pieces", "GET /session/1/element/3 HTTP/1.1\r\n\r\n",
         "Unrecognized session request tokens size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        HttpTestClient client(m_port);
        ASSERT_TRUE(client.connected());
        client.send(c.request);
        EXPECT_TRUE(client.closedByServer());
        if (c.logged) {
            EXPECT_FALSE(log.matching(c.logged).empty()) << c.logged;
        }
    }
    // Nothing of those asked the application to end.
    IThreadMessage::ProcessQueue();
    EXPECT_EQ(m_shell.exits, 0);
}

TEST_F(WebDriverServerTest, HeaderNamesAreCaseSensitiveSoALowerCaseLengthLeavesTheBodyUnread) {
    HttpTestClient client(m_port);
    ASSERT_TRUE(client.connected());
    // The body "{}" is then read as the next request line, which has no space: that one is not answered.
    client.send("POST /session HTTP/1.1\r\ncontent-length: 2\r\n\r\n{}\r\n");
    EXPECT_EQ(client.read().statusLine, "HTTP/1.1 200 OK");
    EXPECT_TRUE(client.closedByServer());
}

TEST_F(WebDriverServerTest, ABodyCutShortByTheClientGetsNoReply) {
    HttpTestClient client(m_port);
    ASSERT_TRUE(client.connected());
    client.send("POST /session HTTP/1.1\r\nContent-Length: 10\r\n\r\n{\"a\"");
    client.shutdownSending();
    EXPECT_TRUE(client.closedByServer());
}

TEST_F(WebDriverServerTest, ConnectionsOfAnotherListenerAndAfterKillAreNotAnswered) {
    // A second listener with the same accept method: its connections are not on the automation port.
    const uint16_t other =
        ALoopbackService::openLoopbackListener(0, "WebDriverOther", &WebDriver::AcceptMethod);
    ASSERT_NE(other, 0);
    {
        HttpTestClient client(other);
        ASSERT_TRUE(client.connected());
        client.send(post("/session", "{}"));
        EXPECT_TRUE(client.closedByServer());
    }
    HttpTestClient open(m_port);
    ASSERT_TRUE(open.connected());
    EXPECT_EQ(open.exchange(post("/session", "{}")), "HTTP/1.1 200 OK");
    WebDriver::Kill();
    open.send(post("/session", "{}"));
    EXPECT_TRUE(open.closedByServer());
    open.send("DELETE /session/1 HTTP/1.1\r\n\r\n");
    // Posted commands are ignored too.
    IThreadMessage::Post(WebDriver::GetMsgClass(), UniqueString::Get("delete"), IVariant(0u));
    IThreadMessage::ProcessQueue();
    EXPECT_EQ(m_shell.exits, 0);
}

TEST_F(WebDriverServerTest, InstalledCommandsServeLongerPathsAndMainThreadResults) {
    FakeCommands commands;
    WebDriver::installCommands(&commands);
    HttpTestClient client(m_port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(post("/session/1/element/7-1/click", "{\"x\": 1}")));
    EXPECT_EQ(client.read().body, "|session|1|element|7-1|click|{\"x\": 1}\r\n");
    // Two pieces stay the new session's.
    ASSERT_TRUE(client.send(post("/anything", "")));
    EXPECT_EQ(client.read().body, kNewSessionBody + "\r\n");

    // A request that needs the main thread waits for its result.
    WebDriver* driver = WebDriver::theInstance();
    IVariant result;
    std::thread waiter([&] { result = driver->postAndWait(driver->m_executekex, IVariant("1+1")); });
    EXPECT_TRUE(testsupport::waitFor([&] {
        IThreadMessage::ProcessQueue();
        return commands.commands.load() == 1;
    }));
    waiter.join();
    EXPECT_EQ(std::string(result.toString()), "1+1");

    // "delete" never reaches the commands: it ends the application.
    IThreadMessage::Post(WebDriver::GetMsgClass(), driver->m_delete, IVariant(0u));
    EXPECT_TRUE(exitsReach(1));
    EXPECT_EQ(commands.commands.load(), 1);
}

// Commands that note the order their requests were served in, and answer each with its path.
class OrderedCommands : public IWebDriverCommands {
public:
    bool handleSessionRequest(WebDriver& driver, Connection* connection,
                              const std::vector<QXString<char>>& pieces, WebDriver::HttpRequest&) override {
        {
            std::lock_guard<std::mutex> hold(lock);
            served.push_back(std::string(pieces.back()));
        }
        driver.sendHttpResponse(connection, pieces.back(), "200 OK");
        return true;
    }
    bool runCommand(WebDriver&, const QXString<char>*, const IVariant&) override { return true; }
    std::vector<std::string> servedSoFar() {
        std::lock_guard<std::mutex> hold(lock);
        return served;
    }
    std::mutex lock;
    std::vector<std::string> served;
};

// A client that sends several commands at once, each on a connection of its own (a pointer move, a press and
// a release), has them served in the order it opened the connections in, however their bytes arrive; a
// connection that sends nothing holds the later ones up no longer than the server's limit.
TEST_F(WebDriverServerTest, ConcurrentRequestsAreServedInTheOrderTheirConnectionsWereOpened) {
    OrderedCommands commands;
    WebDriver::installCommands(&commands);
    const auto accepted = [](size_t count) {
        return testsupport::waitFor([&] { return WebDriver::arrivalOrder().waiting() == count; });
    };
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<HttpTestClient>> clients;
        for (int i = 0; i < 3; ++i) {
            clients.push_back(std::make_unique<HttpTestClient>(m_port));
            ASSERT_TRUE(clients.back()->connected());
            ASSERT_TRUE(accepted(clients.size()));
        }
        // The release first, then the press, then the move.
        const char* const names[] = {"moveto", "buttondown", "buttonup"};
        for (int i = 2; i >= 0; --i) {
            ASSERT_TRUE(clients[size_t(i)]->send(post(std::string("/session/1/") + names[i], "{}")));
            if (i == 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(clients[size_t(i)]->read().body, std::string(names[i]) + "\r\n");
        EXPECT_EQ(commands.servedSoFar(), (std::vector<std::string>{"moveto", "buttondown", "buttonup"}));
        commands.served.clear();
    }
    // A kept-alive connection's later requests wait for nobody.
    HttpTestClient kept(m_port);
    ASSERT_TRUE(kept.send(post("/session/1/first", "{}")));
    EXPECT_EQ(kept.read().body, "first\r\n");
    HttpTestClient idle(m_port);
    ASSERT_TRUE(accepted(1));
    ASSERT_TRUE(kept.send(post("/session/1/second", "{}")));
    EXPECT_EQ(kept.read().body, "second\r\n");

    // The idle connection opened before this one: waited for up to the limit, then given up.
    HttpTestClient late(m_port);
    ASSERT_TRUE(accepted(2));
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(late.send(post("/session/1/late", "{}")));
    EXPECT_EQ(late.read().body, "late\r\n");
    EXPECT_GE(std::chrono::steady_clock::now() - began, WebDriver::kArrivalWait);
    // A request counts as served once its handler has returned, a moment after its answer was sent.
    EXPECT_TRUE(accepted(0)) << WebDriver::arrivalOrder().waiting();
    // Given up, it is still served when it speaks, and holds nobody up again.
    ASSERT_TRUE(idle.send(post("/session/1/idle", "{}")));
    EXPECT_EQ(idle.read().body, "idle\r\n");
}

TEST_F(WebDriverServerTest, KillWakesARequestWaitingForTheMainThread) {
    WebDriver* driver = WebDriver::theInstance();
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        driver->postAndWait(driver->m_executekex, IVariant("never handled"));
        returned = true;
    });
    // The message is posted but nobody drains the queue.
    ASSERT_TRUE(testsupport::waitFor([] {
        IThreadMessageQueue::MessageList pending;
        IThreadMessage::GetQueue()->Get(pending);
        return !pending.empty();
    }));
    EXPECT_FALSE(returned.load());
    WebDriver::Kill();
    waiter.join();
    EXPECT_TRUE(returned.load());
    // The request (this driver's first, number 1) ended: an answer for it, or an address, is dropped.
    EXPECT_FALSE(driver->isWaiting(1));
    EXPECT_FALSE(driver->setReturnAndSignal(IVariant("late"), 1));
    EXPECT_FALSE(driver->reportAddress(IVariant("https://example.org/late")));
}

// Every answer names the request it answers. An address answers only a request that waits for one; an
// answer for a request that ended, an address that comes late or unasked, and a second answer are dropped,
// and never become the result of another waiting request (here one like a read of list rows).
TEST_F(WebDriverServerTest, AnswersReachOnlyTheRequestTheyName) {
    SilentCommands commands;
    WebDriver::installCommands(&commands);
    WebDriver* driver = WebDriver::theInstance();
    const QXString<char>* rowRead = UniqueString::Get("listRowRead");
    // Starts a request and runs the frame loop until its command ran on the main thread.
    const auto start = [&](Waiting& waiting, const QXString<char>* command) {
        const size_t before = commands.requests.size();
        waiting.thread = std::thread([&waiting, driver, command] {
            waiting.result = driver->postAndWait(command, IVariant(0u));
            waiting.done = true;
        });
        return testsupport::waitFor([&] {
            IThreadMessage::ProcessQueue();
            return commands.requests.size() > before;
        });
    };

    // The click's own address answers the click.
    Waiting click;
    ASSERT_TRUE(start(click, driver->m_executekex));
    const WebDriver::Ticket clickRequest = commands.requests.back();
    EXPECT_NE(clickRequest, 0u);
    EXPECT_TRUE(driver->isWaiting(clickRequest));
    EXPECT_TRUE(driver->reportAddress(IVariant("https://example.org/own")));
    click.thread.join();
    EXPECT_EQ(std::string(click.result.toString()), "https://example.org/own");
    EXPECT_FALSE(driver->isWaiting(clickRequest));

    // A read of rows waits: neither a late or unasked address, nor a late answer of the click, nor an answer
    // that names no request reaches it; its own answer does, once.
    Waiting rows;
    ASSERT_TRUE(start(rows, rowRead));
    const WebDriver::Ticket rowsRequest = commands.requests.back();
    EXPECT_GT(rowsRequest, clickRequest);
    EXPECT_FALSE(driver->reportAddress(IVariant("https://example.org/late")));
    EXPECT_FALSE(driver->setReturnAndSignal(IVariant("stale"), clickRequest));
    EXPECT_FALSE(driver->setReturnAndSignal(IVariant("nobody"), 0));
    EXPECT_TRUE(driver->isWaiting(rowsRequest));
    EXPECT_FALSE(rows.done.load());
    EXPECT_TRUE(driver->setReturnAndSignal(IVariant("Berry"), rowsRequest));
    EXPECT_FALSE(driver->setReturnAndSignal(IVariant("again"), rowsRequest));
    rows.thread.join();
    EXPECT_EQ(std::string(rows.result.toString()), "Berry");

    // A command posted without waiting runs for no request.
    IThreadMessage::Post(WebDriver::GetMsgClass(), driver->m_click, IVariant(0u));
    IThreadMessage::ProcessQueue();
    EXPECT_EQ(commands.requests.back(), 0u);
    EXPECT_EQ(driver->runningRequest(), 0u);
}

} // namespace webdriverservertest
