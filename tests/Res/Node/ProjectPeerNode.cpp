// One installation with the asset-project module and a SQLite project store in a process of its own on
// 127.0.0.1 (port 0), for the tests of the project exchange between nodes. Its group serves the four project
// commands. One line is answered per command read from standard input:
//   join <port>                      -> "join <result> <status>"      (joinYou with redirects)
//   members                          -> "members <count>"
//   put <oid> <name> <version> <text> -> "put <stored>"               (the text as the project's data)
//   notify <oid>                     -> "ok"                          (informGroupOfNewProj of the stored project)
//   latest <oid>                     -> "latest <syncs>"              (getLatestProjectsFromGroup)
//   askroot <oid>                    -> "askroot <oid> <syncs>"       (getNewRootProjOidFromGroup)
//   send <port> <kind> <oid> <version> -> "send ok" or "send error <code>": a "ProjectUpdateNotify" of the text
//                                       "forged" to the node at the port, kind "forged" (signed under another
//                                       key), "crc" (a wrong crc) or "descending" (dependencies 9, 8)
//   idle                             -> "idle <1|0>"                  (groupnode::serve: workers idle)
//   quit / end of input: ends.
// Arguments: the group key as 64 hexadecimal digits, the group name, the database file, the name server host.
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "PeerGroup/Node/GroupNode.h"
#include "Res/Projects/AssetProjectPeers.h"
#include "Res/Projects/IAssetProject.h"
#include "Res/Projects/SQLiteAssetProjectStore.h"
#include "Utils/Crypto/Crc32Storage.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/SQLite/SQLiteDB.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Values/IException.h"

namespace {

using ProjectPeerNodeGroup = groupnode::SyncCounting<>;

uint32_t projectPeerNodeCrc(const std::string& text) {
    Crc32Storage crc(false);
    if (!text.empty())
        crc.Write(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size()));
    return crc.crc32();
}

ByteString projectPeerNodeBytes(const std::string& text) {
    return ByteString(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5)
        return 2;
    const ByteString key = groupnode::keyFromHex(argv[1]);
    PeerGroup::keySetting().set(key);
    NetApp::sm_NShost = argv[4];
    LocalPeerGroup::sm_defaultTimeout = 2;

    auto manager = std::make_unique<ConnectionManager>();
    NetApp::sm_ready = true;
    auto* group = new ProjectPeerNodeGroup(argv[2]);
    const unsigned short port = groupnode::listenOnLoopback(*manager, group);
    for (const char* command : {"ProjectUpdateNotify", "ProjectUpdateRequest", "ProjectUpdateRootRequest",
                                "ProjectUpdateRootNotify"})
        group->RegisterHandler(command, &IAssetProject::onPeerDispatchCallback);
    SmartBody::dupl(group);
    IAssetProject::localPeerGroup(CountedPointer<LocalPeerGroup>(group));

    SmartPointer<SQLiteConnectionInfo> info(new SQLiteConnectionInfo);
    info->name("project");
    info->fileName(argv[3]);
    SmartPointer<AAssetProjectStore> store(new SQLiteAssetProjectStore(info));
    store->Init();
    {
        QX::MutexLock hold(IAssetProject::sm_projectMutex);
        IAssetProject::sm_cacheImpl = store;
        IAssetProject::sm_initDone = true;
    }
    std::cout << "port " << port << std::endl;

    groupnode::serve([&](const std::string& command, std::istringstream& in) {
        if (command == "join") {
            groupnode::answerJoin(*group, in);
        } else if (command == "members") {
            std::cout << "members " << group->members().size() << std::endl;
        } else if (command == "put") {
            uint32_t oid = 0, version = 0;
            std::string name, text;
            in >> oid >> name >> version >> text;
            MemStorage data(projectPeerNodeBytes(text), false);
            const bool stored =
                store->updateProj(oid, name.c_str(), projectPeerNodeCrc(text), version, data, OidSet());
            std::cout << "put " << stored << std::endl;
        } else if (command == "notify") {
            uint32_t oid = 0;
            in >> oid;
            QXString<char> name;
            uint32_t crc = 0, version = 0;
            MemStorage data(true);
            OidSet dependencies;
            if (store->loadProj(oid, name, crc, version, data, dependencies))
                AssetProjectPeers::localGroup().informGroupOfNewProj(oid, name, crc, version, data, dependencies);
            std::cout << "ok" << std::endl;
        } else if (command == "latest") {
            uint32_t oid = 0;
            in >> oid;
            const int before = group->syncs;
            OidSet oids;
            oids.insert(oid);
            AssetProjectPeers::localGroup().getLatestProjectsFromGroup(oids);
            std::cout << "latest " << group->syncs - before << std::endl;
        } else if (command == "askroot") {
            uint32_t oid = 0;
            in >> oid;
            const int before = group->syncs;
            AssetProjectPeers::localGroup().getNewRootProjOidFromGroup(oid);
            std::cout << "askroot " << oid << " " << group->syncs - before << std::endl;
        } else if (command == "send") {
            unsigned short to = 0;
            std::string kind;
            uint32_t oid = 0, version = 0;
            in >> to >> kind >> oid >> version;
            try {
                CountedPointer<Connection> connection =
                    manager->connection(Endpoint("127.0.0.1", to), true, LocalPeerGroup::getDefaultTimeout());
                if (!connection)
                    throw IException(IException::kNet, "no connection");
                Request r(group->interfaceName(), "ProjectUpdateNotify");
                PeerGroup::writeTagPlaceholder(r);
                const std::string text = "forged";
                const uint32_t crc = projectPeerNodeCrc(text) ^ (kind == "crc" ? 1u : 0u);
                r << oid << QXString<char>("P") << crc << version << projectPeerNodeBytes(text);
                r << (kind == "descending" ? std::vector<uint32_t>{9, 8} : std::vector<uint32_t>{});
                if (kind == "forged")
                    PeerGroup::keySetting().set(ByteString(32, 0x66));
                PeerGroup::sign(r);
                PeerGroup::keySetting().set(key);
                r.timeout(5);
                r.invoke(connection.get(), true, true);
                std::cout << "send ok" << std::endl;
            } catch (const IException& e) {
                std::cout << "send error " << e.code() << std::endl;
            }
        } else {
            return false;
        }
        return true;
    });
    IAssetProject::localPeerGroup(CountedPointer<LocalPeerGroup>());
    {
        QX::MutexLock hold(IAssetProject::sm_projectMutex);
        IAssetProject::sm_cacheImpl = nullptr;
    }
    store = nullptr;
    group->makeUnavailable();
    groupnode::end(manager);
    SmartBody::release(group);
    return 0;
}
