// The automation manager's registry and lookups over real widgets in a running scene: control IDs in
// registration order and never reused, unregistration, the name and ID lookups with their suffixes, the
// list-box options, and text entry into text nodes and edits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppFramework/Framework/Visuals/IVisualText.h"
#include "AppFramework/Text/Edit/UIMultiLineEdit.h"
#include "AppFramework/Text/Edit/UISingleLineEdit.h"
#include "AppFramework/UI/ListBox/UIListBox.h"
#include "AutomationFakes.h"

namespace automationregistrytest {

using automationfakes::AutomationStage;
using automationfakes::place;

// Collects the keys in the registry's own iteration order and does not sort them, so a comparison
// with {1, 2} checks the order as well as the contents.
std::vector<uint32_t> registeredIDs(const AutomationMgr& manager) {
    std::vector<uint32_t> ids;
    for (const auto& [id, node] : manager.GetRegistry())
        ids.push_back(id);
    return ids;
}

// Copies the text up to its terminator into a standard string, so that it can be compared with a
// wide literal by value and not by pointer.
std::wstring wide(const QXString<wchar_t>& text) {
    return std::wstring(text.c_str());
}

// Each lookup has its own way of saying that nothing was found: the number 0, the text "0", an
// empty text, a null pointer, or false. Callers depend on these differences, so they are pinned
// down one by one.
TEST(AutomationRegistry, AnEmptyManagerFindsNothing) {
    AutomationMgr manager;
    EXPECT_EQ(manager.FindControlIDByName(QXString<char>("Next")), 0u);
    // The lookup for several IDs answers a miss with the text "0", while determineIDs on the next
    // line answers with an empty text.
    EXPECT_EQ(manager.FindControlIDsByName(QXString<char>("Next")), QXString<char>("0"));
    EXPECT_EQ(manager.determineIDs(QXString<char>("Next"), 1), QXString<char>());
    EXPECT_EQ(manager.FindButton(1), nullptr);
    EXPECT_EQ(manager.FindTextEdit(1), nullptr);
    EXPECT_EQ(manager.FindOptionsById(1), QXString<char>());
    // The result is filled beforehand so that a write by the failing lookup would show; a fresh
    // empty string could not tell "left alone" from "cleared".
    QXString<char> result("untouched");
    EXPECT_FALSE(manager.FindOptionsByValue(1, QXString<char>("a"), result));
    EXPECT_EQ(result, QXString<char>("untouched"));
    EXPECT_EQ(manager.FindControlIDByParent(nullptr), 0u);
    // A node that was never registered: nothing happens.
    UIButtonBehavior loose("Loose");
    manager.UnregisterControl(&loose);
    EXPECT_TRUE(manager.GetRegistry().empty());
}

TEST(AutomationRegistry, ControlIDsCountFromOneAndAreNeverReused) {
    AutomationStage stage;
    UIButtonBehavior* first = stage.addButton("First", tRect<float>(0, 0, 50, 50));
    stage.addButton("Second", tRect<float>(60, 0, 110, 50));
    // No frame has run yet: a control gets its ID when it joins the scene, while the names checked
    // below come from the element list, which the frame rebuilds.
    EXPECT_EQ(registeredIDs(stage.manager()), (std::vector<uint32_t>{1, 2}));
    stage.frame();
    EXPECT_EQ(stage.names(), (std::vector<std::string>{"First", "Second"}));

    // Leaving the scene unregisters, and the element is gone before the call returns.
    stage.stage()->RemoveAndDeleteChild(first->GetParent());
    // No frame runs between the removal and these checks, so both the registry and the element
    // list must have dropped ID 1 by themselves. The button went with its parent, so "first" must
    // not be used from here on.
    EXPECT_EQ(registeredIDs(stage.manager()), (std::vector<uint32_t>{2}));
    EXPECT_EQ(stage.names(), (std::vector<std::string>{"Second"}));
    EXPECT_EQ(stage.manager().FindControlIDByName(QXString<char>("First")), 0u);

    // Although 1 is free again, the new button gets 3, so an ID somebody still holds for the
    // removed button cannot come to mean another control.
    UIButtonBehavior* third = stage.addButton("Third", tRect<float>(120, 0, 170, 50));
    EXPECT_EQ(registeredIDs(stage.manager()), (std::vector<uint32_t>{2, 3}));
    stage.frame();
    EXPECT_EQ(stage.manager().FindControlIDByName(QXString<char>("Third")), 3u);

    // What an ID names now: an element, a registered control that is hidden, one gone, or nothing given.
    third->GetParent()->SetVisible(false);
    // The rebuild in this frame takes the hidden button off the element list, but its registration
    // stays. That is the difference between "unlisted" and "gone".
    stage.frame();
    AutomationMgr& manager = stage.manager();
    EXPECT_EQ(manager.StateOfControl(2), IAutomationMgr::kControlListed);
    EXPECT_EQ(manager.StateOfControl(3), IAutomationMgr::kControlUnlisted);
    // Neither 1 nor 4 is in the registry at this point. What separates them is the highest ID
    // handed out so far, 3: ID 1 lies below it and was once given, ID 4 lies above it.
    EXPECT_EQ(manager.StateOfControl(1), IAutomationMgr::kControlGone);
    EXPECT_EQ(manager.StateOfControl(4), IAutomationMgr::kControlNeverGiven);
    EXPECT_EQ(manager.StateOfControl(0), IAutomationMgr::kControlNeverGiven);
}

TEST(AutomationRegistry, SharedNamesAreToldApartInListOrder) {
    AutomationStage stage;
    stage.addButton("Next", tRect<float>(0, 0, 50, 50));
    stage.addButton("Back", tRect<float>(60, 0, 110, 50));
    stage.addButton("Next", tRect<float>(120, 0, 170, 50));
    stage.frame();
    AutomationMgr& manager = stage.manager();
    // "ids" is the expected list of all IDs with the name, each followed by a comma. "suffix" is
    // the zero-based place of "id" in that list, in brackets: for "Next" the list is 1, 3, so ID 3
    // gives "[1]". A suffix is given only where the name is shared and the ID carries it.
    struct Case {
        const char* name;
        uint32_t id;
        const char* ids;
        const char* suffix;
    } cases[] = {
        {"Next", 1, "1,3,", "[0]"}, {"Next", 3, "1,3,", "[1]"},
        {"Next", 2, "1,3,", ""}, // an ID that does not carry the name
        {"Back", 2, "2,", ""},   // a single element of the name
        {"next", 1, "0", ""},    // case matters
        {"Nex", 1, "0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.id));
        EXPECT_EQ(manager.FindControlIDsByName(QXString<char>(c.name)), QXString<char>(c.ids));
        EXPECT_EQ(manager.determineIDs(QXString<char>(c.name), c.id), QXString<char>(c.suffix));
    }
    // With a shared name the single lookup settles for the first element in list order, so it
    // gives 1 and not 3.
    EXPECT_EQ(manager.FindControlIDByName(QXString<char>("Next")), 1u);
    EXPECT_EQ(manager.FindControlIDByName(QXString<char>("NEXT")), 0u);
}

TEST(AutomationRegistry, ButtonsAndTextsAreFoundOnlyAsTheirKind) {
    AutomationStage stage;
    UIButtonBehavior* button = stage.addButton("Go", tRect<float>(0, 0, 50, 50));
    auto* edit = stage.add(place(new UISingleLineEdit("Answer"), tRect<float>(0, 100, 200, 130)));
    stage.frame();
    AutomationMgr& manager = stage.manager();
    const uint32_t buttonID = manager.FindControlIDByName(QXString<char>("Go"));
    const uint32_t editID = manager.FindControlIDByName(QXString<char>("Answer"));
    ASSERT_NE(buttonID, 0u);
    ASSERT_NE(editID, 0u);

    // The lookups below return pointers to records of the element list, and a rebuild can replace
    // those records. The lock is therefore held for as long as the pointers are used.
    QX::MutexLock hold(manager.GetMutex());
    ASSERT_NE(manager.FindButton(buttonID), nullptr);
    EXPECT_EQ(manager.FindButton(buttonID)->m_node, static_cast<ISceneGNode*>(button));
    EXPECT_EQ(manager.FindTextEdit(buttonID), nullptr);
    ASSERT_NE(manager.FindTextEdit(editID), nullptr);
    EXPECT_TRUE(manager.FindTextEdit(editID)->TextObjMatches(edit));
    EXPECT_FALSE(manager.FindTextEdit(editID)->TextObjMatches(button));
    EXPECT_EQ(manager.FindButton(editID), nullptr);
    EXPECT_EQ(manager.FindButton(0), nullptr);
    // The button's component is its enclosing actor; the edit has no button element.
    EXPECT_EQ(manager.FindControlIDByParent(static_cast<UIScreenComponent*>(button->GetParent())), buttonID);
    EXPECT_EQ(manager.FindControlIDByParent(edit), 0u);
}

TEST(AutomationRegistry, ListBoxOptionsByRowAndByValue) {
    AutomationStage stage;
    // IDs 1 to 6 go to buttons first, so that the list box gets ID 7.
    for (int i = 0; i < 6; ++i)
        stage.addButton("Pad", tRect<float>(float(60 * i), 0, float(60 * i + 50), 50));
    auto* list = place(new UIListBox("Fruit"), tRect<float>(0, 100, 200, 300));
    // Each row below is split at its tab: "apple" goes to column 0 and "red" to column 1. The
    // second column is there to show that the search by value ignores it.
    list->SetNumberOfColumns(2);
    for (const wchar_t* row : {L"apple\tred", L"pear\tgreen", L"apple\tgreen"})
        list->AppendItemWTabDel(QXString<wchar_t>(row), nullptr);
    stage.add(list);
    auto* empty = stage.add(place(new UIListBox("Empty"), tRect<float>(300, 100, 500, 300)));
    (void)empty;
    stage.frame();
    AutomationMgr& manager = stage.manager();
    ASSERT_EQ(manager.FindControlIDByName(QXString<char>("Fruit")), 7u);

    // An option is written as the list box's ID, a dash, the zero-based row and a closing comma,
    // so three rows in control 7 give "7-0,7-1,7-2,".
    EXPECT_EQ(manager.FindOptionsById(7), QXString<char>("7-0,7-1,7-2,"));
    EXPECT_EQ(manager.FindOptionsById(8), QXString<char>());
    EXPECT_EQ(manager.FindOptionsById(1), QXString<char>()); // a button, not a list box
    struct Case {
        const char* value;
        bool found;
        const char* result;
    } cases[] = {
        {"apple", true, "7-0,7-2,"},
        {"pear", true, "7-1,"},
        {"red", false, ""}, // column 1 is not compared
        {"Apple", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Filled afresh for each case: on a list box even a failed search overwrites the result,
        // so "red" must leave it empty.
        QXString<char> result("untouched");
        EXPECT_EQ(manager.FindOptionsByValue(7, QXString<char>(c.value), result), c.found);
        EXPECT_EQ(result, QXString<char>(c.result));
    }
    // On a control that is not a list box the search also returns false, but leaves the result as
    // it was. The return value alone does not tell the two failures apart.
    QXString<char> untouched("untouched");
    EXPECT_FALSE(manager.FindOptionsByValue(1, QXString<char>("apple"), untouched));
    EXPECT_EQ(untouched, QXString<char>("untouched"));
}

TEST(AutomationRegistry, ListBoxValuesAreComparedAsUtf8) {
    AutomationStage stage;
    auto* list = place(new UIListBox("Words"), tRect<float>(0, 100, 200, 300));
    // Rows are stored as wide text but searched with narrow text, so the two must meet in one
    // encoding: U+00FC here has to match the bytes C3 BC in the first search below.
    list->AppendItemWTabDel(QXString<wchar_t>(L"gr\u00fcn"), nullptr);
    list->AppendItemWTabDel(QXString<wchar_t>(L"\u65e5\u672c"), nullptr);
    stage.add(list);
    stage.frame();
    const uint32_t id = stage.manager().FindControlIDByName(QXString<char>("Words"));
    QXString<char> result;
    EXPECT_TRUE(stage.manager().FindOptionsByValue(id, QXString<char>("gr\xc3\xbcn"), result));
    EXPECT_EQ(result, QXString<char>(std::to_string(id) + "-0,"));
    EXPECT_TRUE(stage.manager().FindOptionsByValue(id, QXString<char>("\xe6\x97\xa5\xe6\x9c\xac"), result));
    // The same string served the first search, so this also shows that a search replaces the old
    // result; appending would leave both rows in it.
    EXPECT_EQ(result, QXString<char>(std::to_string(id) + "-1,"));
}

TEST(AutomationRegistry, SendKeysToASingleLineEditAppendsOrClears) {
    AutomationStage stage;
    auto* edit = stage.add(place(new UISingleLineEdit("Answer"), tRect<float>(0, 100, 200, 130)));
    // Set before the first frame, so that the rebuild already copies "ab" into the element's
    // record.
    edit->SetSleText(QXString<wchar_t>(L"ab"));
    stage.frame();
    AutomationMgr& manager = stage.manager();
    const uint32_t id = manager.FindControlIDByName(QXString<char>("Answer"));
    QX::MutexLock hold(manager.GetMutex());
    IAutomationMgr::InteractableTextEdit* element = manager.FindTextEdit(id);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(wide(element->m_text), L"ab");

    QXString<wchar_t> more(L"cd");
    // The keys go to the end of the present text, "ab" and "cd" making "abcd". The widget and the
    // record both change within the call, as no frame follows before the checks.
    element->SendKeys(more);
    QXString<wchar_t> text;
    edit->GetSleText(text);
    EXPECT_EQ(wide(text), L"abcd");
    EXPECT_EQ(wide(element->m_text), L"abcd");

    QXString<wchar_t> none;
    // An empty text is not a no-op: it clears the edit.
    element->SendKeys(none);
    edit->GetSleText(text);
    EXPECT_EQ(wide(text), L"");
    EXPECT_EQ(wide(element->m_text), L"");
    EXPECT_EQ(edit->GetRange(), 0);
}

TEST(AutomationRegistry, APasswordEditShowsItsMaskOnly) {
    AutomationStage stage;
    auto* edit = place(new UISingleLineEdit("Secret"), tRect<float>(0, 100, 200, 130));
    edit->SetPassword(true);
    edit->SetPasswordChar('*');
    edit->SetSleText(QXString<wchar_t>(L"hunter2"));
    stage.add(edit);
    stage.frame();
    const uint32_t id = stage.manager().FindControlIDByName(QXString<char>("Secret"));
    QX::MutexLock hold(stage.manager().GetMutex());
    IAutomationMgr::InteractableTextEdit* element = stage.manager().FindTextEdit(id);
    ASSERT_NE(element, nullptr);
    // The record holds one mask character for each character typed, seven for "hunter2", so the
    // length can be read from it but not the text.
    EXPECT_EQ(wide(element->m_text), L"*******");
    QXString<wchar_t> more(L"!");
    element->SendKeys(more);
    EXPECT_EQ(wide(element->m_text), L"********");
    QXString<wchar_t> text;
    // Only the record is masked. The widget keeps the real text, and the sent "!" was appended to
    // that and not to the asterisks.
    edit->GetSleText(text);
    EXPECT_EQ(wide(text), L"hunter2!");
}

// A multi-line edit whose selection the test sets directly (an edit without the caret keeps none).
class SelectableMle : public UIMultiLineEdit {
public:
    using UIMultiLineEdit::UIMultiLineEdit;
    // Writes the inherited member directly with no check against the text, so the caller must pass
    // offsets that lie within it.
    void select(const TSelection& selection) { m_selection = selection; }
};

TEST(AutomationRegistry, SendKeysToAMultiLineEditReplacesTheSelection) {
    AutomationStage stage;
    auto* edit = stage.add(place(new SelectableMle("Story"), tRect<float>(0, 100, 300, 300)));
    edit->SetMleText(QXString<wchar_t>(L"one two three"));
    stage.frame();
    AutomationMgr& manager = stage.manager();
    const uint32_t id = manager.FindControlIDByName(QXString<char>("Story"));
    QX::MutexLock hold(manager.GetMutex());
    IAutomationMgr::InteractableTextEdit* element = manager.FindTextEdit(id);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(wide(element->m_text), L"one two three");

    // The end offset is exclusive: characters 4, 5 and 6 of "one two three" are "two", and the
    // space at 7 stays. The result is therefore "one 2 three" with both spaces kept.
    edit->select(TSelection(4, 7));
    QXString<wchar_t> replacement(L"2");
    element->SendKeys(replacement);
    EXPECT_EQ(wide(element->m_text), L"one 2 three");

    QXString<wchar_t> none;
    // As with the single-line edit, an empty text clears the whole content and not just a selected
    // part.
    element->SendKeys(none);
    QXString<wchar_t> text;
    edit->GetMleText(text);
    EXPECT_EQ(wide(text), L"");
    EXPECT_EQ(wide(element->m_text), L"");
}

TEST(AutomationRegistry, SendKeysToATextNodeSetsItsUtf8Text) {
    AutomationStage stage;
    auto* text = new IVisualText("Title");
    text->SetText(QXString<char>("Hello"));
    stage.add(text);
    stage.frame();
    const uint32_t id = stage.manager().FindControlIDByName(QXString<char>("Title"));
    ASSERT_NE(id, 0u);
    QX::MutexLock hold(stage.manager().GetMutex());
    IAutomationMgr::InteractableTextEdit* element = stage.manager().FindTextEdit(id);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(wide(element->m_text), L"Hello");
    QXString<wchar_t> greeting(L"Gr\u00fc\u00dfe");
    // On a text node the keys replace the whole text, so nothing of "Hello" is left, whereas a
    // single-line edit would have appended them.
    element->SendKeys(greeting);
    // The literal is split before the "e" because "e" is itself a hexadecimal digit and would
    // otherwise be read as part of the escape \x9f.
    EXPECT_EQ(text->GetText(), QXString<char>("Gr\xc3\xbc\xc3\x9f"
                                              "e"));
    // The node stores UTF-8 while the record holds wide characters, so this checks the way back:
    // the two-byte sequences must again be single characters.
    EXPECT_EQ(wide(element->m_text), L"Gr\u00fc\u00dfe");
}

} // namespace automationregistrytest
