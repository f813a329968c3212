// The ListBox natives called by a javac-compiled script (tests/data/Interp/java/sample/ListScript.java) on
// real list boxes drawn with the fixed-advance test font (rows 16 high): scrolling a row into view, items and
// their UTF-8 text against iconv, selections through int arrays, column widths, the shared font style and
// the list box's own font description, cells placed through the scene's commands, and the refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Text/TextFakes.h"
#include "AppFramework/UI/ListBox/UIListBox.h"
#include "Interp/WidgetScriptFixture.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"

namespace listboxnativestest {

using interptest::WidgetScripts;

class ListScripts : public WidgetScripts {
protected:
    void SetUp() override {
        WidgetScripts::SetUp();
        IGraphicsSystem::Instance()->Initialize({"Skia"}, new textfakes::StillCard());
        ASSERT_EQ(IGraphicsSystem::Instance()->SetNoDisplayMode(64, 32, kPix32), 0);
        IGraphicsSystem::Instance()->GetCommune()->Adopt(m_font);
        // 168 high: ten whole rows (16 high) and half of an eleventh.
        m_list.SetWorldRect(tRect<float>(0, 0, 200, 168), true);
        m_lb = hv(&m_list);
    }
    void TearDown() override { IGraphicsSystem::Instance()->Shutdown(); }
    IVariant list(const char* method, std::vector<IVariant> args = {}) {
        args.insert(args.begin(), m_lb);
        return run("sample.ListScript", method, args);
    }
    bool refused(const char* method, std::vector<IVariant> args) {
        args.insert(args.begin(), m_lb);
        return failsWith8192("sample.ListScript", method, args);
    }
    std::vector<unsigned> selection() const {
        return std::vector<unsigned>(m_list.GetSelection().begin(), m_list.GetSelection().end());
    }

