// Security_i: the course server's "Security", the server side of the program's login client (IAdmin): logins
// by name and password, log-off. Every command that carries a password or a session token must arrive
// enciphered over the secure channel; one that arrives in the clear is refused before anything is read.
#pragma once

#include "Net/Server/Interface.h"

class CourseServer;
class CourseState;

class Security_i : public Interface {
public:
    explicit Security_i(CourseServer& server);
    ~Security_i() override;

    bool dispatch(Request& request) override;

    // The login results, as the client reads them.
    enum LoginResult : unsigned char { kLoginOk = 0, kAuthFailure = 1, kDisabled = 4 };

private:
    void login(Request& r);
    void logoff(Request& r);

    CourseServer& m_server;
};
