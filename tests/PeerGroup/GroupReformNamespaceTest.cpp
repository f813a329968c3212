// A group that loses its server re-forms by itself: four nodes (LocalGroupNode, each in a network namespace
// of its own on one bridge, each taking part in two groups) form one group under the oldest; its server is
// then killed (SIGKILL) or its link pulled, and a fifth node starts while the others still count on the lost
// server. Every live node must end in one group with one leader, the same in both of its groups, within the
// keep-alive time-outs (a member gives up after more than two periods without a keep-alive, noticed at its
// next tick) plus one announce round. The nodes run with a keep-alive period of 10 s (the program's is 60 s);
// the times measured are printed.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Net/SocketTestSupport.h"
#include "TestSupport/PipedProcess.h"
#include "TestSupport/RunProgram.h"

namespace groupreformnamespacetest {

using Clock = std::chrono::steady_clock;

const char* const kKeyHex = "3232323232323232323232323232323232323232323232323232323232323232";
// The keep-alive period of the nodes: 10 s, or the program's 60 s to measure the real times
// (ORRINDAL_REFORM_KEEPALIVE=60; each case then takes up to about four minutes).
const int kKeepAlive = [] {
    const char* value = std::getenv("ORRINDAL_REFORM_KEEPALIVE");
    const int seconds = value != nullptr ? std::atoi(value) : 0;
    return seconds > 0 ? seconds : 10;
}();
// The group's time-out (4 s) is the first re-announce delay.
constexpr int kAnnounceRound = 4;

std::string nodePath() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "LocalGroupNode").string();
}

