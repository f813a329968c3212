/*
 * Checks how lists of validators and keyed items, id sets and maps of id sets pass through a
 * Request, with messages printed by a Python script as the reference. The tests parse those
 * messages or compare a written one with them. In the byte-order test the containers are filled
 * beforehand, so that replacing, merging and cutting to size can be told apart. Messages built by
 * hand announce huge counts that have to be refused, and the last test covers listing and copying
 * an OidSet.
 */
#include <cstring>
#include <list>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "Net/Wire/Request.h"
#include "Res/Assets/KeyedRawData.h"
#include "TestSupport/Hex.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Values/IException.h"

namespace routingliststest {

// The script prints a name and a hex string per message, separated by white space. Reading stops
// at the first incomplete pair, and a repeated name keeps the later message. The tests use at(),
// which throws for a name that was not printed.
std::map<std::string, ByteString> referenceMessages() {
    std::istringstream lines(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("Res/routing_lists_reference.py")}));
    std::map<std::string, ByteString> out;
    std::string name, hex;
    while (lines >> name >> hex) {
        out[name] = testsupport::bytes(hex);
    }
    return out;
}

void parse(const ByteString& message, Request& r) {
    r.construct(MemStorage(message, false), ByteOrder(ByteOrder::sm_hostByteOrder));
}

// Copies the bytes as they lie, without converting: D0 C0 B0 A0 gives 0xA0B0C0D0 on a
// little-endian host. A checksum left unconverted by the reader must equal this.
uint32_t bytesAsSent(const char* four) {
    uint32_t v = 0;
    std::memcpy(&v, four, 4);
    return v;
}

OidSet oids(std::initializer_list<unsigned> list) {
    OidSet set;
    set.insert(list.begin(), list.end());
    return set;
}

TEST(RoutingLists, BothByteOrdersReadTheSameContent) {
    const auto messages = referenceMessages();
    struct Order {
        const char* name;
        const char* crcBytes; // the first validator's crc as it lies in the message
        const char* itemCrcBytes;
    } orders[] = {{"little", "\xD0\xC0\xB0\xA0", "\x44\x33\x22\x11"},
                  {"big", "\xA0\xB0\xC0\xD0", "\x11\x22\x33\x44"}};
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        Request r(static_cast<Connection*>(nullptr));
        parse(messages.at(order.name), r);
        std::list<RawDataValidator> validators;
        std::list<RawDataValidator> emptied = {RawDataValidator(9, 9, 9), RawDataValidator(8, 8, 8)};
        OidSet set = oids({10});
        std::map<unsigned int, OidSet> sets;
        sets[9] = oids({99}); // present: keeps its set
        // Three items are there before the read and the message holds two, so one has to go.
        std::list<KeyedRawData> items(3);
        r >> validators >> emptied >> set >> sets >> items;

        ASSERT_EQ(validators.size(), 2u);
        EXPECT_EQ(validators.front(), RawDataValidator(1, bytesAsSent(order.crcBytes), 3))
            << "oid and version converted, the crc kept as sent";
        // The crc 5 lies in the big-endian message as 00 00 00 05, which reads unconverted as
        // 0x05000000 on a little-endian host. Oid and version are the same for both orders because
        // they are converted.
        EXPECT_EQ(validators.back(),
                  RawDataValidator(0x01020304, order.name[0] == 'l' ? 5u : 0x05000000u, 0xFFFFFFFF));
        EXPECT_TRUE(emptied.empty()) << "a zero count replaces what the list held";
        EXPECT_EQ(set, oids({1, 2, 3, 10})) << "the union, duplicates collapsed";
        ASSERT_EQ(sets.size(), 2u);
        EXPECT_EQ(sets[7], oids({1, 2}));
        EXPECT_EQ(sets[9], oids({99}));
        ASSERT_EQ(items.size(), 2u) << "cut to the count";
        EXPECT_EQ(items.front().m_validator, RawDataValidator(70, bytesAsSent(order.itemCrcBytes), 2));
        EXPECT_EQ(items.front().m_data.m_buffer,
                  ByteString(reinterpret_cast<const unsigned char*>("abc"), 3));
        EXPECT_EQ(items.front().m_dependencies, oids({4, 5}));
        EXPECT_EQ(items.back().m_validator, RawDataValidator(71, 0, 0));
        EXPECT_TRUE(items.back().m_data.m_buffer.empty());
    }
}

