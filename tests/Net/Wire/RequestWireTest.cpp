// Messages written by Request against the same messages encoded by Python's struct module
// (tests/data/Net/request_reference.py), in both byte orders: what we write is byte for byte the reference
// in the host's order, and the reference in either order reads back into the values written.
#include <functional>
#include <list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Net/RequestTestSupport.h"
#include "Net/Wire/Request.h"
#include "TestSupport/RunProgram.h"
#include "Utils/System/IDate.h"
#include "Utils/System/ITime.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Values/VDictionary.h"

namespace requestwiretest {

using namespace requesttest;
using Str = QXString<char>;

// One message under test: write fills a Request, and readAndCheck must take the same values out in
// the same order and leave nothing, because the reading test expects kEnd right after it. The name
// is also the key into the reference map, so it has to equal the first word of a line the script
// prints.
struct Case {
    const char* name;
    const char* interfaceName;
    const char* command;
    bool replyExpected;
    std::function<void(Request&)> write;
    std::function<void(Request&)> readAndCheck;
};

void writeScalars(Request& r) {
    // The C++ type of each operand picks its encoding, hence the suffixes and casts. The first
    // value has eight different bytes, so a misplaced one shows; 300 characters are more than one
    // byte could count; and the blob holds a zero byte, at which a reader of terminated strings
    // would stop.
    r << 0x0102030405060708ull << -2 << 300u << static_cast<unsigned short>(0xBEEF)
      << static_cast<unsigned char>(200) << true << Str(300, 'x') << ByteString{0x00, 0x01, 0xFF}
      << ITime(1700000000);
}

void checkScalars(Request& r) {
    unsigned long long ll;
    int i;
    unsigned u;
    unsigned short s;
    unsigned char c;
    bool b;
    Str text;
    ByteString blob;
    ITime t(0);
    // The variables above have to stand here in the order and with the types writeScalars used,
    // since each extraction starts where the last one ended. Most are uninitialised until this
    // line.
    r >> ll >> i >> u >> s >> c >> b >> text >> blob >> t;
    EXPECT_EQ(ll, 0x0102030405060708ull);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(u, 300u);
    // 0xBEEF is 48879, above the signed 16-bit range: a read that took it as signed would give
    // -16657. In the same way the 200 below would turn into -56.
    EXPECT_EQ(s, 0xBEEF);
    EXPECT_EQ(c, 200);
    EXPECT_TRUE(b);
    EXPECT_EQ(text, Str(300, 'x'));
    EXPECT_EQ(blob, (ByteString{0x00, 0x01, 0xFF}));
    EXPECT_EQ(t.seconds(), 1700000000);
}

// Mixes an int, a string and a further array in one array, so the elements can't share a single
// type on the way through.
IVariant nestedArray() {
    IVariant::VArray inner{IVariant(static_cast<short>(9))};
    return IVariant(IVariant::VArray{IVariant(2), IVariant("a"), IVariant(inner)});
}

// Builds {"a": 1, "b": {"c": true}}, a dictionary inside a dictionary.
IVariant nestedDictionary() {
    CountedPointer<VDictionary> inner(new VDictionary);
    (*inner)["c"] = IVariant(true);
    CountedPointer<VDictionary> outer(new VDictionary);
    (*outer)["a"] = IVariant(1);
    (*outer)["b"] = IVariant(inner);
    return IVariant(outer);
}

void writeVariants(Request& r) {
    r << IVariant() << IVariant(false) << IVariant(true) << IVariant('A') << IVariant(static_cast<short>(-3))
      << IVariant(7) << IVariant(-5LL) << IVariant(0.1) << IVariant(1.5f) << IVariant("h\xc3\xa9")
      << IVariant(IDate(1.5)) << IVariant(ITime(86400)) << IVariant(ByteString{0x07, 0x00}) << nestedArray()
      << nestedDictionary();
}

void checkVariants(Request& r) {
    // Fifteen is the number of variants writeVariants sends, and v[i] is the i-th of them. Adding
    // one there means raising this number and adding a check; otherwise the unread value makes the
    // caller's kEnd check fail.
    std::vector<IVariant> v(15);
    for (IVariant& value : v)
        r >> value;
    EXPECT_TRUE(v[0].isNull());
    EXPECT_EQ(v[1], IVariant(false));
    EXPECT_EQ(v[2], IVariant(true));
    EXPECT_EQ(v[3], IVariant('A'));
    EXPECT_EQ(v[4], IVariant(static_cast<short>(-3)));
    EXPECT_EQ(v[5], IVariant(7));
    EXPECT_EQ(v[6], IVariant(-5LL));
    EXPECT_EQ(v[7], IVariant(0.1));
    EXPECT_EQ(v[8], IVariant(1.5f));
    EXPECT_EQ(v[9], IVariant("h\xc3\xa9"));
    ASSERT_EQ(v[10].type(), IVariant::kDate);
    // 1.5 splits into one whole day after comEpoch and half a day, 0.5 * 86400 = 43200 seconds.
    EXPECT_EQ(v[10].toIDate().dayNumber(), IDate::comEpoch + 1);
    EXPECT_EQ(v[10].toIDate().seconds(), 43200);
    EXPECT_EQ(v[11], IVariant(ITime(86400)));
    EXPECT_EQ(v[12], IVariant(ByteString{0x07, 0x00}));
    // A failed ASSERT leaves only this function, and the calling test goes on. All fifteen values
    // have been read by now, so its kEnd check still means something.
    ASSERT_EQ(v[13].type(), IVariant::kArray);
    const IVariant::VArray& array = v[13].toVArray();
    ASSERT_EQ(array.size(), 3u);
    EXPECT_EQ(array[0], IVariant(2));
    EXPECT_EQ(array[1], IVariant("a"));
    ASSERT_EQ(array[2].type(), IVariant::kArray);
    EXPECT_EQ(array[2].toVArray(), (IVariant::VArray{IVariant(static_cast<short>(9))}));
    ASSERT_EQ(v[14].type(), IVariant::kDictionary);
    CountedPointer<VDictionary> d = v[14].toVDictionary();
    ASSERT_EQ(d->size(), 2u);
    EXPECT_EQ((*d)["a"], IVariant(1));
    CountedPointer<VDictionary> inner = (*d)["b"].toVDictionary();
    // Stops before the dereference below, so that a null pointer is a test failure and not a
    // crash.
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->size(), 1u);
    EXPECT_EQ((*inner)["c"], IVariant(true));
}

