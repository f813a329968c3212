// The binary encoding, byte for byte, written into and read from memory storages; floating-point bit patterns
// against Python's struct module; truncated, damaged and hostile streams.
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/RunProgram.h"
#include "Utils/System/IDate.h"
#include "Utils/Values/IException.h"
#include "Utils/System/ITime.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Storage/Storage.h"
#include "TestSupport/StorageTestSupport.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/VDictionary.h"

namespace storagetest {


using storagetest::bytes;
using storagetest::hex;
using storagetest::thrown;

// The hexadecimal bytes that `write` produces in a new memory storage with the given settings.
std::string encode(const std::function<void(Storage&)>& write, bool bigEndian = false, bool compact = true) {
    MemStorage s(true);
    s.m_compactInts = compact;
    s.swapBytes(bigEndian);
    write(s);
    return hex(s.m_buffer);
}

// A reading storage over the hexadecimal bytes.
class Reader : public MemStorage {
public:
    explicit Reader(const std::string& hexBytes, bool bigEndian = false, bool compact = true)
        : MemStorage(bytes(hexBytes), false) {
        swapBytes(bigEndian);
        m_compactInts = compact;
    }
};

// The big-endian form of a little-endian encoding of one number: a marker byte (when the encoding has more
// than one byte) keeps its place, the value's bytes are reversed.
std::string bigEndianOf(const std::string& littleHex, bool hasMarker) {
    ByteString b = bytes(littleHex);
    const size_t first = hasMarker && b.size() > 1 ? 1 : 0;
    std::reverse(b.begin() + static_cast<long>(first), b.end());
    return hex(b);
}

TEST(Storage, HostIsLittleEndianAndNewStreamsAreLittleEndianCompact) {
    // The expected bytes below are little-endian; the big-endian cases switch with swapBytes(true).
    ASSERT_EQ(ByteOrder::sm_hostByteOrder, ByteOrder::LittleEndian);
    MemStorage s(true);
    EXPECT_FALSE(s.swapBytes());
    EXPECT_TRUE(s.m_compactInts);
    EXPECT_TRUE(s.m_writeMode);
    EXPECT_EQ(s.m_maxStringLength, 0xFFFFFFEFu);
    s.swapBytes(true);
    EXPECT_TRUE(s.swapBytes());
    s.swapBytes(false);
    EXPECT_FALSE(s.swapBytes());
}

enum class Kind { U32, S32, U64, S64 };

struct CompactCase {
    Kind kind;
    long long value; // the bits of the value for the unsigned kinds
    const char* little;
};

const CompactCase kCompactCases[] = {
    // unsigned 32-bit: 0 ... 253 in one byte, 0xFE + 2 bytes up to 65534, 0xFF + 4 bytes above
    {Kind::U32, 0, "00"},
    {Kind::U32, 253, "fd"},
    {Kind::U32, 254, "fe fe 00"},
    {Kind::U32, 65534, "fe fe ff"},
    {Kind::U32, 65535, "ff ff ff 00 00"},
    {Kind::U32, 0x01020304, "ff 04 03 02 01"},
    {Kind::U32, 4294967295ll, "ff ff ff ff ff"},
    // signed 32-bit: -126 ... 125 in one byte, 0x7E + 2 bytes within ±32766, 0x7F + 4 bytes otherwise
    {Kind::S32, 0, "00"},
    {Kind::S32, -1, "ff"},
    {Kind::S32, -126, "82"},
    {Kind::S32, -127, "7e 81 ff"},
    {Kind::S32, 125, "7d"},
    {Kind::S32, 126, "7e 7e 00"},
    {Kind::S32, 32766, "7e fe 7f"},
    {Kind::S32, -32766, "7e 02 80"},
    {Kind::S32, 32767, "7f ff 7f 00 00"},
    {Kind::S32, -32767, "7f 01 80 ff ff"},
    {Kind::S32, -32768, "7f 00 80 ff ff"},
    {Kind::S32, INT_MAX, "7f ff ff ff 7f"},
    {Kind::S32, INT_MIN, "7f 00 00 00 80"},
    // unsigned 64-bit: 0 ... 252, 0xFD + 2 bytes up to 65534, 0xFE + 4 bytes up to 4294967294, 0xFF + 8
    {Kind::U64, 252, "fc"},
    {Kind::U64, 253, "fd fd 00"},
    {Kind::U64, 65534, "fd fe ff"},
    {Kind::U64, 65535, "fe ff ff 00 00"},
    {Kind::U64, 4294967294ll, "fe fe ff ff ff"},
    {Kind::U64, 4294967295ll, "ff ff ff ff ff 00 00 00 00"},
    {Kind::U64, 0x0102030405060708ll, "ff 08 07 06 05 04 03 02 01"},
    {Kind::U64, -1, "ff ff ff ff ff ff ff ff ff"},
    // signed 64-bit: -125 ... 124, 0x7D + 2 bytes within ±32766, 0x7E + 4 bytes within ±2147483646, 0x7F + 8
    {Kind::S64, -125, "83"},
    {Kind::S64, -126, "7d 82 ff"},
    {Kind::S64, 124, "7c"},
    {Kind::S64, 125, "7d 7d 00"},
    {Kind::S64, 32766, "7d fe 7f"},
    {Kind::S64, -32766, "7d 02 80"},
    {Kind::S64, 32767, "7e ff 7f 00 00"},
    {Kind::S64, -32767, "7e 01 80 ff ff"},
    {Kind::S64, 2147483646, "7e fe ff ff 7f"},
    {Kind::S64, -2147483646, "7e 02 00 00 80"},
    {Kind::S64, 2147483647, "7f ff ff ff 7f 00 00 00 00"},
    {Kind::S64, -2147483647, "7f 01 00 00 80 ff ff ff ff"},
    {Kind::S64, LLONG_MIN, "7f 00 00 00 00 00 00 00 80"},
    {Kind::S64, LLONG_MAX, "7f ff ff ff ff ff ff ff 7f"},
};

void writeKind(Storage& s, Kind kind, long long v) {
    switch (kind) {
    case Kind::U32:
        s << static_cast<unsigned int>(v);
        break;
    case Kind::S32:
        s << static_cast<int>(v);
        break;
    case Kind::U64:
        s << static_cast<unsigned long long>(v);
        break;
    case Kind::S64:
        s << v;
        break;
    }
}

long long readKind(Storage& s, Kind kind) {
    switch (kind) {
    case Kind::U32: {
        unsigned int v;
        s >> v;
        return v;
    }
    case Kind::S32: {
        int v;
        s >> v;
        return v;
    }
    case Kind::U64: {
        unsigned long long v;
        s >> v;
        return static_cast<long long>(v);
    }
    case Kind::S64: {
        long long v;
        s >> v;
        return v;
    }
    }
    return 0;
}

TEST(Storage, CompactIntegerBoundariesInBothByteOrders) {
    for (const CompactCase& c : kCompactCases) {
        for (bool big : {false, true}) {
            const std::string expected = big ? bigEndianOf(c.little, true) : c.little;
            SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + " " + std::to_string(c.value) +
                         (big ? " big" : " little"));
            EXPECT_EQ(encode([&](Storage& s) { writeKind(s, c.kind, c.value); }, big), expected);
            Reader in(expected, big);
            EXPECT_EQ(readKind(in, c.kind), c.value);
            EXPECT_EQ(in.Tell(), in.Size());
        }
    }
}

