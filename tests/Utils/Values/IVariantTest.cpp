/*
 * Pins down, mostly through tables, how an IVariant converts, compares, copies and releases the
 * value it holds. A table row pairs a variant with the results expected of it, and one loop checks
 * all rows, with SCOPED_TRACE naming the row that fails. Times, dates and their text forms depend
 * on the local time zone, so several tests set a zone first. A dictionary given as a counted
 * pointer is shared, not copied, which is why some checks compare addresses and reference counts.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/ScopedTimeZone.h"
#include "Utils/System/IDate.h"
#include "Utils/Values/IException.h"
#include "Utils/System/ITime.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/VDictionary.h"

namespace ivarianttest {

using testsupport::ScopedTimeZone;
using VArray = IVariant::VArray;


// Day numbers and times used below (computed with Python's datetime and zoneinfo).
constexpr int32_t kDay19700101 = 2440588;
// A serial day is the day number less 2415019: 2459278 - 2415019 = 44259, and 1970-01-01 is
// 2440588 - 2415019 = 25569.
constexpr int32_t kDay20210304 = 2459278;           // serial day 44259
// 18690 days after 1970-01-01 is 1614816000 s; 14:05:06 adds 50706 s.
constexpr int64_t kTime20210304Utc = 1614866706;    // 2021-03-04 14:05:06 UTC
// Berlin is an hour ahead of UTC on this date, so the same wall time comes 3600 s earlier.
constexpr int64_t kTime20210304Berlin = 1614863106; // 2021-03-04 14:05:06 in Europe/Berlin (UTC+1)
// 1614816000 + 43200 for noon, less 3600 for the zone. One row below subtracts 43200 from it to
// get local midnight.
constexpr int64_t kNoonBerlin20210304 = 1614855600; // 2021-03-04 12:00:00 in Europe/Berlin
constexpr int64_t kTime19700103 = 2 * 86400 + 3600; // 1970-01-03 01:00:00 UTC

// The returned pointer holds the sole reference, so later refCount checks start from 1.
CountedPointer<VDictionary> dictionaryOf(std::initializer_list<std::pair<const char*, IVariant>> entries) {
    CountedPointer<VDictionary> d(new VDictionary);
    for (const auto& [key, value] : entries)
        (*d)[key] = value;
    return d;
}

ByteString bytes(const std::string& s) {
    // Passing the size keeps zero bytes inside the data, which a C string would end at.
    return ByteString(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// One source value for the conversion tables.
struct Source {
    const char* name;
    // A factory, so each variant is built inside the test, after the time zone has been set.
    std::function<IVariant()> make;
};

// The order matters: ConversionTable matches these sources to its expected rows by position, so a
// new source needs a row at the same place there.
std::vector<Source> sources() {
    return {
        {"null", [] { return IVariant(); }},
        {"true", [] { return IVariant(true); }},
        {"false", [] { return IVariant(false); }},
        {"char Y", [] { return IVariant('Y'); }},
        {"char n", [] { return IVariant('n'); }},
        {"char -1", [] { return IVariant(static_cast<char>(-1)); }},
        {"int16 -2", [] { return IVariant(static_cast<short>(-2)); }},
        {"int32 -70000", [] { return IVariant(-70000); }},
        {"int32 0", [] { return IVariant(0); }},
        {"uint32 max", [] { return IVariant(0xFFFFFFFFu); }},
        {"double 3.75", [] { return IVariant(3.75); }},
        {"double -2.5", [] { return IVariant(-2.5); }},
        {"double 1e20", [] { return IVariant(1e20); }},
        {"double NaN", [] { return IVariant(std::numeric_limits<double>::quiet_NaN()); }},
        {"float 2.5", [] { return IVariant(2.5f); }},
        {"text yes", [] { return IVariant("yes"); }},
        {"text no", [] { return IVariant("no"); }},
        {"text 0x1F", [] { return IVariant("0x1F"); }},
        {"text 010", [] { return IVariant("010"); }},
        {"text 12abc", [] { return IVariant("12abc"); }},
        {"text -1", [] { return IVariant("-1"); }},
        {"text 70000", [] { return IVariant("70000"); }},
        {"text beyond int64", [] { return IVariant("0x8000000000000005"); }},
        {"text  3.5e2", [] { return IVariant(" 3.5e2"); }},
        {"text empty", [] { return IVariant(""); }},
        {"interned 1", [] { return IVariant(UniqueString::Get("1")); }},
        {"interned missing", [] { return IVariant(static_cast<const QXString<char>*>(nullptr)); }},
        {"time", [] { return IVariant(ITime(kTime19700103)); }},
        {"date", [] { return IVariant(IDate(2021, 3, 4, 14, 5, 6)); }},
        {"blob", [] { return IVariant(bytes(std::string("ab\0c", 4))); }},
        {"dictionary",
         [] {
             return IVariant(dictionaryOf({{"a", IVariant(1)}}));
         }},
        {"dictionary none", [] { return IVariant(CountedPointer<VDictionary>()); }},
        {"array",
         [] {
             return IVariant(VArray{IVariant(1), IVariant("a")});
         }},
        {"array empty", [] { return IVariant(VArray{}); }},
        {"int64 2^32+5", [] { return IVariant(0x100000005LL); }},
        {"int64 -1", [] { return IVariant(-1L); }},
        {"pointer", [] { return IVariant(reinterpret_cast<IPtr>(0x1234567890ULL)); }},
        {"script ref",
         [] {
             IVariant v;
             // Kind 16 is reached through this setter rather than a constructor.
             v.setKexRef(77);
             return v;
         }},
    };
}

struct Expected {
    // The numeric value that type() must return; 0 stands for null.
    int tag;
    bool toBool;
    // Held as int and cast to char for the check, so rows can give 'Y' or -1 alike.
    int toChar;
    int16_t toInt16;
    int32_t toInt32;
    int64_t toInt64;
    double toDouble;
    const char* text;
};

// Every row of the conversion table for plain values and the text form, for each kind of source.
TEST(IVariant, ConversionTable) {
    ScopedTimeZone zone("Europe/Berlin");
    // The serial of a time is in UTC, whereas its text in the table is Berlin time: 01:00 here
    // prints as 02:00:00.
    const double timeSerial = 25571 + 1.0 / 24; // 1970-01-03 01:00 as a UTC date
    const double dateSerial = 44259 + (14 * 3600 + 5 * 60 + 6) / 86400.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Integers narrow by keeping the low bits: -70000 is 0xFFFEEE90, so 16 bits give 0xEE90 and 8
    // bits give 0x90. Doubles drop the fraction, 3.75 giving 3 and -2.5 giving -2. Text counts as
    // true by its first character, so 12abc is true but 70000 is false.
    const std::vector<Expected> expected = {
        {0, false, 0, 0, 0, 0, 0.0, ""},
        {1, true, 1, 1, 1, 1, 1.0, "true"},
        {1, false, 0, 0, 0, 0, 0.0, "false"},
        {2, true, 'Y', 'Y', 'Y', 'Y', 'Y', "Y"},
        {2, false, 'n', 'n', 'n', 'n', 'n', "n"},
        {2, false, -1, -1, -1, -1, -1.0, "\xFF"},
        {3, true, -2, -2, -2, -2, -2.0, "-2"},
        {4, true, static_cast<char>(0x90), static_cast<int16_t>(0xEE90), -70000, -70000, -70000.0, "-70000"},
        {4, false, 0, 0, 0, 0, 0.0, "0"},
        {4, true, -1, -1, -1, -1, -1.0, "-1"}, // unsigned values are kept as signed 32-bit
        {5, true, 3, 3, 3, 3, 3.75, "3.75"},
        {5, true, -2, -2, -2, -2, -2.5, "-2.5"},
        {5, true, 0, 0, INT32_MIN, INT64_MIN, 1e20, "1e+20"},
        {5, true, 0, 0, INT32_MIN, INT64_MIN, nan, "nan"},
        {11, true, 2, 2, 2, 2, 2.5, "2.5"},
        {6, true, 'y', 0, 0, 0, 0.0, "yes"},
        {6, false, 'n', 0, 0, 0, 0.0, "no"},
        {6, false, '0', 31, 31, 31, 31.0, "0x1F"},
        {6, false, '0', 8, 8, 8, 10.0, "010"}, // strtod reads decimal
        {6, true, '1', 12, 12, 12, 12.0, "12abc"},
        {6, false, '-', -1, -1, -1, -1.0, "-1"},
        {6, false, '7', static_cast<int16_t>(70000 & 0xFFFF), 70000, 70000, 70000.0, "70000"},
        // 32-bit and 16-bit values read the text as unsigned long; the 64-bit one saturates as signed.
        {6, false, '0', 5, 5, INT64_MAX, 9223372036854775813.0, "0x8000000000000005"},
        {6, false, ' ', 3, 3, 3, 350.0, " 3.5e2"},
        {6, false, 0, 0, 0, 0, 0.0, ""},
        {9, true, '1', 1, 1, 1, 1.0, "1"},
        {9, false, 0, 0, 0, 0, 0.0, ""},
        {7, false, 0, 0, static_cast<int32_t>(kTime19700103), kTime19700103, timeSerial,
         "01/03/1970 02:00:00"},
        {8, false, 0, 0, 0, 0, dateSerial, "03/04/2021 14:05:06"},
        {10, false, 0, 0, 0, 0, 0.0, "BLOB"},
        {12, true, 0, 0, 0, 0, 0.0, "a:1\n"},
        {12, false, 0, 0, 0, 0, 0.0, ""},
        {13, true, 0, 0, 0, 0, 0.0, "(1, a)"},
        {13, false, 0, 0, 0, 0, 0.0, "()"},
        {14, true, 5, 5, 5, 0x100000005LL, 4294967301.0, "4294967301"},
        {14, true, -1, -1, -1, -1, -1.0, "-1"},
        {15, false, 0, 0, 0, 0x1234567890LL, 0.0, "878082192"}, // the low 32 bits, 0x34567890
        {16, false, 0, 0, 77, 77, 0.0, ""},
    };
    const std::vector<Source> all = sources();
    // The loop indexes both tables with one counter, so a length mismatch has to stop the test
    // here.
    ASSERT_EQ(all.size(), expected.size());
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].name);
        const IVariant v = all[i].make();
        const Expected& e = expected[i];
        EXPECT_EQ(v.type(), e.tag);
        EXPECT_EQ(v.isNull(), e.tag == 0);
        EXPECT_EQ(v.toBool(), e.toBool);
        EXPECT_EQ(v.toChar(), static_cast<char>(e.toChar));
        EXPECT_EQ(v.toInt16(), e.toInt16);
        EXPECT_EQ(v.toInt32(), e.toInt32);
        EXPECT_EQ(v.toInt(), e.toInt32);
        // A starting value that no row expects, so a conversion that wrote nothing would show.
        unsigned u = 12345;
        v.to(u);
        // The unsigned form is the int32 result with the same bits, so -1 reads as 4294967295.
        EXPECT_EQ(u, static_cast<unsigned>(e.toInt32));
        EXPECT_EQ(v.toInt64(), e.toInt64);
        // NaN is unequal to itself, so an equality check would fail even on the right result.
        if (std::isnan(e.toDouble)) {
            EXPECT_TRUE(std::isnan(v.toDouble()));
            EXPECT_TRUE(std::isnan(v.toFloat32()));
        } else {
            EXPECT_DOUBLE_EQ(v.toDouble(), e.toDouble);
            EXPECT_FLOAT_EQ(v.toFloat32(), static_cast<float>(e.toDouble));
        }
        EXPECT_EQ(v.toString(), e.text);
        // The old text must be replaced, not appended to.
        QXString<char> out("old content");
        EXPECT_EQ(v.to(out), e.text);
    }
}

// toITime and toIDate for every kind of source.
TEST(IVariant, TimeAndDateConversions) {
    ScopedTimeZone zone("Europe/Berlin");
    struct Case {
        const char* name;
        IVariant value;
        int64_t time;
        int32_t day;
        // Seconds since midnight of that day.
        int32_t seconds;
    };
    IVariant ref;
    ref.setKexRef(86400);
    // Negative seconds fall on the day before: -5 gives the day before 1970-01-01 and second 86400
    // - 5 = 86395. A double or text is read as Berlin time, but a date already held becomes a time
    // as if it were UTC, so the same 14:05:06 gives results 3600 s apart.
    const Case cases[] = {
        {"int32 sign-extended", IVariant(-5), -5, kDay19700101 - 1, 86395},
        {"int64", IVariant(0x10000003CLL), 0x10000003CLL, kDay19700101,
         60}, // a date through toInt32, the low 32 bits
        {"time", IVariant(ITime(kTime19700103)), kTime19700103, kDay19700101 + 2, 3600},
        {"date as UTC", IVariant(IDate(2021, 3, 4, 14, 5, 6)), kTime20210304Utc, kDay20210304, 50706},
        {"double as local", IVariant(44259.5), kNoonBerlin20210304, kDay20210304, 43200},
        {"float as local", IVariant(44259.5f), kNoonBerlin20210304, kDay20210304, 43200},
        {"text as local", IVariant("03-04-2021 14:05:06"), kTime20210304Berlin, kDay20210304, 50706},
        {"interned text", IVariant(UniqueString::Get("3/4/2021 2:05:06 PM")), kTime20210304Berlin,
         kDay20210304, 50706},
        {"noon pm is hour 0", IVariant("3/4/2021 12:00:00 pm"), kTime20210304Berlin - 50706, kDay20210304, 0},
        {"am changes nothing", IVariant("3/4/2021 12:00:00 am"), kNoonBerlin20210304, kDay20210304, 43200},
        {"missing fields read 0", IVariant("3/4/2021"), kNoonBerlin20210304 - 43200, kDay20210304, 0},
        {"bool", IVariant(true), 1, kDay19700101, 1},
        {"null", IVariant(), 0, kDay19700101, 0},
        {"int16", IVariant(static_cast<short>(60)), 60, kDay19700101, 60},
        {"script ref", ref, 86400, kDay19700101 + 1, 0},
        {"pointer", IVariant(reinterpret_cast<IPtr>(0x1000)), 0, kDay19700101, 0},
        {"blob", IVariant(bytes("x")), 0, kDay19700101, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.toITime().seconds(), c.time);
        // Seeded with 999, which no row expects, to show that the call stores a result.
        ITime t(999);
        c.value.to(t);
        EXPECT_EQ(t.seconds(), c.time);
        const IDate d = c.value.toIDate();
        EXPECT_EQ(d.dayNumber(), c.day);
        EXPECT_EQ(d.seconds(), c.seconds);
    }
}

// A two-digit year lands within 50 years of the current year.
TEST(IVariant, TwoDigitYearsFollowTheCenturyWindow) {
    IDate today(ITime(), true);
    // breakOut comes before year, month and day are read, here and for each parsed date below.
    today.breakOut();
    const int current = today.year();
    for (int yy = 0; yy < 100; ++yy) {
        char text[32];
        std::snprintf(text, sizeof text, "6/15/%02d 10:00:00", yy);
        IDate d = IVariant(text).toIDate();
        d.breakOut();
        SCOPED_TRACE(text);
        EXPECT_EQ(d.year() % 100, yy);
        // If the current year were 2030, 79 would have to be 2079 and 81 would have to be 1981,
        // each 49 years away; the other century would be 51 away.
        EXPECT_LE(std::abs(d.year() - current), 50);
        EXPECT_EQ(d.month(), 6);
        EXPECT_EQ(d.day(), 15);
        // 10:00:00 is 10 * 3600 = 36000 s into the day.
        EXPECT_EQ(d.seconds(), 36000);
    }
    // The year the window gives when it is 50 years off either way: this century.
    const int far = (current % 100 + 50) % 100;
    // In 2030 this would be 80, where 1980 and 2080 are both 50 years away and the limit above
    // can't decide.
    IDate edge = IVariant(QXString<char>("1/1/") + std::to_string(far).c_str()).toIDate();
    edge.breakOut();
    EXPECT_EQ(edge.year() / 100, current / 100);
    // A four-digit year is taken as it is.
    IDate full = IVariant("1/1/1921").toIDate();
    full.breakOut();
    EXPECT_EQ(full.year(), 1921);
}

TEST(IVariant, InternedBlobAndDictionaryConversions) {
    const QXString<char>* interned = UniqueString::Get("name");
    // Interned strings are compared by address: equal text gives the same pointer from
    // UniqueString::Get.
    EXPECT_EQ(IVariant(interned).toUnstr(), interned);
    EXPECT_EQ(IVariant("name").toUnstr(), interned);
    EXPECT_EQ(IVariant(42).toUnstr(), UniqueString::Get("42"));
    EXPECT_EQ(IVariant().toUnstr(), UniqueString::GetEmpty());
    // A missing interned string stays null here, unlike a null variant, which gives the empty
    // interned string.
    EXPECT_EQ(IVariant(static_cast<const QXString<char>*>(nullptr)).toUnstr(), nullptr);

    const ByteString blob = bytes(std::string("\x01\x00\x02", 3));
    IVariant b(blob);
    EXPECT_EQ(b.toBlob(), blob);
    EXPECT_EQ(IVariant(QXString<char>(std::string("ab\0cd", 5))).toBlob(),
              bytes("ab")); // up to the zero byte
    EXPECT_EQ(IVariant(42).toBlob(), bytes("42"));
    EXPECT_EQ(IVariant().toBlob(), bytes(""));
    ByteString target = bytes("old");
    // The bool goes into the blob as its text form, four characters, not as a byte of value 1.
    IVariant(true).to(target);
    EXPECT_EQ(target, bytes("true"));

    CountedPointer<VDictionary> shared = dictionaryOf({{"k", IVariant(1)}});
    IVariant d(shared);
    // One reference is the test's and one the variant's; the dictionary wasn't copied.
    EXPECT_EQ(shared->refCount(), 2);
    CountedPointer<VDictionary> got = d.toVDictionary();
    EXPECT_EQ(got.get(), shared.get());
    // The returned pointer adds a third reference.
    EXPECT_EQ(shared->refCount(), 3);
    CountedPointer<VDictionary> out;
    d.to(out);
    EXPECT_EQ(out.get(), shared.get());

    // Each of these gives a new empty dictionary, not a null pointer.
    for (const IVariant& other : {IVariant(), IVariant(5), IVariant("text")}) {
        CountedPointer<VDictionary> fresh = other.toVDictionary();
        ASSERT_TRUE(fresh);
        EXPECT_TRUE(fresh->empty());
        EXPECT_EQ(fresh->refCount(), 1);
        // The target starts out pointing at shared, so the call must repoint it, not empty the
        // dictionary that others still use.
        CountedPointer<VDictionary> replaced = shared;
        other.to(replaced);
        ASSERT_TRUE(replaced);
        EXPECT_NE(replaced.get(), shared.get());
        EXPECT_TRUE(replaced->empty());
    }
    // A null dictionary pointer comes back as null: the variant's kind is already dictionary, so
    // no new one is made.
    EXPECT_FALSE(IVariant(CountedPointer<VDictionary>()).toVDictionary());
}

TEST(IVariant, ArrayConversions) {
    // Turns an array into plain strings and checks on the way that each element is of the string
    // kind.
    auto texts = [](const VArray& a) {
        std::vector<std::string> out;
        for (const IVariant& v : a) {
            EXPECT_EQ(v.type(), IVariant::kString);
            out.push_back(v.toString());
        }
        return out;
    };
    struct Case {
        const char* name;
        IVariant value;
        std::vector<std::string> elements;
    };
    // Elements are trimmed of blanks, and a blank between commas is kept as an empty element: ( x
    // , ,y ) gives three. Inner parentheses vanish, so ((a),b) gives a and b.
    const Case splits[] = {
        {"parenthesised list", IVariant("(a, b,c)"), {"a", "b", "c"}},
        {"blank element", IVariant("( x , ,y )"), {"x", "", "y"}},
        {"empty parentheses", IVariant("()"), {}},
        {"nested parentheses flatten", IVariant("((a),b)"), {"a", "b"}},
    };
    for (const Case& c : splits) {
        SCOPED_TRACE(c.name);
        // The 99 must be gone afterwards, since the conversion replaces the array's content.
        VArray out{IVariant(99)};
        c.value.to(out);
        EXPECT_EQ(texts(out), c.elements);
    }

    // No "(" first, an interned text, or any other value: one element holding a copy.
    for (const IVariant& single :
         {IVariant("a,b"), IVariant(UniqueString::Get("(a,b)")), IVariant(5), IVariant(2.5)}) {
        VArray out{IVariant(1), IVariant(2)};
        single.to(out);
        // out[0] is read next, so the size has to be right first.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], single);
    }

    // Null empties the target; an array is copied.
    VArray out{IVariant(1)};
    IVariant().to(out);
    EXPECT_TRUE(out.empty());
    IVariant array(VArray{IVariant(1), IVariant("a")});
    array.to(out);
    EXPECT_EQ(out, (VArray{IVariant(1), IVariant("a")}));

    // An element converting into the array that holds it.
    VArray holder{IVariant("(p,q)")};
    // Storing the result destroys the element that supplies the text, so the text must be read to
    // the end, or copied, before the array is replaced.
    holder[0].to(holder);
    EXPECT_EQ(texts(holder), (std::vector<std::string>{"p", "q"}));
}

TEST(IVariant, ReferenceAccessorsAndTheirErrors) {
    IVariant s("text");
    // Two calls give one address, so the reference is to the string inside the variant, not to a
    // temporary.
    EXPECT_EQ(&s.toStringRef(), &s.toStringRef());
    EXPECT_EQ(s.toStringRef(), "text");
    EXPECT_EQ(IVariant(UniqueString::Get("u")).toStringRef(), "u");
    // For an interned text the reference is the interned object itself, not a copy held by the
    // variant.
    EXPECT_EQ(&IVariant(UniqueString::Get("u")).toStringRef(), UniqueString::Get("u"));
    EXPECT_EQ(IVariant(static_cast<const QXString<char>*>(nullptr)).toStringRef(), "");
    EXPECT_EQ(IVariant(bytes("b")).toBlobRef(), bytes("b"));
    const IVariant array(VArray{IVariant(1)});
    EXPECT_EQ(array.toVArray().size(), 1u);

    int object = 0;
    EXPECT_EQ(IVariant(static_cast<IPtr>(&object)).toIPtr(), &object);
    // A 64-bit integer is taken as an address, and so is an int32; the list further down shows
    // that int16, double and text are refused.
    EXPECT_EQ(IVariant(static_cast<long long>(reinterpret_cast<intptr_t>(&object))).toIPtr(), &object);
    EXPECT_EQ(IVariant(-1).toIPtr(), reinterpret_cast<IPtr>(intptr_t(-1))); // sign-extended

    auto expectThrow = [](auto&& call, const char* message) {
        try {
            call();
            ADD_FAILURE() << "no exception: " << message;
        } catch (const IException& e) {
            // The refusals share one code, so the message is what names the accessor.
            EXPECT_EQ(e.code(), IException::kConversion);
            EXPECT_EQ(e.message(), message);
        }
    };
    IVariant ref;
    ref.setKexRef(3);
    for (const IVariant& v : {IVariant(), IVariant(1), IVariant(bytes("x")), ref}) {
        SCOPED_TRACE(v.type());
        expectThrow([&] { v.toStringRef(); }, "IVariant::toStringRef - conversion not supported");
    }
    for (const IVariant& v : {IVariant(), IVariant("x"), IVariant(VArray{})})
        expectThrow([&] { v.toBlobRef(); }, "IVariant::toBlobRef - conversion not supported");
    // v is const, so the const toVArray is called, which doesn't convert: even (a) is refused
    // here, though the non-const form below accepts such text.
    for (const IVariant& v : {IVariant(), IVariant("(a)"), IVariant(1)})
        expectThrow([&] { v.toVArray(); }, "IVariant::toVArray - conversion not supported");
    for (const IVariant& v : {IVariant(), IVariant("1"), IVariant(static_cast<short>(1)), IVariant(1.0), ref})
        expectThrow([&] { v.toIPtr(); }, "IVariant::toIPtr - conversion not supported");

    // The non-const accessor converts in place first.
    IVariant text("(x, y)");
    VArray& elements = text.toVArray();
    EXPECT_EQ(text.type(), IVariant::kArray);
    ASSERT_EQ(elements.size(), 2u);
    // The reference leads into the variant itself, so the added element shows up in its text form.
    elements.push_back(IVariant(3));
    EXPECT_EQ(text.toString(), "(x, y, 3)");
}

TEST(IVariant, ConvertInPlace) {
    ScopedTimeZone zone("Europe/Berlin");
    struct Case {
        const char* name;
        IVariant value;
        IVariant::IVariantType tag;
        IVariant expected;
    };
    CountedPointer<VDictionary> dict = dictionaryOf({{"a", IVariant(1)}});
    IVariant ref;
    ref.setKexRef(5);
    // The new value follows the usual conversion rules: 70000 to int16 keeps the low 16 bits,
    // 70000 - 65536 = 4464. Asking for a pointer or script ref leaves the int and its kind as they
    // were.
    const Case cases[] = {
        {"to null", IVariant("x"), IVariant::kNull, IVariant()},
        {"to bool", IVariant("yes"), IVariant::kBool, IVariant(true)},
        {"to char", IVariant(65), IVariant::kChar, IVariant('A')},
        {"to int16", IVariant(70000), IVariant::kInt16, IVariant(static_cast<short>(4464))},
        {"to int32", IVariant(3.99), IVariant::kInt32, IVariant(3)},
        {"to double", IVariant(true), IVariant::kDouble, IVariant(1.0)},
        {"to float", IVariant("2.5"), IVariant::kFloat32, IVariant(2.5f)},
        {"to int64", IVariant("0x10"), IVariant::kInt64, IVariant(16LL)},
        {"to string", IVariant(3.5), IVariant::kString, IVariant("3.5")},
        {"to time", IVariant("03/04/2021 14:05:06"), IVariant::kTime, IVariant(ITime(kTime20210304Berlin))},
        {"to date", IVariant(44259.5), IVariant::kDate, IVariant(IDate(44259.5))},
        {"to interned", IVariant("abc"), IVariant::kUnstr, IVariant(UniqueString::Get("abc"))},
        {"to blob", IVariant(QXString<char>(std::string("ab\0c", 4))), IVariant::kBlob,
         IVariant(bytes("ab"))},
        {"to array", IVariant("(a, b)"), IVariant::kArray, IVariant(VArray{IVariant("a"), IVariant("b")})},
        {"null to array", IVariant(), IVariant::kArray, IVariant(VArray{})},
        {"int to pointer: unchanged", IVariant(7), IVariant::kPointer, IVariant(7)},
        {"int to script ref: unchanged", IVariant(7), IVariant::kKexRef, IVariant(7)},
        {"same tag: unchanged", IVariant(dict), IVariant::kDictionary, IVariant(dict)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copying a variant duplicates its dictionary, so for that kind the counted pointer is
        // assigned afterwards.
        IVariant v = c.value;
        if (c.value.type() == IVariant::kDictionary)
            v = dict; // keep the shared dictionary, whose identity is what equality compares
        v.convert(c.tag);
        EXPECT_EQ(v.type(), c.expected.type());
        EXPECT_EQ(v, c.expected);
    }

    // 12 makes a new, empty dictionary of any other value.
    for (IVariant v : {IVariant(5), IVariant(VArray{IVariant(1)}), ref}) {
        // The old content isn't carried over, not even the array's element.
        v.convert(IVariant::kDictionary);
        EXPECT_EQ(v.type(), IVariant::kDictionary);
        CountedPointer<VDictionary> d = v.toVDictionary();
        ASSERT_TRUE(d);
        EXPECT_TRUE(d->empty());
        EXPECT_EQ(d->refCount(), 2); // the variant's and ours
    }
}

// Every equality rule.
TEST(IVariant, EqualityTable) {
    const QXString<char>* u = UniqueString::Get("u");
    CountedPointer<VDictionary> dict = dictionaryOf({{"a", IVariant(1)}});
    IVariant ref;
    ref.setKexRef(1);
    int object = 0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        IVariant a, b;
        bool equal;
    };
    // Kinds must match before values count, so int32 1 and int64 1 differ. Strings and blobs
    // compare by length and bytes, dictionaries by identity, and a script ref equals nothing,
    // which also makes arrays holding one unequal.
    const Case cases[] = {
        {"null", IVariant(), IVariant(), true},
        {"different tags", IVariant(true), IVariant(1), false},
        {"int32 vs int64", IVariant(1), IVariant(1LL), false},
        {"bool", IVariant(true), IVariant(true), true},
        {"char", IVariant('a'), IVariant('b'), false},
        {"int16", IVariant(static_cast<short>(3)), IVariant(static_cast<short>(3)), true},
        {"int32", IVariant(3), IVariant(4), false},
        {"int64", IVariant(1LL << 40), IVariant(1LL << 40), true},
        {"double", IVariant(0.5), IVariant(0.5), true},
        {"double NaN", IVariant(nan), IVariant(nan), false},
        {"float", IVariant(0.5f), IVariant(0.25f), false},
        {"string", IVariant("ab"), IVariant("ab"), true},
        {"string length", IVariant("ab"), IVariant(QXString<char>(std::string("ab\0", 3))), false},
        {"blob", IVariant(bytes("xy")), IVariant(bytes("xy")), true},
        {"blob differs", IVariant(bytes("xy")), IVariant(bytes("xz")), false},
        {"time", IVariant(ITime(5)), IVariant(ITime(5)), true},
        {"date", IVariant(IDate(10.25)), IVariant(IDate(10.25)), true},
        {"date seconds", IVariant(IDate(10.25)), IVariant(IDate(10.5)), false},
        {"interned", IVariant(u), IVariant(u), true},
        {"interned vs string", IVariant(u), IVariant("u"), false},
        {"pointer", IVariant(static_cast<IPtr>(&object)), IVariant(static_cast<IPtr>(&object)), true},
        {"dictionary shared", IVariant(dict), IVariant(dict), true},
        {"dictionary equal copies", IVariant(*dict), IVariant(*dict), false},
        {"array", IVariant(VArray{IVariant(1), IVariant("a")}), IVariant(VArray{IVariant(1), IVariant("a")}),
         true},
        {"array length", IVariant(VArray{IVariant(1)}), IVariant(VArray{IVariant(1), IVariant(1)}), false},
        {"array holding a script ref", IVariant(VArray{ref}), IVariant(VArray{ref}), false},
        {"script ref", ref, ref, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both operators are checked so that one stays the exact opposite of the other, NaN and
        // script refs included.
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
    EXPECT_FALSE(ref == ref); // not even the same object
}

// Every ordering rule of operator< for equal tags, and the fall-back to compare for different ones.
TEST(IVariant, LessThanTable) {
    const QXString<char>* a = UniqueString::Get("a");
    const QXString<char>* b = UniqueString::Get("b");
    const QXString<char>* missing = nullptr;
    CountedPointer<VDictionary> d1(new VDictionary), d2(new VDictionary);
    // The allocator decides which dictionary has the lower address, so the expected answer is
    // worked out at run time.
    const bool d1First = d1.get() < d2.get();
    IVariant ref;
    ref.setKexRef(1);
    IVariant ref2;
    ref2.setKexRef(2);
    struct Case {
        const char* name;
        IVariant lhs, rhs;
        bool less;
    };
    // Texts and blobs order by unsigned bytes, so 0xE9 comes after a, and when one is a prefix of
    // the other the shorter comes first; a single char is signed, so -1 comes before a. With
    // different kinds compare decides: 9 against the text 10 is a comparison of numbers, 9 < 10,
    // where bytes would put 10 first.
    const Case cases[] = {
        {"bool", IVariant(false), IVariant(true), true},
        {"bool reversed", IVariant(true), IVariant(false), false},
        {"char signed", IVariant(static_cast<char>(-1)), IVariant('a'), true},
        {"int16", IVariant(static_cast<short>(-3)), IVariant(static_cast<short>(2)), true},
        {"int32", IVariant(5), IVariant(5), false},
        {"int64", IVariant(-1LL), IVariant(0LL), true},
        {"double", IVariant(-0.5), IVariant(0.25), true},
        {"float", IVariant(2.5f), IVariant(1.5f), false},
        {"time", IVariant(ITime(1)), IVariant(ITime(2)), true},
        {"date by day", IVariant(IDate(10.9)), IVariant(IDate(11.1)), true},
        {"date by seconds", IVariant(IDate(10.5)), IVariant(IDate(10.25)), false},
        {"string bytes unsigned", IVariant("a"), IVariant("\xE9"), true},
        {"string prefix first", IVariant("ab"), IVariant("abc"), true},
        {"string longer after", IVariant("b"), IVariant("abc"), false},
        {"blob unsigned", IVariant(bytes("\x7F")), IVariant(bytes("\x80")), true},
        {"blob prefix", IVariant(bytes("x")), IVariant(bytes("")), false},
        {"interned by text", IVariant(a), IVariant(b), true},
        {"interned missing first", IVariant(missing), IVariant(a), true},
        {"interned missing vs missing", IVariant(missing), IVariant(missing), false},
        {"dictionary by address", IVariant(d1), IVariant(d2), d1First},
        {"array element-wise", IVariant(VArray{IVariant(1), IVariant(9)}), IVariant(VArray{IVariant(2)}),
         true},
        {"array prefix first", IVariant(VArray{IVariant(1)}), IVariant(VArray{IVariant(1), IVariant(0)}),
         true},
        {"null", IVariant(), IVariant(), false},
        {"pointer", IVariant(reinterpret_cast<IPtr>(1)), IVariant(reinterpret_cast<IPtr>(2)), false},
        {"script ref", ref, ref2, false},
        {"different tags via compare", IVariant(9), IVariant("10"), true},
        {"different tags via compare, reversed", IVariant("10"), IVariant(9), false},
        {"blob vs other tag", IVariant(bytes("z")), IVariant(1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.lhs < c.rhs, c.less);
    }
}

// Every rule of compare: containers, equal tags, null, and each kind of the precedence order.
TEST(IVariant, CompareTable) {
    // In UTC the text, date and time rows can be compared without an offset between them.
    ScopedTimeZone zone("UTC");
    IVariant ref;
    ref.setKexRef(1);
    CountedPointer<VDictionary> dict(new VDictionary);
    IVariant blob(bytes("b"));
    IVariant array(VArray{});
    // Two distinct objects supply two distinct addresses; compare gives 1 for them in either
    // order, so its sign says nothing about which address is lower.
    int x = 0, y = 0;
    struct Case {
        const char* name;
        IVariant lhs, rhs;
        int result;
    };
    // Blobs, dictionaries and arrays give -1 even against themselves. For other mixed kinds, both
    // sides are converted to the kind that the row name calls the winner: yes against true becomes
    // true against true, giving 0, and 70000 against the int16 4464 is compared as int32, giving
    // 1, where as int16 both would be 4464.
    const Case cases[] = {
        {"blob with itself", blob, blob, -1},
        {"dictionary with itself", IVariant(dict), IVariant(dict), -1},
        {"array with itself", array, array, -1},
        {"anything with a blob", IVariant(5), blob, -1},
        {"equal ints", IVariant(5), IVariant(5), 0},
        {"smaller int", IVariant(4), IVariant(5), -1},
        {"greater int", IVariant(6), IVariant(5), 1},
        {"texts bytewise", IVariant("10"), IVariant("9"), -1},
        {"same pointer", IVariant(static_cast<IPtr>(&x)), IVariant(static_cast<IPtr>(&x)), 0},
        {"different pointers", IVariant(static_cast<IPtr>(&x)), IVariant(static_cast<IPtr>(&y)), 1},
        {"different pointers reversed", IVariant(static_cast<IPtr>(&y)), IVariant(static_cast<IPtr>(&x)), 1},
        {"script refs", ref, ref, 1},
        {"null first", IVariant(), IVariant(-5), -1},
        {"null second", IVariant(-5), IVariant(), 1},
        {"null both", IVariant(), IVariant(), 0},
        {"bool wins over int", IVariant(true), IVariant(1), 0},
        {"bool wins over text", IVariant("yes"), IVariant(true), 0},
        {"bool: false < true", IVariant(false), IVariant(7), -1},
        {"double wins over int64", IVariant(2.5), IVariant(2LL), 1},
        {"double wins over float", IVariant(0.1), IVariant(0.1f), -1}, // 0.1f widened is larger
        {"float wins over int64", IVariant(2.5f), IVariant(3LL), -1},
        {"int64 wins over time", IVariant(100LL), IVariant(ITime(99)), 1},
        {"time wins over date", IVariant(ITime(86400)), IVariant(IDate(25569.0)), 1}, // 1970-01-01 00:00 UTC
        {"time wins over int32", IVariant(ITime(7)), IVariant(7), 0},
        {"date wins over text", IVariant(IDate(2021, 3, 4, 0, 0, 0)), IVariant("3/4/2021 0:0:1"), -1},
        {"int32 wins over text", IVariant("10"), IVariant(9), 1},
        {"int32 wins over int16", IVariant(70000), IVariant(static_cast<short>(4464)), 1},
        {"int16 wins over char", IVariant(static_cast<short>(65)), IVariant('A'), 0},
        {"char wins over text", IVariant('a'), IVariant("abc"), 0},
        {"texts: string and interned", IVariant("abc"), IVariant(UniqueString::Get("abc")), 0},
        {"texts: pointer as text", IVariant(reinterpret_cast<IPtr>(12)), IVariant("12"), 0},
        {"texts: script ref as empty text", ref, IVariant(""), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.lhs.compare(c.rhs), c.result);
    }
}

TEST(IVariant, ConstructionTags) {
    struct Case {
        const char* name;
        IVariant v;
        IVariant::IVariantType tag;
    };
    // The casts pick the constructor: a null const char* gives the null kind, yet a null IPtr
    // stays a pointer. Unsigned types have no kind of their own and take the signed one of their
    // width. An adopted object passes to the variant, which is then its owner.
    const Case cases[] = {
        {"bool", IVariant(true), IVariant::kBool},
        {"char", IVariant('c'), IVariant::kChar},
        {"short", IVariant(static_cast<short>(1)), IVariant::kInt16},
        {"int", IVariant(1), IVariant::kInt32},
        {"unsigned", IVariant(1u), IVariant::kInt32},
        {"long", IVariant(1L), IVariant::kInt64},
        {"unsigned long", IVariant(1UL), IVariant::kInt64},
        {"long long", IVariant(1LL), IVariant::kInt64},
        {"unsigned long long", IVariant(1ULL), IVariant::kInt64},
        {"double", IVariant(1.0), IVariant::kDouble},
        {"float", IVariant(1.0f), IVariant::kFloat32},
        {"string", IVariant(QXString<char>("s")), IVariant::kString},
        {"text", IVariant("s"), IVariant::kString},
        {"null text", IVariant(static_cast<const char*>(nullptr)), IVariant::kNull},
        {"time", IVariant(ITime(1)), IVariant::kTime},
        {"date", IVariant(IDate(1.0)), IVariant::kDate},
        {"interned", IVariant(UniqueString::Get("s")), IVariant::kUnstr},
        {"blob", IVariant(bytes("s")), IVariant::kBlob},
        {"dictionary", IVariant(VDictionary()), IVariant::kDictionary},
        {"array", IVariant(VArray{}), IVariant::kArray},
        {"pointer", IVariant(static_cast<IPtr>(nullptr)), IVariant::kPointer},
        {"adopted string", IVariant(new QXString<char>("s")), IVariant::kString},
        {"adopted blob", IVariant(new ByteString), IVariant::kBlob},
        {"adopted array", IVariant(new VArray), IVariant::kArray},
        {"adopted null", IVariant(static_cast<QXString<char>*>(nullptr)), IVariant::kNull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.v.type(), c.tag);
    }
    EXPECT_TRUE(IVariant::null.isNull());
    // These are the first characters that make a text or char count as true, as the yes and 12abc
    // rows of ConversionTable show.
    EXPECT_STREQ(IVariant::cm_trueValues, "YyTt1");
}

// The kinds narrower than the value slot keep their exact value (sign, extremes, a float's bits: NaN
// payloads, negative zero) when made, copied, moved and assigned, and a copy compares equal to what it
// copies.
TEST(IVariant, NarrowKindsKeepTheirValuesThroughCopiesAndMoves) {
    // Runs one check on the variant as made, then on a copy, a moved copy and an assigned one, so
    // a loss at any of the steps is caught.
    auto through = [](const IVariant& made, const std::function<void(const IVariant&)>& check) {
        check(made);
        IVariant copy(made);
        check(copy);
        IVariant moved(std::move(copy));
        check(moved);
        // Starts with an array so that the assignment has to release owned content when it stores
        // a narrow value.
        IVariant assigned(VArray{IVariant("held")});
        assigned = moved;
        check(assigned);
        if (made == made) { // (a NaN differs from itself)
            EXPECT_EQ(assigned, made);
        }
    };
    for (bool b : {false, true})
        through(IVariant(b), [b](const IVariant& v) { EXPECT_EQ(v.toBool(), b); });
    for (char c : {'\0', 'a', static_cast<char>(-1), static_cast<char>(0x80)})
        through(IVariant(c), [c](const IVariant& v) { EXPECT_EQ(v.toChar(), c); });
    const short shorts[] = {0, -1, std::numeric_limits<short>::min(), std::numeric_limits<short>::max()};
    // Read through int32, so a wrong widening shows: -1 must not come back as 65535.
    for (short h : shorts)
        through(IVariant(h), [h](const IVariant& v) { EXPECT_EQ(v.toInt32(), h); });
    for (int i : {0, -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()})
        through(IVariant(i), [i](const IVariant& v) {
            EXPECT_EQ(v.toInt32(), i);
            EXPECT_EQ(v.toInt64(), i);
        });
    through(IVariant(0xFFFFFFFFu), [](const IVariant& v) { EXPECT_EQ(v.toInt32(), -1); });
    // The patterns include both zeros, 1 and -1, the smallest subnormal, both infinities and two
    // NaNs.
    for (uint32_t bits : {0x00000000u, 0x80000000u, 0x3F800000u, 0xBF800000u, 0x00000001u, 0x7F800000u,
                          0xFF800000u, 0x7FC00001u, 0xFFFFFFFFu}) {
        const float f = std::bit_cast<float>(bits);
        through(IVariant(f), [bits](const IVariant& v) {
            EXPECT_EQ(v.type(), IVariant::kFloat32);
            // Bits are compared, not values: as floats -0 equals 0 and a NaN equals nothing, so ==
            // would miss a lost sign and reject a kept NaN.
            EXPECT_EQ(std::bit_cast<uint32_t>(v.toFloat32()), bits);
        });
    }
    EXPECT_EQ(IVariant(-2.5f).toDouble(), -2.5);
}

TEST(IVariant, OwnershipOfCopiesAndAssignments) {
    // Strings, blobs and arrays are copied deeply; an adopted object is held without a copy.
    auto* adopted = new QXString<char>("owned");
    // The variant owns the string from here on; the test keeps the pointer just to compare
    // addresses and doesn't delete it.
    IVariant s(adopted);
    EXPECT_EQ(&s.toStringRef(), adopted);
    IVariant copy(s);
    EXPECT_NE(&copy.toStringRef(), adopted);
    EXPECT_EQ(copy, s);

    // A copied dictionary is a new one: changing the copy leaves the original alone.
    CountedPointer<VDictionary> dict = dictionaryOf({{"k", IVariant(1)}});
    IVariant original(dict);
    IVariant copied = original;
    // Still the test's reference and the original's: the copy made its own dictionary and took no
    // third.
    EXPECT_EQ(dict->refCount(), 2);
    (*copied.toVDictionary())["added"] = IVariant(2);
    EXPECT_EQ(dict->size(), 1u);
    EXPECT_EQ(copied.toVDictionary()->size(), 2u);
    // The two would differ even with the same entries, because dictionaries are equal by identity
    // only.
    EXPECT_NE(copied, original);

    // Assigning a counted pointer shares the dictionary; a held one is released.
    CountedPointer<VDictionary> other(new VDictionary);
    original = other;
    // The variant has dropped its old dictionary, leaving just the test's reference, and now holds
    // a second one to other.
    EXPECT_EQ(dict->refCount(), 1);
    EXPECT_EQ(other->refCount(), 2);
    original = IVariant(3);
    EXPECT_EQ(other->refCount(), 1);

    // Assigning a part of the variant itself.
    IVariant array(VArray{IVariant("first"), IVariant(VArray{IVariant(1)})});
    // The source lies inside the array that this assignment releases, so its value must be secured
    // before the old content goes.
    array = array.toVArray()[0];
    EXPECT_EQ(array, IVariant("first"));
    IVariant nested(VArray{IVariant(VArray{IVariant(2)})});
    // Here the source is itself an array, so the inner elements must survive the release of the
    // outer one.
    nested = nested.toVArray()[0];
    EXPECT_EQ(nested.toString(), "(2)");
    IVariant self("self");
    self = self;
    EXPECT_EQ(self.toString(), "self");

    // Every setter releases what was held (the sanitizer's leak check sees the rest).
    IVariant v(VArray{IVariant("x"), IVariant(bytes("y")), IVariant(ITime(1)), IVariant(IDate(2.0))});
    // The array and its four elements are released by the switch to a plain value.
    v.setKexRef(9);
    EXPECT_EQ(v.type(), IVariant::kKexRef);
    EXPECT_EQ(v.toInt32(), 9);
    // A string, then a float on top of it: the second assignment must free the first.
    v = QXString<char>("again");
    v = 1.5f;
    EXPECT_EQ(v.type(), IVariant::kFloat32);
    v.clear();
    EXPECT_TRUE(v.isNull());

    // A move leaves the source null.
    IVariant from("moved");
    // Taking the content and leaving null behind means only one variant releases it.
    IVariant to(std::move(from));
    EXPECT_TRUE(from.isNull()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(to.toString(), "moved");
}

TEST(IVariant, TextFormsOfTimesAndDatesAreLocal) {
    ScopedTimeZone zone("America/New_York");
    // New York is five hours behind UTC on this date, so 14:05:06 prints as 09:05:06.
    EXPECT_EQ(IVariant(ITime(kTime20210304Utc)).toString(), "03/04/2021 09:05:06");
    // A date is read as local time first, so it prints its own fields.
    EXPECT_EQ(IVariant(IDate(2021, 7, 4, 23, 59, 58)).toString(), "07/04/2021 23:59:58");
    // The serial is taken from the date's own fields, so the zone plays no part: 14:05:06 is
    // second 50706 of the day.
    EXPECT_EQ(IVariant(IDate(2021, 3, 4, 14, 5, 6)).toDouble(), 44259 + 50706 / 86400.0);
}


} // namespace ivarianttest
