// The exchange of asset projects through the local peer group: the handler of the four project commands
// (IAssetProject::onPeerDispatchCallback) and the group-backed AssetProjectPeers that sends them. Every
// request is signed with the group's tag (requests without a valid tag never reach the handler), and the
// handler answers or stores only for members of the group. Data from peers is stored only when it is
// consistent: its crc is the CRC-32 of its bytes, its dependencies are at most 65,536 ascending oids, and its
// name is 1 to 1024 bytes without control characters.
#include <algorithm>
#include <list>
#include <map>
#include <memory>

#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Endpoint.h"
#include "Net/Wire/Request.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "Res/Assets/KeyedRawData.h"
#include "Res/Projects/AssetProjectPeers.h"
#include "Res/Projects/IAssetProject.h"
#include "Utils/Crypto/Crc32Storage.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace {

constexpr uint32_t kMaxPeerDependencies = 65536;
constexpr size_t kMaxPeerProjectName = 1024;
// Reply time-out of the two-way project requests, in seconds.
constexpr int kProjectRequestTimeout = 10;
// IException codes of a member that does not serve the interface or the command.
constexpr int kNoSuchInterface = 3074;
constexpr int kNoSuchCommand = 3075;

// The names registered on joining, unregistered on leaving and accepted by the handler. The
// handler compares the first three and treats whatever is left as ProjectUpdateRootNotify, so a
// name added here needs its own branch there.
const char* const kProjectCommands[] = {"ProjectUpdateNotify", "ProjectUpdateRequest",
                                        "ProjectUpdateRootRequest", "ProjectUpdateRootNotify"};

// One project as a peer sends it.
struct PeerProject {
    // Holds the project's oid, crc and version; the name travels beside it, as the key of the
    // reply map or as a separate argument.
    RawDataValidator validator;
    ByteString data;
    OidSet dependencies;
};

uint32_t projectPeerCrc(const ByteString& bytes) {
    Crc32Storage crc(false);
    if (!bytes.empty())
        crc.Write(bytes.data(), static_cast<unsigned>(bytes.size()));
    return crc.crc32();
}

bool projectPeerNameValid(const QXString<char>& name) {
    const std::string text(name);
    if (text.empty() || text.size() > kMaxPeerProjectName)
        return false;
    // The cast to unsigned char matters: where char is signed, bytes from 0x80 up, as in UTF-8
    // names, would be negative and be taken for control characters. "/" passes, a name holding a
    // tab (0x09) does not.
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// A dependency vector: a count (checked against the bytes left and the limit) and that many untagged oids in
// ascending order. False, with the request left unusable, for anything else.
bool readProjectPeerDependencies(Request& r, OidSet& out) {
    const uint32_t count = r.readCount(Request::kVector, 4);
    // Checked before the loop, so an oversized count costs no reading or inserting.
    if (count > kMaxPeerDependencies)
        return false;
    Request::SequenceScope inside(r);
    uint32_t previous = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t oid = 0;
        r >> oid;
        // Equal neighbours are refused too: 3, 7, 7 fails at the third oid. The test on i lets the
        // first oid be anything, since 0 would otherwise fail against the initial previous of 0.
        if (i > 0 && oid <= previous)
            return false;
        previous = oid;
        out.insert(oid);
    }
    return true;
}

void writeProjectPeerDependencies(Request& r, const OidSet& dependencies) {
    // The set is written in its own iteration order, which is ascending, as
    // readProjectPeerDependencies demands.
    r << static_cast<const std::set<unsigned int>&>(dependencies);
}

// Whether data received for a project may be stored.
bool projectPeerDataConsistent(const QXString<char>& name, const PeerProject& project) {
    // Oid 0 is refused because it names no project; in requests it only stands for "your root".
    // The crc is computed anew from the received bytes and must match the one sent with them.
    return projectPeerNameValid(name) && project.validator.m_oid != 0 &&
           project.validator.m_crc == projectPeerCrc(project.data);
}

// The keyed data of one reply entry; false when its dependencies are malformed.
bool readProjectPeerEntry(Request& r, PeerProject& out) {
    // Validator, data, dependencies: the same order in which the ProjectUpdateRequest branch of
    // the handler writes an entry. Change both together.
    r >> out.validator >> out.data;
    return readProjectPeerDependencies(r, out.dependencies);
}

// Root oids are sent along with this location and compared only between members that have the same
// one, because an oid from another name server says nothing about the local root.
Endpoint projectPeerNameServer() {
    Endpoint ns;
    NetApp::getNSLocation(ns);
    return ns;
}

