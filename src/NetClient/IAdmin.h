// IAdmin: the client of the server interface "Security". It logs a learner in (name, password and domain, or
// a single-sign-on token), authenticates a user for a shared account, logs off, and holds what the session
// needs elsewhere: the session token, a session id, the user's description, avatar settings, login count,
// school year and the difference between the server's clock and ours. When the server cannot be reached a
// login falls back to the enciphered login cache ("login.xcf" in the cache folder), which is shared with the
// local peer group. It also serves permissions, configuration items, domains, avatar settings, the machine
// report, log uploads and a pass-through for other commands of the interface.
//
// Secrets: passwords, crypt texts and token texts never reach a log line; the requests that carry them
// ("login", "ssoLogin", "auth", "logoff", "permissions", "setAvatarInfo", "recordLog", "requestLog" and
// pass-through commands) go enciphered over the secure channel. The login cache is enciphered with keys kept
// as the settings "LoginCacheKey" and "LoginCacheLegacyKey" (Security::KeySetting), whose defaults are the
// built-in keys, so caches written before stay readable.
//
// Peers: a section sent to the group never carries "OID", "CLASSNAME" or "permissions", and carries the crypt
// text ("PASSWORD") only in the answer to a request that came enciphered from a member of our group. A
// received section never sets those three keys, and only user sections (a login key) are taken; "CONFIG."
// sections are answered, never taken.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Net/Client/IClient.h"
#include "Net/Wire/AuthToken.h"
#include "Utils/Text/QXString.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Values/SmartBody.h"
#include "Utils/Values/Uuid.h"
#include "Utils/Values/VDictionary.h"

class AConfigFile;
class ITime;
class IUserLocation;
class LocalPeerGroup;
class Request;
class XConfigFile;
namespace Security {
class ABlockCipherImpl;
}

class IAdmin : public IClient {
public:
    // The result of a login.
    enum LoginResult : int {
        loginOk = 0,
        authFailure = 1,
        dupLogin = 2,
        netFailure = 3,
        disabled = 4,
        noClass = 5,
        restricted = 6,
        invalidToken = 7,
        ssoConfig = 8,
    };
    // Configuration items: configuration section name -> its keys and values.
    using ConfigItems = std::map<QXString<char>, VDictionary>;

    static constexpr unsigned int kNobody = 0xFFFFFFFFu;
    // The largest log file sent whole, and the window kept of each part of a larger one.
    static constexpr uint64_t kMaxWholeLog = 0x300000;
    static constexpr uint64_t kLogWindow = 0x100000;

    IAdmin();
    ~IAdmin() override;

    // The process-wide instance, made on first use.
    static IAdmin* instance();
    // Network start-up: the cache folder becomes `dataDirectory` + "/cache" (made with mode 0700) and the
    // login cache "login.xcf" in it is opened (mode 0600); a cache that cannot be deciphered is deleted and
    // an empty one made. deinitialize deletes the instance, leaves the peer group and closes the cache.
    static void initialize(const char* dataDirectory);
    static void deinitialize();
    // Called by deinitialize before the instance is deleted and after: users of the instance on other threads
    // (the learner event log's background uploads) pause until it is gone, so none uses a deleted client.
    static inline void (*sm_beforeDeinitialize)() = nullptr;
    static inline void (*sm_afterDeinitialize)() = nullptr;
    // The same pause at the process's exit, where nobody may be left to finish an upload: it waits a bounded
    // time, and false leaves the instance to the system (never deleted under a user that still runs).
    static inline bool (*sm_beforeExit)() = nullptr;
    // Holds those users paused for its life: around deinitialize, and around a restart of the whole network
    // (they use the network's clients too, which the restart deletes).
    class UsersPaused {
    public:
        UsersPaused() {
            if (sm_beforeDeinitialize != nullptr)
                sm_beforeDeinitialize();
        }
        ~UsersPaused() {
            if (sm_afterDeinitialize != nullptr)
                sm_afterDeinitialize();
        }
        UsersPaused(const UsersPaused&) = delete;
        UsersPaused& operator=(const UsersPaused&) = delete;
    };
    // Reads "AppConfig"/"RequestServerCommands" (commands separated by commas or blanks).
    static void configure(const AConfigFile& config);

