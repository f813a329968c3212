// Helpers for the network start-up tests: an application object over a configuration chain whose user file
// "QX.Ini" is written by Python's configparser, one loopback server of this process that plays the name
// server, "Supervisor" and "Security", recording start-up services of the curriculum engine, the sockets this
// process listens on as `ss` lists them, and a fixture that puts the network and the clients back between
// tests.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Communication/IAppUpdate.h"
#include "AppFramework/Communication/INetwork.h"
#include "AppFramework/Communication/RemoteControl.h"
#include "AppFramework/Framework/App/IAppFramework.h"
#include "AppFramework/Framework/Runtime/IAppFrameworkConfigurationData.h"
#include "Net/FakeNetSecurityTestSupport.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Endpoint.h"
#include "Net/Wire/Request.h"
#include "NetClient/IAdmin.h"
#include "NetClient/NetworkShutdown.h"
#include "PeerGroup/LocalPeerDiscovery.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "Supervisor/Api/SupervisorServices.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Config/ConfigChain.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Config/MemoryConfigFile.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Values/IException.h"

namespace nettest {

using Str = QXString<char>;
// Section to key to value, as the INI file holds them.
using Ini = std::map<std::string, std::map<std::string, std::string>>;

// `base` with the keys of `extra` set over it.
inline Ini merged(Ini base, const Ini& extra) {
    for (const auto& [section, keys] : extra)
        for (const auto& [key, value] : keys)
            base[section][key] = value;
    return base;
}

inline std::string quoteJson(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Writes `ini` to `path` with Python's configparser (keys keep their case).
inline void writeIni(const std::string& path, const Ini& ini) {
    std::string json = "{";
    for (const auto& [section, keys] : ini) {
        json += (json.size() > 1 ? "," : "") + quoteJson(section) + ":{";
        bool first = true;
        for (const auto& [key, value] : keys) {
            json += (first ? "" : ",") + quoteJson(key) + ":" + quoteJson(value);
            first = false;
        }
        json += "}";
    }
    json += "}";
    testsupport::runProgram({"/usr/bin/python3", "-c",
                             "import configparser, json, sys\n"
                             "c = configparser.ConfigParser(interpolation=None)\n"
                             "c.optionxform = str\n"
                             "c.read_dict(json.loads(sys.argv[2]))\n"
                             "c.write(open(sys.argv[1], 'w'))\n",
                             path, json});
}

// One value of the INI file as configparser reads it; "<none>" when the key is missing.
inline std::string readIni(const std::string& path, const std::string& section, const std::string& key) {
    std::string out = testsupport::runProgram({"/usr/bin/python3", "-c",
                                               "import configparser, re, sys\n"
                                               "c = configparser.ConfigParser(interpolation=None)\n"
                                               "c.optionxform = str\n"
                                               "c.SECTCRE = re.compile(r'\\[\\s*(?P<header>[^]]+?)\\s*\\]')\n"
                                               "c.read(sys.argv[1])\n"
                                               "print(c.get(sys.argv[2], sys.argv[3], fallback='<none>'))\n",
                                               path, section, key});
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// The chain the test application object reads, made before the object.
struct TestAppChain {
    QX::ConfigChain m_chain;
};

// The application object: a chain of a status file in memory (role 1) and "QX.Ini" (role 4).
class TestApp : private TestAppChain, public IAppFramework {
public:
    TestApp(const std::string& dir, const Ini& ini)
        : IAppFramework(0, nullptr, &m_chain, Str(dir), nullptr), m_iniPath(dir + "/QX.Ini") {
        writeIni(m_iniPath, ini);
        m_chain.insertConfig(new MemoryConfigFile(true), true, QX::ConfigChain::ROLE_STATUS);
        m_chain.insertConfig(new ConfigFile(Str(m_iniPath), true), true, QX::ConfigChain::ROLE_USER);
    }
    bool ShowLoginScreen(bool, bool) override { return true; }
    bool postLogin(bool, bool) override { return true; }
    QX::ConfigChain& chain() { return m_chain; }
    const std::string& iniPath() const { return m_iniPath; }
    // What the chain reads, as text ("<null>" when nothing).
    std::string value(const char* section, const char* key) {
        const IVariant v = m_chain.findValue(section, key, IVariant(), false);
        return v.isNull() ? "<null>" : std::string(v.toString());
    }

private:
    std::string m_iniPath;
};

// The curriculum engine's start-up services, recorded; cleanupSupervisors may throw.
class RecordingSupervisor : public supapi::SupervisorServices {
public:
    void cleanupSupervisors() override {
        note("cleanupSupervisors");
        if (throwOnCleanup)
            throw IException(static_cast<IException::Code>(3072), "cleanup refused by the test");
    }
    void initSuperCache(const AConfigFile&) override { note("initSuperCache"); }
    void cleanupSuperCache() override { note("cleanupSuperCache"); }
    void createSuperLog() override { note("createSuperLog"); }
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_calls;
    }
    bool throwOnCleanup = false;

private:
    void note(const char* call) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_calls.emplace_back(call);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// One server on 127.0.0.1 that is the name server (every service is itself), "Supervisor" (no command
// answered: the probe only connects) and "Security" ("getConfigItems" answers "not found" for the domain,
// "requestLog" as the test says, "recordLog" is recorded).
class LoopbackServers {
public:
    LoopbackServers() {
        m_server.handler = [this](Request& r, Connection&) { handle(r); };
        m_server.start();
    }
    Endpoint endpoint() const { return m_server.endpoint(); }
    int requests(const std::string& key) {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_counts[key];
    }
    // The descriptions of the uploaded logs.
    std::vector<std::string> uploads() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_descriptions;
    }
    // The answer to "requestLog".
    std::atomic<bool> wantLog{false};
    // Where the name server says the "Supervisor" service is (this server when none is set).
    void supervisorAt(const std::optional<Endpoint>& where) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_supervisor = where;
    }

private:
    void handle(Request& r) {
        const std::string iface = std::string(r.interfaceName());
        const std::string command = std::string(r.command());
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            ++m_counts[iface + "." + command];
        }
        if (iface == "NameServer" && command == "LocateServer") {
            const Endpoint at = serverFor(r);
            r.reset();
            r << std::string(at.host) << static_cast<unsigned short>(at.port);
        } else if (iface == "NameServer" && command == "GetServerList") {
            const Endpoint at = serverFor(r);
            r.reset();
            std::vector<Endpoint> servers = {at};
            std::set<std::string> names;
            r << servers << names;
        } else if (iface == "Security" && command == "getConfigItems") {
            r.reset();
            r << false;
        } else if (iface == "Security" && command == "requestLog") {
            r.reset();
            r << wantLog.load();
        } else if (iface == "Security" && command == "recordLog") {
            std::string host, address, description;
            r >> host >> address >> description;
            {
                std::lock_guard<std::mutex> hold(m_mutex);
                m_descriptions.push_back(description);
            }
            r.reset();
        } else {
            r.reset();
            r.setException(IException(static_cast<IException::Code>(3075), "no such command"));
        }
        r.respond();
    }

