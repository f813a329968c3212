// The built program driven through its automation server by WebDriver clients nobody here wrote: `wd` and
// `selenium-webdriver` 3.6 (Node.js, installed with `npm ci` into node/ of this folder), each running a
// script that logs "ada" in on the sample course, reads her greeting, answers Counting from what the screen
// shows and logs her off; the course server's dump then holds the same records as when she plays with mouse
// and keys. Beside them: what the server refuses, and the remote command port driven by a plain line client
// (Python).
//
// The automation and remote ports are fixed (40000 and 40001): each test runs in a network namespace of its
// own where one can be made, so that no other program on the machine holds them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "CourseServer/CourseDump.h"
#include "KelvoryApp/Road/AdaRoadRecords.h"
#include "TestSupport/HttpTestClient.h"
#include "TestSupport/OwnNetwork.h"
#include "TestSupport/PipedProcess.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/World/World.h"

namespace webdriverclientstest {

namespace {

using courseclient::CourseDump;
using courseclient::entryTypes;
using courseclient::integer;
using courseclient::length;
using courseclient::recordOf;
using courseclient::text;
using testsupport::occurrences;

constexpr uint16_t kAutomationPort = testsupport::kAutomationPort.port;
constexpr uint16_t kRemotePort = testsupport::kRemoteCommandPort.port;
constexpr const char* kPassword = "apple-five";

std::string clientFolder() {
    return testsupport::sourceDir() + "/tests/KelvoryApp/WebDriver";
}

// The built program with automation on (and the remote command port as asked), against a course server of its
// own with the sample course, on a private X server, with a fresh data folder, in a network namespace of its
// own where one can be made.
class AutomatedProgram {
public:
    explicit AutomatedProgram(bool remoteConnect) {
        if (!m_world.ok())
            return;
        const unsigned short port = m_world.startServer(testsupport::builtCourse("sample")).port();
        m_world.writeCourseConfig({.port = port,
                                   .appConfig = std::string("AllowAutomation = true\nAllowRemoteConnect = ") +
                                                (remoteConnect ? "true" : "false") + "\n"});
    }
    ~AutomatedProgram() { stop(); }

    ::testing::AssertionResult start() {
        if (::testing::AssertionResult started = startOnly(); !started)
            return started;
        if (!waitForLog("^--IRuntime::SubmitScene 'OrrindalLogin'"))
            return ::testing::AssertionFailure() << "no login scene:\n" << log();
        return ::testing::AssertionSuccess();
    }
    // Starts the program without waiting for anything it shows.
    ::testing::AssertionResult startOnly() {
        if (!m_world.ok())
            return ::testing::AssertionFailure() << m_world.why();
        if (!server().running())
            return ::testing::AssertionFailure() << server().log();
        if (!m_world.startProgram().started())
            return ::testing::AssertionFailure() << "cannot start the program";
        return ::testing::AssertionSuccess();
    }
    // The program's window on its X server, for the keyboard and the pointer.
    testsupport::Stage stage() const { return m_world.stage(); }
    // Ends the program as the desktop would, if it still runs; its wait status.
    int stop() { return m_world.stopProgram(SIGTERM); }
    // Waits (up to `seconds`) for the program to end by itself; whether it did, with its wait status.
    bool waitForExit(int& status, int seconds = 60) {
        status = m_world.program()->waitForExit(seconds);
        return m_world.program()->ended();
    }
    bool running() { return m_world.program()->running(); }
    // Waits (up to 120 s) until the log holds `text` more than `count` times.
    bool waitForLog(const std::string& text, size_t count = 0) {
        return m_world.program()->waitForLog(text, count);
    }
    std::string log() const { return m_world.program() ? m_world.program()->log() : std::string(); }
    testsupport::CourseServer& server() { return *m_world.server(); }
    bool inOwnNetwork() const { return m_world.inOwnNetwork(); }

private:
    testsupport::ScopedTempDir m_dir;
    testsupport::World m_world{m_dir.path(), {.ownNetwork = true}};
};

// Ada's road as the server keeps it, as when she plays with mouse and keys: no Colours.
void expectAdasRecords(testsupport::CourseServer& server) {
    roadfixture::expectAdasRoadRecords(server, [](const json_value& records) {
        EXPECT_EQ(courseclient::recordOf(records, "Colours"), nullptr);
    });
}

// The lines "step <name> <JSON>" of a client script's output, by name.
std::map<std::string, std::string> stepsOf(const std::string& output) {
    std::map<std::string, std::string> steps;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("step ", 0) != 0)
            continue;
        const size_t space = line.find(' ', 5);
        steps[line.substr(5, space - 5)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return steps;
}

// The package file of a WebDriver client ("wd" or "selenium") installed by the build's npm ci.
std::string clientModule(const std::string& client) {
    return clientFolder() + "/node/node_modules/" + (client == "wd" ? "wd" : "selenium-webdriver") +
           "/package.json";
}

// Each client's cases: the client installed, and the program's fixed ports its own.
class WebDriverClients : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (const std::string module = clientModule(GetParam()); !std::filesystem::exists(module))
            GTEST_SKIP()
                << "the WebDriver client is not installed (the build's npm ci could not reach its registry): "
                << module;
        ORR_SKIP_UNLESS_FIXED_PORTS(testsupport::kAutomationPort, testsupport::kRemoteCommandPort);
    }
};

