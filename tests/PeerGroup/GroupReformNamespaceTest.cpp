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
#include <map>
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

    // The node in both groups ("lab" and "lab-assets"), started at `startTime` (its age), with the keep-alive
    // period `keepAlive`; its second group made `secondAfterMs` after it answers "ready".
    void start(uint32_t startTime, int secondAfterMs = 0, int keepAlive = kKeepAlive) {
        NodeHost::start({nodeProgram("LocalGroupNode"), kKeyHex, "lab", address(), std::to_string(startTime),
                         "24", "ns.school.example", std::to_string(keepAlive), "lab-assets",
                         std::to_string(secondAfterMs)});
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

// How long each host's two groups disagree on the leader: from the moment its first group names a live
// leader until its second group names the same one. The longest such stretch is kept per host.
class Disagreements {
public:
    explicit Disagreements(std::vector<Host*> hosts) : m_hosts(std::move(hosts)) {}
    // One look at every host (each host's two answers taken together).
    void look(const std::string& lost) {
        const auto now = Clock::now();
        for (Host* h : m_hosts) {
            const std::string first = leaderOf(h->state(false));
            const std::string second = leaderOf(h->state(true));
            Stretch& s = m_stretches[h->address()];
            const bool apart = !first.empty() && first != "-" && first != lost && second != first;
            if (apart && !s.open) {
                s.open = true;
                s.since = now;
                s.what = "first " + first + ", second " + (second.empty() ? "waiting" : second);
            } else if (!apart && s.open) {
                s.open = false;
            }
            if (s.open) {
                const double seconds = std::chrono::duration<double>(now - s.since).count();
                if (seconds > s.longest) {
                    s.longest = seconds;
                    s.longestWhat = s.what;
                }
            }
        }
    }
    // The longest stretch of any host, with the host and what its groups named.
    double longest(std::string& where) const {
        double out = 0;
        for (const auto& [host, s] : m_stretches)
            if (s.longest > out) {
                out = s.longest;
                where = host + " (" + s.longestWhat + ")";
            }
        return out;
    }

private:
    struct Stretch {
        bool open = false;
        Clock::time_point since;
        std::string what, longestWhat;
        double longest = 0;
    };
    std::vector<Host*> m_hosts;
    std::map<std::string, Stretch> m_stretches;
};

// The whole case: form, lose the server by `lose`, with `lateNode` start a fifth node while the group
// re-forms, and wait for one group with one leader (whichever live node it is). Every host's second group
// follows its first group's new leader within one keep-alive period. Returns the seconds it took (-1: never
// within the bound).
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
    Disagreements apart(live);
    const bool reformed = untilTrue(
        [&] {
            apart.look(h10.address());
            leader = oneLeader(live);
            return !leader.empty();
        },
        bound);
    const double took = std::chrono::duration<double>(Clock::now() - lost).count();
    std::string where;
    const double disagreed = apart.longest(where);
    std::cout << "[ measured ] " << how << ": one group with one leader (" << leader << ") after " << took
              << " s; the longest disagreement of one host's groups " << disagreed << " s"
              << (where.empty() ? "" : " at ") << where << " (keep-alive period " << kKeepAlive << " s)"
              << std::endl;
    if (!reformed) {
        describe(live, std::cerr);
        ADD_FAILURE() << how << ": no single group within " << bound << " s";
        return -1;
    }
    // The polls take their time on a loaded machine: a second of slack.
    EXPECT_LE(disagreed, kKeepAlive + 1.0) << how << ": " << where;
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

// The two groups of one installation can have different backups (each group's is the first to join it, and
// an installation makes its groups at different moments): .30 joins the first group first, .20 (older) the
// second, which .30 makes later. The server leaves in order, each backup takes over its group, and the
// primary (first) group's leader is .30, younger than .20, the second group's: .20's second group follows
// .30, .30's own second group leaves .20's to lead, and each installation's two groups name one leader again
// within the time a follower takes to leave and join (the 2 s after a leader changes, and an announce round),
// not at a keep-alive tick. The nodes' keep-alive period is 40 s here, so that a wait for a tick shows.
TEST(GroupReformNamespaceTest, TheGroupsOfOneInstallationFollowOneLeaderWithoutWaitingForAKeepAlive) {
    ORR_TEST_IN_OWN_NETWORK("bridge");
    const int keepAlive = 40;
    const double bound = 2 + 2 * kAnnounceRound + 5;
    testsupport::NetLan lan("10.0.0");
    Host h10(lan, 10), h20(lan, 20), h30(lan, 30), h40(lan, 40);
    for (Host* h : {&h10, &h20, &h30, &h40})
        ASSERT_TRUE(h->ok()) << lan.why();
    h10.start(100, 0, keepAlive);
    h30.start(300, 8000, keepAlive);
    ASSERT_TRUE(untilTrue([&] { return h30.state().rfind("state 1 3 10.0.0.10", 0) == 0; }, 60))
        << h30.state();
    h20.start(200, 0, keepAlive);
    ASSERT_TRUE(untilTrue([&] { return h20.state(true).rfind("state 1 3 10.0.0.10", 0) == 0; }, 60))
        << h20.state(true);
    h40.start(400, 0, keepAlive);
    std::vector<Host*> all{&h10, &h20, &h30, &h40};
    ASSERT_TRUE(untilTrue([&] { return oneLeader(all) == h10.address(); }, 60));
    // The backups: .30 of the first group, .20 of the second.
    ASSERT_EQ(h30.state().rfind("state 1 ", 0), 0u) << h30.state();
    ASSERT_EQ(h20.state(true).rfind("state 1 ", 0), 0u) << h20.state(true);

    const auto left = Clock::now();
    h10.stop();
    std::vector<Host*> live{&h20, &h30, &h40};
    Disagreements apart(live);
    std::string leader;
    const bool agreed = untilTrue(
        [&] {
            apart.look(h10.address());
            leader = oneLeader(live);
            return !leader.empty();
        },
        keepAlive + 10);
    const double took = std::chrono::duration<double>(Clock::now() - left).count();
    std::string where;
    const double disagreed = apart.longest(where);
    std::cout << "[ measured ] server left, backups apart: one leader (" << leader << ") after " << took
              << " s; the longest disagreement of one host's groups " << disagreed << " s"
              << (where.empty() ? "" : " at ") << where << " (keep-alive period " << keepAlive << " s)"
              << std::endl;
    if (!agreed)
        describe(live, std::cerr);
    EXPECT_TRUE(agreed);
    EXPECT_EQ(leader, h30.address());
    EXPECT_LE(disagreed, bound) << where;
    for (Host* h : live)
        h->stop();
}

TEST(GroupReformNamespaceTest, AServerWhoseLinkIsPulledIsReplacedWithinTheTimeOuts) {
    ORR_TEST_IN_OWN_NETWORK("bridge");
    EXPECT_GE(reform([](Host& server) { EXPECT_TRUE(server.pullLink()); }, "server's link pulled", false), 0);
}

} // namespace groupreformnamespacetest
