// A program in a network namespace reaches the X server of its test, whatever other X servers start beside it
// in other namespaces. An X client connects to "@/tmp/.X11-unix/X<n>" first, an abstract socket that lives in
// the client's network namespace, and only where none answers there to the socket file "/tmp/.X11-unix/X<n>",
// which every namespace of the machine shares. A program started in a namespace of its own (a peer test's
// installation) reaches a server outside that namespace through the file alone, so no other server of the
// machine, in whatever namespace it runs, may take the same number and put its own socket in that file's
// place. Each case starts two servers of different screens the ways the tests start them, and asks each
// server's screen from a third namespace and from where its test's tools run. Servers started at the same
// moment (tests running in parallel) each take a number of their own as well.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/GTestReport.h"
#include "TestSupport/World/NetNamespace.h"
#include "TestSupport/World/XServer.h"

namespace displaysacrossnamespacestest {

namespace {

using testsupport::Args;
using testsupport::NetNamespace;
using testsupport::XServer;

// Where a server of a case starts: in the test's own namespace, under a launcher into a namespace of its
// own, or from this thread entered into one (as a test's world with a network of its own starts it).
enum class Where { Here, Launched, Entered };

struct Placed {
    std::unique_ptr<NetNamespace> net; // null: the test's own namespace
    std::unique_ptr<XServer> server;
};

Placed place(Where where, const std::string& screen) {
    Placed placed;
    if (where != Where::Here) {
        placed.net = std::make_unique<NetNamespace>();
        if (!placed.net->ok())
            return placed;
    }
    if (where == Where::Launched)
        placed.server = std::make_unique<XServer>(screen, placed.net->launcher());
    else if (where == Where::Entered) {
        const auto inside = placed.net->enter();
        placed.server = std::make_unique<XServer>(screen);
    } else
        placed.server = std::make_unique<XServer>(screen);
    return placed;
}

// The screen's width and height as an X client in `net` (null: this process's namespace) finds them on
// `display`; what went wrong otherwise.
std::string screenSeenFrom(const NetNamespace* net, const std::string& display) {
    const Args command = {"sh", "-c", "DISPLAY=" + display + " xdotool getdisplaygeometry 2>&1"};
    if (net != nullptr)
        return net->output(command);
    std::string out;
    testsupport::runCommand(command, out);
    return out;
}

struct Case {
    const char* name;
    Where first;
    Where second;
};

const Case kCases[] = {
    {"a server here, then one entered in a namespace", Where::Here, Where::Entered},
    {"a server entered in a namespace, then one here", Where::Entered, Where::Here},
    {"a server here, then one launched into a namespace", Where::Here, Where::Launched},
    {"servers launched into two namespaces", Where::Launched, Where::Launched},
    {"servers entered in two namespaces", Where::Entered, Where::Entered},
};

TEST(DisplaysAcrossNamespaces, EachServerIsReachedFromEveryNamespace) {
    if (!testsupport::canMakeNetNamespaces())
        GTEST_SKIP() << "no network namespaces here: " << testsupport::whyNoNetNamespaces();
    NetNamespace elsewhere; // where the program of a peer test runs
    ASSERT_TRUE(elsewhere.ok()) << elsewhere.why();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Placed first = place(c.first, "1280x1024x24");
        Placed second = place(c.second, "800x600x24");
        ASSERT_TRUE(first.server && first.server->ok()) << (first.net ? first.net->why() : "");
        ASSERT_TRUE(second.server && second.server->ok()) << (second.net ? second.net->why() : "");
        EXPECT_NE(first.server->display(), second.server->display());
        for (const auto& [placed, screen] : {std::make_pair(&first, std::string("1280 1024\n")),
                                             std::make_pair(&second, std::string("800 600\n"))}) {
            // From another namespace, from the server's own (where its test's tools run), and from this
            // process's.
            EXPECT_EQ(screenSeenFrom(&elsewhere, placed->server->display()), screen)
                << placed->server->display();
            EXPECT_EQ(screenSeenFrom(placed->net.get(), placed->server->display()), screen);
            EXPECT_EQ(screenSeenFrom(nullptr, placed->server->display()), screen);
        }
        // Servers end in the reverse order of their start: the first one's file stays its own.
        second = {};
        EXPECT_EQ(screenSeenFrom(&elsewhere, first.server->display()), "1280 1024\n");
    }
}

// Tests start their X servers at the same moment (CTest's entries and a test program's shards run in
// parallel): each server takes a number of its own, and its clients reach it, never another test's server. A
// server whose number another test took at the same moment would put its socket file in the other's place and
// take the other's clients (a test then read the caps lock of another server, or found no display).
TEST(DisplaysStartedTogether, EachServerIsReachedByItsOwnClients) {
    constexpr int kServers = 6;
    const auto screenOf = [](int i) { return "640x" + std::to_string(400 + i) + "x24"; };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<XServer>> servers(kServers);
        std::vector<std::thread> starters;
        for (int i = 0; i < kServers; ++i)
            starters.emplace_back([&, i] { servers[size_t(i)] = std::make_unique<XServer>(screenOf(i)); });
        for (std::thread& starter : starters)
            starter.join();
        std::set<std::string> displays;
        for (int i = 0; i < kServers; ++i) {
            const XServer& server = *servers[size_t(i)];
            ASSERT_TRUE(server.ok()) << server.why();
            displays.insert(server.display());
            EXPECT_EQ(screenSeenFrom(nullptr, server.display()), "640 " + std::to_string(400 + i) + "\n")
                << server.display();
        }
        EXPECT_EQ(displays.size(), size_t(kServers));
    }
}

} // namespace

} // namespace displaysacrossnamespacestest
