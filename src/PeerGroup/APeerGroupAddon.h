// APeerGroupAddon: an extension that observes a PeerGroup's protocol and may add values to its "joinYou",
// "sync" and "syncGroup" requests for the add-on of the same name on the other node. The group owns its
// add-ons. Add-ons run under the group's lock and must not wait for other nodes of the same group.
#pragma once

#include "Net/Wire/IUserLocation.h"
#include "PeerGroup/PeerGroup.h"

class Request;

class APeerGroupAddon {
public:
    virtual ~APeerGroupAddon() = default;

    virtual void onStatusChange(PeerGroup::Status, PeerGroup::Status) {}
    virtual void onRoleChange(PeerGroup::Role, PeerGroup::Role) {}
    virtual void onMakeAvailable() {}
    virtual void onMakeUnavailable() {}
    virtual void preLeaveGroup() {}
    virtual void postLeaveGroup() {}
    virtual void preJoinGroup() {}
    virtual void postJoinGroup() {}
    virtual void removePeer(unsigned) {}
    virtual void preNotifyPeersOfNewRole(unsigned, PeerGroup::Role, const IUserLocation&) {}
    virtual void postNotifyPeersOfNewRole(unsigned, PeerGroup::Role, const IUserLocation&) {}
    // Values written in an invoke-side call are read, in the same place, by the partner's dispatch side.
    virtual void joinYouPreInvoke(Request&) {}
    virtual void joinYouPostInvoke(Request&) {}
    virtual void joinYouPreDispatch(Request&) {}
    virtual void joinYouPostDispatch(Request&) {}
    virtual void syncPreInvoke(Request&) {}
    virtual void syncPostInvoke(Request&) {}
    virtual void syncPreDispatch(Request&) {}
    virtual void syncPostDispatch(Request&) {}
    virtual void syncGroupPreInvoke(Request&) {}
    virtual void syncGroupPreDispatch(Request&) {}
};