    // The server a name-server query asks for.
    Endpoint serverFor(Request& r) {
        std::string query;
        try {
            r >> query;
        } catch (const IException&) {
        }
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_supervisor && query.find("Supervisor") != std::string::npos ? *m_supervisor : endpoint();
    }

    std::mutex m_mutex;
    std::map<std::string, int> m_counts;
    std::vector<std::string> m_descriptions;
    std::optional<Endpoint> m_supervisor;
    fakenetsecurity::FakeNetSecurity m_server;
};

// The sockets this process listens on, as `ss` lists them: "tcp 127.0.0.1:40001", "udp 0.0.0.0:12499", ...;
// the port of the test's own servers is left out.
inline std::set<std::string> listeningSockets(unsigned ownPort) {
    const std::string out = testsupport::runProgram({"ss", "-ltnupH"});
    const std::string mine = "pid=" + std::to_string(getpid()) + ",";
    std::set<std::string> found;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find(mine) == std::string::npos)
            continue;
        std::istringstream fields(line);
        std::string netid, state, recv, send, local;
        fields >> netid >> state >> recv >> send >> local;
        if (local.size() < 6 || local.substr(local.rfind(':') + 1) != std::to_string(ownPort))
            found.insert(netid + " " + local);
    }
    return found;
}

inline bool hasPort(const std::set<std::string>& sockets, const std::string& proto, unsigned port,
                    std::string* address = nullptr) {
    const std::string suffix = ":" + std::to_string(port);
    for (const std::string& s : sockets)
        if (s.rfind(proto + " ", 0) == 0 && s.size() > suffix.size() &&
            s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0) {
            if (address)
                *address = s.substr(proto.size() + 1, s.size() - proto.size() - 1 - suffix.size());
            return true;
        }
    return false;
}