    // Logins; LoginResult values. The server's refusal is returned as it is; with the server unreachable the
    // name-and-password login falls back to the login cache: authFailure when the learner logged in here
    // before with another password, netFailure when nobody of that name did.
    int login(const QXString<char>& name, const QXString<char>& password, const QXString<char>& domain);
    int login(const QXString<char>& token);
    bool authenticate(const QXString<char>& name, const QXString<char>& password,
                      const QXString<char>& domain, const QXString<char>& clientText);
    void logoff();
    // Sends the login request and reads the reply into the instance; the server's result.
    int processLogin(Request& request, IUserLocation& location);

    // IException 3072 "Not logged in" when nobody is.
    AuthToken authToken() const;
    QX::Uuid sessionID() const;
    bool isLoggedIn() const;

    // Now by the server's clock; the skew (server minus local, seconds). Setting the skew logs it, hands it
    // to the log's time stamps and posts "IAdmin"/"ServerTimeSkew" with it.
    static ITime serverTime();
    // The local clock serverTime adds the skew to; tools and tests that need a fixed instant install their
    // own (null puts the system clock back).
    using LocalClock = ITime (*)();
    static void setLocalClock(LocalClock clock);
    static long serverTimeSkew();
    static void serverTimeSkew(long skew);

    // Normalises a typed user name and domain in place: "Ann.Oak.School" gives "ann" and "oak.school"; a
    // name with "@" is only trimmed.
    static void parseUser(QXString<char>& name, QXString<char>& domain);
    // Whether `section` is a login key as parseUser makes them (name, ".", domain).
    static bool isLoginKey(const QXString<char>& section);
    // The user fields back to their defaults; logged out.
    void resetDefaults();

    // The user fields.
    QXString<char> loginKey() const;
    QXString<char> description() const;
    uint32_t loginCount() const;
    QXString<char> networkAddress() const;
    int32_t schoolYear() const;
    std::vector<int32_t> avatarSettings() const;

    static const QXString<char>* GetMsgClass();
    static const QXString<char>* GetMsgCommandServerTimeSkew();
    static const QXString<char>* GetMsgCommandRecordLog();

    // The login cache. Every operation takes the class lock; with no cache open loads find nothing and saves
    // store nothing.
    static bool loadCachedInfo(const QXString<char>& section, VDictionary& out);
    static void saveCachedInfo(const QXString<char>& section, const VDictionary& dictionary);
    // Keeps the newer of the cached section and `dictionary` by "SERVER_TIME": true when `dictionary` was
    // replaced by the cached copy; otherwise `dictionary` is saved.
    static bool updateCachedInfo(const QXString<char>& section, VDictionary& dictionary);
    void saveLocalInfoToCache(bool full, const QXString<char>& name, const QXString<char>& domain,
                              const QXString<char>& password);
    bool localLogin(const QXString<char>& password);
    // What the login cache says of the current login key and the password: logged in from it, nobody of
    // that key logged in here before, or the password does not match the one kept for that learner.
    enum class LocalLogin { kLoggedIn, kUnknownHere, kWrongPassword };
    LocalLogin localLoginOutcome(const QXString<char>& password);
    static bool HasPreviousLogin();
    static bool UpdateCachedStartingPoints(const std::vector<QXString<char>>& points);
    static bool LoadCachedStartingPoints(std::vector<QXString<char>>& points);
    static void GetDomainHistory(IVariant& out);
    static void StoreDomainHistory(const QXString<char>& domain);
    static QXString<char> loginCachePath();

    // Sharing with the local peer group.
    static void startPeerShare();
    void informGroupOfLatestLogin();
    void getLatestLoginFromGroup();
    static void informGroupOfLatestConfig(const QXString<char>& section);
    static void getLatestConfigFromGroup(const QXString<char>& section);
    static bool onPeerDispatchCallback(Request& request);
    static bool onPeerIterateCallback(Request& request);

