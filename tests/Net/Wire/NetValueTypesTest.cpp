// Endpoints, user locations, login tokens and file records: comparisons, the rule that picks the address to
// connect to, and their forms in requests and storage streams.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Net/RequestTestSupport.h"
#include "Net/Wire/AuthToken.h"
#include "Net/Wire/Endpoint.h"
#include "Net/Wire/FileVerRequest.h"
#include "Net/Wire/IUserLocation.h"
#include "Net/Wire/Request.h"
#include "Utils/Files/FileInfo.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/StringStream.h"

namespace netvaluetypestest {

using namespace requesttest;

// The value bytes of a message holding `value` alone, and the value read back from it.
template <class T> ByteString valueBytesOf(const T& value) {
    Request r("I", "c");
    r << value;
    // The bytes are copied out with the header still in front; cutting headerLength() bytes leaves
    // the tagged value alone.
    const ByteString all = r.buffer().m_buffer;
    return all.substr(r.headerLength());
}

template <class T> T roundTrip(const T& value) {
    Request r("I", "c");
    r << value;
    // The typed null selects the constructor taking a Connection, with no live connection behind
    // it; the content comes from parseInto.
    Request back(static_cast<Connection*>(nullptr));
    parseInto(back, finalBytes(r, false));
    T out{};
    back >> out;
    // Reaching kEnd shows that the reader took as many values as the writer put in; a leftover
    // value would fail here even if `out` were right.
    EXPECT_EQ(back.nextType(), Request::kEnd);
    return out;
}

TEST(Endpoint, EqualityAndOrderAreByteWise) {
    EXPECT_NE(Endpoint("host", 80), Endpoint("Host", 80));
    EXPECT_NE(Endpoint("host", 80), Endpoint("host", 81));
    EXPECT_EQ(Endpoint("host", 80), Endpoint("host", 80));
    EXPECT_EQ(Endpoint(), Endpoint::empty);
    // The host decides before the port: "ab" with port 9 precedes "abc" with port 1. Upper case
    // comes before lower case, and "\xc3" comes last only if bytes compare as unsigned.
    const std::vector<Endpoint> ordered = {
        Endpoint("", 5),    Endpoint("Host", 1), Endpoint("ab", 9),   Endpoint("abc", 1),
        Endpoint("abc", 2), Endpoint("b", 0),    Endpoint("\xc3", 0), // bytes above 0x7f sort last
    };
    // Each neighbouring pair is tried both ways round, so an order that answers true in both
    // directions fails too.
    for (size_t i = 0; i + 1 < ordered.size(); ++i) {
        EXPECT_TRUE(ordered[i] < ordered[i + 1]) << i;
        EXPECT_FALSE(ordered[i + 1] < ordered[i]) << i;
    }
    EXPECT_FALSE(Endpoint("a", 1) < Endpoint("a", 1));
}

TEST(Endpoint, TextAndRequestForms) {
    StringStream text;
    text << Endpoint("10.0.0.5", 12500);
    EXPECT_EQ(text.str(), "10.0.0.5 (12500)");
    // Tag 07, the length 2 with its high byte first, "ab", then tag 03 and the port with its low
    // byte first: 0x1234 becomes 34 12.
    EXPECT_EQ(hex(valueBytesOf(Endpoint("ab", 0x1234))), "07000000026162033412");
    EXPECT_EQ(roundTrip(Endpoint("10.0.0.5", 65535)), Endpoint("10.0.0.5", 65535));
    // Inside a sequence the port loses its tag.
    EXPECT_EQ(hex(valueBytesOf(std::vector<Endpoint>{Endpoint("a", 1)})), "0a01000000"
                                                                          "070000000161"
                                                                          "0100");
}

TEST(IUserLocation, BuiltFromAnEndpoint) {
    const IUserLocation l(Endpoint("192.168.1.4", 12500));
    EXPECT_EQ(l.listener, Endpoint("192.168.1.4", 12500));
    EXPECT_EQ(l.proxy, Endpoint::empty);
    EXPECT_EQ(l.observed, "192.168.1.4");
    // With no proxy in the target the answer is its listener, whoever the caller is, a
    // default-built location included.
    for (const IUserLocation& caller :
         {IUserLocation(), IUserLocation(Endpoint("10.9.9.9", 1)), IUserLocation::cm_empty}) {
        EXPECT_EQ(caller.GetConnectionAddress(l), l.listener);
    }
}

TEST(IUserLocation, ConnectionAddressRule) {
    // This target has all three parts set: a listener on an inside address, the outside address it
    // was observed at, and a proxy. The rule gives the listener to callers observed at the same
    // outside address and the proxy to others.
    IUserLocation behindNat(Endpoint("10.0.0.2", 12500));
    behindNat.observed = "203.0.113.9";
    behindNat.proxy = Endpoint("203.0.113.1", 9000);
    IUserLocation noProxy = behindNat;
    noProxy.proxy = Endpoint::empty;

    IUserLocation sameOutside(Endpoint("10.0.0.3", 12500));
    sameOutside.observed = "203.0.113.9";
    IUserLocation elsewhere(Endpoint("198.51.100.7", 12500));
    IUserLocation caseDiffers(Endpoint("10.0.0.3", 12500));
    caseDiffers.observed = "203.0.113.9 "; // texts compare byte for byte

    // The rows refer to the locations above instead of copying them, so those must outlive the
    // table; `expected` is a copy.
    struct Row {
        const char* what;
        const IUserLocation& caller;
        const IUserLocation& target;
        Endpoint expected;
    } rows[] = {
        {"same outside address", sameOutside, behindNat, behindNat.listener},
        {"another caller", elsewhere, behindNat, behindNat.proxy},
        {"another caller, near miss", caseDiffers, behindNat, behindNat.proxy},
        {"no proxy, same outside", sameOutside, noProxy, noProxy.listener},
        {"no proxy, another caller", elsewhere, noProxy, noProxy.listener},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.caller.GetConnectionAddress(row.target), row.expected) << row.what;
}

TEST(IUserLocation, EqualityOrderAndRequestForm) {
    IUserLocation a(Endpoint("h", 1));
    IUserLocation b = a;
    EXPECT_EQ(a, b);
    // Only the proxy differs from here on, which shows that it takes part in both equality and
    // order.
    b.proxy = Endpoint("p", 2);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a < b);
    IUserLocation c = a;
    c.observed = "i"; // observed decides before the proxy
    EXPECT_TRUE(b < c);
    IUserLocation d(Endpoint("h", 2)); // the listener decides first
    // d has the smaller `observed` ("h" against "i"), so c < d holds only because port 2 in the
    // listener outranks it.
    EXPECT_TRUE(c < d);
    EXPECT_FALSE(d < c);
    // Inserted from largest to smallest, so finding `a` at the front comes from the ordering and
    // not from insertion order.
    std::set<IUserLocation> set{d, c, b, a};
    EXPECT_EQ(*set.begin(), a);