// Stores a project a peer sent, when it is consistent; whether the store took it.
bool storeProjectFromPeer(AAssetProjectStore& store, const QXString<char>& name, PeerProject& project,
                          const char* function) {
    if (!projectPeerDataConsistent(name, project)) {
        QX_LOG(AppLog::kNote, "Res", "IAssetProject", function,
               "Refusing project " << project.validator.m_oid << " from a peer: inconsistent data");
        return false;
    }
    MemStorage data(project.data, false);
    // The version check is left to the store, so a consistent but older project is not written
    // over a newer one.
    return store.updateProj(project.validator.m_oid, name, project.validator.m_crc,
                            project.validator.m_version, data, project.dependencies);
}

// The group-backed exchange.
class LocalGroupAssetProjectPeers : public AssetProjectPeers {
public:
    bool joinGroup() override {
        const QXString<char> name = LocalPeerGroup::getGroupName();
        // No group name means the exchange is switched off, and the caller learns it from the
        // false result.
        if (name.empty())
            return false;
        CountedPointer<LocalPeerGroup> group = LocalPeerGroup::findOrCreate(name);
        if (!group)
            return false;
        for (const char* command : kProjectCommands)
            group->RegisterHandler(command, &IAssetProject::onPeerDispatchCallback);
        // An extra reference, taken by hand on top of the counted pointers and given back by the
        // Release in leaveGroup. The two calls must stay paired.
        group->AddRef();
        // Published only after the handlers are registered. Until this line the other methods find
        // no group and return without sending.
        IAssetProject::localPeerGroup(group);
        return true;
    }
    void leaveGroup() override {
        CountedPointer<LocalPeerGroup> group = IAssetProject::localPeerGroup();
        if (!group)
            return;
        // Cleared before the handlers are unregistered, so a command that still arrives finds no
        // group and is refused. The local pointer keeps the group alive for the calls below.
        IAssetProject::localPeerGroup(CountedPointer<LocalPeerGroup>());
        for (const char* command : kProjectCommands)
            group->UnRegisterHandler(command);
        // Gives back the reference that joinGroup added.
        group->Release();
    }
    void getLatestProjectsFromGroup(const OidSet& oids) override;
    void getNewRootProjOidFromGroup(uint32_t& oid) override;
    void informGroupOfNewProj(uint32_t oid, const QXString<char>& name, uint32_t crc, uint32_t version,
                              MemStorage& data, const OidSet& dependencies) override {
        CountedPointer<LocalPeerGroup> group = IAssetProject::localPeerGroup();
        if (!group)
            return;
        Request r(group->interfaceName(), "ProjectUpdateNotify");
        // The handler's ProjectUpdateNotify branch reads these values in the same order, with the
        // dependencies last.
        r << oid << name << crc << version << data.m_buffer;
        writeProjectPeerDependencies(r, dependencies);
        group->invokeToGroupMembersAsync(r);
    }
    void informGroupOfNewRootProjOid(uint32_t oid) override {
        CountedPointer<LocalPeerGroup> group = IAssetProject::localPeerGroup();
        if (!group)
            return;
        Request r(group->interfaceName(), "ProjectUpdateRootNotify");
        // The name server goes with the oid so that members working against another one can ignore
        // the news.
        r << oid << projectPeerNameServer();
        group->invokeToGroupMembersAsync(r);
    }
};

// A signed two-way project request to one member, sent on `connection`.
std::unique_ptr<Request> projectPeerRequest(LocalPeerGroup& group, const char* command) {
    auto r = std::make_unique<Request>(group.interfaceName(), command);
    // The placeholder goes in before the arguments. Callers then write their arguments, and
    // sendProjectPeerRequest signs the request only when it is complete, so nothing may be added
    // after that call.
    PeerGroup::writeTagPlaceholder(*r);
    return r;
}

void sendProjectPeerRequest(Request& r, Connection* connection, const Endpoint& to, const char* function) {
    // The exception is caught in the callers' member loops, where it counts as a failure of that
    // one member.
    if (!PeerGroup::sign(r))
        throw IException(static_cast<IException::Code>(4), "No group key: the request cannot be signed");
    r.timeout(kProjectRequestTimeout);
    if (ConnectionManager::sm_trace)
        QX_LOG(AppLog::kDebug, "Res", "IAssetProject", function,
               "Invoking " << r.interfaceName() << "::" << r.command() << " to " << to.host << ": "
                           << to.port);
    r.invoke(connection, true, true);
}

