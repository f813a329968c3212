// Helpers for the mail client's tests: a recording "Email" interface served by this process's connection
// manager on a listener of 127.0.0.1 (port 0), a "NameServer" interface that names that listener for every
// interface, a login interface for IAdmin::processLogin, the golden messages of
// tests/data/NetClient/email_reference.py, the fixed messages the script encodes, and a recorder of the mail
// thread messages.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Net/RequestTestSupport.h"
#include "Net/Server/Interface.h"
#include "Net/Server/Listener.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/AuthToken.h"
#include "Net/Wire/Endpoint.h"
#include "Net/Wire/IUserLocation.h"
#include "Net/Wire/Request.h"
#include "NetClient/EmailClient.h"
#include "NetClient/EmailID.h"
#include "NetClient/EmailMessage.h"
#include "NetClient/IAdmin.h"
#include "TestSupport/Hex.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/Threads.h"
#include "Utils/System/ITime.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"

namespace mailtest {

using Box = std::vector<CountedPointer<EmailMessage>>;

// The user the login interface logs in, and the avatar settings it gives.
constexpr unsigned int kUser = 4321;
inline const std::vector<int32_t> kLoginAvatar{5, 6, 7};

// The messages of the reference script, by name ("request_sendMail", "reply_retrieveMsg_ok", ...).
class MailGolden {
public:
    MailGolden() {
        std::istringstream lines(testsupport::runProgram(
            {"/usr/bin/python3", testsupport::dataPath("NetClient/email_reference.py")}));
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

// The addresses and messages the script encodes.
inline EmailID mailAddress(unsigned int user, const char* l1, const char* l2, const char* display, bool f1,
                           bool f2) {
    EmailID a(user);
    a.lookupName1 = l1;
    a.lookupName2 = l2;
    a.displayName = display;
    a.flag1 = f1;
    a.flag2 = f2;
    return a;
}
inline EmailID ann() {
    return mailAddress(1001, "ann", "oak", "Ann Oak", true, false);
}
inline EmailID bob() {
    return mailAddress(2001, "bob", "elm", "Bob Elm", false, true);
}
inline EmailID cy() {
    return mailAddress(2002, "cy", "ash", "Cy Ash", true, true);
}
inline EmailID di() {
    return mailAddress(2003, "di", "fir", "Di Fir", false, false);
}

inline CountedPointer<EmailMessage> fullMessage() {
    CountedPointer<EmailMessage> m(new EmailMessage);
    m->id = 77;
    m->from = ann();
    m->toList = {bob(), cy(), di()};
    m->subject = "Hello";
    m->sentTime = ITime(1700000000);
    m->kind = 0x1234;
    m->messageLoaded = true;
    m->message = "Body\rtext";
    m->read = true;
    m->avatarInfo = {3, -1, 4};
    return m;
}
inline CountedPointer<EmailMessage> emptyMessage() {
    CountedPointer<EmailMessage> m(new EmailMessage);
    m->sentTime = ITime(1700000100);
    return m;
}

// A Request read from complete reply bytes, positioned at its first value.
inline void parseReply(Request& r, const ByteString& bytes) {
    requesttest::parseInto(r, bytes);
}

// The "Email" interface of the tests. Each command answers as the test set it up: a writer of the reply
// values, an exception, or success (true) by default. A gate holds a command until the test opens it.
class FakeMailService : public Interface {
public:
    using Writer = std::function<void(Request& reply)>;

    FakeMailService() : Interface("Email") {}

    bool dispatch(Request& r) override {
        const std::string command(r.command());
        Action action;
        {
            std::unique_lock<std::mutex> hold(m_mutex);
            m_received[command].push_back(r.buffer().m_buffer);
            m_arrived.notify_all();
            m_opened.wait(hold, [&] { return !m_held.count(command); });
            const auto it = m_actions.find(command);
            if (it != m_actions.end())
                action = it->second;
        }
        if (action.failCode)
            throw IException(static_cast<IException::Code>(action.failCode), "refused by the test");
        r.reset();
        if (action.writer)
            action.writer(r);
        else
            r << true;
        return true;
    }

    void answerWith(const std::string& command, Writer writer) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_actions[command] = Action{std::move(writer), 0};
    }
    void fail(const std::string& command, int code) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_actions[command] = Action{nullptr, code};
    }
    void hold(const std::string& command) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held.insert(command);
    }
    void release(const std::string& command) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held.erase(command);
        m_opened.notify_all();
    }
    // Waits (generously) until `count` requests of the command have arrived.
    bool waitForRequests(const std::string& command, size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_arrived.wait_for(lock, std::chrono::seconds(30),
                                  [&] { return m_received[command].size() >= count; });
    }
    std::vector<ByteString> received(const std::string& command) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received[command];
    }
    size_t count(const std::string& command) { return received(command).size(); }

private:
    struct Action {
        Writer writer;
        int failCode = 0;
    };
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::condition_variable m_opened;
    std::map<std::string, Action> m_actions;
    std::map<std::string, std::vector<ByteString>> m_received;
    std::set<std::string> m_held;
};