// Each client drives ada's whole road through the automation server; what it read on the way is what the
// screen showed, the session's end ends the program, her password is nowhere in the program's log, and the
// server's dump holds the records of the road played with mouse and keys.
TEST_P(WebDriverClients, DriveAdaThroughTheSampleCourse) {
    AutomatedProgram program(false);
    ASSERT_TRUE(program.start());
    std::string output;
    const int status = testsupport::runProgramStatus({"timeout", "300", "node",
                                                      clientFolder() + "/node/drive-" + GetParam() + ".js",
                                                      std::to_string(kAutomationPort), kPassword},
                                                     output);
    EXPECT_EQ(status, 0) << output << program.log();
    const std::map<std::string, std::string> steps = stepsOf(output);
    const auto step = [&](const char* name) {
        const auto it = steps.find(name);
        return it != steps.end() ? it->second : std::string("(missing)");
    };
    EXPECT_EQ(step("session"), "{\"id\":\"1\"}");
    EXPECT_EQ(step("typed"), "{\"name\":\"ada\"}");
    EXPECT_NE(step("hello").find("\"text\":\"Hello, Ada\",\"title\":\"Sample.Hello\""), std::string::npos)
        << step("hello");
    EXPECT_EQ(step("counting"),
              "{\"count\":5,\"labels\":[\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\"]}");
    EXPECT_EQ(step("logoff"), "{\"text\":\"Well done, Ada!\",\"snapshot\":{\"Goodbye\":[{\"displayed\":true,"
                              "\"text\":\"Well done, Ada!\"}],\"Label\":[{\"displayed\":true,\"text\":\"Log "
                              "off\"}],\"LogoffButton\":[{\"displayed\":true}]}}");
    EXPECT_EQ(step("done"), "{}");
    if (std::string(GetParam()) == "selenium") {
        // An edit is no list box: the select-list queries answer as an input's would (no tag name of a list,
        // no such attributes, not selected); the scripts' answers.
        EXPECT_EQ(step("login"), "{\"displayed\":true,\"tag\":{\"ok\":\"\"},\"multiple\":{\"ok\":null},"
                                 "\"index\":{\"ok\":null},\"selected\":{\"ok\":false}}");
        EXPECT_NE(step("hello").find("\"firstName\":\"Ada\",\"firstWord\":\"Hello,\""), std::string::npos)
            << step("hello");
    } else {
        EXPECT_EQ(step("login"), "{\"displayed\":true,\"button\":true}");
    }
    // Deleting the session ends the program.
    int exitStatus = -1;
    EXPECT_TRUE(program.waitForExit(exitStatus)) << program.log();
    EXPECT_EQ(program.log().find(kPassword), std::string::npos);
    expectAdasRecords(program.server());
}