CountedPointer<Connection> projectPeerConnection(LocalPeerGroup& group, const Endpoint& to) {
    ConnectionManager* manager = ConnectionManager::instance();
    // Callers treat a null connection like an invalid one: the member is skipped and counted as
    // failed.
    if (!manager)
        return CountedPointer<Connection>();
    (void)group;
    return manager->connection(to, true, LocalPeerGroup::getDefaultTimeout());
}

void syncProjectPeers(LocalPeerGroup& group, const char* function) {
    try {
        group.sync();
    } catch (const IException& e) {
        // A failed sync is only logged, so the project exchange that called it still ends
        // normally.
        QX_LOG(AppLog::kWarning, "Res", "IAssetProject", function, "In sync: Caught " << e);
    }
}

// Asks one member after another and stores what each delivers before asking the next. A member
// that cannot be reached or throws does not stop the loop.
void LocalGroupAssetProjectPeers::getLatestProjectsFromGroup(const OidSet& oids) {
    CountedPointer<LocalPeerGroup> group = IAssetProject::localPeerGroup();
    SmartPointer<AAssetProjectStore> store = IAssetProject::store();
    if (!group || !store)
        return;
    std::list<RawDataValidator> validators;
    for (uint32_t oid : oids) {
        QXString<char> name;
        uint32_t crc = 0, version = 0;
        OidSet none;
        // A failed load may still have filled in part of the record. Setting both numbers to 0
        // makes a member's copy of any version from 1 up count as newer, so an incomplete project
        // is fetched again.
        if (!store->loadProjInfo(oid, name, crc, version, none, true))
            crc = version = 0;
        // An oid of 0 is sent on as it is; the member's handler replaces it with its own root oid.
        validators.emplace_back(oid, crc, version);
    }
    std::list<Endpoint> members;
    group->getGroupMembersToIterate(members);
    bool failed = false;
    for (const Endpoint& member : members) {
        if (!group->isAPeer(member))
            continue;
        try {
            CountedPointer<Connection> connection = projectPeerConnection(*group, member);
            if (!connection || !connection->valid()) {
                failed = true;
                continue;
            }
            std::unique_ptr<Request> r = projectPeerRequest(*group, "ProjectUpdateRequest");
            *r << validators;
            sendProjectPeerRequest(*r, connection.get(), member, "getLatestProjectFromGroup");
            bool newer = false;
            *r >> newer;
            // The reply starts with this flag, and the map follows only when it is true. A refusal
            // by a member that does not count us in its group is also a single false.
            if (!newer)
                continue;
            // The map of name to keyed data; an entry whose name came before is dropped.
            std::map<QXString<char>, PeerProject> received;
            const uint32_t count = r->readCount(Request::kMap, 20);
            bool malformed = false;
            for (uint32_t i = 0; i < count && !malformed; ++i) {
                QXString<char> name;
                PeerProject project;
                *r >> name;
                if (!readProjectPeerEntry(*r, project)) {
                    // After a bad dependency list the start of the next entry is unknown, so
                    // reading stops here.
                    malformed = true;
                    break;
                }
                received.emplace(name, std::move(project));
            }
            // The entries are gathered first and stored only after the whole reply has been read,
            // so one malformed entry drops the good ones before it as well. The member is not
            // marked as failed, since the connection itself worked.
            if (malformed) {
                QX_LOG(AppLog::kNote, "Res", "IAssetProject", "getLatestProjectFromGroup",
                       "Refusing the reply of " << member.host << " (" << member.port
                                                << "): malformed dependencies");
                continue;
            }
            for (auto& [name, project] : received) {
                if (!storeProjectFromPeer(*store, name, project, "getLatestProjectFromGroup"))
                    continue;
                // Brings the request for the next members up to date. If we hold version 3 and the
                // first member delivers 7, the second is asked with 7 and answers only from 8 up.
                // The entry for oid 0 is found by the name "/" and from then on carries the real
                // root oid.
                for (RawDataValidator& v : validators)
                    if (v.m_oid == project.validator.m_oid || (name == "/" && v.m_oid == 0)) {
                        v = project.validator;
                        break;
                    }
            }
        } catch (const IException& e) {
            QX_LOG(AppLog::kWarning, "Res", "IAssetProject", "getLatestProjectFromGroup",
                   "Caught " << e << ", while trying to send to " << member.host << " (" << member.port
                             << ")");
            failed = true;
        }
    }
    // One sync after the loop is enough, however many members failed.
    if (failed)
        syncProjectPeers(*group, "getLatestProjectFromGroup");
}

