// Learner log entries on their own: the text form of each kind of event, an entry's dictionary data by key,
// and the Storage form of entries read one at a time.
#include <gtest/gtest.h>

#include <string>

#include "Supervisor/Api/SuperLog.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/VDictionary.h"

namespace logentrytest {

// Exercises ISuperLogEntry directly, with no log or host: its text, its keyed data and its bytes
// in a MemStorage. This helper turns key and value pairs into a variant holding a VDictionary, so
// that a test can write keyed data in one expression; a repeated key would keep its last value.
// The storage test writes one list and then reads the same bytes entry by entry, as a whole, with
// a false count and cut short.
IVariant dictionary(std::initializer_list<std::pair<const char*, IVariant>> values) {
    VDictionary d;
    for (const auto& [key, value] : values)
        d[key] = value;
    return IVariant(d);
}

TEST(LogEntryText, EachTypeShowsItsData) {
    struct Case {
        const char* name;
        unsigned char type;
        unsigned offset;
        IVariant data;
        const char* text;
    };
    // Each text is the name, the offset, "sec." and the type's label, followed by data in a form
    // chosen by the type. Pointer data that is no dictionary leaves X and Y blank, and types 8 and
    // 99 do not show their data at all.
    const Case cases[] = {
        {"Pointer", 1, 2, dictionary({{"X", IVariant(10)}, {"Y", IVariant(20)}}),
         "Pointer 2 sec. MouseMove X: 10 Y: 20"},
        {"Pointer", 1, 2, IVariant(0), "Pointer 2 sec. MouseMove X:  Y: "},
        {"Key", 2, 1, IVariant("a"), "Key 1 sec. KeyUp'a'"},
        {"Key", 3, 1, IVariant("b"), "Key 1 sec. KeyDown'b'"},
        {"Key", 4, 1, IVariant(7), "Key 1 sec. KeyPress'7'"},
        {"Values", 17, 4, dictionary({{"Level", IVariant(3)}, {"Name", IVariant("cat")}}),
         "Values 4 sec. ActivityValue[dictionary]:\n Level:3\n Name:cat\n"},
        {"Params", 18, 0, dictionary({}), "Params 0 sec. ActivityParameter[dictionary]:\n"},
        {"Idle", 25, 9, IVariant(30), "Idle 9 sec. Inactivity 30 sec."},
        {"Context", 28, 0, IVariant("Reading.Cats"), "Context 0 sec. SupervisorContextReading.Cats"},
        {"Click", 8, 3, IVariant("ignored"), "Click 3 sec. Event"},
        {"Odd", 99, 0, IVariant(1), "Odd 0 sec. Unknown"},
    };
    for (const Case& c : cases) {
        ISuperLogEntry entry(c.name, c.type, c.offset, c.data);
        // The old content must vanish, since toString replaces the string, whereas formatData
        // below keeps the "> " already there.
        QXString<char> text("stale");
        entry.toString(text);
        EXPECT_EQ(text, c.text) << int(c.type);
        QXString<char> appended("> ");
        StringStream stream(appended);
        entry.formatData(stream);
        EXPECT_EQ(appended, QXString<char>("> ") + c.text) << "formatData appends";
    }
}

TEST(LogEntryData, DictionaryValuesByKey) {
    ISuperLogEntry entry("Pointer", 1, 0, dictionary({{"X", IVariant(10)}}));
    EXPECT_EQ(entry.getData("X").toInt32(), 10);
    // getData returns a reference into the entry's dictionary, so the assignment changes what
    // toString prints.
    entry.getData("X") = IVariant(11);
    EXPECT_TRUE(entry.getData("Y").isNull()) << "an absent key is added as null";
    QXString<char> text;
    entry.toString(text);
    EXPECT_EQ(text, "Pointer 0 sec. MouseMove X: 11 Y: ") << "the values are the entry's own";
    // Merely asking for "Y" added it, which is why the size is 2 and the text above ends in an
    // empty "Y: ".
    EXPECT_EQ(entry.m_data.toVDictionary()->size(), 2u);

    // Other data: a null that the entry does not keep, null again for the next caller.
    ISuperLogEntry plain("Idle", 25, 0, IVariant(30));
    // The 5 goes into a null that is not part of the entry; the next call must not see it, and the
    // entry's own 30 stays.
    plain.getData("X") = IVariant(5);
    EXPECT_TRUE(plain.getData("X").isNull());
    EXPECT_EQ(plain.m_data.toInt32(), 30);
}

TEST(LogEntryStorage, EntriesReadOneAtATime) {
    std::list<CountedPointer<ISuperLogEntry>> entries;
    entries.emplace_back(new ISuperLogEntry("First", 19, 3, IVariant("yes")));
    // An empty pointer between two entries, to show that a gap in the list survives the round
    // trip.
    entries.emplace_back();
    // The offset of 300 does not fit in one byte, unlike the 3 of the first entry.
    entries.emplace_back(new ISuperLogEntry("Third", 28, 300, dictionary({{"K", IVariant(1)}})));
    MemStorage out(true);
    out << entries;

    MemStorage in(out.m_buffer, false);
    // The list is stored as its count followed by the entries, so reading the count first leaves
    // the storage at the first entry.
    unsigned int count = 0;
    in >> count;
    ASSERT_EQ(count, 3u);
    CountedPointer<ISuperLogEntry> one;
    in >> one;
    ASSERT_TRUE(one);
    EXPECT_EQ(one->m_name, "First");
    EXPECT_EQ(one->m_eventType, 19);
    EXPECT_EQ(one->m_offset, 3u);
    EXPECT_EQ(one->m_data.toString(), "yes");
    in >> one;
    EXPECT_FALSE(one) << "the absent entry reads as none";
    in >> one;
    ASSERT_TRUE(one);
    EXPECT_EQ(one->m_name, "Third");
    EXPECT_EQ(one->m_offset, 300u);
    EXPECT_EQ(one->getData("K").toInt32(), 1);
    EXPECT_EQ(in.Remaining(), 0u) << "each entry took exactly its bytes";

    // The whole list back, and lists whose count promises more than the bytes hold.
    MemStorage again(out.m_buffer, false);
    std::list<CountedPointer<ISuperLogEntry>> back;
    again >> back;
    ASSERT_EQ(back.size(), 3u);
    EXPECT_NE(back.front().get(), nullptr);
    EXPECT_EQ(std::next(back.begin())->get(), nullptr);
    // A copy is altered, so the good bytes remain for the cut case below. The first byte holds the
    // count of 3.
    ByteString lying = out.m_buffer;
    lying[0] = char(200); // a count of 200 over a few dozen bytes
    MemStorage short1(lying, false);
    EXPECT_THROW(short1 >> back, IException);
    // The count of 3 is still true here, but the last entry lacks its final two bytes, so the read
    // fails inside an entry and not at the count.
    ByteString cut(out.m_buffer.data(), out.m_buffer.size() - 2);
    MemStorage short2(cut, false);
    EXPECT_THROW(short2 >> back, IException);
}

} // namespace logentrytest
