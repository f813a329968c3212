/*
 * Fetches missing assets from the other members of a peer group and lets those members download
 * from this installation. Transfers and revision queries go through an inner ASNet, which is
 * pointed at one member after another; the peer group supplies the members and the publisher's
 * digests decide what may be taken from them. Serving runs through the shared "Download" service,
 * where the constructor installs a membership check and a listener that the destructor takes away
 * again. A member that fails is logged and passed over, and the group is resynchronised once after
 * the loop.
 */
#include "Res/Remote/ASPeer.h"

#include <chrono>
#include <exception>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "Net/Transport/ConnectionManager.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "Res/Download/Download_i.h"
#include "Res/Integrity/ContentDigests.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Remote/ASNet.h"
#include "Res/Stores/AssetGroup.h"
#include "Res/Stores/AssetStoreChain.h"
#include "Res/Stores/LocalStore.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"

#define PEER_LOG(level, function, text) QX_LOG(level, "Download", "ASPeer", function, text)

namespace {

// Returns null when nothing is registered under "Download" or when what is registered is not a
// Download_i, so callers have to test the result.
CountedPointer<Download_i> asPeerRegisteredService() {
    CountedPointer<Download_i> service;
    CountedPointer<Interface> found = ConnectionManager::findInterface("Download");
    if (auto* existing = dynamic_cast<Download_i*>(found.get()))
        service = existing; // takes a reference of its own
    return service;
}

// Logs and swallows what a resynchronisation raises.
void asPeerSync(LocalPeerGroup& group) {
    try {
        group.sync();
    } catch (const IException& e) {
        PEER_LOG(AppLog::kWarning, "sync", "Sync threw " << e.toString());
    } catch (...) {
        PEER_LOG(AppLog::kError, "sync", "Sync threw unknown exception!");
    }
}

// The groups of the live peer stores, for waitForGroupsToForm.
std::mutex& asPeerGroupsLock() {
    static std::mutex lock;
    return lock;
}
// Keyed by store, so two stores that share a group have an entry each. The constructor adds the
// entry and the destructor erases it, both under asPeerGroupsLock.
std::map<const ASPeer*, CountedPointer<LocalPeerGroup>>& asPeerGroups() {
    static std::map<const ASPeer*, CountedPointer<LocalPeerGroup>> groups;
    return groups;
}

} // namespace

// Returns true as soon as one of the groups that were waiting at the start has left that role, not
// when all have. It returns false at once if none was waiting, and also on timeout or when
// keepWaiting declines. Stores created during the wait are not considered.
bool ASPeer::waitForGroupsToForm(int seconds, const std::function<bool(int secondsLeft)>& keepWaiting) {
    // Copies counted pointers under the lock, so the polling below runs without it and the groups
    // outlive a store that is destroyed meanwhile.
    const auto waiting = [] {
        std::vector<CountedPointer<LocalPeerGroup>> found;
        std::lock_guard<std::mutex> hold(asPeerGroupsLock());
        for (const auto& [store, group] : asPeerGroups())
            if (group->role() == PeerGroup::waiting)
                found.push_back(group);
        return found;
    };
    const std::vector<CountedPointer<LocalPeerGroup>> before = waiting();
    if (before.empty())
        return false;
    PEER_LOG(AppLog::kInfo, "waitForGroupsToForm",
             "Waiting up to " << seconds << " s for the peer group to form");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        bool joined = false;
        for (const CountedPointer<LocalPeerGroup>& group : before)
            joined = joined || group->role() != PeerGroup::waiting;
        if (joined) {
            PEER_LOG(AppLog::kInfo, "waitForGroupsToForm", "The peer group has formed");
            return true;
        }
        // The roles are tested before the deadline, so even a wait of 0 seconds checks them once
        // more.
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        // Rounded up, so the callback never sees 0: with 9.8 s left it gets 10, with 0.2 s left it
        // gets 1. At one poll per 200 ms it is called several times with the same number.
        const int left = int(std::chrono::ceil<std::chrono::seconds>(deadline - now).count());
        if (keepWaiting && !keepWaiting(left)) {
            PEER_LOG(AppLog::kInfo, "waitForGroupsToForm", "The wait for the peer group was given up");
            return false;
        }
        // Bounds how late a formed group or a refusal by keepWaiting is noticed.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    PEER_LOG(AppLog::kInfo, "waitForGroupsToForm", "The peer group did not form in " << seconds << " s");
    return false;
}

