/*
 * Checks that a KeyedRawData, which joins a validator, a data buffer and a set of dependency ids,
 * keeps its content and read position when it is set, copied and sent through a Request. The first
 * test works on objects in memory. The second writes them into a Request and parses the finished
 * bytes again through reparse. It then builds a big-endian message by hand, byte by byte, so that
 * the conversion on reading is checked against bytes that no Request has written.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "Net/Wire/Request.h"
#include "Res/Assets/KeyedRawData.h"
#include "Utils/Values/IException.h"

namespace keyedrawdatatest {

// The complete message bytes of `r`, parsed again into a fresh Request positioned at the first value.
void reparse(Request& r, Request& back) {
    // Finalised before the buffer is copied, so that construct gets a complete message and not one
    // still being written.
    r.makeHeaderFinal(false);
    MemStorage stored(r.buffer().m_buffer, false);
    back.construct(stored, ByteOrder(ByteOrder::sm_hostByteOrder));
}

TEST(KeyedRawData, DefaultsAndSet) {
    KeyedRawData empty;
    EXPECT_EQ(empty.m_validator, RawDataValidator(0, 0, 0));
    EXPECT_TRUE(empty.m_data.m_buffer.empty());
    EXPECT_TRUE(empty.m_dependencies.empty());

    KeyedRawData data(RawDataValidator(7, 8, 9));
    // These four bytes must be gone after set(): the next read gives 'a', so set() replaces the
    // buffer and does not append to it.
    data.m_data << 0x12345678u; // a producer writes into it
    OidSet deps;
    // The larger id goes in first, so the expected "4,30" shows that the list comes out in
    // ascending order.
    deps.insert(30);
    deps.insert(4);
    const unsigned char raw[] = {'a', 'b', 'c'};
    data.set(ByteString(raw, 3), RawDataValidator(1, 2, 3), deps);
    unsigned char first = 0;
    data.m_data >> first;
    EXPECT_EQ(first, 'a') << "reading starts at the first byte of the new data";
    EXPECT_EQ(data.m_validator, RawDataValidator(1, 2, 3));
    QXString<char> list;
    data.m_dependencies.fmtList(list, ',');
    EXPECT_EQ(list, "4,30");

    KeyedRawData copy(data);
    unsigned char second = 0;
    copy.m_data >> second;
    EXPECT_EQ(second, 'b') << "the copy keeps the position";
}

TEST(KeyedRawData, RequestRoundTripsAndForeignByteOrder) {
    Request r("AssetProject", "sync");
    OidSet deps;
    deps.insert(5);
    deps.insert(70000);
    KeyedRawData full;
    // The zero at the front would cut the data short if it were handled as text; the length has to
    // carry it.
    const unsigned char raw[] = {0, 1, 2, 250};
    full.set(ByteString(raw, 4), RawDataValidator(11, 0xDEADBEEF, 3), deps);
    KeyedRawData empty(RawDataValidator(1, 2, 3));
    std::vector<RawDataValidator> validators = {RawDataValidator(1, 2, 3),
                                                RawDataValidator(4, 0xFFFFFFFF, 6)};
    // The empty item stands between two filled values: if reading it took a byte too many or too
    // few, the validators after it would come out wrong.
    r << full << empty << validators;
    Request back("AssetProject", "sync");
    reparse(r, back);
    KeyedRawData fullBack, emptyBack;
    std::vector<RawDataValidator> validatorsBack;
    back >> fullBack >> emptyBack >> validatorsBack;
    EXPECT_EQ(fullBack.m_validator, full.m_validator);
    EXPECT_EQ(fullBack.m_data.m_buffer, full.m_data.m_buffer);
    EXPECT_EQ(fullBack.m_dependencies, deps);
    EXPECT_EQ(emptyBack.m_validator, RawDataValidator(1, 2, 3));
    EXPECT_TRUE(emptyBack.m_data.m_buffer.empty());
    EXPECT_TRUE(emptyBack.m_dependencies.empty());
    EXPECT_EQ(validatorsBack, validators);

    // A validator from a big-endian sender: header "QX", order 0 (big-endian), no reply, lengths big-endian.
    ByteString message;
    auto be32 = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            message.push_back(static_cast<unsigned char>(v >> shift));
    };
    const std::string names = "Ic";
    for (unsigned char b : {'Q', 'X', '\0', '\0'})
        message.push_back(b);
    be32(0); // total, patched below
    // The lengths of the two names, which split "Ic" into "I" and "c".
    be32(1);
    be32(1);
    message.append(reinterpret_cast<const unsigned char*>(names.data()), names.size());
    for (uint32_t v : {0x01020304u, 0xA0B0C0D0u, 7u}) {
        message.push_back(2);
        be32(v);
    }
    // The literal is split because E is a hex digit: in one piece the escape would take it in as
    // well.
    message.append(reinterpret_cast<const unsigned char*>("\x0F"
                                                          "END"),
                   4);
    // 16 header bytes, 2 for the names, 3 * 5 for the tagged numbers and 4 at the end give 37, so
    // bytes 4 to 7 become 00 00 00 25 in hex.
    const uint32_t total = static_cast<uint32_t>(message.size());
    for (int i = 0; i < 4; ++i)
        message[4 + i] = static_cast<unsigned char>(total >> (24 - 8 * i));
    Request foreign("I", "c");
    MemStorage stored(message, false);
    foreign.construct(stored, ByteOrder(ByteOrder::sm_hostByteOrder));
    RawDataValidator fromBig;
    foreign >> fromBig;
    // The oid and the version are converted; the checksum keeps the sender's bytes (A0 B0 C0 D0 in memory),
    // as the server computed it.
    uint32_t senderChecksum = 0;
    std::memcpy(&senderChecksum, "\xA0\xB0\xC0\xD0", 4);
    EXPECT_EQ(fromBig, RawDataValidator(0x01020304u, senderChecksum, 7u));
}

} // namespace keyedrawdatatest
