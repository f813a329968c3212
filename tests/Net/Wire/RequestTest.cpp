// Request: building and parsing messages, the depth rule, the limits on received headers, lengths and
// counts, reading at the end of the data, the exception form and the encrypted form.
#include <cstring>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Net/RequestTestSupport.h"
#include "Net/Wire/AuthToken.h"
#include "Net/Wire/ByteCopy.h"
#include "Net/Wire/Request.h"
#include "TestSupport/LogCapture.h"
#include "Utils/System/IDate.h"
#include "Utils/System/ITime.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Values/VDictionary.h"

namespace requesttest {

using namespace requesttest;
using Str = QXString<char>;

// The value bytes of a finalised message: between the header and the end marker.
ByteString valueBytes(Request& r) {
    // finalBytes finalises r as a side effect, so a test that wants to read the values afterwards
    // has to call rewind() first, as ExceptionForm does.
    const ByteString all = finalBytes(r, false);
    // The end marker takes 4 bytes. For names "I" and "c" the header is 16 + 1 + 1 = 18 bytes, so
    // a tagged int gives 18 + 5 + 4 = 27 bytes in all and substr(18, 5) returns just the int.
    return all.substr(r.headerLength(), all.size() - r.headerLength() - 4);
}

// Writes the value into a fresh Request, so it starts at depth 0, where small integers carry their
// tags.
template <class T> ByteString valueBytesOf(const T& value) {
    Request r("I", "c");
    r << value;
    return valueBytes(r);
}

// A Request whose buffer a test fills directly, as a connection reading a header does.
class LoadedRequest : public Request {
public:
    // The cast picks the constructor that takes a connection, and the null means there is none, as
    // for a message read from storage.
    LoadedRequest() : Request(static_cast<Connection*>(nullptr)) {}
    explicit LoadedRequest(Connection* c) : Request(c) {}
    // Replaces the bytes without parsing them. The names and flags of the Request still describe
    // the old content until the test calls the parse methods itself.
    void load(const ByteString& bytes) {
        m_buffer.m_buffer = bytes;
        m_buffer.m_position = 0;
    }
};

// A complete plain message from the host-order header fields and the bytes after the header.
ByteString message(const std::string& interfaceName, const std::string& command, const ByteString& values,
                   bool reply = false) {
    // The values go in as raw bytes instead of through operator<<, which lets the tests build
    // truncated and malformed messages that the writing side would not produce.
    Request r(interfaceName, command);
    ByteString all = finalBytes(r, reply);
    // Inserting at the end of the header puts the values before the end marker, which has to stay
    // last.
    all.insert(r.headerLength(), values);
    // The length field at offset 4 counts the whole message, so it is rewritten after the
    // insertion. With names "I" and "c" and 5 value bytes it goes from 22 to 27.
    const auto total = static_cast<uint32_t>(all.size());
    std::memcpy(&all[4], &total, 4);
    return all;
}

// Runs f and checks both code and text of the IException it throws. An exception of another type
// is not caught here and fails the test through the test framework. The checks are non-fatal, so
// the caller carries on after a mismatch.
void expectException(const std::function<void()>& f, int code, const std::string& text) {
    try {
        f();
        // ADD_FAILURE records the failure without throwing, so the catch below does not see it.
        ADD_FAILURE() << "no exception, expected " << code << " " << text;
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), code) << e.message();
        EXPECT_EQ(e.message(), text);
    }
}

TEST(Request, NewRequestHoldsItsHeaderAndDefaults) {
    Request r("Supervisor", "getSchedule");
    EXPECT_EQ(r.interfaceName(), "Supervisor");
    EXPECT_EQ(r.command(), "getSchedule");
    // 16 fixed bytes, then both names without terminators: 10 for "Supervisor" and 11 for
    // "getSchedule", 37 together.
    EXPECT_EQ(r.headerLength(), 16u + 10 + 11);
    EXPECT_EQ(r.buffer().m_buffer.size(), r.headerLength());
    // The position starts behind the header, where the first value goes.
    EXPECT_EQ(r.buffer().m_position, r.headerLength());
    EXPECT_EQ(r.timeout(), 8);
    EXPECT_FALSE(r.finalised());
    EXPECT_FALSE(r.secure());
    EXPECT_EQ(r.senderOrder(), ByteOrder::sm_hostByteOrder);
    EXPECT_EQ(r.address(), Endpoint::empty);
    EXPECT_EQ(r.nextType(), Request::kUnknown);
}

TEST(Request, FinalisingHappensOnce) {
    Request r("I", "c");
    r << 5;
    const ByteString once = finalBytes(r, true);
    EXPECT_TRUE(r.finalised());
    EXPECT_TRUE(r.replyExpected());
    // Finalising leaves the position at the start of the message, not at the values, so reading
    // them back needs rewind().
    EXPECT_EQ(r.buffer().m_position, 0u);
    // The marker is the tag 0f, code 15 or "end" in TypeNames, followed by three fixed bytes.
    EXPECT_EQ(hex(once.substr(once.size() - 4)), "0f454e44");
    // A second call with the opposite flag must change neither the bytes nor the reply flag: the
    // first call decides both.
    r.makeHeaderFinal(false);
    EXPECT_EQ(r.buffer().m_buffer, once);
    EXPECT_TRUE(r.replyExpected());
}

