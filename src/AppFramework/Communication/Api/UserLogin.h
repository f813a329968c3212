// UserLogin: what the application shell, the scripts and the remote-control connection ask of the login
// controller: the three ways to start a login, whether a user is logged in, the current user name and the
// remembered user's record. The login controller installs itself; until then the null one logs nobody in and
// remembers nothing.
#pragma once

#include "Utils/Text/QXString.h"

class UserLogin {
public:
    virtual ~UserLogin();

    // Start a background login; the outcome arrives as the thread message "IAdmin"/"LoadDef". Always 0.
    virtual int LoginUser(const QXString<char>& /*name*/, const QXString<char>& /*password*/,
                          const QXString<char>& /*domain*/) {
        return 0;
    }
    virtual int LoginSSOUser(const QXString<char>& /*token*/) { return 0; }
    // Logs in on the caller's thread: the server's answer, 1 while shutting down (the null login: 3, no
    // network).
    virtual int RemoteLoginUser(const QXString<char>& /*name*/, const QXString<char>& /*password*/,
                                const QXString<char>& /*domain*/) {
        return 3;
    }
    virtual bool IsLoggedIn() const { return false; }
    virtual void GetCurrentUsername(QXString<char>& out) const { out.clear(); }
    virtual void SetCurrentUsername(const QXString<char>& /*name*/) {}
    // Fill the record from the configuration and the command line; write the remembered user back.
    virtual bool readUserConfigData() { return true; }
    virtual bool writeUserConfigData() { return false; }

    // Not owned; null puts the null login back.
    static void install(UserLogin* login);
    static UserLogin& installed();
};
