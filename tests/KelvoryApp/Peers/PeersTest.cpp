// Installations on one local network, end to end: copies of the built `orrindal`, each in a network namespace
// of its own on one bridge (real UDP broadcasts and TCP between them), each with its own X server, data
// folder and configuration, and the course server in a namespace of its own. Installations given the same
// group key find each other, form one group and elect its server; one with another key is refused at every
// turn.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KelvoryApp/Peers/PeerLan.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/PipedProcess.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"

namespace peerstest {

namespace {

// The group's key and another one.
const std::string kKey = groupKey('5');
const std::string kOtherKey = groupKey('a');
// A port of the course server's address where nothing listens: an installation configured with it never
// reaches the server.
const unsigned short kNobodyListens = 9;

// The line a node logs when its role changes, and the one a member logs as it joins.
std::string nowRole(const std::string& role) {
    return ": this installation is now " + role;
}
// Whether the last role the log names is `role`.
std::function<bool(const std::string&)> hasRole(const std::string& role) {
    return [=](const std::string& log) {
        const size_t at = log.rfind(nowRole(""));
        return at != std::string::npos &&
               log.compare(at + nowRole("").size(), role.size() + 1, role + " ") == 0;
    };
}

// The join a member logs: "<group>: Joined with server at <address>:<port> as <role>".
std::function<bool(const std::string&)> joinedWith(const std::string& serverAddress,
                                                   const std::string& role) {
    return [=](const std::string& log) {
        return hasLine(log, ": Joined with server at " + serverAddress + ":", " as " + role);
    };
}

// The scene (named without its project) has been started in this run of the installation.
std::string sceneShown(const std::string& scene) {
    return "^--IRuntime::SubmitScene '" + scene + "'";
}

// The course's login scene, as the course server serves it.
std::string loginScene() {
    return testsupport::readFile(
        (std::filesystem::path(testsupport::builtCourse("sample")) / "store/QX/Main/OrrindalLogin.irt")
            .string());
}

class Peers : public PeerTest {
protected:
    Peers() : PeerTest({"a", "b", "c", "d", "server"}) {}

    // Starts the installation and waits until its first frame is drawn (its network and group are up).
    static void startAndWait(PeerInstallation& n) {
        ASSERT_TRUE(n.start()) << n.name();
        ASSERT_TRUE(n.waitForLog("First frame")) << n.name() << ":\n" << n.log();
    }

    // The set-up of the transfer tests. A (m_nodes[0]) serves its peers first from a store of the test's own
    // that holds under the login scene's name a file of `size` bytes, and sends slowly (its link limited to
    // 8 Mbit/s); B (m_nodes[1]) has A's key and is not started. A shows the login scene from the course
    // server, then the server's link goes down.
    void slowPeerWithoutServer(size_t size) {
        m_scene = loginScene();
        ASSERT_GT(m_scene.size(), 12u);
        const std::filesystem::path bulk = bulkStore(m_scene, size, m_dir.path());
        PeerInstallation& a =
            node("a", kKey, "bulk localStore", "[bulk]\ntype = fs\npath = " + bulk.string() + "\n");
        node("b", kKey);
        startAndWait(a);
        ASSERT_TRUE(a.waitForLog(sceneShown("OrrindalLogin"))) << a.log();
        ASSERT_TRUE(m_lan.setLink("server", false));
        ASSERT_TRUE(m_lan.limitRate("a", "8mbit"));
    }
    // Starts B while the server is away: once B asks A for the login scene, the server's link comes back.
    void startWhileServerIsAway(PeerInstallation& b, PeerInstallation& a) {
        ASSERT_TRUE(b.start());
        ASSERT_TRUE(b.waitForLog("Trying peer download from " + a.address(), 150)) << b.log() << "\n---- A:\n"
                                                                                   << a.log();
        ASSERT_TRUE(m_lan.setLink("server", true));
    }
    // B's caches hold no piece of A's file, and the server's login scene whole.
    void expectOnlyTheServersScene(const PeerInstallation& b) const {
        bool holdsOriginal = false;
        // The learner data and the stores' caches.
        for (const std::filesystem::path& folder : {b.home().data(), b.home().cache()})
            for (const auto& [path, bytes] : filesUnder(folder)) {
                EXPECT_EQ(bytes.find(kBulkMarker), std::string::npos) << path << " holds a piece of A's file";
                holdsOriginal = holdsOriginal || bytes.find(m_scene) != std::string::npos;
            }
        EXPECT_TRUE(holdsOriginal) << "the server's login scene is not whole in B's caches";
    }

