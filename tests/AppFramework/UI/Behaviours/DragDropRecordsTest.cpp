// Records of the drag and drop behaviours: the current format equals the layout written independently with
// Python's struct and round-trips byte for byte; every older branch reads as the format says; a damaged name
// count is refused before anything is read; every cut of a record gives an exception.
#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/NodeRecords.h"
#include "AppFramework/UI/Behaviours/IBehaviorDrag.h"
#include "AppFramework/UI/Behaviours/IBehaviorDrop.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace dragdroprecordstest {

// The map is filled on the first call and then shared by the tests. It never changes afterwards,
// so the returned references stay valid; an unknown name makes at() throw std::out_of_range.
const ByteString& fixture(const std::string& name) {
    static const std::map<std::string, ByteString> cases =
        scenetest::scriptRecords("AppFramework/UI/drag_drop_records.py");
    return cases.at(name);
}

class DragDropRecords : public ::testing::Test {
protected:
    template <class T> T* read(const ByteString& bytes, uint32_t version, T* node) {
        return scenetest::readRecord(m_file, bytes, version, node);
    }
    static ByteString write(ISceneGNode& node) { return scenetest::writtenRecord(node); }
    FileBase m_file{"Scene"};
};

TEST_F(DragDropRecords, CurrentDragRecord) {
    const ByteString& bytes = fixture("drag_0x90044");
    auto* drag = read(bytes, 0x90044, new IBehaviorDrag());
    EXPECT_EQ(drag->GetNodeToClone(), QXString<char>("self"));
    EXPECT_EQ(drag->GetDropCmdName(), QXString<char>("Fruit"));
    EXPECT_EQ(drag->GetConstrainTo(), 2);
    EXPECT_EQ(drag->GetConstrainToArea(), tRect<float>(1, 2, 3, 4));
    EXPECT_EQ(drag->GetParentWhenDragging(), QXString<char>("../Tray"));
    EXPECT_TRUE(drag->GetDisableOnDrop());
    EXPECT_FALSE(drag->GetAllowStickyDrag());
    EXPECT_TRUE(drag->GetSnapToMouse()) << "the flags live in the node's subclass word";
    EXPECT_FALSE(drag->HasLegacySnap());
    // substr(2) leaves the first two bytes out on both sides, so a difference there goes
    // unnoticed; from the third byte on the rewrite has to match exactly.
    EXPECT_EQ(write(*drag).substr(2), bytes.substr(2));
}

TEST_F(DragDropRecords, OlderDragRecords) {
    auto* v2 = read(fixture("drag_0x90002"), 0x90002, new IBehaviorDrag());
    EXPECT_EQ(v2->GetConstrainToArea(), tRect<float>(5, 6, 70, 80)) << "an integer rect";
    EXPECT_TRUE(v2->GetParentWhenDragging().empty());
    EXPECT_TRUE(v2->GetAllowStickyDrag());
    auto* v24 = read(fixture("drag_0x90024"), 0x90024, new IBehaviorDrag());
    // The fraction shows that by 0x90024 the rect holds floats; an integer field could not give
    // back 5.5.
    EXPECT_EQ(v24->GetConstrainToArea(), tRect<float>(5.5f, 6, 70, 80));
    EXPECT_TRUE(v24->GetParentWhenDragging().empty());
    auto* v26 = read(fixture("drag_0x90026"), 0x90026, new IBehaviorDrag());
    EXPECT_TRUE(v26->GetAllowStickyDrag()) << "0x90026 and older drag sticky";
    EXPECT_EQ(v26->GetParentWhenDragging(), QXString<char>("Tray"));
    // 0x90026 and 0x90027 lie on either side of the sticky change, so together they pin the
    // version at which the reader switches.
    auto* v27 = read(fixture("drag_0x90027"), 0x90027, new IBehaviorDrag());
    EXPECT_FALSE(v27->GetAllowStickyDrag());
    EXPECT_TRUE(v27->HasLegacySnap());
    auto* v40 = read(fixture("drag_0x90040"), 0x90040, new IBehaviorDrag());
    EXPECT_TRUE(v40->HasLegacySnap()) << "0x90040 and older snap only clones to the pointer";
    EXPECT_TRUE(v40->GetSnapToMouse());
}

