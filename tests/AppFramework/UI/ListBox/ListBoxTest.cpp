/*
 * Drives UIListBox directly, without a window, through model calls, hand-made events and
 * serialized records, and compares the rows, selection, scroll position and notifications that
 * result. The record tests follow one order: the file gets a format version, takes the list as a
 * child and has the list's shared resources registered before anything is written, then lets go of
 * the list before it leaves scope. What was written is read into a fresh list, or compared with
 * reference bytes that a Python script produces. Tests that turn pixel positions into rows run
 * with a fixed font, so row heights are predictable.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../Text/TextFakes.h"
#include "../Buttons/ButtonFakes.h"
#include "../Scrolling/ScrollingFakes.h"
#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/Properties/IProperty.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Text/TCol.h"
#include "AppFramework/Text/TRow.h"
#include "AppFramework/UI/ListBox/UIListBox.h"
#include "AppFramework/UI/Scrolling/IScrollerRequests.h"
#include "AppFramework/UI/Scrolling/UIScrollbar.h"
#include "TestSupport/Hex.h"
#include "TestSupport/HostileButton.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace {

// Returns the text of one cell. GetCell leaves its output argument alone when the cell does not
// exist, so the preset "untouched" tells a missing cell apart from an existing empty one, which
// comes back as "".
std::wstring cellText(const UIListBox& list, unsigned row, unsigned col) {
    QXString<wchar_t> text(L"untouched");
    list.GetCell(row, col, text);
    return std::wstring(text.c_str());
}

} // namespace

TEST(ListBoxModel, TabSplitAppendFillsColumnsAndDropsExtraPieces) {
    UIListBox list;
    list.SetNumberOfColumns(2);
    // The append calls return the index of the new row. With two columns, "a\tb\tc" fills both
    // cells and the third piece is dropped.
    EXPECT_EQ(list.AppendItemWTabDel(QXString<wchar_t>(L"a\tb\tc"), nullptr), 0u);
    EXPECT_EQ(list.AppendItemWTabDel(QXString<wchar_t>(L"only"), nullptr), 1u);
    int data = 0;
    EXPECT_EQ(list.AppendItemTabDel(QXString<char>("x\ty"), &data), 2u);
    EXPECT_EQ(cellText(list, 0, 0), L"a");
    EXPECT_EQ(cellText(list, 0, 1), L"b");
    EXPECT_EQ(cellText(list, 1, 0), L"only");
    EXPECT_EQ(cellText(list, 1, 1), L"");
    EXPECT_EQ(cellText(list, 5, 0), L"untouched");
    EXPECT_EQ(list.GetRowData(2), &data);
    // A row with fewer pieces than columns still gets a cell in the remaining columns. "only" has
    // no second piece, yet column 1 counts 3 rows like column 0; the columns must stay equally
    // long for a row index to mean the same in each.
    EXPECT_EQ(list.GetColumn(1)->GetRowCount(), 3u);
}

TEST(ListBoxModel, SelectionSingleMultiAndBounds) {
    UIListBox list;
    for (int i = 0; i < 6; ++i)
        list.AppendItemWTabDel(QXString<wchar_t>(L"r"), nullptr);
    list.SelectItem(3);
    // In single selection mode a new selection replaces the old one, so 3 gives way to 5.
    list.SelectItem(5);
    EXPECT_EQ(list.GetSelection(), (std::list<unsigned>{5}));
    list.MultiSelect(true);
    // In multiple selection mode SelectItem adds a row. The selection is kept in row order, not in
    // order of selection: 5 was there first, yet the result is {3, 5}, and GetSelectedRow reports
    // its first entry, 3.
    list.SelectItem(3);
    EXPECT_EQ(list.GetSelection(), (std::list<unsigned>{3, 5}));
    EXPECT_EQ(list.GetSelectedRow(), 3);
    // Selecting a row that is already selected takes it out again in multiple selection mode, so a
    // second call is not a harmless repeat.
    list.SelectItem(3);
    EXPECT_EQ(list.GetSelection(), (std::list<unsigned>{5}));
    list.SelectItem(6); // at the row count: nothing
    EXPECT_EQ(list.GetSelection(), (std::list<unsigned>{5}));
    // kNone is the exception to the bounds check: it clears the selection even in multiple
    // selection mode, and GetSelectedRow then answers -1.
    list.SelectItem(UIListBox::kNone);
    EXPECT_TRUE(list.GetSelection().empty());
    EXPECT_EQ(list.GetSelectedRow(), -1);
}

TEST(ListBoxModel, AutomaticAndSpringWidths) {
    // One call of AutoWidths: the width each column needs, the layout mode, the spring column,
    // which matters in the spring cases, and the widths expected for a total of 300.
    struct Case {
        std::vector<unsigned> needs;
        int32_t layout;
        unsigned spring;
        std::vector<float> widths;
    };
    // In the first case the wide column takes what the others leave: 300 - 47 - 90 = 163. In the
    // third, the need of 3 counts as 100, an equal share of 300, so the columns start from 47 +
    // 100 + 90 = 237 and the spare 63 is spread in proportion. In the spring cases the need of 200
    // counts as 100, and the whole spare 63 goes to the spring column. Spring column 9 does not
    // exist, so the last column takes it.
    const std::vector<Case> cases = {
        {{47, 200, 90}, UIListBox::kAutomatic, 0, {47, 163, 90}},
        // No wide column: the spare 150 grows each in proportion (50/150 × 150 = 50 ...).
        {{50, 50, 50}, UIListBox::kAutomatic, 0, {100, 100, 100}},
        {{47, 3, 90},
         UIListBox::kAutomatic,
         0,
         {47 + 47 * 63.f / 237, 100 + 100 * 63.f / 237, 90 + 90 * 63.f / 237 + 2}},
        {{47, 200, 90}, UIListBox::kSpring, 0, {47 + 63, 100, 90}},
        {{47, 200, 90}, UIListBox::kSpring, 9, {47, 100, 90 + 63}},
    };
    for (const Case& c : cases) {
        const std::vector<float> got = UIListBox::AutoWidths(c.needs, 300, c.layout, c.spring);
        ASSERT_EQ(got.size(), c.widths.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.widths[i], 0.01)
                << "case " << c.needs[0] << "/" << c.layout << " column " << i;
    }
}

TEST(ListBoxModel, MendedEdges) {
    UIListBox list;
    // No column would leave no row count: 0 keeps one column; counts above the cap change nothing.
    list.SetNumberOfColumns(3);
    list.SetNumberOfColumns(0);
    EXPECT_EQ(list.GetNumberOfColumns(), 1u);
    list.SetNumberOfColumns(100000);
    EXPECT_EQ(list.GetNumberOfColumns(), 1u);
    for (const wchar_t* t : {L"a", L"b", L"c", L"d"})
        list.AppendItemWTabDel(QXString<wchar_t>(t), nullptr);
    // Removing a row takes its data and selection with it; later selected rows keep their rows.
    list.MultiSelect(true);
    // Rows 1 and 3 are selected when row 1 is removed. Its entry disappears, and the entry for row
    // 3 becomes 2 because "d" moves up one place; without that shift the selection would point
    // past the end.
    list.SelectItem(1);
    list.SelectItem(3);
    EXPECT_TRUE(list.RemoveRow(1));
    EXPECT_EQ(list.GetSelection(), (std::list<unsigned>{2}));
    EXPECT_EQ(cellText(list, 2, 0), L"d");
    // Three rows are left, 0 to 2, so row 3 is out of range: RemoveRow answers false and changes
    // nothing.
    EXPECT_FALSE(list.RemoveRow(3));
    // Rows asked for by scripts or files are capped.
    list.SetCell(0xFFFFFFFEu, 0, QXString<wchar_t>(L"x"));
    // The three existing rows count towards the cap: kMaxRows more would exceed it, so the request
    // is refused as a whole rather than filled up to the limit.
    list.addNewRows(UIListBox::kMaxRows);
    EXPECT_EQ(list.GetNumberOfRows(), 3u);
    // More visible rows than rows: the list starts at row 0.
    list.SetScrollPosition(2, 3, 10);
    EXPECT_EQ(list.GetFirstVisibleRow(), 0u);
}

TEST(ListBoxModel, FindCellFindsGraphicCellsAndScrollRequestsNeedTheirTypes) {
    UIListBox list;
    list.SetNumberOfColumns(2);
    auto* node = new UIScreenComponent("Pic");
    // The list has no rows yet. Setting a cell in row 2 creates the rows up to it, and the node
    // placed there can be found by its pointer.
    EXPECT_TRUE(list.SetCell(2, 1, node));
    int row = 0, col = 0;
    EXPECT_TRUE(list.FindCell(node, row, col));
    EXPECT_EQ(row, 2);
    EXPECT_EQ(col, 1);
    UIScreenComponent other("Other");
    // A failed search also overwrites the row it was given, here the 2 left by the search before,
    // with -1. Callers cannot count on an earlier result surviving.
    EXPECT_FALSE(list.FindCell(&other, row, col));
    EXPECT_EQ(row, -1);
    // Plain requests with the scroll bar's names change nothing.
    for (const char* text : {"_ScrollbarActivation", "Scroll.Vertical"}) {
        // These requests carry the right text but are of the plain request type. The list must go
        // by the type before it reads scroll data from a request, since a plain request has none.
        ICommandSGRoutedRequest plain(text, node);
        list.OnCommand(plain);
        EXPECT_EQ(list.GetVerticalScrollbar(), nullptr) << text;
        EXPECT_EQ(list.GetFirstVisibleRow(), 0u) << text;
    }
    // Here the request type is right but the sending node is an ordinary component. The list must
    // also check that the sender is a scroll bar before it keeps it as one.
    IScrollerActivationCmdRequest fromNonBar(node, true, IScrollerActivationCmdRequest::kVertical);
    list.OnCommand(fromNonBar);
    EXPECT_EQ(list.GetVerticalScrollbar(), nullptr);
}

TEST(ListBoxModel, HostileButtonsUnderAListChangeNothing) {
    UIListBox list;
    for (int i = 0; i < 3; ++i)
        list.AppendItemWTabDel(QXString<wchar_t>(L"r"), nullptr);
    for (const char* command : {"_ScrollbarActivation", "Scroll.Vertical"}) {
        UIScreenComponent* button = testsupport::makeHostileButton(command);
        // The button goes into the list before it is activated and pressed, so its command is sent
        // from a real child, unlike the direct OnCommand calls in the previous test.
        list.InsertChild(button, -1);
        button->onActiveTraversal(true);
        testsupport::pressHostileButton(*button);
        EXPECT_EQ(list.GetVerticalScrollbar(), nullptr) << command;
        EXPECT_EQ(list.GetFirstVisibleRow(), 0u) << command;
    }
}

TEST(ListBoxRecord, RoundTripAndDamage) {
    UIListBox list;
    list.SetNumberOfColumns(2);
    list.AppendItemWTabDel(QXString<wchar_t>(L"one\ttwo"), nullptr);
    list.AppendItemWTabDel(QXString<wchar_t>(L"three"), nullptr);
    list.m_hiliteBG = IRGB(1, 2, 3, 4);
    // Naming a spring column also switches the layout to kSpring, which is why the layout is
    // checked after reading although it is not set separately here.
    list.SetSpringColumn(1);
    FileBase file{"Scene"};
    file.SetFormatVersion(NodeProps::kCurrentFormatVersion);
    file.InsertChild(&list, -1);
    list.RegisterSharedResources(file);
    MemStorage out(true);
    list.writeOwnRecord(out);
    // The list lives on the stack, so it is detached without being deleted. The file stays in use,
    // because readOwnRecord needs it to read the record back.
    file.RemoveChild(&list, false);
    const ByteString bytes = out.m_buffer;
    {
        UIListBox back;
        MemStorage in(bytes, false);
        back.readOwnRecord(&file, in);
        // Reading must end exactly at the last byte. In a scene file other data would follow, and
        // a record read too short or too far would shift everything after it.
        EXPECT_EQ(in.Tell(), in.Size());
        EXPECT_EQ(back.GetNumberOfColumns(), 2u);
        EXPECT_EQ(back.GetNumberOfRows(), 2u);
        EXPECT_EQ(back.GetColumn(1)->GetRowCount(), 2u);
        EXPECT_EQ(cellText(back, 0, 1), L"two");
        EXPECT_EQ(back.m_hiliteBG, IRGB(1, 2, 3, 4));
        EXPECT_EQ(back.GetColumnLayout(), UIListBox::kSpring);
    }
    // Cuts the record at lengths 0, 7, 14 and so on, each shorter than the whole. A shortened
    // record must end in an IException, not in a partly filled list that passes for a good one.
    for (size_t cut = 0; cut < bytes.size(); cut += 7) {
        UIListBox back;
        MemStorage in(ByteString(bytes.substr(0, cut)), false);
        EXPECT_THROW(back.readOwnRecord(&file, in), IException) << cut;
    }
}

// The record holds the rectangle's sides as 32-bit whole numbers: sides beyond that range (from a damaged
// record read before) are saturated, sides too long for a float written as 0.
TEST(ListBoxRecord, SidesOutsideTheRecordsRangeAreSaturated) {
    // A float cannot hold 2147483647 exactly; the largest float below 2^31 is 2147483520, so that
    // is the saturated value. In the last case each side is 6e38, beyond the float range of about
    // 3.4e38, so the subtraction gives infinity and 0 is written.
    const struct {
        tRect<float> rect;
        int32_t width, height;
    } cases[] = {
        {tRect<float>(0, 0, 200, 70), 200, 70},
        {tRect<float>(0, 0, 1.7e38f, 3e9f), 2147483520, 2147483520},
        {tRect<float>(-3e38f, -3e38f, 3e38f, 3e38f), 0, 0}, // the sides' length overflows to infinity
    };
    for (const auto& c : cases) {
        UIListBox list;
        list.SetWorldRect(c.rect, true);
        FileBase file{"Scene"};
        file.SetFormatVersion(NodeProps::kCurrentFormatVersion);
        file.InsertChild(&list, -1);
        list.RegisterSharedResources(file);
        MemStorage out(true);
        list.writeOwnRecord(out);
        file.RemoveChild(&list, false);
        MemStorage in(out.m_buffer, false);
        // The width and height are the first two values of the list's own record, so they can be
        // read without parsing the rest.
        int32_t width = 0, height = 0;
        in >> width >> height;
        EXPECT_EQ(width, c.width) << c.rect.right;
        EXPECT_EQ(height, c.height) << c.rect.bottom;
    }
}

class ListBoxScrolling : public textfakes::FixedFontTest {};

TEST_F(ListBoxScrolling, LinesWheelAndArrows) {
    UIListBox list;
    // Rows are 18 high: 4 whole rows fit in 80.
    list.SetWorldRect(tRect<float>(0, 0, 200, 70), true);
    for (int i = 0; i < 10; ++i)
        list.AppendItemWTabDel(QXString<wchar_t>(L"row"), nullptr);
    list.UpdateColumns();
    ASSERT_EQ(list.GetNumberVisibleRowsNoUpdate(true), 4u);
    // List rows are placed once: the update uses up the reflow mark (else every frame placed all rows again).
    EXPECT_FALSE(list.GetColumn(0)->GetReflowPending());
    // Scrolling stops at the ends. With 10 rows and 4 whole rows visible the first visible row can
    // be at most 10 - 4 = 6, however many lines are asked for, and it cannot go below 0.
    list.scrollVerticalNumberOfLines(100, true);
    EXPECT_EQ(list.GetFirstVisibleRow(), 6u);
    list.scrollVerticalNumberOfLines(-100, true);
    EXPECT_EQ(list.GetFirstVisibleRow(), 0u);

    // A wheel event carries its signed delta in the key argument, hence the cast to tKey.
    auto wheel = [&](int delta) {
        IEvent e(IEvent::kScrollWheel, IEvent::kSubtypeMouse, tKey(delta), 0, false, 10, 10);
        list.HandleEvent(&e);
    };
    // Small deltas are added up across events. Two of 4 make 8 and do not scroll yet; the third
    // brings the sum to 12 and moves the list by one line.
    wheel(4);
    wheel(4);
    EXPECT_EQ(list.GetFirstVisibleRow(), 0u);
    wheel(4);
    EXPECT_EQ(list.GetFirstVisibleRow(), 1u);
    // Opposite deltas cancel out: 4 and then -4 leave the position as it was.
    wheel(4);
    wheel(-4);
    EXPECT_EQ(list.GetFirstVisibleRow(), 1u);

    auto key = [&](tKey k) {
        IEvent e(IEvent::kButtonPressed, IEvent::kSubtypeKeyboard, k, 0, false, 0, 0);
        list.HandleEvent(&e);
    };
    list.SelectItem(4); // the last visible row (rows 1..4)
    // Key 40 is Down and 38 is Up. Row 5 lies just below the visible rows 1 to 4, so the list
    // scrolls by one line, to rows 2 to 5, to show it.
    key(40);
    EXPECT_EQ(list.GetSelectedRow(), 5);
    EXPECT_EQ(list.GetFirstVisibleRow(), 2u);
    // At the last row Down stays put, and at row 0 Up does; the selection does not wrap around.
    list.SelectItem(9);
    key(40);
    EXPECT_EQ(list.GetSelectedRow(), 9);
    list.SelectItem(0);
    key(38);
    EXPECT_EQ(list.GetSelectedRow(), 0);
    // Row 0 is still selected from the step before, so adding 2 and 3 gives {0, 2, 3}. Arrow keys
    // leave a multiple selection unchanged.
    list.MultiSelect(true);
    list.SelectItem(2);
    list.SelectItem(3);
    key(40);
    EXPECT_EQ(list.GetSelection(), (std::list<unsigned>{0, 2, 3}));
}

TEST_F(ListBoxScrolling, ClicksSelectNotifyAndTrigger) {
    UIListBox list;
    list.SetWorldRect(tRect<float>(0, 0, 200, 100), true);
    for (int i = 0; i < 4; ++i)
        list.AppendItemWTabDel(QXString<wchar_t>(L"row"), nullptr);
    // The listener's lambda has no captures, so the counter it changes must be static. A static
    // keeps its value when the test is repeated in one process, hence the reset to 0.
    static int clicks;
    clicks = 0;
    INotifyViaFunction listener([](INotificationMsg&) { ++clicks; });
    list.AddListener(UIListBox::MouseClickReason(), &listener, false);
    auto press = [&](int y) {
        IEvent e(IEvent::kButtonPressed, IEvent::kSubtypeMouse, 1, 0, false, 10, y);
        list.HandleEvent(&e);
    };
    // y is 35, and 35 / 16 gives row 2.
    press(16 * 2 + 3); // row 2 (rows are 16 high)
    EXPECT_EQ(list.GetPressedRow(), 2);
    EXPECT_EQ(list.GetSelection(), (std::list<unsigned>{2}));
    // Four rows end at y = 64, so 90 is inside the list but on no row. Such a press clears the
    // pressed row and the selection, and still notifies the listener, which makes two clicks.
    press(90); // below the last row
    EXPECT_EQ(list.GetPressedRow(), -1);
    EXPECT_TRUE(list.GetSelection().empty());
    EXPECT_EQ(clicks, 2);
    // Menu mode: moving over selects, leaving clears, a press is no click notification.
    list.ActLikeAMenu(true);
    // y = 20 falls in row 1, which is selected without a press.
    IEvent over(IEvent::kBrowseOver, IEvent::kSubtypeMouse, 0, 0, false, 10, 20);
    list.HandleEvent(&over);
    EXPECT_EQ(list.GetSelection(), (std::list<unsigned>{1}));
    IEvent leave(IEvent::kBrowseLeave, IEvent::kSubtypeMouse, 0, 0, false, 10, 20);
    list.HandleEvent(&leave);
    EXPECT_TRUE(list.GetSelection().empty());
    press(5);
    EXPECT_EQ(clicks, 2);
    // The listener is declared after the list and so is destroyed first; it is removed here so
    // that the list does not keep a pointer to it.
    list.RemoveListener(UIListBox::MouseClickReason(), &listener);
}

// Compares the list's records with bytes built by a Python script. A round trip alone would miss a
// mistake that the writer and the reader share.
class ListBoxStructRecords : public ::testing::Test {
protected:
    void SetUp() override {
        std::istringstream lines(testsupport::runProgram(
            {"/usr/bin/python3", testsupport::dataPath("AppFramework/UI/list_box_records.py")}));
        std::string name, version, hex;
        // Each record is three words: a name, the format version in hexadecimal and the bytes as
        // hex. If the script fails or prints too little, the count check in this setup stops the
        // test.
        while (lines >> name >> version >> hex)
            cases[name] = {uint32_t(std::stoul(version, nullptr, 16)), testsupport::bytes(hex)};
        ASSERT_EQ(cases.size(), 4u);
    }
    // Reads a named record into the list. The version must be set on the file first, because the
    // reader picks the record's layout by it. An unknown name throws from at().
    void read(const std::string& name, UIListBox& list) {
        file.SetFormatVersion(cases.at(name).first);
        MemStorage in(cases.at(name).second, false);
        list.readOwnRecord(&file, in);
        EXPECT_EQ(in.Tell(), in.Size()) << name;
    }
    FileBase file{"Scene"};
    std::map<std::string, std::pair<uint32_t, ByteString>> cases;
};

TEST_F(ListBoxStructRecords, WritesAndReadsTheCurrentFormat) {
    UIListBox list;
    list.SetNumberOfColumns(2);
    list.AppendItemWTabDel(QXString<wchar_t>(L"one\ttwo"), nullptr);
    list.AppendItemWTabDel(QXString<wchar_t>(L"three"), nullptr);
    list.m_hiliteBG = IRGB(1, 2, 3, 4);
    list.SetSpringColumn(1);
    file.SetFormatVersion(NodeProps::kCurrentFormatVersion);
    file.InsertChild(&list, -1);
    list.RegisterSharedResources(file);
    MemStorage out(true);
    list.writeOwnRecord(out);
    file.RemoveChild(&list, false);
    // Compared as hex text so that a mismatch prints readably.
    EXPECT_EQ(testsupport::hex(out.m_buffer), testsupport::hex(cases.at("current").second));

    UIListBox back;
    read("current", back);
    EXPECT_EQ(back.GetNumberOfColumns(), 2u);
    EXPECT_EQ(cellText(back, 1, 0), L"three");
    EXPECT_EQ(cellText(back, 0, 1), L"two");
    EXPECT_EQ(back.m_hiliteBG, IRGB(1, 2, 3, 4));
    EXPECT_EQ(back.GetColumnLayout(), UIListBox::kSpring);
}

TEST_F(ListBoxStructRecords, OlderFormats) {
    struct Case {
        const char* name;
        uint8_t alpha;
        unsigned columns;
        float inset;
    };
    for (const Case& c :
         {Case{"alpha", 255, 2, 0}, Case{"obsolete_flag", 255, 1, 0}, Case{"insets", 4, 1, 0}}) {
        UIListBox back;
        // The insets start at 5 so that the expected 0 proves that reading resets them when the
        // record brings no others.
        back.SetInsets(tRect<float>(5, 5, 5, 5));
        read(c.name, back);
        EXPECT_EQ(back.m_hiliteBG.alpha, c.alpha) << c.name;
        EXPECT_EQ(back.m_hiliteText.alpha, 255) << c.name;
        EXPECT_EQ(back.GetNumberOfColumns(), c.columns) << c.name;
        EXPECT_EQ(back.GetInsets().left, c.inset) << c.name;
        EXPECT_EQ(back.m_fontStyle.GetRenderStyle(), 0) << c.name;
        EXPECT_EQ(back.GetColumnLayout(), UIListBox::kEqual) << c.name;
    }
    // A column count of 200 with no bytes left for the columns: refused before anything is allocated.
    ByteString huge = cases.at("current").second.substr(0, 17);
    // The 200 stands where the column count is read, and the data ends right after it.
    huge.push_back(char(200));
    UIListBox back;
    file.SetFormatVersion(0x90044);
    MemStorage in(huge, false);
    EXPECT_THROW(back.readOwnRecord(&file, in), IException);
}

TEST(ListBoxModel, PropertiesSetThroughTheTable) {
    UIListBox list;
    // Passes a single property through Set and returns the number Set reports as handled.
    auto set = [&](const _data_member_info& info, const IVariant& value) {
        std::vector<IProperty> props{IProperty(nullptr, &info, value)};
        auto it = props.begin(), end = props.end();
        return list.Set(it, end);
    };
    EXPECT_EQ(set(g_PropDef_NumberOfColumns, IVariant(int32_t(3))), 1u);
    EXPECT_EQ(list.GetNumberOfColumns(), 3u);
    set(g_PropDef_NumberOfColumns, IVariant(int32_t(257))); // above the cap: ignored
    EXPECT_EQ(list.GetNumberOfColumns(), 3u);
    set(g_PropDef_NumberOfColumns, IVariant(int32_t(0)));
    EXPECT_EQ(list.GetNumberOfColumns(), 1u);
    set(g_PropDef_SpringColumn, IVariant(int32_t(2)));
    EXPECT_EQ(list.GetColumnLayout(), UIListBox::kSpring);
    set(g_PropDef_HiliteBGRGB, IVariant(QXString<char>("1,2,3,4")));
    // The text's four numbers are taken in the order of IRGB's arguments, alpha last.
    EXPECT_EQ(list.m_hiliteBG, IRGB(1, 2, 3, 4));
    set(g_PropDef_OnTriggeredDelegate, IVariant(QXString<char>("Picked")));
    IPropertyList out;
    list.Get(&g_PropDef_OnTriggeredDelegate, out, ISceneGNode::ValueAs_t(0));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::string(out[0].value.toString().c_str()), "Picked");
}

// The whole record as a scene file holds it: a node's Write starts with its resource id and name id, which
// the file's node list reads (with the type) before it hands the rest to the node's Read; the rest
// round-trips through the screen component's part and the list's own.
TEST(ListBoxRecord, FullRecordThroughTheScreenComponent) {
    UIListBox list("Names");
    list.SetNumberOfColumns(2);
    list.SetWorldRect(tRect<float>(0, 0, 120, 60), true);
    list.AppendItemWTabDel(QXString<wchar_t>(L"one\ttwo"), nullptr);
    list.AppendItemWTabDel(QXString<wchar_t>(L"three"), nullptr);
    list.m_hiliteBG = IRGB(1, 2, 3, 4);
    list.MultiSelect(true);
    list.SetColumnLayout(UIListBox::kAutomatic);
    FileBase file{"Scene"};
    file.SetFormatVersion(NodeProps::kCurrentFormatVersion);
    file.InsertChild(&list, -1);
    list.RegisterWithFileBase(&file);
    list.RegisterSharedResources(file);
    MemStorage out(true);
    list.Write(out);
    file.RemoveChild(&list, false);

    MemStorage in(out.m_buffer, false);
    // Stands in for the node list: taking both ids off the stream leaves it where Read has to
    // start.
    uint32_t id = 0, nameId = 0;
    in >> id >> nameId;
    EXPECT_EQ(id, uint32_t(list.GetResID()));
    EXPECT_EQ(nameId, file.GetStringTable().GetID(list.GetName()));
    UIListBox back;
    back.Read(&file, in);
    EXPECT_EQ(in.Tell(), in.Size());
    tRect<float> rect;
    back.GetRect(rect);
    EXPECT_EQ(rect.right - rect.left, 120.0f);
    EXPECT_EQ(back.GetNumberOfColumns(), 2u);
    EXPECT_EQ(back.GetNumberOfRows(), 2u);
    EXPECT_EQ(cellText(back, 0, 1), L"two");
    EXPECT_EQ(cellText(back, 1, 0), L"three");
    EXPECT_EQ(back.m_hiliteBG, IRGB(1, 2, 3, 4));
    EXPECT_TRUE(back.MultiSelect());
    EXPECT_EQ(back.GetColumnLayout(), UIListBox::kAutomatic);
}

// Fixup: files of format 0x9003F and older take the trigger method name from the method prefix; newer files
// keep the name they carry (the map-based member).
TEST(ListBoxRecord, FixupNamesTheTriggerAfterTheMethodPrefixInOldFiles) {
    for (const uint32_t version :
         {UIListBox::kLegacyTriggerNameUpTo, UIListBox::kLegacyTriggerNameUpTo + 1}) {
        FileBase file{"Scene"};
        file.SetFormatVersion(version);
        UIListBox list("Names");
        file.InsertChild(&list, -1);
        list.RegisterWithFileBase(&file);
        // With an empty prefix the list would have no name to take over, and the check for the old
        // format would prove little.
        ASSERT_FALSE(list.GetMethodPrefix().empty());
        list.SetTriggeredMethod(QXString<char>("Chosen"));
        list.Fixup(&file);
        // The two versions lie on either side of the limit. The expectation uses the literal
        // 0x9003F, so changing the constant by itself makes this test fail.
        EXPECT_EQ(list.GetTriggeredMethod(),
                  version <= 0x9003F ? list.GetMethodPrefix() : QXString<char>("Chosen"))
            << std::hex << version;
        file.RemoveChild(&list, false);
    }
}

// Activation registers the list with the automation manager only while the runtime allows automation or macro
// recording; deactivation unregisters it.
TEST(ListBoxAutomation, RegistersWhileActiveWhenAutomationIsAllowed) {
    struct Case {
        bool automation;
        bool recordMacro;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {false, false, {}},
        {true, false, {"register Names", "unregister Names"}},
        {false, true, {"register Names", "unregister Names"}},
    };
    for (const Case& c : cases) {
        // Neither the runtime nor the recorder is handed to the list. Both must exist, and the
        // permission must be set, before the activation below, since that is when the list decides
        // whether to register.
        IRuntime runtime;
        runtime.SetAllowAutomation(c.automation, c.recordMacro);
        buttonfakes::RecordingAutomation automation;
        UIListBox list("Names");
        list.onActiveTraversal(true);
        list.onActiveTraversal(false);
        EXPECT_EQ(automation.m_lines, c.lines) << c.automation << c.recordMacro;
    }
}

// A vertical scroll bar inside the list links itself on activation; dragging its thumb moves the first
// visible row, and the list's own scrolling moves the thumb.
TEST_F(ListBoxScrolling, ThumbDragMovesTheFirstVisibleRow) {
    scrollingfakes::FakeWidgetRuntime runtime;
    auto list = std::make_unique<UIListBox>("Names");
    list->SetWorldRect(tRect<float>(0, 0, 200, 70), true);
    for (int i = 0; i < 10; ++i)
        list->AppendItemWTabDel(QXString<wchar_t>(L"row"), nullptr);
    auto* bar = new UIScrollbar();
    bar->SetSizeTo(MSizeMove::kSizeToOwnRect);
    bar->SetWorldRect(tRect<float>(180, 0, 200, 200), true);
    UIScreenComponent* guide = scrollingfakes::makeComponent("Guide", tRect<float>(0, 0, 20, 200));
    UIScreenComponent* thumb = scrollingfakes::makeComponent("Thumb", tRect<float>(0, 0, 20, 20));
    guide->InsertChild(thumb, -1);
    bar->InsertChild(guide, -1);
    // The bar must be in the list before activation, because its activation request is how the
    // list learns of it.
    list->InsertChild(bar, -1);
    list->onActiveTraversal(true);
    widgetfakes::runFramePasses(*list);
    list->UpdateColumns();
    list->UpdateScrolling();
    ASSERT_EQ(list->GetVerticalScrollbar(), bar);
    // The bar's range counts the partly visible row too.
    const unsigned visible = list->GetNumberVisibleRowsNoUpdate(false);
    ASSERT_LT(visible, 10u);
    // The thumb at the end of its track (0..180): the end of the range.
    thumb->SetJointTranslation(0, 180, 0);
    // The request holds no position. The thumb is moved first, and the bar then works out the row
    // from where the thumb stands: its track is 200 - 20 = 180 long, so 180 is the end. If 5 of
    // the 10 rows are at least partly visible, the first visible row becomes 5.
    IDragCommandRequest over(IDragCommandRequest::kDragOver, thumb, QXString<char>(), nullptr, false, {});
    EXPECT_TRUE(bar->OnCommand(over));
    EXPECT_EQ(list->GetFirstVisibleRow(), 10u - visible);
    thumb->SetJointTranslation(0, 0, 0);
    IDragCommandRequest back(IDragCommandRequest::kDragOver, thumb, QXString<char>(), nullptr, false, {});
    EXPECT_TRUE(bar->OnCommand(back));
    EXPECT_EQ(list->GetFirstVisibleRow(), 0u);
}

// A visitor meets a list box as a list box; one that knows only screen components meets it as one of them.
TEST(ListBoxVisitors, AListBoxIsVisitedAsOne) {
    // Notes which visit method is reached. With m_lists false it hands the list to the base class,
    // whose default passes it on as a screen component; "general" would show up if the fallback
    // went further than that.
    class Kinds : public IVisitor {
    public:
        explicit Kinds(bool lists) : m_lists(lists) {}
        void Visit_General(ISceneGNode*) override { m_seen += "general "; }
        void Visit_UIScreenComponent(MGroup&) override { m_seen += "component "; }
        void Visit_UIListBox(MGroup& list) override {
            if (!m_lists)
                return IVisitor::Visit_UIListBox(list);
            m_seen += "list ";
        }
        bool m_lists;
        std::string m_seen;
    };
    UIListBox list("List");
    Kinds withLists(true);
    list.Visit(withLists);
    EXPECT_EQ(withLists.m_seen, "list ");
    Kinds componentsOnly(false);
    list.Visit(componentsOnly);
    EXPECT_EQ(componentsOnly.m_seen, "component ");
}
