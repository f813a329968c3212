// One group node in a process of its own, for the peer-group tests: listens on 127.0.0.1 (port 0), takes its
// id from the port, and answers one line per command read from standard input:
//   join <port>     -> "join <result> <status>"     (joinYou with redirects)
//   state           -> "state <role> <status> <server port> <backup port> <member ports...>"
//   tosrv           -> "ok" or "error <code> <message>"   (a "sync" through sendToServer)
//   leave | abandon -> "ok"
//   quit / end of input: leaves the group and ends.
// Arguments: the group key as 64 hexadecimal digits, the group name, the time-out percentage.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "PeerGroup/PeerGroup.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Values/IException.h"

namespace {

unsigned short peerGroupNodePort(const IUserLocation& l) {
    return l.listener.port;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        return 2;
    const std::string hex = argv[1];
    ByteString key;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        key.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    PeerGroup::keySetting().set(key);
    PeerGroup::sm_timeoutPercent = std::atoi(argv[3]);

    auto manager = std::make_unique<ConnectionManager>();
    NetApp::sm_ready = true;
    PeerGroup* group = new PeerGroup(argv[2]);
    SmartBody::dupl(group);
    ConnectionManager::addInterface(group);
    const unsigned short port = manager->addListener(0, "node", false, nullptr, true);
    const Endpoint at("127.0.0.1", port);
    group->setIdentity(PeerGroup::idFor(at), IUserLocation(at));
    group->makeAvailable();
    std::cout << "port " << port << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "join") {
            unsigned short to = 0;
            in >> to;
            IUserLocation target(Endpoint("127.0.0.1", to));
            PeerGroup::Status st = PeerGroup::uninitialized;
            PeerGroup::Role ro = PeerGroup::waiting;
            const bool result = group->joinYou(target, st, ro, true);
            std::cout << "join " << result << " " << st << std::endl;
        } else if (command == "state") {
            std::cout << "state " << group->role() << " " << group->status() << " "
                      << peerGroupNodePort(group->serverLocation()) << " "
                      << peerGroupNodePort(group->backupLocation());
            for (const auto& [id, location] : group->members())
                std::cout << " " << peerGroupNodePort(location);
            std::cout << std::endl;
        } else if (command == "tosrv") {
            try {
                CountedPointer<Connection> connection;
                std::unique_ptr<Request> r(group->makePeerRequest("sync", connection));
                *r << group->id();
                group->sendToServer(*r, true);
                std::cout << "ok" << std::endl;
            } catch (const IException& e) {
                std::cout << "error " << e.code() << " " << std::string(e.message()) << std::endl;
            }
        } else if (command == "leave") {
            group->leaveGroup();
            std::cout << "ok" << std::endl;
        } else if (command == "abandon") {
            group->abandonGroup();
            std::cout << "ok" << std::endl;
        } else if (command == "quit") {
            break;
        } else {
            std::cout << "unknown" << std::endl;
        }
    }
    group->makeUnavailable();
    ThreadManager::ClearPolicy(PeerGroup::sm_policyName);
    NetApp::sm_ready = false;
    manager.reset();
    ConnectionManager::clearInterfaceRegistry();
    SmartBody::release(group);
    return 0;
}
