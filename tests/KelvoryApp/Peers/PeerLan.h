// A private local network for program tests: one network namespace per installation (and one for the course
// server) on one bridge, with addresses of 10.77.0.0/24 and a default route on the link (so that limited
// broadcasts go out), made by the test world's NetLan (TestSupport/World/NetNamespace.h): nameless, so
// parallel runs do not meet, and gone with the test.
//
// PeerInstallation is the built `orrindal` in one of those namespaces, with its own X server, data folder and
// configuration, its standard error in a log file the test reads; PeerTest the fixture of a test between
// installations and a course server.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport/FileContents.h"
#include "TestSupport/GTestReport.h"
#include "TestSupport/ProgramHome.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/World/World.h"

namespace peerstest {

using testsupport::occurrences;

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

class PeerLan : public testsupport::NetLan {
public:
    // Makes a namespace for each name (in order, addresses 10.77.0.1, .2, ...). ok() is false, with the
    // reason in why(), when namespaces cannot be made here (not root, no "ip").
    explicit PeerLan(const std::vector<std::string>& names) : NetLan("10.77.0") {
        int host = 1;
        for (const std::string& name : names)
            if (ok())
                add(name, host++);
    }

    // Makes the address of `other` a local address in the namespace of `at` as well, so that what the
    // installation there sends to `other` reaches a program of the test in its own namespace instead, which
    // reaches the real `other` through sockets marked 7 (with the address of `at`). Answers of `other` are
    // accepted although their source is a local address, and `at` does not answer for that address on the
    // link. Connections `other` opens to `at` still work: what `at` sends from its own address to `other`
    // (its side of such a connection; its own connections to `other` start from the address of `other`)
    // leaves on the link, not to itself. Otherwise the group's server could not reach the member there and
    // would drop it from the group once its connection time-out ran out.
    bool interpose(const std::string& at, const std::string& other) const {
        const testsupport::NetNamespace& n = member(at);
        const std::string target = address(other);
        return n.run({"sysctl", "-qw", "net.ipv4.conf.all.accept_local=1",
                      "net.ipv4.conf.eth0.accept_local=1", "net.ipv4.conf.all.rp_filter=0",
                      "net.ipv4.conf.eth0.rp_filter=0", "net.ipv4.conf.lo.rp_filter=0",
                      "net.ipv4.conf.all.arp_ignore=1", "net.ipv4.conf.eth0.arp_ignore=1"}) &&
               n.run({"ip", "rule", "add", "pref", "10", "fwmark", "7", "lookup", "100"}) &&
               n.run(
                   {"ip", "rule", "add", "pref", "15", "from", address(at), "to", target, "lookup", "100"}) &&
               n.run({"ip", "rule", "add", "pref", "20", "lookup", "local"}) &&
               n.run({"ip", "rule", "del", "pref", "0"}) &&
               n.run({"ip", "route", "add", target + "/32", "dev", "eth0", "src", address(at), "table",
                      "100"}) &&
               n.run({"ip", "addr", "add", target + "/32", "dev", "lo"});
    }
};

// 32 bytes in hexadecimal: the group keys of the tests.
inline std::string groupKey(char fill) {
    return std::string(64, fill);
}

// What sets an installation apart beyond its group key and the stores it serves: the stores its own search
// path takes first, and whether it has the course publisher's key ("ContentSigningKey", as the run command
// and the README's configuration give it), which lets it take the signed content digests from its peers.
struct InstallationSetup {
    std::string ownStores = {};
    bool publisherKey = true;
};

class PeerInstallation {
public:
    // The program's folders under `dir`; configuration for the course server at `serverAddress`:`port` and
    // the group key (empty: none). Peers are served from the stores of `peerStores`; `extra` is added to
    // the configuration (the sections of further stores).
    PeerInstallation(const PeerLan& lan, const std::string& name, const std::filesystem::path& dir,
                     const std::string& serverAddress, unsigned short port, const std::string& key,
                     const std::string& peerStores = "localStore", const std::string& extra = "",
                     const InstallationSetup& setup = {})
        : m_name(name), m_dir(dir / name), m_home(m_dir), m_launcher(lan.launcher(name)),
          m_address(lan.address(name)) {
        std::string network;
        if (!key.empty())
            network += "PeerGroupKey = " + key + "\n";
        if (setup.publisherKey)
            network +=
                "ContentSigningKey = " + testsupport::courseSigningKey(testsupport::builtCourse("sample")) +
                "\n";
        m_home.writeUserIni(testsupport::courseConfigText(
            {.host = serverAddress,
             .port = port,
             .appConfig = "AllowPeering = true\n",
             .stores =
                 (setup.ownStores.empty() ? "" : setup.ownStores + " ") + "samples localStore peer course",
             .sections = (network.empty() ? std::string() : "[Network]\n" + network + "\n") +
                         "[peer]\ntype = peer\nlocalStore = localStore\nassetSearchPath = " + peerStores +
                         "\n\n" + extra}));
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
    pid_t pid() const { return m_program ? m_program->pid() : -1; }
    bool running() const { return pid() > 0; }
    // Whether the program of the current run has ended (it is collected then), and its wait status once it
    // has (-1 before).
    bool ended() const { return m_program && !m_program->running(); }
    int status() const { return m_program ? m_program->status() : -1; }

    // Starts the program (with its command line's `arguments`) on an X server of its own; its log of this run
    // follows what the file held.
    bool start(const testsupport::Args& arguments = {}) {
        m_display = std::make_unique<testsupport::XServer>("1280x1024x24");
        if (!m_display->ok())
            return false;
        m_program = std::make_unique<testsupport::ProgramRun>(testsupport::ProgramStart{
            .arguments = arguments,
            .log = (m_dir / "orrindal.log").string(),
            .launcher = m_launcher,
            .environment =
                testsupport::programEnvironment(m_display->environment(), m_home.root,
                                                {"ORRINDAL_LOG_LEVEL=7", "ASAN_OPTIONS=detect_leaks=0"}),
            .appendLog = true});
        return m_program->started();
    }
    // Ends the program with the signal and waits for it (up to 60 s, then SIGKILL); its wait status, -1 when
    // it was not running.
    int stop(int signal = SIGTERM) {
        const int status = m_program ? m_program->stop(signal) : -1;
        m_display.reset();
        return status;
    }

    // What the program wrote to standard error in its current run.
    std::string log() const { return m_program ? m_program->log() : std::string(); }
    // Waits (up to `seconds`) until the log of this run holds `text` more than `count` times.
    bool waitForLog(const std::string& text, int seconds = 120, size_t count = 0) {
        return m_program && m_program->waitForLog(text, count, seconds);
    }
    // Waits (up to `seconds`) until the log of this run satisfies `test`.
    bool waitFor(const std::function<bool(const std::string&)>& test, int seconds = 120) {
        return m_program ? m_program->waitFor(test, seconds) : test(std::string());
    }
    std::string display() const { return m_display ? m_display->display() : std::string(); }

    // xdotool on this installation's X server.
    std::string xdotool(std::vector<std::string> args) { return testsupport::Stage(display()).xdotool(args); }
    // Logs the learner in on the course's login scene, as she would: name, password, Enter.
    void logIn(const std::string& name, const std::string& password) {
        testsupport::Stage(display(), m_program->window(display())).logIn(name, password);
    }

private:
    std::string m_name;
    std::filesystem::path m_dir;
    testsupport::ProgramHome m_home;
    std::vector<std::string> m_launcher;
    std::string m_address;
    std::unique_ptr<testsupport::XServer> m_display;
    std::unique_ptr<testsupport::ProgramRun> m_program;
};

// A test between installations: the local network of the names given ("server" among them), the course
// server with the sample course in the namespace "server", and the installations the test makes (node()),
// killed when it ends: the checks are done by then (the orderly end is PeerEndTest's). Skipped where no
// namespace can be made.
class PeerTest : public testing::Test {
protected:
    explicit PeerTest(const std::vector<std::string>& names) : m_lan(names) {}