// Records the thread messages of a class as the main thread's queue delivers them.
class MessageRecorder {
public:
    explicit MessageRecorder(const char* messageClass) {
        IThreadMessage::ProcessQueue();
        m_handler.RegisterFor(UniqueString::Get(messageClass));
    }
    struct Entry {
        std::string command;
        IVariant argument;
    };
    std::vector<Entry> take() {
        IThreadMessage::ProcessQueue();
        std::vector<Entry> out;
        out.swap(m_entries);
        return out;
    }
    // Processes the queue until a message of that command arrived or the time is up.
    std::vector<Entry> waitFor(const std::string& command, std::chrono::seconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::vector<Entry> all;
        for (;;) {
            for (Entry& e : take())
                all.push_back(std::move(e));
            for (const Entry& e : all)
                if (e.command == command)
                    return all;
            if (std::chrono::steady_clock::now() > deadline)
                return all;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    int count(const std::vector<Entry>& entries, const std::string& command) {
        int n = 0;
        for (const Entry& e : entries)
            n += e.command == command ? 1 : 0;
        return n;
    }
    void onMessage(const CountedPointer<IThreadMessage>& m) {
        m_entries.push_back(Entry{std::string(*m->messageName()), m->argument()});
    }

private:
    std::vector<Entry> m_entries;
    IThreadMessageHandler<MessageRecorder> m_handler{&MessageRecorder::onMessage, this};
};

// The cache directory of this process ($XDG_CACHE_HOME/orrindal), its data, log and configuration
// directories beside it ($XDG_DATA_HOME, $XDG_STATE_HOME, $XDG_CONFIG_HOME under it): the system reads them
// once per process.
inline const testsupport::ScopedTempDir& processCacheHome() {
    static testsupport::ScopedTempDir dir;
    static const bool set = [] {
        setenv("XDG_CACHE_HOME", dir.path().c_str(), 1);
        setenv("XDG_DATA_HOME", (dir.path() + "/.data").c_str(), 1);
        setenv("XDG_STATE_HOME", (dir.path() + "/.state").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir.path() + "/.config").c_str(), 1);
        return true;
    }();
    (void)set;
    return dir;
}

class NetworkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        processCacheHome();
        nettest::shutDownNetwork(true);
        NetApp::resetSettings();
        IThreadMessage::ProcessQueue();
        for (auto& count : AppLog::sm_eventCounts)
            count = 0;
        supapi::SupervisorServices::install(&supervisor);
        IAppUpdate::setDefaultAction(IAppUpdate::kUpdate);
        IAppUpdate::setDisableUpdate(false);
        m_savedDefaultHost = INetwork::sm_defaultNSHost;
        INetwork::Sources none;
        none.queryPeers = [](VDictionary&, VDictionary&) {};
        INetwork::installSources(none);
    }
    void TearDown() override {
        network.reset();
        INetwork::installSources(INetwork::Sources());
        supapi::SupervisorServices::install(nullptr);
        INetwork::sm_defaultNSHost = m_savedDefaultHost;
        nettest::shutDownNetwork(true);
        NetApp::resetSettings();
        ThreadManager::Shutdown();
        IThreadMessage::ProcessQueue();
        WebDriver::destroy();
        RemoteConnect::destroy();
        LocalPeerGroup::setGroupName("");
        LocalPeerDiscovery::defaultDomain("");
        IAppUpdate::setDefaultAction(IAppUpdate::kUpdate);
        IAppUpdate::setDisableUpdate(false);
    }

    // The base configuration: no log file, the loopback servers as name server, a configured domain.
    Ini baseIni() const {
        return Ini{{"AppConfig",
                    {{"DoLogging", "false"},
                     {"NSHost", "127.0.0.1"},
                     {"NSPort", std::to_string(servers.endpoint().port)},
                     {"ListenPort", "0"}}},
                   {"UserConfig", {{"DefaultDomain", "oak.school"}}}};
    }
    // Makes the application over `ini` and runs Init. Init's settings reach the file on a thread of their own;
    // they are joined here, as the shell does before its first frame, so that a test reads the file whole.
    void start(const Ini& ini) {
        app = std::make_unique<TestApp>(dir.path(), ini);
        network = std::make_unique<INetwork>();
        network->Init(app.get());
        network->joinStartupCommit();
    }
    void installItems(std::function<bool(const Str&, INetwork::ConfigItems&, INetwork::ConfigItems&)> items) {
        INetwork::Sources sources;
        sources.queryPeers = [this](VDictionary& groups, VDictionary& unauthenticated) {
            groups = peerGroups;
            unauthenticated = unauthenticatedGroups;
        };
        sources.getConfigItems = std::move(items);
        INetwork::installSources(sources);
    }

    testsupport::ScopedTempDir dir;
    RecordingSupervisor supervisor;
    LoopbackServers servers;
    VDictionary peerGroups;
    VDictionary unauthenticatedGroups;
    std::unique_ptr<TestApp> app;
    std::unique_ptr<INetwork> network;

private:
    Str m_savedDefaultHost;
};

} // namespace nettest