// Each row pins the exact bytes of a value. At depth 0 an int is tag 02 plus four bytes. Inside a
// sequence, int, bool and the token's number drop the tag, while variants, 64-bit integers,
// strings and containers keep theirs. A map at depth 0 keeps the tags of its keys and values, and
// the same map inside a vector loses them. Numbers and counts are expected in little-endian order,
// so 300 (0x012c) is 2c 01 00 00, but a string length is written high byte first, as 00 00 01 2c.
TEST(Request, SmallIntegersLoseTheirTagsInsideSequencesOnly) {
    struct Row {
        const char* what;
        ByteString bytes;
        const char* expected;
    } rows[] = {
        {"int", valueBytesOf(300), "022c010000"},
        {"vector of int", valueBytesOf(std::vector<int>{300}), "0a010000002c010000"},
        {"vector of variant", valueBytesOf(std::vector<IVariant>{IVariant(300)}), "0a01000000022c010000"},
        {"vector of unsigned long long", valueBytesOf(std::vector<unsigned long long>{1}),
         "0a01000000010100000000000000"},
        {"vector of bool", valueBytesOf(std::list<bool>{true, false}), "0a020000000100"},
        {"map at depth 0", valueBytesOf(std::map<unsigned int, bool>{{3, true}}), "0b0100000002030000000401"},
        {"map in a sequence", valueBytesOf(std::vector<std::map<unsigned int, bool>>{{{3, true}}}),
         "0a010000000b010000000300000001"},
        {"token", valueBytesOf(AuthToken(0x01020304, "ab")), "020403020107000000026162"},
        {"token in a sequence", valueBytesOf(std::vector<AuthToken>{AuthToken(0x01020304, "ab")}),
         "0a010000000403020107000000026162"},
        {"string of 300 bytes", valueBytesOf(Str(300, 'x')).substr(0, 5), "070000012c"},
        {"null text", valueBytesOf(static_cast<const char*>(nullptr)), "0700000000"},
    };
    // The row's description goes into the failure message, since the hex strings alone would not
    // tell which case broke.
    for (const Row& row : rows)
        EXPECT_EQ(hex(row.bytes), row.expected) << row.what;
}

// The count is linear through zero: 18:00 on 29 December is six hours before the origin and gives
// -0.25, not a day number with a separate positive fraction.
TEST(Request, VariantDatesAreDaysSinceTheEndOf1899) {
    struct Row {
        IDate date;
        double days;
    } rows[] = {
        {IDate(1899, 12, 30, 0, 0, 0), 0.0},
        {IDate(1899, 12, 31, 12, 0, 0), 1.5},
        {IDate(1899, 12, 29, 18, 0, 0), -0.25},
    };
    for (const Row& row : rows) {
        const ByteString bytes = valueBytesOf(IVariant(row.date));
        // One tag byte and eight bytes of double. The assertion is fatal because the memcpy below
        // reads eight bytes from offset 1.
        ASSERT_EQ(bytes.size(), 9u);
        EXPECT_EQ(bytes[0], Request::kDate);
        double days;
        // The double starts at offset 1, which is not aligned for it, so it is copied out instead
        // of read through a cast pointer.
        std::memcpy(&days, bytes.data() + 1, 8);
        EXPECT_EQ(days, row.days);
    }
}

// Char and bool share tag 04 on the wire, so a char of value 0 or 1 comes back as a bool, while
// 'A' and -1 stay chars. A time in a variant travels as 32 unsigned bits: 0x100000005 returns as 5
// and -1 as 0xFFFFFFFF. An unsigned 64-bit value comes back equal to the signed one of the same
// bits. Empty strings, blobs and arrays must keep their type and not turn into null.
TEST(Request, VariantsComeBackAsWrittenExceptCharsZeroAndOneAndHighTimeBits) {
    struct Row {
        IVariant written;
        IVariant expected;
    } rows[] = {
        {IVariant('A'), IVariant('A')},
        {IVariant(static_cast<char>(1)), IVariant(true)},
        {IVariant(static_cast<char>(0)), IVariant(false)},
        {IVariant(static_cast<char>(-1)), IVariant(static_cast<char>(-1))},
        {IVariant(ITime(0x100000005LL)), IVariant(ITime(5))},
        {IVariant(ITime(-1)), IVariant(ITime(0xFFFFFFFFLL))},
        {IVariant(static_cast<unsigned long long>(-1)), IVariant(-1LL)},
        {IVariant(Str()), IVariant(Str())},
        {IVariant(ByteString()), IVariant(ByteString())},
        {IVariant(IVariant::VArray{}), IVariant(IVariant::VArray{})},
    };
    for (const Row& row : rows) {
        Request r("I", "c");
        r << row.written;
        r.rewind();
        IVariant back;
        r >> back;
        EXPECT_EQ(back, row.expected) << testing::PrintToString(row.written);
        // kUnknown at the end shows that reading took exactly the bytes that writing produced,
        // with nothing left over.
        EXPECT_EQ(r.nextType(), Request::kUnknown);
    }
}

// Pointer variants and the script reference have no form that another process could read. The
// refusal must not disturb the values already in the buffer.
TEST(Request, VariantsWithoutAWireFormAreRefusedAfterWhatWasWritten) {
    const Str interned("x");
    int object = 0;
    IVariant script;
    script.setKexRef(4);
    for (const IVariant& v : {IVariant(&interned), IVariant(static_cast<void*>(&object)), script}) {
        Request r("I", "c");
        r << 7;
        expectException([&] { r << v; }, IException::kNetBadType,
                        "Unknown variant type in Request streaming operator<<.");
        // The 7 written before the failure is read back to show that the buffer still holds a
        // well-formed value.
        r.rewind();
        int first;
        r >> first;
        EXPECT_EQ(first, 7);
    }
}

