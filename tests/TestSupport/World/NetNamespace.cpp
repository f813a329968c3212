/*
 * Gives tests networks of their own. A NetNamespace starts a holder process in a new network
 * namespace and names that namespace by the holder's /proc entry, so it can be reached while the
 * holder lives. Commands get in through nsenter, and a thread through enter, until the returned
 * Entered is destroyed. NetLan ties several namespaces to a bridge that sits in one more. The port
 * helpers choose by whether the caller is in a test's own network, and the last functions run a
 * single test again inside a namespace or explain why fixed ports cannot be used.
 */
#include "TestSupport/World/NetNamespace.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <utility>

namespace testsupport {

namespace {

// What the holder runs in its new namespace before it says "ready": loopback up, the connections' ports
// narrowed; then it waits for the end of its input.
std::string holderScript() {
    // The && chain lets "ready" out only when each step before it worked. The exec turns the shell
    // into cat under the same process id, and cat ends when the other end of its input closes,
    // even if the test process was killed.
    return std::string("ip link set lo up && echo '") + kConnectionPorts +
           "' > /proc/sys/net/ipv4/ip_local_port_range && echo ready && exec cat >/dev/null";
}

// The device and inode of a namespace file (/proc/<pid>/ns/net), to tell namespaces apart.
bool namespaceId(const std::string& file, dev_t& device, ino_t& inode) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0)
        return false;
    device = st.st_dev;
    inode = st.st_ino;
    return true;
}

// Kills every process of this machine whose network namespace is the one of `holder` (programs a test
// started there and left behind when a failure cut it short), but the holder and this process.
void killProcessesIn(pid_t holder) {
    // When the holder's entry cannot be read there is nothing to compare with, so nothing is
    // killed.
    dev_t device = 0;
    ino_t inode = 0;
    if (!namespaceId("/proc/" + std::to_string(holder) + "/ns/net", device, inode))
        return;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Entries that are not wholly a number, such as "self" or "meminfo", are no processes.
        if (end == entry->d_name || *end != '\0' || pid == holder || pid == getpid())
            continue;
        dev_t otherDevice = 0;
        ino_t otherInode = 0;
        // A process that has ended meanwhile, or whose entry may not be read, fails the lookup and
        // is passed over.
        if (namespaceId("/proc/" + std::string(entry->d_name) + "/ns/net", otherDevice, otherInode) &&
            otherDevice == device && otherInode == inode)
            kill(static_cast<pid_t>(pid), SIGKILL);
    }
    closedir(proc);
}

// Whether the thread entered a namespace of the test's own (NetNamespace::enter).
thread_local bool t_entered = false;

// A port of `type` bindable now: from the test's own range inside a namespace of the test's own, else the
// kernel's choice.
unsigned short freePort(int type) {
    // Shared by all threads, so two callers at once try different ports, and a port comes round
    // again only after 20000 further attempts.
    static std::atomic<unsigned> next{0};
    const bool own = inTestNetwork();
    // In a test's own network a taken port leads to the next number; elsewhere the kernel picks,
    // so one attempt is enough.
    for (int attempt = 0; attempt < (own ? 20000 : 1); ++attempt) {
        const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return 0;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(type == SOCK_STREAM ? INADDR_LOOPBACK : INADDR_ANY);
        // The remainder is taken before the sum, which keeps ports in 30000 to 49999: a counter of
        // 20003 gives 30003. Port 0 asks the kernel to choose.
        address.sin_port = own ? htons(static_cast<uint16_t>(30000 + next++ % 20000)) : 0;
        socklen_t size = sizeof address;
        // getsockname writes the port really bound into `address`, which is how the kernel's
        // choice becomes known.
        const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                           getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
        close(fd);
        if (bound)
            return ntohs(address.sin_port);
    }
    return 0;
}

} // namespace

bool inTestNetwork() {
    // The flag covers a thread that called enter; the mode covers a whole process started by
    // runTestInOwnNetwork, whose threads never set the flag.
    return t_entered || !ownNetworkMode().empty();
}

unsigned short freeTcpPort() {
    return freePort(SOCK_STREAM);
}

unsigned short freeUdpPort() {
    return freePort(SOCK_DGRAM);
}

bool canMakeNetNamespaces() {
    return whyNoNetNamespaces().empty();
}