TEST(Storage, CompactReadersAcceptOneByteValuesNoWriterMakes) {
    // 32-bit: bytes 0x80 and 0x81 are -128 and -127; 64-bit: 0x80 ... 0x82 are -128 ... -126.
    for (const auto& [byte, value] : {std::pair{"80", -128}, {"81", -127}}) {
        Reader in(byte);
        EXPECT_EQ(readKind(in, Kind::S32), value);
    }
    for (const auto& [byte, value] : {std::pair{"80", -128}, {"81", -127}, {"82", -126}}) {
        Reader in(byte);
        EXPECT_EQ(readKind(in, Kind::S64), value);
    }
}

TEST(Storage, FixedWidthIntegersInBothByteOrders) {
    struct Case {
        Kind kind;
        long long value;
        const char* little;
    };
    const Case cases[] = {
        {Kind::U32, 5, "05 00 00 00"},
        {Kind::U32, 0x01020304, "04 03 02 01"},
        {Kind::S32, -2, "fe ff ff ff"},
        {Kind::U64, 0x0102030405060708ll, "08 07 06 05 04 03 02 01"},
        {Kind::S64, -2, "fe ff ff ff ff ff ff ff"},
        {Kind::S64, 7, "07 00 00 00 00 00 00 00"},
    };
    for (const Case& c : cases) {
        for (bool big : {false, true}) {
            const std::string expected = big ? bigEndianOf(c.little, false) : c.little;
            SCOPED_TRACE(expected);
            EXPECT_EQ(encode([&](Storage& s) { writeKind(s, c.kind, c.value); }, big, false), expected);
            Reader in(expected, big, false);
            EXPECT_EQ(readKind(in, c.kind), c.value);
        }
    }
    // 16-bit integers are two bytes whatever the compact flag.
    for (bool compact : {false, true}) {
        EXPECT_EQ(encode([](Storage& s) { s << static_cast<unsigned short>(0x0102); }, false, compact),
                  "02 01");
        EXPECT_EQ(encode([](Storage& s) { s << static_cast<short>(-2); }, true, compact), "ff fe");
        Reader in("ff fe", true, compact);
        short v;
        in >> v;
        EXPECT_EQ(v, -2);
    }
    // Colours are unsigned ints; long and unsigned long are the 64-bit forms.
    EXPECT_EQ(encode([](Storage& s) { s.WriteColor(0xFF00FF00); }), "ff 00 ff 00 ff");
    EXPECT_EQ(encode([](Storage& s) { s << 300L << 300UL; }), "7d 2c 01 fd 2c 01");
}

