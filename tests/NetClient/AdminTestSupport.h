// Helpers for the login client's tests: a recording "Security" server (the fake "NetSecurity" of the Net
// tests with a handler that keeps each request's plain bytes and answers with stored replies or the test's
// own), the golden messages of tests/data/NetClient/admin_reference.py, a recorder of "IAdmin" thread
// messages, a recording peer group, and a fixture with a fresh cache folder and networking started.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Net/FakeNetSecurityTestSupport.h"
#include "Net/RequestTestSupport.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Endpoint.h"
#include "Net/Wire/Request.h"
#include "NetClient/IAdmin.h"
#include "NetClient/NetworkShutdown.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "TestSupport/Hex.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/System/ITime.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/VDictionary.h"

namespace admintest {

inline std::string str(const ByteString& b) {
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// The messages of the reference script, by name ("request_login", "reply_login_ok", ...).
class Golden {
public:
    Golden(const std::string& listenerHost, const std::string& localHost, const std::string& localIP,
           int64_t serverTime) {
        std::istringstream lines(testsupport::runProgram(
            {"/usr/bin/python3", testsupport::dataPath("NetClient/admin_reference.py"), listenerHost,
             localHost, localIP, std::to_string(serverTime)}));
        std::string name, hex;
        while (lines >> name >> hex)
            m_messages[name] = testsupport::bytes(hex);
    }
    const ByteString& operator[](const std::string& name) const {
        const auto it = m_messages.find(name);
        EXPECT_NE(it, m_messages.end()) << name;
        static const ByteString none;
        return it == m_messages.end() ? none : it->second;
    }

private:
    std::map<std::string, ByteString> m_messages;
};

// A complete message of stored bytes sent as the server's reply, enciphered when the request was.
class StoredReply : public Request {
public:
    StoredReply(Connection* connection, const ByteString& bytes, bool enciphered) : Request(connection) {
        MemStorage stored(bytes, false);
        construct(stored, ByteOrder(ByteOrder::sm_hostByteOrder));
        m_finalised = true;
        m_replyExpected = false;
        secure(enciphered);
    }
};

// The "Security" server of the tests. Each command is answered as the test set it up: stored bytes, a
// writer of the reply values, an exception, silence, or after a delay. Unset commands get 3075.
class SecurityServer {
public:
    struct Received {
        ByteString plain; // the whole message as it was before enciphering
        bool secure = false;
    };
    using Writer = std::function<void(Request& reply)>;

    SecurityServer() {
        m_server.handler = [this](Request& r, Connection& c) { handle(r, c); };
        m_server.start();
    }

    Endpoint endpoint() const { return m_server.endpoint(); }

    void answer(const std::string& command, const ByteString& reply) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_actions[command] = Action{reply, nullptr, false, 0, 0};
    }
    void answerWith(const std::string& command, Writer writer) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_actions[command] = Action{ByteString(), std::move(writer), false, 0, 0};
    }
    void fail(const std::string& command, int code) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_actions[command] = Action{ByteString(), nullptr, false, 0, code};
    }
    void silence(const std::string& command) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_actions[command].silent = true;
    }
    void delay(const std::string& command, int milliseconds) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_actions[command].delayMs = milliseconds;
    }
    std::vector<Received> received(const std::string& command) {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_received[command];
    }
    int count(const std::string& command) {
        std::lock_guard<std::mutex> hold(m_mutex);
        return static_cast<int>(m_received[command].size());
    }

private:
    struct Action {
        ByteString stored;
        Writer writer;
        bool silent = false;
        int delayMs = 0;
        int failCode = 0;
    };

    void handle(Request& r, Connection& c) {
        Action action;
        bool known = false;
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_received[r.command()].push_back(Received{r.buffer().m_buffer, r.secure()});
            const auto it = m_actions.find(r.command());
            if (it != m_actions.end()) {
                action = it->second;
                known = true;
            }
        }
        if (action.silent)
            return;
        if (action.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(action.delayMs));
        if (!known || action.failCode) {
            r.reset();
            r.setException(IException(static_cast<IException::Code>(known ? action.failCode : 3075),
                                      known ? "refused by the test" : "no such command"));
            r.respond();
        } else if (action.writer) {
            r.reset();
            action.writer(r);
            r.respond();
        } else {
            StoredReply reply(&c, action.stored, r.secure());
            reply.respond();
        }
    }

    std::mutex m_mutex;
    std::map<std::string, Action> m_actions;
    std::map<std::string, std::vector<Received>> m_received;
    // Last, so that it is destroyed first: its serving threads end before the tables they write go.
    fakenetsecurity::FakeNetSecurity m_server;
};

// Records the "IAdmin" thread messages as they are processed.
class AdminMessages {
public:
    AdminMessages() {
        IThreadMessage::ProcessQueue();
        m_handler.RegisterFor(UniqueString::Get("IAdmin"));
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
    void onMessage(const CountedPointer<IThreadMessage>& m) {
        m_entries.push_back(Entry{*m->messageName(), m->argument()});
    }

private:
    std::vector<Entry> m_entries;
    IThreadMessageHandler<AdminMessages> m_handler{&AdminMessages::onMessage, this};
};

// A peer group of the tests: records what is sent to the group, answers requests through the test's
// members (each a function from the request copy to a reply, or none), and passes incoming requests to the
// registered handlers.
class RecordingGroup : public LocalPeerGroup, public LocalPeerGroup::Service {
public:
    using Member = std::function<bool(Request& request)>; // writes the reply after reset(); false: no answer