    // Permissions: checkAuth answers from the set loaded last, refreshing it from the server first unless
    // `useCached`.
    bool checkAuth(const QXString<char>& name, bool useCached);
    void cachePermissions();
    // Configuration items of `name` ("CONFIG." + name in the cache).
    static bool getConfigItems(const QXString<char>& name, ConfigItems& temporary, ConfigItems& permanent);
    bool getDomains(const QXString<char>& query, VDictionary& out);
    // Readers of those replies, at the reply's position: a false "found" empties both maps; the server time
    // stays 0 when the reply ends before it. Entries already present keep their values.
    static void readConfigItemsReply(Request& reply, bool& found, ConfigItems& temporary,
                                     ConfigItems& permanent, ITime& serverTime);
    static bool readDomainsReply(Request& reply, VDictionary& out);
    bool avatarInfo(const std::vector<int32_t>& values);
    // Every avatar value in decimal followed by one blank.
    QXString<char>& calcAvatarString(QXString<char>& out) const;
    // The machine report; the server's answer whether it wants the log.
    static bool requestLog(const QXString<char>& domain, bool flag);
    // Writes the machine report's values (after the domain) into a request.
    static void writeMachineReport(Request& request, const QXString<char>& domain, bool flag);
    // Log upload: the handle at once; the outcome arrives as "IAdmin"/"RecordLog" with that handle.
    static uint32_t recordLog(const QXString<char>& path, const QXString<char>& description,
                              const QXString<char>& domain, bool synchronous);
    static void recordLogFile(QXString<char> path, QXString<char> description, QXString<char> domain,
                              unsigned int handle);
    void recordLog_(const QXString<char>& content, const QXString<char>& description,
                    const QXString<char>& domain, unsigned int handle);
    // The log content sent for the file at `path`: whole up to kMaxWholeLog, else three
    // windows with notes of what was skipped between them. False with the error text when it cannot be read.
    static bool readLogContent(const QXString<char>& path, QXString<char>& content, QXString<char>& error);
    // Pass-through of any other command. Refused with 3075 for the commands this client sends itself, and,
    // when "AppConfig"/"RequestServerCommands" lists commands (sm_requestServerCommands), for any other.
    void RequestServer(QXString<char> command, IVariant argument, bool asynchronous,
                       QXString<char> messageClass, QXString<char> messageCommand);

    static QX::Mutex sm_classLock;
    static QXString<char> sm_cacheRootDir;
    // Set by initialize: until then sm_cacheRootDir is only the relative default, which nothing may write in
    // (it would be the working directory's).
    static std::atomic<bool> sm_cacheRootSet;
    // The root of the stores' caches and downloaded assets, kept apart from the learner data under
    // sm_cacheRootDir; empty: sm_cacheRootDir holds them too.
    static QXString<char> sm_storeCacheRootDir;
    static std::unique_ptr<XConfigFile> sm_config;
    static std::unique_ptr<Security::ABlockCipherImpl> sm_DefaultBlockCipher;
    static std::unique_ptr<Security::ABlockCipherImpl> sm_LegacyBlockCipher;
    static std::atomic<int64_t> sm_serverTimeSkew;
    static CountedPointer<LocalPeerGroup> sm_localPeerGroup;
    // Commands RequestServer may send; empty: any command but this client's own. Guarded by the class lock.
    static std::set<QXString<char>> sm_requestServerCommands;

private:
    void logoff_();
    // Reads "permissions" of the user's section into a new set.
    std::unique_ptr<std::set<QXString<char>>> permissionsFromCache();
    // The listener endpoint of this host, for the login requests.
    static Endpoint listenerEndpoint();

    static std::atomic<IAdmin*> sm_instance;

    // Guards the user fields below (the permission set is guarded by the class lock).
    mutable QX::Mutex m_fieldsLock;
    std::unique_ptr<std::set<QXString<char>>> m_permissions;
    AuthToken m_token;
    QX::Uuid m_sessionID;
    QXString<char> m_loginKey;
    QXString<char> m_description;
    uint32_t m_loginCount = 0;
    QXString<char> m_networkAddress;
    int32_t m_schoolYear = 0;
    std::vector<int32_t> m_avatarInfo;
};