// The steps of protocol.js, each a case the script checked (its answer, promptness, the program serving on).
const char* const kProtocolSteps[] = {"session",
                                      "keys",
                                      "locator-xpath",
                                      "locator-class-name",
                                      "locator-tag-name",
                                      "locator-link-text",
                                      "locator-css",
                                      "query-location",
                                      "query-size",
                                      "query-enabled",
                                      "timeouts",
                                      "second-session",
                                      "other-session",
                                      "prefixed-path",
                                      "method",
                                      "status",
                                      "body-not-json",
                                      "body-wrong-type",
                                      "http",
                                      "hello",
                                      "stale-click",
                                      "stale-keys",
                                      "stale-query",
                                      "unknown-click",
                                      "unknown-query",
                                      "missing-class",
                                      "missing-class-again",
                                      "missing-class-quick",
                                      "field-path",
                                      "no-script-form",
                                      "stale-click-on-an-answer",
                                      "unknown-click-on-an-answer",
                                      "stale-move",
                                      "right-button",
                                      "button-body",
                                      "silence",
                                      "after-deletion"};

// Every request of a client's suite is answered in the protocol's form and at once: unknown commands, paths,
// methods and locators, other and second sessions, stale and unknown elements, malformed bodies, script text
// the scripts do not run, HTTP as other clients send it, silent and half-sent connections; key codes are
// typed as their keys (Ada logs in with Enter). Refused clicks, tried while the pointer rests on a wrong
// answer, press nothing: the course server's record holds Ada's road with one answer in Counting, the right
// one.
TEST_P(WebDriverClients, EveryRequestIsAnsweredAndRefusalsChangeNothing) {
    AutomatedProgram program(false);
    ASSERT_TRUE(program.start());
    std::string output;
    const int status =
        testsupport::runProgramStatus({"timeout", "300", "node", clientFolder() + "/node/protocol.js",
                                       GetParam(), std::to_string(kAutomationPort), kPassword},
                                      output);
    EXPECT_EQ(status, 0) << output << program.log();
    const std::map<std::string, std::string> steps = stepsOf(output);
    for (const char* name : kProtocolSteps)
        EXPECT_NE(steps.find(name), steps.end()) << name << "\n" << output;
    EXPECT_EQ(steps.count("done") ? steps.at("done") : "", "{\"failures\":[]}") << output;
    int exitStatus = -1;
    EXPECT_TRUE(program.waitForExit(exitStatus)) << program.log();
    const std::string log = program.log();
    EXPECT_EQ(log.find(kPassword), std::string::npos);
    EXPECT_NE(log.find("silent for longer than the read time-out"), std::string::npos);
    expectAdasRecords(program.server());
    CourseDump dump(program.server().dump());
    const json_value* counted = recordOf(dump["superlog"], "Counting");
    ASSERT_NE(counted, nullptr);
    std::vector<std::string> answers;
    for (const std::string& type : entryTypes(*counted))
        if (type.rfind("Answer", 0) == 0)
            answers.push_back(type);
    EXPECT_EQ(answers, (std::vector<std::string>{"AnswerCorrect"})) << program.server().dump();
}

// A client calling a class the scripts do not have as fast as it can: each call is refused at once (the class
// was looked up once for the scene), and the program still ends promptly when the desktop asks it to.
TEST_P(WebDriverClients, EndsPromptlyWhileAClientHammersExecute) {
    AutomatedProgram program(false);
    ASSERT_TRUE(program.start());
    std::string output;
    std::thread hammer([&] {
        testsupport::runProgramStatus({"timeout", "60", "node", clientFolder() + "/node/hammer.js",
                                       GetParam(), std::to_string(kAutomationPort), "20"},
                                      output);
    });
    ASSERT_TRUE(program.waitForLog("Adding new web driver connection"));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto began = std::chrono::steady_clock::now();
    const int status = program.stop();
    const auto took = std::chrono::steady_clock::now() - began;
    hammer.join();
    // Promptly: the client goes on for seventeen seconds more, and a program that waited for it would end
    // after it; the bound leaves a loaded machine's shutdown (and the sanitizers' exit) its seconds.
    EXPECT_LT(took, std::chrono::seconds(10)) << "exit status " << status;
    int calls = 0, refused = 0;
    EXPECT_EQ(std::sscanf(output.c_str(), "calls %d refused %d", &calls, &refused), 2) << output;
    EXPECT_GT(refused, 20) << output;
}

INSTANTIATE_TEST_SUITE_P(Clients, WebDriverClients, testing::Values("wd", "selenium"));

// The selenium client's cases: the client installed, and the program's fixed ports its own.
class SeleniumClient : public testing::Test {
protected:
    void SetUp() override {
        if (const std::string module = clientModule("selenium"); !std::filesystem::exists(module))
            GTEST_SKIP()
                << "the WebDriver client is not installed (the build's npm ci could not reach its registry): "
                << module;
        ORR_SKIP_UNLESS_FIXED_PORTS(testsupport::kAutomationPort, testsupport::kRemoteCommandPort);
    }
};