// Only finds the oid and hands it back; nothing is stored here. Without a group the caller's value
// is left untouched.
void LocalGroupAssetProjectPeers::getNewRootProjOidFromGroup(uint32_t& oid) {
    CountedPointer<LocalPeerGroup> group = IAssetProject::localPeerGroup();
    if (!group)
        return;
    const Endpoint nameServer = projectPeerNameServer();
    uint32_t stored = 0;
    if (SmartPointer<AAssetProjectStore> store = IAssetProject::store(); store)
        store->loadProjOid("/", stored);
    // With a group, the search starts from the stored root, or 0 when there is none, and the value
    // passed in is overwritten.
    oid = stored;
    std::list<Endpoint> members;
    group->getGroupMembersToIterate(members);
    bool failed = false;
    for (const Endpoint& member : members) {
        if (!group->isAPeer(member))
            continue;
        try {
            CountedPointer<Connection> connection = projectPeerConnection(*group, member);
            if (!connection || !connection->valid()) {
                failed = true;
                continue;
            }
            std::unique_ptr<Request> r = projectPeerRequest(*group, "ProjectUpdateRootRequest");
            *r << stored << nameServer;
            sendProjectPeerRequest(*r, connection.get(), member, "getNewRootProjOidFromGroup");
            // True means only that the member's root differs from ours. It may be lower, hence the
            // comparison below.
            bool newer = false;
            *r >> newer;
            if (!newer)
                continue;
            uint32_t theirs = 0;
            *r >> theirs;
            // Keeps the greatest oid: with 40 stored and members answering 38 and 45, the result
            // is 45.
            if (theirs > oid)
                oid = theirs;
        } catch (const IException& e) {
            // A member that does not serve this interface or command is passed over without
            // counting as failed, so it does not cause a sync.
            if (e.code() == kNoSuchInterface || e.code() == kNoSuchCommand)
                continue;
            QX_LOG(AppLog::kWarning, "Res", "IAssetProject", "getNewRootProjOidFromGroup",
                   "Caught " << e << ", while trying to send to " << member.host << " (" << member.port
                             << ")");
            failed = true;
        } catch (...) {
            QX_LOG(AppLog::kWarning, "Res", "IAssetProject", "getNewRootProjOidFromGroup",
                   "Caught unknown exception, while trying to send to " << member.host << " (" << member.port
                                                                        << ")");
            failed = true;
        }
    }
    if (failed)
        syncProjectPeers(*group, "getNewRootProjOidFromGroup");
}

// Being static inside a function, the mutex and the group pointer below are built on first use,
// whatever the order in which other globals are initialised.
QX::Mutex& assetProjectGroupLock() {
    static QX::Mutex lock;
    return lock;
}
CountedPointer<LocalPeerGroup>& assetProjectGroup() {
    static CountedPointer<LocalPeerGroup> group;
    return group;
}

} // namespace

CountedPointer<LocalPeerGroup> IAssetProject::localPeerGroup() {
    QX::MutexLock hold(assetProjectGroupLock());
    // Returns a counted copy made under the lock. The caller's group therefore stays alive even if
    // leaveGroup clears the shared pointer a moment later.
    return assetProjectGroup();
}

void IAssetProject::localPeerGroup(const CountedPointer<LocalPeerGroup>& group) {
    QX::MutexLock hold(assetProjectGroupLock());
    assetProjectGroup() = group;
}

AssetProjectPeers& AssetProjectPeers::localGroup() {
    static LocalGroupAssetProjectPeers exchange;
    return exchange;
}