ASPeer::ASPeer(const QXString<char>& localStore, const QXString<char>& groupKey,
               const QXString<char>& peerKey)
    : m_groupKey(groupKey), m_peerKey(peerKey.empty() ? groupKey : peerKey), m_localStore(localStore) {
    AssetStoreProxy::runtimeVersion(0xFFFFFFFF);
    AssetStoreProxy::allowRuntimeVersionChanges(false);
    m_net = CountedPointer<ASNet>(new ASNet(m_localStore, QXString<char>()));
    m_net->m_searchPath = m_peerKey;

    // The service is shared: a store that finds one registered adds its listener to it, and
    // creating, registering and sizing the pool are left to the first.
    CountedPointer<Download_i> service = asPeerRegisteredService();
    if (!service) {
        service = CountedPointer<Download_i>(new Download_i("Download"));
        SmartBody::dupl(service.get());
        ConnectionManager::addInterface(service.get());
        Download_i::poolSize(1, 1);
    }
    service->AddListener(Download_i::PeerRequestMsg::PeerRequestReason(), &m_listener, false);

    // Without a group the store still exists but stays disabled: isStoreEnabled, preLoad, dir and
    // OnNotify each test m_peerGroup.
    m_peerGroup = LocalPeerGroup::findOrCreate(m_groupKey);
    if (m_peerGroup) {
        m_peerGroup->AddRef();
        {
            std::lock_guard<std::mutex> hold(asPeerGroupsLock());
            asPeerGroups()[this] = m_peerGroup;
        }
        // Peers are served this installation's files only while their address is a member's.
        CountedPointer<LocalPeerGroup> group = m_peerGroup;
        service->guardSearchPath(m_peerKey,
                                 [group](const Endpoint& from) { return group->isMemberHost(from); });
    }
}

ASPeer::~ASPeer() {
    // The map entry goes first, so waitForGroupsToForm cannot pick up the group through a store
    // that is going away. This Release pairs with the AddRef in the constructor.
    if (m_peerGroup) {
        {
            std::lock_guard<std::mutex> hold(asPeerGroupsLock());
            asPeerGroups().erase(this);
        }
        m_peerGroup->Release();
    }
    AssetStoreMgr::unregisterPath(m_peerKey);
    if (CountedPointer<Download_i> service = asPeerRegisteredService()) {
        // Replaces the membership check with an empty one; the installed lambda holds its own
        // reference to the group. The condition mirrors the constructor, which sets a check only
        // when there is a group.
        if (m_peerGroup)
            service->guardSearchPath(m_peerKey, Download_i::HostCheck());
        service->RemoveListener(Download_i::PeerRequestMsg::PeerRequestReason(), &m_listener);
    }
}

// While the group's role is still waiting the store counts as disabled, which is why
// waitForGroupsToForm can be worth calling first.
bool ASPeer::isStoreEnabled() const {
    return m_net->isStoreEnabled() && m_peerGroup && m_peerGroup->role() != PeerGroup::waiting;
}

bool ASPeer::isCompatibleWithChain(const AssetStoreChain& chain) const {
    return m_net->isCompatibleWithChain(chain);
}

void ASPeer::runtimeVersion(uint32_t version) {
    AssetStoreProxy::runtimeVersion(version);
    m_net->runtimeVersion(version);
}

uint32_t ASPeer::runtimeVersion() const {
    return AssetStoreProxy::runtimeVersion();
}

// Nothing is sent to peers: the file goes into the chain's local store of the configured name, and
// the result is false when the chain has none.
bool ASPeer::publishFile(AssetStoreChain& chain, const QX::FileInfo& info) {
    LocalStore* local = chain.findLocalStoreByName(m_localStore);
    return local ? local->publishFile(chain, info) : false;
}

