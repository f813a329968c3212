// IUserLoggedIn: the login controller. The application object owns one; it starts logins (a typed name,
// password and domain; a single-sign-on token; a remote controller's credentials), runs the server login and
// the post-login initialisation (the learner's curriculum into the Supervisor, an extra start point from the
// command line, a relay listener, the first activity's pre-fetch), reports progress as "Login"/"Status" and
// the outcome as "IAdmin"/"LoadDef" thread messages, and keeps the current user's record with the remembered
// user in the "UserConfig" section.
//
//     IUserLoggedIn login(runtime, &app.GetConfigData(), options);
//     login.readUserConfigData();
//     login.LoginUser("Ann.school7", password, "");   // "LoadDef" 0 arrives on the main thread
//
// The background login holds a counted reference to the controller's shared state (`Core`), never the
// controller: a login item that starts after the controller is gone sees `m_shuttingDown` and returns.
//
// Remembered passwords are enciphered with a per-installation key ("<data dir>/userconfig.key", 32 random
// bytes, mode 0600, made once) held as the key setting "UserPasswordKey"; values written with the built-in
// keys
// ("UserPasswordLegacyKey", "UserPasswordBuiltInKey") are still read and are enciphered again at the next
// write. Passwords, cipher texts and tokens never reach a log line.
#pragma once

#include <cstdint>
#include <memory>

#include "AppFramework/Communication/Api/UserLogin.h"
#include "AppFramework/Communication/IUserConfigurationData.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Threads/MNotificationSender.h"

class GetOpt;
class IAppFrameworkConfigurationData;
class IRuntime;
namespace Security {
class QXBlockCipherProvider;
}

extern const char* const g_szUserConfigSection; // "UserConfig"

class IUserLoggedIn : public MTNotificationSender, public UserLogin {
public:
    // Outcomes posted with "IAdmin"/"LoadDef".
    enum Outcome : int {
        kLoggedIn = 0,
        kAuthFailure = 1,
        kDupLogin = 2,
        kNoEntryPoints = 3,
        kNetFailure = 4,
        kLoadFailed = 5,
        kShuttingDown = 6,
        kNoRouting = 7,
        kNoEvaluator = 8,
        kDisabled = 9,
        kNoClass = 10,
        kUnexpected = 11,
        kRestricted = 12,
        kInvalidToken = 13,
        kSsoConfig = 14,
    };

    // None of the three is owned; each may be null. The configuration gives the "UserConfig" section and the
    // data directory of the key file; the options the command line ("u", "p", "l", "i", "s"). The first
    // controller of the process fills the cipher provider.
    IUserLoggedIn(IRuntime* runtime, IAppFrameworkConfigurationData* config, GetOpt* options);
    // Sets the shutting-down flag, waits up to 100 sleeps of 100 ms for a running background login (one still
    // queued returns when it starts, so it is not waited for), then logs the user off (LogoutUser).
    ~IUserLoggedIn() override;
    IUserLoggedIn(const IUserLoggedIn&) = delete;
    IUserLoggedIn& operator=(const IUserLoggedIn&) = delete;

    int LoginUser(const QXString<char>& name, const QXString<char>& password,
                  const QXString<char>& domain) override;
    int LoginSSOUser(const QXString<char>& token) override;
    int RemoteLoginUser(const QXString<char>& name, const QXString<char>& password,
                        const QXString<char>& domain) override;
    bool IsLoggedIn() const override;
    // A copy of the record taken under the lock (a reference read after the lock is released would race with
    // a login or a read of the configuration on another thread).
    IUserConfigurationData GetUserConfigData() const;
    void GetCurrentUsername(QXString<char>& out) const override;
    void SetCurrentUsername(const QXString<char>& name) override;
    bool readUserConfigData() override;
    bool writeUserConfigData() override;
    // Main thread: hands the "KeyShortcuts" section to the runtime's shortcut manager (internal users get two
    // defaults when the section is missing).
    bool readKeyShortcuts();
    // Main thread: "IAdmin"/"LoadDef0" writes the record and installs the shortcuts.
    bool HandleThreadMessage(const CountedPointer<IThreadMessage>& message);
    // Whether a background login has been posted and not finished.
    bool IsLoginBusy() const;
    // Whether the remembered user is a sharing account ("SharingAccount" of "UserConfig").
    bool IsSharingAccount() const;
    // Logs the current user off: writes the record, shuts the user's Supervisor down, then logs off the
    // server on a "free" worker ("IAdmin"/"Logoff" follows), or at once on this thread without a runtime or
    // while the runtime is being destroyed. Nothing when nobody is logged in.
    void LogoutUser();