std::string netNamespaceOf(const std::string& pid) {
    char target[256] = {};
    const ssize_t n = readlink(("/proc/" + pid + "/ns/net").c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

bool untilTrue(const std::function<bool()>& condition, int seconds) {
    for (const auto until = Clock::now() + std::chrono::seconds(seconds); Clock::now() < until;) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return condition();
}

// A namespace held by a sleeping child, on the bridge at 10.0.0.<octet>, and the node running there.
class Host {
public:
    explicit Host(int octet) : m_octet(octet), m_holder({"unshare", "-n", "sleep", "900"}) {}

    ::testing::AssertionResult wire() {
        const std::string pid = std::to_string(m_holder.pid());
        if (!untilTrue(
                [&] {
                    const std::string other = netNamespaceOf(pid);
                    return !other.empty() && other != netNamespaceOf("self");
                },
                30))
            return ::testing::AssertionFailure() << "no namespace for host " << m_octet;
        const std::string inside = "nsenter -t " + pid + " -n ";
        const std::string script =
            "ip link add " + bridgePort() + " type veth peer name n" + std::to_string(m_octet) +
            " && ip link set n" + std::to_string(m_octet) + " netns " + pid + " && ip link set " +
            bridgePort() + " master br0 && " + "ip link set " + bridgePort() + " up && " + inside +
            "ip link set lo up && " + inside + "ip addr add " + address() + "/24 dev n" +
            std::to_string(m_octet) + " && " + inside + "ip link set n" + std::to_string(m_octet) +
            " up && " + inside + "ip route add default dev n" + std::to_string(m_octet);
        if (system(script.c_str()) != 0)
            return ::testing::AssertionFailure() << "wiring host " << m_octet << " failed";
        return ::testing::AssertionSuccess();
    }

    // The node in both groups ("lab" and "lab-assets"), started at `startTime` (its age).
    void start(uint32_t startTime) {
        m_node = std::make_unique<testsupport::PipedProcess>(
            std::vector<std::string>{"nsenter", "-t", std::to_string(m_holder.pid()), "-n", nodePath(),
                                     kKeyHex, "lab", address(), std::to_string(startTime), "24",
                                     "ns.school.example", std::to_string(kKeepAlive), "lab-assets"},
            testsupport::PipedProcess::Errors::WithOutput);
        EXPECT_FALSE(line("ready").empty()) << address();
    }
    // "state ..." of the first or the second group.
    std::string state(bool second = false) {
        if (!m_node)
            return "";
        m_node->send(second ? "state2\n" : "state\n");
        return line("state ");
    }
    void kill() {
        ::kill(m_node->pid(), SIGKILL);
        m_node.reset();
    }
    // Takes the bridge's end of the host's link down.
    bool pullLink() { return system(("ip link set " + bridgePort() + " down").c_str()) == 0; }
    void stop() {
        if (m_node)
            m_node->send("quit\n");
        m_node.reset();
    }
    std::string address() const { return "10.0.0." + std::to_string(m_octet); }

private:
    std::string bridgePort() const { return "h" + std::to_string(m_octet); }
    std::string line(const std::string& marker) {
        std::string found;
        m_node->readUntil(
            [&](std::string& received) {
                for (size_t end; (end = received.find('\n')) != std::string::npos;) {
                    const std::string one = received.substr(0, end);
                    received.erase(0, end + 1);
                    if (one.rfind(marker, 0) == 0) {
                        found = one;
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(20));
        return found;
    }

    int m_octet;
    testsupport::PipedProcess m_holder;
    std::unique_ptr<testsupport::PipedProcess> m_node;
};

// The server a "state" line names when the node is a member (backup or peer) or the server; "" while it
// waits.
std::string leaderOf(const std::string& state) {
    // "state <role> <status> <server> ..."
    std::vector<std::string> fields;
    size_t at = 0;
    for (size_t end; fields.size() < 4 && (end = state.find(' ', at)) != std::string::npos; at = end + 1)
        fields.push_back(state.substr(at, end - at));
    if (fields.size() < 4)
        fields.push_back(state.substr(at));
    if (fields.size() < 4 || fields[2] != "3" || fields[1] == "3")
        return "";
    return fields[3];
}

// Every host's two groups name one leader, a live host; "" otherwise.
std::string oneLeader(std::vector<Host*>& hosts) {
    std::string leader;
    for (Host* h : hosts)
        for (bool second : {false, true}) {
            const std::string l = leaderOf(h->state(second));
            if (l.empty() || (!leader.empty() && l != leader))
                return "";
            leader = l;
        }
    for (Host* h : hosts)
        if (h->address() == leader)
            return leader;
    return "";
}

void describe(std::vector<Host*>& hosts, std::ostream& out) {
    for (Host* h : hosts)
        out << h->address() << ": " << h->state(false) << " | " << h->state(true) << "\n";
}

// The whole case: form, lose the server by `lose`, with `lateNode` start a fifth node while the group
// re-forms, and wait for one group with one leader (whichever live node it is). Returns the seconds it took
// (-1: never within the bound).
double reform(const std::function<void(Host&)>& lose, const char* how, bool lateNode) {
    Host h10(10), h20(20), h30(30), h40(40), h50(50);
    for (Host* h : {&h10, &h20, &h30, &h40, &h50})
        EXPECT_TRUE(h->wire());
    h10.start(100);
    h20.start(200);
    h30.start(300);
    h40.start(400);
    std::vector<Host*> all{&h10, &h20, &h30, &h40};
    const bool formed = untilTrue([&] { return oneLeader(all) == h10.address(); }, 60);
    if (!formed) {
        describe(all, std::cerr);
        ADD_FAILURE() << "the first group did not form";
        return -1;
    }
    // The members' last keep-alive from the server may be up to a period old: the bound counts from here.
    const auto lost = Clock::now();
    lose(h10);
    // A node that announces while the others still count on the lost server.
    std::vector<Host*> live{&h20, &h30, &h40};
    if (lateNode) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        h50.start(500);
        live.push_back(&h50);
    }
    // Members give up after more than two periods, at a tick (at most three periods); the announce round;
    // the other group follows the first's leader 2 s after it changed; 10 s for the joins and the polls.
    const int bound = 3 * kKeepAlive + kAnnounceRound + 2 + 10;
    std::string leader;
    const bool reformed = untilTrue(
        [&] {
            leader = oneLeader(live);
            return !leader.empty();
        },
        bound);
    const double took = std::chrono::duration<double>(Clock::now() - lost).count();
    std::cout << "[ measured ] " << how << ": one group with one leader (" << leader << ") after " << took
              << " s (keep-alive period " << kKeepAlive << " s)" << std::endl;
    if (!reformed) {
        describe(live, std::cerr);
        ADD_FAILURE() << how << ": no single group within " << bound << " s";
        return -1;
    }
    for (Host* h : {&h20, &h30, &h40, &h50})
        h->stop();
    h10.stop();
    return took;
}

// Runs the case in a network namespace of its own holding the bridge (as sockettest::runInNetNamespace
// does, with room for the case's time-outs: forming, losing the server, re-forming).
void onBridge(const char* testName) {
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string limit = std::to_string(60 + 6 * kKeepAlive);
    const std::string output = testsupport::runProgram(
        {"env", "-u", "GTEST_SHARD_INDEX", "-u", "GTEST_TOTAL_SHARDS", "ORRINDAL_IN_NET_NAMESPACE=bridge",
         "timeout", limit, "unshare", sockettest::unshareNetFlags(), self,
         std::string("--gtest_filter=") + testName});
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    std::cout << output;
}

bool makeBridge() {
    return system("ip link set lo up && ip link add br0 type bridge && ip link set br0 up") == 0;
}

TEST(GroupReformNamespaceTest, AKilledServersMembersAndALateNodeFormOneGroupWithinTheTimeOuts) {
    if (sockettest::netNamespaceMode().empty()) {
        ORR_SKIP_WITHOUT_NET_NAMESPACE();
        onBridge("GroupReformNamespaceTest.AKilledServersMembersAndALateNodeFormOneGroupWithinTheTimeOuts");
        return;
    }
    ASSERT_TRUE(makeBridge());
    EXPECT_GE(reform([](Host& server) { server.kill(); }, "server killed (SIGKILL)", false), 0);
}

TEST(GroupReformNamespaceTest, ANodeStartingWhileTheGroupReformsJoinsIt) {
    if (sockettest::netNamespaceMode().empty()) {
        ORR_SKIP_WITHOUT_NET_NAMESPACE();
        onBridge("GroupReformNamespaceTest.ANodeStartingWhileTheGroupReformsJoinsIt");
        return;
    }
    ASSERT_TRUE(makeBridge());
    EXPECT_GE(reform([](Host& server) { server.kill(); }, "server killed, a node announcing 2 s later", true),
              0);
}

TEST(GroupReformNamespaceTest, AServerWhoseLinkIsPulledIsReplacedWithinTheTimeOuts) {
    if (sockettest::netNamespaceMode().empty()) {
        ORR_SKIP_WITHOUT_NET_NAMESPACE();
        onBridge("GroupReformNamespaceTest.AServerWhoseLinkIsPulledIsReplacedWithinTheTimeOuts");
        return;
    }
    ASSERT_TRUE(makeBridge());
    EXPECT_GE(reform([](Host& server) { EXPECT_TRUE(server.pullLink()); }, "server's link pulled", false), 0);
}

} // namespace groupreformnamespacetest
