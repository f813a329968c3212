// A group that loses its server re-forms by itself: four nodes (LocalGroupNode, each in a network namespace
// of its own on one bridge, each taking part in two groups) form one group under the oldest; its server is
// then killed (SIGKILL) or its link pulled, and a fifth node starts while the others still count on the lost
// server. Every live node must end in one group with one leader, the same in both of its groups, within the
// keep-alive time-outs (a member gives up after more than two periods without a keep-alive, noticed at its
// next tick) plus one announce round. The nodes run with a keep-alive period of 10 s (the program's is 60 s);
// the times measured are printed.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "PeerGroup/NodeHost.h"
#include "TestSupport/OwnNetwork.h"

namespace groupreformnamespacetest {

using Clock = std::chrono::steady_clock;
using peergrouptest::nodeProgram;
using peergrouptest::untilTrue;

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

// A host of the network at 10.0.0.<octet>, and the group node (LocalGroupNode) running there.
class Host : public peergrouptest::NodeHost {
public:
    Host(testsupport::NetLan& lan, int octet) : NodeHost(lan, octet, "10.0.0"), m_lan(lan) {}

    // The node in both groups ("lab" and "lab-assets"), started at `startTime` (its age).
    void start(uint32_t startTime) {
        NodeHost::start({nodeProgram("LocalGroupNode"), kKeyHex, "lab", address(), std::to_string(startTime),
                         "24", "ns.school.example", std::to_string(kKeepAlive), "lab-assets"});
    }
    // "state ..." of the first or the second group.
    std::string state(bool second = false) { return askFor(second ? "state2" : "state", "state"); }
    // Takes the host's link down: nothing it sends reaches the others.
    bool pullLink() { return m_lan.setLink(address(), false); }

private:
    testsupport::NetLan& m_lan;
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
    testsupport::NetLan lan("10.0.0");
    Host h10(lan, 10), h20(lan, 20), h30(lan, 30), h40(lan, 40), h50(lan, 50);
    for (Host* h : {&h10, &h20, &h30, &h40, &h50})
        if (!h->ok()) {
            ADD_FAILURE() << lan.why();
            return -1;
        }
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

TEST(GroupReformNamespaceTest, AKilledServersMembersAndALateNodeFormOneGroupWithinTheTimeOuts) {
    ORR_TEST_IN_OWN_NETWORK("bridge");
    EXPECT_GE(reform([](Host& server) { server.kill(); }, "server killed (SIGKILL)", false), 0);
}

TEST(GroupReformNamespaceTest, ANodeStartingWhileTheGroupReformsJoinsIt) {
    ORR_TEST_IN_OWN_NETWORK("bridge");
    EXPECT_GE(reform([](Host& server) { server.kill(); }, "server killed, a node announcing 2 s later", true),
              0);
}

TEST(GroupReformNamespaceTest, AServerWhoseLinkIsPulledIsReplacedWithinTheTimeOuts) {
    ORR_TEST_IN_OWN_NETWORK("bridge");
    EXPECT_GE(reform([](Host& server) { EXPECT_TRUE(server.pullLink()); }, "server's link pulled", false), 0);
}

} // namespace groupreformnamespacetest
