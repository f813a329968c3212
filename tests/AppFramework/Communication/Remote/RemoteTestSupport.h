// Helpers for the remote command connection's tests: a client on a real TCP socket to the listener that the
// fixture opens on 127.0.0.1 port 0, a pack store in a temporary folder, and recording stand-ins for the
// login, the learner's curriculum engine and the pack manager. The fixture also catches the thread messages
// of the class "RemoteConnect" as the main thread's drain delivers them.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Communication/Api/UserLogin.h"
#include "AppFramework/Communication/RemoteControl.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "NetClient/IAdmin.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Packs/PackManager.h"
#include "Supervisor/Api/LoginSupervisor.h"
#include "Supervisor/Api/SupervisorCalls.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/Threads.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/System/OS.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Values/VDictionary.h"

namespace remotetest {

// One TCP client of the listener; every wait is bounded (10 s).
class Client {
public:
    explicit Client(uint16_t port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { ::close(m_fd); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return m_connected; }
    void send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<size_t>(n);
        }
    }
    // One line up to its LF (kept); what arrived before the connection closed or 10 s passed otherwise.
    std::string readLine() {
        std::string line;
        char c = 0;
        while (waitReadable() && ::recv(m_fd, &c, 1, 0) == 1) {
            line += c;
            if (c == '\n')
                break;
        }
        return line;
    }
    // Whether the server closed the connection (within 10 s) without sending anything more.
    bool closedWithoutReply() {
        char c = 0;
        return waitReadable() && ::recv(m_fd, &c, 1, 0) <= 0;
    }
    void shutdownSending() { ::shutdown(m_fd, SHUT_WR); }

private:
    bool waitReadable() {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, 10000) == 1;
    }
    int m_fd = -1;
    bool m_connected = false;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool fileExists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// The login: remembers what it was asked and answers `code`.
class RecordingLogin : public UserLogin {
public:
    int RemoteLoginUser(const QXString<char>& name, const QXString<char>& password,
                        const QXString<char>& domain) override {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_calls.push_back(std::string(name.c_str()) + "|" + password.c_str() + "|" + domain.c_str());
        return m_code;
    }
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_calls;
    }
    int m_code = 0;

private:
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// What the learner's engine was asked: start points from routing files (with the file's text as it was then)
// and activities executed.
struct EngineRecord {
    std::mutex mutex;
    std::vector<std::string> starts; // "<section>|<user>|<file text>"
    std::vector<std::string> files;
    std::vector<std::string> executed;
    bool importSucceeds = true;
};
inline EngineRecord& engine() {
    static EngineRecord record;
    return record;
}

class RecordingLearner : public supapi::LearnerSupervisor {
public:
    bool addStartFromRoutingFile(const QXString<char>& file, const QXString<char>& section,
                                 unsigned userId) override {
        std::lock_guard<std::mutex> hold(engine().mutex);
        engine().files.push_back(file.c_str());
        engine().starts.push_back(std::string(section.c_str()) + "|" + std::to_string(userId) + "|" +
                                  readFile(file.c_str()));
        return engine().importSucceeds;
    }
};

class RecordingLoginEngine : public supapi::LoginSupervisor {
public:
    std::shared_ptr<supapi::LearnerSupervisor> instance() override {
        return std::make_shared<RecordingLearner>();
    }
};

class RecordingCalls : public supapi::SupervisorCalls {
public:
    explicit RecordingCalls(uint32_t uid) : m_uid(uid) {}
    void ExecuteNewActivity(const QXString<char>& path) override {
        std::lock_guard<std::mutex> hold(engine().mutex);
        engine().executed.push_back(std::to_string(m_uid) + "|" + path.c_str());
    }

private:
    uint32_t m_uid;
};

// The pack manager's answers and what it was asked (only the launch's calls are recorded).
struct PackRecord {
    std::mutex mutex;
    std::vector<std::string> calls;
    PackReferenceMap referenced; // what FindReferencedPacks gives
    bool found = true;

    void add(const std::string& call) {
        std::lock_guard<std::mutex> hold(mutex);
        calls.push_back(call);
    }
    std::vector<std::string> callsSoFar() {
        std::lock_guard<std::mutex> hold(mutex);
        return calls;
    }
    void reset() {
        std::lock_guard<std::mutex> hold(mutex);
        calls.clear();
        referenced.clear();
        found = true;
    }
};
inline PackRecord& packRecord() {
    static PackRecord record;
    return record;
}

class RecordingPackManager : public PackManager {
public:
    void ResetContext(const QXString<char>&, const std::vector<CountedPointer<AssetStoreProxy>>&,
                      LocalStore*) override {}
    bool LoadGlobalManifest() override { return true; }
    bool AssetExists(const QXString<char>&) override { return false; }
    bool ReadAssetBytes(const QXString<char>&, std::vector<unsigned char>&) override { return false; }
    bool isOffline() const override { return false; }
    void UseLocalManifest() override { packRecord().add("useLocal"); }
    void SetLocalManifestChecksum(const QXString<char>& checksum) override {
        packRecord().add(std::string("manifest ") + checksum.c_str());
    }
    bool FindReferencedPacks(const QXString<char>& project, const QXString<char>& scene,
                             const QXString<char>& key, bool flag, PackReferenceMap& out) override {
        packRecord().add(std::string("find ") + project.c_str() + "|" + scene.c_str() + "|" + key.c_str() +
                         "|" + (flag ? "true" : "false"));
        std::lock_guard<std::mutex> hold(packRecord().mutex);
        out = packRecord().referenced;
        return packRecord().found;
    }
    bool RegisterPacksFromDisk(const PackReferenceMap& references) override {
        std::string names;
        for (const auto& [name, reference] : references)
            names += " " + std::string(name.c_str());
        packRecord().add("fromDisk" + names);
        return true;
    }
};

