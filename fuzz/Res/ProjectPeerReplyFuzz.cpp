// Fuzz target for what the asset projects take from the members of their peer group in reply to their own
// requests: the input is a member's reply to "ProjectUpdateRequest" (whether it has newer projects, then each
// by name with its oid, crc, version, data and dependencies) or to "ProjectUpdateRootRequest" (whether it
// knows a greater root oid, then that oid), read by the group exchange as it asks its one member over a
// connection whose peer is those bytes. Projects are stored, when consistent, in a file store in a temporary
// folder for the whole run. Only IException may come out, never a crash or another exception; whatever is
// stored is consistent (its crc is that of its data).
//
// Input: one byte (bit 0: the root-oid request, else the projects request), then the member's reply. Seeds:
// the replies the group's own handler writes for a store holding two projects
// (ORRINDAL_FUZZ_WRITE_SEEDS=<folder> project_peer_reply_fuzz writes them).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <list>

#include "Net/MemoryConnection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "Res/Assets/KeyedRawData.h"
#include "Res/Projects/AssetProjectPeers.h"
#include "Res/Projects/FileAssetProjectStore.h"
#include "Res/Projects/IAssetProject.h"
#include "Support/FuzzSupport.h"
#include "Support/GroupRequestFrame.h"
#include "Utils/Crypto/Crc32Storage.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace {

OidSet projectReplyOids(std::initializer_list<uint32_t> oids) {
    OidSet set;
    set.insert(oids.begin(), oids.end());
    return set;
}

const Endpoint kProjectReplyMember("127.0.0.5", 5005);

// A group of one member, 127.0.0.5.
class ProjectReplyGroup : public LocalPeerGroup {
public:
    ProjectReplyGroup() {
        setIdentity(1, IUserLocation(Endpoint("127.0.0.1", 1)));
        role(peer);
        QX::MutexLock hold(m_mutex);
        m_members[2] = IUserLocation(kProjectReplyMember);
    }
    void sync() override {}
};

// The member's end of a connection: the input's bytes. It has no socket, yet it is open (the exchange skips a
// member whose connection is not valid, and would never read its reply).
class ProjectReplyConnection : public MemoryConnection {
public:
    using MemoryConnection::MemoryConnection;
    bool valid() const override { return true; }
};

// Connections to any member are the input's bytes.
class ProjectReplyConnections : public ConnectionManager {
public:
    CountedPointer<Connection> connection(const Endpoint&, bool, int) override {
        return CountedPointer<Connection>(new ProjectReplyConnection(m_data, m_size));
    }
    void createConnectionMonitor() override {}

    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

char g_projectReplyFolder[] = "/tmp/project_peer_reply_fuzz_XXXXXX";

void projectReplySetUp() {
    char* folder = mkdtemp(g_projectReplyFolder);
    if (!folder)
        std::abort();
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(g_projectReplyFolder, ignored);
    });
    fuzzsupport::shutDownThreadsAtExit();
    fuzzsupport::keyGroupsForFuzzing();
    NetApp::sm_NShost = "ns.example";
    QX::MutexLock hold(IAssetProject::sm_projectMutex);
    IAssetProject::sm_cacheImpl = new FileAssetProjectStore(folder);
    IAssetProject::sm_cacheImpl->Init();
    IAssetProject::sm_initDone = true;
    IAssetProject::localPeerGroup(CountedPointer<LocalPeerGroup>(new ProjectReplyGroup));
}

uint32_t projectReplyCrc(const ByteString& bytes) {
    Crc32Storage crc(false);
    crc.Write(bytes.data(), static_cast<unsigned>(bytes.size()));
    return crc.crc32();
}

// The handler's answer to a member's request, as the reply's bytes.
template <class Fill> ByteString projectReplyAnswer(uint8_t selector, const char* command, Fill fill) {
    Request r("LocalPeer::fuzz", command);
    fill(r);
    r.makeHeaderFinal(true);
    Request received(r.interfaceName(), r.command());
    received.construct(r.buffer(), ByteOrder(ByteOrder::sm_hostByteOrder));
    received.address(kProjectReplyMember);
    IAssetProject::onPeerDispatchCallback(received);
    received.makeHeaderFinal(false);
    ByteString input(1, selector);
    input += received.buffer().m_buffer;
    return input;
}

fuzzsupport::Seeds projectReplySeeds() {
    projectReplySetUp();
    SmartPointer<AAssetProjectStore> store = IAssetProject::store();
    const ByteString first(40, 'p'), second(12, 'q');
    MemStorage a(first, false), b(second, false);
    store->updateProj(3, "/", projectReplyCrc(first), 2, a, projectReplyOids({5}));
    store->updateProj(5, "Lesson", projectReplyCrc(second), 4, b, projectReplyOids({}));
    Endpoint nameServer;
    NetApp::getNSLocation(nameServer);
    return {
        {"projects",
         projectReplyAnswer(
             0, "ProjectUpdateRequest",
             [](Request& r) {
                 r << std::list<RawDataValidator>{RawDataValidator(0, 0, 0), RawDataValidator(5, 0, 1)};
             })},
        {"projects_none",
         projectReplyAnswer(0, "ProjectUpdateRequest",
                            [](Request& r) { r << std::list<RawDataValidator>{RawDataValidator(5, 0, 9)}; })},
        {"root",
         projectReplyAnswer(1, "ProjectUpdateRootRequest", [&](Request& r) { r << 1u << nameServer; })},
        {"root_none",
         projectReplyAnswer(1, "ProjectUpdateRootRequest", [&](Request& r) { r << 3u << nameServer; })},
    };
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    AppLog::setMaxLogLevel(-1);
    fuzzsupport::writeSeedsIfAsked(projectReplySeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ProjectReplyConnections* connections = [] {
        projectReplySetUp();
        return new ProjectReplyConnections; // installs itself for the run
    }();
    if (size == 0)
        return 0;
    connections->m_data = data + 1;
    connections->m_size = size - 1;
    AssetProjectPeers& peers = AssetProjectPeers::localGroup();
    try {
        if (data[0] & 1) {
            uint32_t oid = 0;
            peers.getNewRootProjOidFromGroup(oid);
        } else {
            peers.getLatestProjectsFromGroup(projectReplyOids({0, 3, 5}));
        }
    } catch (const IException&) {
    }
    // What was stored is consistent with its crc.
    SmartPointer<AAssetProjectStore> store = IAssetProject::store();
    for (uint32_t oid : {3u, 5u, 7u}) {
        QXString<char> name;
        uint32_t crc = 0, version = 0;
        MemStorage bytes(true);
        OidSet dependencies;
        if (store && store->loadProj(oid, name, crc, version, bytes, dependencies) && version > 0 &&
            projectReplyCrc(bytes.m_buffer) != crc)
            __builtin_trap();
    }
    return 0;
}
