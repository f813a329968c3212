// Shared fakes of the engine tests: a login session, a recording learner event log, the routing cache's
// answer that Load receives, and the frame loop's draining of the thread-message queue.
#pragma once

#include <list>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Res/Assets/KeyedRawData.h"
#include "Supervisor/Cache/CSuperCache.h"
#include "Supervisor/Api/ScriptLog.h"
#include "Supervisor/Api/SupervisorCalls.h"
#include "Supervisor/Api/SupervisorServices.h"
#include "Supervisor/Cache/CSuperCache.h"
#include "Supervisor/Engine/CSupervisor.h"
#include "Supervisor/Engine/EngineServices.h"
#include "Supervisor/Host/ASupervisorHost.h"
#include "Supervisor/Model/ModelTestSupport.h"
#include "Supervisor/Routing/AGIniParser.h"
#include "Utils/Threads/IThreadMessage.h"

namespace enginetest {

// Logged in as `learner` with token "T-session" unless `loggedIn` is false; rights over the `granted` ids.
class FakeSession : public superengine::Session {
public:
    explicit FakeSession(unsigned learner) : m_learner(learner) {}
    std::optional<AuthToken> token() override {
        if (!loggedIn)
            return std::nullopt;
        return AuthToken(m_learner, "T-session");
    }
    bool mayRunFor(unsigned userId) override { return granted.count(userId) != 0; }
    int32_t schoolYear() override { return 2026; }

    bool loggedIn = true;
    std::set<unsigned> granted;

private:
    unsigned m_learner;
};

// Keeps every event; also writes "event <name> <type>" and "processQueue" into `trace` when one is given.
class RecordingLog : public superengine::ISuperLog {
public:
    explicit RecordingLog(std::vector<std::string>* trace = nullptr) : m_trace(trace) {}
    void logEvent(const QXString<char>& name, int type, const IVariant& data) override {
        if (m_trace)
            m_trace->push_back("event " + std::string(name) + " " + std::to_string(type));
        events.push_back({std::string(name), type, data});
    }
    void processQueue() override {
        if (m_trace)
            m_trace->push_back("processQueue");
    }
    void waitForPendingUploads() override {
        if (m_trace)
            m_trace->push_back("waitForPendingUploads");
    }
    void beginTransaction() override { transactions.push_back("begin"); }
    void commitTransaction() override { transactions.push_back("commit"); }
    void rollbackTransaction() override { transactions.push_back("rollback"); }
    void abortTxnAtShutdown() override { transactions.push_back("abort"); }

    struct Event {
        std::string name;
        int type;
        IVariant data;
    };
    std::vector<Event> events;
    // The transaction calls in order: "begin", "commit", "rollback", "abort".
    std::vector<std::string> transactions;

    std::vector<std::string> namesOfType(int type) const {
        std::vector<std::string> names;
        for (const Event& e : events)
            if (e.type == type)
                names.push_back(e.name);
        return names;
    }

private:
    std::vector<std::string>* m_trace;
};

// What Load receives as the routing cache's answer: `status` and one entry point per item, oids from 100.
struct EntryPoints {
    static inline unsigned int status = CSuperCache::Loaded;
    static inline std::vector<ByteString> items;
    static unsigned int load(unsigned int, std::list<KeyedRawData>& out) {
        unsigned int oid = 100;
        for (const ByteString& bytes : items) {
            out.emplace_back();
            out.back().set(bytes, RawDataValidator(oid++, 0, 1), OidSet());
        }
        return status;
    }
};

// The gzipped stream of the node a routing file's section describes, as the routing cache holds it.
inline ByteString entryPointOf(const std::string& routingFile, const char* section) {
    return modeltest::gzippedMessageOf(AGIniParser::importIni(routingFile.c_str(), section));
}

// The engine's factories. The model's registry tests clear the node factories behind the engine's back, so
// the kinds a routing file needs are registered again before the engine's once-only step.
inline void createFactories() {
    modeltest::registerGraphModel();
    CSupervisor::createFactories();
}

// Takes out what the engine tests install: the engine itself (lookup, start-up services, the tool's calls),
// the entry point source and the engine's installable neighbours. Later tests of the program expect none of
// them.
inline void uninstallEngine() {
    CSupervisor::installEntryPointSource(nullptr);
    ASupervisorHost::installLookup(nullptr);
    supapi::SupervisorServices::install(nullptr);
    supapi::SupervisorCalls::install(nullptr);
    supapi::SupervisorCalls::installUserProvider(nullptr);
    supapi::SupervisorCalls::installLoggedInOid(nullptr);
    supapi::SupervisorCalls::installSceneSearch(nullptr);
    supapi::ScriptLog::install(nullptr);
    superengine::IEvaluator::installMaker(nullptr);
    superengine::LogoffScene::install(nullptr);
    superengine::ActionRuntime::install(nullptr);
    superengine::ISuperLog::install(nullptr);
    superengine::Session::install(nullptr);
    superengine::UserStatus::enableTimers(true);
}

// Every message the queue delivers, as "class command", with its argument; registered for every class.
class Messages : public AMThreadMessageHandler {
public:
    Messages() { IThreadMessage::GetQueue()->Register(this, nullptr); }
    ~Messages() override { IThreadMessage::GetQueue()->Unregister(this, nullptr); }
    void HandleThreadMessage(const CountedPointer<IThreadMessage>& m) override {
        seen.push_back(std::string(*m->className()) + " " + std::string(*m->messageName()));
        arguments.push_back(m->argument());
    }
    std::vector<std::string> seen;
    std::vector<IVariant> arguments;
};

// Drains the thread-message queue as frames do, until nothing is left.
inline void drainFrames() {
    for (int frame = 0; frame < 100 && IThreadMessage::ProcessQueue() > 0; ++frame) {
    }
}

} // namespace enginetest