    // The message carries listener, proxy, observed, which is not the order of comparison
    // (listener, observed, proxy). Reordering the fields to match the comparison would change the
    // message bytes.
    EXPECT_EQ(hex(valueBytesOf(b)), "070000000168030100"
                                    "070000000170030200"
                                    "070000000168");
    EXPECT_EQ(roundTrip(b), b);
    // Also covers locations as map values, next to unsigned keys.
    std::map<unsigned int, IUserLocation> peers{{7, b}, {9, c}};
    EXPECT_EQ(roundTrip(peers), peers);
}

TEST(AuthToken, RequestAndStorageForms) {
    // The largest 32-bit user number shows that the value stays unsigned and keeps its full width
    // in both forms.
    const AuthToken t(0xFFFFFFFFu, "tok");
    EXPECT_EQ(hex(valueBytesOf(t)), "02ffffffff0700000003746f6b");
    const AuthToken back = roundTrip(t);
    EXPECT_EQ(back.user, t.user);
    EXPECT_EQ(back.token, t.token);

    MemStorage s(true);
    s << t;
    // The storage form is defined as the user number followed by the token as a narrow string;
    // writing the two parts by hand must give the same bytes.
    MemStorage expected(true);
    expected << 0xFFFFFFFFu << QXString<char>("tok");
    EXPECT_EQ(s.m_buffer, expected.m_buffer);
    // The same storage is read back, so the position has to return to the first byte before
    // extraction.
    s.Seek(0, IFile::SeekStart);
    AuthToken read;
    s >> read;
    EXPECT_EQ(read.user, t.user);
    EXPECT_EQ(read.token, "tok");
}

TEST(FileRecords, RequestForms) {
    const FileVer ver("Scenes\\Intro", 3, 1000);
    // Length 0c is the 12 characters of the name, the backslash counted once; 1000 is 0x3e8,
    // written e8 03 00 00.
    EXPECT_EQ(hex(valueBytesOf(ver)), "070000000c5363656e65735c496e74726f"
                                      "0203000000"
                                      "02e8030000");
    const QX::FileInfo piece(ver, 512, ByteString{1, 2});
    // A piece is the file version's form followed by the offset, 512 as 00 02 00 00, and the data
    // under tag 09 with its length high byte first.
    EXPECT_EQ(hex(valueBytesOf(piece)), "070000000c5363656e65735c496e74726f"
                                        "0203000000"
                                        "02e8030000"
                                        "0200020000"
                                        "09000000020102");
    // In a sequence the unsigned ints lose their tags.
    EXPECT_EQ(hex(valueBytesOf(std::vector<QX::FileInfo>{piece})), "0a01000000"
                                                                   "070000000c5363656e65735c496e74726f"
                                                                   "03000000"
                                                                   "e8030000"
                                                                   "00020000"
                                                                   "09000000020102");
    // The default-built second record checks that an empty name and empty data survive, and that
    // the reader finds where the first record ends.
    const auto back = roundTrip(std::vector<QX::FileInfo>{piece, QX::FileInfo()});
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name, ver.name);
    EXPECT_EQ(back[0].revision, 3u);
    EXPECT_EQ(back[0].size, 1000u);
    EXPECT_EQ(back[0].offset, 512u);
    EXPECT_EQ(back[0].data, (ByteString{1, 2}));
    EXPECT_TRUE(back[1].name.empty());
    EXPECT_TRUE(back[1].data.empty());
    const auto vers = roundTrip(std::vector<FileVer>{ver});
    ASSERT_EQ(vers.size(), 1u);
    EXPECT_EQ(vers[0].name, ver.name);
    EXPECT_EQ(vers[0].size, 1000u);
}

} // namespace netvaluetypestest