TEST(Storage, SingleBytesBooleansAndCharacters) {
    EXPECT_EQ(encode([](Storage& s) { s << static_cast<unsigned char>(0xAB) << true << false << '~'; }),
              "ab 01 00 7e");
    Reader in("07 00 fe");
    bool a, b;
    char c;
    in >> a >> b >> c;
    EXPECT_TRUE(a); // any non-zero byte
    EXPECT_FALSE(b);
    EXPECT_EQ(c, static_cast<char>(0xFE));
}

TEST(Storage, SignaturesAreMostSignificantByteFirstInEveryMode) {
    for (bool big : {false, true}) {
        for (bool compact : {false, true}) {
            EXPECT_EQ(encode([](Storage& s) { s.WriteSig(0x434D5032); }, big, compact),
                      "43 4d 50 32"); // "CMP2"
            EXPECT_EQ(encode([](Storage& s) { s.WriteBig(0x01020304); }, big, compact), "01 02 03 04");
            Reader in("43 4d 50 32 01 02 03 04", big, compact);
            EXPECT_EQ(in.ReadSig(), 0x434D5032u);
            EXPECT_EQ(in.ReadBig(), 0x01020304u);
        }
    }
}

TEST(Storage, RawBytesCarryNoLength) {
    const unsigned char data[] = {1, 2, 3};
    EXPECT_EQ(encode([&](Storage& s) {
                  s.WriteByteArray(data, 3);
                  s.WriteRaw(data, 2);
              }),
              "01 02 03 01 02");
    Reader in("09 08 07");
    unsigned char out[3] = {};
    in.ReadRaw(out, 2);
    in.ReadByteArray(out + 2, 1);
    EXPECT_EQ(hex(out, 3), "09 08 07");
}

TEST(Storage, FloatingPointBitPatternsMatchPythonStruct) {
    const std::vector<float> floats = {0.0f,
                                       -0.0f,
                                       1.5f,
                                       -3.25f,
                                       0.1f,
                                       3.14159265f,
                                       std::numeric_limits<float>::max(),
                                       std::numeric_limits<float>::min(),
                                       std::numeric_limits<float>::denorm_min(),
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(),
                                       std::numeric_limits<float>::quiet_NaN()};
    const std::vector<double> doubles = {0.0,
                                         -0.0,
                                         1.5,
                                         0.1,
                                         -2.718281828459045,
                                         43968.5,
                                         1e300,
                                         std::numeric_limits<double>::min(),
                                         std::numeric_limits<double>::denorm_min(),
                                         std::numeric_limits<double>::infinity(),
                                         std::numeric_limits<double>::quiet_NaN()};
    auto text = [](double v) -> std::string {
        if (std::isnan(v))
            return "nan";
        if (std::isinf(v))
            return v < 0 ? "-inf" : "inf";
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%a", v);
        return buffer;
    };
    std::vector<std::string> args = {"python3", testsupport::dataPath("Utils/struct_pack_reference.py")};
    for (float f : floats)
        args.push_back("f:" + text(f));
    for (double d : doubles)
        args.push_back("d:" + text(d));
    std::istringstream reference(testsupport::runProgram(args));

    auto check = [&](const std::function<void(Storage&)>& write,
                     const std::function<void(Storage&)>& readBack) {
        std::string little, big;
        ASSERT_TRUE(reference >> little >> big);
        for (bool isBig : {false, true}) {
            MemStorage s(true);
            s.swapBytes(isBig);
            write(s);
            std::string ours = hex(s.m_buffer);
            ours.erase(std::remove(ours.begin(), ours.end(), ' '), ours.end());
            EXPECT_EQ(ours, isBig ? big : little);
            s.Seek(0, IFile::SeekStart);
            readBack(s);
        }
    };
    for (float f : floats)
        check([f](Storage& s) { s << f; },
              [f](Storage& s) {
                  float back;
                  s >> back;
                  EXPECT_EQ(std::bit_cast<uint32_t>(back), std::bit_cast<uint32_t>(f));
              });
    for (double d : doubles)
        check([d](Storage& s) { s << d; },
              [d](Storage& s) {
                  double back;
                  s >> back;
                  EXPECT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(d));
              });
}

