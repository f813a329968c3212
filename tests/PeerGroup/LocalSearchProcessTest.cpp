// Local-group nodes in processes of their own on 127.0.0.1, grouped by joinYou: searches between nodes
// (overlapping searches, the server's list, a waiting node refused) and requests to members (a callback
// that stops, a stopped member, the asynchronous form).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/PipedProcess.h"

namespace localsearchprocesstest {

using testsupport::PipedProcess;

const char* const kTestKeyHex = "1f1e1d1c1b1a191817161514131211100f0e0d0c0b0a09080706050403020100";
// Seconds a node waits for a connection to a member.
const int kConnectTimeout = 2;

std::string nodeProgram() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "LocalSearchNode").string();
}

std::vector<std::string> wordsOf(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

class Node {
public:
    Node() : m_process({nodeProgram(), kTestKeyHex, "SearchGroup", "25", std::to_string(kConnectTimeout)}) {
        const std::string line = next(std::chrono::seconds(30));
        EXPECT_EQ(line.rfind("port ", 0), 0u) << line;
        if (line.rfind("port ", 0) == 0)
            m_port = static_cast<unsigned short>(std::stoul(line.substr(5)));
    }
    ~Node() {
        if (m_killed)
            return;
        signal(SIGCONT);
        if (m_process.pid() > 0)
            m_process.send("quit\n");
    }
    unsigned short port() const { return m_port; }
    std::string p() const { return std::to_string(m_port); }
    std::string ask(const std::string& command) {
        m_process.send(command + "\n");
        return next(std::chrono::seconds(60));
    }
    std::vector<std::string> words(const std::string& command) { return wordsOf(ask(command)); }
    size_t members() { return wordsOf(ask("state")).size() - 5; }
    void signal(int sig) {
        m_killed = m_killed || sig == SIGKILL;
        ::kill(m_process.pid(), sig);
    }
    // Whether the kernel reports the process stopped (state "T" in /proc/<pid>/stat).
    bool isStopped() const {
        std::ifstream stat("/proc/" + std::to_string(m_process.pid()) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t end = line.rfind(')');
        return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'T';
    }

private:
    std::string next(std::chrono::seconds limit) { return m_process.nextLine("", limit); }

    PipedProcess m_process;
    unsigned short m_port = 0;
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

// Three nodes: the first serves, the other two joined it; each knows the two others, and no node has group
// work left (the server's pushes of the group answered), so that a member killed or stopped later is found
// absent by the request under test, not by a push still on its way (which would have it removed first).
struct Trio {
    Node server, a, b;
    Trio() {
        EXPECT_EQ(a.ask("join " + server.p()), "join 1 3");
        EXPECT_EQ(b.ask("join " + server.p()), "join 1 3");
        for (Node* n : {&server, &a, &b})
            EXPECT_TRUE(waitFor([&] { return n->members() == 2; }));
        for (Node* n : {&server, &a, &b})
            EXPECT_EQ(n->ask("idle"), "idle 1");
    }
};

// The entry of `port` in a "search" answer ("<port>" or "<port>:idle"); empty when absent.
std::string entryOf(const std::vector<std::string>& answer, const Node& node) {
    for (size_t i = 3; i < answer.size(); ++i)
        if (answer[i].rfind(node.p(), 0) == 0)
            return answer[i];
    return {};
}

TEST(LocalSearchProcessTest, SearchesBetweenNodes) {
    Trio t;
    // After the joins every node reported itself as not searching (synchronisation).
    ASSERT_TRUE(waitFor([&] { return t.server.words("list").size() == 4; }));
    // a searches: b (and the server itself) are idle; a leaves the server's list.
    std::vector<std::string> first = t.a.words("search");
    ASSERT_EQ(first.size(), 5u) << t.a.ask("search");
    EXPECT_EQ(first[1], "1");
    EXPECT_EQ(first[2], "1");
    EXPECT_EQ(entryOf(first, t.b), t.b.p() + ":idle");
    EXPECT_EQ(entryOf(first, t.server), t.server.p() + ":idle");
    const std::vector<std::string> listDuring = t.server.words("list");
    EXPECT_EQ(std::count(listDuring.begin(), listDuring.end(), t.a.p()), 0);
    // An overlapping search marks nothing idle.
    const std::vector<std::string> second = t.a.words("search");
    ASSERT_EQ(second.size(), 5u);
    EXPECT_EQ(second[2], "2");
    EXPECT_EQ(entryOf(second, t.b), t.b.p());
    EXPECT_EQ(entryOf(second, t.server), t.server.p());
    // The first end stays here; the last one reaches the server, which lists a again.
    EXPECT_EQ(t.a.ask("end"), "end 1 1");
    const std::vector<std::string> stillOut = t.server.words("list");
    EXPECT_EQ(std::count(stillOut.begin(), stillOut.end(), t.a.p()), 0);
    EXPECT_EQ(t.a.ask("end"), "end 1 0");
    const std::vector<std::string> back = t.server.words("list");
    EXPECT_EQ(std::count(back.begin(), back.end(), t.a.p()), 1);
    // b dies: the server's next request to the members finds it unreachable and synchronises the group, which
    // drops b from the search list but keeps the server's own id.
    for (Node* n : {&t.server, &t.a})
        EXPECT_EQ(n->ask("idle"), "idle 1");
    t.b.signal(SIGKILL);
    const std::vector<std::string> invoked = t.server.words("invoke 0");
    ASSERT_EQ(invoked.size(), 4u);
    EXPECT_EQ(invoked[2], "1");
    EXPECT_EQ(invoked[3], t.a.p());
    ASSERT_TRUE(waitFor([&] { return t.server.members() == 1; }));
    const std::vector<std::string> after = t.server.words("list");
    EXPECT_EQ(std::count(after.begin(), after.end(), t.b.p()), 0);
    EXPECT_EQ(std::count(after.begin(), after.end(), t.server.p()), 1);
}

TEST(LocalSearchProcessTest, WaitingNodeIsRefusedAndItsCountReturnsToZero) {
    Node alone;
    EXPECT_EQ(alone.ask("search"), "search 0 0");
    EXPECT_EQ(alone.ask("search"), "search 0 0");
}

TEST(LocalSearchProcessTest, RequestsToMembers) {
    Trio t;
    // Without a callback that stops, every member answers; with one true at the second reply, two do.
    std::vector<std::string> all = t.server.words("invoke 0");
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[2], "0");
    std::vector<std::string> two = t.server.words("invoke 2");
    ASSERT_EQ(two.size(), 5u);
    EXPECT_EQ(two[2], "0");
    // The order starts after the server's own id (ids follow the ports on one host).
    const unsigned short lo = std::min(t.a.port(), t.b.port()), hi = std::max(t.a.port(), t.b.port());
    const unsigned short own = t.server.port();
    const std::vector<std::string> expected =
        own < lo || own > hi ? std::vector<std::string>{std::to_string(lo), std::to_string(hi)}
                             : std::vector<std::string>{std::to_string(hi), std::to_string(lo)};
    EXPECT_EQ(std::vector<std::string>(two.begin() + 3, two.end()), expected);
    std::vector<std::string> one = t.server.words("invoke 1");
    ASSERT_EQ(one.size(), 4u);
    EXPECT_EQ(one[3], expected[0]);
    EXPECT_EQ(t.a.words("echoes")[1], expected[0] == t.a.p() ? "3" : "2");
    EXPECT_EQ(t.b.words("echoes")[1], expected[0] == t.b.p() ? "3" : "2");

    // The asynchronous form returns at once and delivers the copy made at the call.
    const std::vector<std::string> async = t.a.words("async");
    ASSERT_EQ(async.size(), 2u);
    EXPECT_LT(std::stol(async[1]), 500);
    EXPECT_TRUE(waitFor([&] { return t.b.words("echoes")[2] == "2"; }));
    EXPECT_TRUE(waitFor([&] { return t.server.words("echoes")[1] == "1"; }));
    EXPECT_EQ(t.server.words("echoes")[2], "2");

    // A stopped member costs at most the connection time-out and the 5 s reply time-out, and one sync.
    for (Node* n : {&t.server, &t.a})
        EXPECT_EQ(n->ask("idle"), "idle 1");
    t.b.signal(SIGSTOP);
    ASSERT_TRUE(waitFor([&] { return t.b.isStopped(); }));
    const std::vector<std::string> stopped = t.a.words("invoke 0");
    ASSERT_GE(stopped.size(), 3u);
    EXPECT_LE(std::stol(stopped[1]), (kConnectTimeout + 5) * 1000 + 1500);
    EXPECT_EQ(stopped[2], "1");
    EXPECT_EQ(std::count(stopped.begin() + 3, stopped.end(), t.server.p()), 1);
    EXPECT_EQ(std::count(stopped.begin() + 3, stopped.end(), t.b.p()), 0);
    t.b.signal(SIGCONT);
}

} // namespace localsearchprocesstest
