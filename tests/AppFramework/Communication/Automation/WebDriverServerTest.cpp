// The WebDriver server over real sockets: a client of the test and curl on 127.0.0.1, the listener on port 0
// with the server's own thread and workers serving it, the main thread's part run by draining the
// thread-message queue in the test.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Communication/Automation/WebDriver.h"
#include "AppFramework/Communication/Automation/WebDriverPeer.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "Net/Transport/NetApp.h"
#include "NetClient/NetworkShutdown.h"
#include "TestSupport/HttpTestClient.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/PipedProcess.h"
#include "TestSupport/RecordingShell.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/Threads.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/IThreadMessage.h"

namespace webdriverservertest {

using testsupport::HttpTestClient;

// The new session's reply, compacted: the capabilities the server has.
const std::string kNewSessionJson =
    "{\"sessionId\":\"1\",\"status\":0,\"value\":{\"browserName\":\"orrindal\",\"platform\":\"LINUX\","
    "\"javascriptEnabled\":true,\"cssSelectorsEnabled\":true,\"nativeEvents\":true,\"takesScreenshot\":false,"
    "\"handlesAlerts\":false,\"rotatable\":false,\"acceptSslCerts\":false,\"databaseEnabled\":false,"
    "\"locationContextEnabled\":false,\"applicationCacheEnabled\":false,\"browserConnectionEnabled\":false,"
    "\"webStorageEnabled\":false}}";
const std::string kSecondSessionBody =
    "{\n    \"sessionId\": null,\n    \"status\": 33,\n    \"value\": {\n"
    "        \"message\": \"A session is open already; the server keeps one "
    "session at a time.\"\n    }\n}";

// A reply's body compacted by jq (a JSON reader nobody here wrote); "(none)" without a reply.
std::string jsonOf(const testsupport::HttpTestClient::Reply& reply) {
    if (!reply.received)
        return "(none)";
    std::string out = testsupport::runProgram({"jq", "-c", ".", testsupport::writeTempFile(reply.body)});
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::string post(const std::string& path, const std::string& body) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// Commands of the test: a session request is answered with its path joined by "|"; a main-thread command
// hands its parameter back to a waiting request.
class FakeCommands : public IWebDriverCommands {
public:
    bool handleSessionRequest(WebDriver& driver, WebDriverPeer* connection,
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
    bool handleSessionRequest(WebDriver&, WebDriverPeer*, const std::vector<QXString<char>>&,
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
        // A network that an earlier test left behind goes first: the server needs none of it.
        NetApp::initializeOSNetworkingLayer();
        nettest::shutDownNetwork();
        IThreadMessage::ProcessQueue();
        m_threads = testsupport::baselineThreadCount();
        m_runtime = std::make_unique<IRuntime>();
        m_port = WebDriver::openListener(0);
        ASSERT_NE(m_port, 0);
        ASSERT_EQ(WebDriver::listenerPort(), m_port);
    }
    void TearDown() override {
        WebDriver::destroy();
        WebDriver::installCommands(nullptr);
        IThreadMessage::ProcessQueue();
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

    // Installs commands that live until the server has stopped (after TearDown): a worker may still be
    // returning from them when the test's last reply has come.
    template <class Commands> Commands& use() {
        auto commands = std::make_unique<Commands>();
        Commands& installed = *commands;
        m_commands = std::move(commands);
        WebDriver::installCommands(&installed);
        return installed;
    }

    int m_threads = 0;
    std::unique_ptr<IWebDriverCommands> m_commands;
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
    // The idle connection's close is announced: a client's agent lets the connection go before it.
    EXPECT_EQ(reply.headers, "Connection: Keep-Alive\r\nKeep-Alive: timeout=8\r\nContent-Length: " +
                                 std::to_string(reply.body.size()) + "\r\n");
    // The Content-Length counts the CR LF after the JSON text, which is indented by four spaces a level.
    EXPECT_EQ(reply.body.substr(reply.body.size() - 2), "\r\n");
    EXPECT_EQ(reply.body.rfind("{\n    \"sessionId\": \"1\",\n    \"status\": 0,\n    \"value\": {\n        "
                               "\"browserName\": \"orrindal\",\n",
                               0),
              0u)
        << reply.body;
    EXPECT_EQ(jsonOf(reply), kNewSessionJson);

    // curl, a client nobody here wrote, reads the refusal of a second session, and reuses the connection for
    // a second request.
    const std::string base = "http://127.0.0.1:" + std::to_string(m_port);
    const std::string out = testsupport::runProgram(
        {"curl", "-s", "--max-time", "20", "-X", "POST", "-H", "Content-Type: application/json", "--data",
         "{}", "-w", "\n%{http_code} %{num_connects}\n", base + "/session", base + "/session"});
    EXPECT_EQ(out, kSecondSessionBody + "\r\n\n200 1\n" + kSecondSessionBody + "\r\n\n200 0\n");
    // A HEAD request gets the reply's head, without its body (curl would read a body as the next reply).
    const std::string head =
        testsupport::runProgram({"curl", "-s", "--max-time", "20", "-I", "-w",
                                 "%{http_code} %{num_connects}\n", base + "/status", base + "/status"});
    EXPECT_NE(head.find("Content-Length: "), std::string::npos) << head;
    EXPECT_NE(head.find("200 1\n"), std::string::npos) << head;
    EXPECT_NE(head.find("200 0\n"), std::string::npos) << head;
}

TEST_F(WebDriverServerTest, OneConnectionServesRequestAfterRequestUntilTheSessionIsDeleted) {
    testsupport::LogCapture log;
    HttpTestClient client(m_port);
    ASSERT_TRUE(client.connected());
    // A request line in three writes and one of more than 1,024 bytes (a new-session path of any name).
    ASSERT_TRUE(client.send("PO"));
    ASSERT_TRUE(client.send("ST /sess"));
    ASSERT_TRUE(client.send("ion HTTP/1.1\r\nContent-Length: 0\r\n\r\n"));
    EXPECT_EQ(jsonOf(client.read()), kNewSessionJson);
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
    EXPECT_EQ(deleted.headers, "Connection: Keep-Alive\r\nKeep-Alive: timeout=8\r\nContent-Length: " +
                                   std::to_string(deleted.body.size()) + "\r\n");
    // The application ends on the main thread, through the shell's exit.
    EXPECT_TRUE(exitsReach(1));
    EXPECT_EQ(log.matching("Adding new web driver connection").size(), 1u);
}

// Every request gets one reply. What the server does not know is refused in the protocol's form and the
// connection goes on; a request whose end is in doubt is refused with an HTTP error and its connection
// closed, so that nothing of it is ever read as the next request.
TEST_F(WebDriverServerTest, EveryRequestGetsOneReplyAndTheConnectionGoesOnWhereItsEndIsSure) {
    struct Case {
        const char* name;
        std::string request;
        std::string status; // the reply's status line
        int jsonStatus;     // its "status"
        bool closed;        // whether the server then closes the connection
        const char* logged; // a log line that names the fault, or null
    };
    const std::string tooManyHeaders = [] {
        std::string text = "POST /session HTTP/1.1\r\n";
        for (int i = 0; i <= WebDriver::kMaxHeaderLines; ++i)
            text += "X-Header: " + std::to_string(i) + "\r\n";
        return text + "\r\n";
    }();
    const std::string ok = "HTTP/1.1 200 OK";
    const Case cases[] = {
        {"lower-case method", "post /session HTTP/1.1\r\n\r\n", ok, 9, false, "Unsupported HTTP request"},
        {"unknown method with a body", "PUT /session HTTP/1.1\r\nContent-Length: 4\r\n\r\nPUT ", ok, 9, false,
         "Unsupported HTTP request"},
        {"status", "GET /status HTTP/1.1\r\n\r\n", ok, 9, false, nullptr},
        {"another prefix", "POST /wd/hub/session HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", ok, 9, false,
         nullptr},
        {"path without slash", "POST session HTTP/1.1\r\n\r\n", ok, 9, false, nullptr},
        {"three path pieces", "POST /session/1 HTTP/1.1\r\n\r\n", ok, 9, false, nullptr},
        {"another session", "GET /session/2/title HTTP/1.1\r\n\r\n", ok, 6, false, nullptr},
        {"deleting another session", "DELETE /session/2 HTTP/1.1\r\n\r\n", ok, 6, false, nullptr},
        {"deleting without a session", "DELETE /session HTTP/1.1\r\n\r\n", ok, 9, false, nullptr},
        {"a command while none are installed", "GET /session/1/title HTTP/1.1\r\n\r\n", ok, 9, false,
         "Unknown 4 token session request"},
        {"an element action while none are installed", post("/session/1/element/3/click", "{}"), ok, 9, false,
         "Action not recognized"},
        {"five pieces", "GET /session/1/element/3 HTTP/1.1\r\n\r\n", ok, 9, false,
         "Unrecognized session request tokens size"},
        {"HTTP/1.0", "POST /session HTTP/1.0\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported", 13, true,
         "Exception caught: 3078"},
        {"two spaces", "POST  /session HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", 13, true,
         "Exception caught: 3078"},
        {"no space at all", "GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request", 13, true, nullptr},
        {"letters as length", "POST /session HTTP/1.1\r\nContent-Length: abc\r\n\r\n",
         "HTTP/1.1 400 Bad Request", 13, true, "Exception caught: 3078"},
        {"digits and letters", "POST /session HTTP/1.1\r\nContent-Length: 2x\r\n\r\n{}",
         "HTTP/1.1 400 Bad Request", 13, true, nullptr},
        {"negative length", "POST /session HTTP/1.1\r\nContent-Length: -5\r\n\r\n",
         "HTTP/1.1 400 Bad Request", 13, true, nullptr},
        {"length beyond 32 bits", "POST /session HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n",
         "HTTP/1.1 413 Payload Too Large", 13, true, nullptr},
        {"length over the bound",
         "POST /session HTTP/1.1\r\nContent-Length: " + std::to_string(WebDriver::kMaxContentLength + 1) +
             "\r\n\r\n",
         "HTTP/1.1 413 Payload Too Large", 13, true, nullptr},
        {"chunks over the bound", "POST /session HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n400001\r\n",
         "HTTP/1.1 413 Payload Too Large", 13, true, nullptr},
        {"lengths that disagree",
         "POST /session HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}",
         "HTTP/1.1 400 Bad Request", 13, true, nullptr},
        {"a length and a coding",
         "POST /session HTTP/1.1\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n{}",
         "HTTP/1.1 400 Bad Request", 13, true, nullptr},
        {"another coding", "POST /session HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
         "HTTP/1.1 501 Not Implemented", 13, true, nullptr},
        {"a malformed chunk size", "POST /session HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
         "HTTP/1.1 400 Bad Request", 13, true, nullptr},
        {"a chunk longer than its size",
         "POST /session HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}}\r\n0\r\n\r\n",
         "HTTP/1.1 400 Bad Request", 13, true, nullptr},
        {"a header folded", "POST /session HTTP/1.1\r\nX-A: 1\r\n  folded\r\n\r\n",
         "HTTP/1.1 400 Bad Request", 13, true, nullptr},
        {"white space before the colon", "POST /session HTTP/1.1\r\nContent-Length : 2\r\n\r\n{}",
         "HTTP/1.1 400 Bad Request", 13, true, nullptr},
        {"a bare CR", "POST /session HTTP/1.1\rContent-Length: 2\r\n\r\n{}", "HTTP/1.1 400 Bad Request", 13,
         true, nullptr},
        {"an unknown expectation", "POST /session HTTP/1.1\r\nExpect: 200-ok\r\n\r\n",
         "HTTP/1.1 417 Expectation Failed", 13, true, nullptr},
        {"too many header lines", tooManyHeaders, "HTTP/1.1 431 Request Header Fields Too Large", 13, true,
         nullptr},
        {"line over the bound", "GET /" + std::string(WebDriver::kMaxLineLength, 'a') + " HTTP/1.1\r\n\r\n",
         "HTTP/1.1 414 URI Too Long", 13, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        HttpTestClient client(m_port);
        ASSERT_TRUE(client.connected());
        client.send(c.request);
        const HttpTestClient::Reply reply = client.read();
        ASSERT_TRUE(reply.received);
        EXPECT_EQ(reply.statusLine, c.status);
        const std::string json = jsonOf(reply);
        EXPECT_NE(json.find("\"status\":" + std::to_string(c.jsonStatus) + ","), std::string::npos) << json;
        EXPECT_NE(json.find("\"value\":{\"message\":\""), std::string::npos) << json;
        EXPECT_NE(reply.headers.find(c.closed ? "Connection: close" : "Connection: Keep-Alive"),
                  std::string::npos)
            << reply.headers;
        if (c.closed) {
            EXPECT_TRUE(client.closedByServer());
        } else {
            // The next request is read where this one ended: a known command is served.
            EXPECT_EQ(
                jsonOf((client.send(post("/session/2/title", "{}")), client.read())),
                "{\"sessionId\":\"2\",\"status\":6,\"value\":{\"message\":\"There is no session 2.\"}}");
        }
        if (c.logged) {
            EXPECT_FALSE(log.matching(c.logged).empty()) << c.logged;
        }
    }
    // Nothing of those asked the application to end.
    IThreadMessage::ProcessQueue();
    EXPECT_EQ(m_shell.exits, 0);
}

// HTTP/1.1 as clients send it: header names in any letter case, bodies in chunks (with extensions and a
// trailer), the interim 100 Continue for a client that waits for it, "Connection: close" honoured. Each
// request's body is read whole and never taken as a request.
TEST_F(WebDriverServerTest, HeadersInAnyCaseAndChunkedBodiesAreRead) {
    use<FakeCommands>();
    HttpTestClient client(m_port);
    ASSERT_TRUE(client.connected());
    const struct {
        std::string request, body;
    } cases[] = {
        {"POST /session/1/element HTTP/1.1\r\ncontent-length: 4\r\n\r\n{}\r\n", "{}\r\n"},
        {"POST /session/1/element HTTP/1.1\r\nCONTENT-LENGTH:4\r\n\r\nGET ", "GET "},
        {"POST /session/1/element HTTP/1.1\r\ntransfer-encoding: Chunked\r\n\r\n"
         "3;name=value\r\n{\"a\r\nB\r\n\": \"chunk\"}\r\n0\r\nX-Trailer: 1\r\n\r\n",
         "{\"a\": \"chunk\"}"},
        {"POST http://127.0.0.1/session/1/element?x=1 HTTP/1.1\r\nContent-Length: 2\r\n\r\n[]", "[]"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(client.send(c.request));
        EXPECT_EQ(client.read().body, "|session|1|element|" + c.body + "\r\n") << c.request;
    }
    // A client that waits for 100 Continue before it sends its body.
    ASSERT_TRUE(
        client.send("POST /session/1/element HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n"));
    const HttpTestClient::Reply interim = client.read();
    EXPECT_EQ(interim.statusLine, "HTTP/1.1 100 Continue");
    ASSERT_TRUE(client.send("{}"));
    EXPECT_EQ(client.read().body, "|session|1|element|{}\r\n");
    // curl sends its body in chunks when told to.
    const std::string out = testsupport::runProgram(
        {"curl", "-s", "--max-time", "20", "-H", "Transfer-Encoding: chunked", "--data",
         "{\"using\": \"id\"}", "http://127.0.0.1:" + std::to_string(m_port) + "/session/1/element"});
    EXPECT_EQ(out, "|session|1|element|{\"using\": \"id\"}\r\n");
    // Closed after the reply when asked.
    ASSERT_TRUE(client.send("GET /session/1/title HTTP/1.1\r\nConnection: close\r\n\r\n"));
    const HttpTestClient::Reply last = client.read();
    EXPECT_NE(last.headers.find("Connection: close\r\n"), std::string::npos) << last.headers;
    EXPECT_TRUE(client.closedByServer());
}

// A request that stops coming in the middle is refused with 408 once the read time-out has passed, a client
// that closes its sending side in the middle of a body is told so, and a connection that says nothing is
// closed after the read time-out: none of them keeps anyone else waiting.
TEST_F(WebDriverServerTest, HalfSentAndSilentConnectionsAreClosedAfterTheReadTimeOut) {
    use<FakeCommands>();
    WebDriver::sm_readTimeoutSeconds = 1;
    HttpTestClient silent(m_port);
    HttpTestClient halfLine(m_port);
    HttpTestClient halfBody(m_port);
    ASSERT_TRUE(silent.connected() && halfLine.connected() && halfBody.connected());
    ASSERT_TRUE(halfLine.send("POST /session/1/ele"));
    ASSERT_TRUE(halfBody.send("POST /session/1/element HTTP/1.1\r\nContent-Length: 10\r\n\r\n{\"a\""));
    // Another client is served at once meanwhile.
    const auto began = std::chrono::steady_clock::now();
    HttpTestClient other(m_port);
    ASSERT_TRUE(other.send(post("/session/1/title", "{}")));
    EXPECT_EQ(other.read().body, "|session|1|title|{}\r\n");
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(500));
    for (HttpTestClient* half : {&halfLine, &halfBody}) {
        const HttpTestClient::Reply reply = half->read();
        EXPECT_EQ(reply.statusLine, "HTTP/1.1 408 Request Timeout");
        EXPECT_TRUE(half->closedByServer());
    }
    EXPECT_TRUE(silent.closedByServer());
    // A body cut short by the client's end.
    HttpTestClient cut(m_port);
    cut.send("POST /session HTTP/1.1\r\nContent-Length: 10\r\n\r\n{\"a\"");
    cut.shutdownSending();
    EXPECT_EQ(cut.read().statusLine, "HTTP/1.1 400 Bad Request");
    EXPECT_TRUE(cut.closedByServer());
    EXPECT_TRUE(testsupport::waitFor([] { return WebDriver::connectionCount() == 0; }))
        << WebDriver::connectionCount();
    WebDriver::sm_readTimeoutSeconds = 8;
}

// The one session: a second while it is open is refused (33), a command for another session is refused (6),
// and once it is deleted every command and the deletion itself are refused (6), a new session too (33); the
// deletion still ends the application.
TEST_F(WebDriverServerTest, OneSessionAtATimeAndNoneAfterItsDeletion) {
    FakeCommands& commands = use<FakeCommands>();
    HttpTestClient client(m_port);
    ASSERT_TRUE(client.connected());
    const auto ask = [&](const std::string& request) {
        client.send(request);
        return jsonOf(client.read());
    };
    EXPECT_EQ(ask(post("/session", "{}")), kNewSessionJson);
    EXPECT_EQ(
        ask(post("/session", "{}")),
        "{\"sessionId\":null,\"status\":33,\"value\":{\"message\":\"A session is open already; the server "
        "keeps one session at a time.\"}}");
    EXPECT_EQ(ask(post("/session/x/title", "{}")),
              "{\"sessionId\":\"x\",\"status\":6,\"value\":{\"message\":\"There is no session x.\"}}");
    EXPECT_EQ(ask("DELETE /session/1 HTTP/1.1\r\n\r\n"), "{\"sessionId\":\"1\",\"status\":0,\"value\":null}");
    const std::string gone = "\"value\":{\"message\":\"The session was deleted; the program is ending.\"}}";
    EXPECT_EQ(ask(post("/session/1/title", "{}")), "{\"sessionId\":\"1\",\"status\":6," + gone);
    EXPECT_EQ(ask("DELETE /session/1 HTTP/1.1\r\n\r\n"), "{\"sessionId\":\"1\",\"status\":6," + gone);
    EXPECT_EQ(ask(post("/session", "{}")), "{\"sessionId\":null,\"status\":33," + gone);
    EXPECT_TRUE(exitsReach(1));
    EXPECT_EQ(commands.commands.load(), 0);
}

TEST_F(WebDriverServerTest, AfterKillNothingIsAnswered) {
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
    FakeCommands& commands = use<FakeCommands>();
    HttpTestClient client(m_port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(post("/session/1/element/7-1/click", "{\"x\": 1}")));
    EXPECT_EQ(client.read().body, "|session|1|element|7-1|click|{\"x\": 1}\r\n");
    // Two pieces are the new session's only when they say so.
    ASSERT_TRUE(client.send(post("/session", "")));
    EXPECT_EQ(jsonOf(client.read()), kNewSessionJson);
    ASSERT_TRUE(client.send(post("/anything", "")));
    EXPECT_NE(jsonOf(client.read()).find("\"status\":9,"), std::string::npos);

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

// Commands that note the order their requests were carried out in, and answer each with its path's last
// piece; "hold" waits until the test lets it go. Whether two were ever carried out at once is noted too.
class OrderedCommands : public IWebDriverCommands {
public:
    bool handleSessionRequest(WebDriver& driver, WebDriverPeer* connection,
                              const std::vector<QXString<char>>& pieces, WebDriver::HttpRequest&) override {
        const std::string name(pieces.back());
        {
            std::unique_lock<std::mutex> hold(lock);
            overlapped = overlapped || running > 0;
            ++running;
            served.push_back(name);
            changed.notify_all();
            if (name == "hold")
                changed.wait(hold, [&] { return released; });
            --running;
        }
        driver.sendHttpResponse(connection, pieces.back(), "200 OK");
        return true;
    }
    bool runCommand(WebDriver&, const QXString<char>*, const IVariant&) override { return true; }
    std::vector<std::string> servedSoFar() {
        std::lock_guard<std::mutex> hold(lock);
        return served;
    }
    bool overlappedSoFar() {
        std::lock_guard<std::mutex> hold(lock);
        return overlapped;
    }
    bool waitFor(const std::string& name) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(30), [&] {
            return std::find(served.begin(), served.end(), name) != served.end();
        });
    }
    void release() {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
        changed.notify_all();
    }
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> served;
    int running = 0;
    bool overlapped = false;
    bool released = false;
};

// The requests of a session are carried out one after another in the order they arrived, whatever connections
// they came on: connections kept alive from earlier requests (which a client's agent reuses in any order) and
// new ones alike, as a client sends the commands of an action sequence all at once. A request being carried
// out holds its session's later requests, not the requests of no session; a silent or half-sent connection
// holds nobody.
TEST_F(WebDriverServerTest, RequestsOfASessionAreCarriedOutInTheOrderTheyArrived) {
    OrderedCommands& commands = use<OrderedCommands>();
    std::vector<std::unique_ptr<HttpTestClient>> kept;
    for (int i = 0; i < 4; ++i) {
        kept.push_back(std::make_unique<HttpTestClient>(m_port));
        ASSERT_TRUE(kept.back()->send(post("/session/1/warm" + std::to_string(i), "{}")));
        ASSERT_EQ(kept.back()->read().body, "warm" + std::to_string(i) + "\r\n");
    }
    // Each round's first request goes on the connection whose reply came last in the round before, at once:
    // the request arrives while the server may still be finishing that reply.
    std::vector<int> order = {0, 1, 2, 3};
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        {
            std::lock_guard<std::mutex> hold(commands.lock);
            commands.served.clear();
        }
        std::rotate(order.begin(), order.end() - 1, order.end());
        std::swap(order[1], order[1 + round % 3]);
        const std::vector<std::string> names = {"moveto", "buttondown", "moveto2", "buttonup"};
        std::vector<HttpTestClient*> clients;
        for (int i : order)
            clients.push_back(kept[size_t(i)].get());
        // A new connection or two join in now and then, as a client's agent opens them.
        std::unique_ptr<HttpTestClient> fresh;
        if (round % 5 == 0) {
            fresh = std::make_unique<HttpTestClient>(m_port);
            clients.insert(clients.begin() + 2, fresh.get());
        }
        std::vector<std::string> sent;
        for (size_t i = 0; i < clients.size(); ++i) {
            sent.push_back(i < 2 ? names[i] : i == 2 && fresh ? "fresh" : names[i - (fresh ? 1 : 0)]);
            ASSERT_TRUE(clients[i]->send(post("/session/1/" + sent.back(), "{}")));
        }
        for (size_t i = 0; i < clients.size(); ++i)
            EXPECT_EQ(clients[i]->read().body, sent[i] + "\r\n");
        EXPECT_EQ(commands.servedSoFar(), sent);
        // The last reply read is the first connection's of the next round.
        if (fresh)
            clients.erase(clients.begin() + 2);
    }
    EXPECT_FALSE(commands.overlappedSoFar());

    // A request being carried out holds its session's later requests; a new session is answered meanwhile.
    HttpTestClient holder(m_port), later(m_port), other(m_port);
    ASSERT_TRUE(holder.send(post("/session/1/hold", "{}")));
    ASSERT_TRUE(commands.waitFor("hold"));
    ASSERT_TRUE(later.send(post("/session/1/after", "{}")));
    ASSERT_TRUE(other.send(post("/session", "{}")));
    EXPECT_EQ(jsonOf(other.read()), kNewSessionJson);
    EXPECT_EQ(commands.servedSoFar().back(), "hold");
    commands.release();
    EXPECT_EQ(holder.read().body, "hold\r\n");
    EXPECT_EQ(later.read().body, "after\r\n");
    EXPECT_FALSE(commands.overlappedSoFar());

    // A silent connection and a half-sent one, opened before: nobody waits for them.
    HttpTestClient silent(m_port), half(m_port);
    ASSERT_TRUE(half.send("POST /session/1/ha"));
    for (const char* name : {"late", "later"}) {
        HttpTestClient late(m_port);
        const auto began = std::chrono::steady_clock::now();
        ASSERT_TRUE(late.send(post(std::string("/session/1/") + name, "{}")));
        EXPECT_EQ(late.read().body, std::string(name) + "\r\n");
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(500)) << name;
    }
    // The silent one is served when it speaks.
    ASSERT_TRUE(silent.send(post("/session/1/idle", "{}")));
    EXPECT_EQ(silent.read().body, "idle\r\n");
}

// However many connections a client holds open (more than select could wait on), a new client is answered at
// once, and the server's connections leave the descriptor numbers below 1024 to the rest of the program.
TEST_F(WebDriverServerTest, ConnectionsBeyondSelectsLimitAreServed) {
    use<FakeCommands>();
    constexpr int kHeld = 1100;
    // The held connections live in another process, so that this one's descriptors are the server's own.
    struct rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < rlim_t(kHeld + 200))
        GTEST_SKIP() << "the open-files limit (" << limit.rlim_max << ") is below " << kHeld + 200;
    const struct rlimit raised = {limit.rlim_max, limit.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
    const std::string holder =
        testsupport::writeTempFile("import resource, socket, sys\n"
                                   "soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)\n"
                                   "resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))\n"
                                   "held = [socket.create_connection(('127.0.0.1', int(sys.argv[1]))) for _ "
                                   "in range(int(sys.argv[2]))]\n"
                                   "print('held', len(held), flush=True)\n"
                                   "sys.stdin.read()\n");
    testsupport::PipedProcess python(
        {"/usr/bin/python3", holder, std::to_string(m_port), std::to_string(kHeld)},
        testsupport::PipedProcess::Errors::WithOutput);
    ASSERT_FALSE(python.nextLine("held " + std::to_string(kHeld), std::chrono::seconds(60)).empty())
        << python.received;
    ASSERT_TRUE(testsupport::waitFor([] { return WebDriver::connectionCount() >= size_t(kHeld); }))
        << WebDriver::connectionCount();
    HttpTestClient client(m_port);
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.send(post("/session/1/element", "{}")));
    EXPECT_EQ(client.read().body, "|session|1|element|{}\r\n");
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
    // The lowest free descriptor of this process is still a low one.
    const int spare = dup(0);
    EXPECT_LT(spare, 1024);
    close(spare);
    python.finish();
    EXPECT_TRUE(testsupport::waitFor([] { return WebDriver::connectionCount() <= 1; }))
        << WebDriver::connectionCount();
    setrlimit(RLIMIT_NOFILE, &limit);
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
    SilentCommands& commands = use<SilentCommands>();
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
