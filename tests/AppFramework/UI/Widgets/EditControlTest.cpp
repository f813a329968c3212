// The edit control base: selection and cursor moves, the word operations, the colour and copy-and-paste
// properties, the record by format version, and the text-changed delegate from members and fixup. A move
// that passes the other end of the selection stays within the text (a move by the
// full delta would let the far end leave the text).
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Files/ValueStreams.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/UI/Widgets/IEditControl.h"
#include "Utils/Storage/MemStorage.h"

namespace editcontroltest {

// An edit over a text of a fixed number of characters.
class TestEdit : public IEditControl {
public:
    explicit TestEdit(int range = 8) : IEditControl("Edit", nullptr), m_range(range) {}
    int GetRange() override { return m_range; }
    IFontDesc GetEditFontDesc() override { return m_desc; }
    IFontStyle GetEditFontStyle() override { return m_style; }
    void SetEditFontDesc(IFontDesc& desc) override { m_desc = desc; }
    void SetEditFontStyle(IFontStyle& style) override { m_style = style; }
    unsigned int GetMaxNumChars() const override { return m_max; }
    void SetMaxNumChars(unsigned int count) override { m_max = count; }
    void SetReadOnly(bool on) override { m_readOnly = on; }
    bool IsReadOnly() const override { return m_readOnly; }
    unsigned int GetEditFlags() const override { return 0; }
    void SetEditFlags(unsigned int) override {}
    void MoveCursor(const TCursor& cursor) override { m_cursor = cursor; }
    void ScrollTo(int, int, bool, bool) override {}
    tPoint<int> GetScroll() override { return {}; }
    void mapCursorToPixels(TCursor&, tPoint<float>&, tRect<float>*) override {}
    void mapPixelsToCursor(const tPoint<float>&, TCursor&, bool) override {}
    void at(int cursor, int begin, int end) {
        m_cursor.Index(cursor);
        m_selection = TSelection(begin, end);
    }
    TSelection selection() const { return m_selection; }

    int m_range;
    IFontDesc m_desc;
    IFontStyle m_style;
    unsigned int m_max = 0;
    bool m_readOnly = false;
};

TEST(EditControl, SelectionMoves) {
    struct Case {
        int range, cursor, begin, end, delta;
        TSelection expected;
    };
    const Case cases[] = {
        {8, 3, 0, 0, +1, {3, 4}},  // empty: the end moves
        {8, 3, 0, 0, -5, {0, 3}},  // empty: the begin moves, not below 0
        {8, 2, 2, 5, +10, {2, 8}}, // at the start, past the end: covers both, within the range
        {8, 2, 2, 5, -10, {0, 5}}, // at the start, backwards: not below 0
        {8, 5, 2, 5, +10, {2, 8}}, // at the end: not beyond the range
        {8, 5, 2, 5, -10, {0, 5}}, // at the end, past the start
        {8, 2, 2, 5, +1, {3, 5}},  // at the start, not past the end
        {8, 4, 2, 6, +1, {2, 6}},  // the cursor at neither end: nothing
        {8, 3, 0, 0, 0, {3, 3}},   // no move: only the collapse onto the cursor
    };
    for (const Case& k : cases) {
        TestEdit e(k.range);
        e.at(k.cursor, k.begin, k.end);
        e.moveSelection(k.delta);
        EXPECT_EQ(e.selection(), k.expected)
            << k.cursor << " " << k.begin << "-" << k.end << " by " << k.delta;
    }
    TestEdit e;
    e.at(4, 1, 7);
    e.clearSelection();
    EXPECT_EQ(e.selection(), TSelection(4, 4));
}

TEST(EditControl, CursorOffsetsAndLocalPoints) {
    TestEdit e(6);
    TCursor c;
    c.Index(2);
    e.offsetACursor(c, 100);
    EXPECT_EQ(c.Index(), 6);
    e.offsetACursor(c, -100);
    EXPECT_EQ(c.Index(), 0);
    c.Index(40);
    e.offsetACursor(c, 0);
    EXPECT_EQ(c.Index(), 40) << "no move leaves even an outside cursor alone";
    tPoint<int> p(15, 25);
    e.convertWCtoLC(p);
    EXPECT_EQ(p, tPoint<int>(15, 25)) << "the canvas rect is still zero";
}

TEST(EditControl, Properties) {
    TestEdit e;
    IPropertyList out;
    e.Get(&g_PropDef_NextWord, out, ISceneGNode::kValueAsHeld);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].value.toInt32(), 99);
    IPropertyList set;
    set.emplace_back(nullptr, &g_PropDef_NextWord, IVariant(5));
    set.emplace_back(nullptr, &g_PropDef_SelectionBGColor, IVariant(QXString<char>("1,2,3,4")));
    set.emplace_back(nullptr, &g_PropDef_AllowCopyPaste, IVariant(false));
    set.emplace_back(nullptr, &g_PropDef_ReadOnly, IVariant(true));
    set.emplace_back(nullptr, &g_PropDef_MaxChars, IVariant(12));
    e.SetPropValues(set);
    EXPECT_EQ(e.GetSelectionBGColor(), IRGB(1, 2, 3, 4));
    EXPECT_FALSE(e.GetAllowCopyPaste());
    EXPECT_TRUE(e.IsReadOnly());
    EXPECT_EQ(e.GetMaxNumChars(), 12u);
    out.clear();
    e.Get(&g_PropDef_AutoHLBGColor, out, ISceneGNode::kValueAsHeld);
    EXPECT_EQ(out[0].value.toString(), QXString<char>("255,255,0,255"));
    // The screen component's properties still answer.
    out.clear();
    e.Get(&g_PropDef_AlphaTrans, out, ISceneGNode::kValueAsHeld);
    EXPECT_EQ(out[0].value.toInt32(), 255);
}

