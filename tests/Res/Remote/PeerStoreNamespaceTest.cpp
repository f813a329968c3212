// Peer stores between installations on a network: this process in a network namespace of its own holds a
// bridge (10.0.0.1); three nodes (PeerStoreNode), each in a namespace of its own at 10.0.0.10, .70 and .100,
// form one local peer group by their announces, and each keeps a peer store over its own file-system store.
// .10 starts first and serves the group; .100 is the one that searches.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Net/SocketTestSupport.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Res/Download/Download.h"
#include "Res/Remote/RemoteTestSupport.h"
#include "TestSupport/PipedProcess.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Values/IException.h"

namespace peerstorenamespacetest {

using Clock = std::chrono::steady_clock;

const char* const kKeyHex = "5151515151515151515151515151515151515151515151515151515151515151";
const char* const kGroup = "district9";

std::string peerStoreNodePath() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "PeerStoreNode").string();
}

std::string netNamespaceOf(const std::string& pid) {
    char target[256] = {};
    const ssize_t n = readlink(("/proc/" + pid + "/ns/net").c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

bool untilTrue(const std::function<bool()>& condition, int seconds = 30) {
    for (const auto until = Clock::now() + std::chrono::seconds(seconds); Clock::now() < until;) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

// A namespace held by a sleeping child, on the bridge at 10.0.0.<octet>, and the node running there.
class Host {
public:
    explicit Host(int octet) : m_octet(octet), m_holder({"unshare", "-n", "sleep", "120"}) {}

    ::testing::AssertionResult wire() {
        const std::string pid = std::to_string(m_holder.pid());
        if (!untilTrue([&] {
                const std::string other = netNamespaceOf(pid);
                return !other.empty() && other != netNamespaceOf("self");
            }))
            return ::testing::AssertionFailure() << "no namespace for host " << m_octet;
        const std::string here = "h" + std::to_string(m_octet);
        const std::string there = "n" + std::to_string(m_octet);
        const std::string inside = "nsenter -t " + pid + " -n ";
        const std::string script =
            "ip link add " + here + " type veth peer name " + there + " && ip link set " + there + " netns " +
            pid + " && ip link set " + here + " master br0 && ip link set " + here + " up && " + inside +
            "ip link set lo up && " + inside + "ip addr add " + address() + "/24 dev " + there + " && " +
            inside + "ip link set " + there + " up && " + inside + "ip route add default dev " + there;
        if (system(script.c_str()) != 0)
            return ::testing::AssertionFailure() << "wiring host " << m_octet << " failed";
        return ::testing::AssertionSuccess();
    }

    void start(uint32_t startTime) {
        m_node = std::make_unique<testsupport::PipedProcess>(
            std::vector<std::string>{"nsenter", "-t", std::to_string(m_holder.pid()), "-n",
                                     peerStoreNodePath(), kKeyHex, kGroup, address(),
                                     std::to_string(startTime), root(), "ns.district9.example"},
            testsupport::PipedProcess::Errors::WithOutput);
        EXPECT_FALSE(line("ready").empty()) << address();
    }
    std::string ask(const std::string& command) {
        const std::string word = command.substr(0, command.find(' '));
        m_node->send(command + "\n");
        return line(word + " ");
    }
    int number(const std::string& command) {
        const std::string answer = ask(command);
        const size_t space = answer.rfind(' ');
        return space == std::string::npos ? -1 : std::stoi(answer.substr(space + 1));
    }
    void kill() {
        ::kill(m_node->pid(), SIGKILL);
        m_node.reset();
    }
    void stop() {
        if (m_node)
            m_node->send("quit\n");
        m_node.reset();
    }
    std::string address() const { return "10.0.0." + std::to_string(m_octet); }
    std::string root() const { return m_dir / "local"; }
    std::string file(const std::string& name) const { return root() + "/" + name; }

private:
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
            std::chrono::seconds(60));
        return found;
    }

    int m_octet;
    testsupport::ScopedTempDir m_dir;
    testsupport::PipedProcess m_holder;
    std::unique_ptr<testsupport::PipedProcess> m_node;
};

TEST(PeerStoreNamespaceTest, MembersServeMembersOnly) {
    if (sockettest::netNamespaceMode().empty()) {
        ORR_SKIP_WITHOUT_NET_NAMESPACE();
        std::string output;
        EXPECT_TRUE(
            sockettest::runInNetNamespace("PeerStoreNamespaceTest.MembersServeMembersOnly", "bridge", output))
            << output;
        return;
    }
    ASSERT_EQ(system("ip link set lo up && ip link add br0 type bridge && ip addr add 10.0.0.1/24 dev br0 && "
                     "ip link set br0 up"),
              0);
    Host h10(10), h70(70), h100(100);
    for (Host* h : {&h10, &h70, &h100})
        ASSERT_TRUE(h->wire());
    h10.start(50);
    h70.start(100);
    h100.start(200);
    ASSERT_TRUE(untilTrue([&] {
        const std::string s = h10.ask("state");
        return s.rfind("state 0 3 10.0.0.10", 0) == 0 && s.find("10.0.0.70") != std::string::npos &&
               s.find("10.0.0.100") != std::string::npos;
    })) << h10.ask("state");
    ASSERT_TRUE(untilTrue([&] { return h100.ask("state").find("10.0.0.70") != std::string::npos; }))
        << h100.ask("state");

    // Both other members hold everything: the first one asked serves it all, the other is never asked.
    const std::vector<std::string> names{"a", "b", "c"};
    for (const std::string& name : names) {
        EXPECT_EQ(h10.ask("put " + name + " 1 100000"), "put 1");
        std::filesystem::copy_file(h10.file(name), h70.file(name));
    }
    EXPECT_EQ(h100.ask("bring a b c"), "bring 0");
    for (const std::string& name : names)
        EXPECT_EQ(remotetest::sha256(h100.file(name)), remotetest::sha256(h10.file(name))) << name;
    const int servedBy10 = h10.number("served");
    const int servedBy70 = h70.number("served");
    EXPECT_EQ(servedBy10 + servedBy70, 1) << servedBy10 << " " << servedBy70;
    EXPECT_EQ(h100.number("logs All assets retrieved."), 1);
    EXPECT_EQ(h100.number("searches"), 0);

    // A connection from outside the group (this namespace's bridge address) is refused with code 4.
    {
        ConnectionManager::installServerWorker(nullptr);
        auto manager = std::make_unique<ConnectionManager>();
        NetApp::sm_ready = true;
        Download client("Download", 65536);
        client.useSpecificEndpoint(Endpoint("10.0.0.10", 7000));
        std::list<QX::FileInfo> pieces;
        int code = 0;
        try {
            client.prepare(FileVerList{FileVer("a", 0, 0)}, kGroup, 1, false, pieces, 0xFFFFFFFF);
        } catch (const IException& e) {
            code = e.code();
        }
        EXPECT_EQ(code, IException::kNotAuthorized);
        EXPECT_TRUE(pieces.empty());
        NetApp::sm_ready = false;
    }

    // dir: members at revisions 5 and 7 raise revision 3 to 7; a member at -1 changes nothing.
    EXPECT_EQ(h10.ask("put d 5 10"), "put 1");
    EXPECT_EQ(h70.ask("put d 7 10"), "put 1");
    EXPECT_EQ(h100.ask("dir d 3"), "dir 1 7");
    EXPECT_EQ(h70.ask("put d 4294967295 10"), "put 1");
    EXPECT_EQ(h100.ask("dir d 3"), "dir 1 5");
    EXPECT_EQ(h100.ask("dir d 6"), "dir 0 6");

    // A killed member is skipped, the others are tried, and the group is asked to resynchronise.
    EXPECT_EQ(h10.ask("put e 1 5000"), "put 1");
    const int syncsBefore = h100.number("syncs");
    h70.kill();
    EXPECT_EQ(h100.ask("bring e nowhere"), "bring 1");
    EXPECT_TRUE(std::filesystem::exists(h100.file("e")));
    EXPECT_GT(h100.number("syncs"), syncsBefore);
    EXPECT_EQ(h100.number("searches"), 0);

    // With the group's server gone, the search is refused: nothing is searched and the count is back to 0.
    h10.kill();
    EXPECT_EQ(h100.ask("bring f"), "bring 1");
    EXPECT_GE(h100.number("logs Could not get peers to search!"), 1);
    EXPECT_EQ(h100.number("searches"), 0);
    h100.stop();
}

} // namespace peerstorenamespacetest
