// Fuzz target for what the login client takes from and answers to its peer group: the input is a message of
// a peer, handed either to the handler of incoming requests ("LoginUpdateRequest", "LoginUpdateNotify", from
// a member or not, plain or enciphered) or, as a member's reply to "LoginUpdateRequest", to the offline login
// that asked for it. The login cache lives in a temporary folder for the whole run. Only IException may come
// out, never a crash or another exception.
//
// Input: one settings byte (bit 0: enciphered; bit 1: from a member; bit 2: a reply to our request), then the
// message bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <string>

#include "Net/Wire/Endpoint.h"
#include "Net/Wire/Request.h"
#include "NetClient/IAdmin.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/ByteOrder.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Values/IException.h"

namespace {

// A message of the input as a received Request; false when it does not parse.
bool parseMessage(Request& r, const uint8_t* data, size_t size) {
    try {
        MemStorage stored(ByteString(data, size), false);
        r.construct(stored, ByteOrder(ByteOrder::sm_hostByteOrder));
        return true;
    } catch (const IException&) {
        return false;
    }
}

class FuzzGroup : public LocalPeerGroup, public LocalPeerGroup::Service {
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
    void invokeToGroupMembers(Request&, Handler callback) override {
        Request reply(interfaceName(), "LoginUpdateRequest");
        if (parseMessage(reply, m_data, m_size))
            callback(reply);
    }
    void invokeToGroupMembersAsync(Request&) override {}
    void getGroupMembersToIterate(std::list<Endpoint>&, GroupListFilters, int) override {}
    bool isAPeer(const Endpoint&) override { return m_member; }

    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    bool m_member = false;
};

FuzzGroup* setUp() {
    static char folder[] = "/tmp/login_peer_fuzzXXXXXX";
    if (!mkdtemp(folder))
        abort();
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    IAdmin::initialize(folder);
    auto* group = new FuzzGroup; // lives for the run
    LocalPeerGroup::install(group);
    IAdmin::startPeerShare();
    return group;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzGroup* group = setUp();
    static IAdmin* admin = IAdmin::instance();
    if (size == 0)
        return 0;
    const uint8_t settings = data[0];
    group->m_data = data + 1;
    group->m_size = size - 1;
    group->m_member = settings & 2;
    try {
        if (settings & 4) {
            // An offline login asks the group; the input is the member's answer.
            admin->login("ann.oak.school", "Pw-Secret-41", "");
            admin->checkAuth("chat", true);
        } else {
            Request incoming(nullptr);
            if (parseMessage(incoming, data + 1, size - 1)) {
                incoming.secure(settings & 1);
                IAdmin::onPeerDispatchCallback(incoming);
            }
        }
    } catch (const IException&) {
    }
    IThreadMessage::ProcessQueue();
    return 0;
}
