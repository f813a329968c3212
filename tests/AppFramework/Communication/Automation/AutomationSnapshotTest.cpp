// The automation manager's element list, rebuilt from real widgets in a running scene on the offscreen
// canvas: which controls are listed, under which names, with which display rectangles and click points (the
// real hit test decides which candidate point reaches a control), and when a rebuild replaces the list.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "AppFramework/Framework/Behaviours/IListenerNode.h"
#include "AppFramework/Framework/Visuals/IVisualText.h"
#include "AppFramework/Text/Edit/UISingleLineEdit.h"
#include "AppFramework/UI/Behaviours/IBehaviorDrag.h"
#include "AppFramework/UI/Behaviours/IBehaviorDrop.h"
#include "AppFramework/UI/ListBox/UIListBox.h"
#include "AutomationFakes.h"

namespace automationsnapshottest {

using automationfakes::AutomationStage;
using automationfakes::makeBox;
using automationfakes::place;

// "name kind left,top,right,bottom [@x,y]" for every element, in list order.
std::vector<std::string> describe(AutomationMgr& manager) {
    QX::MutexLock hold(manager.GetMutex());
    std::vector<std::string> lines;
    for (const auto& element : manager.GetUIState()) {
        std::ostringstream line;
        const char* kind = element->GetListBoxInterface() != nullptr  ? "list"
                           : element->GetButtonInterface() != nullptr ? "button"
                                                                      : "text";
        const tRect<int>& r = element->m_rect;
        line << element->m_name.c_str() << ' ' << kind << ' ' << r.left << ',' << r.top << ',' << r.right
             << ',' << r.bottom;
        if (IAutomationMgr::InteractableButton* button = element->GetButtonInterface())
            line << " @" << button->m_clickPt.x << ',' << button->m_clickPt.y;
        lines.push_back(line.str());
    }
    return lines;
}

// One control of each kind, some covered by a box added after them (later children lie on top).
void buildEveryKind(AutomationStage& stage) {
    stage.addButton("Plain", tRect<float>(10, 10, 61, 41));
    stage.addButton("CentreCovered", tRect<float>(100, 10, 200, 60));
    stage.addButton("AllCovered", tRect<float>(300, 10, 400, 60));
    stage.add(place(new UIListBox("List"), tRect<float>(10, 100, 110, 200)));
    stage.add(place(new UISingleLineEdit("Edit"), tRect<float>(200, 100, 300, 130)));
    UIScreenComponent* talk = makeBox("Talk", tRect<float>(500, 10, 600, 50));
    talk->InsertChild(new IListenerNode("Listener"), -1);
    stage.add(talk);
    UIScreenComponent* item = makeBox("Item", tRect<float>(10, 300, 50, 340));
    item->InsertChild(new IBehaviorDrag("Drag"), -1);
    stage.add(item);
    UIScreenComponent* target = makeBox("Target", tRect<float>(100, 300, 200, 400));
    target->InsertChild(new IBehaviorDrop("Drop"), -1);
    stage.add(target);
    // The covers: the centre (150, 35) of CentreCovered, the whole of AllCovered and of the listener's
    // component (which is listed all the same: its point needs no hit test).
    stage.add(makeBox("CoverCentre", tRect<float>(140, 25, 160, 45)));
    stage.add(makeBox("CoverAll", tRect<float>(300, 10, 400, 60)));
    stage.add(makeBox("CoverTalk", tRect<float>(500, 10, 600, 50)));
}

TEST(AutomationSnapshot, RectanglesAndClickPointsOfEveryKind) {
    AutomationStage stage;
    ASSERT_EQ(stage.graphicsMode(), 0);
    buildEveryKind(stage);
    EXPECT_TRUE(stage.frame());
    // Centres round half away from zero: (10 + 61) / 2 = 35.5 gives 36.
    const std::vector<std::string> expected = {
        "Plain button 10,10,61,41 @36,26",        "CentreCovered button 100,10,200,60 @100,10",
        "List list 10,100,110,200 @60,150",       "Edit text 200,100,300,130",
        "Talk button 500,10,600,50 @550,30",      "Item button 10,300,50,340 @30,320",
        "Target button 100,300,200,400 @150,350",
    };
    EXPECT_EQ(describe(stage.manager()), expected);
}

TEST(AutomationSnapshot, RectanglesAreInDisplayCoordinatesAndPointsInCanvasCoordinates) {
    AutomationStage stage;
    ASSERT_EQ(stage.graphicsMode(), 0);
    // The 800 x 600 canvas shown on a display area twice its size, 20 pixels in from the left.
    IGraphicsSystem::Instance()->SetDisplayAreaOnTarget(tRect<int>(20, 0, 1620, 1200));
    stage.addButton("Plain", tRect<float>(10, 10, 61, 41));
    stage.add(place(new UISingleLineEdit("Edit"), tRect<float>(200, 100, 300, 130)));
    stage.frame();
    EXPECT_EQ(describe(stage.manager()),
              (std::vector<std::string>{"Plain button 40,20,142,82 @36,26", "Edit text 420,200,620,260"}));
}

TEST(AutomationSnapshot, ADisabledManagerListsNothing) {
    AutomationStage stage;
    stage.addButton("Plain", tRect<float>(10, 10, 61, 41));
    stage.manager().SetEnabled(false);
    EXPECT_FALSE(stage.frame());
    EXPECT_TRUE(stage.names().empty());
    EXPECT_EQ(stage.manager().GetRegistry().size(), 1u);
}

TEST(AutomationSnapshot, TheSendLogButtonIsNeverListed) {
    AutomationStage stage;
    stage.addButton("ActivateSendLog", tRect<float>(10, 10, 61, 41));
    stage.addButton("Other", tRect<float>(100, 10, 161, 41));
    stage.frame();
    EXPECT_EQ(stage.names(), (std::vector<std::string>{"Other"}));
    // Not even when the rebuild does not validate.
    widgetfakes::runFramePasses(*stage.stage());
    stage.manager().EvaluateUIState(false);
    EXPECT_EQ(stage.names(), (std::vector<std::string>{"Other"}));
}

TEST(AutomationSnapshot, AHiddenPanelHidesItsButtonsUntilShown) {
    AutomationStage stage;
    UIScreenComponent* panel = stage.add(makeBox("Panel", tRect<float>(0, 0, 400, 300)));
    stage.addButton("Inside", tRect<float>(10, 10, 61, 41), panel);
    EXPECT_TRUE(stage.frame());
    EXPECT_EQ(stage.names(), (std::vector<std::string>{"Inside"}));

    panel->SetVisible(false);
    EXPECT_TRUE(stage.frame());
    EXPECT_TRUE(stage.names().empty());
    EXPECT_FALSE(stage.frame());

    panel->SetVisible(true);
    EXPECT_TRUE(stage.frame());
    EXPECT_EQ(stage.names(), (std::vector<std::string>{"Inside"}));
}

TEST(AutomationSnapshot, AContentsGroupEndsTheReachabilityWalk) {
    AutomationStage stage;
    // Stage > Hidden (not visible) > "Contents" > Panel > Button: the walk stops at "Contents".
    UIScreenComponent* hidden = stage.add(makeBox("Hidden", tRect<float>(0, 0, 400, 300)));
    auto* contents = new MGroup("Contents");
    hidden->InsertChild(contents, -1);
    UIScreenComponent* panel = makeBox("Panel", tRect<float>(0, 0, 400, 300));
    contents->InsertChild(panel, -1);
    stage.addButton("Deep", tRect<float>(10, 10, 61, 41), panel);
    stage.frame();
    EXPECT_EQ(stage.names(), (std::vector<std::string>{"Deep"}));

    // Hiding the node above "Contents" changes nothing (the hit test is not asked about visibility).
    hidden->SetVisible(false);
    EXPECT_FALSE(stage.frame());
    EXPECT_EQ(stage.names(), (std::vector<std::string>{"Deep"}));
    // Hiding a node between the button and "Contents" does.
    panel->SetVisible(false);
    EXPECT_TRUE(stage.frame());
    EXPECT_TRUE(stage.names().empty());
}

TEST(AutomationSnapshot, ATreeWithoutASceneListsOnlyItsEditsWithoutARectangle) {
    AutomationStage stage;
    // A tree outside any scene: registered by hand (nothing activates it).
    std::unique_ptr<UIScreenComponent> root(makeBox("Loose", tRect<float>(0, 0, 400, 300)));
    UIScreenComponent* holder = makeBox("Holder", tRect<float>(10, 10, 61, 41));
    auto* button = new UIButtonBehavior("Button");
    holder->InsertChild(button, -1);
    root->InsertChild(holder, -1);
    auto* list = place(new UIListBox("List"), tRect<float>(10, 100, 110, 200));
    root->InsertChild(list, -1);
    auto* edit = place(new UISingleLineEdit("Edit"), tRect<float>(200, 100, 300, 130));
    root->InsertChild(edit, -1);
    widgetfakes::runFramePasses(*root);
    AutomationMgr& manager = stage.manager();
    manager.RegisterControl(button);
    manager.RegisterControl(list);
    manager.RegisterControl(edit);
    manager.EvaluateUIState(true);
    EXPECT_EQ(describe(manager), (std::vector<std::string>{"Edit text 0,0,0,0"}));
    // Unvalidated, the button and the list box are listed too (rectangle and point stay zero).
    manager.EvaluateUIState(false);
    EXPECT_EQ(describe(manager), (std::vector<std::string>{"Holder button 0,0,0,0 @0,0",
                                                           "List list 0,0,0,0 @0,0", "Edit text 0,0,0,0"}));
    manager.UnregisterControl(button);
    manager.UnregisterControl(list);
    manager.UnregisterControl(edit);
}

// A text node whose canvas rectangle the test sets.
class SizedText : public IVisualText {
public:
    using IVisualText::IVisualText;
    void setCanvasRect(const tRect<int>& rect) { m_canvasRect = rect; }
};

TEST(AutomationSnapshot, TextNodesNeedAWidthButNoHeight) {
    AutomationStage stage;
    auto* flat = stage.add(new SizedText("Flat"));
    auto* thin = stage.add(new SizedText("Thin"));
    flat->setCanvasRect(tRect<int>(10, 20, 110, 20));
    thin->setCanvasRect(tRect<int>(10, 40, 10, 80));
    stage.manager().EvaluateUIState(true);
    EXPECT_EQ(stage.names(), (std::vector<std::string>{"Flat"}));
    // A hidden text is not listed.
    flat->SetVisible(false);
    stage.manager().EvaluateUIState(true);
    EXPECT_TRUE(stage.names().empty());
}

TEST(AutomationSnapshot, ATextNodeCarriesItsTextAndFont) {
    AutomationStage stage;
    auto* text = new IVisualText("Title");
    text->SetText(QXString<char>("Gr\xc3\xbc\xc3\x9f"
                                 "e"));
    stage.add(text);
    stage.frame();
    const uint32_t id = stage.manager().FindControlIDByName(QXString<char>("Title"));
    QX::MutexLock hold(stage.manager().GetMutex());
    IAutomationMgr::InteractableTextEdit* element = stage.manager().FindTextEdit(id);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(std::wstring(element->m_text.c_str()), L"Gr\u00fc\u00dfe");
    EXPECT_EQ(element->m_fontName, text->GetFontDesc().m_faceName);
    EXPECT_EQ(element->m_fontSize, text->GetFontDesc().m_pointSize);
    tRect<int> canvas;
    text->GetCanvasRect(canvas);
    EXPECT_GT(canvas.right, canvas.left);
    EXPECT_EQ(element->m_rect.left, canvas.left);
    EXPECT_EQ(element->m_rect.right, canvas.right);
}

TEST(AutomationSnapshot, ASteadyScreenKeepsTheSameRecords) {
    AutomationStage stage;
    stage.addButton("Plain", tRect<float>(10, 10, 61, 41));
    auto* edit = stage.add(place(new UISingleLineEdit("Edit"), tRect<float>(200, 100, 300, 130)));
    edit->SetSleText(QXString<wchar_t>(L"before"));
    EXPECT_TRUE(stage.frame());
    AutomationMgr& manager = stage.manager();
    const uint32_t buttonID = manager.FindControlIDByName(QXString<char>("Plain"));
    const uint32_t editID = manager.FindControlIDByName(QXString<char>("Edit"));
    IAutomationMgr::InteractableButton* button = manager.FindButton(buttonID);
    IAutomationMgr::InteractableTextEdit* text = manager.FindTextEdit(editID);

    EXPECT_FALSE(stage.frame());
    EXPECT_EQ(manager.FindButton(buttonID), button);
    EXPECT_EQ(manager.FindTextEdit(editID), text);

    // Text typed by the user alone does not replace the list: the same record takes up the text of now.
    edit->SetSleText(QXString<wchar_t>(L"after"));
    EXPECT_FALSE(stage.frame());
    EXPECT_EQ(manager.FindTextEdit(editID), text);
    EXPECT_EQ(std::wstring(manager.FindTextEdit(editID)->m_text.c_str()), L"after");

    // A move does; the records are fresh and carry the text of now.
    edit->SetSleText(QXString<wchar_t>(L"moved"));
    edit->SetWorldRect(tRect<float>(200, 140, 300, 170), true);
    EXPECT_TRUE(stage.frame());
    EXPECT_EQ(std::wstring(manager.FindTextEdit(editID)->m_text.c_str()), L"moved");
}

} // namespace automationsnapshottest
