// ASPeer: the remote store that fetches what an asset group still misses from the other installations of the
// local peer group. preLoad asks the group for the members to search and tries them one after another
// through its network store (m_net, pointed at each member's download service), until nothing is missing;
// dir raises revisions to the newest any member holds among those the publisher's digests list. Without a
// table in use (and no word from the server that it publishes none) no member is asked for anything but the
// signed table itself (ContentDigests). It keeps one use of its peer group while it lives.
//
// It also makes this installation's download service serve its peers: the search path registered under
// m_peerKey is served only to connections from members of the group, and while this installation searches
// its own peers it answers the service's "peerRequest" question with a refusal (the service does not act on
// the answer).
//
// The factory makes it for store sections of type "peer" (registerStoreKind).
#pragma once

#include <cstdint>
#include <functional>

#include "Res/Stores/AssetStoreProxy.h"
#include "Utils/Text/QXString.h"
#include "Utils/Threads/MNotificationSender.h"
#include "Utils/Values/SmartBody.h"

class ASNet;
class AssetGroup;
class AssetStoreChain;
class LocalPeerGroup;

class ASPeer : public AssetStoreProxy {
public:
    ASPeer(const QXString<char>& localStore, const QXString<char>& groupKey, const QXString<char>& peerKey);
    ~ASPeer() override;

    // The network store is enabled and this installation belongs to the group (its role is not waiting).
    bool isStoreEnabled() const override;
    bool isCompatibleWithChain(const AssetStoreChain& chain) const override;
    void preLoad(AssetStoreChain& chain, AssetGroup& group) override;
    bool dir(FileVer& file) override;
    // Raises each entry's revision to the newest a member reports that a member may bring (a revision the
    // publisher's digests list); true when any was raised.
    bool dir(FileVerList& list) override;
    // Into the chain's local store named m_localStore; false without one.
    bool publishFile(AssetStoreChain& chain, const QX::FileInfo& info) override;
    void runtimeVersion(uint32_t version) override;
    uint32_t runtimeVersion() const override;
    QXString<char> whereText() const override { return "the other computers of the local network"; }
    // The download service's "peerRequest": refused while this group has a search of its own open.
    void OnNotify(INotificationMsg& message);

    // Installs the maker of "peer" stores with the store factory.
    static void registerStoreKind();
    // Waits, up to `seconds`, while the group of a live peer store is still waiting to join. True when such a
    // group was waiting at the call and has joined by the end: its store skipped its peers until then, so
    // what it could not find before may be found now. While it waits, `keepWaiting` (when given) is asked
    // with the whole seconds left, at the start and then about five times a second; false ends the wait
    // (false).
    static bool waitForGroupsToForm(int seconds,
                                    const std::function<bool(int secondsLeft)>& keepWaiting = {});

    const QXString<char>& groupKey() const noexcept { return m_groupKey; }
    const QXString<char>& peerKey() const noexcept { return m_peerKey; }
    const QXString<char>& localStore() const noexcept { return m_localStore; }
    ASNet& net() const { return *m_net; }
    const CountedPointer<LocalPeerGroup>& peerGroup() const noexcept { return m_peerGroup; }

    bool m_waitOnPeer = true;

private:
    QXString<char> m_groupKey;
    QXString<char> m_peerKey;
    QXString<char> m_localStore;
    CountedPointer<ASNet> m_net;
    CountedPointer<LocalPeerGroup> m_peerGroup;
    INotifyViaMember<ASPeer> m_listener{this, &ASPeer::OnNotify};
};
