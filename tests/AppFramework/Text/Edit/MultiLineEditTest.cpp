// The multi-line edit as a node: defaults, the property table, the record (struct-built records of every
// format branch, truncation, an unknown content version, the current format byte for byte), the method names
// of older files and the map-based members, children as inline graphics and clones, and the undo operations
// its script class calls.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "../TextFakes.h"
#include "../EditTestHosts.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Text/Edit/UIMultiLineEdit.h"
#include "AppFramework/Text/Edit/UITextCursor.h"
#include "AppFramework/Text/TGraphic.h"
#include "AppFramework/Text/TGraphic2.h"
#include "AppFramework/Text/TRow.h"
#include "AppFramework/UI/Scrolling/UIScrollbar.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/VDictionary.h"

namespace mletest {

// GetMleText fills a QXString passed to it; the conversion to std::wstring lets the tests compare
// the text with plain wide literals.
std::wstring textOf(UIMultiLineEdit& e) {
    QXString<wchar_t> out;
    e.GetMleText(out);
    return std::wstring(out);
}

// Opens the redraw request to the test.
class Edit : public UIMultiLineEdit {
public:
    using UIMultiLineEdit::UIMultiLineEdit;
    // Masks out the one redraw bit, so whatever else is set in the flags does not matter.
    bool redrawRequested() const { return (GetFlags() & kRedrawRequested) != 0; }
    // Clears the redraw bit and leaves the other flags alone. The arithmetic is done in int, so
    // the result is cast back to the 16 bits of the field.
    void clearRedraw() { m_flags = uint16_t(m_flags & ~kRedrawRequested); }
};

using Host = edittest::CallNameHost;

// Walks the rows of the active column and counts the runs that are inline graphics of either
// class. The two casts are joined with ||, so a run adds 0 or 1 even if it matched both.
unsigned graphicRuns(UIMultiLineEdit& e) {
    unsigned n = 0;
    for (TRow* row : e.content().activeColumn().Rows())
        for (TRun* run : row->Runs())
            n += dynamic_cast<TGraphic2*>(run) != nullptr || dynamic_cast<TGraphic*>(run) != nullptr;
    return n;
}

// Shares the fixed font setup with MultiLineEditRecord below but does without its records, so
// these tests need no generated data.
class MultiLineEdit : public textfakes::FixedFontTest {};

// Pins what a new edit holds before any property or record touches it. The record tests rely on
// some of these values too: older records without a line limit are expected to show the same
// 10240.
TEST_F(MultiLineEdit, DefaultsAndInterfaces) {
    UIMultiLineEdit e;
    ASSERT_NE(e.GetName(), nullptr);
    EXPECT_EQ(*e.GetName(), "MLE");
    EXPECT_EQ(e.GetType(), 32);
    EXPECT_EQ(e.GetWidth(), 200);
    EXPECT_EQ(e.GetHeight(), 150);
    EXPECT_EQ(e.GetContentVersion(), 2);
    EXPECT_TRUE(e.IsReadOnly());
    EXPECT_EQ(e.GetMaxNumChars(), 10240u);
    EXPECT_EQ(e.GetMaxLines(), 10240);
    EXPECT_EQ(e.GetEditFlags(), 1u);
    EXPECT_TRUE(e.GetTabStop());
    EXPECT_TRUE(e.GetIgnoreHLTextColor());
    EXPECT_FALSE(e.GetIgnoreHLBGColor());
    EXPECT_EQ(e.GetControlBGColor().GetPacked(), 0xFFFFFFFFu);
    EXPECT_TRUE(e.GetAllowScalingAndRotation());
    EXPECT_FALSE(e.UsesBoundingVolume());
    EXPECT_EQ(e.GetSizeTo(), MSizeMove::kSizeToOwnRect);
    EXPECT_EQ(e.undoHistory().GetMaxUndoLevels(), 0);
    // GetInterface returns 0 when it has filled in the pointer. The result is a void pointer, so
    // the edit must be cast to the very base first: with several bases their addresses within the
    // object can differ.
    void* part = nullptr;
    EXPECT_EQ(e.GetInterface(16, &part), 0);
    EXPECT_EQ(part, static_cast<IEditControl*>(&e));
    EXPECT_EQ(e.GetInterface(15, &part), 0);
    EXPECT_EQ(part, static_cast<MImeScreenComponent*>(&e));
    EXPECT_TRUE(e.IsRectAlwaysUpright());
    EXPECT_EQ(*UIMultiLineEdit("Notes").GetName(), "Notes");
}

// Every property of the table: what a set leaves for a get, whether the change is reported and whether a
// redraw is asked for.
TEST_F(MultiLineEdit, PropertyTable) {
    // One row is one Set followed by one Get. The field get is the text form expected back,
    // changed tells whether the scene change count moves, and redraw whether the redraw bit is
    // set. The two are independent: the background colour asks for a redraw without reporting a
    // change, the width limits do the reverse. Version is set to 1 and still reads 2.
    struct Case {
        const _data_member_info* info;
        IVariant set;
        std::string get;
        bool changed, redraw;
    } cases[] = {
        {&g_PropDef_Text, IVariant("ab\ncd"), "ab\ncd", true, true},
        {&g_PropDef_AutoHLScroll, IVariant(true), "true", false, false},
        {&g_PropDef_ControlBackgroundTransparent, IVariant(true), "true", true, true},
        {&g_PropDef_ControlBGColor, IVariant("16,32,48,255"), "16,32,48,255", false, true},
        {&g_PropDef_IgnoreHLBGColor, IVariant(true), "true", false, false},
        {&g_PropDef_IgnoreHLTextColor, IVariant(false), "false", false, false},
        {&g_PropDef_TrackWordClicks, IVariant(true), "true", false, false},
        {&g_PropDef_AcceptCursor, IVariant(true), "true", false, false},
        {&g_PropDef_Prefilter, IVariant(true), "true", false, false},
        {&g_PropDef_EditDirections, IVariant("Type here"), "Type here", true, false},
        {&g_PropDef_TabSizeSpaces, IVariant(8), "8", false, false},
        {&g_PropDef_MLEMaxLines, IVariant(4), "4", true, true},
        {&g_PropDef_AllowScalingAndRotation, IVariant(false), "false", true, true},
        {&g_PropDef_MleWidthConstraintsMax, IVariant(300), "300", true, false},
        {&g_PropDef_MleWidthConstraintsMin, IVariant(40), "40", true, false},
        {&g_PropDef_MleRowConstraintsMin, IVariant(2), "2", true, false},
        {&g_PropDef_MleRowConstraintsMax, IVariant(9), "9", true, false},
        {&g_PropDef_EventFilter, IVariant(true), "true", false, false},
        {&g_PropDef_OnTextChangedDelegate, IVariant("Changed"), "Changed", true, false},
        {&g_PropDef_EventFilterDelegate, IVariant("Filter"), "Filter", true, false},
        {&g_PropDef_PrefilterKeysDelegate, IVariant("Keys"), "Keys", true, false},
        {&g_PropDef_OnWordClickedDelegate, IVariant("Word"), "Word", true, false},
        {&g_PropDef_OnClickedDelegate, IVariant("Click"), "Click", true, false},
        {&g_PropDef_OnTextSelectedDelegate, IVariant("Selected"), "Selected", true, false},
        {&g_PropDef_ReadOnly, IVariant(false), "false", false, false},
        {&g_PropDef_Version, IVariant(1), "2", false, false},
    };
    // The rows run in order on one edit, so their values pile up. The checks after the loop use
    // what the rows left: 4 lines at most, widths 40 to 300 and rows 2 to 9.
    FileBase file("Scene");
    auto* e = new Edit();
    file.InsertChild(e, -1);
    for (const Case& c : cases) {
        // The bit stays set until something clears it, so without this a row that asks for a
        // redraw would make the next row seem to ask for one as well.
        e->clearRedraw();
        // The count is static, shared by the scene nodes, so its value means nothing by itself; a
        // row only looks at whether it moved between here and the check after Set.
        const uint64_t before = ISceneGNode::SceneChangeCount();
        std::vector<IProperty> list{IProperty(nullptr, c.info, c.set)};
        auto it = list.begin(), end = list.end();
        static_cast<ISceneGNode*>(e)->Set(it, end);
        EXPECT_EQ(ISceneGNode::SceneChangeCount() != before, c.changed) << c.info->name;
        EXPECT_EQ(e->redrawRequested(), c.redraw) << c.info->name;
        IPropertyList out;
        e->Get(c.info, out, ISceneGNode::ValueAs_t());
        // This has to stop the test, because front() on an empty list is undefined.
        ASSERT_EQ(out.size(), 1u) << c.info->name;
        if (!c.get.empty()) {
            EXPECT_EQ(std::string(out.front().value.toString()), c.get) << c.info->name;
        }
    }
    // The decimal text 16,32,48,255 from the table must arrive as red 0x10, green 0x20, blue 0x30
    // and alpha 0xFF.
    EXPECT_EQ(e->GetControlBGColor(), IRGB(0x10, 0x20, 0x30, 0xFF));
    // The tab size lives in the content and not just in the property, so it is checked there too.
    EXPECT_EQ(e->content().tabSize(), 8);

    // MinLines reads -1 and is refused, which stops the rest of a list.
    IPropertyList out;
    e->Get(&g_PropDef_MLEMinLines, out, ISceneGNode::ValueAs_t());
    EXPECT_EQ(out.front().value.toInt32(), -1);
    std::vector<IProperty> list{IProperty(nullptr, &g_PropDef_MLEMinLines, IVariant(2))};
    auto it = list.begin(), end = list.end();
    // Set returns how many values it took: 0 for this refused one, 1 for the negative MaxLines and
    // 4 for the group of constraints further down.
    EXPECT_EQ(static_cast<ISceneGNode*>(e)->Set(it, end), 0u);

    // A negative MaxLines is not stored but still reported and applied.
    const uint64_t before = ISceneGNode::SceneChangeCount();
    list = {IProperty(nullptr, &g_PropDef_MLEMaxLines, IVariant(-3))};
    // Assigning to the list invalidates its iterators, so both are taken again before each further
    // Set.
    it = list.begin();
    end = list.end();
    EXPECT_EQ(static_cast<ISceneGNode*>(e)->Set(it, end), 1u);
    // The limit of 4 is the one the table's MLEMaxLines row stored; -3 has not replaced it.
    EXPECT_EQ(e->GetMaxLines(), 4);
    EXPECT_NE(ISceneGNode::SceneChangeCount(), before);

    // SizeToConstraints takes four values; 10 > 5 is refused and reported.
    list = {IProperty(nullptr, &g_PropDef_MleSizeToConstraints, IVariant(60)),
            IProperty(nullptr, &g_PropDef_MleSizeToConstraints, IVariant(250)),
            IProperty(nullptr, &g_PropDef_MleSizeToConstraints, IVariant(10)),
            IProperty(nullptr, &g_PropDef_MleSizeToConstraints, IVariant(5))};
    it = list.begin();
    end = list.end();
    const uint64_t refused = ISceneGNode::SceneChangeCount();
    // The order is minimum width, maximum width, minimum rows, maximum rows. The four are taken as
    // one group: rows 10 to 5 are refused, and the widths 60 to 250, which would be valid alone,
    // are dropped with them. The return value is still 4, as the values were consumed.
    EXPECT_EQ(static_cast<ISceneGNode*>(e)->Set(it, end), 4u);
    EXPECT_NE(ISceneGNode::SceneChangeCount(), refused);
    // The list still holds the MinLines value read above, so it is emptied before the size is
    // checked.
    out.clear();
    e->Get(&g_PropDef_MleSizeToConstraints, out, ISceneGNode::ValueAs_t());
    ASSERT_EQ(out.size(), 4u);
    // These are the values from the table's four single constraint rows, 40, 300, 2 and 9, which
    // shows that nothing of the refused group was stored.
    EXPECT_EQ(out[0].value.toInt32(), 40);
    EXPECT_EQ(out[1].value.toInt32(), 300);
    EXPECT_EQ(out[2].value.toInt32(), 2);
    EXPECT_EQ(out[3].value.toInt32(), 9);
    // Passing false takes the edit out of the file without deleting it, so the test deletes it
    // itself. Left in the file, it would be deleted twice.
    file.RemoveChild(e, false);
    delete e;
}

// Words are counted from 1 and 0 stands for no highlight. The steps build on each other, since
// each starts from the word the previous one left, so their order matters.
TEST_F(MultiLineEdit, WordPropertiesMoveTheHighlight) {
    UIMultiLineEdit e;
    e.SetMleText(L"one two three");
    // Goes through the property list as a script or file would, so the conversion of the variant
    // is tested along with the move.
    auto set = [&](const _data_member_info& info, const IVariant& v) {
        std::vector<IProperty> list{IProperty(nullptr, &info, v)};
        auto it = list.begin(), end = list.end();
        return static_cast<ISceneGNode&>(e).Set(it, end);
    };
    auto get = [&](const _data_member_info& info) {
        IPropertyList out;
        e.Get(&info, out, ISceneGNode::ValueAs_t());
        return out.front().value.toInt32();
    };
    set(g_PropDef_PrevWord, IVariant(true));
    EXPECT_EQ(e.highlightedWord(), 0) << "no highlight: PrevWord does nothing";
    set(g_PropDef_NextWord, IVariant(1));
    // With no highlight, NextWord starts at the first word, while PrevWord above had nothing to
    // step back from.
    EXPECT_EQ(e.highlightedWord(), 1);
    set(g_PropDef_NextWord, IVariant(""));
    EXPECT_EQ(e.highlightedWord(), 1) << "an empty string advances only from the last word";
    set(g_PropDef_HiLiteWord, IVariant(3));
    set(g_PropDef_NextWord, IVariant(""));
    // The highlight was put on word 3 of 3 just before, so here the empty string does act, and
    // stepping past the end gives 0 and not word 1.
    EXPECT_EQ(e.highlightedWord(), 0) << "past the last word the highlight goes";
    set(g_PropDef_HiLiteWord, IVariant(2));
    // Reading NextWord or PrevWord gives the neighbour's number and does not move the highlight:
    // from word 2 they read 3 and 1, and the PrevWord set that follows still starts from 2 and
    // lands on 1.
    EXPECT_EQ(get(g_PropDef_NextWord), 3);
    EXPECT_EQ(get(g_PropDef_PrevWord), 1);
    set(g_PropDef_PrevWord, IVariant(true));
    EXPECT_EQ(get(g_PropDef_HiLiteWord), 1);
    IPropertyList out;
    e.Get(&g_PropDef_GetDimensionsOfWord, out, ISceneGNode::ValueAs_t());
    ASSERT_EQ(out.size(), 4u);
    // Just the order of the first and third values is checked, so the test does not depend on
    // exact text measurements.
    EXPECT_LT(out[0].value.toFloat32(), out[2].value.toFloat32());
}

// Records: the edit's own part against struct-built records, and a full round trip.
class MultiLineEditRecord : public textfakes::FixedFontTest {
protected:
    // Fills the file's font and style tables before any record is read, then runs a script that
    // prints one record per line: name, format version in hex, sizing flag and the bytes as hex
    // digits. The base SetUp comes first so that its font setup is in place.
    void SetUp() override {
        FixedFontTest::SetUp();
        file.GetFontTable().RegisterFont(IFontDesc(QXString<char>("Liberation Sans"), 12, 0, 0, 0.0f, 0));
        file.GetStyleTable().RegisterStyle(IFontStyle(IRGB(1, 2, 3), IRGB(4, 5, 6), true, 0, 0, 0));
        std::istringstream lines(testsupport::runProgram(
            {"/usr/bin/python3", testsupport::dataPath("AppFramework/Text/mle_records.py")}));
        std::string name, version, hex;
        int sizing = 0;
        // Extraction fails at the end of the output or on an incomplete line, which ends the loop;
        // the count check below catches a script that printed too little.
        while (lines >> name >> version >> sizing >> hex) {
            ByteString bytes;
            // Takes two hex digits per byte, so 4869 becomes 0x48 and 0x69. The condition i + 1 <
            // size leaves out an unpaired last digit.
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
            cases[name] = {uint32_t(std::stoul(version, nullptr, 16)), sizing, bytes};
        }
        // Eleven records are listed in ReadsEveryBranch and the twelfth is bad_content_version. A
        // new record in the script needs this number raised and a row there, or its fields go
        // unchecked.
        ASSERT_EQ(cases.size(), 12u);
    }
    // A record's bytes cannot be read on their own: the format version selects the branch, and the
    // sizing flag tells whether size constraints are part of the record.
    struct Fixture {
        uint32_t version;
        int sizing;
        ByteString bytes;
    };
    // Version and sizing are set before the read because both decide which fields are expected.
    // The position check at the end then proves that the record was used up exactly, with no field
    // skipped. The version stays set on the shared file afterwards.
    void read(const std::string& name, UIMultiLineEdit& e) {
        const Fixture& f = cases.at(name);
        file.SetFormatVersion(f.version);
        if (f.sizing == 1)
            e.SetSizeTo(MSizeMove::kSizeToContent);
        MemStorage in(f.bytes, false);
        e.readOwnRecord(&file, in);
        EXPECT_EQ(in.Tell(), in.Size()) << name;
    }
    // Writes the whole node, while readOwnRecord and writeOwnRecord handle just the edit's part.
    // The resources are registered before Write so that the fonts and styles it refers to are in
    // the tables. The edit is taken out of the file again, as it belongs to the caller.
    ByteString written(UIMultiLineEdit& e) {
        file.InsertChild(&e, -1);
        e.RegisterSharedResources(file);
        MemStorage out(true);
        e.Write(out);
        file.RemoveChild(&e, false);
        return out.m_buffer;
    }
    FileBase file{"Scene"};
    std::map<std::string, Fixture> cases;
};

TEST_F(MultiLineEditRecord, ReadsEveryBranch) {
    // Colours are compared in packed form with alpha in the top byte: 0x80445566 is alpha 0x80
    // with 0x44, 0x55 and 0x66 below it. Where a format lacks a field, the row holds the value the
    // edit is expected to end up with.
    struct Case {
        const char* name;
        int contentVersion;
        unsigned flags;
        int maximum, lines;
        bool readOnly;
        const wchar_t* text;
        uint32_t background, hlText, hlBackground;
        bool ignoreText, track, accept, prefilter, scaling, eventFilter;
        const wchar_t* description;
        int tab;
    } reads[] = {
        // Up to 0x90005 two more colours; up to 0x9000A every colour opaque; 0x80000 has no ignore-text flag.
        {"v80000", 0, 1, 500, 10240, true, L"Hi", 0xFF808080, 0xFF302010, 0xFF605040, false, false, false, false,
         false, false, L"", 5},
        {"v80005", 0, 3, 600, 10240, false, L"Hello", 0xFF808080, 0xFF302010, 0xFF605040, true, false, false,
         false, false, false, L"", 5},
        {"v8000c", 0, 1, 700, 10240, false, L"ab", 0xFF808080, 0xFF302010, 0xFF605040, false, true, true, false,
         false, false, L"", 5},
        {"v90001", 0, 1, 800, 10240, false, L"cd", 0xFF808080, 0xFF302010, 0xFF605040, true, false, true, true,
         false, false, L"", 5},
        // From 0x9000B the alpha read stays (red and blue swapped before 0x90010).
        {"v9000b", 0, 1, 900, 10240, true, L"ef", 0x40332211, 0xFF000000, 0xFFFFFF00, true, true, false, true,
         false, false, L"", 5},
        {"v90014", 1, 2, 1000, 10240, false, L"gh", 0x80445566, 0xFF000000, 0xFFFFFF00, true, false, false, false,
         false, false, L"", 5},
        {"v90023", 2, 1, 1100, 10240, false, L"", 0xFF000000, 0xFF000000, 0xFFFFFF00, true, false, true, false,
         false, false, L"Type here", 8},
        {"v90027", 2, 1, 1200, 10240, false, L"ij", 0xFF000000, 0xFF000000, 0xFFFFFF00, true, false, true, false,
         true, false, L"", 4},
        {"v90032", 2, 1, 1300, 7, false, L"kl", 0xFF000000, 0xFF000000, 0xFFFFFF00, true, false, true, false,
         true, false, L"", 5},
        {"v90032_sized", 2, 1, 1300, 7, false, L"mn", 0xFF000000, 0xFF000000, 0xFFFFFF00, true, false, true,
         false, true, false, L"", 5},
        {"v90037", 2, 1, 1400, -1, false, L"op", 0xFF000000, 0xFF000000, 0xFFFFFF00, true, false, true, false,
         true, true, L"", 5},
    };
    for (const Case& c : reads) {
        // A fresh edit for each record, because a field that an older format lacks would otherwise
        // keep the value from the record before.
        UIMultiLineEdit e;
        read(c.name, e);
        EXPECT_EQ(e.GetContentVersion(), c.contentVersion) << c.name;
        // The edit and its content each report a version, and the two must agree after a read.
        EXPECT_EQ(e.content().version(), c.contentVersion) << c.name;
        EXPECT_EQ(e.GetEditFlags(), c.flags) << c.name;
        EXPECT_EQ(int(e.GetMaxNumChars()), c.maximum) << c.name;
        // A record can hold a limit of -1, as v90037 does, although the MaxLines property does not
        // store a negative value.
        EXPECT_EQ(e.GetMaxLines(), c.lines) << c.name;
        EXPECT_EQ(e.IsReadOnly(), c.readOnly) << c.name;
        EXPECT_EQ(textOf(e), c.text) << c.name;
        EXPECT_EQ(e.GetControlBGColor().GetPacked(), c.background) << c.name;
        EXPECT_EQ(e.GetAutoHLTextColor().GetPacked(), c.hlText) << c.name;
        EXPECT_EQ(e.GetAutoHLBGColor().GetPacked(), c.hlBackground) << c.name;
        EXPECT_EQ(e.GetIgnoreHLTextColor(), c.ignoreText) << c.name;
        EXPECT_EQ(e.GetTrackWordClicks(), c.track) << c.name;
        EXPECT_EQ(e.GetAcceptCursor(), c.accept) << c.name;
        EXPECT_EQ(e.GetPrefilter(), c.prefilter) << c.name;
        EXPECT_EQ(e.GetAllowScalingAndRotation(), c.scaling) << c.name;
        EXPECT_EQ(e.GetEventFilter(), c.eventFilter) << c.name;
        EXPECT_EQ(std::wstring(e.content().GetEditDescription()), c.description) << c.name;
        EXPECT_EQ(e.content().tabSize(), c.tab) << c.name;
        EXPECT_TRUE(e.GetBoxPick()) << c.name;
    }
    // The constraints are read only when the edit sizes to its content.
    UIMultiLineEdit plain, sized;
    // Both records have the same format version, so the sizing option alone, which read() sets for
    // the second one, makes the difference in the constraints.
    read("v90032", plain);
    read("v90032_sized", sized);
    EXPECT_FALSE(plain.content().sizeToConstraints());
    EXPECT_TRUE(sized.content().sizeToConstraints());
    EXPECT_EQ(sized.content().minWidth(), 50u);
    EXPECT_EQ(sized.content().maxWidth(), 200u);
    EXPECT_EQ(sized.content().minRows(), 3u);
    EXPECT_EQ(sized.content().maxRows(), 5u);
}

TEST_F(MultiLineEditRecord, DamagedRecordsThrow) {
    UIMultiLineEdit bad;
    // The exception must come from the read itself; the position check at the end of read() is not
    // reached.
    EXPECT_THROW(read("bad_content_version", bad), IException);
    for (const auto& [name, f] : cases) {
        // This record fails even when complete, so cutting it short would prove nothing about
        // truncation.
        if (name == "bad_content_version")
            continue;
        file.SetFormatVersion(f.version);
        // Tries each shorter length from empty to one byte less than the whole; a record of 3
        // bytes is read with 0, 1 and 2. Each must throw, so no field at the end may be treated as
        // optional.
        for (size_t cut = 0; cut < f.bytes.size(); ++cut) {
            MemStorage in(ByteString(f.bytes.substr(0, cut)), false);
            // A failed read may have filled in some fields already, so each cut gets its own edit.
            UIMultiLineEdit e;
            if (f.sizing == 1)
                e.SetSizeTo(MSizeMove::kSizeToContent);
            EXPECT_THROW(e.readOwnRecord(&file, in), IException) << name << " cut at " << cut;
        }
    }
}

// An edit sized to its content read from a file older than the constraints still writes a record that reads
// back: the constraints follow the sizing option.
TEST_F(MultiLineEditRecord, OldSizedEditRoundTrips) {
    // This edit is on the stack, so it must be out of the file again before the file is destroyed,
    // as the file deletes its children.
    UIMultiLineEdit e;
    e.SetSizeTo(MSizeMove::kSizeToContent);
    read("v90023", e);
    file.InsertChild(&e, -1);
    e.RegisterSharedResources(file);
    // Set after the old record has been read and before the write, and left in place so that the
    // read further down takes the branch for the same version.
    file.SetFormatVersion(0x90044);
    MemStorage out(true);
    e.writeOwnRecord(out);
    file.RemoveChild(&e, false);
    UIMultiLineEdit back;
    // The sizing option is not part of the edit's own record, so the reader has to be given it
    // beforehand. Without it the constraints would not be read and the fields after them would
    // come from the wrong place.
    back.SetSizeTo(MSizeMove::kSizeToContent);
    MemStorage in(out.m_buffer, false);
    back.readOwnRecord(&file, in);
    EXPECT_EQ(in.Tell(), in.Size());
    EXPECT_TRUE(back.content().sizeToConstraints());
    EXPECT_EQ(std::wstring(back.content().GetEditDescription()), L"Type here");
}

// Sets fields to values other than the defaults, so a field lost on the way shows up as a
// difference, and compares a second write of the edit that was read with the first.
TEST_F(MultiLineEditRecord, CurrentFormatRoundTripsByteForByte) {
    auto* e = new UIMultiLineEdit("Notes");
    e->SetMleText(L"Gr\u00fc\u00dfe\nzweite Zeile");
    e->setEditDescription(L"Write here");
    e->SetEditFlags(6);
    e->SetMaxNumChars(300);
    e->SetReadOnly(false);
    const ByteString first = written(*e);
    file.SetFormatVersion(file.GetFormatVersion());
    MemStorage in(first, false);
    uint32_t id = 0, name = 0;
    in >> id >> name; // the node's id and name are read by the scene reader
    auto* back = new UIMultiLineEdit();
    back->Read(&file, in);
    EXPECT_EQ(in.Tell(), in.Size());
    // The line break given to SetMleText does not appear in the text read back, so the two lines
    // are expected joined.
    EXPECT_EQ(textOf(*back), L"Gr\u00fc\u00dfezweite Zeile");
    EXPECT_EQ(back->GetEditFlags(), 6u);
    EXPECT_EQ(std::wstring(back->content().GetEditDescription()), L"Write here");
    // Byte for byte after the node's resource id, which the file gives each node.
    EXPECT_EQ(written(*back).substr(2), first.substr(2));
    delete e;
    delete back;
}

// A record whose rows the layout changes when the edit is written (an empty paragraph, then one character,
// read from an older format): the layout runs before the tables are filled, so the rows it makes name looks
// the tables hold, and the record read back writes the same bytes (found by the record's fuzz target, where
// the new row's font was written as no font and read back as the default one).
TEST_F(MultiLineEdit, RecordLaidOutOnWriteReadsBackToTheSameBytes) {
    FileBase file("Scene");
    file.GetFontTable().RegisterFont(IFontDesc(QXString<char>("Arial"), 12, 0, 0, 0.0f, 0));
    file.GetFontTable().RegisterFont(IFontDesc(QXString<char>("Liberation Serif"), 20, 2, 3, 0.0f, 0));
    file.GetStyleTable().RegisterStyle(IFontStyle(IRGB(0, 0, 0), IRGB(255, 255, 255), false, 0, 0, 0));
    file.GetStyleTable().RegisterStyle(IFontStyle(IRGB(9, 9, 9), IRGB(1, 1, 1, 0), true, 0, 0, 0));
    const unsigned char record[] = {0x20, 0x03, 0x00, 0x01, 0x02, 0x00, 0x58, 0x00, 0x00, 0x20, 0x02, 0x00,
                                    0x37, 0x00, 0x00, 0x6f, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0xff,
                                    0xff, 0xef, 0x37, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00};
    // Registers before writing, for the reason given above. There is no insertion or removal as in
    // written(), because both edits here stay in the file for the whole test.
    auto write = [&](UIMultiLineEdit& e) {
        e.RegisterSharedResources(file);
        MemStorage out(true);
        e.writeOwnRecord(out);
        return out.m_buffer;
    };
    auto* edit = new UIMultiLineEdit(); // the file's child, deleted with it
    file.InsertChild(edit, -1);
    // The old version applies to the first read alone; it is raised below before the write, and
    // the second read and write then share the newer one.
    file.SetFormatVersion(0x90001);
    // The length is passed explicitly because the record contains zero bytes, which would end a
    // string built from the pointer alone.
    MemStorage in(ByteString(record, sizeof record), false);
    edit->readOwnRecord(&file, in);
    file.SetFormatVersion(0x90044);
    const ByteString first = write(*edit);

    auto* back = new UIMultiLineEdit();
    file.InsertChild(back, -1);
    MemStorage again(first, false);
    back->readOwnRecord(&file, again);
    EXPECT_EQ(again.Tell(), again.Size());
    // Writing what was read back must give the same bytes, so the layout may change rows on the
    // first write but must have settled by the second.
    EXPECT_EQ(write(*back), first);
    EXPECT_EQ(textOf(*back), textOf(*edit));
}

TEST_F(MultiLineEdit, MethodNamesAndMapMembers) {
    FileBase file("Scene");
    auto* e = new UIMultiLineEdit("Story");
    file.InsertChild(e, -1);
    // The prefix is taken from the edit itself, so the test does not fix how it is formed, just
    // that the method names are built on it.
    const QXString<char> prefix = e->GetMethodPrefix();
    // The version decides what Fixup does: at 0x9003F it gives the edit names made from the
    // prefix, from 0x90040 it leaves the names as they are.
    file.SetFormatVersion(0x9003F);
    e->Fixup(&file);
    EXPECT_EQ(e->GetEventFilterDelegate(), prefix + QXString<char>("EventFilter"));
    EXPECT_EQ(e->GetPrefilterKeysDelegate(), prefix + QXString<char>("PrefilterKeys"));
    // The word click name is the exception: it is the bare prefix, with nothing appended.
    EXPECT_EQ(e->GetOnWordClickedDelegate(), prefix);
    EXPECT_EQ(e->GetOnClickedDelegate(), prefix + QXString<char>("OnClicked"));
    EXPECT_EQ(e->GetOnTextSelectedDelegate(), prefix + QXString<char>("OnTextSelected"));

    // Newer files keep what the map-based members gave.
    VDictionary members;
    members["eventFilterDelegate"] = IVariant("F");
    members["prefilterKeysDelegate"] = IVariant("K");
    members["onWordClickedDelegate"] = IVariant("W");
    members["onClickedDelegate"] = IVariant("C");
    members["onTextSelectedDelegate"] = IVariant("S");
    // Replaces the names the first Fixup made, so if the second one generated names again, the
    // comparison below would fail.
    e->OnReadMapBasedMembers(members);
    file.SetFormatVersion(0x90040);
    e->Fixup(&file);
    VDictionary written;
    e->OnWriteMapBasedMembers(written);
    for (const char* key : {"eventFilterDelegate", "prefilterKeysDelegate", "onWordClickedDelegate",
                            "onClickedDelegate", "onTextSelectedDelegate"})
        EXPECT_EQ(std::string(written[key].toString()), std::string(members[key].toString())) << key;

    // Empty names are not written.
    UIMultiLineEdit blank;
    VDictionary none;
    blank.OnWriteMapBasedMembers(none);
    // Checked by count, so that looking for the key cannot itself add it.
    EXPECT_EQ(none.count(QXString<char>("eventFilterDelegate")), 0u);
    file.RemoveChild(e, false);
    delete e;
}

// The edit shows a child within its text by giving it a run of its own. Scroll bar and caret are
// parts of the edit itself and must not turn up in the text, while other screen components do.
TEST_F(MultiLineEdit, ChildrenBecomeInlineGraphics) {
    FileBase file("Scene");
    auto* e = new UIMultiLineEdit();
    file.InsertChild(e, -1);
    e->SetMleText(L"ab");
    e->InsertChild(new UIScrollbar(), -1);
    e->InsertChild(new UITextCursor(), -1);
    EXPECT_EQ(graphicRuns(*e), 0u) << "a scroll bar or caret child adds no graphic";
    auto* picture = new UIScreenComponent("Picture");
    e->InsertChild(picture, -1);
    EXPECT_EQ(graphicRuns(*e), 1u);

    // The clone keeps the children and the one graphic, and has no undo history.
    e->undoHistory().SetMaxUndoLevels(5);
    // Clone returns a base pointer and the caller owns the copy. The original has three children
    // at this point: scroll bar, caret and picture.
    auto* copy = static_cast<UIMultiLineEdit*>(e->Clone());
    EXPECT_EQ(copy->GetNumChildren(), 2u) << "the caret is left out, the scroll bar and picture kept";
    // One and not two: the picture's run must not be made once with the copied text and again when
    // the child is inserted.
    EXPECT_EQ(graphicRuns(*copy), 1u);
    EXPECT_EQ(copy->undoHistory().stack().size(), 0u);
    EXPECT_EQ(copy->GetContentVersion(), 2);
    delete copy;

    // Removing the picture drops its run.
    e->RemoveChild(e->GetNumChildren() - 1, false);
    // The picture was inserted last, so it was the child at the last index; removing it with false
    // leaves it to the test to delete.
    delete picture;
    EXPECT_EQ(graphicRuns(*e), 0u);
    file.RemoveChild(e, false);
    delete e;
}

// The host notes the name of each method called, so the list shows both which delegate ran and how
// often.
TEST_F(MultiLineEdit, TextChangesCallTheScript) {
    Host host;
    NodeRuntimeHost::install(&host);
    FileBase file("Scene");
    auto* e = new UIMultiLineEdit();
    file.InsertChild(e, -1);
    e->SetOnTextChangedDelegate("Changed");
    e->SetMleText(L"abc");
    EXPECT_EQ(host.calls, std::vector<std::string>{"Changed"});
    e->SetMleText(L"abc");
    EXPECT_EQ(host.calls.size(), 1u) << "the same text changes nothing";
    // Called with false, onTextChanged does not reach the script, so the count stays at 1.
    e->onTextChanged(false);
    EXPECT_EQ(host.calls.size(), 1u);
    file.RemoveChild(e, false);
    delete e;
    // The installed host is a local variable, so it is uninstalled before it goes out of scope;
    // otherwise later tests would call into a dead object.
    NodeRuntimeHost::install(nullptr);
}

TEST_F(MultiLineEdit, ScriptUndoNeedsTheCurrentVersion) {
    UIMultiLineEdit e;
    e.scriptSetMaxUndoLevels(3);
    EXPECT_EQ(e.scriptGetMaxUndoLevels(), 3);
    EXPECT_TRUE(e.scriptStartUndoSequence());
    // An open sequence exists only between start and stop, so it is checked before the stop call.
    EXPECT_NE(e.undoHistory().openSequence(), nullptr);
    e.scriptStopUndoSequence();

    // A record of content version 1 keeps the first key scheme: no undo from scripts.
    FileBase file("Scene");
    file.GetFontTable().RegisterFont(IFontDesc(QXString<char>("Liberation Sans"), 12, 0, 0, 0.0f, 0));
    file.GetStyleTable().RegisterStyle(IFontStyle(IRGB(1, 2, 3), IRGB(4, 5, 6), true, 0, 0, 0));
    UIMultiLineEdit older;
    file.SetFormatVersion(file.GetFormatVersion());
    file.InsertChild(&older, -1);
    older.RegisterSharedResources(file);
    MemStorage out(true);
    older.writeOwnRecord(out);
    file.RemoveChild(&older, false);
    ByteString bytes = out.m_buffer;
    // The content version is the first byte of the edit's own record. Changing it from 2 to 1
    // turns a record just written into an older one and leaves the rest as it is.
    bytes[0] = 1; // the content version
    MemStorage in(bytes, false);
    UIMultiLineEdit v1;
    v1.readOwnRecord(&file, in);
    // Stops the test if the changed byte had no effect, since the checks below would then run on
    // an edit of the current version.
    ASSERT_EQ(v1.GetContentVersion(), 1);
    v1.scriptSetMaxUndoLevels(3);
    // The call to set 3 levels is ignored for this version, so the limit is still the default 0
    // and no sequence can be opened.
    EXPECT_EQ(v1.scriptGetMaxUndoLevels(), 0);
    EXPECT_FALSE(v1.scriptStartUndoSequence());
    EXPECT_EQ(v1.undoHistory().openSequence(), nullptr);
}

} // namespace mletest
