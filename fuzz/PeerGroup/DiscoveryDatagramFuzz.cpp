// Fuzz target for the discovery dispatcher: the input is the values of a "discover" or "announce" datagram
// from a neighbour, which the harness frames (with a correct group tag when asked) and hands to the discovery
// instance through the transport's entry, with a listener registered so that accepted announces are
// delivered. No network is up, so an answer goes nowhere. Only IException may come out, never a crash.
//
// Input: the command (first byte: 0 "announce", 1 "discover", else another), settings (second byte; bit 0:
// this node has the group key; bit 1: the datagram carries a tag under that key), then the value bytes.
#include <cstddef>
#include <cstdint>

#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "PeerGroup/LocalPeerDiscovery.h"
#include "PeerGroup/PeerGroup.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/ByteOrder.h"
#include "Utils/Values/IException.h"

namespace {

void discoveryFuzzPut32(ByteString& out, uint32_t v) {
    out.append(reinterpret_cast<const unsigned char*>(&v), 4);
}

// Copies what it is told, as a real listener must.
class DiscoveryFuzzListener : public ANotifyMethod {
public:
    void OnNotify(INotificationMsg& message) override {
        if (!(message.reason() == LocalPeerDiscovery::DiscoveredGroups()))
            return;
        const auto& note = static_cast<LocalPeerDiscovery::Notification&>(message);
        for (const QXString<char>& name : note.groups)
            m_total += name.size();
        m_total += note.domain.size();
    }
    size_t m_total = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    static DiscoveryFuzzListener listener;
    static bool ready = [] {
        NetApp::sm_NShost = "ns";
        LocalPeerDiscovery::addRef(&listener);
        LocalPeerDiscovery::defaultDomain("district7");
        return true;
    }();
    (void)ready;
    const char* command = data[0] == 0 ? "announce" : data[0] == 1 ? "discover" : "other";
    const bool keyed = data[1] & 1;
    const bool tagged = data[1] & 2;
    const QXString<char> iface(LocalPeerDiscovery::cm_interfaceName);
    const QXString<char> cmd(command);

    ByteString message;
    message.push_back('Q');
    message.push_back('X');
    message.push_back(ByteOrder::sm_hostByteOrder == ByteOrder::LittleEndian ? 1 : 0);
    message.push_back(0);
    const uint32_t tagBytes = tagged ? 5 + PeerGroup::cm_tagSize : 0;
    discoveryFuzzPut32(message,
                       static_cast<uint32_t>(16 + iface.size() + cmd.size() + tagBytes + (size - 2)));
    discoveryFuzzPut32(message, static_cast<uint32_t>(iface.size()));
    discoveryFuzzPut32(message, static_cast<uint32_t>(cmd.size()));
    message.append(reinterpret_cast<const unsigned char*>(iface.data()), iface.size());
    message.append(reinterpret_cast<const unsigned char*>(cmd.data()), cmd.size());
    if (tagged) {
        message.push_back(Request::kBlob);
        message.append({0, 0, 0, static_cast<unsigned char>(PeerGroup::cm_tagSize)});
        message.append(PeerGroup::cm_tagSize, 0);
    }
    message.append(data + 2, size - 2);

    Request r(nullptr);
    try {
        MemStorage stored(message, false);
        r.construct(stored, ByteOrder(ByteOrder::sm_hostByteOrder));
    } catch (const IException&) {
        return 0;
    }
    PeerGroup::keySetting().set(ByteString(32, 0x42));
    if (tagged && !PeerGroup::sign(r))
        __builtin_trap();
    if (!keyed)
        PeerGroup::keySetting().reset();
    CountedPointer<LocalPeerDiscovery> discovery = LocalPeerDiscovery::instance();
    try {
        DispatchResult result;
        discovery->dispatch(r, result);
    } catch (const IException&) {
    }
    return 0;
}