    // The destructor's 100 ms sleeps while a login runs; null (the default) waits on the login's end for at
    // most the 100 ms. Tests count the sleeps.
    using WaitSleep = void (*)(unsigned long milliseconds);
    static void setWaitSleep(WaitSleep sleep);

    static const QXString<char>* GetAdminMsgClass();
    static const QXString<char>* GetLoginMsgClass();
    static const QXString<char>* GetMsgCommandLogoff();
    static const INotificationReason& GetPreDownloadFirstActivityReason();

    // Tries every cipher of the provider in index order; the first that deciphers gives `plain` and tells
    // through `currentCipher` (may be null) whether it was the current one. `caller` names the operation in
    // log records.
    static bool decryptUserPassword(const QXString<char>& stored, QXString<char>& plain, const char* caller,
                                    bool* currentCipher);
    // The process-wide cipher provider: 0 the current cipher under the installation's key, 1 the legacy
    // cipher and 2 the current algorithm under the built-in key, both kept to read older values.
    static Security::QXBlockCipherProvider& ciphers();
    // The installation's key file in `dataDir`, made when missing.
    static QXString<char> keyFilePath(const QXString<char>& dataDir);
    // The installation's key from the key file in `dataDir` (made when missing): false, logged, when there
    // is no data folder or the file is not a private regular file of this user holding 32 bytes.
    static bool readInstallationKey(const QXString<char>& dataDir, ByteString& key);

    // The state the background login shares with the controller.
    struct Core;

private:
    void onThreadMessage(const CountedPointer<IThreadMessage>& message) { HandleThreadMessage(message); }
    // Posts the background login; the lock is held.
    void postLogin();
    // A login that starts while a learner is logged in ends her session first, as her log-off would; the lock
    // is not held.
    void endPreviousSession();

    // Saves the learner data and shuts the user's Supervisor down; the lock is held.
    void doPreLogoutCleanup();
    // The server's log-off and the "IAdmin"/"Logoff" message; touches no controller state. Only the session
    // that was logged off is closed: one a later login has opened meanwhile (the log-off runs on a worker)
    // is left open. A null session closes whatever session there is.
    struct Session;
    static void doRealLogoff(std::shared_ptr<const Session> session);
    static void doRealLogin(std::shared_ptr<Core> core);
    static int doPostLoginInit(Core& core);
    // A login whose initialisation failed after the server accepted the learner is undone as a log-off
    // would: the session's state ended (userlogin::endSessionState), the server's session closed, nobody
    // logged in. The next login, of the same learner or another, starts clean.
    static void undoLogin(Core& core, unsigned userId, const char* function);
    // What a login that did not succeed tells the scenes' scripts before its "LoadDef": "IAdmin"/
    // "LoginFailure" with a dictionary of "Outcome" (the LoadDef value), "Cause" (a word naming the cause the
    // outcome stands for: outcome 4 is a server that cannot be reached for a learner this computer does not
    // know, a shared account that cannot be checked, or lessons that are not on this computer) and "Text"
    // (what to tell the learner, naming the server). `answer` is the server's login answer (-1 when the login
    // threw), `postLogin` the post-login initialisation's result (-1 when it did not run).
    static void postLoginFailure(int outcome, int answer, int postLogin, bool sharing);
    static void fillCiphers(const QXString<char>& dataDir);

    std::shared_ptr<Core> m_core;
    IThreadMessageHandler<IUserLoggedIn> m_msgHandler{&IUserLoggedIn::onThreadMessage, this};
};