// A lesson test as a test author writes it with selenium-webdriver (lesson-selenium.js: async and await,
// Node's default keep-alive agent, until.titleIs, elementLocated and stalenessOf, the login typed with a Tab,
// Colours' shapes dragged onto their targets with dragAndDrop, no retry or workaround): ada's and ben's
// lessons complete, round after round in one run of the program (two rounds here; ORRINDAL_LESSON_ROUNDS
// asks for more), and the course server holds what they did: ada's Counting answered right once, ben's
// Colours completed.
TEST_F(SeleniumClient, AdaAndBenCompleteTheirLessonsRoundAfterRound) {
    const char* asked = std::getenv("ORRINDAL_LESSON_ROUNDS");
    const int rounds = asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : 2;
    AutomatedProgram program(false);
    ASSERT_TRUE(program.start());
    std::string output;
    const int status = testsupport::runProgramStatus(
        {"timeout", std::to_string(120 + 120 * rounds), "node", clientFolder() + "/node/lesson-selenium.js",
         std::to_string(kAutomationPort), std::to_string(rounds)},
        output);
    EXPECT_EQ(status, 0) << output << program.log();
    const std::map<std::string, std::string> steps = stepsOf(output);
    for (int round = 1; round <= rounds; ++round) {
        for (const auto& [name, first, activity, done] :
             {std::tuple<std::string, std::string, std::string, std::string>{"ada", "Ada", "Sample.Counting",
                                                                             "\"count\":5,"},
              {"ben", "Ben", "Sample.Colours", ""}}) {
            const std::string key = std::to_string(round) + "-" + name;
            const std::string facts = steps.count(key) != 0 ? steps.at(key) : "(missing)";
            SCOPED_TRACE(key + " " + facts);
            EXPECT_NE(facts.find("\"typed\":\"" + name + "\""), std::string::npos);
            EXPECT_NE(facts.find("\"activity\":\"" + activity + "\""), std::string::npos);
            EXPECT_NE(facts.find(done), std::string::npos);
            EXPECT_NE(facts.find("\"goodbye\":\"Well done, " + first + "!\""), std::string::npos);
            // Hello greets each learner the first time.
            if (round == 1) {
                EXPECT_NE(facts.find("\"greeting\":\"Hello, " + first + "\""), std::string::npos);
            }
        }
    }
    EXPECT_EQ(steps.count("done"), 1u) << output;
    int exitStatus = -1;
    EXPECT_TRUE(program.waitForExit(exitStatus)) << program.log();
    EXPECT_EQ(program.log().find("blue-square"), std::string::npos);
    ASSERT_TRUE(courseclient::waitForDump(program.server(), [](const CourseDump& d) {
        return recordOf(d["superlog"], "Colours", 1002) != nullptr &&
               recordOf(d["superlog"], "Counting", 1001);
    })) << program.server().dump();
    CourseDump dump(program.server().dump());
    const std::vector<std::string> colours = entryTypes(*recordOf(dump["superlog"], "Colours", 1002));
    EXPECT_NE(std::find(colours.begin(), colours.end(), "ActivityComplete"), colours.end());
    // Every answer ada gave was the right one.
    std::vector<std::string> answers;
    for (const std::string& type : entryTypes(*recordOf(dump["superlog"], "Counting", 1001)))
        if (type.rfind("Answer", 0) == 0)
            answers.push_back(type);
    EXPECT_FALSE(answers.empty());
    EXPECT_EQ(std::count(answers.begin(), answers.end(), "AnswerCorrect"), std::ptrdiff_t(answers.size()))
        << program.server().dump();
}