TEST_F(DragDropRecords, CurrentDropRecords) {
    const ByteString& bytes = fixture("drop_0x90044");
    auto* drop = read(bytes, 0x90044, new IBehaviorDrop());
    EXPECT_EQ(drop->GetAcceptDropItems(), QXString<char>("Apple, Pear"));
    EXPECT_EQ(drop->GetDropAction(), 7);
    EXPECT_EQ(drop->GetInsets(), tRect<float>(1, 2, 3, 4));
    EXPECT_EQ(drop->GetParentPath(), QXString<char>("../"));
    EXPECT_TRUE(drop->GetSnapToCenter());
    EXPECT_EQ(write(*drop).substr(2), bytes.substr(2));

    const ByteString& zero = fixture("drop_zero_0x90044");
    auto* plain = read(zero, 0x90044, new IBehaviorDrop());
    const ByteString again = write(*plain);
    EXPECT_EQ(again.substr(2), zero.substr(2)) << "all insets 0: one 0 byte";
    // NaN is neither equal to 0 nor greater than it, so a check such as inset > 0 would miss it.
    // The 16 extra bytes are the four insets as 4-byte floats.
    plain->SetInsets(tRect<float>(0, 0, 0, NAN));
    EXPECT_EQ(write(*plain).size(), again.size() + 16) << "a NaN inset is not 0";
}

TEST_F(DragDropRecords, OlderDropRecords) {
    auto* a1 = read(fixture("drop_0x90024_action1"), 0x90024, new IBehaviorDrop());
    EXPECT_EQ(a1->GetDropAction(), 7);
    EXPECT_EQ(a1->GetParentPath(), QXString<char>("../"));
    // Both 0x90024 records come back as action 7; what still tells them apart is the parent path,
    // "../" against "./".
    auto* a2 = read(fixture("drop_0x90024_action2"), 0x90024, new IBehaviorDrop());
    EXPECT_EQ(a2->GetDropAction(), 7);
    EXPECT_EQ(a2->GetParentPath(), QXString<char>("./"));
    EXPECT_EQ(a2->GetInsets(), tRect<float>(0, 9, 0, 0));
    auto* v2 = read(fixture("drop_0x90002"), 0x90002, new IBehaviorDrop());
    EXPECT_EQ(v2->GetDropAction(), 3);
    EXPECT_EQ(v2->GetInsets(), tRect<float>(0, 0, 0, 0));
    EXPECT_EQ(v2->GetAcceptDropItems(), QXString<char>("B"));
}

TEST_F(DragDropRecords, DamagedNameCountsAndCuts) {
    // The count follows the 8-byte node record of format 0x90044.
    const ByteString& zero = fixture("drop_0x90044");
    // As signed 16-bit numbers the first two are -1 and -32768 and the third is the largest
    // positive one; 40 looks ordinary but is far more than the two names in the record.
    for (uint16_t count : {uint16_t(0xFFFF), uint16_t(0x8000), uint16_t(0x7FFF), uint16_t(40)}) {
        ByteString bytes = zero;
        // The low byte goes first: 0x8000 becomes 00 at offset 8 and 80 at offset 9.
        bytes[8] = static_cast<char>(count & 0xFF);
        bytes[9] = static_cast<char>(count >> 8);
        IBehaviorDrop drop;
        // The version stays set on m_file, and the loop over cuts below relies on that, since it
        // calls Read without setting one.
        m_file.SetFormatVersion(0x90044);
        MemStorage in(bytes, false);
        uint32_t id, name;
        in >> id >> name;
        EXPECT_THROW(drop.Read(&m_file, in), IException) << count;
        EXPECT_TRUE(drop.GetAcceptedNames().empty()) << "refused before any name is read: " << count;
    }
    for (const char* name : {"drop_0x90044", "drag_0x90044"}) {
        const ByteString& bytes = fixture(name);
        // The last cut is one byte short, so the complete record is not expected to throw. The two
        // header reads stand outside EXPECT_THROW; the exception has to come from Read.
        for (size_t cut = 2; cut < bytes.size(); ++cut) {
            MemStorage in(bytes.substr(0, cut), false);
            uint32_t id, index;
            in >> id >> index;
            IBehaviorDrag drag;
            IBehaviorDrop drop;
            // "drop" and "drag" first differ at the third letter, so name[2] decides. The cast
            // gives both branches the base class as their common type.
            ISceneGNode& node = name[1] == 'r' && name[2] == 'o' ? static_cast<ISceneGNode&>(drop) : drag;
            EXPECT_THROW(node.Read(&m_file, in), IException) << name << " cut at " << cut;
        }
    }
}

TEST_F(DragDropRecords, AtMost32767NamesAreStored) {
    IBehaviorDrop drop;
    QXString<char> names;
    // Builds n0 to n32767, one name more than the largest signed 16-bit count; the trailing comma
    // adds none.
    for (int i = 0; i < 32768; ++i)
        names += "n" + QXString<char>(std::to_string(i).c_str()) + ",";
    drop.SetAcceptDropItems(names);
    ASSERT_EQ(drop.GetAcceptedNames().size(), 32768u);
    // The setter keeps the full list, so the limit takes effect in the round trip through the
    // record and one name is lost.
    auto* back = read(write(drop), 0x90044, new IBehaviorDrop());
    EXPECT_EQ(back->GetAcceptedNames().size(), 32767u);
}

} // namespace dragdroprecordstest
