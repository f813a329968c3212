// Fuzz target for what the cached objects take from their peer group: the input is a message of a peer
// ("COUpdateRequest", asking for a newer copy, or "COUpdateNotify2", announcing one with its values and
// changed names), handed to the handler of incoming requests, from a member or not. The copies live in a file
// store in a temporary folder for the whole run, so that announced copies are stored and later requests
// answered from them. Only IException may come out, never a crash or another exception.
//
// Input: one settings byte (bit 0: from a member), then the message bytes. Seeds: messages as a member writes
// them (ORRINDAL_FUZZ_WRITE_SEEDS=<folder> cached_object_peer_fuzz writes them).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <set>
#include <string>

#include "Net/Wire/AuthToken.h"
#include "Net/Wire/Request.h"
#include "NetClient/ACachedObjectProxy.h"
#include "NetClient/IAdmin.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "Support/FuzzSupport.h"
#include "Utils/Config/MemoryConfigFile.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/ByteOrder.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/VDictionary.h"

namespace {

class CachedObjectPeerGroup : public LocalPeerGroup, public LocalPeerGroup::Service {
public:
    QXString<char> groupName() override { return "fuzz"; }
    CountedPointer<LocalPeerGroup> findOrCreate(const QXString<char>&) override {
        CountedPointer<LocalPeerGroup> group;
        group = this;
        return group;
    }
    void AddRef() override {}
    int Release() override { return 0; }
    void RegisterHandler(const QXString<char>&, Handler) override {}
    void UnRegisterHandler(const QXString<char>&) override {}
    QXString<char> interfaceName() const override { return "PeerGroup.fuzz"; }
    void invokeToGroupMembers(Request&, Handler) override {}
    void invokeToGroupMembersAsync(Request&) override {}
    void getGroupMembersToIterate(std::list<Endpoint>&, GroupListFilters, int) override {}
    bool isAPeer(const Endpoint&) override { return m_member; }

    bool m_member = false;
};

char g_cachedObjectPeerFolder[] = "/tmp/cached_object_peer_fuzzXXXXXX";

CachedObjectPeerGroup* cachedObjectPeerSetUp() {
    if (!mkdtemp(g_cachedObjectPeerFolder))
        std::abort();
    std::atexit([] {
        ACachedObjectProxy::deinitialize();
        IAdmin::deinitialize();
        std::error_code ignored;
        std::filesystem::remove_all(g_cachedObjectPeerFolder, ignored);
    });
    fuzzsupport::shutDownThreadsAtExit();
    IAdmin::initialize(g_cachedObjectPeerFolder);
    auto* group = new CachedObjectPeerGroup; // lives for the run
    LocalPeerGroup::install(group);
    MemoryConfigFile config(true);
    config.insert("CachedObject", "type", IVariant(QXString<char>("files")));
    ACachedObjectProxy::initialize(config);
    ACachedObjectProxy::startPeerShare();
    return group;
}

ByteString cachedObjectPeerMessage(bool member, const char* command, const char* type,
                                   const ACachedObjectProxy::DataHeader& h, const VDictionary* values) {
    Request r("PeerGroup.fuzz", command);
    r << AuthToken(h.oid, QXString<char>()) << QXString<char>(type) << h.oid << h.ccoVersion
      << h.localRevision << h.generation;
    if (values)
        r << static_cast<const VDictionary::base_type&>(*values) << std::set<QXString<char>>{"Alpha"};
    r.makeHeaderFinal(true);
    ByteString input(1, member ? 1 : 0);
    input += r.buffer().m_buffer;
    return input;
}

fuzzsupport::Seeds cachedObjectPeerSeeds() {
    VDictionary values;
    values["Alpha"] = IVariant(7);
    values["Name"] = IVariant(QXString<char>("Ann"));
    const ACachedObjectProxy::DataHeader newer{42, 3, 1, 0};
    const ACachedObjectProxy::DataHeader older{42, 1, 0, 0};
    return {
        {"notify", cachedObjectPeerMessage(true, "COUpdateNotify2", "AGData", newer, &values)},
        {"request", cachedObjectPeerMessage(true, "COUpdateRequest", "AGData", older, nullptr)},
        {"request_stranger", cachedObjectPeerMessage(false, "COUpdateRequest", "AGData", older, nullptr)},
        {"notify_bad_type", cachedObjectPeerMessage(true, "COUpdateNotify2", "../x", newer, &values)},
    };
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::writeSeedsIfAsked(cachedObjectPeerSeeds);
    AppLog::setMaxLogLevel(-1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CachedObjectPeerGroup* group = cachedObjectPeerSetUp();
    if (size == 0)
        return 0;
    group->m_member = data[0] & 1;
    try {
        Request incoming(nullptr);
        MemStorage stored(ByteString(data + 1, size - 1), false);
        incoming.construct(stored, ByteOrder(ByteOrder::sm_hostByteOrder));
        ACachedObjectProxy::onPeerDispatchCallback(incoming);
    } catch (const IException&) {
    }
    IThreadMessage::ProcessQueue();
    return 0;
}
