// Helpers shared by the stream tests: byte strings as hexadecimal text, the exception an operation throws,
// and a realistic record (the kind of header and body a compiled asset or a cached object writes) with a
// reader that checks every field.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "TestSupport/Hex.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Text/QXString.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Values/VDictionary.h"

namespace storagetest {

// "04 05 ff": two lower-case hexadecimal digits per byte, separated by blanks.
inline std::string hex(const unsigned char* data, size_t size) {
    return testsupport::hex(data, size, " ");
}
inline std::string hex(const ByteString& bytes) {
    return testsupport::hex(bytes, " ");
}

// The bytes of hexadecimal text; blanks are ignored.
using testsupport::bytes;

// The IException that `fn` throws; a failure of the test, and an empty exception, when it throws none.
template <class Fn> IException thrown(Fn fn) {
    try {
        fn();
    } catch (const IException& e) {
        return e;
    }
    ADD_FAILURE() << "no IException";
    return IException(IException::kUnknown, "");
}

// A record mixing every kind of field: a signature, compact and fixed integers, strings narrow and wide,
// floating point and a tagged dictionary holding nested arrays and a blob.
inline void writeRecord(Storage& s) {
    s.WriteSig(0x51584631); // "QXF1"
    s << 0x00020001u;       // format version 2.1
    s << static_cast<unsigned char>(7) << true << static_cast<short>(-300);
    s << 70000 << -5 << 1234567890123ll << 3000000000ull;
    s << QXString<char>("Scenes\\Intro\\main.qxs") << QXString<wchar_t>(L"Gr\u00fc\u00dfe");
    s << 2.5f << -0.125;
    VDictionary dict;
    dict["name"] = "intro";
    dict["size"] = IVariant(640);
    IVariant::VArray inner{IVariant(1), IVariant("two"), IVariant(3.0)};
    dict["list"] = IVariant(IVariant::VArray{IVariant(inner), IVariant(ByteString(bytes("00 01 02 ff")))});
    s << IVariant(dict);
    s << QXString<char>("end");
}

// Reads what writeRecord wrote and checks it; any short or damaged field throws from the stream.
inline void readRecord(Storage& s) {
    EXPECT_EQ(s.ReadSig(), 0x51584631u);
    unsigned version;
    s >> version;
    EXPECT_EQ(version, 0x00020001u);
    unsigned char byte;
    bool flag;
    short small;
    s >> byte >> flag >> small;
    EXPECT_EQ(byte, 7);
    EXPECT_TRUE(flag);
    EXPECT_EQ(small, -300);
    int a, b;
    long long c;
    unsigned long long d;
    s >> a >> b >> c >> d;
    EXPECT_EQ(a, 70000);
    EXPECT_EQ(b, -5);
    EXPECT_EQ(c, 1234567890123ll);
    EXPECT_EQ(d, 3000000000ull);
    QXString<char> name;
    QXString<wchar_t> greeting;
    s >> name >> greeting;
    EXPECT_EQ(name, "Scenes\\Intro\\main.qxs");
    EXPECT_EQ(greeting, L"Gr\u00fc\u00dfe");
    float f;
    double g;
    s >> f >> g;
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(g, -0.125);
    IVariant value;
    s >> value;
    ASSERT_EQ(value.type(), IVariant::kDictionary);
    CountedPointer<VDictionary> dict = value.toVDictionary();
    EXPECT_EQ((*dict)["name"].toString(), "intro");
    EXPECT_EQ((*dict)["size"].toInt32(), 640);
    const IVariant::VArray& list = (*dict)["list"].toVArray();
    EXPECT_EQ(list.size(), 2u);
    QXString<char> end;
    s >> end;
    EXPECT_EQ(end, "end");
}

} // namespace storagetest