const std::string& whyNoNetNamespaces() {
    // Probed once per process, at the first call; later calls get the same answer.
    static const std::string why = [] {
        NetNamespace probe;
        if (!probe.ok())
            return probe.why();
        // The temporary Entered is destroyed at the end of this condition, which takes the thread
        // back at once. After a failed enter it holds no descriptor, so its destructor makes no
        // call that could change errno before the text is built.
        if (!probe.enter().ok())
            return std::string("this process cannot enter a network namespace (setns: ") + strerror(errno) +
                   ")";
        return std::string();
    }();
    return why;
}

NetNamespace::NetNamespace() {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        m_why = "no pipe for the namespace's holder";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // Errors share the pipe with "ready", so what unshare or ip complained of ends up in m_why.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    const pid_t pid = spawnProcess({"unshare", "-n", "sh", "-c", holderScript()}, &actions);
    const int rc = pid > 0 ? 0 : -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // Once the parent's copy is closed, a holder that dies early shows up as the end of the
    // output.
    close(out[1]);
    m_input = in[1];
    std::string said;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // "ready" can arrive in pieces or after other text, so the whole of what was said is searched
    // each time.
    while (rc == 0 && said.find("ready\n") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{out[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) < 0)
            break;
        char chunk[256];
        const ssize_t n = read(out[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        said.append(chunk, static_cast<size_t>(n));
    }
    close(out[0]);
    if (rc == 0 && said.find("ready\n") != std::string::npos) {
        // m_input stays open from here on, since closing it is what ends the holder.
        m_holder = pid;
        return;
    }
    while (!said.empty() && said.back() == '\n')
        said.pop_back();
    m_why = rc != 0 ? "cannot start unshare" : "cannot make a network namespace here (" + said + ")";
    close(m_input);
    m_input = -1;
    // A holder that started but never became ready is killed and waited for, so it does not stay
    // behind as a zombie.
    if (rc == 0) {
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

NetNamespace::~NetNamespace() {
    // The order matters: the holder's /proc entry identifies the namespace, so the programs in it
    // are killed while the holder lives. Closing its input then ends the holder, and the wait
    // collects it; waiting before closing would block.
    if (m_holder > 0)
        killProcessesIn(m_holder);
    if (m_input >= 0)
        close(m_input);
    if (m_holder > 0)
        while (waitpid(m_holder, nullptr, 0) < 0 && errno == EINTR) {
        }
}

Args NetNamespace::launcher() const {
    // The path holds only while the holder lives, so the command must be started before this
    // object is destroyed.
    return {"nsenter", "--net=/proc/" + std::to_string(m_holder) + "/ns/net"};
}

Args NetNamespace::command(const Args& command) const {
    Args all = launcher();
    all.insert(all.end(), command.begin(), command.end());
    return all;
}

bool NetNamespace::run(const Args& command) const {
    // Without a holder there is no namespace to name, so nothing is started.
    return ok() && runQuietly(this->command(command));
}

std::string NetNamespace::output(const Args& command) const {
    std::string out;
    if (ok())
        runCommand(this->command(command), out);
    return out;
}

NetNamespace::Entered NetNamespace::enter() const {
    Entered entered;
    if (!ok())
        return entered;
    // A network namespace belongs to a thread, and setns moves just the calling one, hence
    // thread-self and not self. This descriptor is the way back.
    const int back = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = open(("/proc/" + std::to_string(m_holder) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
    if (back >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0) {
        entered.m_back = back;
        // The former flag is kept for nested calls: leaving the inner namespace puts back true,
        // leaving the outer one false.
        entered.m_wasEntered = std::exchange(t_entered, true);
    } else {
        // Saved because close may change errno, which whyNoNetNamespaces puts in its message.
        const int error = errno;
        if (back >= 0)
            close(back);
        errno = error;
    }
    if (target >= 0)
        close(target);
    return entered;
}

// Must run on the thread that called enter, since both setns and t_entered act on the current
// thread.
NetNamespace::Entered::~Entered() {
    if (m_back >= 0) {
        setns(m_back, CLONE_NEWNET);
        close(m_back);
        t_entered = m_wasEntered;
    }
}

// The source is left with -1, so only one of the two objects goes back and closes the descriptor.
NetNamespace::Entered::Entered(Entered&& other) noexcept
    : m_back(std::exchange(other.m_back, -1)), m_wasEntered(other.m_wasEntered) {}

NetNamespace::Entered& NetNamespace::Entered::operator=(Entered&& other) noexcept {
    if (this != &other) {
        this->~Entered();
        m_back = std::exchange(other.m_back, -1);
        m_wasEntered = other.m_wasEntered;
    }
    return *this;
}

NetLan::NetLan(std::string subnet) : m_subnet(std::move(subnet)), m_bridge(std::make_unique<NetNamespace>()) {
    if (!m_bridge->ok())
        m_why = m_bridge->why();
    else if (!m_bridge->run({"ip", "link", "add", "br0", "type", "bridge"}) ||
             !m_bridge->run({"ip", "link", "set", "br0", "up"}))
        m_why = "cannot make a bridge in a network namespace";
}

bool NetLan::link(pid_t into, const std::string& device, const std::string& address, const Args& launcher) {
    // The number grows even when a link fails, so the bridge's ends are v1, v2 and so on without a
    // repeat.
    const std::string end = "v" + std::to_string(++m_links);
    // An empty launcher runs the command in the calling thread's own namespace, as addSelf needs.
    const auto inside = [&](Args command) {
        command.insert(command.begin(), launcher.begin(), launcher.end());
        return runQuietly(command);
    };
    // One end of the veth pair stays with the bridge and the other is created inside `into` under
    // the name `device`. The steps depend on each other: the address needs the device, and the
    // kernel refuses a route through a device that is not up.
    if (!m_bridge->run({"ip", "link", "add", end, "type", "veth", "peer", "name", device, "netns",
                        std::to_string(into)}) ||
        !m_bridge->run({"ip", "link", "set", end, "master", "br0", "up"}) ||
        !inside({"ip", "addr", "add", address + "/24", "dev", device}) ||
        !inside({"ip", "link", "set", device, "up"}) ||
        !inside({"ip", "route", "add", "default", "dev", device})) {
        m_why = "cannot link " + address + " to the bridge";
        return false;
    }
    return true;
}

NetNamespace* NetLan::add(const std::string& name, int host) {
    if (!ok())
        return nullptr;
    auto member = std::make_unique<NetNamespace>();
    const std::string address = m_subnet + "." + std::to_string(host);
    if (!member->ok()) {
        m_why = member->why();
        return nullptr;
    }
    if (!link(member->holder(), "eth0", address, member->launcher()))
        return nullptr;
    m_addresses[name] = address;
    // m_members owns the namespace and the caller borrows it; adding the same name again destroys
    // the earlier one.
    return (m_members[name] = std::move(member)).get();
}

// The device, its address and the default route go to whatever namespace the calling thread is in
// at that moment.
bool NetLan::addSelf(int host, const std::string& device) {
    // The thread's id names its namespace to `ip ... netns`; its commands run from this thread, in it.
    return ok() && link(gettid(), device, m_subnet + "." + std::to_string(host), {});
}

bool NetLan::setLink(const std::string& name, bool up) const {
    const NetNamespace& ns = member(name);
    const bool done = ns.run({"ip", "link", "set", "eth0", up ? "up" : "down"});
    // The kernel drops a device's routes when it goes down, so the default route is set again;
    // "replace" also works when one is there. The result tells of the link command alone.
    if (up)
        ns.run({"ip", "route", "replace", "default", "dev", "eth0"});
    return done;
}

bool NetLan::limitRate(const std::string& name, const std::string& rate) const {
    // The limit shapes what the member sends, not what it receives. "add" fails when eth0 already
    // has such a root queue, so a second call for the same member returns false.
    return member(name).run({"tc", "qdisc", "add", "dev", "eth0", "root", "tbf", "rate", rate, "burst",
                             "32kbit", "latency", "400ms"});
}

unsigned long long NetLan::bytesSent(const std::string& name) const {
    // /proc/net/dev as the namespace sees it (/sys/class/net shows the namespace that mounted it): per
    // device, eight fields of what it received, then the bytes it sent.
    std::istringstream lines(member(name).output({"cat", "/proc/net/dev"}));
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(':');
        // Device names are padded with spaces on the left, so the name is searched for and not
        // compared.
        if (colon == std::string::npos || line.substr(0, colon).find("eth0") == std::string::npos)
            continue;
        std::istringstream fields(line.substr(colon + 1));
        unsigned long long value = 0;
        // Eight reads pass the received fields and the ninth leaves the bytes sent in `value`; a
        // shorter line fails the stream and gives 0.
        for (int field = 0; field < 9 && fields >> value; ++field) {
        }
        return fields ? value : 0;
    }
    return 0;
}

std::vector<std::string> NetLan::listeningPorts(const std::string& name) const {
    std::vector<std::string> ports;
    std::istringstream lines(member(name).output({"ss", "-Hltn"}));
    for (std::string line; std::getline(lines, line);) {
        // State, Recv-Q, Send-Q, then the local address and port.
        std::istringstream fields(line);
        std::string state, received, sent, local;
        // The last colon is the one before the port, also in IPv6 addresses: "[::1]:8080" gives
        // "8080".
        if (fields >> state >> received >> sent >> local)
            ports.push_back(local.substr(local.rfind(':') + 1));
    }
    return ports;
}

bool canRunInOwnNetwork() {
    // A user other than root needs a user namespace as well (-r), in which it is mapped to root.
    // Tried once per process.
    static const bool possible = runQuietly({"unshare", geteuid() == 0 ? "-n" : "-rn", "true"});
    return possible;
}

std::string ownNetworkMode() {
    const char* mode = getenv("ORRINDAL_IN_NET_NAMESPACE");
    return mode != nullptr ? mode : "";
}

bool runTestInOwnNetwork(const std::string& name, const std::string& mode, bool prepared, int seconds,
                         std::string& output) {
    // readlink writes no terminating zero; the zeroed array and the byte held back supply it.
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return false;
    // With the shard variables left in, GoogleTest could assign the one chosen test to another
    // shard and run nothing. The mode variable is what ownNetworkMode reads in the new process.
    Args command = {"env",
                    "-u",
                    "GTEST_SHARD_INDEX",
                    "-u",
                    "GTEST_TOTAL_SHARDS",
                    "-u",
                    "ORRINDAL_FIXED_PORTS_ENTRY",
                    "ORRINDAL_IN_NET_NAMESPACE=" + mode,
                    "timeout",
                    std::to_string(seconds),
                    "unshare",
                    geteuid() == 0 ? "-n" : "-rn"};
    // The words after the script become its $0 and $@, so the shell sets up the network and then
    // turns into the test program with its filter.
    if (prepared)
        for (const std::string& part :
             {std::string("sh"), std::string("-c"),
              "ip link set lo up && echo '" + std::string(kConnectionPorts) +
                  "' > /proc/sys/net/ipv4/ip_local_port_range && exec \"$0\" \"$@\""})
            command.push_back(part);
    command.push_back(self);
    command.push_back("--gtest_filter=" + name);
    runCommand(command, output, true);
    // The exit status would not do: a skipped test, or a filter that matches nothing, also ends
    // with success but does not print one passed test.
    return output.find("[  PASSED  ] 1 test") != std::string::npos;
}

bool portFree(const FixedPort& p) {
    const int fd = socket(AF_INET, (p.tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int on = 1;
    // Lets the bind succeed over closed TCP connections still in TIME_WAIT from an earlier run; a
    // TCP listener on the port still makes it fail.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(p.port);
    a.sin_addr.s_addr = htonl(p.tcp ? INADDR_LOOPBACK : INADDR_ANY);
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return bound;
}

bool inFixedPortsEntry() {
    // Being set is enough, even to an empty value.
    return getenv("ORRINDAL_FIXED_PORTS_ENTRY") != nullptr;
}

std::string whyNotHereWithoutNamespace(const std::vector<FixedPort>& ports) {
    const std::string none = "no network namespace can be made here";
    // Checked before the ports, because only that entry holds the lock that keeps other tests off
    // them.
    if (!inFixedPortsEntry())
        return none + ": this test of fixed ports runs in the CTest entry \"<test program>/fixed_ports\", "
                      "which holds their lock";
    // The first port found held gives the reason; an empty result means that the test can use the
    // machine's own ports.
    for (const FixedPort& port : ports)
        if (!portFree(port))
            return (port.tcp ? "TCP port " : "UDP port ") + std::to_string(port.port) +
                   " is held by another program on this machine, and " + none;
    return {};
}

} // namespace testsupport
