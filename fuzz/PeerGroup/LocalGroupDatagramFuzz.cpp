// Fuzz target for the local group's datagrams ("announce", "keepAlive", "leaveGroup"), its search commands
// ("getPeersToSearch", "endSearch") and its named handlers:
// the input is the values of a datagram from another node, which the harness frames, tags correctly under a
// test key and hands to the group through the transport's entry (tag check, sender checks, the receivers). No
// network is up, so the answers the receivers send go nowhere. Only IException may come out.
//
// Input: the command (first byte, modulo the table's size), settings (second byte; bit 0: the datagram comes
// from 127.0.0.1, else it is local; bit 1: the group is a server with one member; bit 2: a member of a server
// at 127.0.0.1:5001), then the value bytes after the tag.
#include <cstddef>
#include <cstdint>

#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "PeerGroup/PeerGroup.h"
#include "Support/FuzzSupport.h"
#include "Support/GroupRequestFrame.h"
#include "Utils/Values/IException.h"

namespace {

const char* const kLocalGroupFuzzCommands[] = {"announce", "keepAlive",        "leaveGroup", "handled",
                                               "somethingElse", "getPeersToSearch", "endSearch"};

bool localGroupFuzzHandler(Request& r) {
    // A handler reads what it expects and replies; a malformed request raises IException.
    unsigned value = 0;
    r >> value;
    r.reset();
    r << value;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    static bool once = [] {
        NetApp::sm_NShost = "ns.example";
        fuzzsupport::shutDownThreadsAtExit();
        return true;
    }();
    (void)once;
    const char* command =
        kLocalGroupFuzzCommands[data[0] % (sizeof kLocalGroupFuzzCommands / sizeof *kLocalGroupFuzzCommands)];
    const uint8_t settings = data[1];
    const QXString<char> iface("LocalPeer::fuzz");
    const QXString<char> cmd(command);

    Request r(nullptr);
    if (!fuzzsupport::frameGroupRequest(r, iface, cmd, data + 2, size - 2))
        return 0;
    if (settings & 1)
        r.address(Endpoint("127.0.0.1", 5001));

    // One group for the whole run (its registry entry and keep-alive timer), reset to the chosen state.
    static CountedPointer<LocalPeerGroup> group = LocalPeerGroup::findOrCreate("fuzz");
    const Endpoint me("127.0.0.1", 4000);
    group->abandonGroup_i(group->serverLocation(), false);
    group->setIdentity(PeerGroup::idFor(me), IUserLocation(me));
    group->startTime(1000);
    group->RegisterHandler("handled", &localGroupFuzzHandler);
    group->makeAvailable();
    if (settings & 6) {
        const Endpoint other("127.0.0.1", 5001);
        PeerGroup::MemberMap members{{PeerGroup::idFor(other), IUserLocation(other)}};
        if (settings & 2) {
            group->syncGroup_i(0, IUserLocation(me), IUserLocation(other), members);
            group->role(PeerGroup::server);
        } else {
            group->syncGroup_i(0, IUserLocation(other), IUserLocation(me), members);
        }
    }
    try {
        DispatchResult result;
        group->dispatch(r, result);
    } catch (const IException&) {
    }
    return 0;
}
