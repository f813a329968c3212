// Property lists: their form in scene files (both id widths), names through the string table, ids without a
// record, pin data runs and comparisons.
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace propertylisttest {


// Writes property lists to memory streams, reads them back and compares entries and bytes. Reading
// turns stored ids into records through what the fixture's factory registered, while the fixture's
// file supplies the string table for names and the format version that decides how wide an id is.
// `write` and `read` share that file, so a version set in a test holds for its later calls. The
// pin data tests at the end need no file and build their lists directly.
class PropertyLists : public ::testing::Test {
protected:
    // Index 0 of the string table is the empty name, so "pin" gets index 1, the number the
    // hand-built streams below rely on.
    PropertyLists() { m_file.GetStringTable().RegisterString(UniqueString::Get("pin")); }

    ByteString write(const IPropertyList& list) {
        MemStorage out(true);
        list.Write(&m_file, out);
        return out.m_buffer;
    }
    IPropertyList read(const ByteString& bytes) {
        MemStorage in(bytes, false);
        IPropertyList list;
        list.Read(&m_file, in);
        // A successful read must stop exactly at the end of the bytes; a wrong id width or a value
        // left unread would show here.
        EXPECT_EQ(in.Tell(), in.Size());
        return list;
    }

    // Declared before m_file, so it is constructed first and destroyed last.
    ISceneGraphFactory m_factory; // registers the records
    FileBase m_file;
};

TEST_F(PropertyLists, RoundTripByteForByte) {
    IPropertyList list;
    list.emplace_back(UniqueString::Get("pin"), &g_PropDef_Visible, IVariant(true));
    list.emplace_back(nullptr, &g_PropDef_GroupLocation, IVariant(2.5f));
    list.emplace_back(nullptr, &g_PropDef_Cont, IVariant(-1.0f));
    // This name is not in the file's table, so it cannot be stored: the entry survives with its
    // record, but its name comes back empty.
    list.emplace_back(UniqueString::Get("not in the table"), &g_PropDef_OnFinishedDelegate, IVariant("x"));
    const ByteString bytes = write(list);
    const IPropertyList back = read(bytes);
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[0].name, UniqueString::Get("pin"));
    EXPECT_EQ(back[0].info, &g_PropDef_Visible);
    EXPECT_EQ(back[1].info, &g_PropDef_GroupLocation);
    EXPECT_EQ(back[2].info, &g_PropDef_Cont);
    EXPECT_EQ(back[1].name, UniqueString::GetEmpty()) << "no name: index 0, the table's first entry";
    EXPECT_EQ(back[3].name, UniqueString::GetEmpty());
    EXPECT_EQ(write(back), write(read(bytes)));
}

TEST_F(PropertyLists, EmptyAndNegativeCounts) {
    // A list starts with a 16-bit count, so an empty one is just two zero bytes.
    EXPECT_EQ(write(IPropertyList()), ByteString({0, 0}));
    EXPECT_TRUE(read(ByteString({0, 0})).empty());
    EXPECT_TRUE(read(ByteString({0xFF, 0xFF})).empty()) << "a count of -1 reads nothing";
}

TEST_F(PropertyLists, OlderFilesStoreOneByteIds) {
    MemStorage old(true);
    // The older form by hand: a 16-bit count, then for each entry a one-byte id, a 32-bit name
    // index and the value. The casts matter because the type of each operand decides how many
    // bytes are written.
    old << short(2) << static_cast<unsigned char>(3) << uint32_t(1) << IVariant(false)
        << static_cast<unsigned char>(181) << uint32_t(99) << IVariant(4);
    // Set before reading, because the id width follows from the file's version and not from the
    // bytes.
    m_file.SetFormatVersion(0x90015);
    const IPropertyList back = read(old.m_buffer);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].info, &g_PropDef_Visible);
    EXPECT_EQ(back[0].name, UniqueString::Get("pin"));
    EXPECT_EQ(back[1].info, &g_PropDef_HoldCount);
    EXPECT_EQ(back[1].name, UniqueString::GetEmpty()) << "an index beyond the table gives its first entry";
    // Written again: the current form, 32-bit ids.
    m_file.SetFormatVersion(NodeProps::kCurrentFormatVersion);
    // The name index 99 is written back as 0, since the name it stood for was already replaced by
    // the empty one.
    MemStorage current(true);
    current << short(2) << uint32_t(3) << uint32_t(1) << IVariant(false) << uint32_t(181) << uint32_t(0)
            << IVariant(4);
    EXPECT_EQ(write(back), current.m_buffer);
}

