// One installation with a peer store in a process of its own, for the tests between network namespaces:
// listens for requests on <address>:7000 and for group datagrams on 12600, takes part in the local peer group
// of the given name, and keeps a file-system store "local" at the given root, which its download service
// serves to the group's members under the peer store's search path. The search path "default" is
// "local,peerStore". One line is answered per command read from standard input:
//   state                       -> "state <role> <status> <server host> <member hosts...>" ("-": no server)
//   put <name> <revision> <size> -> "put <1|0>"       random bytes stored in "local" at that revision
//   bring <names...>            -> "bring <missing>"  an asset group over "default" on this thread
//   dir <name> <revision>       -> "dir <result> <revision>" the peer store's dir
//   served                      -> "served <n>"       "prepare" and "pushDownload" requests this node served
//   syncs                       -> "syncs <n>"        resynchronisations of the group asked for
//   searches                    -> "searches <n>"     searches of the group in progress
//   logs <text>                 -> "logs <n>"         log lines so far that contain the text
//   publish <name> <revision> <file>                    the publisher's digest table in use lists only that
//                               -> "publish <1|0>"    name, at that revision, with the file's bytes
//   unpublish                   -> "unpublish 1"      no table again: the server publishes none (the start)
//   quit / end of input: withdraws from the group and ends.
// Arguments: the group key as 64 hexadecimal digits, the group name, the node's address, its start time
// (seconds), the store's root, the name-server host.
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/ISocket.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "PeerGroup/LocalPeerDiscovery.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "PeerGroup/Node/GroupNode.h"
#include "Res/Download/Download_i.h"
#include "Res/Download/PushDownload.h"
#include "Res/Integrity/ContentDigests.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Remote/ASNet.h"
#include "Res/Remote/ASPeer.h"
#include "Res/Stores/AssetFileHandle.h"
#include "Res/Stores/AssetGroup.h"
#include "Res/Stores/LocalStore.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Log/ALogger.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Threads/ThreadManager.h"

namespace {

class PeerNodeDownload : public Download_i {
public:
    using Download_i::Download_i;
    bool dispatch(Request& r) override {
        if (r.interfaceName() == "Download" && (r.command() == "prepare" || r.command() == "pushDownload"))
            ++served;
        return Download_i::dispatch(r);
    }
    std::atomic<int> served{0};
};

class PeerNodeGroup : public groupnode::SyncCounting<>, public LocalPeerGroup::Service {
public:
    using SyncCounting::SyncCounting;
    QXString<char> groupName() override { return m_name; }
    CountedPointer<LocalPeerGroup> findOrCreate(const QXString<char>& name) override {
        CountedPointer<LocalPeerGroup> group;
        if (name == m_name)
            group = this;
        return group;
    }
    QXString<char> m_name;
};

std::mutex g_peerNodeLogMutex;
std::vector<std::string> g_peerNodeLog;

class PeerNodeLogger : public ALogger {
public:
    PeerNodeLogger() : ALogger(0x1FF, LOG_FMT_CATEGORY | LOG_FMT_CLASS | LOG_FMT_FUNCTION) {}
    bool logMsg(int32_t, const QXString<char>& line) override {
        std::lock_guard<std::mutex> hold(g_peerNodeLogMutex);
        g_peerNodeLog.emplace_back(line.c_str());
        return true;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 7)
        return 2;
    PeerGroup::keySetting().set(groupnode::keyFromHex(argv[1]));
    const std::string groupName = argv[2];
    const std::string address = argv[3];
    NetApp::localHostIP() = address.c_str();
    NetApp::sm_NShost = argv[6];
    LocalPeerGroup::sm_networkBitsToAcceptUDP = 0;
    PeerGroup::sm_timeoutPercent = 25;
    AppLog::addLogger(new PeerNodeLogger, "");

    ConnectionManager::installServerWorker(nullptr);
    auto manager = std::make_unique<ConnectionManager>();
    if (const int failed = groupnode::listenOnNetwork(*manager, address))
        return failed;
    NetApp::sm_ready = true;

    auto* service = new PeerNodeDownload("Download");
    SmartBody::dupl(service);
    ConnectionManager::addInterface(service);