TEST(Storage, NarrowStrings) {
    EXPECT_EQ(encode([](Storage& s) { s << QXString<char>(); }), "00");
    EXPECT_EQ(encode([](Storage& s) { s << "abc"; }), "03 61 62 63");
    EXPECT_EQ(encode([](Storage& s) { s << static_cast<const char*>(nullptr); }), "00");
    EXPECT_EQ(encode([](Storage& s) { s << QXString<char>(std::string("a\0b", 3)); }), "03 61 00 62");
    EXPECT_EQ(encode([](Storage& s) { s << QXString<char>("ab"); }, true, false), "00 00 00 02 61 62");

    // Bytes of value 0 stay in the string; a long length takes the compact three-byte form.
    MemStorage s(true);
    const QXString<char> withZero(std::string("x\0y\0", 4));
    const QXString<char> longText(300, 'z');
    s << withZero << longText << QXString<char>();
    EXPECT_EQ(hex(s.m_buffer.substr(5, 3)), "fe 2c 01");
    s.Seek(0, IFile::SeekStart);
    QXString<char> a, b, c("old");
    s >> a >> b >> c;
    EXPECT_EQ(a, withZero);
    EXPECT_EQ(b, longText);
    EXPECT_EQ(c, "");
}

TEST(Storage, StringLimitRefusesLongerStringsBeforeReadingThem) {
    MemStorage s(true);
    s << QXString<char>(8193, 'a') << QXString<char>(8192, 'b');
    s.Seek(0, IFile::SeekStart);
    s.m_maxStringLength = 8192;
    QXString<char> text("kept");
    IException e = thrown([&] { s >> text; });
    EXPECT_EQ(e.code(), IException::kGeneral);
    EXPECT_EQ(e.message(), "Storage::operator>>(String&) overflow (8193 > 8192)");
    EXPECT_EQ(s.Tell(), 3u); // only the length was consumed
    EXPECT_EQ(text, "kept");

    // A string exactly at the limit reads.
    s.Seek(3 + 8193, IFile::SeekStart);
    s >> text;
    EXPECT_EQ(text.size(), 8192u);
}

TEST(Storage, WideStringsAre16BitUnits) {
    EXPECT_EQ(encode([](Storage& s) { s << QXString<wchar_t>(L"AB"); }), "02 41 00 42 00");
    EXPECT_EQ(encode([](Storage& s) { s << QXString<wchar_t>(L"AB"); }, true), "02 00 41 00 42");
    // A character above U+FFFF is written as its two surrogate halves (UTF-16), and read back as one; a code
    // beyond Unicode keeps its low 16 bits.
    EXPECT_EQ(encode([](Storage& s) { s << QXString<wchar_t>(1, static_cast<wchar_t>(0x1F600)); }),
              "02 3d d8 00 de");
    EXPECT_EQ(encode([](Storage& s) { s << QXString<wchar_t>(1, static_cast<wchar_t>(0x110041)); }),
              "01 41 00");
    for (bool big : {false, true}) {
        MemStorage s(true);
        s.swapBytes(big);
        QXString<wchar_t> text(L"a");
        text += static_cast<wchar_t>(0x1F600);
        text += static_cast<wchar_t>(0x10FFFF);
        QXString<wchar_t> halves(1, static_cast<wchar_t>(0xDC00)); // a lone second half, then a lone first
        halves += static_cast<wchar_t>(0xD83D);
        s << text << halves;
        s.Seek(0, IFile::SeekStart);
        QXString<wchar_t> back, backHalves;
        s >> back >> backHalves;
        EXPECT_EQ(back, text);
        EXPECT_EQ(backHalves, halves);
    }

    for (bool big : {false, true}) {
        MemStorage s(true);
        s.swapBytes(big);
        const QXString<wchar_t> text(L"\u00e9\u8000\uffffA");
        s << text << QXString<wchar_t>();
        s.Seek(0, IFile::SeekStart);
        QXString<wchar_t> back, empty(L"x");
        s >> back >> empty;
        EXPECT_EQ(back, text); // no sign extension: U+8000 and U+FFFF stay as they are
        EXPECT_EQ(empty, L"");
    }

    Reader s("05 41 00 42 00 43 00 44 00 45 00");
    s.m_maxStringLength = 4;
    QXString<wchar_t> text;
    IException e = thrown([&] { s >> text; });
    EXPECT_EQ(e.code(), IException::kGeneral);
    EXPECT_EQ(e.message(), "Storage::operator>>(WString&) overflow (5 > 4)");
}

