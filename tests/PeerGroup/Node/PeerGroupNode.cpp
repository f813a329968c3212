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
#include "PeerGroup/Node/GroupNode.h"
#include "PeerGroup/PeerGroup.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Values/IException.h"

int main(int argc, char** argv) {
    if (argc < 4)
        return 2;
    PeerGroup::keySetting().set(groupnode::keyFromHex(argv[1]));
    PeerGroup::sm_timeoutPercent = std::atoi(argv[3]);

    auto manager = std::make_unique<ConnectionManager>();
    NetApp::sm_ready = true;
    PeerGroup* group = new PeerGroup(argv[2]);
    std::cout << "port " << groupnode::listenOnLoopback(*manager, group) << std::endl;

    groupnode::serve([&](const std::string& command, std::istringstream& in) {
        if (command == "join") {
            groupnode::answerJoin(*group, in);
        } else if (command == "state") {
            groupnode::answerStateByPort(*group);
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
        } else {
            return false;
        }
        return true;
    });
    group->makeUnavailable();
    groupnode::end(manager);
    SmartBody::release(group);
    return 0;
}