    std::string m_scene; // the course's login scene, in the transfer tests
};

// A starts first and leads; B and D, with the same key, join A's group (B as its backup, D as a peer). The
// group is the one their configuration names, not their domain's. When A stops, its backup B takes the
// server's role and picks D, the only member left, as backup, well within the reply time-out (20 s) of the
// hand-over.
TEST_F(Peers, InstallationsWithOneKeyFormOneGroupAndElectAgainWhenTheServerStops) {
    const std::string named = "[Network]\nLocalPeerGroupName = lab\n";
    PeerInstallation& a = node("a", kKey, "localStore", named);
    PeerInstallation& b = node("b", kKey, "localStore", named);
    PeerInstallation& d = node("d", kKey, "localStore", named);
    startAndWait(a);
    startAndWait(b);
    ASSERT_TRUE(b.waitFor(joinedWith(a.address(), "backup"), 30)) << b.log();
    EXPECT_TRUE(hasLine(b.log(), "LocalPeer::lab/10.77.0.0: Joined with server at " + a.address() + ":", ""))
        << b.log();
    EXPECT_TRUE(b.waitForLog(nowRole("backup"), 60)) << b.log();
    EXPECT_TRUE(a.waitForLog(nowRole("server"), 60)) << a.log();
    EXPECT_TRUE(a.waitForLog(b.address() + ":", 60)) << a.log();
    startAndWait(d);
    ASSERT_TRUE(d.waitFor(joinedWith(a.address(), "peer"), 30)) << d.log();
    EXPECT_TRUE(d.waitForLog(nowRole("peer"), 60)) << d.log();
    EXPECT_EQ(occurrences(d.log(), nowRole("server")), 0u) << d.log();
    EXPECT_EQ(occurrences(b.log(), nowRole("server")), 0u) << b.log();

    // A's leave reaches its backup, which takes over, and its peer, which drops out of the group until the
    // new server's synchronisation names it backup.
    const auto stopped = std::chrono::steady_clock::now();
    a.stop(SIGTERM);
    ASSERT_TRUE(b.waitFor(hasRole("server"), 30)) << b.log();
    EXPECT_TRUE(d.waitFor(hasRole("backup"), 30)) << d.log();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(60));
    // And so they stay once the peer's recovery time (4 s) is over.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    EXPECT_TRUE(hasRole("server")(b.log())) << b.log();
    EXPECT_TRUE(hasRole("backup")(d.log())) << d.log();
}

// What the sqlite3 tool prints for `sql` on a database of the installation's cache folder.
std::string rows(const PeerInstallation& n, const std::string& database, const std::string& sql) {
    return testsupport::runProgram(
        {"sqlite3", "-readonly", (n.cacheDir() / "cache" / database).string(), sql});
}

// Waits up to `seconds` until `test` holds.
bool waitUntil(const std::function<bool()>& test, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!test()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return true;
}

// A holds the course's login scene, then the course server goes away. B, with A's key, joins A's group and
// gets the scene from A; C, with another key, is never a member: each of its announces reaching A and B is
// refused for its tag and the refusal logged, it joins nothing, searches no peer and gets no scene (without
// one it gives up its start-up).
// Then A stalls (stopped: its kernel still takes connections, nothing answers them) and a learner logs in on
// B, which asks the group for her login. B's configuration gives the group's connections 2 s instead of the
// 4 s every group gets by default: B gives up on A after those 2 s, well before the default could run out.
TEST_F(Peers, AnInstallationWithAnotherKeyGetsNothingAndAMemberGivesUpOnAStalledOneInItsOwnTime) {
    PeerInstallation& a = node("a", kKey);
    // (The group is named after the domain, "sample".)
    PeerInstallation& b =
        node("b", kKey, "localStore", "[Network/LocalPeerGroup/sample]\nConnectionTimeout = 2\n");
    PeerInstallation& c = node("c", kOtherKey);
    startAndWait(a);
    ASSERT_TRUE(a.waitForLog(sceneShown("OrrindalLogin"))) << a.log();
    m_server->stop(SIGTERM);

    startAndWait(b);
    ASSERT_TRUE(b.waitFor(joinedWith(a.address(), "backup"), 30)) << b.log();
    EXPECT_TRUE(b.waitForLog("Trying peer download from " + a.address(), 60)) << b.log();
    EXPECT_TRUE(b.waitForLog(sceneShown("OrrindalLogin"), 60)) << b.log();

    ASSERT_TRUE(c.start());
    EXPECT_TRUE(a.waitForLog("refused announce from " + c.address(), 60)) << a.log();
    EXPECT_TRUE(b.waitForLog("refused announce from " + c.address(), 60)) << b.log();
    // C has looked for its login scene in every store it may use and found none: it waits for a group to
    // form (which it never joins; the wait is not sat out), or its start-up has run its course.
    EXPECT_TRUE(c.waitFor(
        [](const std::string& log) {
            return log.find("for the peer group to form") != std::string::npos ||
                   log.find("First frame") != std::string::npos ||
                   log.find("Could not download login scene") != std::string::npos;
        },
        60))
        << c.log();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    for (PeerInstallation* n : {&a, &b})
        EXPECT_FALSE(hasLine(n->log(), c.address() + ":", " has joined")) << n->name() << ":\n" << n->log();
    const std::string log = c.log();
    EXPECT_EQ(occurrences(log, "Joined with server"), 0u) << log;
    EXPECT_EQ(occurrences(log, "has joined"), 0u) << log;
    EXPECT_EQ(occurrences(log, nowRole("server")), 0u) << log;
    EXPECT_EQ(occurrences(log, "Trying peer download"), 0u) << log;
    EXPECT_EQ(occurrences(log, sceneShown("OrrindalLogin")), 0u) << log;

    // The server is away, so B looks in its login cache and asks the group first: the secure request opens a
    // key agreement with A, whose first answer never comes.
    ASSERT_EQ(kill(a.pid(), SIGSTOP), 0);
    b.logIn("ada", "apple-five");
    ASSERT_TRUE(b.waitForLog("Using local cache", 60)) << b.log();
    const auto asked = std::chrono::steady_clock::now();
    const std::string gaveUp = "Client (" + a.address() + ":";
    const bool timedOut =
        b.waitFor([&](const std::string& text) { return hasLine(text, gaveUp, "Connection timed out"); }, 30);
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - asked;
    kill(a.pid(), SIGCONT);
    ASSERT_TRUE(timedOut) << b.log();
    // Each line is seen here a poll (0.1 s) after B writes it, later on a busy machine: the bounds leave room
    // for that on both sides, and a B that waited the default 4 s is still caught.
    EXPECT_GE(waited.count(), 1.5) << b.log();
    EXPECT_LT(waited.count(), 3.5) << b.log();
    EXPECT_TRUE(b.waitForLog("IAdmin::login returned netFailure.", 30)) << b.log();
}

// B is a member of A's group from the start but never reaches the course server (its configuration names a
// port where nothing listens). B gets the login scene and its script class from A's download service
// through its peer store. Ada logs in on A while the server is there and plays Hello: A tells the group of
// her login, of her cached learner data and of the asset projects it fetched, and B takes each notice.
// Then the server goes away and ada logs in on B from the login A shares: B's login request reaches A
// enciphered (A serves the key agreement on its listener) and A answers with her whole section, crypt text
// included. Her curriculum's entry points are not shared between installations (no routing data is cached on
// disk or exchanged with peers, and in pack mode the starting points stay in each installation's own login
// cache, beside a manifest only the server names), so B's session ends its start with the learner's routing
// unavailable and Hello is never asked of A.
TEST_F(Peers, AMemberLogsInOfflineFromTheLoginAnotherMemberShares) {
    PeerInstallation& a = node("a", kKey);
    m_nodes.push_back(std::make_unique<PeerInstallation>(m_lan, "b", m_dir.path(), m_lan.address("server"),
                                                         kNobodyListens, kKey));
    PeerInstallation& b = *m_nodes.back();
    startAndWait(a);
    ASSERT_TRUE(a.waitForLog(sceneShown("OrrindalLogin"))) << a.log();
    ASSERT_TRUE(b.start());
    ASSERT_TRUE(b.waitFor(joinedWith(a.address(), "backup"), 60)) << b.log() << "\n---- A:\n" << a.log();
    ASSERT_TRUE(b.waitForLog(sceneShown("OrrindalLogin"))) << b.log();
    EXPECT_TRUE(b.waitForLog("Trying peer download from " + a.address(), 60)) << b.log();
    EXPECT_EQ(occurrences(b.log(), "Couldn't load missing class file classes\\Main.OrrindalLogin.qxcls"), 0u)
        << b.log();

    a.logIn("ada", "apple-five");
    ASSERT_TRUE(a.waitForLog(sceneShown("Hello"))) << a.log();
    // A's notices reach B: the login (without its crypt text), ada's learner data, the projects A fetched.
    EXPECT_TRUE(b.waitForLog("Received LocalPeer::sample::LoginUpdateNotify from " + a.address(), 30))
        << b.log();
    // (Each store enciphers its rows afresh: the copies match in their type, learner and size.)
    const std::string objects = "SELECT type, name, length(data) FROM cached_objects ORDER BY type, name";
    EXPECT_TRUE(waitUntil(
        [&] {
            const std::string theirs = rows(a, "cachedobject.db", objects);
            return hasLine(theirs, "AGData|000003e9|", "") && rows(b, "cachedobject.db", objects) == theirs;
        },
        30))
        << "A:\n"
        << rows(a, "cachedobject.db", objects) << "B:\n"
        << rows(b, "cachedobject.db", objects);
    const std::string projects = "SELECT oid, name, crc, version FROM asset_project_res ORDER BY oid";
    EXPECT_TRUE(waitUntil(
        [&] {
            const std::string theirs = rows(a, "project.db", projects);
            return !theirs.empty() && rows(b, "project.db", projects) == theirs;
        },
        30))
        << "A:\n"
        << rows(a, "project.db", projects) << "B:\n"
        << rows(b, "project.db", projects);
    m_server->stop(SIGTERM);

    b.logIn("ada", "apple-five");
    ASSERT_TRUE(b.waitForLog("IAdmin::login returned ", 90)) << b.log();
    EXPECT_TRUE(b.waitForLog("IAdmin::login returned loginOk.", 60)) << b.log() << "\n---- A:\n" << a.log();
    EXPECT_TRUE(a.waitForLog("LoginUpdateRequest from " + b.address(), 60)) << a.log();
    // Her session on B is hers: the curriculum asks for the entry points of her id, which A's copy carried.
    EXPECT_TRUE(b.waitForLog("entry points for 1001", 60)) << b.log();
    EXPECT_EQ(occurrences(b.log(), "entry points for 0 "), 0u) << b.log();
}

// A's peers are served first from a store of the test's own, which holds under the login scene's name a file
// of 8 MB that A sends slowly (its link limited to 8 Mbit/s). The course server's link is down when B starts,
// so B's login scene can only come from A; while that transfer runs the server's link comes back and A is
// killed. B falls back to the server and shows its login scene; no part of A's file is in B's caches, and
// the scene there is the server's, whole.
TEST_F(Peers, AnInstallationKilledDuringATransferLeavesNoPartOfItAndTheNextSourceServes) {
    ASSERT_NO_FATAL_FAILURE(slowPeerWithoutServer(8u << 20));
    PeerInstallation& a = *m_nodes[0];
    PeerInstallation& b = *m_nodes[1];
    ASSERT_NO_FATAL_FAILURE(startWhileServerIsAway(b, a));
    // A is killed once the transfer is under way: a megabyte of the file's eight has left it (the transfer
    // starts a while after B tries A, the later on a busy machine).
    const unsigned long long sentBefore = m_lan.bytesSent("a");
    EXPECT_TRUE(waitUntil([&] { return m_lan.bytesSent("a") > sentBefore + (1u << 20); }, 60))
        << "A sent " << m_lan.bytesSent("a") - sentBefore << " bytes\n"
        << b.log();
    a.stop(SIGKILL);
    ASSERT_TRUE(b.waitForLog(sceneShown("OrrindalLogin"), 120)) << b.log();
    EXPECT_TRUE(b.waitForLog("did not finish transferring files", 60)) << b.log();
    b.stop(SIGTERM);
    expectOnlyTheServersScene(b);
}

// Between B and A stands a peer of the test's own (a relay in B's namespace, where A's address is local too):
// in every large message A sends B it inverts one byte. A serves peers a 2 MB file under the login scene's
// name, slowly (8 Mbit/s); the course server's link is down when B starts and comes back once B tries A. The
// checksums that follow each reply's pieces catch the damage: B refuses the pieces, keeps nothing of A's
// file, and shows the server's scene.
TEST_F(Peers, APeerAnsweringWithDamagedDataIsCaughtByTheChecksums) {
    ASSERT_NO_FATAL_FAILURE(slowPeerWithoutServer(2u << 20));
    PeerInstallation& a = *m_nodes[0];
    PeerInstallation& b = *m_nodes[1];

    // A's request listener: what it listens on besides the automation and remote-command ports.
    std::vector<std::string> args = m_lan.launcher("b");
    args.insert(args.end(), {"/usr/bin/python3", testsupport::dataPath("KelvoryApp/lan_flipping_relay.py"),
                             a.address(), "7"});
    for (const std::string& port : m_lan.listeningPorts("a"))
        if (port != "40000" && port != "40001")
            args.push_back(port);
    ASSERT_GT(args.size(), m_lan.launcher("b").size() + 4) << "A listens on nothing";
    ASSERT_TRUE(m_lan.interpose("b", "a"));
    testsupport::PipedProcess relay(args);
    ASSERT_TRUE(relay.readUntil([](const std::string& s) { return s.find("READY\n") != std::string::npos; },
                                std::chrono::seconds(30)))
        << relay.received;

    ASSERT_NO_FATAL_FAILURE(startWhileServerIsAway(b, a));
    EXPECT_TRUE(b.waitForLog("Checksum mismatch: refused the piece of QX", 60)) << b.log();
    EXPECT_TRUE(hasLine(b.log(), "Checksum mismatch: refused the piece of", " from " + a.address() + ":"))
        << b.log();
    ASSERT_TRUE(b.waitForLog(sceneShown("OrrindalLogin"), 120)) << b.log();
    // A reached B all along (the relay stands only in B's way to A): B stayed a member of A's group.
    EXPECT_EQ(a.log().find("reported AWOL"), std::string::npos) << a.log();
    relay.readUntil([](const std::string& s) { return s.find("FLIPPED") != std::string::npos; },
                    std::chrono::seconds(30));
    EXPECT_NE(relay.received.find("FLIPPED"), std::string::npos) << relay.received;
    b.stop(SIGTERM);
    expectOnlyTheServersScene(b);
}

} // namespace

} // namespace peerstest