// Equal tags and values, dictionaries and arrays compared entry by entry, dates by their serial numbers.
bool sameValue(const IVariant& a, const IVariant& b) {
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case IVariant::kDictionary: {
        CountedPointer<VDictionary> x = a.toVDictionary(), y = b.toVDictionary();
        if (x->size() != y->size())
            return false;
        for (auto i = x->begin(), j = y->begin(); i != x->end(); ++i, ++j)
            if (i->first != j->first || !sameValue(i->second, j->second))
                return false;
        return true;
    }
    case IVariant::kArray: {
        const IVariant::VArray &x = a.toVArray(), &y = b.toVArray();
        if (x.size() != y.size())
            return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (!sameValue(x[i], y[i]))
                return false;
        return true;
    }
    case IVariant::kDate:
        return a.toIDate().serial() == b.toIDate().serial();
    default:
        return a == b;
    }
}

TEST(Storage, EveryTagHasItsStreamForm) {
    VDictionary dict;
    dict["a"] = IVariant(1);
    dict["B"] = IVariant(2);
    const IVariant::VArray array{IVariant(1), IVariant("x"), IVariant(IVariant::VArray{IVariant()})};
    struct Case {
        IVariant value;
        const char* expected;
    };
    const Case cases[] = {
        {IVariant(), "00"},
        {IVariant(true), "01 01"},
        {IVariant(false), "01 00"},
        {IVariant('A'), "02 41"},
        {IVariant(static_cast<char>(-1)), "02 ff"},
        {IVariant(static_cast<short>(-2)), "03 fe ff"},
        {IVariant(5), "04 05"},
        {IVariant(70000), "04 7f 70 11 01 00"},
        {IVariant(1.5), "05 00 00 00 00 00 00 f8 3f"},
        {IVariant("hi"), "06 02 68 69"},
        {IVariant(ITime(1000)), "07 fe e8 03"},
        {IVariant(ITime(1700000000)), "07 ff 00 f1 53 65"},
        {IVariant(IDate(2020, 5, 17, 12, 0, 0)), "08 00 00 00 00 10 78 e5 40"}, // serial 43968.5
        {IVariant(UniqueString::Get("name")), "09 04 6e 61 6d 65"},
        {IVariant(ByteString(bytes("01 02 00"))), "0a 03 01 02 00"},
        {IVariant(1.5f), "0b 00 00 c0 3f"},
        {IVariant(dict), "0c 02 01 42 04 02 01 61 04 01"}, // "B" before "a": byte order of the keys
        {IVariant(VDictionary()), "0c 00"},
        {IVariant(array), "0d 03 04 01 06 01 78 0d 01 00"},
        {IVariant(-2147483646ll), "0e 7e 02 00 00 80"},
        {IVariant(static_cast<long long>(1) << 40), "0e 7f 00 00 00 00 00 01 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        MemStorage s(true);
        s << c.value;
        EXPECT_EQ(hex(s.m_buffer), c.expected);
        s.Seek(0, IFile::SeekStart);
        IVariant back("previous value");
        s >> back;
        EXPECT_TRUE(sameValue(back, c.value));
        EXPECT_EQ(s.Tell(), s.Size());
    }

    // An interned string reads back interned: the very pointer that interning the text gives.
    Reader in("09 04 6e 61 6d 65 02 ff");
    IVariant v;
    in >> v;
    EXPECT_EQ(v.type(), IVariant::kUnstr);
    EXPECT_EQ(v.toUnstr(), UniqueString::Get("name"));
    // A character reads back signed.
    in >> v;
    EXPECT_EQ(v.toChar(), -1);
    // A time is whole seconds in 32 bits; a date goes through its serial-day number.
    Reader time("07 ff ff ff ff ff 08 00 00 00 00 10 78 e5 40");
    time >> v;
    EXPECT_EQ(v.toITime().seconds(), 4294967295ll);
    time >> v;
    IDate date = v.toIDate();
    date.breakOut();
    EXPECT_EQ(date.year() * 10000 + date.month() * 100 + date.day(), 20200517);
    EXPECT_EQ(date.seconds(), 12 * 3600);
}

TEST(Storage, PointersAndScriptReferencesHaveNoStreamForm) {
    int target = 0;
    IVariant kexRef;
    kexRef.setKexRef(7);
    for (const auto& [value, tagByte] :
         {std::pair{IVariant(static_cast<IPtr>(&target)), "0f"}, {kexRef, "10"}}) {
        MemStorage s(true);
        IException e = thrown([&, &value = value] { s << value; });
        EXPECT_EQ(e.code(), IException::kInvalidArgument);
        EXPECT_EQ(e.message(), "default case: unexpected IVariant::type() in Storage stream operator");
        EXPECT_EQ(hex(s.m_buffer), tagByte); // the tag byte is written before the refusal
    }
    for (const char* tag : {"0f", "10", "11", "ff"}) {
        Reader s(std::string(tag) + " 00 00 00 00");
        IVariant v;
        IException e = thrown([&] { s >> v; });
        EXPECT_EQ(e.code(), IException::kInvalidArgument) << tag;
        EXPECT_EQ(e.message(), "default case: unexpected IVariant::type() in Storage stream operator");
    }
}

TEST(Storage, BlobsIgnoreTheStringLimit) {
    MemStorage s(true);
    s << IVariant(ByteString(100, 0x5A));
    s.Seek(0, IFile::SeekStart);
    s.m_maxStringLength = 10;
    IVariant v;
    s >> v;
    EXPECT_EQ(v.toBlobRef(), ByteString(100, 0x5A));
}

TEST(Storage, DictionaryBodies) {
    // The map operators write and read the body alone; reading adds to what the map holds, and a repeated
    // key keeps one entry with the last value.
    std::map<QXString<char>, IVariant> m{{"z", IVariant(1)}, {"Z", IVariant(2)}};
    EXPECT_EQ(encode([&](Storage& s) { s << m; }), "02 01 5a 04 02 01 7a 04 01");

    Reader in("03 01 6b 04 01 01 6b 04 02 01 6e 00");
    std::map<QXString<char>, IVariant> target{{"old", IVariant("stays")}};
    in >> target;
    EXPECT_EQ(target.size(), 3u);
    EXPECT_EQ(target["k"].toInt32(), 2);
    EXPECT_TRUE(target["n"].isNull());
    EXPECT_EQ(target["old"].toString(), "stays");

    // A tagged dictionary always reads into a new dictionary: one shared before stays as it was.
    CountedPointer<VDictionary> shared(new VDictionary);
    (*shared)["keep"] = IVariant(1);
    IVariant v(shared);
    Reader tagged("0c 01 01 61 04 02");
    tagged >> v;
    EXPECT_EQ(shared->size(), 1u);
    EXPECT_EQ(v.toVDictionary()->size(), 1u);
    EXPECT_EQ((*v.toVDictionary())["a"].toInt32(), 2);
}

TEST(Storage, ArraysReadToExactlyTheStoredCount) {
    // Into a variant holding a longer array, a text, or a plain array: exactly the stored elements remain.
    IVariant longer(IVariant::VArray(5, IVariant("x")));
    IVariant text("(a,b,c)");
    for (IVariant* target : {&longer, &text}) {
        Reader s("0d 02 04 07 0d 01 06 01 79");
        s >> *target;
        ASSERT_EQ(target->type(), IVariant::kArray);
        const IVariant::VArray& a = target->toVArray();
        ASSERT_EQ(a.size(), 2u);
        EXPECT_EQ(a[0].toInt32(), 7);
        ASSERT_EQ(a[1].toVArray().size(), 1u);
        EXPECT_EQ(a[1].toVArray()[0].toString(), "y");
    }
    std::vector<IVariant> plain(3, IVariant(1));
    Reader s("01 06 01 71");
    s >> plain;
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].toString(), "q");

    // Nested arrays of several levels, dictionaries inside arrays and arrays inside dictionaries.
    VDictionary inner;
    inner["list"] =
        IVariant(IVariant::VArray{IVariant(IVariant::VArray{IVariant(1), IVariant(2)}), IVariant()});
    const IVariant deep(IVariant::VArray{IVariant(inner), IVariant(IVariant::VArray{})});
    MemStorage round(true);
    round << deep;
    round.Seek(0, IFile::SeekStart);
    IVariant back;
    round >> back;
    EXPECT_TRUE(sameValue(back, deep));
}