void ASPeer::OnNotify(INotificationMsg& message) {
    if (!(message.reason() == Download_i::PeerRequestMsg::PeerRequestReason()))
        return;
    // Only the download service sends this reason, always as its PeerRequestMsg.
    if (!dynamic_cast<Download_i*>(&message.sender()))
        return;
    auto* request = static_cast<Download_i::PeerRequestMsg*>(&message);
    if (!request->allow || request->searchPath != m_groupKey || !m_peerGroup)
        return;
    // Permission is only ever narrowed here, since a request already refused returned above. A
    // peer is served only while this installation's group has no search running.
    request->allow = m_peerGroup->searchCount() == 0;
}

void ASPeer::preLoad(AssetStoreChain& chain, AssetGroup& group) {
    if (m_groupKey.empty() || !m_peerGroup)
        return;
    // This is a reference to the group's own list, which shrinks as files are stored. If 10 are
    // wanted and the first peer brings 7, the next is asked for the remaining 3, and the emptiness
    // test in the loop sees the change.
    std::list<FileVer>& files = group.wanted();
    if (files.empty()) {
        PEER_LOG(AppLog::kDebug, "preLoad", "Not trying peers, since we have all assets.");
        return;
    }
    // What a member serves is taken only as the publisher's digests allow: without a table in use (and no
    // word from the server that it publishes none) nothing it brings could be taken, but the signed table
    // itself.
    if (!ContentDigests::peersUsable()) {
        bool tableWanted = false;
        for (const FileVer& file : files)
            tableWanted = tableWanted || ContentDigests::peerMayBring(file.name, file.revision);
        if (!tableWanted) {
            ContentDigests::notePeersUnused();
            return;
        }
    }
    PEER_LOG(AppLog::kDebug, "preLoad",
             "Starting peer search, looking for " << static_cast<unsigned>(files.size()) << " assets.");
    std::list<LocalPeerGroup::SearchEntry> entries;
    // A refused search is undone by the group itself: endSearch follows only an accepted one.
    if (!m_peerGroup->getPeersToSearch(entries)) {
        PEER_LOG(AppLog::kWarning, "preLoad", "Could not get peers to search!");
        return;
    }
    bool troubled = false;
    for (const LocalPeerGroup::SearchEntry& entry : entries) {
        // Membership is tested again right before each transfer, because earlier transfers may
        // have taken long enough for a peer to leave.
        if (!m_peerGroup->isAPeer(entry.endpoint))
            continue;
        PEER_LOG(AppLog::kDebug, "preLoad", "Trying peer download from " << entry.endpoint.host);
        // With m_waitOnPeer set, an idle peer gets 1 and a busy one 0; without it every peer gets
        // -1.
        const int32_t wait = m_waitOnPeer ? (entry.idle ? 1 : 0) : -1;
        // Both handlers keep the loop going, so a failing peer does not stop the others from being
        // tried and endSearch below is still reached.
        try {
            m_net->preLoad(chain, group, entry.endpoint, wait);
        } catch (const IException& e) {
            PEER_LOG(AppLog::kWarning, "preLoad", "Caught " << e.toString());
            troubled = true;
        } catch (...) {
            PEER_LOG(AppLog::kError, "preLoad", "Caught unknown exception!");
            troubled = true;
        }
        if (files.empty()) {
            PEER_LOG(AppLog::kDebug, "preLoad", "All assets retrieved.");
            break;
        }
    }
    // Resynchronising waits until all peers were tried, so several failures cost one sync.
    // asPeerSync swallows what it raises, which keeps endSearch paired with the accepted search.
    if (troubled)
        asPeerSync(*m_peerGroup);
    m_peerGroup->endSearch();
    if (!files.empty())
        PEER_LOG(AppLog::kDebug, "preLoad",
                 "Peer search finished with " << static_cast<unsigned>(files.size()) << " assets remaining.");
}