    CountedPointer<textfakes::FixedFont> m_font{new textfakes::FixedFont()};
    UIListBox m_list{"List"};
    IVariant m_lb;
};

TEST_F(ListScripts, AppendScrollAndSelectRowBringRowsIntoView) {
    EXPECT_EQ(list("appendMany", {IVariant(10)}).toInt32(), 9);
    m_list.UpdateColumns();
    ASSERT_EQ(m_list.GetNumberVisibleRowsNoUpdate(true), 10u) << "rows 0 to 9 entirely visible";
    EXPECT_EQ(list("first").toInt32(), 0);
    // The new row 10 becomes the last entirely visible row: rows 1 to 10 are on view.
    EXPECT_EQ(list("appendScroll", {IVariant(QXString<char>("ten"))}).toInt32(), 10);
    EXPECT_EQ(list("first").toInt32(), 1);
    EXPECT_EQ(list("rows").toInt32(), 11);
    m_list.UpdateColumns();
    EXPECT_EQ(m_list.GetNumberVisibleRowsNoUpdate(true), 10u);
    EXPECT_EQ(list("visible").toInt32(), int(m_list.GetNumberVisibleRowsNoUpdate(false)));
    struct Step {
        int row;
        int first;
        int selected;
    };
    const Step steps[] = {
        {0, 0, 0},               // above the view: becomes the first visible row
        {5, 0, 5},               // inside it: nothing scrolls
        {10, 1, 10},             // below it: becomes the last entirely visible row
        {-1, 1, -1},             // clears the selection, never scrolls
        {3, 1, 3},   {11, 1, 3}, // past the end: selects nothing new, never scrolls
    };
    for (const Step& s : steps) {
        EXPECT_EQ(list("select", {IVariant(s.row)}).toInt32(), s.selected) << s.row;
        EXPECT_EQ(list("first").toInt32(), s.first) << s.row;
    }
}

TEST_F(ListScripts, ItemsColumnsAndUtf8TextAgainstIconv) {
    EXPECT_EQ(list("columns", {IVariant(2)}).toInt32(), 2);
    EXPECT_EQ(list("columns", {IVariant(-1)}).toInt32(), 2) << "the list box ignores a negative count";
    EXPECT_EQ(list("append", {IVariant(QXString<char>("left\tright"))}).toInt32(), 0);
    EXPECT_EQ(list("item", {IVariant(0)}).toString(), "left") << "column 0 only";
    // Wide text as the list holds it, narrowed to UTF-8: the bytes iconv makes of the same characters.
    const std::wstring wide = L"\u00e9t\u00e9 \u65e5\u672c \u20ac \U0001F600";
    m_list.SetCell(1, 0, QXString<wchar_t>(wide.c_str()));
    std::string utf32;
    for (wchar_t c : wide)
        for (int k = 0; k < 4; ++k)
            utf32 += char((uint32_t(c) >> (8 * k)) & 0xFF);
    testsupport::ScopedTempDir dir;
    testsupport::writeFile(dir.path() + "/text", utf32);
    const std::string expected =
        testsupport::runProgram({"iconv", "-f", "UTF-32LE", "-t", "UTF-8", dir.path() + "/text"});
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(std::string(list("item", {IVariant(1)}).toString().c_str()), expected);
    EXPECT_EQ(list("item", {IVariant(-1)}).toString(), "") << "no such row";
    EXPECT_EQ(list("item", {IVariant(7)}).toString(), "");

    EXPECT_TRUE(list("remove", {IVariant(0)}).toBool());
    EXPECT_FALSE(list("remove", {IVariant(5)}).toBool());
    EXPECT_EQ(list("rows").toInt32(), 1);
    EXPECT_EQ(list("clear").toInt32(), 0);
}

TEST_F(ListScripts, SelectionsThroughIntArrays) {
    list("appendMany", {IVariant(6)});
    EXPECT_TRUE(list("multi", {IVariant(true)}).toBool());
    EXPECT_EQ(list("selectRows", {IVariant(3), IVariant(1), IVariant(2)}).toInt32(), 913) << "sorted";
    // A null array is refused and changes nothing; an empty one clears.
    EXPECT_TRUE(refused("selectNull", {}));
    EXPECT_EQ(selection(), (std::vector<unsigned>{1, 3}));
    EXPECT_EQ(list("selectRows", {IVariant(0), IVariant(0), IVariant(0)}).toInt32(), 9);
    EXPECT_TRUE(m_list.GetSelection().empty());
    // Rows outside the list select nothing.
    EXPECT_EQ(list("selectRows", {IVariant(-4), IVariant(2), IVariant(2)}).toInt32(), 92);
    EXPECT_EQ(list("clearSelection").toInt32(), -1);
    EXPECT_FALSE(list("multi", {IVariant(false)}).toBool());
    EXPECT_EQ(list("selectRows", {IVariant(4), IVariant(5), IVariant(2)}).toInt32(), 95) << "single select";
}

TEST_F(ListScripts, ColumnWidthsSpringAndPoints) {
    list("columns", {IVariant(2)});
    list("appendMany", {IVariant(3)});
    EXPECT_EQ(list("widths", {IVariant(60), IVariant(140)}).toInt32(), 2060140);
    EXPECT_TRUE(refused("widths", {IVariant(60), IVariant(-1)}));
    EXPECT_TRUE(refused("widthsNull", {}));
    std::vector<unsigned> widths;
    m_list.GetColumnWidths(widths);
    EXPECT_EQ(widths, (std::vector<unsigned>{60, 140})) << "refusals change nothing";
    EXPECT_EQ(m_list.GetColumnLayout(), UIListBox::kFixed);
    list("columns", {IVariant(3)});
    EXPECT_EQ(list("widthCount").toInt32(), 3);
    EXPECT_EQ(list("spring", {IVariant(1)}).toInt32(), 1);
    EXPECT_EQ(m_list.GetColumnLayout(), UIListBox::kSpring);
    EXPECT_EQ(list("resize").toInt32(), 1);
    EXPECT_EQ(list("rowAt", {IVariant(10), IVariant(20)}).toInt32(), 1) << "rows 16 high";
    EXPECT_EQ(list("rowAt", {IVariant(10), IVariant(500)}).toInt32(), -1);
    EXPECT_TRUE(list("menu", {IVariant(true)}).toBool());
    EXPECT_FALSE(list("menu", {IVariant(false)}).toBool());
}

TEST_F(ListScripts, FontStylesShareOneStyleAndTheDescriptionIsTheListsOwn) {
    list("columns", {IVariant(2)});
    list("append", {IVariant(QXString<char>("a\tb"))});
    list("append", {IVariant(QXString<char>("c\td"))});
    IFontStyle red(IRGB(255, 0, 0, 255), IRGB(0, 0, 0, 255), false, 1, 0, 0);
    IFontStyle blue(IRGB(0, 0, 255, 255), IRGB(0, 0, 0, 255), false, 2, 0, 0);
    const int redHandle = bridge().m_resources.getHandle(&red, ScriptHandles::kFontStyle);
    const int blueHandle = bridge().m_resources.getHandle(&blue, ScriptHandles::kFontStyle);
    auto cellStyle = [&](int row, unsigned col) {
        IFontStyle s;
        m_list.GetCellFontStyle(row, col, s);
        return s;
    };
    EXPECT_EQ(list("setStyle", {IVariant(0), IVariant(1), IVariant(redHandle)}).toInt32(), 1);
    EXPECT_TRUE(cellStyle(0, 1) == red);
    EXPECT_FALSE(cellStyle(0, 0) == red);
    list("setColStyle", {IVariant(0), IVariant(blueHandle)});
    EXPECT_TRUE(cellStyle(0, 0) == blue);
    EXPECT_TRUE(cellStyle(1, 0) == blue);
    EXPECT_TRUE(cellStyle(0, 1) == red);
    list("setRowStyle", {IVariant(1), IVariant(redHandle)});
    EXPECT_TRUE(cellStyle(1, 0) == red);
    EXPECT_TRUE(cellStyle(1, 1) == red);

    // Two objects filled one after the other hold one handle: the first shows the second cell's style.
    const int shared = list("sharedStyle", {IVariant(0), IVariant(1), IVariant(0), IVariant(0)}).toInt32();
    ASSERT_GT(shared, 0);
    auto* style =
        static_cast<IFontStyle*>(bridge().m_resources.getPointer<ScriptHandles::kFontStyle>(shared));
    ASSERT_NE(style, nullptr);
    EXPECT_TRUE(*style == blue);
    EXPECT_EQ(list("styleAgain", {IVariant(0), IVariant(1)}).toInt32(), shared) << "filling again keeps it";
    EXPECT_TRUE(*style == red);
    // The shared style can be handed back as a style.
    EXPECT_EQ(list("setStyle", {IVariant(1), IVariant(1), IVariant(shared)}).toInt32(), 1);
    EXPECT_TRUE(cellStyle(1, 1) == red);
    // A node handle or a null object is no font style.
    EXPECT_TRUE(refused("setStyle", {IVariant(0), IVariant(0), m_lb}));
    EXPECT_TRUE(refused("styleIntoNull", {}));
    EXPECT_TRUE(cellStyle(0, 0) == blue);

    const int desc = list("desc").toInt32();
    EXPECT_EQ(bridge().m_resources.getPointer<ScriptHandles::kFontDescription>(desc), &m_list.m_fontDesc);
    EXPECT_EQ(list("desc").toInt32(), desc);
    IFontDesc big("Serif", 24, 2, 0, 0.0f, 0);
    const int bigHandle = bridge().m_resources.getHandle(&big, ScriptHandles::kFontDescription);
    EXPECT_EQ(list("setDesc", {IVariant(bigHandle)}).toInt32(), 1);
    EXPECT_TRUE(m_list.m_fontDesc == big);
    EXPECT_TRUE(refused("setDesc", {IVariant(redHandle)})) << "a style is no description";

    // A deleted list box: its handle and its description's handle fail.
    auto* gone = new UIListBox("Gone");
    const IVariant goneHandle = hv(gone);
    const int goneDesc = run("sample.ListScript", "desc", {goneHandle}).toInt32();
    ASSERT_GT(goneDesc, 0);
    delete gone;
    EXPECT_TRUE(failsWith8192("sample.ListScript", "rows", {goneHandle}));
    EXPECT_TRUE(refused("setDesc", {IVariant(goneDesc)}));
    EXPECT_TRUE(m_list.m_fontDesc == big);
    // A node of another class is no list box.
    MGroup group("Group");
    EXPECT_TRUE(failsWith8192("sample.ListScript", "rows", {hv(&group)}));
}

// A command manager that notes the commands it runs.
class NotingManager : public ISGMgr {
public:
    using ISGMgr::ISGMgr;
    bool doExecuteCmd(ACommand* command) override {
        m_ran.push_back(command->GetName().c_str());
        return ISGMgr::doExecuteCmd(command);
    }
    std::vector<std::string> m_ran;
};

TEST_F(ListScripts, CellsGoThroughTheScenesCommands) {
    ISceneGraphFactory factory;
    ISceneGraph scene("Scene");
    NotingManager manager(&factory);
    manager.SetSceneGraph(&scene);
    auto* content = new MGroup("Content");
    scene.InsertChild(content, -1);
    auto* listBox = new UIListBox("Cells");
    content->InsertChild(listBox, -1);
    auto* picture = new UIScreenComponent("Picture");
    content->InsertChild(picture, -1);
    const IVariant lb = hv(listBox);
    // Refused before the command: negative and capped rows and columns, no node, the list box's ancestor.
    struct Refusal {
        IVariant node;
        int row;
        int column;
    };
    const Refusal refusals[] = {{hv(picture), -1, 0},  {hv(picture), 0, -1}, {hv(picture), 65536, 0},
                                {hv(picture), 0, 256}, {IVariant(0), 0, 0},  {hv(content), 0, 0},
                                {hv(listBox), 0, 0}};
    for (const Refusal& r : refusals) {
        EXPECT_TRUE(
            failsWith8192("sample.ListScript", "cell", {lb, r.node, IVariant(r.row), IVariant(r.column)}))
            << r.row << "," << r.column;
        EXPECT_EQ(picture->GetParent(), content);
        EXPECT_EQ(listBox->GetNumberOfRows(), 0u);
    }
    EXPECT_TRUE(manager.m_ran.empty());
    EXPECT_TRUE(run("sample.ListScript", "cell", {lb, hv(picture), IVariant(2), IVariant(0)}).toBool());
    EXPECT_EQ(manager.m_ran, (std::vector<std::string>{"SGSetCell"}));
    EXPECT_EQ(picture->GetParent(), listBox);
    EXPECT_EQ(content->GetNumChildren(), 1) << "the picture left its group: one node in one group";
    EXPECT_EQ(listBox->GetNumberOfRows(), 3u);
    manager.SetSceneGraph(nullptr);
}

} // namespace listboxnativestest
