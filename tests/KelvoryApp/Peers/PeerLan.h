// A private local network for program tests: one network namespace per installation (and one for the course
// server), each with a veth pair whose other end sits on one bridge in a namespace of its own, addresses of
// 10.77.0.0/24 and a default route on the link (so that limited broadcasts go out). The names carry the test
// process's id, so parallel runs do not meet; everything is deleted at the end, also after a failure.
//
// PeerInstallation is the built `orrindal` in one of those namespaces, with its own X server, data folder and
// configuration, its standard error in a log file the test reads.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/BuildTree.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/ProgramHome.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/XvfbServer.h"

extern char** environ;

namespace peerstest {

inline size_t occurrences(const std::string& haystack, const std::string& needle) {
    size_t found = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
        ++found;
    return found;
}

// Whether a line of the text holds `first` and, after it, `second`.
inline bool hasLine(const std::string& text, const std::string& first, const std::string& second) {
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        const size_t found = line.find(first);
        if (found != std::string::npos && line.find(second, found + first.size()) != std::string::npos)
            return true;
        at = end + 1;
    }
    return false;
}

// Runs a program quietly; true when it exits with status 0.
inline bool quietly(const std::vector<std::string>& args) {
    std::string out;
    return testsupport::runProgramStatus(args, out) == 0;
}

// A command run in the network namespace `ns` made by "ip netns add". It enters the network namespace only
// (nsenter), where "ip netns exec" and "ip -n" also make every mount a slave, which fails where "/" is no
// mount point of its own (a build root entered with chroot).
inline std::vector<std::string> inNamespace(const std::string& ns, std::vector<std::string> command) {
    std::vector<std::string> all{"nsenter", "--net=/run/netns/" + ns};
    all.insert(all.end(), command.begin(), command.end());
    return all;
}

