// The course server as a user starts it: the port on its first line, the name server's answers for the
// interfaces it carries (through the program's NameService), its refusals of bad arguments and of a folder
// that is no built course, its dump, and its end on SIGTERM.
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CourseServer/CourseClientSupport.h"
#include "Net/Client/NameService.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Endpoint.h"
#include "TestSupport/BuildTree.h"
#include "TestSupport/CourseServerProcess.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"

namespace courseservertest {

using testsupport::CourseServerProcess;

// Runs the server program to its end with these arguments; its exit status and what it wrote on standard
// error.
std::pair<int, std::string> runServer(const std::vector<std::string>& args, const std::string& errors) {
    std::vector<std::string> all{testsupport::courseServerProgram()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (const std::string& a : all)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return {-1, "cannot start"};
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(errors);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            std::string(std::istreambuf_iterator<char>(in), {})};
}

class CourseServerTest : public testing::Test {
protected:
    testsupport::ScopedTempDir m_dir;
};

// Networking started with the server as name server, as the program starts it.
class CourseServerNames : public courseclient::CourseClientFixture {};

TEST_F(CourseServerNames, NameServerFindsEveryInterfaceAtTheServer) {
    CourseServerProcess& server = *m_server;
    NameService names("127.0.0.1", server.port());
    QXString<char> host;
    unsigned short port = 0;
    for (const char* iface :
         {"NetSecurity", "NameServer", "Security", "Supervisor", "SuperLog", "UserStatus", "Download"}) {
        ASSERT_TRUE(names.locateServer(iface, host, port)) << iface;
        EXPECT_EQ(std::string(host), "127.0.0.1");
        EXPECT_EQ(port, server.port());
    }
    // An interface nobody serves: no host, no port; an empty list.
    EXPECT_FALSE(names.locateServer("NoSuchInterface", host, port));
    std::vector<Endpoint> servers;
    std::set<QXString<char>> carried;
    EXPECT_FALSE(names.findServer("NoSuchInterface", servers, &carried));
    EXPECT_TRUE(servers.empty());
    EXPECT_TRUE(carried.empty());

    ASSERT_TRUE(names.findServer("NetSecurity", servers, &carried));
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].port, server.port());
    EXPECT_TRUE(carried.count("NameServer"));
    EXPECT_TRUE(carried.count("NetSecurity"));

    // SIGTERM ends it cleanly.
    const int status = server.stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << server.log();
}

TEST_F(CourseServerTest, RefusesBadArgumentsAndFoldersThatAreNoCourse) {
    const std::string errors = m_dir / "errors.txt";
    // Copies of the sample course without what a build that stopped half-way left out: the routing index and
    // the packs (course.ini, learners.ini and the store are there), and the global manifest course.ini names.
    namespace fs = std::filesystem;
    const fs::path half = fs::path(m_dir.path()) / "half";
    const fs::path noManifest = fs::path(m_dir.path()) / "no-manifest";
    for (const fs::path& copy : {half, noManifest})
        fs::copy(testsupport::builtCourse("sample"), copy, fs::copy_options::recursive);
    fs::remove(half / "routing/index.ini");
    fs::remove_all(half / "packs");
    for (const auto& entry : fs::directory_iterator(noManifest / "packs/1"))
        if (entry.path().extension() == ".manifest")
            fs::remove(entry.path());
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const std::vector<Case> cases{
        {{}, 2, "no --course"},
        {{"--course", m_dir.path(), "--port", "70000"}, 2, "bad argument \"--port\""},
        {{"--course", m_dir.path(), "--frobnicate"}, 2, "bad argument \"--frobnicate\""},
        {{"--course", m_dir.path()}, 1, "course.ini is missing"},
        {{"--course", m_dir / "absent", "--dump"}, 1, "course.ini is missing"},
        {{"--course", half.string()},
         1,
         "no complete course at " + half.string() +
             ": routing/index.ini, packs/ are missing (the build did not "
             "finish: build the course again)"},
        {{"--course", noManifest.string(), "--dump"}, 1, "packs/1/global."},
    };
    for (const Case& c : cases) {
        const auto [status, text] = runServer(c.args, errors);
        EXPECT_EQ(status, c.status) << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
    }
}

TEST_F(CourseServerTest, DumpOfAFreshStateIsJson) {
    const std::string state = m_dir / "state.sqlite";
    const std::string json =
        testsupport::runProgram({testsupport::courseServerProgram(), "--course",
                                 testsupport::builtCourse("sample"), "--state", state, "--dump"});
    // Python's json module reads it as one object.
    const std::string file = testsupport::writeTempFile(json);
    const std::string checked = testsupport::runProgram(
        {"/usr/bin/python3", "-c", "import json,sys; v=json.load(open(sys.argv[1])); print(type(v).__name__)",
         file});
    EXPECT_EQ(checked, "dict\n") << json;
}

} // namespace courseservertest