using SmallMap = std::map<unsigned int, unsigned char>;

// The contents cover the edges of nesting: a negative number, an empty vector as the last list
// element, a map inside a vector, a vector inside a map, and 1 << 40, which is lost if cut to 32
// bits.
void writeContainers(Request& r) {
    r << std::vector<int>{1, -1, 300} << std::vector<IVariant>{IVariant(2), IVariant("a")}
      << SmallMap{{7, 9}, {8, 10}} << std::vector<SmallMap>{{{7, 9}}} << std::set<Str>{"a", "b"}
      << std::list<std::vector<unsigned short>>{{1, 2}, {}} << std::vector<unsigned long long>{1ull << 40}
      << std::map<Str, std::vector<int>>{{"k", {3}}};
}

void checkContainers(Request& r) {
    std::vector<int> ints;
    std::vector<IVariant> variants;
    SmallMap map;
    std::vector<SmallMap> maps;
    std::set<Str> names;
    std::list<std::vector<unsigned short>> shorts;
    std::vector<unsigned long long> longs;
    std::map<Str, std::vector<int>> keyed;
    r >> ints >> variants >> map >> maps >> names >> shorts >> longs >> keyed;
    EXPECT_EQ(ints, (std::vector<int>{1, -1, 300}));
    EXPECT_EQ(variants, (std::vector<IVariant>{IVariant(2), IVariant("a")}));
    EXPECT_EQ(map, (SmallMap{{7, 9}, {8, 10}}));
    // The braces read from the outside in as a vector of one map with the single entry 7 -> 9.
    EXPECT_EQ(maps, (std::vector<SmallMap>{{{7, 9}}}));
    EXPECT_EQ(names, (std::set<Str>{"a", "b"}));
    EXPECT_EQ(shorts, (std::list<std::vector<unsigned short>>{{1, 2}, {}}));
    EXPECT_EQ(longs, (std::vector<unsigned long long>{1ull << 40}));
    EXPECT_EQ(keyed, (std::map<Str, std::vector<int>>{{"k", {3}}}));
}