// A value of `depth` arrays, each the only element of the one around it.
std::string nestedArrays(unsigned depth) {
    std::string out;
    for (unsigned i = 0; i < depth; ++i)
        out += "0d 01 ";
    return out + "00";
}

TEST(Storage, NestingIsBoundedInBothDirections) {
    IVariant v;
    Reader ok(nestedArrays(Storage::kMaxNesting));
    ok >> v;
    EXPECT_EQ(ok.Tell(), ok.Size());

    Reader deep(nestedArrays(Storage::kMaxNesting + 1));
    IException e = thrown([&] { deep >> v; });
    EXPECT_EQ(e.code(), IException::kGeneral);
    EXPECT_EQ(e.message(), "Storage: arrays and dictionaries nested deeper than 64 levels");
    // A hostile stream of many thousand levels fails the same way instead of exhausting the stack.
    Reader hostile(nestedArrays(100000));
    EXPECT_THROW(hostile >> v, IException);
    // The count is back to zero after a failure: the stream reads nested values again.
    Reader again(nestedArrays(Storage::kMaxNesting));
    again >> v;

    // Writing: a dictionary that holds itself is refused instead of recursing without end.
    CountedPointer<VDictionary> self(new VDictionary);
    (*self)["me"] = IVariant(self);
    MemStorage out(true);
    EXPECT_THROW(out << IVariant(self), IException);
    self->clear(); // breaks the cycle so that the dictionary is freed
}

