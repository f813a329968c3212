// Group nodes in processes of their own on 127.0.0.1: a server killed outright is replaced by its backup on
// the backup's next request to it, while a peer's request fails with 3072; a stopped member is removed by
// the AWOL chain; eight nodes form one group.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/PipedProcess.h"

namespace peergroupprocesstest {

using testsupport::PipedProcess;

const char* const kTestKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

std::string nodeProgram() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "PeerGroupNode").string();
}

struct NodeState {
    unsigned role = 99, status = 99, server = 0, backup = 0;
    std::vector<unsigned> members;
};

class Node {
public:
    Node() : m_process({nodeProgram(), kTestKeyHex, "ProcGroup", "25"}) {
        const std::string line = next(std::chrono::seconds(30));
        EXPECT_EQ(line.rfind("port ", 0), 0u) << line;
        if (line.rfind("port ", 0) == 0)
            m_port = static_cast<unsigned short>(std::stoul(line.substr(5)));
    }
    ~Node() {
        if (m_process.pid() > 0 && !m_killed)
            m_process.send("quit\n");
    }
    unsigned short port() const { return m_port; }
    std::string ask(const std::string& command) {
        m_process.send(command + "\n");
        return next(std::chrono::seconds(60));
    }
    NodeState state() {
        std::istringstream in(ask("state"));
        std::string word;
        NodeState s;
        in >> word >> s.role >> s.status >> s.server >> s.backup;
        unsigned m = 0;
        while (in >> m)
            s.members.push_back(m);
        return s;
    }
    void signal(int sig) {
        if (sig == SIGKILL)
            m_killed = true;
        ::kill(m_process.pid(), sig);
    }

private:
    std::string next(std::chrono::seconds limit) { return m_process.nextLine("", limit); }

    PipedProcess m_process;
    unsigned short m_port = 0;
    bool m_killed = false;
};

// Waits until none of `nodes` has group work left (groupnode's "idle"): a push the server made for the last
// join goes out on its workers after the joiner already has its members from the join's answer. Killed with
// that push on its way, the server could still reach the joiner with it after the backup took over, and the
// joiner would go back to the dead server; stopped, the member would be removed by that push rather than by
// the one under test.
void settle(std::initializer_list<Node*> nodes) {
    for (Node* n : nodes)
        EXPECT_EQ(n->ask("idle"), "idle 1") << n->port();
}

bool waitForState(Node& node, const std::function<bool(const NodeState&)>& condition, int seconds = 60) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (condition(node.state()))
            return true;
        usleep(50000);
    }
    return condition(node.state());
}

TEST(PeerGroupProcessTest, KilledServerIsReplacedByItsBackupAndPeersGet3072) {
    Node q, p, r, s;
    ASSERT_EQ(p.ask("join " + std::to_string(q.port())), "join 1 3");
    ASSERT_EQ(r.ask("join " + std::to_string(q.port())), "join 1 3");
    ASSERT_EQ(s.ask("join " + std::to_string(p.port())), "join 1 3"); // redirected to Q
    EXPECT_EQ(p.state().role, 1u);
    for (Node* n : {&p, &r, &s})
        ASSERT_TRUE(waitForState(*n, [](const NodeState& st) { return st.members.size() == 3; }));
    settle({&q, &p, &r, &s});

    q.signal(SIGKILL);
    EXPECT_EQ(r.ask("tosrv"), "error 3072 Elections failed or still incomplete in sendToServer.");
    EXPECT_EQ(p.ask("tosrv"), "ok");
    const NodeState promoted = p.state();
    EXPECT_EQ(promoted.role, 0u);
    EXPECT_EQ(promoted.server, p.port());
    // The lowest other id (ids follow the ports on one host) becomes the backup.
    EXPECT_EQ(promoted.backup, std::min(r.port(), s.port()));
    for (Node* n : {&r, &s})
        EXPECT_TRUE(waitForState(*n, [&](const NodeState& st) { return st.server == p.port(); }));
}

TEST(PeerGroupProcessTest, StoppedMemberIsRemovedByTheAwolChain) {
    Node q, p, r, s;
    ASSERT_EQ(p.ask("join " + std::to_string(q.port())), "join 1 3");
    ASSERT_EQ(r.ask("join " + std::to_string(q.port())), "join 1 3");
    for (Node* n : {&p, &r})
        ASSERT_TRUE(waitForState(*n, [](const NodeState& st) { return st.members.size() == 2; }));
    settle({&q, &p, &r});

    // R stops: its kernel still accepts connections and takes one-way sends, but nothing answers. S joining
    // makes Q push the new state to every member; the push to R goes unanswered, R is reported and removed,
    // and the rest are pushed the group without it.
    r.signal(SIGSTOP);
    struct Resume {
        Node& node;
        ~Resume() { node.signal(SIGCONT); }
    } resume{r};
    ASSERT_EQ(s.ask("join " + std::to_string(q.port())), "join 1 3");
    auto withoutR = [&](const NodeState& st) {
        return std::find(st.members.begin(), st.members.end(), r.port()) == st.members.end();
    };
    EXPECT_TRUE(waitForState(
        q, [&](const NodeState& st) { return withoutR(st) && st.members.size() == 2; }, 90));
    for (Node* n : {&p, &s})
        EXPECT_TRUE(waitForState(
            *n, [&](const NodeState& st) { return withoutR(st) && st.members.size() == 2; }, 90));
}

TEST(PeerGroupProcessTest, EightNodesFormOneGroup) {
    std::vector<std::unique_ptr<Node>> nodes;
    for (int i = 0; i < 8; ++i)
        nodes.push_back(std::make_unique<Node>());
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 1; i < nodes.size(); ++i)
        ASSERT_EQ(nodes[i]->ask("join " + std::to_string(nodes[i - 1]->port())), "join 1 3") << i;
    for (auto& n : nodes)
        ASSERT_TRUE(
            waitForState(*n, [](const NodeState& st) { return st.members.size() == 7 && st.server != 0; }));
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    RecordProperty("formation_ms", static_cast<int>(took.count()));
    std::printf("eight nodes formed one group in %lld ms (join reply time-out 10 s, others 20 s)\n",
                static_cast<long long>(took.count()));
    // Every node names the same server.
    const unsigned server = nodes[0]->state().server;
    for (auto& n : nodes)
        EXPECT_EQ(n->state().server, server);
}

} // namespace peergroupprocesstest
