// Network namespaces of a test's own, and local networks made of them. A namespace here has no name: a
// process of the test holds it (`unshare -n`, ended with the namespace's object or with the test process),
// and commands reach it through that process (`nsenter --net=/proc/<pid>/ns/net`). So nothing a test makes
// here (namespaces, bridges, interfaces, addresses, ports) can meet what another test makes at the same time,
// in this process or in any other, and nothing is left behind when a test is killed.
//
// Inside each namespace the loopback interface is up, and the kernel's range of local ports for connections
// (ip_local_port_range) is narrowed to kConnectionPorts there only: the system's fixed ports (automation
// 40000, remote commands 40001, the name server 12500, peering UDP 12499) are never a connection's local port
// inside. Nothing of the machine's own settings changes.
//
// Making namespaces needs root (CI runs the tests as root) or a test program run under `unshare -rn`
// (OwnNetwork.h); canMakeNetNamespaces() says whether this process can.
//
//     testsupport::NetNamespace net;                 // the fixed ports are free in here
//     if (!net.ok()) GTEST_SKIP() << net.why();
//     const auto inside = net.enter();               // this thread, and what it starts, are in it
//     ... start the program, the course server, connect to 127.0.0.1:40000 ...
//
//     testsupport::NetLan lan("10.77.0");            // a bridge in a namespace of its own
//     testsupport::NetNamespace* a = lan.add("a", 1); // 10.77.0.1 on "eth0", linked to the bridge
//     Process node({.command = {...}, .launcher = a->launcher()});
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport/World/Processes.h"

namespace testsupport {

// The local ports of connections inside a namespace of a test, "first last" as ip_local_port_range takes
// them.
inline constexpr const char* kConnectionPorts = "50000 60999";

// Whether this process can make network namespaces and enter them; why not, when it cannot. Asked once.
bool canMakeNetNamespaces();
const std::string& whyNoNetNamespaces();

class NetNamespace {
public:
    // A fresh namespace; ok() is false (why() says why) where none can be made.
    NetNamespace();
    ~NetNamespace();
    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;

    bool ok() const { return m_holder > 0; }
    const std::string& why() const { return m_why; }
    // The process that holds the namespace (`ip link set ... netns <pid>` moves an interface there).
    pid_t holder() const { return m_holder; }
    // The command line that runs a program in the namespace, and a command behind it.
    Args launcher() const;
    Args command(const Args& command) const;
    // Runs a command in the namespace; whether it exited with 0 (its output and errors discarded).
    bool run(const Args& command) const;
    // What a command run in the namespace wrote to standard output.
    std::string output(const Args& command) const;

    // The calling thread in the namespace while the object lives; what the thread starts meanwhile (programs,
    // servers, sockets) stays in it. The thread goes back to where it was at the end.
    class Entered {
    public:
        Entered() = default;
        ~Entered();
        Entered(Entered&& other) noexcept;
        Entered& operator=(Entered&& other) noexcept;
        bool ok() const { return m_back >= 0; }

    private:
        friend class NetNamespace;
        int m_back = -1; // the thread's namespace before
        bool m_wasEntered = false;
    };
    [[nodiscard]] Entered enter() const;

private:
    pid_t m_holder = -1;
    int m_input = -1; // the holder's standard input: it ends when this closes
    std::string m_why;
};

// A local network of namespaces: a bridge ("br0") in a namespace of its own, and members linked to it by veth
// pairs (their end named "eth0", or as asked), with addresses <subnet>.<host>/24 and a default route over the
// link, so that limited broadcasts go out on it. The bridge's ends of the links ("v1", "v2", ...) are in the
// bridge's namespace only.
class NetLan {
public:
    explicit NetLan(std::string subnet = "10.77.0");
    bool ok() const { return m_why.empty(); }
    const std::string& why() const { return m_why; }