class PeerLan {
public:
    // Makes a namespace for each name (in order, addresses 10.77.0.1, .2, ...). ok() is false, with the
    // reason in why(), when namespaces cannot be made here (not root, no "ip").
    explicit PeerLan(const std::vector<std::string>& names) {
        m_prefix = "orrp" + std::to_string(getpid()) + "-";
        if (geteuid() != 0) {
            m_why = "network namespaces need root (run the tests as root)";
            return;
        }
        const std::string bridge = m_prefix + "lan";
        if (!quietly({"ip", "netns", "add", bridge})) {
            m_why = "\"ip netns add\" failed: no network namespaces on this machine";
            return;
        }
        m_made.push_back(bridge);
        if (!quietly(inNamespace(bridge, {"ip", "link", "add", "br0", "type", "bridge"})) ||
            !quietly(inNamespace(bridge, {"ip", "link", "set", "br0", "up"}))) {
            m_why = "cannot make a bridge in a network namespace";
            return;
        }
        int host = 1;
        for (const std::string& name : names) {
            const std::string ns = m_prefix + name;
            const std::string address = "10.77.0." + std::to_string(host++);
            const std::string port = "v" + name;
            if (!quietly({"ip", "netns", "add", ns})) {
                m_why = "cannot make the network namespace " + ns;
                return;
            }
            m_made.push_back(ns);
            if (!quietly(inNamespace(bridge, {"ip", "link", "add", port, "type", "veth", "peer", "name",
                                              "eth0", "netns", ns})) ||
                !quietly(inNamespace(bridge, {"ip", "link", "set", port, "master", "br0", "up"})) ||
                !quietly(inNamespace(ns, {"ip", "addr", "add", address + "/24", "dev", "eth0"})) ||
                !quietly(inNamespace(ns, {"ip", "link", "set", "eth0", "up"})) ||
                !quietly(inNamespace(ns, {"ip", "link", "set", "lo", "up"})) ||
                !quietly(inNamespace(ns, {"ip", "route", "add", "default", "dev", "eth0"}))) {
                m_why = "cannot link the network namespace " + ns + " to the bridge";
                return;
            }
            m_namespaces[name] = ns;
            m_addresses[name] = address;
        }
        m_ok = true;
    }
    ~PeerLan() {
        for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) {
            // A process of the test still in the namespace (a failure cut the test short) ends with it.
            std::string pids;
            testsupport::runProgramStatus({"ip", "netns", "pids", *it}, pids);
            for (size_t at = 0; at < pids.size();) {
                const size_t end = pids.find('\n', at);
                const std::string pid = pids.substr(at, end - at);
                if (!pid.empty())
                    kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
                at = end == std::string::npos ? pids.size() : end + 1;
            }
            quietly({"ip", "netns", "del", *it});
        }
    }
    PeerLan(const PeerLan&) = delete;
    PeerLan& operator=(const PeerLan&) = delete;

    bool ok() const { return m_ok; }
    const std::string& why() const { return m_why; }
    std::string ns(const std::string& name) const { return m_namespaces.at(name); }
    std::string address(const std::string& name) const { return m_addresses.at(name); }
    // Limits what the installation `name` sends to `rate` ("8mbit"), so that a transfer from it lasts.
    bool limitRate(const std::string& name, const std::string& rate) const {
        return quietly(inNamespace(ns(name), {"tc", "qdisc", "add", "dev", "eth0", "root", "tbf", "rate",
                                              rate, "burst", "32kbit", "latency", "400ms"}));
    }
    // Takes the link of `name` down (nothing reaches it; a connection to it fails once the address is not
    // resolved, after about 3 s) or up again, with its default route.
    bool setLink(const std::string& name, bool up) const {
        const bool done = quietly(inNamespace(ns(name), {"ip", "link", "set", "eth0", up ? "up" : "down"}));
        if (up)
            quietly(inNamespace(ns(name), {"ip", "route", "replace", "default", "dev", "eth0"}));
        return done;
    }
    // Makes the address of `other` a local address in the namespace of `at` as well, so that what the
    // installation there sends to `other` reaches a program of the test in its own namespace instead, which
    // reaches the real `other` through sockets marked 7 (with the address of `at`). Answers of `other` are
    // accepted although their source is a local address, and `at` does not answer for that address on the
    // link.
    bool interpose(const std::string& at, const std::string& other) const {
        const std::string n = ns(at);
        const std::string target = address(other);
        const std::vector<std::string> sysctl =
            inNamespace(n, {"sysctl", "-qw", "net.ipv4.conf.all.accept_local=1",
                            "net.ipv4.conf.eth0.accept_local=1", "net.ipv4.conf.all.rp_filter=0",
                            "net.ipv4.conf.eth0.rp_filter=0", "net.ipv4.conf.lo.rp_filter=0",
                            "net.ipv4.conf.all.arp_ignore=1", "net.ipv4.conf.eth0.arp_ignore=1"});
        return quietly(sysctl) &&
               quietly(inNamespace(n, {"ip", "rule", "add", "pref", "10", "fwmark", "7", "lookup", "100"})) &&
               quietly(inNamespace(n, {"ip", "rule", "add", "pref", "20", "lookup", "local"})) &&
               quietly(inNamespace(n, {"ip", "rule", "del", "pref", "0"})) &&
               quietly(inNamespace(n, {"ip", "route", "add", target + "/32", "dev", "eth0", "src",
                                       address(at), "table", "100"})) &&
               quietly(inNamespace(n, {"ip", "addr", "add", target + "/32", "dev", "lo"}));
    }
    // The TCP ports something listens on in the namespace of `name`.
    std::vector<std::string> listeningPorts(const std::string& name) const {
        std::string out;
        testsupport::runProgramStatus(inNamespace(ns(name), {"ss", "-Hltn"}), out);
        std::vector<std::string> ports;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            // State, Recv-Q, Send-Q, then the local address and port.
            std::istringstream fields(line);
            std::string state, received, sent, local;
            if (fields >> state >> received >> sent >> local)
                ports.push_back(local.substr(local.rfind(':') + 1));
        }
        return ports;
    }
    // The command line that runs a program in the namespace of `name`.
    std::vector<std::string> launcher(const std::string& name) const {
        return {"nsenter", "--net=/run/netns/" + ns(name)};
    }