// Returns false only for a command not in kProjectCommands; a refused or ignored one still counts
// as handled. The request object also serves as the reply, so each branch reads its arguments,
// then resets it, then writes the answer.
bool IAssetProject::onPeerDispatchCallback(Request& r) {
    const QXString<char> command = r.command();
    if (ConnectionManager::sm_trace)
        QX_LOG(AppLog::kDebug, "Res", "IAssetProject", "onPeerDispatchCallback",
               "Received " << r.interfaceName() << "::" << command << " from " << r.address().host << ": "
                           << r.address().port);
    if (std::find_if(std::begin(kProjectCommands), std::end(kProjectCommands),
                     [&](const char* c) { return command == c; }) == std::end(kProjectCommands))
        return false;
    // Only members of the group are answered or heard.
    CountedPointer<LocalPeerGroup> group = localPeerGroup();
    if (!group || !group->isMemberHost(r.address())) {
        QX_LOG(AppLog::kNote, "Res", "IAssetProject", "onPeerDispatchCallback",
               "Refusing " << command << " from " << r.address().host << ": not a member of the group");
        r.reset();
        // Both request commands read a leading bool, so the asker takes this as "nothing newer"
        // and goes on to its next member.
        r << false;
        return true;
    }
    // May be null. Each branch below tests it before use and then stores nothing or answers that
    // it has nothing.
    SmartPointer<AAssetProjectStore> cache = store();
    if (command == "ProjectUpdateNotify") {
        uint32_t oid = 0;
        QXString<char> name;
        PeerProject project;
        r >> oid >> name >> project.validator.m_crc >> project.validator.m_version >> project.data;
        project.validator.m_oid = oid;
        // Must come before the reset, which gives up the unread arguments. A malformed list drops
        // the project without an answer to the sender.
        const bool wellFormed = readProjectPeerDependencies(r, project.dependencies);
        r.reset();
        if (wellFormed && cache)
            storeProjectFromPeer(*cache, name, project, "onPeerDispatchCallback");
        return true;
    }
    if (command == "ProjectUpdateRequest") {
        std::list<RawDataValidator> validators;
        r >> validators;
        r.reset();
        std::map<QXString<char>, PeerProject> reply;
        for (const RawDataValidator& v : validators) {
            if (!cache)
                break;
            uint32_t oid = v.m_oid;
            // Oid 0 asks for the root project, whose oid the asker may not know. It is skipped
            // when this member has no root either.
            if (oid == 0 && (!cache->loadProjOid("/", oid) || oid == 0))
                continue;
            QXString<char> name;
            uint32_t crc = 0, version = 0;
            OidSet none;
            // The record alone settles most cases without reading data: a member holding version 5
            // passes over an asker that has 5 or 6 and goes on for one that has 4.
            if (!cache->loadProjInfo(oid, name, crc, version, none, true) || version <= v.m_version)
                continue;
            PeerProject entry;
            MemStorage data(true);
            // This second read fills name, crc and version again, so the version is compared once
            // more in case the stored project changed in between. The reply is built from this
            // read alone, which keeps its numbers and data together.
            if (cache->loadProj(oid, name, crc, version, data, entry.dependencies) && version > v.m_version) {
                entry.validator = RawDataValidator(oid, crc, version);
                entry.data = data.m_buffer;
                // Keyed by name, so a request listing both 0 and the root's real oid gets a single
                // entry.
                reply[name] = std::move(entry);
            }
        }
        // The flag, then the map only when there is something in it: the layout
        // getLatestProjectsFromGroup reads.
        r << !reply.empty();
        if (!reply.empty()) {
            r.writeCount(Request::kMap, reply.size());
            for (const auto& [name, entry] : reply) {
                r << name << entry.validator << entry.data;
                writeProjectPeerDependencies(r, entry.dependencies);
            }
        }
        return true;
    }
    if (command == "ProjectUpdateRootRequest") {
        uint32_t theirs = 0;
        Endpoint location;
        r >> theirs >> location;
        r.reset();
        uint32_t ours = 0;
        // The order of the tests matters, as loadProjOid fills in ours before it is compared. The
        // answer is sent for a lower oid too: with ours 12 and theirs 15 the reply is 12, and the
        // asker's maximum discards it.
        const bool answer = location == projectPeerNameServer() && cache && cache->loadProjOid("/", ours) &&
                            ours != 0 && ours != theirs;
        r << answer;
        if (answer)
            r << ours;
        return true;
    }
    // "ProjectUpdateRootNotify"
    uint32_t oid = 0;
    Endpoint location;
    r >> oid >> location;
    r.reset();
    // Oid 0 is no root, and news from a member on another name server does not concern this store.
    if (location != projectPeerNameServer() || !cache || oid == 0)
        return true;
    uint32_t stored = 0;
    cache->loadProjOid("/", stored);
    if (stored == oid)
        return true;
    // A root is stored and already loaded, so the registry is emptied, which also sets its
    // re-check flag, and the project lists are checked anew. The oid from the message is not
    // stored on this path.
    if (stored != 0 && IsLoaded("/")) {
        {
            // Held for the clear alone; the inner block ends so that checkForNewProjectLists runs
            // with this lock released.
            QX::MutexLock hold(sm_projectMutex);
            sm_assetProjectData.clear();
        }
        checkForNewProjectLists();
        return true;
    }
    // The new root is recorded by name (its record incomplete, so its data is fetched before use): an empty
    // record of version 0 would be refused by the store and the news lost.
    cache->updateProjOid("/", oid);
    return true;
}