// What a client that waits for the program meets (waiting-client.js), from before the program shows anything
// to its end: requests sent before the first scene wait for it (the title is the login scene's, never "the
// program is ending"); no match is an empty list; a button's text, tag name and attributes answer; an edit's
// text follows what the keyboard typed into it (xdotool); keys after a Tab reach the control the Tab focused;
// through the login and the log-off the title is always a scene's name and the new scene's elements are there
// as soon as its name is.
TEST_F(SeleniumClient, AWaitingClientMeetsTheProgramAsItIs) {
    AutomatedProgram program(false);
    // The client first, loaded before the program starts: its first requests go out as soon as the program
    // takes connections, long before its first scene.
    testsupport::PipedProcess client({"timeout", "300", "node", clientFolder() + "/node/waiting-client.js",
                                      std::to_string(kAutomationPort), kPassword},
                                     testsupport::PipedProcess::Errors::WithOutput);
    const auto saw = [](const std::string& what) {
        return [what](const std::string& text) {
            return text.find(what) != std::string::npos || text.find("failed ") != std::string::npos;
        };
    };
    ASSERT_TRUE(client.readUntil(saw("step ready"), std::chrono::seconds(120))) << client.received;
    ASSERT_TRUE(program.startOnly());
    ASSERT_TRUE(client.readUntil(saw("step type-now"), std::chrono::seconds(120)))
        << client.received << program.log();
    // The connection was taken before the first scene: the first requests were early.
    const std::string early = program.log();
    ASSERT_NE(early.find("Adding new web driver connection"), std::string::npos);
    const size_t scene = early.find("IRuntime::SubmitScene 'OrrindalLogin'");
    EXPECT_TRUE(scene == std::string::npos || early.find("Adding new web driver connection") < scene);
    ASSERT_TRUE(program.waitForLog("^--IRuntime::SubmitScene 'OrrindalLogin'"));
    const testsupport::Stage stage = program.stage();
    stage.xdotool({"windowfocus", "--sync", stage.window()});
    stage.clickStage(60, -85);
    stage.type("zoe");
    client.send("typed\n");
    EXPECT_TRUE(client.readUntil(saw("step done"), std::chrono::seconds(240)));
    const std::string output = client.received;
    EXPECT_TRUE(client.finish()) << output << program.log();
    const std::map<std::string, std::string> steps = stepsOf(output);
    const auto step = [&](const char* name) {
        const auto it = steps.find(name);
        return it != steps.end() ? it->second : std::string("(missing)");
    };
    EXPECT_EQ(
        step("start"),
        "{\"session\":0,\"browser\":\"orrindal\",\"title\":[0,\"Main.OrrindalLogin\"],\"elements\":[0,true]}")
        << output;
    EXPECT_EQ(step("nothing"), "{\"found\":0}");
    EXPECT_EQ(step("button"), "{\"text\":\"\",\"tag\":\"\",\"name\":\"\",\"href\":null,\"displayed\":true,"
                              "\"enabled\":true,\"area\":true}");
    EXPECT_EQ(step("typed"), "{\"text\":\"zoe\"}");
    EXPECT_EQ(step("tab"),
              "{\"name\":\"ada\",\"secret\":" + std::to_string(std::string(kPassword).size()) + "}");
    EXPECT_EQ(step("login"), "{\"first\":\"Main.OrrindalLogin\",\"failures\":[],\"between\":[],\"last\":"
                             "\"Sample.Hello\",\"found\":\"Hello, Ada\"}");
    // On the way out, the program's own log-off scene may show for a moment.
    const std::string logoff = step("logoff");
    EXPECT_TRUE(logoff == "{\"first\":\"Sample.Logoff\",\"failures\":[],\"between\":[],\"last\":"
                          "\"Main.OrrindalLogin\",\"found\":\"\"}" ||
                logoff == "{\"first\":\"Sample.Logoff\",\"failures\":[],\"between\":[\".Logoff\"],\"last\":"
                          "\"Main.OrrindalLogin\",\"found\":\"\"}")
        << logoff;
    int exitStatus = -1;
    EXPECT_TRUE(program.waitForExit(exitStatus)) << program.log();
    EXPECT_EQ(program.log().find(kPassword), std::string::npos);
}

// One request and its reply's JSON body (compacted by jq), or "(no reply)".
std::string exchangeJson(testsupport::HttpTestClient& client, const std::string& method,
                         const std::string& path, const std::string& body = "") {
    std::string request = method + " " + path + " HTTP/1.1\r\nContent-Type: application/json\r\n";
    if (!body.empty())
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    if (!client.send(request))
        return "(not sent)";
    const testsupport::HttpTestClient::Reply reply = client.read();
    if (!reply.received)
        return "(no reply)";
    std::string compact;
    testsupport::runProgramStatus({"jq", "-c", ".", testsupport::writeTempFile(reply.body)}, compact);
    if (!compact.empty() && compact.back() == '\n')
        compact.pop_back();
    return reply.statusLine.substr(9) + " " + compact;
}

