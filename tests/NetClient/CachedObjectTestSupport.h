// Helpers for the cached-object tests: a "CachedObjectProxy" server of the tests (the fake "NetSecurity" with
// a handler that keeps one object per type and oid, answers "load2", "merge2" and "save2" as the real server
// does, records every request and fails commands on demand), a recorder of "Super" messages, and a fixture
// with a fresh cache folder, the login client's cache directory and the proxies aimed at the server.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Net/FakeNetSecurityTestSupport.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "NetClient/ACOStore.h"
#include "NetClient/ACachedObjectProxy.h"
#include "NetClient/IAdmin.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/SQLiteTestSupport.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Config/MemoryConfigFile.h"
#include "Utils/Crypto/Crc32Storage.h"
#include "Utils/SQLite/SQLiteDB.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/VDictionary.h"

namespace cachedobjecttest {

// The check value the server computes over its copy.
inline uint32_t serverCrc(const VDictionary& values) {
    Crc32Storage crc(true);
    for (const auto& [name, value] : values)
        crc << name << value;
    return crc.crc32();
}

// The server of the tests: one object per (type, oid) with a version and values.
class ObjectServer {
public:
    struct Object {
        uint32_t version = 0;
        VDictionary values;
    };
    struct Received {
        std::string command;
        AuthToken token;
        std::string type;
        uint32_t oid = 0;
        uint32_t version = 0;
        VDictionary values;
        std::set<QXString<char>> removed;
        bool secure = false;
        ByteString plain; // the whole message as it was before enciphering
    };

    ObjectServer() {
        m_server.handler = [this](Request& r, Connection&) { handle(r); };
        m_server.start();
    }

    Endpoint endpoint() const { return m_server.endpoint(); }

    void put(const std::string& type, uint32_t oid, uint32_t version, const VDictionary& values) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_objects[{type, oid}] = Object{version, values};
    }
    bool get(const std::string& type, uint32_t oid, Object& out) {
        std::lock_guard<std::mutex> hold(m_mutex);
        const auto it = m_objects.find({type, oid});
        if (it == m_objects.end())
            return false;
        out = it->second;
        return true;
    }
    // Answers `command` with IException `code` (0: normally again).
    void fail(const std::string& command, int code) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_failures[command] = code;
    }
    // The next "load2" replies carry this check value instead of the true one (once per entry).
    void lieAboutCrc(int times) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_lies = times;
    }
    std::vector<Received> received() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_received;
    }
    int count(const std::string& command) {
        std::lock_guard<std::mutex> hold(m_mutex);
        int n = 0;
        for (const Received& r : m_received)
            n += r.command == command;
        return n;
    }

private:
    void handle(Request& r) {
        std::lock_guard<std::mutex> hold(m_mutex);
        Received in;
        in.command = r.command();
        in.secure = r.secure();
        in.plain = r.buffer().m_buffer;
        QXString<char> type;
        unsigned int oid = 0, version = 0;
        r >> in.token >> type >> oid >> version;
        in.type = type;
        in.oid = oid;
        in.version = version;
        if (in.command == "merge2") {
            VDictionary::base_type values;
            unsigned int crc = 0;
            r >> values >> in.removed >> crc;
            static_cast<VDictionary::base_type&>(in.values) = values;
        } else if (in.command == "save2") {
            VDictionary::base_type values;
            r >> values;
            static_cast<VDictionary::base_type&>(in.values) = values;
        }
        m_received.push_back(in);
        r.reset();
        const auto failure = m_failures.find(in.command);
        const auto it = m_objects.find({in.type, in.oid});
        if (failure != m_failures.end() && failure->second != 0) {
            r.setException(IException(static_cast<IException::Code>(failure->second), "refused by the test"));
        } else if (in.command == "load2") {
            if (it == m_objects.end()) {
                r.setException(IException(static_cast<IException::Code>(2059), "not on the server"));
            } else {
                const bool same = version != 0 && version == it->second.version;
                r << it->second.version
                  << static_cast<const VDictionary::base_type&>(same ? VDictionary() : it->second.values)
                  << std::set<QXString<char>>();
                uint32_t crc = serverCrc(it->second.values);
                if (m_lies > 0) {
                    --m_lies;
                    crc ^= 0x5A5A5A5Au;
                }
                r << crc;
            }
        } else if (in.command == "merge2") {
            if (it == m_objects.end()) {
                r.setException(IException(static_cast<IException::Code>(2059), "not on the server"));
            } else {
                for (const auto& [name, value] : in.values)
                    it->second.values[name] = value;
                for (const QXString<char>& name : in.removed)
                    it->second.values.erase(name);
                ++it->second.version;
                r << it->second.version << serverCrc(it->second.values);
            }
        } else if (in.command == "save2") {
            Object& object = m_objects[{in.type, in.oid}];
            object.values = in.values;
            ++object.version;
            r << object.version << serverCrc(object.values);
        } else {
            r.setException(IException(static_cast<IException::Code>(3075), "no such command"));
        }
        r.respond();
    }

    fakenetsecurity::FakeNetSecurity m_server;
    std::mutex m_mutex;
    std::map<std::pair<std::string, uint32_t>, Object> m_objects;
    std::map<std::string, int> m_failures;
    std::vector<Received> m_received;
    int m_lies = 0;
};