// Built on the first call and shared by both tests, so the returned reference stays valid. Names
// have to be unique, because the reference messages are looked up by them.
const std::vector<Case>& cases() {
    static const std::vector<Case> list = {
        {"empty", "", "", false, [](Request&) {}, [](Request& r) { EXPECT_EQ(r.nextType(), Request::kEnd); }},
        {"worked", "NameServer", "LocateServer", true, [](Request& r) { r << "Download"; },
         [](Request& r) {
             Str name;
             r >> name;
             EXPECT_EQ(name, "Download");
         }},
        {"scalars", "Test", "scalars", true, writeScalars, checkScalars},
        {"variants", "Test", "variants", false, writeVariants, checkVariants},
        {"containers", "Test", "containers", true, writeContainers, checkContainers},
        {"exception", "Test", "fail", false,
         [](Request& r) { r.setException(IException(IException::kNetUnknownCommand, "no such command")); },
         [](Request& r) {
             // Reading the exception has to use up its part of the message as well, or the kEnd
             // check that follows fails.
             IException e = r.getException();
             EXPECT_EQ(e.code(), IException::kNetUnknownCommand);
             EXPECT_EQ(e.message(), "no such command");
         }},
    };
    return list;
}

struct Reference {
    std::string little, big;
};

// Runs the script and reads three words per line: name, little-endian hex, big-endian hex. Reading
// stops at the first incomplete triple, and a repeated name keeps its last line. If the script
// prints nothing the map is empty, which the writing test notices by its size and the reading test
// by the exception from at().
std::map<std::string, Reference> loadReference() {
    std::istringstream lines(
        testsupport::runProgram({"python3", testsupport::dataPath("Net/request_reference.py")}));
    std::map<std::string, Reference> out;
    std::string name;
    Reference ref;
    while (lines >> name >> ref.little >> ref.big)
        out[name] = ref;
    return out;
}

TEST(RequestWire, WritesTheReferenceBytesInTheHostOrder) {
    const auto reference = loadReference();
    // Together with the at() below this ties the two lists to each other: at() throws for a case
    // the script lacks, and the count catches a script line that has no case here.
    ASSERT_EQ(reference.size(), cases().size());
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Request r(c.interfaceName, c.command);
        c.write(r);
        const Reference& ref = reference.at(c.name);
        // A Request is written in the host's order only, so one column is compared here: the
        // little-endian one on a little-endian machine. The other column is used by the reading
        // test.
        const std::string& expected =
            ByteOrder::sm_hostByteOrder == ByteOrder::LittleEndian ? ref.little : ref.big;
        EXPECT_EQ(hex(finalBytes(r, c.replyExpected)), expected);
    }
}

TEST(RequestWire, ReadsTheReferenceBytesOfEitherOrder) {
    const auto reference = loadReference();
    for (const Case& c : cases()) {
        // Both orders are parsed on whatever host runs the test, so one of the two always needs
        // its bytes swapped.
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (big ? " big-endian" : " little-endian"));
            const Reference& ref = reference.at(c.name);
            Request r(static_cast<Connection*>(nullptr));
            parseInto(r, bytes(big ? ref.big : ref.little));
            EXPECT_EQ(r.interfaceName(), c.interfaceName);
            EXPECT_EQ(r.command(), c.command);
            EXPECT_EQ(r.replyExpected(), c.replyExpected);
            EXPECT_EQ(r.senderOrder(), big ? ByteOrder::BigEndian : ByteOrder::LittleEndian);
            EXPECT_FALSE(r.secure());
            c.readAndCheck(r);
            // Bytes left over would mean that a value was read shorter than it was written, even
            // if every comparison before passed.
            EXPECT_EQ(r.nextType(), Request::kEnd);
        }
    }
}

} // namespace requestwiretest
