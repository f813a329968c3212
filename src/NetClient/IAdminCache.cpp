// IAdmin: the login cache and its sharing with the local peer group.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "Net/Wire/Request.h"
#include "NetClient/IAdmin.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "Utils/Crypto/Password.h"
#include "Utils/Crypto/XConfigFile.h"
#include "Utils/Files/IFile.h"
#include "Utils/Files/LocalFailure.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/ITime.h"
#include "Utils/Values/IException.h"

namespace {

// A stored crypt text to check clear texts against (Password::validate compares in constant time).
class StoredLoginPassword : public Password {
public:
    explicit StoredLoginPassword(const QXString<char>& crypt)
        : Password(QXString<char>(), crypt), m_crypt(crypt) {}
    QXString<char> cryptText() const override { return m_crypt; }

private:
    QXString<char> m_crypt;
};

// The user's identifiers and rights as the server granted them: what an offline login on another member
// needs to open the learner's session. They go to members of the group only (members are known by the
// group key's tag), never to an outside caller.
const char* const kMemberOnlyKeys[] = {"OID", "CLASSNAME", "permissions"};

// "SERVER_TIME" of a section as unsigned 32-bit seconds; 0 when missing.
uint32_t sectionServerTime(const VDictionary& section) {
    const auto it = section.find("SERVER_TIME");
    if (it == section.end() || it->second.isNull())
        return 0;
    return static_cast<uint32_t>(it->second.toITime().seconds());
}

bool isConfigSection(const QXString<char>& section) {
    return section.compare(0, 7, "CONFIG.") == 0 && section.size() > 7;
}

// The section asked for by this thread's LoginUpdateRequest, so that a member's reply naming another section
// is not taken.
thread_local QXString<char> t_askedSection;

// Writes the cache file. A file written for the first time is created with mode 0600 first, so the
// replacement keeps that mode.
void commitLoginCache() {
    if (!IAdmin::sm_config)
        return;
    const QXString<char> path = IAdmin::sm_cacheRootDir + "/login.xcf";
    if (!IFile::exists(path)) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    try {
        if (!IAdmin::sm_config->commit()) {
            // The login works on from memory; only a later login without the server needs the file.
            const LocalFailure why = LocalFailure::last(path);
            QX_LOG(AppLog::kWarning, "Net", "IAdmin", "saveCachedInfo", "Cannot write " << why.text());
            if (why.lasts())
                why.noteDrive("data folder", "This run keeps the login in memory: the learner can log in "
                                             "without the course server only once it can be written.");
        }
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "Net", "IAdmin", "saveCachedInfo", "Caught " << e);
    }
}

// A copy of a cached section for a caller: the whole section for a member, without the user's identifiers
// and rights for anyone else; the crypt text only where it travels enciphered to a member (the offline login
// check on the member compares the password against it).
VDictionary copyForPeers(const VDictionary& section, bool toMember, bool withCryptText) {
    VDictionary copy(section);
    if (!toMember)
        for (const char* key : kMemberOnlyKeys)
            copy.erase(key);
    if (!toMember || !withCryptText)
        copy.erase("PASSWORD");
    return copy;
}

// Takes a user section received from a member: only login keys, the whole section; a copy without a crypt
// text keeps the one we have.
void takeFromPeer(const QXString<char>& section, VDictionary& received) {
    if (!IAdmin::isLoginKey(section)) {
        QX_LOG(AppLog::kNote, "Net", "IAdmin", "takeFromPeer",
               "Refusing section " << section << " from a peer");
        return;
    }
    QX::MutexLock hold(IAdmin::sm_classLock);
    VDictionary cached;
    if (IAdmin::loadCachedInfo(section, cached)) {
        const auto password = received.find("PASSWORD");
        if (password == received.end() || password->second.toString().empty()) {
            const auto mine = cached.find("PASSWORD");
            if (mine != cached.end())
                received["PASSWORD"] = mine->second;
        }
    }
    IAdmin::updateCachedInfo(section, received);
}

// Sends "LoginUpdateNotify" with the cached section to every member.
void informGroupOf(const QXString<char>& section) {
    QX::MutexLock hold(IAdmin::sm_classLock);
    VDictionary cached;
    if (!IAdmin::sm_localPeerGroup || !IAdmin::loadCachedInfo(section, cached))
        return;
    Request request(IAdmin::sm_localPeerGroup->interfaceName(), "LoginUpdateNotify");
    request << section << static_cast<const VDictionary::base_type&>(copyForPeers(cached, true, false));
    IAdmin::sm_localPeerGroup->invokeToGroupMembersAsync(request);
}

} // namespace

bool IAdmin::loadCachedInfo(const QXString<char>& section, VDictionary& out) {
    QX::MutexLock hold(sm_classLock);
    if (!sm_config)
        return false;
    const VDictionary* found = sm_config->findSection(section);
    if (!found)
        return false;
    out = *found;
    return true;
}

void IAdmin::saveCachedInfo(const QXString<char>& section, const VDictionary& dictionary) {
    QX::MutexLock hold(sm_classLock);
    if (!sm_config)
        return;
    sm_config->insert(section, dictionary);
    commitLoginCache();
}

