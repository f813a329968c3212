// Peer stores between installations on a network of namespaces (TestSupport/World/NetNamespace.h: NetLan):
// this process in a namespace of its own at 10.0.0.1; three nodes (PeerStoreNode), each in one at 10.0.0.10,
// .70 and .100, form one local peer group by their announces, and each keeps a peer store over its own
// file-system store. .10 starts first and serves the group; .100 is the one that searches.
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
#include "PeerGroup/NodeHost.h"
#include "Res/Download/Download.h"
#include "Res/Remote/RemoteTestSupport.h"
#include "TestSupport/PipedProcess.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Values/IException.h"

namespace peerstorenamespacetest {

using peergrouptest::nodeProgram;
using peergrouptest::untilTrue;

const char* const kKeyHex = "5151515151515151515151515151515151515151515151515151515151515151";
const char* const kGroup = "district9";

// A host of the network at 10.0.0.<octet>, and the store node (PeerStoreNode) running there over a store of
// its own.
class Host : public peergrouptest::NodeHost {
public:
    Host(testsupport::NetLan& lan, int octet) : NodeHost(lan, octet, "10.0.0") {}

    void start(uint32_t startTime) {
        NodeHost::start({nodeProgram("PeerStoreNode"), kKeyHex, kGroup, address(), std::to_string(startTime),
                         root(), "ns.district9.example"});
    }
    std::string root() const { return m_dir / "local"; }
    std::string file(const std::string& name) const { return root() + "/" + name; }

private:
    testsupport::ScopedTempDir m_dir;
};

TEST(PeerStoreNamespaceTest, MembersServeMembersOnly) {
    ORR_TEST_IN_OWN_NETWORK("bridge");
    // This namespace at 10.0.0.1, the members at .10, .70 and .100.
    testsupport::NetLan lan("10.0.0");
    ASSERT_TRUE(lan.addSelf(1)) << lan.why();
    Host h10(lan, 10), h70(lan, 70), h100(lan, 100);
    for (Host* h : {&h10, &h70, &h100})
        ASSERT_TRUE(h->ok()) << lan.why();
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
    // Under a digest table that lists d at 5 only, the member at 7 raises nothing, and its 7 is refused when
    // it serves d: the copy taken is the member at 5's.
    EXPECT_EQ(h100.ask("publish d 5 " + h10.file("d")), "publish 1");
    EXPECT_EQ(h100.ask("dir d 3"), "dir 1 5");
    const int askedOf70 = h70.number("served");
    EXPECT_EQ(h100.ask("bring d"), "bring 0");
    EXPECT_EQ(remotetest::sha256(h100.file("d")), remotetest::sha256(h10.file("d")));
    EXPECT_EQ(h100.number("logs Not published: refused d v7 from 10.0.0.70"),
              h70.number("served") > askedOf70 ? 1 : 0);
    EXPECT_EQ(h100.ask("unpublish"), "unpublish 1");
    EXPECT_EQ(h70.ask("put d 4294967295 10"), "put 1");
    EXPECT_EQ(h100.ask("dir d 3"), "dir 1 5");
    EXPECT_EQ(h100.ask("dir d 6"), "dir 0 6");

    // A killed member is skipped, the others are tried, and the group is asked to resynchronise.
    EXPECT_EQ(h10.ask("put e 1 5000"), "put 1");
    const int syncsBefore = h100.number("syncs");
    // No push of the server's still on its way to .70: one failing after the kill would have .70 removed
    // before .100 asks it.
    EXPECT_EQ(h10.ask("idle"), "idle 1");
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