TEST_F(PropertyLists, IdsWithoutARegisteredRecordAreDropped) {
    // The good entry comes last on purpose. It is found only if the reader still consumes the name
    // index and value of each dropped entry before it.
    MemStorage data(true);
    data << short(4) << uint32_t(14) << uint32_t(0) << IVariant(true) // a record no class registers
         << uint32_t(33) << uint32_t(0) << IVariant(1)                // an unassigned id
         << uint32_t(70000) << uint32_t(0) << IVariant(2)             // far beyond the registry
         << uint32_t(4) << uint32_t(0) << IVariant(true);
    const IPropertyList back = read(data.m_buffer);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].info, &g_PropDef_InputEnabled);
}

TEST_F(PropertyLists, DamagedListsThrowAndKeepWhatWasRead) {
    MemStorage data(true);
    // The count promises three entries, but the data ends after the second one's id and name
    // index. The first is already in the list when the missing value throws, so a caller that
    // catches the exception holds a partly filled list.
    data << short(3) << uint32_t(3) << uint32_t(0) << IVariant(true) << uint32_t(4) << uint32_t(0);
    MemStorage in(data.m_buffer, false);
    IPropertyList list;
    EXPECT_THROW(list.Read(&m_file, in), IException);
    EXPECT_EQ(list.size(), 1u);
    // A huge count in a short stream ends at the data, without a large allocation.
    MemStorage huge(true);
    huge << short(0x7FFF);
    MemStorage in2(huge.m_buffer, false);
    IPropertyList list2;
    EXPECT_THROW(list2.Read(&m_file, in2), IException);
}

// The return value is the number of entries appended. A record with a single value gives one
// entry, and the tag is passed on to it.
TEST(PropertyListPinData, RunsFollowTheDirectMembers) {
    IPropertyList list;
    EXPECT_EQ(list.AddPinData(nullptr, &g_PropDef_Visible, IVariant(true), 7), 1u);
    EXPECT_EQ(list.back().tag, 7);
    // Location has two direct members, so an array of two fits. The first entry takes the name and
    // the record; the second is a Cont entry with a null name.
    const IVariant::VArray two{IVariant(1.0f), IVariant(2.0f)};
    EXPECT_EQ(list.AddPinData(UniqueString::Get("p"), &g_PropDef_Location, IVariant(two), 0), 2u);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].info, &g_PropDef_Location);
    EXPECT_EQ(list[1].name, UniqueString::Get("p"));
    EXPECT_EQ(list[2].info, &g_PropDef_Cont);
    EXPECT_EQ(list[2].name, nullptr);
    // Three values for two members do not fit, and the answer is 0, not a shortened run.
    const IVariant::VArray three{IVariant(1), IVariant(2), IVariant(3)};
    EXPECT_EQ(list.AddPinData(nullptr, &g_PropDef_Location, IVariant(three), 0), 0u);
    EXPECT_EQ(list.AddPinData(nullptr, &g_PropDef_Location, IVariant(1), 0), 0u) << "not an array";
    IVariant::VArray eleven(11, IVariant(0));
    EXPECT_EQ(list.AddPinData(nullptr, &g_PropDef_Pen, IVariant(eleven), 0), 11u)
        << "direct members, not leaves";
    IVariant::VArray seventeen(17, IVariant(0));
    EXPECT_EQ(list.AddPinData(nullptr, &g_PropDef_Pen, IVariant(seventeen), 0), 0u);
}

// The comparison walks the list's own length and checks name and value by position, so it is not
// symmetric: two entries equal a range of three, but not a range of one.
TEST(PropertyListPinData, EqualTo) {
    IPropertyList two;
    two.emplace_back(nullptr, &g_PropDef_Visible, IVariant(true));
    two.emplace_back(nullptr, &g_PropDef_InputEnabled, IVariant(3));
    IPropertyList three = two;
    three.emplace_back(nullptr, &g_PropDef_Active, IVariant(false));
    EXPECT_TRUE(two.EqualTo(three.begin(), three.end())) << "a longer range still compares equal";
    EXPECT_FALSE(two.EqualTo(three.begin(), three.begin() + 1));
    // An empty list has nothing to compare and therefore equals a range of whatever length.
    EXPECT_TRUE(IPropertyList().EqualTo(three.begin(), three.end()));
    IPropertyList other = two;
    other[1].info = &g_PropDef_Persistant;
    EXPECT_TRUE(two.EqualTo(other.begin(), other.end())) << "records are not compared";
    other[1].value = IVariant(4);
    EXPECT_FALSE(two.EqualTo(other.begin(), other.end()));
    // Starting again from `two` undoes the changed record and value, so the name is the only
    // difference left.
    other = two;
    other[0].name = UniqueString::Get("p");
    EXPECT_FALSE(two.EqualTo(other.begin(), other.end()));
}

} // namespace propertylisttest