    QXString<char> groupName() override { return name; }
    CountedPointer<LocalPeerGroup> findOrCreate(const QXString<char>&) override {
        CountedPointer<LocalPeerGroup> group;
        group = this; // a reference of the admin's; the test's own keeps the group alive
        return group;
    }
    void AddRef() override { ++users; }
    int Release() override { return --users; }
    void RegisterHandler(const QXString<char>& command, Handler handler) override {
        std::lock_guard<std::mutex> hold(mutex);
        handlers[command] = handler;
    }
    void UnRegisterHandler(const QXString<char>& command) override {
        std::lock_guard<std::mutex> hold(mutex);
        handlers.erase(command);
    }
    QXString<char> interfaceName() const override { return "PeerGroup.test"; }
    void invokeToGroupMembers(Request& request, Handler callback) override {
        request.makeHeaderFinal(true);
        {
            std::lock_guard<std::mutex> hold(mutex);
            asked.push_back(copyOf(request));
        }
        for (Member& member : members) {
            Request incoming = copyOf(request);
            if (!member(incoming))
                continue;
            incoming.makeHeaderFinal(false);
            incoming.rewind();
            if (callback(incoming))
                break;
        }
    }
    void invokeToGroupMembersAsync(Request& request) override {
        request.makeHeaderFinal(false);
        std::lock_guard<std::mutex> hold(mutex);
        notified.push_back(copyOf(request));
    }
    void getGroupMembersToIterate(std::list<Endpoint>& out, GroupListFilters, int) override {
        out.push_back(memberAddress);
    }
    // As the real group: a member's listener endpoint is a peer; a request of a member comes from its host
    // (and a port of its own, never its listener's).
    bool isAPeer(const Endpoint& endpoint) override { return endpoint == memberAddress; }
    bool isMemberHost(const Endpoint& address) override { return address.host == memberAddress.host; }
    // Where a member's requests come from: its host, an outgoing port.
    Endpoint memberCaller() const { return Endpoint(memberAddress.host, 52001); }

    // Delivers a request from `sender` (a member or not) to the registered handler, as the group's dispatch
    // thread would; the handler's result.
    bool deliver(Request& request, const Endpoint& sender, bool enciphered) {
        Handler handler = nullptr;
        {
            std::lock_guard<std::mutex> hold(mutex);
            const auto it = handlers.find(request.command());
            if (it != handlers.end())
                handler = it->second;
        }
        request.makeHeaderFinal(true);
        CountedPointer<Connection> from(new requesttest::TestConnection(sender));
        Request incoming(from.get());
        MemStorage stored(request.buffer().m_buffer, false);
        incoming.construct(stored, ByteOrder(ByteOrder::sm_hostByteOrder));
        incoming.secure(enciphered);
        const bool handled = handler && handler(incoming);
        if (handled) {
            incoming.makeHeaderFinal(false);
            incoming.rewind();
            lastAnswer = copyOf(incoming);
        }
        return handled;
    }

    static Request copyOf(const Request& r) {
        Request copy(r.interfaceName(), r.command());
        MemStorage stored(r.buffer().m_buffer, false);
        copy.construct(stored, ByteOrder(ByteOrder::sm_hostByteOrder));
        copy.secure(r.secure());
        return copy;
    }

    QXString<char> name = "test-group";
    Endpoint memberAddress{"127.0.0.9", 4100};
    std::vector<Member> members;
    std::mutex mutex;
    std::map<QXString<char>, Handler> handlers;
    std::vector<Request> asked;
    std::vector<Request> notified;
    Request lastAnswer{"", ""};
    std::atomic<int> users{0};
};

// A fresh cache folder with the login cache open, networking started and the singleton aimed at a
// "Security" server of the test.
class AdminFixture : public ::testing::Test {
protected:
    void SetUp() override {
        nettest::shutDownNetwork(true);
        NetApp::resetSettings();
        m_dir = std::make_unique<testsupport::ScopedTempDir>();
        IAdmin::initialize(m_dir->path().c_str());
        NetApp::init();
        ASSERT_TRUE(NetApp::ready());
        admin()->useSpecificEndpoint(server.endpoint());
        IAdmin::serverTimeSkew(0);
        IThreadMessage::ProcessQueue();
    }
    void TearDown() override {
        IAdmin::deinitialize();
        IThreadMessage::ProcessQueue();
        nettest::shutDownNetwork();
        NetApp::resetSettings();
        IAdmin::serverTimeSkew(0);
        IThreadMessage::ProcessQueue();
    }

    IAdmin* admin() { return IAdmin::instance(); }
    std::string cacheFile() const { return m_dir->path() + "/cache/login.xcf"; }
    const testsupport::ScopedTempDir& dir() const { return *m_dir; }

    // The listener host the login requests report.
    static std::string listenerHost() {
        Endpoint endpoint;
        NetApp::connMgr()->getListenerEndpoint(endpoint, QXString<char>());
        return endpoint.host;
    }
    // Logs "Ann.Oak.School" in through the server (which must answer "login" with success).
    void loginAnn() {
        ASSERT_EQ(admin()->login("Ann.Oak.School", "Pw-Secret-41", "ignored"), IAdmin::loginOk);
    }

    SecurityServer server;

private:
    std::unique_ptr<testsupport::ScopedTempDir> m_dir;
};

} // namespace admintest