TEST(RoutingLists, WrittenValidatorListMatchesTheTranscription) {
    Request out("I", "c");
    std::list<RawDataValidator> validators = {RawDataValidator(1, 0xA0B0C0D0, 3),
                                              RawDataValidator(0x01020304, 5, 0xFFFFFFFF)};
    out << validators;
    out.makeHeaderFinal(false);
    EXPECT_EQ(out.buffer().m_buffer, referenceMessages().at("validators"));

    Request empty("I", "c");
    empty << std::list<RawDataValidator>();
    empty.makeHeaderFinal(false);
    Request back(static_cast<Connection*>(nullptr));
    parse(empty.buffer().m_buffer, back);
    // Holds an entry beforehand, so an empty list afterwards shows that the zero count was
    // applied.
    std::list<RawDataValidator> read = {RawDataValidator(1, 1, 1)};
    back >> read;
    EXPECT_TRUE(read.empty());
}

TEST(RoutingLists, CountsBeyondTheMessageAreRefusedBeforeSizing) {
    // A count of 0x0FFFFFFF of each list kind, with nothing after it.
    for (unsigned char tag :
         {static_cast<unsigned char>(Request::kVector), static_cast<unsigned char>(Request::kMap)}) {
        // The tag and then the count, low byte first: 268435455 entries are announced and none
        // follow. A reader that sized its container by the count would allocate for all of them
        // before it noticed.
        ByteString values = {tag, 0xFF, 0xFF, 0xFF, 0x0F};
        ByteString body = ByteString(reinterpret_cast<const unsigned char*>("Ic"), 2) + values;
        body += ByteString(reinterpret_cast<const unsigned char*>("\x0F"
                                                                  "END"),
                           4);
        ByteString message(reinterpret_cast<const unsigned char*>("QX\x01\x00"), 4);
        // The total and the two name lengths, low byte first. The body has 2 + 5 + 4 = 11 bytes,
        // so the total is 27 and goes out as 1B 00 00 00.
        for (uint32_t v : {static_cast<uint32_t>(16 + body.size()), 1u, 1u})
            for (int i = 0; i < 4; ++i)
                message.push_back(static_cast<unsigned char>(v >> (8 * i)));
        message += body;
        // Each reader gets a freshly parsed Request, so it starts at the tag. The parsing stays
        // outside EXPECT_THROW: an exception there would fail the test and not pass for the
        // refusal.
        auto expectRefused = [&](auto read) {
            Request r(static_cast<Connection*>(nullptr));
            parse(message, r);
            EXPECT_THROW(read(r), IException);
        };
        if (tag == Request::kVector) {
            expectRefused([](Request& r) {
                std::list<RawDataValidator> l;
                r >> l;
            });
            expectRefused([](Request& r) {
                std::list<KeyedRawData> l;
                r >> l;
            });
            expectRefused([](Request& r) {
                OidSet s;
                r >> s;
            });
        } else {
            expectRefused([](Request& r) {
                std::map<unsigned int, OidSet> m;
                r >> m;
            });
        }
    }
}

TEST(RoutingLists, FmtListAppends) {
    // The separator goes between ids only: none is added after "x:", to "kept" or around a single
    // 7. 4294967295 is the largest 32-bit id and has to be printed unsigned, not as -1.
    struct Case {
        std::initializer_list<unsigned> ids;
        const char* before;
        char separator;
        const char* after;
    } cases[] = {
        {{3, 1, 2}, "", ',', "1,2,3"},
        {{}, "kept", ',', "kept"},
        {{4294967295u, 0}, "x:", ';', "x:0;4294967295"},
        {{7}, "", ',', "7"},
    };
    for (const Case& c : cases) {
        QXString<char> text(c.before);
        QXString<char>& returned = oids(c.ids).fmtList(text, c.separator);
        EXPECT_EQ(&returned, &text);
        EXPECT_EQ(text, c.after);
    }
    // A copy is independent of its source.
    OidSet source = oids({1});
    OidSet copy(source);
    source.insert(2);
    EXPECT_EQ(copy, oids({1}));
}

} // namespace routingliststest