    void SetUp() override {
        if (!m_lan.ok())
            GTEST_SKIP() << "peer tests skipped: " << m_lan.why();
        m_server = std::make_unique<testsupport::CourseServer>(
            testsupport::builtCourse("sample"), m_dir / "state.sqlite", 0,
            testsupport::Args{"--address", m_lan.address("server")}, m_lan.launcher("server"));
        ASSERT_TRUE(m_server->running()) << m_server->log();
    }
    void TearDown() override {
        for (auto& node : m_nodes)
            if (node)
                node->stop(SIGKILL);
        m_server.reset();
    }
    // An installation at `name` configured for the course server and the group key `key`, serving its peers
    // from `peerStores`, with `extra` in its configuration (see PeerInstallation).
    PeerInstallation& node(const std::string& name, const std::string& key,
                           const std::string& peerStores = "localStore", const std::string& extra = "",
                           const InstallationSetup& setup = {}) {
        m_nodes.push_back(std::make_unique<PeerInstallation>(m_lan, name, m_dir.path(),
                                                             m_lan.address("server"), m_server->port(), key,
                                                             peerStores, extra, setup));
        return *m_nodes.back();
    }

    testsupport::ScopedTempDir m_dir;
    PeerLan m_lan;
    std::unique_ptr<testsupport::CourseServer> m_server;
    std::vector<std::unique_ptr<PeerInstallation>> m_nodes;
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

// The files of a folder and its sub-folders, each as its bytes. Read while the installation runs: a file or a
// folder it removes meanwhile (a finished download's temporary file) is passed over, not an error, and the
// rest of the folder is still read.
inline void addFilesUnder(const std::filesystem::path& dir,
                          std::vector<std::pair<std::string, std::string>>& files) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        if (entry.is_symlink(error))
            continue;
        if (entry.is_directory(error))
            addFilesUnder(entry.path(), files);
        else if (entry.is_regular_file(error))
            files.emplace_back(entry.path().string(), testsupport::readFile(entry.path().string()));
    }
}
inline std::vector<std::pair<std::string, std::string>> filesUnder(const std::filesystem::path& dir) {
    std::vector<std::pair<std::string, std::string>> files;
    addFilesUnder(dir, files);
    return files;
}

} // namespace peerstest