private:
    std::string m_prefix;
    std::string m_why;
    bool m_ok = false;
    std::vector<std::string> m_made;
    std::map<std::string, std::string> m_namespaces;
    std::map<std::string, std::string> m_addresses;
};

// 32 bytes in hexadecimal: the group keys of the tests.
inline std::string groupKey(char fill) {
    return std::string(64, fill);
}

class PeerInstallation {
public:
    // The program's folders under `dir`; configuration for the course server at `serverAddress`:`port` and
    // the group key (empty: none). Peers are served from the stores of `peerStores`; `extra` is added to
    // the configuration (the sections of further stores).
    PeerInstallation(const PeerLan& lan, const std::string& name, const std::filesystem::path& dir,
                     const std::string& serverAddress, unsigned short port, const std::string& key,
                     const std::string& peerStores = "localStore", const std::string& extra = "")
        : m_name(name), m_dir(dir / name), m_home(m_dir), m_launcher(lan.launcher(name)),
          m_address(lan.address(name)) {
        std::filesystem::create_directories(m_home.config());
        const std::string p = std::to_string(port);
        std::ofstream ini(m_home.userIni());
        ini << "[AppConfig]\nNSHost = " << serverAddress << "\nNSPort = " << p
            << "\nLoginScene = Main.OrrindalLogin\nAllowPeering = true\n\n[UserConfig]\nDefaultDomain = "
               "sample\n\n";
        if (!key.empty())
            ini << "[Network]\nPeerGroupKey = " << key << "\n\n";
        ini << "[Download]\nassetSearchPath = samples localStore peer course\n\n"
               "[peer]\ntype = peer\nlocalStore = localStore\nassetSearchPath = "
            << peerStores << "\n\n[course]\ntype = net\nserverEP = " << serverAddress << ":" << p << "\n\n"
            << extra;
    }
    ~PeerInstallation() { stop(); }
    PeerInstallation(const PeerInstallation&) = delete;
    PeerInstallation& operator=(const PeerInstallation&) = delete;

    const std::string& name() const { return m_name; }
    const std::string& address() const { return m_address; }
    const std::filesystem::path& dir() const { return m_dir; }
    // The program's folders.
    const testsupport::ProgramHome& home() const { return m_home; }
    // The learner data folder (its "cache" holds the login cache and the cached objects' databases).
    std::filesystem::path cacheDir() const { return m_home.data(); }
    pid_t pid() const { return m_pid; }
    bool running() const { return m_pid > 0; }