// The messages use wire type names, not C++ ones: an int is reported as 'long' and an unsigned
// char as 'char'.
TEST(Request, ReadingAnotherTypeNamesBothTypes) {
    Request r("I", "c");
    r << "text";
    r.rewind();
    int value;
    expectException([&] { r >> value; }, IException::kNetBadType,
                    "Type mismatch in Request::copyTo: expected 'long', got 'string'");
    Request w("I", "c");
    w << static_cast<unsigned char>(8);
    w.rewind();
    Str text;
    expectException([&] { w >> text; }, IException::kNetBadType,
                    "Type mismatch in Request::copyTo: expected 'string', got 'char'");
}

// What happens when data runs out depends on the type read. Plain numbers, strings and blobs throw
// the past-end exception, a variant reports an unknown type, and a time is optional: it keeps its
// old value. Callers rely on these differences, so each row fixes one of them.
TEST(Request, ReadingAtTheEndOfTheData) {
    const std::string pastEnd = "MemStorage::Read past end";
    struct Row {
        const char* what;
        ByteString values;
        std::function<void(Request&)> read;
        int code; // 0: no exception
        std::string text;
    } rows[] = {
        {"int",
         {},
         [](Request& r) {
             int v;
             r >> v;
         },
         IException::kGeneral,
         pastEnd},
        {"int cut short", bytes("02 01 02"),
         [](Request& r) {
             // The tag and two of the four value bytes are present, so the type check passes and
             // the read of the number itself has to fail.
             int v;
             r >> v;
         },
         IException::kGeneral, pastEnd},
        {"long long",
         {},
         [](Request& r) {
             unsigned long long v;
             r >> v;
         },
         IException::kGeneral,
         pastEnd},
        {"bool",
         {},
         [](Request& r) {
             bool v;
             r >> v;
         },
         IException::kGeneral,
         pastEnd},
        {"string",
         {},
         [](Request& r) {
             Str v;
             r >> v;
         },
         IException::kGeneral,
         pastEnd},
        {"blob",
         {},
         [](Request& r) {
             ByteString v;
             r >> v;
         },
         IException::kGeneral,
         pastEnd},
        {"string with its length cut off", bytes("07 00 00"),
         [](Request& r) {
             // A string whose length field is incomplete is read as empty without an exception.
             // Starting from "old" proves that the target is overwritten and not merely left
             // alone.
             Str v = "old";
             r >> v;
             EXPECT_EQ(v, "");
         },
         0, ""},
        {"string with its bytes cut off", bytes("07 00 00 00 05 61 62"),
         [](Request& r) {
             // The length field is complete here and says 5, but two bytes follow, so unlike the
             // row above this one throws.
             Str v;
             r >> v;
         },
         IException::kGeneral, pastEnd},
        {"blob claiming 4 GiB", bytes("09 ff ff ff ff 00"),
         [](Request& r) {
             // The expected result is the past-end exception. A std::bad_alloc from sizing the
             // target by the claimed length would escape expectException and fail the test.
             ByteString v;
             r >> v;
         },
         IException::kGeneral, pastEnd},
        {"wide string", bytes("08 00 00 00 00"),
         [](Request& r) {
             // Tag 08 is a string type as well, but it is not converted, even when its length is
             // 0.
             Str v;
             r >> v;
         },
         IException::kNetBadType, "Type mismatch in Request::copyTo: expected 'string', got 'wstring'"},
        {"variant",
         {},
         [](Request& r) {
             // With no bytes left the next type is kUnknown, so a variant fails on its type and
             // not with the past-end text that the other readers give.
             IVariant v;
             r >> v;
         },
         IException::kNetBadType,
         "Unknown variant type in Request streaming operator>>."},
        {"variant of tag 18", bytes("12 00 00 00 00 00 00 00 00"),
         [](Request& r) {
             // Tag 0x12 is the 64-bit time that the ITime reader accepts below. The variant reader
             // does not know it.
             IVariant v;
             r >> v;
         },
         IException::kNetBadType, "Unknown variant type in Request streaming operator>>."},
        {"time",
         {},
         [](Request& r) {
             // A missing time is not an error: t keeps the 42 it had.
             ITime t(42);
             r >> t;
             EXPECT_EQ(t.seconds(), 42);
         },
         0,
         ""},
        {"time at another tag", bytes("07 00 00 00 00"),
         [](Request& r) {
             // Finding a string where a time might be leaves both t and the read position alone,
             // so the string can still be read next.
             ITime t(42);
             r >> t;
             EXPECT_EQ(t.seconds(), 42);
             EXPECT_EQ(r.nextType(), Request::kString);
         },
         0, ""},
        {"time of 64 bits", bytes("12 05 00 00 00 01 00 00 00"),
         [](Request& r) {
             // Tag 0x12 carries eight bytes, here low byte first, and keeps the bits above 32 that
             // the four-byte form drops.
             ITime t(42);
             r >> t;
             EXPECT_EQ(t.seconds(), 0x100000005LL);
         },
         0, ""},
        {"time written as a long", bytes("02 ff ff ff ff"),
         [](Request& r) {
             // Tag 02 is accepted for a time and taken as unsigned, so ff ff ff ff becomes
             // 4294967295 and not -1.
             ITime t(42);
             r >> t;
             EXPECT_EQ(t.seconds(), 0xFFFFFFFFLL);
         },
         0, ""},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        Request r(static_cast<Connection*>(nullptr));
        // The end marker is not part of the values here: cut it off so that the data ends after them.
        MemStorage stored(message("I", "c", row.values), false);
        // The length field in the header still counts the marker. With no values it says 22 while
        // 18 bytes are stored, and construct() has to accept that for these rows to work.
        stored.Size(stored.Size() - 4);
        // message() writes its header in host order, so the order passed in has to be the host's.
        r.construct(stored, ByteOrder(ByteOrder::sm_hostByteOrder));
        // Rows without an expected exception run directly. If one does throw, the test framework
        // reports it as a failure.
        if (row.code == 0)
            row.read(r);
        else
            expectException([&] { row.read(r); }, row.code, row.text);
    }
}

