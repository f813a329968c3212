// Fuzz target for what the cached objects take from their peer group: the input is a message of a peer
// ("COUpdateRequest", asking for a newer copy, or "COUpdateNotify2", announcing one with its values and
// changed names), handed to the handler of incoming requests, from a member or not; or a member's reply to
// this node's own "COUpdateRequest" (whether it has a newer copy, then its header, values and changed names),
// read as a proxy brings its copy in step with the group over a connection whose peer is those bytes. The
// copies live in a file store in a temporary folder for the whole run, so that announced copies are stored
// and later requests answered from them. Only IException may come out, never a crash or another exception.
//
// Input: one settings byte (bit 0: from a member; bit 1: the rest is a member's reply), then the message
// bytes. Seeds: messages and replies as a member writes them (ORRINDAL_FUZZ_WRITE_SEEDS=<folder>
// cached_object_peer_fuzz writes them).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <set>
#include <string>

#include "Net/MemoryConnection.h"
#include "Net/Transport/ConnectionManager.h"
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
    void getGroupMembersToIterate(std::list<Endpoint>& out, GroupListFilters, int) override {
        out.emplace_back("127.0.0.5", 5005);
    }
    bool isAPeer(const Endpoint&) override { return m_member; }
    void sync() override {}

    bool m_member = false;
};

// A connection to a member, open as far as the proxy can tell (it has no socket).
class CachedObjectPeerConnection : public MemoryConnection {
public:
    using MemoryConnection::MemoryConnection;
    bool valid() const override { return true; }
};

// Connections to any member are the input's bytes.
class CachedObjectPeerConnections : public ConnectionManager {
public:
    CountedPointer<Connection> connection(const Endpoint&, bool, int) override {
        return CountedPointer<Connection>(new CachedObjectPeerConnection(m_data, m_size));
    }
    void createConnectionMonitor() override {}

    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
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

// A member's reply to "COUpdateRequest", as the handler writes it: found, header, values, changed names.
ByteString cachedObjectPeerReply(bool found, const ACachedObjectProxy::DataHeader& h,
                                 const VDictionary& values) {
    Request r("PeerGroup.fuzz", "COUpdateRequest");
    r << found;
    if (found)
        r << h.oid << h.ccoVersion << h.localRevision << h.generation
          << static_cast<const VDictionary::base_type&>(values) << std::set<QXString<char>>{"Alpha"};
    r.makeHeaderFinal(false);
    ByteString input(1, 3);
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
        {"reply_newer", cachedObjectPeerReply(true, newer, values)},
        {"reply_other_object",
         cachedObjectPeerReply(true, ACachedObjectProxy::DataHeader{7, 9, 0, 0}, values)},
        {"reply_none", cachedObjectPeerReply(false, newer, values)},
    };
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::writeSeedsIfAsked(cachedObjectPeerSeeds);
    AppLog::setMaxLogLevel(-1);
    return 0;
}

namespace {

// A proxy of user 42's "AGData" at an older copy asks the member; its reply is the input's bytes.
void cachedObjectPeerSync(CachedObjectPeerConnections& connections, const uint8_t* data, size_t size) {
    connections.m_data = data;
    connections.m_size = size;
    CountedPointer<CachedObjectProxy> proxy(
        new CachedObjectProxy(AuthToken(42, QXString<char>("t")), "AGData", "CachedObjectProxy"));
    proxy->m_header = ACachedObjectProxy::DataHeader{42, 1, 0, 0};
    proxy->m_modules = CountedPointer<VDictionary>(new VDictionary);
    proxy->syncCacheFromGroup();
    proxy->m_dirty = false; // taken from the member and stored already: nothing to upload
    connections.m_data = nullptr;
    connections.m_size = 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CachedObjectPeerGroup* group = cachedObjectPeerSetUp();
    static auto* connections = new CachedObjectPeerConnections; // installs itself for the run
    if (size == 0)
        return 0;
    group->m_member = data[0] & 1;
    if (data[0] & 2) {
        group->m_member = true;
        try {
            cachedObjectPeerSync(*connections, data + 1, size - 1);
        } catch (const IException&) {
        }
        IThreadMessage::ProcessQueue();
        return 0;
    }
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