class EditRecords : public ::testing::Test {
protected:
    TestEdit* readAt(const ByteString& bytes, uint32_t version) {
        m_file.SetFormatVersion(version);
        auto* e = new TestEdit();
        m_file.InsertChild(e, -1);
        MemStorage in(bytes, false);
        uint32_t id, name;
        in >> id >> name;
        e->Read(&m_file, in);
        EXPECT_EQ(in.Tell(), in.Size()) << std::hex << version;
        return e;
    }
    // A record whose edit fields are those a file of `version` holds.
    static ByteString recordFor(uint32_t version) {
        TestEdit source;
        MemStorage base(true);
        source.UIScreenComponent::Write(base);
        ByteString bytes = base.m_buffer;
        // Before 0x90040 the node record has no map-based members: their count (one compact byte, after the
        // id, name, subclass word, stored flags and runtime variables) goes.
        if (version < 0x90040)
            bytes.erase(7, 1);
        MemStorage out(true);
        out.Write(bytes.data(), unsigned(bytes.size()));
        if (version >= 0x90006)
            out << 0x00102030u << 0x80405060u; // alpha 0 and 0x80: read back opaque
        if (version >= 0x90031)
            out << 0x11223344u;
        if (version >= 0x90036)
            out << false;
        return out.m_buffer;
    }
    FileBase m_file{"Scene"};
};

TEST_F(EditRecords, ByFormatVersion) {
    auto opaque = [](uint32_t stored, uint32_t version) {
        RGBA_t c = convertStoredColor(stored, int(version));
        c.alpha = 255;
        return IRGB(c);
    };
    TestEdit* mid = readAt(recordFor(0x90030), 0x90030);
    EXPECT_EQ(mid->GetAutoHLTextColor(), opaque(0x00102030u, 0x90030)) << "alpha 0 reads back opaque";
    EXPECT_EQ(mid->GetAutoHLBGColor(), opaque(0x80405060u, 0x90030));
    EXPECT_EQ(mid->GetSelectionBGColor(), IRGB(0, 0, 0, 255));
    EXPECT_TRUE(mid->GetAllowCopyPaste());
    TestEdit* current = readAt(recordFor(0x90044), 0x90044);
    EXPECT_EQ(current->GetSelectionBGColor(), opaque(0x11223344u, 0x90044));
    TestEdit* noBool = readAt(recordFor(0x90035), 0x90035);
    EXPECT_EQ(noBool->GetSelectionBGColor(), opaque(0x11223344u, 0x90035));
    EXPECT_TRUE(noBool->GetAllowCopyPaste());
    EXPECT_FALSE(current->GetAllowCopyPaste());
    MemStorage out(true);
    current->Write(out);
    TestEdit* again = readAt(out.m_buffer, 0x90044);
    EXPECT_EQ(again->GetSelectionBGColor(), current->GetSelectionBGColor());
}

TEST_F(EditRecords, TextChangedDelegate) {
    m_file.SetFormatVersion(0x9003F);
    auto* e = new TestEdit();
    m_file.InsertChild(e, -1);
    e->SetResID(0x1A, &m_file);
    e->Fixup(&m_file);
    EXPECT_EQ(e->GetOnTextChangedDelegate(), e->GetMethodPrefix() + QXString<char>("OnTextChanged"));

    TestEdit later;
    m_file.SetFormatVersion(0x90040);
    VDictionary members;
    members[QXString<char>("onTextChangedDelegate")] = IVariant(QXString<char>("Changed"));
    later.OnReadMapBasedMembers(members);
    later.Fixup(&m_file);
    EXPECT_EQ(later.GetOnTextChangedDelegate(), QXString<char>("Changed"));
    VDictionary written;
    later.OnWriteMapBasedMembers(written);
    EXPECT_EQ(written.count(QXString<char>("onTextChangedDelegate")), 1u);
    TestEdit none;
    VDictionary empty;
    none.OnWriteMapBasedMembers(empty);
    EXPECT_EQ(empty.count(QXString<char>("onTextChangedDelegate")), 0u);
}

TEST(EditControl, ReasonsAndCopies) {
    EXPECT_EQ(&IEditControl::EnterKeyReason(), &IEditControl::EnterKeyReason());
    EXPECT_NE(&IEditControl::EnterKeyReason(), &IEditControl::TabKeyReason());
    TestEdit e;
    e.at(3, 1, 5);
    e.SetOnTextChangedDelegate(QXString<char>("X"));
    TestEdit copy(e);
    EXPECT_EQ(copy.selection(), TSelection(0, 0)) << "runtime state starts fresh";
    EXPECT_EQ(copy.GetOnTextChangedDelegate(), QXString<char>("X"));
}

} // namespace editcontroltest