    // Starts the program on an X server of its own; the log file is started afresh.
    bool start() {
        m_display = std::make_unique<testsupport::XvfbServer>("1280x1024x24");
        if (!m_display->ok())
            return false;
        m_log = (m_dir / "orrindal.log").string();
        m_logStart = 0;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string key = entry.substr(0, entry.find('='));
            if (key != "DISPLAY" && key != "ASAN_OPTIONS" && key != "ORRINDAL_LOG_LEVEL" &&
                std::find(testsupport::ProgramHome::variables().begin(),
                          testsupport::ProgramHome::variables().end(),
                          key) == testsupport::ProgramHome::variables().end())
                env.push_back(entry);
        }
        env.push_back("DISPLAY=" + m_display->display());
        env.push_back("LIBGL_ALWAYS_SOFTWARE=1");
        env.push_back("SDL_VIDEODRIVER=x11");
        env.push_back("SDL_AUDIODRIVER=dummy");
        env.push_back("ORRINDAL_HEADLESS=1");
        env.push_back("ORRINDAL_LOG_LEVEL=7");
        env.push_back("ASAN_OPTIONS=detect_leaks=0");
        for (const std::string& entry : m_home.environment())
            env.push_back(entry);
        std::vector<std::string> args = m_launcher;
        args.push_back(testsupport::builtProgram("orrindal"));
        std::vector<char*> argv, envp;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_log.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        m_logStart = std::filesystem::exists(m_log) ? std::filesystem::file_size(m_log) : 0;
        const int rc = posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            m_pid = -1;
        return rc == 0;
    }
    // Ends the program with the signal and waits for it (SIGTERM: up to 60 s, then SIGKILL); its wait
    // status, -1 when it was not running.
    int stop(int signal = SIGTERM) {
        int status = -1;
        if (m_pid > 0) {
            kill(m_pid, signal);
            for (int i = 0; i < 600; ++i) {
                if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                    m_pid = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (m_pid > 0) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                m_pid = -1;
            }
        }
        m_display.reset();
        return status;
    }

    // What the program wrote to standard error in its current run.
    std::string log() const {
        const std::string all = testsupport::readFile(m_log);
        return m_logStart < all.size() ? all.substr(m_logStart) : std::string();
    }
    // Waits (up to `seconds`) until the log of this run holds `text` more than `count` times.
    bool waitForLog(const std::string& text, int seconds = 120, size_t count = 0) {
        return waitFor([&](const std::string& log) { return occurrences(log, text) > count; }, seconds);
    }
    // Waits (up to `seconds`) until the log of this run satisfies `test`.
    bool waitFor(const std::function<bool(const std::string&)>& test, int seconds = 120) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (test(log()))
                return true;
            int status = 0;
            if (m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return test(log());
    }
    std::string display() const { return m_display ? m_display->display() : std::string(); }

    // xdotool on this installation's X server.
    std::string xdotool(std::vector<std::string> args) {
        testsupport::ScopedEnv on("DISPLAY", display());
        args.insert(args.begin(), "xdotool");
        return testsupport::runProgram(args);
    }
    // A click at a point of the stage: the 1024 x 640 stage shows 64 rows down the 1024 x 768 window, and
    // the scenes place their nodes around its centre.
    void clickStage(const std::string& window, int x, int y) {
        xdotool({"mousemove", "--window", window, std::to_string(512 + x), std::to_string(64 + 320 + y)});
        xdotool({"click", "1"});
    }
    // Logs the learner in on the course's login scene, as she would: name, password, Enter.
    void logIn(const std::string& name, const std::string& password) {
        const std::string found = xdotool({"search", "--class", "orrindal"});
        const std::string window = found.substr(0, found.find('\n'));
        xdotool({"windowfocus", "--sync", window});
        clickStage(window, 60, -85);
        xdotool({"type", "--delay", "40", name});
        clickStage(window, 60, -15);
        xdotool({"type", "--delay", "40", password});
        xdotool({"key", "Return"});
    }

private:
    std::string m_name;
    std::filesystem::path m_dir;
    testsupport::ProgramHome m_home;
    std::vector<std::string> m_launcher;
    std::string m_address;
    std::unique_ptr<testsupport::XvfbServer> m_display;
    std::string m_log;
    size_t m_logStart = 0;
    pid_t m_pid = -1;
};

// The stores of a test's own for transfers between installations.

// A pattern no scene holds: any piece of a file of the bulk store is found by it.
inline const std::string kBulkMarker = "<peer-test-bulk-marker-0123456789>";

// A file-system store of the test's own under `dir`, holding under the login scene's name a file of `size`
// bytes: the scene's header (its kind and revision, so that the store serves it for the scene's revision),
// then the marker, repeated.
inline std::filesystem::path bulkStore(const std::string& scene, size_t size,
                                       const std::filesystem::path& dir) {
    const std::filesystem::path bulk = dir / "bulk";
    std::filesystem::create_directories(bulk / "QX/Main");
    std::ofstream big(bulk / "QX/Main/OrrindalLogin.irt", std::ios::binary);
    big << scene.substr(0, 12);
    for (size_t written = 12; written < size; written += kBulkMarker.size())
        big << kBulkMarker;
    return bulk;
}

// The files of a folder and its sub-folders, each as its bytes.
inline std::vector<std::pair<std::string, std::string>> filesUnder(const std::filesystem::path& dir) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            files.emplace_back(entry.path().string(), testsupport::readFile(entry.path().string()));
    return files;
}

} // namespace peerstest
