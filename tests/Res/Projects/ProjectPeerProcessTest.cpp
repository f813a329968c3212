// The project exchange between two installations in processes of their own on 127.0.0.1, each with a SQLite
// project store whose rows the sqlite3 tool reads: a notify stores only a newer version, a member's newer
// project and root oid are fetched, a member that does not answer costs one synchronisation, and a notify
// with a forged tag, a wrong crc or descending dependencies stores nothing.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/PipedProcess.h"
#include "TestSupport/SQLiteTestSupport.h"
#include "TestSupport/ScopedTempDir.h"

namespace projectpeerprocesstest {

using testsupport::PipedProcess;

const char* const kKeyHex = "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf";

std::string nodeProgram() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ProjectPeerNode").string();
}

class Node {
public:
    explicit Node(const std::string& nameServer = "ns.district7.example")
        : m_process({nodeProgram(), kKeyHex, "ProjectGroup", m_dir / "project.db", nameServer}) {
        const std::string line = next();
        EXPECT_EQ(line.rfind("port ", 0), 0u) << line;
        if (line.rfind("port ", 0) == 0)
            m_port = std::stoul(line.substr(5));
    }
    ~Node() {
        if (!m_killed && m_process.pid() > 0)
            m_process.send("quit\n");
    }
    std::string p() const { return std::to_string(m_port); }
    std::string ask(const std::string& command) {
        m_process.send(command + "\n");
        return next();
    }
    // The store's project rows as "oid|name|version" lines.
    std::string rows() {
        return sqlitetest::cli(m_dir / "project.db",
                               "SELECT oid, name, version FROM asset_project_res ORDER BY oid;");
    }
    void kill() {
        m_killed = true;
        ::kill(m_process.pid(), SIGKILL);
    }

private:
    std::string next() { return m_process.nextLine("", std::chrono::seconds(60)); }

    testsupport::ScopedTempDir m_dir;
    PipedProcess m_process;
    unsigned long m_port = 0;
    bool m_killed = false;
};

bool waitFor(const std::function<bool()>& condition, int seconds = 60) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (condition())
            return true;
        usleep(50000);
    }
    return condition();
}

// b joined a. Both know each other from the join's own answer, but a's push of the group to b may still be
// waiting for b's reply: the pair is formed once neither node has group work left, so that a member killed
// afterwards is found absent by the request under test, not by that push (which would remove it first).
struct Pair {
    Node a, b;
    Pair() {
        EXPECT_EQ(b.ask("join " + a.p()), "join 1 3");
        EXPECT_TRUE(
            waitFor([&] { return a.ask("members") == "members 1" && b.ask("members") == "members 1"; }));
        EXPECT_EQ(a.ask("idle"), "idle 1");
        EXPECT_EQ(b.ask("idle"), "idle 1");
    }
};

TEST(ProjectPeerProcessTest, NotifyAndQueriesBetweenTwoNodes) {
    Pair n;
    // A notify stores the project at the member.
    EXPECT_EQ(n.a.ask("put 7 P 3 three"), "put 1");
    EXPECT_EQ(n.a.ask("notify 7"), "ok");
    EXPECT_TRUE(waitFor([&] { return n.b.rows() == "7|P|3\n"; })) << n.b.rows();
    // An older version is not stored over a newer one.
    EXPECT_EQ(n.b.ask("put 8 Q 5 five"), "put 1");
    EXPECT_EQ(n.a.ask("put 8 Q 2 two"), "put 1");
    EXPECT_EQ(n.a.ask("notify 8"), "ok");
    usleep(500000);
    EXPECT_EQ(n.b.rows(), "7|P|3\n8|Q|5\n");
    // Asking for newer data fetches b's version 5; no member failed.
    EXPECT_EQ(n.a.ask("latest 8"), "latest 0");
    EXPECT_EQ(n.a.rows(), "7|P|3\n8|Q|5\n");
    // The root oid: b's root 4 is newer than a's 0.
    EXPECT_EQ(n.b.ask("put 4 / 1 root"), "put 1");
    EXPECT_EQ(n.a.ask("askroot 0"), "askroot 4 0");
}

TEST(ProjectPeerProcessTest, RootQuestionsKeepToTheNameServer) {
    Node a;
    Node b("ns.other.example");
    EXPECT_EQ(b.ask("join " + a.p()), "join 1 3");
    ASSERT_TRUE(waitFor([&] { return a.ask("members") == "members 1"; }));
    EXPECT_EQ(b.ask("put 4 / 1 root"), "put 1");
    EXPECT_EQ(a.ask("askroot 0"), "askroot 0 0");
}

TEST(ProjectPeerProcessTest, InconsistentOrForgedNotifiesStoreNothing) {
    Pair n;
    for (const char* kind : {"forged", "crc", "descending"})
        n.a.ask(std::string("send ") + n.b.p() + " " + kind + " 7 9");
    // A consistent one through the same path is stored: the others were refused, not lost on the way.
    EXPECT_EQ(n.a.ask("send " + n.b.p() + " good 6 1"), "send ok");
    EXPECT_TRUE(waitFor([&] { return n.b.rows() == "6|P|1\n"; })) << n.b.rows();
}

TEST(ProjectPeerProcessTest, AllMembersFailingKeepTheStoredRootAndSyncOnce) {
    Pair n;
    EXPECT_EQ(n.a.ask("put 4 / 1 root"), "put 1");
    n.b.kill();
    EXPECT_EQ(n.a.ask("askroot 2"), "askroot 4 1");
}

} // namespace projectpeerprocesstest