bool IAdmin::updateCachedInfo(const QXString<char>& section, VDictionary& dictionary) {
    QX::MutexLock hold(sm_classLock);
    VDictionary cached;
    if (loadCachedInfo(section, cached) && sectionServerTime(cached) > sectionServerTime(dictionary)) {
        dictionary = cached;
        return true;
    }
    saveCachedInfo(section, dictionary);
    return false;
}

void IAdmin::saveLocalInfoToCache(bool full, const QXString<char>& name, const QXString<char>& domain,
                                  const QXString<char>& password) {
    QX::MutexLock hold(sm_classLock);
    StoreDomainHistory(domain);
    const QXString<char> key = loginKey();
    VDictionary section;
    loadCachedInfo(key, section);
    const QXString<char> old = section["PASSWORD"].toString();
    section["LOGIN_ID"] = IVariant(name);
    section["DOMAIN"] = IVariant(domain);
    section["PASSWORD"] = IVariant(Password(password, old).cryptText());
    {
        QX::MutexLock fields(m_fieldsLock);
        section["OID"] = IVariant(static_cast<unsigned int>(m_token.user));
        section["CLASSNAME"] = IVariant(m_token.token);
        section["SCHOOL_YEAR"] = IVariant(static_cast<int32_t>(m_schoolYear));
        if (full) {
            section["DESCRIPTION"] = IVariant(m_description);
            section["LOGIN_COUNT"] = IVariant(static_cast<unsigned int>(m_loginCount));
        }
    }
    if (full) {
        section["SERVER_TIME"] = IVariant(serverTime());
        QXString<char> avatar;
        section["AvatarInfo"] = IVariant(calcAvatarString(avatar));
    }
    saveCachedInfo(key, section);
}

bool IAdmin::localLogin(const QXString<char>& password) {
    return localLoginOutcome(password) == LocalLogin::kLoggedIn;
}

IAdmin::LocalLogin IAdmin::localLoginOutcome(const QXString<char>& password) {
    getLatestLoginFromGroup();
    QX::MutexLock hold(sm_classLock);
    VDictionary section;
    if (!loadCachedInfo(loginKey(), section))
        return LocalLogin::kUnknownHere;
    const QXString<char> stored = section["PASSWORD"].toString();
    if (stored.empty())
        return LocalLogin::kUnknownHere;
    if (!StoredLoginPassword(stored).validate(password))
        return LocalLogin::kWrongPassword;

    QXString<char> avatarText = section["AvatarInfo"].toString();
    if (avatarText.empty())
        avatarText = "0 0 0 0 0 0 0 120";
    std::vector<int32_t> avatar;
    for (size_t start = avatarText.find_first_not_of(' '); start != QXString<char>::npos;) {
        const size_t end = avatarText.find(' ', start);
        const QXString<char> piece =
            avatarText.substr(start, end == QXString<char>::npos ? QXString<char>::npos : end - start);
        avatar.push_back(static_cast<int32_t>(std::strtol(piece.c_str(), nullptr, 10)));
        start = end == QXString<char>::npos ? end : avatarText.find_first_not_of(' ', end);
    }
    QX::Uuid session;
    session.generate();
    QX::MutexLock fields(m_fieldsLock);
    m_description = section["DESCRIPTION"].toString();
    m_loginCount = static_cast<uint32_t>(section["LOGIN_COUNT"].toInt32());
    m_token.token = section["CLASSNAME"].toString();
    m_token.user = static_cast<unsigned int>(section["OID"].toInt32());
    m_sessionID = session;
    if (!section["SCHOOL_YEAR"].isNull())
        m_schoolYear = section["SCHOOL_YEAR"].toInt32();
    m_avatarInfo = std::move(avatar);
    return LocalLogin::kLoggedIn;
}

bool IAdmin::HasPreviousLogin() {
    QX::MutexLock hold(sm_classLock);
    return sm_config && sm_config->keyExists("CachedStartingPoints", "data");
}

bool IAdmin::UpdateCachedStartingPoints(unsigned int user, const std::vector<QXString<char>>& points) {
    QX::MutexLock hold(sm_classLock);
    if (!sm_config)
        return false;
    IVariant::VArray array;
    array.reserve(points.size());
    for (const QXString<char>& point : points)
        array.emplace_back(point);
    const QXString<char> key(std::to_string(user));
    for (const QXString<char>& name : {QXString<char>("data"), key}) {
        sm_config->erase("CachedStartingPoints", name);
        sm_config->insert("CachedStartingPoints", name, IVariant(array));
    }
    return true;
}

bool IAdmin::LoadCachedStartingPoints(unsigned int user, std::vector<QXString<char>>& points) {
    QX::MutexLock hold(sm_classLock);
    if (!sm_config)
        return false;
    // Only the learner's own: "data" may be another learner's.
    const std::string key = std::to_string(user);
    const IVariant value = sm_config->findValue("CachedStartingPoints", key.c_str(), IVariant(), false);
    if (value.type() != IVariant::kArray)
        return false;
    for (const IVariant& element : value.toVArray())
        points.push_back(element.toString());
    return true;
}

