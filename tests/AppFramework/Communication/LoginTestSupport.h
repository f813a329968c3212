// Helpers for the login controller's tests: one data directory per test program (it holds the installation's
// key file, which the first controller reads), a configuration of a memory layer and "QX.Ini" (written and
// read by Python's configparser), a recorder of every thread message, a recording Supervisor, and a fixture
// over the recording "Security" server with networking started.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Communication/IUserLoggedIn.h"
#include "AppFramework/Communication/NetworkTestSupport.h"
#include "AppFramework/Framework/Runtime/IAppFrameworkConfigurationData.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/AuthToken.h"
#include "Net/Wire/Request.h"
#include "NetClient/AdminTestSupport.h"
#include "Supervisor/Api/LoginSupervisor.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/Threads.h"
#include "Utils/Config/ConfigChain.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Config/GetOpt.h"
#include "Utils/Config/MemoryConfigFile.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/VDictionary.h"

namespace logintest {

using Str = QXString<char>;

// The data directory of this test program: the first controller makes its key file there.
inline const std::string& dataDir() {
    static testsupport::ScopedTempDir* dir = new testsupport::ScopedTempDir();
    return dir->path();
}

// The configuration a controller reads: a memory layer (role 1) and "QX.Ini" (role 4) in a folder of the
// test.
class LoginConfig {
public:
    explicit LoginConfig(const nettest::Ini& ini, GetOpt* options = nullptr) : m_iniPath(m_dir / "QX.Ini") {
        nettest::writeIni(m_iniPath, ini);
        m_chain.insertConfig(new MemoryConfigFile(true), true, QX::ConfigChain::ROLE_STATUS);
        m_chain.insertConfig(new ConfigFile(Str(m_iniPath), true), true, QX::ConfigChain::ROLE_USER);
        m_config = std::make_unique<IAppFrameworkConfigurationData>(&m_chain, Str(dataDir()), options);
    }
    IAppFrameworkConfigurationData* config() { return m_config.get(); }
    QX::ConfigChain& chain() { return m_chain; }
    const std::string& iniPath() const { return m_iniPath; }
    // A key of "QX.Ini" as configparser reads it ("<none>" when missing).
    std::string file(const char* section, const char* key) const {
        return nettest::readIni(m_iniPath, section, key);
    }

private:
    testsupport::ScopedTempDir m_dir;
    std::string m_iniPath;
    QX::ConfigChain m_chain;
    std::unique_ptr<IAppFrameworkConfigurationData> m_config;
};

// Every thread message as "class command [argument]": "Login Status 10", "IAdmin LoadDef 0", "IAdmin
// LoadDef0".
class Messages : public AMThreadMessageHandler {
public:
    Messages() { IThreadMessage::GetQueue()->Register(this, nullptr); }
    ~Messages() override { IThreadMessage::GetQueue()->Unregister(this, nullptr); }
    void HandleThreadMessage(const CountedPointer<IThreadMessage>& m) override {
        std::string line = std::string(*m->className()) + " " + std::string(*m->messageName());
        const IVariant& a = m->argument();
        if (line == "Login Status") {
            const CountedPointer<VDictionary> d = a.toVDictionary();
            line += " " + std::string(d->find("percent")->second.toString());
        } else if (line == "IAdmin LoadDef") {
            line += " " + std::to_string(a.toInt());
        }
        std::lock_guard<std::mutex> hold(m_mutex);
        m_seen.push_back(line);
    }
    std::vector<std::string> seen() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_seen;
    }
    // Only the lines of the login: its "Status" percents, "LoadDef0" and "LoadDef".
    std::vector<std::string> login() {
        std::vector<std::string> out;
        for (const std::string& line : seen())
            if (line.rfind("Login Status", 0) == 0 || line.rfind("IAdmin LoadDef", 0) == 0)
                out.push_back(line);
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_seen.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_seen;
};

// Drains the queue as the main thread's frames do until `done` holds; false after 30 seconds.
inline bool drainUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        IThreadMessage::ProcessQueue();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Drains until the controller's background login has finished and its messages were delivered.
inline bool drainLogin(IUserLoggedIn& login) {
    const bool finished = drainUntil([&] { return !login.IsLoginBusy(); });
    IThreadMessage::ProcessQueue();
    IThreadMessage::ProcessQueue();
    return finished;
}

// A Supervisor that records what the login asks of it: "loaded <id>", "instance", "Load", "postLoadWork",
// "start <file> <section> <id>", "noSave", "noLog", "noHeartbeat", "location", "prefetch", "shutdown <id>",
// "endStale".
class RecordingSupervisor : public supapi::LoginSupervisor {
public:
    RecordingSupervisor() { supapi::LoginSupervisor::install(this); }
    ~RecordingSupervisor() override { supapi::LoginSupervisor::install(nullptr); }