// Wraps the file in a list of one for the list query. An IException leaves the file untouched and
// gives false.
bool ASPeer::dir(FileVer& file) {
    FileVerList list{file};
    bool result = false;
    try {
        result = dir(list);
    } catch (const IException&) {
        return false;
    }
    if (list.size() == 1) {
        file.name = list.front().name;
        file.revision = list.front().revision;
        file.size = list.front().size;
    }
    return result;
}

bool ASPeer::dir(FileVerList& list) {
    if (m_groupKey.empty() || !m_peerGroup)
        return false;
    // The publisher's digests say which revisions a member may bring: they are in place first (a search for
    // a revision can come before any download, the server away). Without them nothing a member names could
    // be taken from it.
    ContentDigests::refresh(AssetStoreMgr::sm_defaultSearchPath);
    if (!ContentDigests::peersUsable()) {
        ContentDigests::notePeersUnused();
        return false;
    }
    PEER_LOG(AppLog::kDebug, "dir", "Starting peer search");
    std::list<Endpoint> members;
    m_peerGroup->getGroupMembersToIterate(members, 0, -1);
    // Members answer into this copy, so the caller's list changes only through the checked
    // assignments below.
    FileVerList working(list);
    bool found = false;
    bool troubled = false;
    for (const Endpoint& member : members) {
        if (!m_peerGroup->isAPeer(member))
            continue;
        try {
            m_net->dir(working, member);
            auto entry = list.begin();
            // Entries are paired by position, and the loop stops at the shorter list. The highest
            // permitted revision wins: from 5, a member offering 7 raises the entry to 7, and a
            // later offer of 6 is ignored. A revision of 0xFFFFFFFF is skipped, as it would
            // otherwise beat every real one.
            for (auto copy = working.begin(); copy != working.end() && entry != list.end(); ++copy, ++entry) {
                // A member's revision counts only where a member may bring it: never one the publisher's
                // digests do not list.
                if (copy->revision != 0xFFFFFFFFu && copy->revision > entry->revision &&
                    ContentDigests::peerMayBring(copy->name, copy->revision)) {
                    entry->name = copy->name;
                    entry->revision = copy->revision;
                    entry->size = copy->size;
                    found = true;
                }
            }
        } catch (const IException& e) {
            PEER_LOG(AppLog::kWarning, "dir",
                     "Caught " << e.toString() << " from " << member.host << ":" << member.port);
            troubled = true;
        } catch (...) {
            PEER_LOG(AppLog::kError, "dir",
                     "Caught unknown exception from " << member.host << ":" << member.port);
            troubled = true;
        }
    }
    if (troubled)
        asPeerSync(*m_peerGroup);
    return found;
}

void ASPeer::registerStoreKind() {
    AssetStoreMgr::registerStoreKind("peer", [](const AssetStoreMgr::StoreKindArgs& args) -> AssetStore* {
        // A key missing from the section yields an empty IVariant, which the conversions below
        // then turn into a value.
        const auto setting = [&](const char* key) {
            auto found = args.settings.find(QXString<char>(key));
            return found == args.settings.end() ? IVariant() : found->second;
        };
        ASPeer* store = new ASPeer(setting("localStore").toString(), setting("groupKey").toString(),
                                   setting("peerKey").toString());
        ASNet& net = store->net();
        const int32_t chunk = setting("maxDataSize").toInt32();
        // Zero or a negative size keeps the default of 4096 set in ASNet.
        if (chunk > 0)
            net.m_chunkSize = static_cast<uint32_t>(chunk);
        net.m_pushEnabled = setting("enablePush").toBool();
        const int32_t timeout = setting("pushTimeout").toInt32();
        // Unlike the chunk size, a timeout that is not positive becomes 0 and does not keep
        // ASNet's default of 15; testing the sign first keeps -1 from turning into a huge unsigned
        // value.
        net.m_pushTimeout = timeout > 0 ? static_cast<uint32_t>(timeout) : 0;
        store->m_waitOnPeer = setting("waitOnPeer").toBool();
        return store;
    });
}
