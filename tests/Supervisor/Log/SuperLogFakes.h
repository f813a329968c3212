// The event log's host for the log's tests: an activity, a session, a clock and a record folder the test sets;
// the records it would send are kept by name.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Supervisor/Log/SuperLog.h"
#include "Utils/Values/IException.h"

namespace superlogfakes {

using String = QXString<char>;

class FakeHost : public superengine::SuperLogHost {
public:
    explicit FakeHost(const std::string& dir) : m_dir(dir) {}
    bool loggedIn() override { return user != 0xFFFFFFFFu; }
    bool supervisorLoaded() override { return loaded; }
    bool currentActivity(superengine::SuperLogActivity& out, bool& isScored) override {
        out = activity;
        isScored = scored;
        return haveActivity;
    }
    String activityPath() override { return path; }
    bool inTransaction() override { return transaction; }
    void runtimeContext(VDictionary& out) override { out["Level"] = IVariant(3); }
    uint64_t serverTime() override { return now; }
    bool session(AuthToken& token, String& id) override {
        if (user == 0xFFFFFFFFu)
            return false;
        token = AuthToken(user, "secret-token-text");
        id = sessionId;
        return true;
    }
    bool networkReady() override { return network; }
    bool sendLog(const AuthToken& token, const ISuperLogRecord& record, const String& session,
                 unsigned long long& oid) override {
        std::lock_guard<std::mutex> guard(lock);
        oid = 0;
        if (unreachable)
            throw IException(IException::kNet, "the server cannot be reached");
        sent.push_back(std::string(record.m_activityName.c_str()) + "|" + session.c_str() + "|" +
                       token.token.c_str());
        return refuseAt != sent.size() && token.token != refusedToken;
    }
    String folder() override { return String(m_dir.c_str()); }

    std::string m_dir;
    unsigned user = 42;
    bool loaded = true;
    bool haveActivity = true;
    superengine::SuperLogActivity activity{"Reading.Cats", "Teach", 2, "Score1"};
    bool scored = true;
    String path = "Reading.Unit1.Cats";
    bool transaction = false;
    uint64_t now = 1700000000;
    String sessionId = "0f8fad5b-d9cb-469f-a165-70867728950e";
    bool network = false;
    std::mutex lock;
    std::vector<std::string> sent;
    size_t refuseAt = 0; // the n-th send (1-based) is refused
    bool unreachable = false; // every send fails as a connection to an absent server does
    std::string refusedToken; // every send under this token is refused (a closed session)
};

} // namespace superlogfakes