// A memory storage that records the longest single Read asked of it (it lends no window, so that every read
// reaches Read).
class RecordingStorage : public MemStorage {
public:
    RecordingStorage(const ByteString& data, bool writeMode) : MemStorage(data, writeMode) {
        lendWindow(nullptr, nullptr);
    }
    explicit RecordingStorage(bool writeMode) : MemStorage(writeMode) { lendWindow(nullptr, nullptr); }
    void Read(void* buffer, unsigned int length) override {
        m_longestRead = std::max(m_longestRead, length);
        MemStorage::Read(buffer, length);
    }
    unsigned int m_longestRead = 0;
};

// A stream of unknown size that delivers its bytes and then fails, like a filter over data from outside.
class TrickleStorage : public Storage {
public:
    explicit TrickleStorage(const ByteString& data) : Storage(false, true), m_data(data) {}
    void Write(const void*, unsigned int) override {}
    void Read(void* buffer, unsigned int length) override {
        m_longestRead = std::max(m_longestRead, length);
        if (length > m_data.size() - m_pos)
            throw IException(IException::kConversion, "XStorage::Read() past eof");
        std::memcpy(buffer, m_data.data() + m_pos, length);
        m_pos += length;
    }
    uint32_t Size() override { return 0; }
    uint32_t Tell() override { return static_cast<uint32_t>(m_pos); }
    bool Seek(long, IFile::SeekPos) override { return false; }
    bool CanSeek() override { return false; }

    ByteString m_data;
    size_t m_pos = 0;
    unsigned int m_longestRead = 0;
};

