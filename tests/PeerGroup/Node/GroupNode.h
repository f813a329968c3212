// What the node programs of the peer tests share (PeerGroup/Node, Res/Node: a group member in a process of
// its own, driven by lines on its standard input): the group key from its hexadecimal argument, the listeners
// of a node on 127.0.0.1 or on a test network's address, the answers to "join" and "state", the command loop
// (which answers "idle" itself) and the orderly end.
//
//     auto manager = std::make_unique<ConnectionManager>();
//     const unsigned short port = groupnode::listenOnLoopback(*manager, group);
//     std::cout << "port " << port << std::endl;
//     groupnode::serve([&](const std::string& command, std::istringstream& in) {
//         if (command == "join") { groupnode::answerJoin(*group, in); return true; }
//         return false;
//     });
//     groupnode::end(manager);
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/ISocket.h"
#include "Net/Transport/NetApp.h"
#include "PeerGroup/LocalPeerDiscovery.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "PeerGroup/PeerGroup.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"

namespace groupnode {

// The group key of a node's first argument (64 hexadecimal digits).
inline ByteString keyFromHex(const std::string& hex) {
    ByteString key;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        key.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return key;
}

// A group that counts the synchronisations asked of it.
template <class Group = LocalPeerGroup> class SyncCounting : public Group {
public:
    using Group::Group;
    void sync() override {
        ++syncs;
        Group::sync();
    }
    std::atomic<int> syncs{0};
};

// The group (kept by the node until its end) serving requests on 127.0.0.1, on a port of the system's
// choosing from which its id is taken, and available; the port.
inline unsigned short listenOnLoopback(ConnectionManager& manager, PeerGroup* group) {
    SmartBody::dupl(group);
    ConnectionManager::addInterface(group);
    const unsigned short port = manager.addListener(0, "node", false, nullptr, true);
    const Endpoint at("127.0.0.1", port);
    group->setIdentity(PeerGroup::idFor(at), IUserLocation(at));
    group->makeAvailable();
    return port;
}

// A node at `address` of a test network: requests on port 7000, discovery datagrams on port 12600. The exit
// status when a port cannot be opened (3 for the requests', 4 for the datagrams'), else 0.
inline int listenOnNetwork(ConnectionManager& manager, const std::string& address) {
    if (manager.addListener(7000, "node", false, nullptr, true) == 0)
        return 3;
    unsigned short udpPort = 12600;
    if (!manager.addUdpListener(udpPort, LocalPeerDiscovery::cm_listenerName, nullptr).valid())
        return 4;
    manager.setLocation(IUserLocation(Endpoint(address.c_str(), 7000)));
    return 0;
}

// "join <port>" on 127.0.0.1 -> "join <result> <status>" (joinYou with redirects).
inline void answerJoin(PeerGroup& group, std::istringstream& in) {
    unsigned short to = 0;
    in >> to;
    IUserLocation target(Endpoint("127.0.0.1", to));
    PeerGroup::Status status = PeerGroup::uninitialized;
    PeerGroup::Role role = PeerGroup::waiting;
    const bool result = group.joinYou(target, status, role, true);
    std::cout << "join " << result << " " << status << std::endl;
}

// "state" of nodes on 127.0.0.1 -> "state <role> <status> <server port> <backup port> <member ports...>".
inline void answerStateByPort(PeerGroup& group) {
    std::cout << "state " << group.role() << " " << group.status() << " "
              << group.serverLocation().listener.port << " " << group.backupLocation().listener.port;
    for (const auto& [id, location] : group.members())
        std::cout << " " << location.listener.port;
    std::cout << std::endl;
}

// "state" of nodes on a test network -> "state <role> <status> <server host or -> <member hosts...>".
inline void answerStateByHost(PeerGroup& group) {
    const IUserLocation server = group.serverLocation();
    std::cout << "state " << group.role() << " " << group.status() << " "
              << (server.listener.host.empty() ? std::string("-") : std::string(server.listener.host));
    for (const auto& [id, location] : group.members())
        std::cout << " " << std::string(location.listener.host);
    std::cout << std::endl;
}

// Whether the group workers (the thread policy where pushes to members, their replies and the reports of
// absent members run) have nothing queued and nothing running. The queue is read before and after the
// workers: an item taken from the queue counts as running from that moment on.
inline bool groupWorkersIdle() {
    CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy(PeerGroup::sm_policyName);
    return !policy ||
           (policy->numberWaiting() == 0 && policy->numberWorking() == 0 && policy->numberWaiting() == 0);
}

// "idle" -> "idle 1" once the group workers are found idle twice in a row 20 ms apart, "idle 0" when they
// are still busy after 60 s. A test asks it of the nodes before it kills or stops a member: a push still on
// its way to that member would fail afterwards, report the member absent and have it removed, so that the
// request under test would find no member to fail.
inline void answerIdle() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int inARow = 0;
    while (inARow < 2 && std::chrono::steady_clock::now() < until) {
        inARow = groupWorkersIdle() ? inARow + 1 : 0;
        if (inARow < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::cout << "idle " << (inARow >= 2) << std::endl;
}

// Reads commands, a line each, until "quit" or the end of the input: "idle" is answered here (answerIdle),
// every other command goes to `handle`, which gets the line's first word and the rest, writes its answer and
// says whether it knew the command; an unknown one is answered "unknown".
inline void serve(const std::function<bool(const std::string& command, std::istringstream& in)>& handle) {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "quit")
            break;
        if (command == "idle")
            answerIdle();
        else if (!handle(command, in))
            std::cout << "unknown" << std::endl;
    }
}

// The node's orderly end: the group's thread policy cleared, networking stopped, the manager and the
// interfaces gone.
inline void end(std::unique_ptr<ConnectionManager>& manager) {
    ThreadManager::ClearPolicy(PeerGroup::sm_policyName);
    NetApp::sm_ready = false;
    manager.reset();
    ConnectionManager::clearInterfaceRegistry();
}

} // namespace groupnode
