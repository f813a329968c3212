// One local peer group node in a process of its own, for the tests between network namespaces: listens for
// requests on <address>:7000 and for datagrams on the peering port 12600, takes part in the group of the
// given name from the start, and answers one line per command read from standard input:
//   state -> "state <role> <status> <server host> <member hosts...>" ("-" for no server)
//   state2 -> the same of the second group, when one was named
//   quit / end of input: withdraws from the group and ends.
// Arguments: the group key as 64 hexadecimal digits, the group name, the node's address, its start time
// (seconds), the prefix length for accepting announces, the name-server host; optionally the keep-alive
// period in seconds (0: the default), the name of a second group the node takes part in as well, and the
// milliseconds after "ready" the second group is made (0, the default: before "ready"; a program makes its
// groups at different moments of its start, and they join, tick and lose their server at different times).
// Until the second group is made, "state2" answers "state 3 0 -".
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/ISocket.h"
#include "Net/Transport/NetApp.h"
#include "PeerGroup/LocalPeerDiscovery.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "PeerGroup/Node/GroupNode.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Log/ALogger.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Threads/ThreadManager.h"

namespace {

// Every log line of the node, with the time it was written, to a file (a test's diagnosis).
class NodeFileLogger : public ALogger {
public:
    explicit NodeFileLogger(const std::string& path)
        : ALogger(0x1FF, LOG_FMT_CATEGORY | LOG_FMT_CLASS | LOG_FMT_FUNCTION), m_out(path, std::ios::app) {}
    bool logMsg(int32_t, const QXString<char>& line) override {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto now =
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        m_out << std::fixed << now << " " << line.c_str();
        m_out.flush();
        return true;
    }

private:
    std::mutex m_lock;
    std::ofstream m_out;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 7)
        return 2;
    // With ORRINDAL_NODE_LOG set, the node logs to that file name followed by "." and its address.
    if (const char* path = std::getenv("ORRINDAL_NODE_LOG"))
        AppLog::addLogger(new NodeFileLogger(std::string(path) + "." + argv[3]), "");
    PeerGroup::keySetting().set(groupnode::keyFromHex(argv[1]));
    const std::string address = argv[3];
    NetApp::localHostIP() = address.c_str();
    NetApp::sm_NShost = argv[6];
    LocalPeerGroup::sm_networkBitsToAcceptUDP = std::atoi(argv[5]);
    PeerGroup::sm_timeoutPercent = 25;
    if (argc > 7 && std::atoi(argv[7]) > 0)
        LocalPeerGroup::sm_keepAlivePeriod = std::atoi(argv[7]);

    auto manager = std::make_unique<ConnectionManager>();
    if (const int failed = groupnode::listenOnNetwork(*manager, address))
        return failed;
    NetApp::sm_ready = true;
    CountedPointer<LocalPeerGroup> group = LocalPeerGroup::findOrCreate(argv[2]);
    group->startTime(static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)));
    group->AddRef();
    std::mutex secondLock;
    CountedPointer<LocalPeerGroup> second;
    const auto makeSecond = [&] {
        CountedPointer<LocalPeerGroup> made = LocalPeerGroup::findOrCreate(argv[8]);
        made->startTime(group->startTime());
        made->AddRef();
        std::lock_guard<std::mutex> hold(secondLock);
        second = made;
    };
    const int secondAfterMs = argc > 9 ? std::atoi(argv[9]) : 0;
    if (argc > 8 && secondAfterMs <= 0)
        makeSecond();
    std::cout << "ready " << group->id() << std::endl;
    std::thread later;
    if (argc > 8 && secondAfterMs > 0)
        later = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(secondAfterMs));
            makeSecond();
        });

    groupnode::serve([&](const std::string& command, std::istringstream&) {
        if (command == "state") {
            groupnode::answerStateByHost(*group);
            return true;
        }
        if (command == "state2" && argc > 8) {
            CountedPointer<LocalPeerGroup> made;
            {
                std::lock_guard<std::mutex> hold(secondLock);
                made = second;
            }
            if (made)
                groupnode::answerStateByHost(*made);
            else
                std::cout << "state 3 0 -" << std::endl;
            return true;
        }
        return false;
    });
    if (later.joinable())
        later.join();
    if (second) {
        second->Release();
        second = CountedPointer<LocalPeerGroup>();
    }
    group->Release();
    group = CountedPointer<LocalPeerGroup>();
    groupnode::end(manager);
    return 0;
}