TEST(Storage, LengthsAndCountsAllocateOnlyWhatTheStreamCanBack) {
    // Each declares far more than the few bytes that follow it.
    const char* const hostile[] = {
        "ff ef ff ff ff 61 62 63",    // a string of 4294967279 bytes
        "0a ff ff ff ff ff 61 62 63", // a blob of 4294967295 bytes
        "0d ff ff ff ff ff 00 00 00", // an array of 4294967295 elements
        "0c ff ff ff ff ff 01 61 00", // a dictionary of 4294967295 entries
        "ff ef ff ff ff 41 00 42 00", // a wide string of 4294967279 characters
        "0c 01 ff 00 00 01 00 61 62", // a key of 65536 bytes
    };
    for (size_t i = 0; i < std::size(hostile); ++i) {
        SCOPED_TRACE(hostile[i]);
        auto readOne = [i](Storage& s) {
            if (i == 0) {
                QXString<char> text;
                s >> text;
            } else if (i == 4) {
                QXString<wchar_t> text;
                s >> text;
            } else {
                IVariant v;
                s >> v;
            }
        };
        // A memory storage knows its size: the read fails with its own error after asking for no more than
        // one piece at a time.
        RecordingStorage mem(bytes(hostile[i]), false);
        IException e = thrown([&] { readOne(mem); });
        EXPECT_EQ(e.message(), "MemStorage::Read past end");
        EXPECT_LE(mem.m_longestRead, Storage::kReadChunk);
        // A stream that cannot tell its size is read in pieces and fails where its data ends.
        TrickleStorage trickle(bytes(hostile[i]));
        e = thrown([&] { readOne(trickle); });
        EXPECT_EQ(e.message(), "XStorage::Read() past eof");
        EXPECT_LE(trickle.m_longestRead, Storage::kReadChunk);
    }

    // The elements of an array are added as they are read: a huge count reserves a bounded amount.
    std::vector<IVariant> array;
    Reader s("ff ff ff ff ff 04 01 04 02");
    EXPECT_THROW(s >> array, IException);
    EXPECT_EQ(array.size(), 3u); // two read, the third failed
    EXPECT_LE(array.capacity() * sizeof(IVariant), Storage::kReadChunk);
}

TEST(Storage, LongValuesTheStreamCanBackAreReadInOneCall) {
    const QXString<char> text(200000, 't');
    RecordingStorage s(true);
    s << text << IVariant(ByteString(300000, 0x42));
    s.Seek(0, IFile::SeekStart);
    s.m_writeMode = false;
    QXString<char> back;
    IVariant blob;
    s >> back >> blob;
    EXPECT_EQ(back, text);
    EXPECT_EQ(blob.toBlobRef().size(), 300000u);
    EXPECT_EQ(s.m_longestRead, 300000u);

    // Without a known size the same values arrive in pieces and read back whole.
    TrickleStorage trickle(s.m_buffer);
    trickle >> back >> blob;
    EXPECT_EQ(back, text);
    EXPECT_EQ(blob.toBlobRef(), ByteString(300000, 0x42));
    EXPECT_EQ(trickle.m_longestRead, Storage::kReadChunk);
}

TEST(Storage, EveryTruncationOfARecordThrows) {
    MemStorage whole(true);
    storagetest::writeRecord(whole);
    {
        MemStorage s(whole.m_buffer, false);
        storagetest::readRecord(s);
        EXPECT_EQ(s.Tell(), s.Size());
    }
    for (size_t cut = 0; cut < whole.m_buffer.size(); ++cut) {
        MemStorage s(whole.m_buffer.substr(0, cut), false);
        IException e = thrown([&] { storagetest::readRecord(s); });
        EXPECT_EQ(e.message(), "MemStorage::Read past end") << "cut at " << cut;
    }
}

TEST(Storage, DamagedRecordsThrowOrReadNeverCrash) {
    MemStorage whole(true);
    storagetest::writeRecord(whole);
    const ByteString& good = whole.m_buffer;
    std::mt19937 random(20240611);
    auto readAll = [](const ByteString& data) {
        // Read as a reader of untrusted data does: a lowered string limit, then field by field.
        MemStorage s(data, false);
        s.m_maxStringLength = 8192;
        try {
            s.ReadSig();
            unsigned version;
            unsigned char byte;
            bool flag;
            short small;
            int a, b;
            long long c;
            unsigned long long d;
            QXString<char> name, end;
            QXString<wchar_t> greeting;
            float f;
            double g;
            IVariant value;
            s >> version >> byte >> flag >> small >> a >> b >> c >> d >> name >> greeting >> f >> g >>
                value >> end;
        } catch (const IException&) {
        }
    };
    // Every byte set to the values that matter most to a decoder, then random changes of several bytes.
    for (size_t i = 0; i < good.size(); ++i) {
        for (unsigned char b : {0x00, 0x01, 0x0c, 0x0d, 0x7d, 0x7e, 0x7f, 0xfd, 0xfe, 0xff}) {
            ByteString damaged = good;
            damaged[i] = b;
            readAll(damaged);
        }
    }
    for (int round = 0; round < 2000; ++round) {
        ByteString damaged = good;
        for (int k = 0; k < 4; ++k)
            damaged[random() % damaged.size()] = static_cast<unsigned char>(random());
        readAll(damaged);
    }
}


} // namespace storagetest