// "NameServer": every interface is served at the one endpoint.
class FakeMailNameServer : public Interface {
public:
    explicit FakeMailNameServer(const Endpoint& server) : Interface("NameServer"), m_server(server) {}
    bool dispatch(Request& r) override {
        std::string query;
        r >> query;
        if (std::string(r.command()) == "LocateServer") {
            r.reset();
            r << std::string(m_server.host) << m_server.port;
            return true;
        }
        std::vector<Endpoint> sent;
        r >> sent;
        r.reset();
        r << std::vector<Endpoint>{m_server} << std::set<std::string>();
        return true;
    }

private:
    Endpoint m_server;
};

// "MailTestLogin"/"login": the reply IAdmin::processLogin reads, for user kUser.
class FakeMailLogin : public Interface {
public:
    // "MailTestLogin" logs kUser in; another name, `user`.
    explicit FakeMailLogin(const char* name = "MailTestLogin", unsigned int user = kUser)
        : Interface(name), m_user(user) {}
    bool dispatch(Request& r) override {
        r.reset();
        r << static_cast<unsigned char>(0) << AuthToken(m_user, "TOKEN-mail") << std::string("Ann")
          << kLoginAvatar << 3u << std::string("127.0.0.1") << ITime() << 2;
        return true;
    }

private:
    unsigned int m_user;
};

// The second learner of the login interface "MailTestLoginOther".
constexpr unsigned int kOtherUser = 4322;

// Records the mail thread messages as they are processed.
class MailMessages {
public:
    MailMessages() {
        IThreadMessage::ProcessQueue();
        m_handler.RegisterFor(UniqueString::Get("EmailClient"));
        m_handler.RegisterFor(UniqueString::Get("EmailMessage"));
        m_handler.RegisterFor(UniqueString::Get("EmailID"));
    }
    struct Entry {
        std::string className;
        std::string command;
        IVariant argument;
    };
    // Processes the queue until `count` messages have been recorded (30 s at most), then hands them over.
    std::vector<Entry> waitFor(size_t count) {
        testsupport::waitFor([&] {
            IThreadMessage::ProcessQueue();
            return m_entries.size() >= count;
        });
        std::vector<Entry> out;
        out.swap(m_entries);
        return out;
    }
    std::vector<Entry> take() {
        IThreadMessage::ProcessQueue();
        std::vector<Entry> out;
        out.swap(m_entries);
        return out;
    }
    void onMessage(const CountedPointer<IThreadMessage>& m) {
        m_entries.push_back(Entry{*m->className(), *m->messageName(), m->argument()});
    }

private:
    std::vector<Entry> m_entries;
    IThreadMessageHandler<MailMessages> m_handler{&MailMessages::onMessage, this};
};

// Networking started with the fake services on a listener of 127.0.0.1, a user logged in, mail started.
class MailFixture : public ::testing::Test {
protected:
    void SetUp() override {
        EmailClient::Shutdown();
        IAdmin::deinitialize();
        NetApp::shutdown();
        NetApp::resetSettings();
        m_dir = std::make_unique<testsupport::ScopedTempDir>();
        IAdmin::initialize(m_dir->path().c_str());
        NetApp::init();
        ASSERT_TRUE(NetApp::ready());
        m_endpoint = Endpoint("127.0.0.1", 0);
        ISocket socket = ListenerBase::createListenerSocket(m_endpoint, ASocket::kStream);
        ASSERT_TRUE(socket.valid());
        NetApp::connMgr()->addListener(m_endpoint, socket, "mailtest", false, true, nullptr);
        service = CountedPointer<FakeMailService>(new FakeMailService);
        ConnectionManager::addInterface(static_cast<Interface*>(SmartBody::dupl(service.get())));
        ConnectionManager::addInterface(new FakeMailNameServer(m_endpoint));
        ConnectionManager::addInterface(new FakeMailLogin);
        ConnectionManager::addInterface(new FakeMailLogin("MailTestLoginOther", kOtherUser));
        NetApp::nameService(m_endpoint.host, m_endpoint.port);
        ASSERT_NO_FATAL_FAILURE(logIn("MailTestLogin"));
        EmailClient::Startup();
        IThreadMessage::ProcessQueue();
    }
    void TearDown() override {
        EmailClient::Shutdown();
        EmailClient::Startup();
        IThreadMessage::ProcessQueue();
        IAdmin::deinitialize();
        NetApp::shutdown();
        NetApp::resetSettings();
        IThreadMessage::ProcessQueue();
    }

    const Endpoint& endpoint() const { return m_endpoint; }
    // A login through the login interface of that name ("MailTestLogin": kUser, "MailTestLoginOther":
    // kOtherUser).
    void logIn(const char* interfaceName) {
        CountedPointer<Connection> c(new Connection(m_endpoint, 8));
        ASSERT_TRUE(c->connected());
        Request login(interfaceName, "login", c.get());
        IUserLocation location;
        ASSERT_EQ(IAdmin::instance()->processLogin(login, location), IAdmin::loginOk);
        c->disconnect();
    }

    CountedPointer<FakeMailService> service;

private:
    std::unique_ptr<testsupport::ScopedTempDir> m_dir;
    Endpoint m_endpoint;
};

} // namespace mailtest
