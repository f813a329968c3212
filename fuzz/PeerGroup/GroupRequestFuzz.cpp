// Fuzz target for the group's dispatcher: the input is the values of a group request from another node, which
// the harness frames, tags correctly under a test key and hands to a fresh group through the transport's
// entry (tag check, sender checks, the receivers). No network is up, so the receivers' own requests go
// nowhere. Only IException may come out, never a crash or another exception.
//
// Input: the command (first byte, modulo the table's size: the 14 group commands and one unknown), settings
// (second byte; bit 0: the request comes from 127.0.0.1, else it is local; bit 1: the group is a server in
// use with one member; bit 2: a backup in use), then the value bytes after the tag.
#include <cstddef>
#include <cstdint>

#include "Net/Wire/Request.h"
#include "PeerGroup/PeerGroup.h"
#include "Support/FuzzSupport.h"
#include "Support/GroupRequestFrame.h"
#include "Utils/Values/IException.h"

namespace {

const char* const kGroupFuzzCommands[] = {"joinMe",
                                          "joinYou",
                                          "canIJoinYou",
                                          "canYouJoinMe",
                                          "tellServerToPickNewBackup",
                                          "pleaseHoldElections",
                                          "promoteBackupToServer",
                                          "notifyPeersOfNewRole",
                                          "sync",
                                          "syncGroup",
                                          "leaveGroup",
                                          "abandonGroup",
                                          "spliceGroups",
                                          "reportAWOLPeer",
                                          "somethingElse"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    static const bool once = [] {
        fuzzsupport::shutDownThreadsAtExit();
        return true;
    }();
    (void)once;
    const char* command =
        kGroupFuzzCommands[data[0] % (sizeof kGroupFuzzCommands / sizeof *kGroupFuzzCommands)];
    const uint8_t settings = data[1];
    const QXString<char> iface("FuzzGroup");
    const QXString<char> cmd(command);

    Request r(nullptr);
    if (!fuzzsupport::frameGroupRequest(r, iface, cmd, data + 2, size - 2))
        return 0;
    if (settings & 1)
        r.address(Endpoint("127.0.0.1", 5001));

    CountedPointer<PeerGroup> group(new PeerGroup(iface));
    const Endpoint me("127.0.0.1", 4000);
    group->setIdentity(PeerGroup::idFor(me), IUserLocation(me));
    group->makeAvailable();
    if (settings & 6) {
        group->status(PeerGroup::inUse);
        const Endpoint other("127.0.0.1", 5001);
        PeerGroup::MemberMap members{{PeerGroup::idFor(other), IUserLocation(other)}};
        if (settings & 2)
            group->syncGroup_i(0, IUserLocation(me), IUserLocation(other), members);
        else
            group->syncGroup_i(0, IUserLocation(other), IUserLocation(me), members);
        if (settings & 2)
            group->role(PeerGroup::server);
    }
    try {
        DispatchResult result;
        group->dispatch(r, result);
    } catch (const IException&) {
    }
    return 0;
}