    // A new namespace on the network at <subnet>.<host>, known by `name`; null (why() says why) when it
    // cannot be made.
    NetNamespace* add(const std::string& name, int host);
    // The calling thread's own namespace (a test that runs in one of its own) on the network at
    // <subnet>.<host>, its end named `device`; false (why() says why) when it cannot be linked.
    bool addSelf(int host, const std::string& device = "eth0");

    NetNamespace& member(const std::string& name) const { return *m_members.at(name); }
    std::string address(const std::string& name) const { return m_addresses.at(name); }
    Args launcher(const std::string& name) const { return member(name).launcher(); }
    // Takes the link of `name` down (nothing reaches it) or up again, with its default route.
    bool setLink(const std::string& name, bool up) const;
    // Limits what `name` sends to `rate` ("8mbit"), so that a transfer from it lasts.
    bool limitRate(const std::string& name, const std::string& rate) const;
    // The bytes `name` has sent on its link so far (the kernel's count).
    unsigned long long bytesSent(const std::string& name) const;
    // The TCP ports something listens on in the namespace of `name`.
    std::vector<std::string> listeningPorts(const std::string& name) const;

private:
    bool link(pid_t into, const std::string& device, const std::string& address, const Args& launcher);

    std::string m_subnet;
    std::string m_why;
    std::unique_ptr<NetNamespace> m_bridge;
    int m_links = 0;
    std::map<std::string, std::unique_ptr<NetNamespace>> m_members;
    std::map<std::string, std::string> m_addresses;
};

// A test of this program run again, alone, in a network namespace of its own: a new process under `unshare`
// (-n as root, -rn with a user namespace otherwise), for tests whose own threads open sockets there. The run
// is told by ORRINDAL_IN_NET_NAMESPACE, which holds its mode (the caller's word for what the run does).
//
// Whether this process can start such runs; the mode of the run this process is (empty outside one).
bool canRunInOwnNetwork();
std::string ownNetworkMode();
// Runs the test `name` ("Suite.Case") again in a namespace of its own with `mode`, `prepared` (loopback up
// and the connections' ports narrowed first, as in a NetNamespace) or bare (loopback down), for up to
// `seconds`; whether it passed, with what it wrote in `output`.
bool runTestInOwnNetwork(const std::string& name, const std::string& mode, bool prepared, int seconds,
                         std::string& output);

// Whether the calling thread is in a network namespace of the test's own (entered, or a run of one test in
// one).
bool inTestNetwork();
// A port nothing is bound to now, for a server or a listener the test starts on a port of its choosing:
// inside a namespace of the test's own one below kConnectionPorts, which nothing there takes unless it binds
// it; elsewhere one the kernel picks, which a connection of another program may still take before the server
// binds it. TCP on 127.0.0.1, UDP on every address.
unsigned short freeTcpPort();
unsigned short freeUdpPort();

// The system's fixed ports lie in the range the kernel hands out for other programs' connections (32768-60999
// by default): a test that opens one may find it held by another program of the machine for a while, as a
// connection's local port or in TIME-WAIT. Such a test runs in a namespace of its own wherever one can be
// made (CI runs the tests as root). Where none can be made it runs only in the CTest entry "<test
// program>/fixed_ports" (ORRINDAL_FIXED_PORTS_ENTRY set), which holds the one CTest lock of the fixed ports,
// and is skipped there, with the reason, when another program holds one of its ports.
struct FixedPort {
    bool tcp; // TCP on 127.0.0.1, else UDP on every address, as the listeners open them
    unsigned short port;
};
inline constexpr FixedPort kAutomationPort{true, 40000};
inline constexpr FixedPort kRemoteCommandPort{true, 40001};
inline constexpr FixedPort kPeeringPort{false, 12499};
// Whether this process could open the port now.
bool portFree(const FixedPort& port);
// Whether this process is the CTest entry that holds the lock of the fixed ports.
bool inFixedPortsEntry();
// For a test of `ports` without a namespace of its own: empty when it may run here, else why it is skipped.
std::string whyNotHereWithoutNamespace(const std::vector<FixedPort>& ports);

} // namespace testsupport
