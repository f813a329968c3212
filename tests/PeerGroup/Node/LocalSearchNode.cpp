// One local-group node in a process of its own on 127.0.0.1 (port 0), for the tests of searches and requests
// to members. It serves the command "Echo" (counted; a two-way one is answered with the node's port) and
// answers one line per command read from standard input:
//   join <port>   -> "join <result> <status>"            (joinYou with redirects)
//   state         -> "state <role> <status> <server port> <backup port> <member ports...>"
//   search        -> "search <accepted> <count> <port[:idle]...>"   (getPeersToSearch)
//   end           -> "end <result> <count>"                (endSearch)
//   list          -> "list <port...>"                      (the search list; ports are ids on one host)
//   invoke <n>    -> "invoke <ms> <syncs> <ports...>"       ("Echo" with a callback true at the n-th reply,
//                                                          0: never; syncs: how often the call synchronised)
//   oneway        -> "oneway <ms> <syncs>"                  ("Echo" without a callback)
//   async         -> "async <ms>"                          (invokeToGroupMembersAsync, then the same request
//                                                          object is changed at once)
//   echoes        -> "echoes <count> <last value>"
//   leave         -> "ok"
//   quit / end of input: ends.
// Arguments: the group key as 64 hexadecimal digits, the group name, the time-out percentage, the connection
// time-out in seconds.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <list>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "PeerGroup/Node/GroupNode.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Log/ALogger.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Threads/ThreadManager.h"

namespace {

std::atomic<int> g_localSearchNodeEchoes{0};
std::atomic<int> g_localSearchNodeLastEcho{0};
std::atomic<unsigned short> g_localSearchNodePort{0};

bool localSearchNodeEcho(Request& r) {
    int value = 0;
    r >> value;
    g_localSearchNodeLastEcho = value;
    ++g_localSearchNodeEchoes;
    r.reset();
    r << static_cast<int>(g_localSearchNodePort.load());
    return true;
}

// Replies seen by the callback of one invoke, and the reply at which it stops.
std::mutex g_localSearchNodeRepliesLock;
std::vector<int> g_localSearchNodeReplies;
size_t g_localSearchNodeStopAt = 0;

bool localSearchNodeCallback(Request& r) {
    int port = 0;
    r >> port;
    std::lock_guard<std::mutex> hold(g_localSearchNodeRepliesLock);
    g_localSearchNodeReplies.push_back(port);
    return g_localSearchNodeStopAt != 0 && g_localSearchNodeReplies.size() >= g_localSearchNodeStopAt;
}

// Counts the synchronisations asked for.
using LocalSearchNodeGroup = groupnode::SyncCounting<>;

// Every log line to standard error (the test shows it when a check fails).
struct LocalSearchNodeLogger : ALogger {
    LocalSearchNodeLogger() : ALogger(0x1FF, LOG_FMT_CATEGORY | LOG_FMT_CLASS | LOG_FMT_FUNCTION) {}
    bool logMsg(int32_t, const QXString<char>& line) override {
        std::cerr << std::string(line) << std::flush;
        return true;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 5)
        return 2;
    PeerGroup::keySetting().set(groupnode::keyFromHex(argv[1]));
    PeerGroup::sm_timeoutPercent = std::atoi(argv[3]);
    LocalPeerGroup::sm_defaultTimeout = std::atoi(argv[4]);

    if (std::getenv("LOCAL_SEARCH_NODE_LOG")) {
        auto* logger = new LocalSearchNodeLogger;
        SmartBody::dupl(logger);
        AppLog::addLogger(logger, QXString<char>());
    }
    auto manager = std::make_unique<ConnectionManager>();
    NetApp::sm_ready = true;
    auto* group = new LocalSearchNodeGroup(argv[2]);
    const unsigned short port = groupnode::listenOnLoopback(*manager, group);
    g_localSearchNodePort = port;
    group->RegisterHandler("Echo", &localSearchNodeEcho);
    std::cout << "port " << port << std::endl;

    const auto since = [](std::chrono::steady_clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    };
    groupnode::serve([&](const std::string& command, std::istringstream& in) {
        if (command == "join") {
            groupnode::answerJoin(*group, in);
        } else if (command == "state") {
            groupnode::answerStateByPort(*group);
        } else if (command == "search") {
            std::list<LocalPeerGroup::SearchEntry> entries;
            const bool accepted = group->getPeersToSearch(entries);
            std::cout << "search " << accepted << " " << group->searchCount();
            for (const auto& e : entries)
                std::cout << " " << e.endpoint.port << (e.idle ? ":idle" : "");
            std::cout << std::endl;
        } else if (command == "end") {
            const bool result = group->endSearch();
            std::cout << "end " << result << " " << group->searchCount() << std::endl;
        } else if (command == "list") {
            std::cout << "list";
            for (const auto& [id, location] : group->searchList())
                std::cout << " " << (id & 0xffffu);
            std::cout << std::endl;
        } else if (command == "invoke" || command == "oneway") {
            {
                std::lock_guard<std::mutex> hold(g_localSearchNodeRepliesLock);
                g_localSearchNodeReplies.clear();
                g_localSearchNodeStopAt = 0;
                in >> g_localSearchNodeStopAt;
            }
            const int syncsBefore = group->syncs;
            Request request(group->interfaceName(), "Echo");
            request << 1;
            const auto start = std::chrono::steady_clock::now();
            group->invokeToGroupMembers(request, command == "invoke" ? &localSearchNodeCallback : nullptr);
            std::cout << command << " " << since(start) << " " << group->syncs - syncsBefore;
            std::lock_guard<std::mutex> hold(g_localSearchNodeRepliesLock);
            for (int p : g_localSearchNodeReplies)
                std::cout << " " << p;
            std::cout << std::endl;
        } else if (command == "async") {
            auto request = std::make_unique<Request>(group->interfaceName(), "Echo");
            *request << 2;
            const auto start = std::chrono::steady_clock::now();
            group->invokeToGroupMembersAsync(*request);
            const auto took = since(start);
            // The caller's request is its own again at once: the members get the copy made before.
            request->reset();
            *request << 3;
            request.reset();
            std::cout << "async " << took << std::endl;
        } else if (command == "echoes") {
            std::cout << "echoes " << g_localSearchNodeEchoes << " " << g_localSearchNodeLastEcho << std::endl;
        } else if (command == "leave") {
            group->leaveGroup();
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