// The element ID in a find's reply ({"ELEMENT": ID}), or "".
std::string elementOf(const std::string& reply) {
    const std::string key = "\"ELEMENT\":\"";
    const size_t at = reply.find(key);
    return at == std::string::npos
               ? ""
               : reply.substr(at + key.size(), reply.find('"', at + key.size()) - at - key.size());
}

// What the automation server refuses, while the program goes on: a second session while one is open (the
// server keeps exactly one); a command for an element that is gone answers "stale element reference", and
// the text meant for it is nowhere in the log; a malformed body is refused with the reason; a connection to
// the port on an address other than loopback is refused (the listener takes loopback only).
TEST(AutomationServer, RefusesWhatItCannotServeAndGoesOn) {
    ORR_SKIP_UNLESS_FIXED_PORTS(testsupport::kAutomationPort, testsupport::kRemoteCommandPort);
    AutomatedProgram program(false);
    ASSERT_TRUE(program.start());
    testsupport::HttpTestClient first(kAutomationPort);
    ASSERT_TRUE(first.connected());
    // The session's capabilities say what the server has.
    EXPECT_EQ(
        exchangeJson(first, "POST", "/session", "{\"desiredCapabilities\":{}}")
            .rfind("200 OK {\"sessionId\":\"1\",\"status\":0,\"value\":{\"browserName\":\"orrindal\",", 0),
        0u);
    testsupport::HttpTestClient second(kAutomationPort);
    ASSERT_TRUE(second.connected());
    EXPECT_EQ(
        exchangeJson(second, "POST", "/session", "{\"desiredCapabilities\":{}}"),
        "200 OK {\"sessionId\":null,\"status\":33,\"value\":{\"message\":\"A session is open already; the "
        "server keeps one session at a time.\"}}");

    // Malformed bodies are refused with the reason, and the connection serves the next request.
    const std::string malformed =
        "200 OK {\"sessionId\":\"1\",\"status\":13,\"value\":{\"message\":\"The body";
    for (const char* body : {"{\"using\":", "[\"id\",\"NameField\"]", "{\"using\":\"id\"}", "\x01\xff"})
        EXPECT_EQ(exchangeJson(first, "POST", "/session/1/element", body).rfind(malformed, 0), 0u) << body;
    EXPECT_EQ(exchangeJson(first, "POST", "/session/1/moveto", "{\"element\":").rfind(malformed, 0), 0u);

    // Ada logs in through the second connection; the name field she typed into is then gone.
    std::string name, password, button;
    // Keys as the wire protocol sends them: an array under "value".
    for (int attempt = 0; attempt < 300 && button.empty(); ++attempt) {
        name = elementOf(
            exchangeJson(second, "POST", "/session/1/element", "{\"using\":\"id\",\"value\":\"NameField\"}"));
        password = elementOf(exchangeJson(second, "POST", "/session/1/element",
                                          "{\"using\":\"id\",\"value\":\"PasswordField\"}"));
        button = elementOf(exchangeJson(second, "POST", "/session/1/element",
                                        "{\"using\":\"id\",\"value\":\"LoginButton\"}"));
        if (button.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_FALSE(button.empty());
    EXPECT_EQ(exchangeJson(second, "POST", "/session/1/element/" + name + "/value", "{\"value\":[\"ada\"]}"),
              "200 OK {\"sessionId\":\"1\",\"value\":{}}");
    EXPECT_EQ(exchangeJson(second, "POST", "/session/1/element/" + password + "/value",
                           std::string("{\"value\":[\"") + kPassword + "\"]}"),
              "200 OK {\"sessionId\":\"1\",\"value\":{}}");
    EXPECT_EQ(exchangeJson(second, "POST", "/session/1/element/" + button + "/click", "{}"),
              "200 OK {\"sessionId\":\"1\",\"value\":{}}");
    ASSERT_TRUE(program.waitForLog("^--IRuntime::SubmitScene 'Hello'")) << program.log();
    // A connection of its own: the first one may have been idle longer than the read time-out meanwhile.
    testsupport::HttpTestClient third(kAutomationPort);
    ASSERT_TRUE(third.connected());
    const std::string stale =
        "200 OK {\"sessionId\":\"1\",\"status\":10,\"value\":{\"message\":\"The element " + name +
        " has gone from the screen.\"}}";
    for (int attempt = 0; attempt < 300; ++attempt) {
        if (exchangeJson(third, "GET", "/session/1/element/" + name + "/displayed") == stale)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(exchangeJson(third, "GET", "/session/1/element/" + name + "/displayed"), stale);
    EXPECT_EQ(exchangeJson(third, "GET", "/session/1/element/" + name + "/text"), stale);
    EXPECT_EQ(exchangeJson(third, "POST", "/session/1/element/" + name + "/clear", "{}"), stale);
    EXPECT_EQ(
        exchangeJson(third, "POST", "/session/1/element/" + name + "/value", "{\"value\":[\"ben-secret\"]}"),
        stale);

    // Only loopback reaches the port: on another address of this machine the connection is refused.
    if (program.inOwnNetwork()) {
        ASSERT_EQ(system("ip link add wd0 type veth peer name wd1 && ip addr add 10.213.0.1/24 dev wd0 && "
                         "ip link set wd0 up && ip link set wd1 up"),
                  0);
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kAutomationPort);
        address.sin_addr.s_addr = htonl(0x0ad50001); // 10.213.0.1
        EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(errno, ECONNREFUSED);
        close(fd);
    } else {
        std::cout << "[ NOTE     ] no network namespace here: the other-address refusal is not tried\n";
    }

    // The program goes on: the greeting is still there to read, and nothing typed is in its log.
    const std::string greeting = elementOf(
        exchangeJson(third, "POST", "/session/1/element", "{\"using\":\"id\",\"value\":\"Greeting\"}"));
    EXPECT_EQ(exchangeJson(third, "GET", "/session/1/element/" + greeting + "/text"),
              "200 OK {\"status\":0,\"value\":\"Hello, Ada\",\"sessionId\":\"1\"}");
    EXPECT_TRUE(program.running());
    const std::string log = program.log();
    EXPECT_EQ(log.find(kPassword), std::string::npos);
    EXPECT_EQ(log.find("ben-secret"), std::string::npos);
}

// The remote command port, with a plain line client: with "AllowRemoteConnect" on, the learner signs in,
// routing data deployed over the port reaches her schedule, and a launch from packs this machine does not
// hold ends the session and nothing else (the program goes on); with it off the port takes no connection.
TEST(RemoteCommandPort, DeploysDataWhenAllowedAndTakesNoConnectionOtherwise) {
    ORR_SKIP_UNLESS_FIXED_PORTS(testsupport::kAutomationPort, testsupport::kRemoteCommandPort);
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "allowed" : "not allowed");
        AutomatedProgram program(allowed);
        ASSERT_TRUE(program.start());
        std::string output;
        const int status = testsupport::runProgramStatus(
            {"timeout", "120", "/usr/bin/python3", clientFolder() + "/remote_line_client.py",
             std::to_string(kRemotePort), "ada", kPassword, "sample", "Remote",
             "a30647ab96c2981578bff086b8414230"},
            output);
        const std::string log = program.log();
        if (!allowed) {
            EXPECT_EQ(status, 2) << output;
            EXPECT_EQ(output, "refused Connection refused\n");
            EXPECT_EQ(log.find("Adding new remote connect instance"), std::string::npos);
            continue;
        }
        EXPECT_EQ(status, 0) << output << log;
        EXPECT_EQ(output, "login Login OK:0\ndeployed\nlaunch ended\n") << log;
        EXPECT_NE(log.find("Injecting AG data into Supervisor...  [Remote] Success? success"),
                  std::string::npos)
            << log;
        EXPECT_NE(
            log.find(
                "Reading ManifestMD5 from connection... [a30647ab96c2981578bff086b8414230] Success? success"),
            std::string::npos);
        EXPECT_EQ(occurrences(log, "^--IRuntime::SubmitScene 'Hello'"), 0u);
        // Neither her password nor the line that carried it is in the log.
        EXPECT_EQ(log.find(kPassword), std::string::npos);
        EXPECT_EQ(log.find("YWRhOmFwcGxlLWZpdmU6c2FtcGxl"), std::string::npos);
        EXPECT_TRUE(program.running());
    }
}

} // namespace

} // namespace webdriverclientstest