// A received count may claim far more elements than the message can hold. Each container reader
// has to end with the ordinary past-end exception, whatever the count says.
TEST(Request, ReceivedCountsAreCheckedAgainstTheBytesLeft) {
    const std::string pastEnd = "MemStorage::Read past end";
    struct Row {
        const char* what;
        ByteString values;
        std::function<void(Request&)> read;
    } rows[] = {
        {"vector of strings", bytes("0a ff ff ff ff 07"),
         [](Request& r) {
             std::vector<Str> v;
             r >> v;
         }},
        {"vector of ints", bytes("0a 03 00 00 00 01 00 00 00 02 00 00"),
         [](Request& r) {
             // Three ints need 12 bytes. Seven follow the count, and even with the 4 bytes of the
             // end marker there are 11, one too few.
             std::vector<int> v;
             r >> v;
         }},
        {"list", bytes("0a 00 00 00 40"),
         [](Request& r) {
             // The count is 0x40000000. Times 4 bytes an element that is 2^32, which wraps to 0 in
             // 32-bit arithmetic, so a check that multiplied in 32 bits would let it pass.
             std::list<unsigned> v;
             r >> v;
         }},
        {"set", bytes("0a 00 00 00 40"),
         [](Request& r) {
             std::set<unsigned> v;
             r >> v;
         }},
        {"map", bytes("0b ff ff ff 7f"),
         [](Request& r) {
             std::map<Str, IVariant> v;
             r >> v;
         }},
        {"variant array", bytes("0a ff ff ff ff 0e"),
         [](Request& r) {
             // The single element present is a null of one byte, the smallest a variant can be, so
             // the count has to be refused even at that size.
             IVariant v;
             r >> v;
         }},
        {"variant dictionary", bytes("0b ff ff ff ff"),
         [](Request& r) {
             IVariant v;
             r >> v;
         }},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        Request r(static_cast<Connection*>(nullptr));
        parseInto(r, message("I", "c", row.values));
        expectException([&] { row.read(r); }, IException::kGeneral, pastEnd);
    }
}