// Records the "Super" messages ("ccoStatus") posted on the test's thread.
class SuperMessages {
public:
    SuperMessages() {
        IThreadMessage::ProcessQueue();
        m_handler.RegisterFor(UniqueString::Get("Super"));
    }
    // The statuses posted since the last call, as (type, oid, status).
    std::vector<std::tuple<std::string, uint32_t, int>> take() {
        IThreadMessage::ProcessQueue();
        std::vector<std::tuple<std::string, uint32_t, int>> out;
        out.swap(m_statuses);
        return out;
    }
    void onMessage(const CountedPointer<IThreadMessage>& m) {
        if (*m->messageName() != "ccoStatus")
            return;
        CountedPointer<VDictionary> value = m->argument().toVDictionary();
        if (!value)
            return;
        unsigned int oid = 0;
        (*value)["iuserOid"].to(oid);
        m_statuses.emplace_back((*value)["type"].toString(), oid, (*value)["status"].toInt32());
    }

private:
    std::vector<std::tuple<std::string, uint32_t, int>> m_statuses;
    IThreadMessageHandler<SuperMessages> m_handler{&SuperMessages::onMessage, this};
};

inline int s_coDatabaseCounter = 0;

// A fresh cache folder, the login client's cache directory in it, and new proxies aimed at the server.
class CachedObjectFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ACachedObjectProxy::deinitialize();
        IAdmin::deinitialize();
        NetApp::shutdown();
        NetApp::resetSettings();
        m_dir = std::make_unique<testsupport::ScopedTempDir>();
        IAdmin::initialize(m_dir->path().c_str());
        ACachedObjectProxy::sm_serverEndpoint = server.endpoint();
        m_dbName = "co_test_" + std::to_string(++s_coDatabaseCounter);
        IThreadMessage::ProcessQueue();
    }
    void TearDown() override {
        waitIdle();
        ACachedObjectProxy::deinitialize();
        ACachedObjectProxy::sm_serverEndpoint = Endpoint();
        SQLiteDB::unregisterDB(m_dbName.c_str());
        IAdmin::deinitialize();
        NetApp::shutdown();
        NetApp::resetSettings();
        IThreadMessage::ProcessQueue();
    }

    // Closes the store and its database file, as the program's exit would.
    void closeStore() {
        waitIdle();
        ACachedObjectProxy::deinitialize();
        SQLiteDB::unregisterDB(m_dbName.c_str());
    }

    // Opens the store of that kind ("sqlite" or "files"); with `network` networking starts first.
    void open(const std::string& kind, bool network) {
        if (network) {
            NetApp::init();
            ASSERT_TRUE(NetApp::ready());
        }
        MemoryConfigFile config(true);
        config.insert("CachedObject", "type", IVariant(QXString<char>(kind)));
        config.insert("CachedObject", "name", IVariant(QXString<char>(m_dbName)));
        config.insert("CachedObject", "filename", IVariant(QXString<char>(dbPath())));
        ACachedObjectProxy::initialize(config);
        waitIdle();
    }

    // Waits (generously) until the upload thread has nothing running or queued.
    static void waitIdle() {
        CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy("singleton");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (policy && (policy->numberWorking() != 0 || policy->numberWaiting() != 0) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    CountedPointer<CachedObjectProxy> proxy(const char* type = "AGData", uint32_t user = 42) {
        return CountedPointer<CachedObjectProxy>(
            new CachedObjectProxy(AuthToken(user, "Tok-" + std::to_string(user)), type, "CachedObjectProxy"));
    }

    std::string cco() const { return m_dir->path() + "/cache/cco"; }
    std::string dbPath() const { return m_dir->path() + "/cache/" + m_dbName + ".db"; }
    const testsupport::ScopedTempDir& dir() const { return *m_dir; }

    static std::string python(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"/usr/bin/python3",
                                        testsupport::dataPath("NetClient/cached_object_reference.py")};
        all.insert(all.end(), args.begin(), args.end());
        return testsupport::runProgram(all);
    }

    ObjectServer server;
    sqlitetest::ScopedSQLiteState sqliteState;

private:
    std::unique_ptr<testsupport::ScopedTempDir> m_dir;
    std::string m_dbName;
};

} // namespace cachedobjecttest