void IAdmin::GetDomainHistory(IVariant& out) {
    QX::MutexLock hold(sm_classLock);
    VDictionary history;
    if (loadCachedInfo("HISTORY", history)) {
        const auto it = history.find("DOMAINS");
        if (it != history.end() && !it->second.isNull()) {
            out = it->second;
            return;
        }
    }
    out = IVariant(VDictionary());
}

void IAdmin::StoreDomainHistory(const QXString<char>& domain) {
    QX::MutexLock hold(sm_classLock);
    if (!sm_config)
        return;
    VDictionary history;
    loadCachedInfo("HISTORY", history);
    IVariant& domains = history["DOMAINS"];
    if (domains.type() != IVariant::kDictionary)
        domains = IVariant(VDictionary());
    CountedPointer<VDictionary> entries = domains.toVDictionary();
    (*entries)[domain] = IVariant(domain);
    saveCachedInfo("HISTORY", history);
}

void IAdmin::startPeerShare() {
    QX::MutexLock hold(sm_classLock);
    if (sm_localPeerGroup)
        return;
    const QXString<char> name = LocalPeerGroup::getGroupName();
    if (name.empty())
        return;
    CountedPointer<LocalPeerGroup> group = LocalPeerGroup::findOrCreate(name);
    if (!group)
        return;
    sm_localPeerGroup = group;
    group->RegisterHandler("LoginUpdateRequest", &IAdmin::onPeerDispatchCallback);
    group->RegisterHandler("LoginUpdateNotify", &IAdmin::onPeerDispatchCallback);
    group->AddRef();
}

void IAdmin::informGroupOfLatestLogin() {
    informGroupOf(loginKey());
}

void IAdmin::informGroupOfLatestConfig(const QXString<char>& section) {
    informGroupOf(section);
}

void IAdmin::getLatestLoginFromGroup() {
    const QXString<char> section = loginKey();
    CountedPointer<LocalPeerGroup> group;
    uint32_t time = 0;
    {
        QX::MutexLock hold(sm_classLock);
        group = sm_localPeerGroup;
        if (!group)
            return;
        VDictionary cached;
        // A copy without a crypt text (received in a notice) cannot log anyone in: ask as if we had none.
        if (loadCachedInfo(section, cached) && !cached["PASSWORD"].toString().empty())
            time = sectionServerTime(cached);
    }
    Request request(group->interfaceName(), "LoginUpdateRequest");
    request.secure(true); // members answer with the crypt text only to an enciphered request
    request << section << ITime(time);
    t_askedSection = section;
    try {
        group->invokeToGroupMembers(request, &IAdmin::onPeerIterateCallback);
    } catch (...) {
        t_askedSection.clear();
        throw;
    }
    t_askedSection.clear();
}

void IAdmin::getLatestConfigFromGroup(const QXString<char>&) {
    // Configuration items are never taken from a peer (they come from the server alone), so a newer copy
    // would not be used: nothing is asked.
}

bool IAdmin::onPeerIterateCallback(Request& request) {
    bool newer = false;
    request >> newer;
    if (!newer)
        return false;
    QXString<char> section;
    VDictionary received;
    request >> section >> static_cast<VDictionary::base_type&>(received);
    if (section != t_askedSection) {
        QX_LOG(AppLog::kNote, "Net", "IAdmin", "onPeerIterateCallback",
               "Refusing section " << section << " from a peer: not the one asked for");
        return false;
    }
    takeFromPeer(section, received);
    return false;
}

bool IAdmin::onPeerDispatchCallback(Request& request) {
    const Endpoint sender = request.address();
    QX_LOG(AppLog::kDebug, "Net", "IAdmin", "onPeerDispatchCallback",
           "Received " << request.interfaceName() << "::" << request.command() << " from " << sender.host
                       << ": " << static_cast<unsigned>(sender.port));
    CountedPointer<LocalPeerGroup> group;
    {
        QX::MutexLock hold(sm_classLock);
        group = sm_localPeerGroup;
    }
    // A member calls from its host and a port of its own (never its listener's): membership is by host.
    const bool fromMember = group && group->isMemberHost(sender);
    if (request.command() == "LoginUpdateRequest") {
        QXString<char> section;
        ITime asked(0);
        request >> section >> asked;
        request.reset();
        VDictionary cached;
        const bool shared = isLoginKey(section) || isConfigSection(section);
        if (shared && loadCachedInfo(section, cached) &&
            asked.seconds() < static_cast<int64_t>(sectionServerTime(cached))) {
            request << true << section
                    << static_cast<const VDictionary::base_type&>(
                           copyForPeers(cached, fromMember, request.secure()));
        } else {
            request << false;
        }
        return true;
    }
    if (request.command() == "LoginUpdateNotify") {
        QXString<char> section;
        VDictionary received;
        request >> section >> static_cast<VDictionary::base_type&>(received);
        if (!fromMember) {
            QX_LOG(AppLog::kNote, "Net", "IAdmin", "onPeerDispatchCallback",
                   "Refusing a login notice from " << sender.host << ", not a member of the group");
            return true;
        }
        takeFromPeer(section, received);
        return true;
    }
    return false;
}