// The listener on 127.0.0.1 port 0 over a connection manager of the test's own, a pack store in a temporary
// folder (pack-file version "7.2"), the recording login and engine, a logged-in learner 42, the caches folder
// in the temporary folder, and the thread messages of "RemoteConnect" caught on this thread.
class RemoteFixture : public ::testing::Test {
protected:
    void SetUp() override {
        RemoteConnect::destroy();
        m_manager = std::make_unique<ConnectionManager>();
        IAdmin::sm_cacheRootDir = m_dir.path();
        OS_SetSystemAppCacheDir(m_dir / "caches");
        NetApp::sm_packFileVersion = "7.2";
        m_file.insert("packStore", "path", IVariant(QXString<char>((m_dir / "packs").c_str())));
        m_config.configuration = &m_file;
        packRecord().reset();
        PackManager::installFactory([](const QXString<char>&, unsigned long, unsigned long) {
            return std::unique_ptr<PackManager>(new RecordingPackManager);
        });
        AssetStoreMgr::registerPath("default", "packStore", m_config);
        UserLogin::install(&m_login);
        supapi::LoginSupervisor::install(&m_engine);
        {
            std::lock_guard<std::mutex> hold(engine().mutex);
            engine().starts.clear();
            engine().files.clear();
            engine().executed.clear();
            engine().importSucceeds = true;
        }
        supapi::SupervisorCalls::installLoggedInOid([] { return int32_t(42); });
        supapi::SupervisorCalls::installUserProvider(
            [](uint32_t uid) { return std::shared_ptr<supapi::SupervisorCalls>(new RecordingCalls(uid)); });
        m_savedUploadLimit = RemoteConnect::sm_maxUploadBytes.load();
        m_savedIdle = RemoteConnect::sm_idleSeconds.load();
        IThreadMessage::ProcessQueue();
        m_handler.RegisterFor(RemoteConnect::GetMsgClass());
        m_port = RemoteConnect::openListener(0);
        ASSERT_NE(m_port, 0);
        ASSERT_NE(m_port, RemoteConnect::LISTENER_PORT);
    }
    void TearDown() override {
        m_manager.reset(); // closes the listener and every session
        m_handler.UnregisterFor(RemoteConnect::GetMsgClass());
        IThreadMessage::ProcessQueue();
        RemoteConnect::sm_maxUploadBytes = m_savedUploadLimit;
        RemoteConnect::sm_idleSeconds = m_savedIdle;
        RemoteConnect::destroy();
        supapi::SupervisorCalls::installLoggedInOid(nullptr);
        supapi::SupervisorCalls::installUserProvider(nullptr);
        supapi::LoginSupervisor::install(nullptr);
        UserLogin::install(nullptr);
        AssetStoreMgr::clearSearchPaths();
        PackManager::installFactory(nullptr);
        NetApp::sm_packFileVersion = "unknown";
        OS_SetSystemAppCacheDir(QXString<char>());
        IAdmin::sm_cacheRootDir.clear();
    }

    // The messages drained so far, as "<command> <locator> <md5>".
    std::vector<std::string> drained() {
        IThreadMessage::ProcessQueue();
        return m_messages;
    }
    // Drains until `count` messages have come (at most 60 s: a loaded machine may take long).
    bool waitForMessages(size_t count) {
        return testsupport::waitFor([&] { return drained().size() >= count; }, std::chrono::seconds(60));
    }
    // The session still answers: an "authUser" line gets its reply.
    bool sessionContinues(Client& client) {
        client.send("authUser\ndTpwOmQ=\n");
        return client.readLine() == "Login OK:0\n";
    }
    std::string packPath(const std::string& name) const { return m_dir / ("packs/7.2/" + name); }
    void writeManifest(const std::string& checksum) {
        std::filesystem::create_directories(m_dir / "packs/7.2");
        std::ofstream(packPath("local." + checksum + ".manifest")) << "manifest";
    }

    struct Catcher {
        explicit Catcher(std::vector<std::string>& out) : m_out(out) {}
        void onMessage(const CountedPointer<IThreadMessage>& message) {
            std::string line = message->messageName()->c_str();
            if (CountedPointer<VDictionary> parameters = message->argument().toVDictionary())
                line += " " + std::string((*parameters)["locator"].toString().c_str()) + " " +
                        (*parameters)["md5"].toString().c_str();
            m_out.push_back(line);
        }
        std::vector<std::string>& m_out;
    };

    testsupport::ScopedTempDir m_dir;
    ConfigFile m_file{true};
    AssetStoreMgr::StoreConfig m_config;
    std::unique_ptr<ConnectionManager> m_manager;
    RecordingLogin m_login;
    RecordingLoginEngine m_engine;
    std::vector<std::string> m_messages;
    Catcher m_catcher{m_messages};
    IThreadMessageHandler<Catcher> m_handler{&Catcher::onMessage, &m_catcher};
    uint16_t m_port = 0;
    uint32_t m_savedUploadLimit = 0;
    int32_t m_savedIdle = 0;
};

} // namespace remotetest