// Vectors and lists are replaced: they end with exactly the received elements, whether they were
// shorter or longer before. Sets and maps are added to: the 1 in the set and the "j" in the map
// survive.
TEST(Request, ContainersTakeTheReceivedCount) {
    Request r("I", "c");
    r << std::vector<Str>{"a", "b"} << std::list<int>{4} << std::vector<int>{1, 2, 3} << std::set<int>{5, 6};
    // A map holding one key twice: the value read first stays.
    r.writeCount(Request::kMap, 2);
    // writeCount by itself does not open a sequence, so these keys and values carry their tags, as
    // the entries of a map at depth 0 do.
    r << "k" << 1 << "k" << 2;
    r.rewind();
    std::vector<Str> grown{"old"};
    std::list<int> shrunk{7, 8, 9};
    std::vector<int> ints{9, 9, 9, 9, 9};
    std::set<int> added{1};
    std::map<Str, int> first{{"j", 0}};
    // Values carry no names, so they have to be read in the order in which they were written.
    r >> grown >> shrunk >> ints >> added >> first;
    EXPECT_EQ(grown, (std::vector<Str>{"a", "b"}));
    EXPECT_EQ(shrunk, (std::list<int>{4}));
    EXPECT_EQ(ints, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(added, (std::set<int>{1, 5, 6}));
    EXPECT_EQ(first, (std::map<Str, int>{{"j", 0}, {"k", 1}}));
}

// The dictionary inside a variant follows the same rule as std::map above: the second "k" is read,
// so that the position moves past it, but its value 2 is dropped.
TEST(Request, VariantDictionaryKeepsTheFirstOfARepeatedKey) {
    Request r("I", "c");
    r.writeCount(Request::kMap, 2);
    r << "k" << IVariant(1) << "k" << IVariant(2);
    r.rewind();
    IVariant v;
    r >> v;
    CountedPointer<VDictionary> d = v.toVDictionary();
    ASSERT_EQ(d->size(), 1u);
    EXPECT_EQ((*d)["k"], IVariant(1));
}

// Variant arrays nested `levels` deep around a null.
IVariant nested(int levels) {
    // The innermost value is a default variant, so nested(0) is a null and nested(2) is an array
    // holding an array holding a null.
    IVariant v;
    for (int i = 0; i < levels; ++i)
        v = IVariant(IVariant::VArray{v});
    return v;
}

TEST(Request, NestingInsideVariantsIsBounded) {
    Request r("I", "c");
    // Exactly cm_maxNesting levels must pass both ways. The limit is inclusive, and anything that
    // can be written can also be read.
    r << nested(static_cast<int>(Request::cm_maxNesting));
    r.rewind();
    IVariant back;
    r >> back;
    EXPECT_EQ(back.type(), IVariant::kArray);
    // One more level is refused both ways; on reading, a hostile message cannot exhaust the stack.
    Request w("I", "c");
    // The reading limit is tested with hand-made bytes further down, because the writer refuses to
    // produce a message this deep.
    expectException([&] { w << nested(Request::cm_maxNesting + 1); }, IException::kNetBadType,
                    "Request values nested too deeply to write.");
    ByteString deep;
    // Each level costs five bytes, an array tag and a count of 1. All 100000 levels make about
    // 500000 bytes, far below the message size limit, so the size check does not catch them and
    // the depth check has to.
    for (unsigned i = 0; i < 100000; ++i)
        deep += bytes("0a 01 00 00 00");
    deep += bytes("0e");
    Request d(static_cast<Connection*>(nullptr));
    parseInto(d, message("I", "c", deep));
    IVariant v;
    expectException([&] { d >> v; }, IException::kNetBadType, "Request values nested too deeply to read.");
    // The depth rule is intact after the failure: a small integer at depth 0 keeps its tag.
    Request after("I", "c");
    // If the two failures had left a nesting level behind that a new Request could see, this int
    // would lose its tag and come out as 01000000.
    after << 1;
    EXPECT_EQ(hex(valueBytes(after)), "0201000000");
}

// Writing follows the reference back into the same dictionary without end. It is the depth limit
// that stops it, hence the same message as for deep arrays.
TEST(Request, ADictionaryHoldingItselfIsRefused) {
    CountedPointer<VDictionary> d(new VDictionary);
    (*d)["self"] = IVariant(d);
    Request r("I", "c");
    expectException([&] { r << IVariant(d); }, IException::kNetBadType,
                    "Request values nested too deeply to write.");
    // Without this the dictionary's reference to itself would keep its count above zero and it
    // would not be freed.
    d->clear(); // break the cycle
}

TEST(Request, ExceptionForm) {
    Request r("I", "c");
    r.setException(IException(static_cast<IException::Code>(-7), "bad"));
    // Tag 0d, then the code as a tagged int (-7 is f9 ff ff ff), then the message as a string with
    // its length, 3.
    EXPECT_EQ(hex(valueBytes(r)), "0d02f9ffffff0700000003626164");
    r.rewind();
    IException e = r.getException();
    EXPECT_EQ(e.code(), -7);
    EXPECT_EQ(e.message(), "bad");

    Request plain("I", "c");
    plain << 1;
    plain.rewind();
    // With no exception at the read position, getException returns a substitute instead of
    // throwing. It also takes nothing from the buffer, as the unchanged next type shows.
    IException none = plain.getException();
    EXPECT_EQ(none.code(), IException::kGeneral);
    EXPECT_EQ(none.message(), "No exception in Request, but getException called.");
    EXPECT_EQ(plain.nextType(), Request::kLong);

    // Inside a sequence the code loses its tag, as any 32-bit integer.
    Request inside("I", "c");
    {
        // The scope raises the depth until the end of the block. The text keeps its tag 07 even
        // there, since dropping tags applies to small numbers and not to strings.
        Request::SequenceScope scope(inside);
        inside.setException(IException(IException::kNet, ""));
    }
    EXPECT_EQ(hex(valueBytes(inside)), "0d000c00000700000000");
}

// parseConstantHeader needs just the 16 fixed bytes: two of magic, the byte order, the reply flag,
// then the total and two name lengths of four bytes each. The rows test both edges of the total,
// 16 and the limit, and the values next to them.
TEST(Request, ReceivedHeadersAreChecked) {
    const uint32_t limit = Request::sm_maxMessageSize;
    auto header = [](const char* magic, unsigned char order, uint32_t total) {
        // The fourth byte is the reply flag, set to 1 here, which is why replyExpected() is true
        // for each accepted row.
        ByteString h = bytes("00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00");
        h[0] = magic[0];
        h[1] = magic[1];
        h[2] = order;
        // The total must be in the order that the header declares. For the invalid order 2 it is
        // swapped as well, which turns 20 into 0x14000000, above the limit. That row still expects
        // the "Not valid header" text, so the order byte has to be checked before the size.
        if (order != ByteOrder::sm_hostByteOrder)
            total = __builtin_bswap32(total);
        std::memcpy(&h[4], &total, 4);
        return h;
    };
    const unsigned char host = ByteOrder::sm_hostByteOrder;
    // Byte order is coded as 0 or 1, so this gives the one the host does not use.
    const unsigned char other = 1 - host;
    struct Row {
        const char* what;
        ByteString header;
        uint32_t total;    // when accepted
        std::string error; // empty: accepted
    } rows[] = {
        {"plain at the limit", header("QX", host, limit), limit, ""},
        {"encrypted, other order", header("QZ", other, 16), 16, ""},
        {"one byte over", header("QX", host, limit + 1), 0, "Maximum message size exceeded!!!"},
        {"other order, over", header("QX", other, 0xFFFFFFFF), 0, "Maximum message size exceeded!!!"},
        {"shorter than a header", header("QX", host, 15), 0, "Message size specified is invalid!!!"},
        {"another magic", header("QY", host, 20), 0, "Not valid header on incoming request."},
        {"lower-case magic", header("qx", host, 20), 0, "Not valid header on incoming request."},
        {"no byte order", header("QX", 2, 20), 0, "Not valid header on incoming request."},
        {"15 bytes", header("QX", host, 20).substr(0, 15), 0,
         "Invalid size specified for header - too small."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LoadedRequest r;
        r.load(row.header);
        if (row.error.empty()) {
            uint32_t total = 0;
            EXPECT_NO_THROW(total = r.parseConstantHeader());
            EXPECT_EQ(total, row.total);
            EXPECT_TRUE(r.replyExpected());
            // In the header, 0 stands for big-endian and 1 for little-endian.
            EXPECT_EQ(r.senderOrder(), row.header[2] == 0 ? ByteOrder::BigEndian : ByteOrder::LittleEndian);
        } else {
            expectException([&] { r.parseConstantHeader(); }, IException::kNet, row.error);
        }
    }
}

// The exception text does not contain the sizes. The log line is where the limit and the claimed
// size can be found.
TEST(Request, TooLargeAMessageIsLoggedBeforeItIsRefused) {
    testsupport::LogCapture log;
    LoadedRequest r;
    ByteString h = message("", "", {});
    const uint32_t total = 40000000;
    // Just the length field claims 40000000 bytes; the buffer holds 20. The refusal therefore
    // rests on the header alone, before any of the body is needed.
    std::memcpy(&h[4], &total, 4);
    r.load(h);
    EXPECT_THROW(r.parseConstantHeader(), IException);
    const auto lines = log.matching("Maximum Message Size");
    // Fatal, because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 3);
    EXPECT_EQ(lines[0].text,
              "Net: From (Request::parseConstantHeader): Maximum Message Size (33554432 bytes) is "
              "too small for Request of 40000000 bytes");
}

TEST(Request, NamesOfUpTo128BytesAreAccepted) {
    const std::string longest(128, 'n');
    const std::string tooLong(129, 'n');
    Request ok(static_cast<Connection*>(nullptr));
    // 128 is the largest accepted length for each name separately, so this header is 16 + 128 +
    // 128 = 272 bytes. Reading the int behind it shows that the values are found at the right
    // place.
    parseInto(ok, message(longest, longest, bytes("0201000000")));
    EXPECT_EQ(ok.interfaceName(), longest);
    EXPECT_EQ(ok.command(), longest);
    int v;
    ok >> v;
    EXPECT_EQ(v, 1);

    Request r(static_cast<Connection*>(nullptr));
    expectException([&] { parseInto(r, message(tooLong, "c", {})); }, IException::kNet,
                    "Maximum interface size exceeded!!!");
    expectException([&] { parseInto(r, message("i", tooLong, {})); }, IException::kNet,
                    "Maximum command size exceeded!!!");
    // Name lengths beyond the bytes there are.
    ByteString cut = message("abc", "def", {}).substr(0, 20);
    // The 20 bytes hold the fixed header, "abc" and one letter of the command, whose length field
    // says 3.
    expectException([&] { parseInto(r, cut); }, IException::kGeneral, "MemStorage::Read past end");
    expectException([&] { parseInto(r, cut.substr(0, 12)); }, IException::kNet,
                    "Invalid size specified for header - too small.");
    // The Request stays usable after a failed parse.
    r.reset();
    // 16 header bytes and 4 of end marker leave no room for names: those of the messages that
    // failed to parse are not kept.
    EXPECT_EQ(finalBytes(r, false).size(), 20u);
}

TEST(Request, ABigEndianMessageIsConvertedOnReading) {
    // Header, names "I" and "c", then an int, two shorts in a sequence, a float and a double (as variants), a
    // string, a 64-bit integer and a time.
    const ByteString big = bytes("5158 00 01 00000047 00000001 00000001 49 63"
                                 "02 fffffffe"
                                 "0a 00000002 0001 0102"
                                 "05 3fc00000"
                                 "06 3ff8000000000000"
                                 "07 00000002 6869"
                                 "01 0000000000000100"
                                 "11 00000100"
                                 "0f454e44");
    // The header's total, 0x47, is 71: 18 bytes of header and names, 49 of values and 4 of marker.
    // Whoever adds a value to the bytes above has to raise it.
    Request r(static_cast<Connection*>(nullptr));
    parseInto(r, big);
    EXPECT_EQ(r.senderOrder(), ByteOrder::BigEndian);
    EXPECT_TRUE(r.replyExpected());
    int i;
    std::vector<unsigned short> shorts;
    IVariant f, d;
    Str text;
    unsigned long long ll;
    ITime t(0);
    r >> i >> shorts >> f >> d >> text >> ll >> t;
    EXPECT_EQ(i, -2);
    // The shorts have no tags inside the sequence, yet each is still converted. Unconverted,
    // 0x0102 would read as 0x0201 on a little-endian host.
    EXPECT_EQ(shorts, (std::vector<unsigned short>{1, 0x0102}));
    EXPECT_EQ(f, IVariant(1.5f));
    EXPECT_EQ(d, IVariant(1.5));
    EXPECT_EQ(text, "hi");
    EXPECT_EQ(ll, 256u);
    EXPECT_EQ(t.seconds(), 256);

    // A reply written into the same Request is in the host's order again.
    r.reset();
    // Without this return to host order, values written after the reset would be marked with the
    // sender's order while being stored in the host's.
    EXPECT_EQ(r.senderOrder(), ByteOrder::sm_hostByteOrder);
    EXPECT_EQ(r.buffer().m_buffer[2], ByteOrder::sm_hostByteOrder);
}

TEST(Request, ResetKeepsNamesConnectionSecureFlagAndTimeout) {
    CountedPointer<TestConnection> c(new TestConnection(Endpoint("10.0.0.5", 12500)));
    Request r("Security", "login", c.get());
    // One reference is held by c and one by the Request, which keeps the connection alive for as
    // long as it may have to answer on it.
    EXPECT_EQ(c->refCount(), 2);
    r.secure(true);
    r.timeout(30);
    r << 5 << "x";
    r.makeHeaderFinal(true);
    r.reset();
    EXPECT_FALSE(r.finalised());
    EXPECT_EQ(r.interfaceName(), "Security");
    EXPECT_EQ(r.command(), "login");
    EXPECT_EQ(r.connection(), c.get());
    EXPECT_TRUE(r.secure());
    EXPECT_EQ(r.timeout(), 30);
    EXPECT_EQ(r.address(), Endpoint("10.0.0.5", 12500));
    // The values 5 and "x" are gone and the buffer holds a bare header again, so the 6 written
    // next is also the first value read.
    EXPECT_EQ(r.buffer().m_buffer.size(), r.headerLength());
    r << 6;
    r.rewind();
    int v;
    r >> v;
    EXPECT_EQ(v, 6);
}

TEST(Request, CopiesHoldTheSameMessageAndConnection) {
    CountedPointer<TestConnection> c(new TestConnection(Endpoint("h", 1)));
    Request r("I", "c", c.get());
    r << 1 << 2;
    r.rewind();
    int first;
    r >> first;
    Request copy(r);
    Request assigned("x", "y");
    assigned = r;
    // References are held by c, r, copy and assigned. Assignment has to add one just as copying
    // does, or the connection would be released too early.
    EXPECT_EQ(c->refCount(), 4);
    for (Request* q : {&copy, &assigned}) {
        EXPECT_EQ(q->interfaceName(), "I");
        EXPECT_EQ(q->connection(), c.get());
        int second;
        *q >> second; // the position was copied too
        EXPECT_EQ(second, 2);
    }
}

TEST(Request, RawDataRefersToTheFinalisedMessage) {
    Request r("I", "c");
    r << 9;
    ByteCopy view;
    // Taking the raw data of an open Request finalises it with the reply flag off. Whoever expects
    // a reply has to call makeHeaderFinal(true) first.
    r.rawData(view);
    EXPECT_TRUE(r.finalised());
    EXPECT_FALSE(r.replyExpected());
    // The same address, not equal bytes: the view points into the Request's buffer and is valid
    // only until that buffer changes or goes away.
    EXPECT_EQ(view.data(), r.buffer().m_buffer.data());
    EXPECT_EQ(view.size(), r.buffer().m_buffer.size());

    // A view never owns its bytes: referring elsewhere or going away leaves them as they were.
    ByteString first = bytes("01 02"), second = bytes("03");
    {
        ByteCopy other;
        other.referenceData(first.data(), 2);
        other.referenceData(second.data(), 1);
        EXPECT_EQ(other.data(), second.data());
    }
    EXPECT_EQ(first, bytes("01 02"));
    EXPECT_EQ(second, bytes("03"));
}

TEST(Request, SwapMemoryExchangesBuffers) {
    Request sent("NameServer", "GetServerList");
    sent << "Download";
    MemStorage stored(finalBytes(sent, true), false);
    // Copied first, because the swap below takes these bytes out of stored.
    const ByteString original = stored.m_buffer;
    Request r("old", "names");
    const ByteString before = r.buffer().m_buffer;
    r.swapMemory(stored, ByteOrder(ByteOrder::sm_hostByteOrder));
    EXPECT_EQ(r.buffer().m_buffer, original);
    // The old buffer moves into stored unchanged, so neither side's bytes are lost in the
    // exchange.
    EXPECT_EQ(stored.m_buffer, before);
    EXPECT_EQ(r.interfaceName(), "NameServer");
    EXPECT_EQ(r.command(), "GetServerList");
    Str text;
    // swapMemory has also parsed the new header, so the position is already at the first value and
    // no rewind is needed.
    r >> text;
    EXPECT_EQ(text, "Download");
}

TEST(Request, EncryptedFormWrapsTheWholePlainMessage) {
    Request r("Security", "login");
    r << "name";
    r.makeHeaderFinal(true);
    const ByteString plain = r.buffer().m_buffer;
    MarkerCipher cipher;
    ByteString secure;
    r.encryptedForm(cipher, secure);
    ByteString expectedBody;
    // The whole plain message is encrypted, with its own header and end marker, so the names
    // travel inside the cipher text.
    cipher.encrypt(plain.data(), static_cast<unsigned>(plain.size()), expectedBody);
    ASSERT_EQ(secure.size(), 16 + expectedBody.size());
    // Magic 51 5a marks the encrypted form. The byte order and the reply flag are repeated
    // outside, readable without the cipher.
    EXPECT_EQ(hex(secure.substr(0, 4)),
              std::string("515a0") + char('0' + ByteOrder::sm_hostByteOrder) + "01");
    uint32_t total;
    std::memcpy(&total, &secure[4], 4);
    // The outer length counts its own 16 bytes as well as the cipher text.
    EXPECT_EQ(total, secure.size());
    // Both name lengths are zero outside; the real ones are in the inner header.
    EXPECT_EQ(hex(secure.substr(8, 8)), "0000000000000000");
    EXPECT_EQ(secure.substr(16), expectedBody);
}

TEST(Request, EncryptedMessagesAreReadWithTheConnectionsCipher) {
    Request sent("Security", "login");
    sent << "name" << 7;
    sent.makeHeaderFinal(false); // inner reply flag 0
    MarkerCipher cipher;
    ByteString secure;
    sent.encryptedForm(cipher, secure);
    secure[3] = 1; // the outer header's flag is the one that counts

    CountedPointer<TestConnection> c(new TestConnection(Endpoint("h", 1)));
    // The connection takes ownership of the cipher and deletes it, so it has to come from new and
    // not be the local one above.
    c->secure(new MarkerCipher);
    LoadedRequest r(c.get());
    // The steps run as they do for received data: the constant header gives the total length, then
    // the message header is decrypted and the names are read. After that the values read as from a
    // plain message.
    r.load(secure);
    EXPECT_EQ(r.parseConstantHeader(), secure.size());
    r.parseMessageHeader();
    EXPECT_TRUE(r.secure());
    EXPECT_TRUE(r.replyExpected());
    EXPECT_EQ(r.interfaceName(), "Security");
    EXPECT_EQ(r.command(), "login");
    Str name;
    int n;
    r >> name >> n;
    EXPECT_EQ(name, "name");
    EXPECT_EQ(n, 7);
    // The reply to an encrypted request goes back encrypted.
    r.reset();
    EXPECT_TRUE(r.secure());

    // Without a connection, or on a connection with no agreed cipher, the message is refused.
    LoadedRequest stored;
    stored.load(secure);
    // Being refused here needs no earlier parseConstantHeader call: parseMessageHeader finds the
    // encrypted form by itself.
    expectException([&] { stored.parseMessageHeader(); }, IException::kNetNotSecure,
                    "not a secure connection");
    CountedPointer<TestConnection> plainConnection(new TestConnection(Endpoint("h", 1)));
    LoadedRequest onPlain(plainConnection.get());
    onPlain.load(secure);
    expectException([&] { onPlain.parseMessageHeader(); }, IException::kNetNotSecure,
                    "not a secure connection");
    // Cipher text the cipher does not accept fails as the cipher says.
    ByteString damaged = secure;
    // Offset 16 is the first byte of cipher text, so the outer header stays valid and the failure
    // comes from the cipher, with its own code and text.
    damaged[16] ^= 1;
    LoadedRequest bad(c.get());
    bad.load(damaged);
    expectException([&] { bad.parseMessageHeader(); }, IException::kTransform, "cipher check failed");
    // So does plain text too short for a header.
    ByteString shortInner = secure.substr(0, 16 + 4 + 10);
    LoadedRequest cut(c.get());
    cut.load(shortInner);
    expectException([&] { cut.parseMessageHeader(); }, IException::kNet,
                    "Invalid size specified for header - too small.");
}

// The position in the list is the wire code, so the order matters: 7 is "string" and 17 "time".
// Codes outside the list are reported with their number instead of throwing, which keeps type
// mismatch messages usable for unknown tags.
TEST(Request, TypeNames) {
    const char* names[] = {"unknown", "longlong",  "long",    "short", "char",   "float",
                           "double",  "string",    "wstring", "blob",  "vector", "map",
                           "other",   "exception", "null",    "end",   "date",   "time"};
    for (int code = 0; code < 18; ++code)
        EXPECT_EQ(Request::TypeCodeToString(code), names[code]);
    EXPECT_EQ(Request::TypeCodeToString(255), "max");
    EXPECT_EQ(Request::TypeCodeToString(18), "error: unknown type(18)");
    EXPECT_EQ(Request::TypeCodeToString(-1), "error: unknown type(-1)");
}

TEST(Connection, OwnsItsChannelCipher) {
    // Declared outside the block so that it outlives the connection, whose destruction raises it
    // for the last time.
    int destroyed = 0;
    {
        CountedPointer<TestConnection> c(new TestConnection(Endpoint("h", 1)));
        EXPECT_FALSE(c->isSecure());
        expectException([&] { c->algorithm(); }, IException::kNetNotSecure, "not a secure connection");
        auto* first = new MarkerCipher(&destroyed);
        c->secure(first);
        // Setting the cipher it already has must not delete it, or the connection would be left
        // with a dangling pointer.
        c->secure(first); // the same cipher again is kept
        EXPECT_EQ(destroyed, 0);
        EXPECT_EQ(c->algorithm(), first);
        // Replacing the cipher destroys the earlier one at once, so first must not be used from
        // here on.
        c->secure(new MarkerCipher(&destroyed));
        EXPECT_EQ(destroyed, 1);
        EXPECT_TRUE(c->isSecure());
    }
    // The second cipher goes with the connection when the last reference is dropped at the end of
    // the block.
    EXPECT_EQ(destroyed, 2);
}

} // namespace requesttest