    auto* group = new PeerNodeGroup(groupName.c_str());
    group->m_name = groupName.c_str();
    group->startTime(static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)));
    SmartBody::dupl(group);
    ConnectionManager::addInterface(group);
    LocalPeerGroup::install(group);

    ASNet::registerStoreKind();
    ASPeer::registerStoreKind();
    ConfigFile file(true);
    file.insert("local", "type", IVariant("fs"));
    file.insert("local", "path", IVariant(argv[5]));
    file.insert("peerStore", "type", IVariant("peer"));
    file.insert("peerStore", "groupKey", IVariant(groupName.c_str()));
    file.insert("peerStore", "localStore", IVariant("local"));
    file.insert("peerStore", "assetSearchPath", IVariant("local"));
    file.insert("peerStore", "maxDataSize", IVariant(int32_t(65536)));
    AssetStoreMgr::StoreConfig config;
    config.configuration = &file;
    AssetStoreMgr::registerPath("default", "local,peerStore", config);
    CountedPointer<AssetStore> peerStore = AssetStoreMgr::fetchExistingStore("peerStore");
    auto* peer = dynamic_cast<ASPeer*>(peerStore.get());
    if (!peer)
        return 5;
    // As with a course server that publishes no content digests: what members serve is taken as it comes,
    // until "publish".
    ContentDigests::noteNonePublished();
    std::cout << "ready " << group->id() << std::endl;

    std::mt19937 random(std::random_device{}());
    groupnode::serve([&](const std::string& command, std::istringstream& in) {
        if (command == "state") {
            groupnode::answerStateByHost(*group);
        } else if (command == "put") {
            std::string name;
            unsigned long revision = 0, size = 0;
            in >> name >> revision >> size;
            CountedPointer<AssetStore> found = AssetStoreMgr::fetchExistingStore("local");
            auto* local = dynamic_cast<LocalStore*>(found.get());
            bool stored = false;
            if (local) {
                const FileVer ver(name.c_str(), uint32_t(revision), uint32_t(size));
                if (CountedPointer<AssetFileHandle> handle = local->create(ver)) {
                    std::vector<unsigned char> bytes(size);
                    for (unsigned char& b : bytes)
                        b = static_cast<unsigned char>(random());
                    stored = handle->FileSeekWrite(bytes.data(), int32_t(size), 0) == int32_t(size);
                    local->done({handle});
                }
            }
            std::cout << "put " << stored << std::endl;
        } else if (command == "bring") {
            CountedPointer<AssetGroup> assets(new AssetGroup("default"));
            for (std::string name; in >> name;)
                assets->Add(FileVer(name.c_str(), 0, 0));
            assets->retryWaitMs(10);
            assets->DoWork();
            std::cout << "bring " << assets->FilesNotFound().size() + assets->FilesToBring().size()
                      << std::endl;
        } else if (command == "dir") {
            std::string name;
            unsigned long revision = 0;
            in >> name >> revision;
            FileVer ver(name.c_str(), uint32_t(revision), 0);
            const bool result = peer->dir(ver);
            std::cout << "dir " << result << " " << ver.revision << std::endl;
        } else if (command == "publish") {
            std::string name, file;
            unsigned long revision = 0;
            in >> name >> revision >> file;
            std::ifstream stream(file, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(stream)),
                                    std::istreambuf_iterator<char>());
            ContentDigests::Entries entries;
            ContentDigests::Entry entry;
            entry.size = bytes.size();
            entry.digest = Security::Sha256::of(bytes.data(), bytes.size());
            entries.emplace(std::make_pair(QXString<char>(name.c_str()), uint32_t(revision)), entry);
            QXString<char> why;
            ContentDigests::reset();
            std::cout << "publish " << ContentDigests::accept(ContentDigests::write(entries), 0, true, why)
                      << std::endl;
        } else if (command == "unpublish") {
            ContentDigests::reset();
            ContentDigests::noteNonePublished();
            std::cout << "unpublish 1" << std::endl;
        } else if (command == "served") {
            std::cout << "served " << service->served.load() << std::endl;
        } else if (command == "syncs") {
            std::cout << "syncs " << group->syncs.load() << std::endl;
        } else if (command == "searches") {
            std::cout << "searches " << group->searchCount() << std::endl;
        } else if (command == "logs") {
            std::string text;
            std::getline(in >> std::ws, text);
            size_t count = 0;
            {
                std::lock_guard<std::mutex> hold(g_peerNodeLogMutex);
                for (const std::string& l : g_peerNodeLog)
                    count += l.find(text) != std::string::npos;
            }
            std::cout << "logs " << count << std::endl;
        } else {
            return false;
        }
        return true;
    });
    peer = nullptr;
    peerStore = nullptr;
    AssetStoreMgr::clearSearchPaths();
    Download_i::shutdown(5);
    PushDownload::shutdown(false);
    group->makeUnavailable();
    LocalPeerGroup::install(nullptr);
    groupnode::end(manager);
    SmartBody::release(group);
    SmartBody::release(service);
    AppLog::clearLoggers(AppLog::AllLoggers, "");
    return 0;
}