    bool loaded(unsigned userId) override {
        note("loaded " + std::to_string(userId));
        return stillHeld;
    }
    std::shared_ptr<supapi::LearnerSupervisor> instance() override {
        note("instance");
        if (throwOnInstance)
            throw IException(static_cast<IException::Code>(3072), "refused by the test");
        return std::make_shared<Learner>(*this);
    }
    void shutdown(unsigned userId) override { note("shutdown " + std::to_string(userId)); }
    void shutdownAsync(unsigned userId) override { note("shutdownAsync " + std::to_string(userId)); }
    // An engine still held is one an ended session left: ended here.
    std::vector<unsigned> endStaleEngines() override {
        note("endStale");
        if (throwOnEndStale)
            throw IException(static_cast<IException::Code>(3072), "refused by the test");
        if (!stillHeld)
            return {};
        stillHeld = false;
        return {1234};
    }
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_calls;
    }
    bool called(const std::string& call) {
        for (const std::string& c : calls())
            if (c == call)
                return true;
        return false;
    }

    unsigned loadAnswer = 5;
    bool hasEvaluator = true;
    bool stillHeld = false;
    bool throwOnInstance = false;
    bool throwOnEndStale = false;
    bool importWorks = true;
    std::function<void()> duringLoad;

private:
    class Learner : public supapi::LearnerSupervisor {
    public:
        explicit Learner(RecordingSupervisor& owner) : m_owner(owner) {}
        unsigned Load() override {
            m_owner.note("Load");
            if (m_owner.duringLoad)
                m_owner.duringLoad();
            return m_owner.loadAnswer;
        }
        void postLoadWork() override { m_owner.note("postLoadWork"); }
        bool addStartFromRoutingFile(const Str& file, const Str& section, unsigned userId) override {
            m_owner.note("start " + std::string(file) + " " + std::string(section) + " " +
                         std::to_string(userId));
            return m_owner.importWorks;
        }
        void disableDataSaving() override { m_owner.note("noSave"); }
        void disableEventLogStore() override { m_owner.note("noLog"); }
        void disableHeartbeat() override { m_owner.note("noHeartbeat"); }
        void updateMyLocation() override { m_owner.note("location"); }
        bool PreFetchDefaultActivity(bool) override {
            m_owner.note("prefetch");
            return m_owner.hasEvaluator;
        }

    private:
        RecordingSupervisor& m_owner;
    };

    void note(const std::string& call) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_calls.push_back(call);
    }

public:
    // Back to a loaded learner with an evaluator and no calls.
    void reset() {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_calls.clear();
        loadAnswer = 5;
        hasEvaluator = true;
        stillHeld = false;
        throwOnInstance = false;
        throwOnEndStale = false;
        importWorks = true;
        duringLoad = nullptr;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// Writes the server's "login" reply that accepts user 1234 (as the reference script's "reply_login_ok"), the
// server seeing this installation at `address`.
inline void writeLoginOk(Request& r, const Str& address = "10.9.8.7") {
    r << static_cast<unsigned char>(0) << AuthToken(1234, "TOKEN-abc-987") << Str("Ann Learner")
      << std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8} << static_cast<uint32_t>(17) << address << ITime()
      << static_cast<int32_t>(2025);
}

// The recording "Security" server with networking started; relays are never set up unless a test asks.
class LoginFixture : public admintest::AdminFixture {
protected:
    void SetUp() override {
        AdminFixture::SetUp();
        NetApp::sm_AlwaysUseListenProxy = NetApp::kProxyNever;
        m_golden = std::make_unique<admintest::Golden>(listenerHost(), NetApp::localHost(),
                                                       NetApp::localHostIP(), ITime().seconds());
        server.answer("permissions", golden()["reply_permissions"]);
        server.answer("logoff", golden()["reply_logoff"]);
        messages.clear();
    }
    void TearDown() override {
        // A controller destroyed over a runtime logs off on a worker: it ends before the client goes.
        EXPECT_TRUE(
            testsupport::waitFor([] { return ThreadManager::GetThreadPolicy()->numberWorking() == 0; }));
        IThreadMessage::ProcessQueue();
        NetApp::sm_AlwaysUseListenProxy = NetApp::kProxyNever;
        AdminFixture::TearDown();
    }
    const admintest::Golden& golden() const { return *m_golden; }
    // The server accepts the login as user 1234.
    void acceptLogin() { server.answer("login", golden()["reply_login_ok"]); }

    Messages messages;
    RecordingSupervisor supervisor;

private:
    std::unique_ptr<admintest::Golden> m_golden;
};

} // namespace logintest
