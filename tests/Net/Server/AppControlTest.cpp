// "AppControl" served over loopback: each command's effect, the refusals of names, destinations and peers,
// stderr destinations in a child, and log lines sent to a collector read with Python's struct module.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Net/RequestTestSupport.h"
#include "Net/Server/AppControl.h"
#include "Net/Server/DispatchWork.h"
#include "Net/SocketTestSupport.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Wire/Request.h"
#include "Platform/Sockets.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/FileContents.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"

namespace appcontroltest {

using sockettest::AcceptIntoManager;
using sockettest::LoopbackListener;
using sockettest::PeerProcess;
using sockettest::runInChild;
using sockettest::sharedValue;

// Gives each test a folder, a served manager and a connected client of its own. Loggers, the
// level, the collector list and the log folder are static, so they have to be set back here for
// the tests that follow.
class AppControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ConnectionManager::installServerWorker(nullptr);
        // The process id and the test name keep runs side by side apart. What an earlier process
        // with the same id may have left is removed before the folder is created.
        m_folder = std::filesystem::temp_directory_path() /
                   ("appcontrol-" + std::to_string(getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        // File names in the commands are taken relative to this folder, so it is set before a
        // client can send one.
        AppControl_i::logFolder(m_folder.string());
        m_manager = std::make_unique<ConnectionManager>();
        // The interface is added before the server starts to accept, so that the first request
        // already finds it.
        ConnectionManager::addInterface(new AppControl_i("AppControl"));
        m_server = std::make_unique<AcceptIntoManager>(*m_manager);
        m_client = CountedPointer<Connection>(new Connection(m_server->endpoint(), 8));
        ASSERT_TRUE(m_client->connected());
    }
    void TearDown() override {
        // Destinations go first, while their folder still exists and before the manager is taken
        // down.
        AppLog::clearLoggers(AppLog::AllLoggers, "");
        // Some tests lower the level with maxLvl; 8 is the value the refusal test also expects to
        // find unchanged.
        AppLog::setMaxLogLevel(8);
        AppControl_i::logCollectors(HostList());
        AppControl_i::logFolder("");
        // The client is null when the setup ended early. After it the acceptor goes before the
        // manager, because it was built with a reference to it.
        if (m_client)
            m_client->disconnect();
        m_server.reset();
        m_manager.reset();
        std::filesystem::remove_all(m_folder);
    }

    // Calls the command with the arguments written by `write`; answers the reply request.
    template <class Write> std::unique_ptr<Request> call(const char* command, Write write) {
        // One Request carries the arguments out and the reply back, so it is handed to the caller,
        // who can read values from it. A refusal leaves invoke as an IException.
        auto r = std::make_unique<Request>("AppControl", command, m_client.get());
        r->timeout(8);
        write(*r);
        r->invoke(true, true);
        return r;
    }
    std::unique_ptr<Request> call(const char* command) {
        return call(command, [](Request&) {});
    }
    // Turns the outcome into a number: 0 when the command was accepted, otherwise the code of the
    // refusal. Exceptions of other types are not caught.
    int errorOf(const char* command, const std::function<void(Request&)>& write) {
        try {
            call(command, write);
        } catch (const IException& e) {
            return e.code();
        }
        return 0;
    }
    std::string file(const char* name) { return testsupport::readFile((m_folder / name).string()); }

    std::filesystem::path m_folder;
    // Declared before m_server, which refers to it: members are destroyed in reverse order, so the
    // acceptor goes first even without the teardown.
    std::unique_ptr<ConnectionManager> m_manager;
    std::unique_ptr<AcceptIntoManager> m_server;
    CountedPointer<Connection> m_client;
};

// Writes one line in each of two categories. The mark tells the rounds apart, because the files
// keep the lines of earlier rounds.
void appControlLogBoth(const std::string& mark) {
    QX_LOG(AppLog::kWarning, "Net", "AppControlTest", "log", "net-" << mark);
    QX_LOG(AppLog::kWarning, "Other", "AppControlTest", "log", "other-" << mark);
}

// Four rounds: both destinations present, only the context one removed, only the main one removed,
// and both removed by clearLog. Each round checks what must still arrive as well as what must not,
// except the last, where nothing may arrive.
TEST_F(AppControlTest, ContextMainAndClearRemoveTheirOwnDestinations) {
    call("addCtxLogFile", [](Request& r) { r << std::string("Net") << std::string("ctx.log") << 255; });
    call("addLogFile", [](Request& r) { r << std::string("main.log") << 255; });
    appControlLogBoth("1");
    EXPECT_NE(file("ctx.log").find("net-1"), std::string::npos);
    EXPECT_EQ(file("ctx.log").find("other-1"), std::string::npos) << "a context destination takes its own";
    EXPECT_NE(file("main.log").find("net-1"), std::string::npos);
    EXPECT_NE(file("main.log").find("other-1"), std::string::npos);
    // Flags 31: the level, category, class and function before each message.
    EXPECT_NE(file("ctx.log").find("AppControlTest"), std::string::npos);
    EXPECT_NE(file("ctx.log").find("log"), std::string::npos);

    call("delCtxLog", [](Request& r) { r << std::string(); });
    appControlLogBoth("2");
    EXPECT_EQ(file("ctx.log").find("net-2"), std::string::npos);
    EXPECT_NE(file("main.log").find("net-2"), std::string::npos);

    // The context destination is added again under the same file name, so that delMainLog has
    // something it must leave alone.
    call("addCtxLogFile", [](Request& r) { r << std::string("Net") << std::string("ctx.log") << 255; });
    call("delMainLog");
    appControlLogBoth("3");
    EXPECT_NE(file("ctx.log").find("net-3"), std::string::npos);
    EXPECT_EQ(file("main.log").find("net-3"), std::string::npos);

    // Brings the main destination back so that both exist when clearLog runs; otherwise the
    // missing line in main.log would prove nothing.
    call("addLogFile", [](Request& r) { r << std::string("main.log") << 255; });
    call("clearLog");
    appControlLogBoth("4");
    EXPECT_EQ(file("ctx.log").find("net-4"), std::string::npos);
    EXPECT_EQ(file("main.log").find("net-4"), std::string::npos);

    struct stat info {};
    // The log file may be read and written by its owner only.
    ASSERT_EQ(stat((m_folder / "main.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(AppControlTest, MaxLevelStopsEverythingAboveError) {
    call("addLogFile", [](Request& r) { r << std::string("all.log") << 511; });
    // The level is changed after the destination was added and still applies to it. Higher numbers
    // are more detailed, so a limit of 3 stops the warning and lets the error through.
    call("maxLvl", [](Request& r) { r << 3; });
    QX_LOG(AppLog::kWarning, "Net", "AppControlTest", "log", "warning-line");
    QX_LOG(AppLog::kError, "Net", "AppControlTest", "log", "error-line");
    EXPECT_EQ(file("all.log").find("warning-line"), std::string::npos);
    EXPECT_NE(file("all.log").find("error-line"), std::string::npos);
}

// A tool's log file rotates with the others: renamed beside itself with the date, a fresh file of the same
// name (owner only whatever the process mask) taking the lines after.
TEST_F(AppControlTest, ToolLogFilesRotateWithTheOtherLogs) {
    // With an empty mask nothing is taken away from the mode a file is created with, so the 0600
    // checked below has to come from the code that opens it. The mask belongs to the whole process
    // and is put back before the first check that could leave the test.
    const mode_t mask = ::umask(0);
    call("addLogFile", [](Request& r) { r << std::string("tool.log") << 255; });
    QX_LOG(AppLog::kWarning, "Net", "AppControlTest", "log", "before-rotation");
    AppLog::rotateLogs();
    QX_LOG(AppLog::kWarning, "Net", "AppControlTest", "log", "after-rotation");
    ::umask(mask);

    std::vector<std::filesystem::path> rotated;
    // The folder started empty, so whatever is not tool.log came from the rotation.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder))
        if (entry.path().filename() != "tool.log")
            rotated.push_back(entry.path());
    ASSERT_EQ(rotated.size(), 1u);
    const std::string name = rotated[0].filename().string();
    // The date changes from day to day, so the name is checked by its start and by its length: 5
    // characters for "tool.", 8 for the date, 2 for ".0" and 4 for ".log" make 19.
    EXPECT_EQ(name.rfind("tool.", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("tool.YYYYMMDD.0.log").size()) << name;
    // Each line has to be in one file and absent from the other, which shows that the old contents
    // moved and that writing went on in a new file.
    const std::string old = testsupport::readFile(rotated[0].string());
    EXPECT_NE(old.find("before-rotation"), std::string::npos);
    EXPECT_EQ(old.find("after-rotation"), std::string::npos);
    EXPECT_NE(file("tool.log").find("after-rotation"), std::string::npos);
    EXPECT_EQ(file("tool.log").find("before-rotation"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(stat((m_folder / "tool.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The reply a direct dispatch left in the request, read back as the caller would.
std::map<QXString<char>, IVariant> appControlMetricsReply(AppControl_i& control, const char* command) {
    // The command is dispatched on the object itself, without a connection. Its finished bytes are
    // then parsed into a second Request, so the map is read from the message form and not from the
    // object that wrote it.
    Request sent("AppControl", command);
    EXPECT_TRUE(control.dispatch(sent));
    Request back("AppControl", command);
    requesttest::parseInto(back, requesttest::finalBytes(sent, false));
    std::map<QXString<char>, IVariant> metrics;
    back >> metrics;
    return metrics;
}

// The interfaces a metrics map names (besides the overall "" and the "*Queue" entries, always present).
std::set<std::string> appControlCountedInterfaces(const std::map<QXString<char>, IVariant>& metrics) {
    std::set<std::string> names;
    for (const auto& [key, value] : metrics)
        if (!key.empty() && key != "*Queue")
            names.insert(key);
    return names;
}

TEST_F(AppControlTest, MetricsAnswerAMapAndClearMetricsEmptiesIt) {
    AppControl_i control;
    // The counts are static and may hold calls from earlier tests, so they are cleared before the
    // first map is read.
    DispatchWork::ClearMetrics();
    const std::map<QXString<char>, IVariant> before = appControlMetricsReply(control, "metrics");
    EXPECT_EQ(before.count(""), 1u) << "a map even before anything was counted";
    EXPECT_TRUE(appControlCountedInterfaces(before).empty());
    // Served calls are counted under their interface.
    call("maxLvl", [](Request& r) { r << 8; });
    // Both maxLvl and this call belong to the same interface, so one name is expected however many
    // of them are counted.
    std::unique_ptr<Request> served = call("metrics");
    std::map<QXString<char>, IVariant> metrics;
    *served >> metrics;
    EXPECT_EQ(appControlCountedInterfaces(metrics), std::set<std::string>{"AppControl"});
    std::unique_ptr<Request> cleared = call("clearMetrics");
    // The call itself succeeds; it is reading a map from its empty reply that throws.
    EXPECT_THROW(*cleared >> metrics, IException) << "the reply carries no values";
}

TEST_F(AppControlTest, UnknownCommandIsRefusedAndStillLogged) {
    CapturedLog log;
    // The refusal reaches the client as 3075, and the log line checked below shows that the
    // attempt was recorded under the name of the class.
    EXPECT_EQ(errorOf("bogus", [](Request&) {}), 3075);
    EXPECT_FALSE(log.linesWith("Called AppControl bogus.").empty());
    EXPECT_FALSE(log.linesWith("Called AppControl bogus.")[0].find("AppControl_i") == std::string::npos);
}

TEST_F(AppControlTest, RefusedArgumentsGiveThreeAndChangeNothing) {
    // The target of the link does not exist, so opening a log file through the link would create
    // it, and the later check would see that.
    const std::filesystem::path outside = m_folder / "outside.txt";
    // The folder "a" exists, so "a/b" is a path that could really be opened; its refusal is due to
    // the name and not to a missing folder.
    std::filesystem::create_directories(m_folder / "a");
    std::filesystem::create_symlink(outside, m_folder / "link");
    // A step to the parent, an absolute path, a subfolder, a leading dot, no name and a blank:
    // each is refused by both file commands.
    for (const char* name : {"../x", "/tmp/x", "a/b", ".hidden", "", "x y"}) {
        EXPECT_EQ(errorOf("addLogFile", [&](Request& r) { r << std::string(name) << 255; }), 3) << name;
        EXPECT_EQ(errorOf("addCtxLogFile",
                          [&](Request& r) { r << std::string("Net") << std::string(name) << 255; }),
                  3)
            << name;
    }
    // A link in the folder is not followed.
    EXPECT_EQ(errorOf("addLogFile", [](Request& r) { r << std::string("link") << 255; }), 3);
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "a" / "b"));
    // A collector that is neither loopback nor listed.
    EXPECT_EQ(errorOf("addLogNet", [](Request& r) { r << Endpoint("192.0.2.7", 9) << 255; }), 3);
    // The context form of the command applies the same rule to collectors as the main form above
    // it.
    EXPECT_EQ(errorOf("addCtxLogNet",
                      [](Request& r) { r << std::string("Net") << Endpoint("192.0.2.7", 9) << 255; }),
              3);
    // Nothing was registered: a warning reaches no file of the folder.
    QX_LOG(AppLog::kWarning, "Net", "AppControlTest", "log", "after-refusals");
    // The folder "a" and the dangling link are skipped, since only regular files can be read for
    // the line.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder))
        if (entry.is_regular_file()) {
            EXPECT_EQ(testsupport::readFile(entry.path().string()).find("after-refusals"), std::string::npos);
        }
}

TEST(AppControlChecks, CollectorsAreLoopbackOrListed) {
    HostList listed;
    // The range fixes the first three parts of the address, so a host that differs in the third is
    // outside it.
    ASSERT_TRUE(listed.parse("192.0.2.0/24"));
    AppControl_i::logCollectors(listed);
    struct Case {
        const char* host;
        unsigned short port;
        bool accepted;
    };
    // Any loopback host is accepted without being listed, but port 0 is refused even there, and so
    // is an empty host.
    for (const Case& c : {Case{"127.0.0.1", 9, true}, Case{"127.4.5.6", 9, true}, Case{"192.0.2.7", 9, true},
                          Case{"192.0.3.7", 9, false}, Case{"10.0.0.1", 9, false},
                          Case{"127.0.0.1", 0, false}, Case{"", 9, false}})
        EXPECT_EQ(AppControl_i::acceptableCollector(Endpoint(c.host, c.port)), c.accepted) << c.host;
    // The list is replaced as a whole: with an empty one, the host accepted a moment ago is
    // refused. This also clears the static list for later tests.
    AppControl_i::logCollectors(HostList());
    EXPECT_FALSE(AppControl_i::acceptableCollector(Endpoint("192.0.2.7", 9)));
}

TEST(AppControlChecks, DatagramsAreRefusedWithAWarningNamingTheSender) {
    CapturedLog log;
    AppControl_i control;
    // Loopback is accepted as a collector, yet as the sender of a datagram, which the second
    // argument says it is, it is turned away.
    EXPECT_FALSE(control.allowPeer(Endpoint("127.0.0.1", 4444), true));
    EXPECT_FALSE(log.linesWith("127.0.0.1 (4444)").empty());
}

TEST(AppControlChecks, SocketOwnerFromTheProcTable) {
    // Addresses and ports are hexadecimal. The address bytes appear reversed, as on a
    // little-endian host, so 0100007F stands for 7F000001. The ports read plainly: 1F90 is 8080
    // and C350 is 50000. The broken last row has to be passed over without an error.
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1\n"
        "   1: 0100007F:C350 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1234        0 2 1\n"
        "   2: 0200007F:C350 0100007F:1F90 01 00000000:00000000 00:00000000 00000000    77        0 3 1\n"
        "   3: garbage\n";
    // The function takes addresses in network byte order but ports as ordinary numbers.
    const uint32_t one = htonl(0x7F000001);
    const uint32_t two = htonl(0x7F000002);
    // The next two lookups differ only in the local address, and each finds its own user, so the
    // port alone does not decide. A remote port without a row gives -1, and zeros for the remote
    // end find the listening socket.
    EXPECT_EQ(Platform::tcpSocketOwnerFromTable(table, one, 50000, one, 8080), 1234);
    EXPECT_EQ(Platform::tcpSocketOwnerFromTable(table, two, 50000, one, 8080), 77);
    EXPECT_EQ(Platform::tcpSocketOwnerFromTable(table, one, 50000, one, 8081), -1);
    EXPECT_EQ(Platform::tcpSocketOwnerFromTable(table, one, 8080, 0, 0), 1000);
}

TEST_F(AppControlTest, StderrDestinationWritesToAChildsRealStderr) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // The child writes into this process's pipe (inherited: not close-on-exec).
    const int status = runInChild(
        [&] {
            // The descriptor keeps its number in the child, which receives it as text. After dup2,
            // whatever is written to stderr goes into the pipe.
            dup2(std::stoi(sharedValue("stderr")), 2);
            AppControl_i control;
            control.addExtraLoggerToFile("stderr", 255);
            // With 255 the debug line is taken and the trace line after it is not, so both sides
            // of the limit are tested.
            QX_LOG(AppLog::kDebug, "Net", "ChildProbe", "emit", "to-stderr");
            QX_LOG(AppLog::kTrace, "Net", "ChildProbe", "emit", "trace-not-taken");
            fflush(stderr);
            return 0;
        },
        {{"stderr", std::to_string(pipeFds[1])}});
    // The parent's copy of the writing end has to be closed, or the read loop would wait forever
    // for the end of the data.
    close(pipeFds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    EXPECT_EQ(status, 0);
    const size_t at = text.find("to-stderr");
    ASSERT_NE(at, std::string::npos) << text;
    // Cuts out the text from the last line break before the message, or from the start if there is
    // none, so that earlier output of the child cannot satisfy the checks.
    const std::string line =
        text.substr(text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at));
    EXPECT_NE(line.find("ChildProbe"), std::string::npos) << line;
    EXPECT_NE(line.find("emit"), std::string::npos) << line;
    EXPECT_NE(line.find("Net"), std::string::npos) << line;
    EXPECT_EQ(text.find("trace-not-taken"), std::string::npos);
}

TEST_F(AppControlTest, AClientOfAnotherUserIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "switching users needs root";
    // The child connects to this process's server: its own would be served by the user it becomes.
    const Endpoint server = m_server->endpoint();
    const int status = runInChild(
        [&] {
            // The group is changed first, because after setuid the process no longer has the right
            // to do so.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                return 2;
            const Endpoint parents(sharedValue("host").c_str(),
                                   static_cast<unsigned short>(std::stoi(sharedValue("port"))));
            CountedPointer<Connection> other(new Connection(parents, 8));
            // Each return value names the step that failed: 2 for switching users, 3 for
            // connecting, 4 for another error code, 5 for a command that was accepted. Only a
            // refusal with 3074 gives 0.
            if (!other->connected())
                return 3;
            try {
                Request r("AppControl", "maxLvl", other.get());
                r.timeout(8);
                // Level 3 differs from the 8 in force, so the check in the parent would notice if
                // the command had taken effect.
                r << 3;
                r.invoke(true, true);
            } catch (const IException& e) {
                return e.code() == 3074 ? 0 : 4;
            }
            return 5;
        },
        {{"host", std::string(server.host.c_str())}, {"port", std::to_string(server.port)}});
    EXPECT_EQ(status, 0);
    // The server runs in this process, so the level it would have changed can be read directly.
    EXPECT_EQ(AppLog::sm_maxLogLevel.load(), 8) << "the refused command changed the level";
}

TEST_F(AppControlTest, NetDestinationSendsOneLogMessagePerLineToACollector) {
    // The script listens on a port of its own choosing and ends after two messages, so an extra
    // line sent to it would take the place of an expected one.
    PeerProcess collector({"/usr/bin/python3", testsupport::dataPath("Net/log_collector.py"), "2"});
    const unsigned short port = collector.port();
    ASSERT_NE(port, 0);
    // The installation's main listener, on 127.0.0.1.
    ISocket socket;
    ASSERT_TRUE(socket.create(ASocket::kStream, ASocket::kIPv4));
    // Port 0 lets the system choose, and getLocalAddr then gives the real number, which the
    // messages are expected to carry.
    ASSERT_TRUE(socket.bind(Endpoint("127.0.0.1", 0)));
    ASSERT_TRUE(socket.listen(8));
    Endpoint listener;
    ASSERT_TRUE(socket.getLocalAddr(listener, false));
    m_manager->addListener(listener, socket, QXString<char>(), false, true, nullptr);
    call("addCtxLogNet", [&](Request& r) { r << std::string("Net") << Endpoint("127.0.0.1", port) << 31; });
    // Four lines are logged but only two may be sent: one is dropped for its category and one for
    // its level. The two that pass stand first and last, so a wrongly sent line would arrive where
    // the second is expected.
    QX_LOG(AppLog::kWarning, "Net", "AppControlTest", "log", "first-line");
    QX_LOG(AppLog::kWarning, "Other", "AppControlTest", "log", "other-category");
    QX_LOG(AppLog::kDebug, "Net", "AppControlTest", "log", "debug-not-taken");
    QX_LOG(AppLog::kError, "Net", "AppControlTest", "log", "second-line");
    const std::string first = collector.waitForLine("MSG ");
    const std::string second = collector.waitForLine("MSG ");
    // A result of 0 from find means that the line starts with this text: the interface and the
    // command, then the address and port of the listener added above.
    EXPECT_EQ(first.find("MSG NetLog logMsg 0 127.0.0.1 " + std::to_string(listener.port) + " "), 0u)
        << first;
    EXPECT_NE(first.find("first-line"), std::string::npos) << first;
    EXPECT_NE(second.find("second-line"), std::string::npos) << second;
    EXPECT_FALSE(collector.waitForLine("DONE").empty());
}

TEST_F(AppControlTest, UnreachableCollectorOnlyDropsLines) {
    sockettest::RefusingPort refusing;
    // The command is accepted although nobody listens at that port; a failed delivery loses the
    // line and must not reach the code that logs it.
    call("addLogNet", [&](Request& r) { r << Endpoint("127.0.0.1", refusing.port()) << 511; });
    for (int i = 0; i < 20; ++i)
        QX_LOG(AppLog::kDebug, "Net", "AppControlTest", "log", "dropped " << i);
    // Still served afterwards.
    call("maxLvl", [](Request& r) { r << 8; });
}

TEST_F(AppControlTest, CollectorClosingMidMessageOnlyDropsLines) {
    LoopbackListener collector;
    std::atomic<int> closed{0};
    // The thread serves two connections at most, so that a logger that connects again is cut off a
    // second time.
    std::thread cutter([&] {
        // Each connection: a few bytes of the first message, then closed.
        for (int i = 0; i < 2; ++i) {
            // accept fails once the listener is shut down at the end of the test, which lets the
            // thread finish when a second connection never comes.
            const int fd = collector.accept();
            if (fd < 0)
                return;
            char some[10];
            (void)::recv(fd, some, sizeof some, MSG_WAITALL);
            ::close(fd);
            ++closed;
        }
    });
    call("addLogNet", [&](Request& r) { r << collector.endpoint() << 31; });
    // Logs every 20 ms until the first cut has happened, for at most 40 rounds or about 0.8
    // seconds, so the test does not hang if no connection is made.
    for (int i = 0; i < 40 && closed.load() == 0; ++i) {
        QX_LOG(AppLog::kWarning, "Net", "AppControlTest", "log", "cut " << i);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // These lines meet a connection the collector has closed. Writing to it must end neither in an
    // exception nor in a signal that stops the process.
    for (int i = 0; i < 20; ++i)
        QX_LOG(AppLog::kWarning, "Net", "AppControlTest", "log", "after the cut " << i);
    call("clearLog");
    call("maxLvl", [](Request& r) { r << 8; }); // still served
    ::shutdown(collector.fd(), SHUT_RDWR);
    // The thread uses the listener and the counter by reference, so it has to end before they go
    // out of scope. The shutdown before this wakes it if it still waits in accept.
    cutter.join();
    EXPECT_GE(closed.load(), 1);
}

} // namespace appcontroltest
