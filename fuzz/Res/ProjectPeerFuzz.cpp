// Fuzz target for the asset-project commands of the peer group: the input is the values of a request from
// another node, which the harness hands to IAssetProject::onPeerDispatchCallback (after the group's tag check)
// with a file project store in a temporary folder and a group whose member is 127.0.0.5. Only IException may
// come out; whatever is stored must be consistent (its crc is that of its data).
//
// Input: the first byte chooses the command (bits 0-1) and the sender (bit 2 set: a node that is no member);
// the rest are the value bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "Res/Projects/FileAssetProjectStore.h"
#include "Res/Projects/IAssetProject.h"
#include "Utils/Crypto/Crc32Storage.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/ByteOrder.h"
#include "Utils/Values/IException.h"

namespace {

const char* const kProjectPeerFuzzCommands[] = {"ProjectUpdateNotify", "ProjectUpdateRequest",
                                                "ProjectUpdateRootRequest", "ProjectUpdateRootNotify"};

class ProjectPeerFuzzGroup : public LocalPeerGroup {
public:
    ProjectPeerFuzzGroup() {
        setIdentity(1, IUserLocation(Endpoint("127.0.0.1", 1)));
        role(peer);
        QX::MutexLock hold(m_mutex);
        m_members[2] = IUserLocation(Endpoint("127.0.0.5", 5005));
    }
    void sync() override {}
};

char g_projectPeerFuzzFolder[] = "/tmp/project_peer_fuzz_XXXXXX";

void projectPeerFuzzSetUp() {
    char* folder = mkdtemp(g_projectPeerFuzzFolder);
    if (!folder)
        std::abort();
    // The store's folder goes when the run ends.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(g_projectPeerFuzzFolder, ignored);
    });
    NetApp::sm_NShost = "ns.example";
    QX::MutexLock hold(IAssetProject::sm_projectMutex);
    IAssetProject::sm_cacheImpl = new FileAssetProjectStore(folder);
    IAssetProject::sm_cacheImpl->Init();
    IAssetProject::sm_initDone = true;
    IAssetProject::localPeerGroup(CountedPointer<LocalPeerGroup>(new ProjectPeerFuzzGroup));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static bool ready = (projectPeerFuzzSetUp(), true);
    (void)ready;
    const char* command = kProjectPeerFuzzCommands[data[0] & 3];
    const Endpoint sender = (data[0] & 4) ? Endpoint("127.0.0.9", 5009) : Endpoint("127.0.0.5", 5005);
    try {
        Request sent("LocalPeer::fuzz", command);
        if (size > 1)
            sent.writePacked(data + 1, 1, size - 1);
        sent.makeHeaderFinal(false);
        Request r(sent.interfaceName(), sent.command());
        r.construct(sent.buffer(), ByteOrder(ByteOrder::sm_hostByteOrder));
        r.address(sender);
        IAssetProject::onPeerDispatchCallback(r);
    } catch (const IException&) {
    }
    // What a notify stored is consistent with its crc.
    if ((data[0] & 3) == 0) {
        SmartPointer<AAssetProjectStore> store = IAssetProject::store();
        for (uint32_t oid : {1u, 7u}) {
            QXString<char> name;
            uint32_t crc = 0, version = 0;
            MemStorage bytes(true);
            OidSet dependencies;
            if (store && store->loadProj(oid, name, crc, version, bytes, dependencies) && version > 0) {
                Crc32Storage check(false);
                if (!bytes.m_buffer.empty())
                    check.Write(bytes.m_buffer.data(), static_cast<unsigned>(bytes.m_buffer.size()));
                if (check.crc32() != crc)
                    __builtin_trap();
            }
        }
    }
    return 0;
}
