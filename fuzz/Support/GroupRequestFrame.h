// What the group fuzz targets share: a request from another node, framed as it arrives (header, names, the
// tag's place, the input's values), read back and tagged under the test key, as the transport hands it to a
// group. Header-only, so that fuzz_support needs no group library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Net/Wire/Request.h"
#include "PeerGroup/PeerGroup.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/ByteOrder.h"
#include "Utils/Values/IException.h"

namespace fuzzsupport {

// Sets the groups' key to the test key once per run.
inline void keyGroupsForFuzzing() {
    static const bool keyed = [] {
        PeerGroup::keySetting().set(ByteString(32, 0x42));
        return true;
    }();
    (void)keyed;
}

// Frames `values` as a request of `iface`'s command `cmd` into `r` and tags it. False when the frame does not
// read (the input's values are not a request's); a request that reads but cannot be tagged is a finding.
inline bool frameGroupRequest(Request& r, const QXString<char>& iface, const QXString<char>& cmd,
                              const uint8_t* values, size_t size) {
    keyGroupsForFuzzing();
    // Numbers in the host's order, which the header names as the sender's.
    auto put32 = [](ByteString& out, uint32_t v) { out.append(reinterpret_cast<const unsigned char*>(&v), 4); };
    ByteString message;
    message.push_back('Q');
    message.push_back('X');
    message.push_back(ByteOrder::sm_hostByteOrder == ByteOrder::LittleEndian ? 1 : 0);
    message.push_back(1);
    put32(message, static_cast<uint32_t>(16 + iface.size() + cmd.size() + 5 + PeerGroup::cm_tagSize + size));
    put32(message, static_cast<uint32_t>(iface.size()));
    put32(message, static_cast<uint32_t>(cmd.size()));
    message.append(reinterpret_cast<const unsigned char*>(iface.data()), iface.size());
    message.append(reinterpret_cast<const unsigned char*>(cmd.data()), cmd.size());
    message.push_back(Request::kBlob);
    message.append({0, 0, 0, static_cast<unsigned char>(PeerGroup::cm_tagSize)});
    message.append(PeerGroup::cm_tagSize, 0);
    message.append(values, size);
    try {
        MemStorage stored(message, false);
        r.construct(stored, ByteOrder(ByteOrder::sm_hostByteOrder));
    } catch (const IException&) {
        return false;
    }
    if (!PeerGroup::sign(r))
        __builtin_trap();
    return true;
}

} // namespace fuzzsupport
