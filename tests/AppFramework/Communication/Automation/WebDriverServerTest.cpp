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
#include "AppFramework/Communication/Automation/WebDriverConnections.h"
#include "AppFramework/Communication/RemoteControl.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "NetClient/NetworkShutdown.h"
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
        nettest::shutDownNetwork();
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
        nettest::shutDownNetwork();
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
    FakeCommands commands;
    WebDriver::installCommands(&commands);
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
    FakeCommands commands;
    WebDriver::installCommands(&commands);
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
    EXPECT_TRUE(testsupport::waitFor([] { return WebDriver::connections().size() == 0; }))
        << WebDriver::connections().size();
    WebDriver::sm_readTimeoutSeconds = 8;
}

// The one session: a second while it is open is refused (33), a command for another session is refused (6),
// and once it is deleted every command and the deletion itself are refused (6), a new session too (33); the
// deletion still ends the application.
TEST_F(WebDriverServerTest, OneSessionAtATimeAndNoneAfterItsDeletion) {
    FakeCommands commands;
    WebDriver::installCommands(&commands);
    HttpTestClient client(m_port);
    ASSERT_TRUE(client.connected());
    const auto ask = [&](const std::string& request) {
        client.send(request);
        return jsonOf(client.read());
    };
    EXPECT_EQ(ask(post("/session", "{}")), "{\"sessionId\":\"1\",\"status\":0,\"value\":{}}");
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
    // Two pieces are the new session's only when they say so.
    ASSERT_TRUE(client.send(post("/session", "")));
    EXPECT_EQ(client.read().body, kNewSessionBody + "\r\n");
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
// a release), has them served in the order it opened the connections in, however their bytes arrive within
// the burst; a connection that sends nothing, or stops in the middle of its request, holds nobody up beyond
// the burst after its own acceptance.
TEST_F(WebDriverServerTest, ConcurrentRequestsAreServedInTheOrderTheirConnectionsWereOpened) {
    OrderedCommands commands;
    WebDriver::installCommands(&commands);
    const auto accepted = [](size_t count) {
        return testsupport::waitFor([&] { return WebDriver::connections().waiting() == count; });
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
    HttpTestClient half(m_port);
    ASSERT_TRUE(half.send("POST /session/1/ha"));
    ASSERT_TRUE(accepted(2));
    ASSERT_TRUE(kept.send(post("/session/1/second", "{}")));
    EXPECT_EQ(kept.read().body, "second\r\n");

    // A silent connection and a half-sent one opened before this one: neither is waited for beyond the burst,
    // now or later.
    for (const char* name : {"late", "later"}) {
        HttpTestClient late(m_port);
        const auto began = std::chrono::steady_clock::now();
        ASSERT_TRUE(late.send(post(std::string("/session/1/") + name, "{}")));
        EXPECT_EQ(late.read().body, std::string(name) + "\r\n");
        EXPECT_LT(std::chrono::steady_clock::now() - began, WebDriver::kArrivalWait / 4) << name;
    }
    // Given up, the silent one is still served when it speaks.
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
