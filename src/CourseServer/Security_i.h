// Security_i: the course server's "Security", the server side of the program's login client (IAdmin): logins
// by name and password or by a single-sign-on token, authentication for a shared account, log-off, the
// learner's permissions and avatar values, the course's configuration items and domains, the machine report
// and log uploads.
//
// Every command that carries a password, a token or a session, and every command the client sends
// enciphered, must arrive enciphered over the secure channel; one that arrives in the clear is refused before
// anything is read. A command that acts for a learner must name an open session. Passwords, tokens and crypt
// texts never reach the log. A command this interface does not serve (the client's pass-through among them)
// is answered by the dispatcher with 3075 "Security::<command> not found".
#pragma once

#include <cstddef>
#include <span>

#include "Net/Server/Interface.h"

class AuthToken;
class CourseServer;
class CourseState;
struct Learner;

class Security_i : public Interface {
public:
    explicit Security_i(CourseServer& server);
    ~Security_i() override;

    bool dispatch(Request& request) override;

    // The login results, as the client reads them.
    enum LoginResult : unsigned char {
        kLoginOk = 0,
        kAuthFailure = 1,
        kDisabled = 4,
        kInvalidToken = 7,
        kSsoConfig = 8,
    };

    // The longest password or token that is checked at all; a longer one is refused unhashed.
    static constexpr size_t kMaxSecretLength = 1024;
    // The longest text (host, description, domain) an uploaded log may carry.
    static constexpr size_t kMaxLogText = 4096;
    // The largest log content kept: the client sends at most three windows of 1 MiB, or a whole file of
    // 3 MiB, with its notes.
    static constexpr size_t kMaxLogContent = 0x400000;

    // A command of the interface: whether it must come enciphered, and its handler.
    struct Command {
        const char* name;
        bool secure;
        void (Security_i::*handle)(Request&);
    };
    static std::span<const Command> commands();

private:
    // Security_i.cpp: logins and sessions.
    void login(Request& r);
    void ssoLogin(Request& r);
    void auth(Request& r);
    void logoff(Request& r);
    // The reply of a successful login after the result code.
    void writeLoginReply(Request& r, const Learner& learner, const AuthToken& token);

    // Security_iServices.cpp: what the client asks beside logins.
    void permissions(Request& r);
    void getConfigItems(Request& r);
    void getDomains(Request& r);
    void setAvatarInfo(Request& r);
    void requestLog(Request& r);
    void recordLog(Request& r);

    CourseServer& m_server;
};
