/*
 * Compares element records, carries newer values into a record that stays listed, and types into
 * or reads back the three kinds of text control. The comparisons look at what identifies a record,
 * and TakeUp copies the rest from a fresh one, with each override running the ControlBase part
 * first. Each SendKeys changes the control and then updates m_text, while RefreshText only does
 * the reading. Records hold plain pointers to their nodes, so a record must not be used for its
 * control after that node is gone.
 */
#include "AppFramework/Communication/Automation/AutomationMgrControls.h"

#include <string>

#include "AppFramework/Framework/Mixins/MSizeMove.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "AppFramework/Framework/Visuals/IVisualText.h"
#include "AppFramework/Text/Edit/UIMultiLineEdit.h"
#include "AppFramework/Text/Edit/UISingleLineEdit.h"
#include "Utils/Text/StringConversion.h"

namespace {

constexpr unsigned kAutomationUtf8CodePage = 65001;
constexpr tSGInterfaceID kRecordSizeMoveInterface = 17;

// The canvas rectangle of a node that sizes and moves (a screen component, a visual); false for another.
bool recordNodeCanvasRect(ISceneGNode* node, tRect<int>& out) {
    void* part = nullptr;
    // GetInterface reports success with 0. On any failure out is left as it was.
    if (node == nullptr || node->GetInterface(kRecordSizeMoveInterface, &part) != 0 || part == nullptr)
        return false;
    // The cast from the untyped pointer is right only for the interface ID asked for above, so the
    // two must change together.
    static_cast<MSizeMove*>(part)->GetCanvasRect(out);
    return true;
}

bool sameRecordRect(const tRect<int>& a, const tRect<int>& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Equal length and equal characters.
template <class Char> bool sameRecordText(const QXString<Char>& a, const QXString<Char>& b) {
    // The size test comes first, so that the comparison cannot run past the shorter text.
    return a.size() == b.size() && std::char_traits<Char>::compare(a.c_str(), b.c_str(), a.size()) == 0;
}

} // namespace

IAutomationMgr::ControlBase::~ControlBase() = default;

// m_enabled is left out, so a control that is merely switched on or off still compares equal;
// TakeUp brings that change into the listed record.
bool IAutomationMgr::ControlBase::operator==(const ControlBase& other) const {
    return ::sameRecordText(m_name, other.m_name) && sameRecordRect(m_rect, other.m_rect) &&
           m_controlID == other.m_controlID;
}

void IAutomationMgr::ControlBase::TakeUp(const ControlBase& fresh) {
    m_enabled = fresh.m_enabled;
}

bool IAutomationMgr::ControlBase::GetCanvasRect(tRect<int>& canvas) const {
    ISceneGNode* node = GetNode();
    if (node == nullptr)
        return false;
    // The enclosing actor is asked only when the node has no rectangle of its own. A null actor is
    // caught in the helper and gives false.
    return recordNodeCanvasRect(node, canvas) || recordNodeCanvasRect(node->GetEnclosingActor(false), canvas);
}

// This is an overload and does not override the ControlBase comparison. Two records compared
// through ControlBase references therefore ignore the click point and node, which is why TakeUp
// copies both.
bool IAutomationMgr::InteractableButton::operator==(const InteractableButton& other) const {
    return ::sameRecordText(m_name, other.m_name) && sameRecordRect(m_rect, other.m_rect) &&
           m_clickPt.x == other.m_clickPt.x && m_clickPt.y == other.m_clickPt.y && m_node == other.m_node &&
           m_controlID == other.m_controlID;
}

void IAutomationMgr::InteractableButton::TakeUp(const ControlBase& fresh) {
    ControlBase::TakeUp(fresh);
    // If the fresh record is of another kind, only the ControlBase part is taken.
    if (const auto* button = dynamic_cast<const InteractableButton*>(&fresh)) {
        m_clickPt = button->m_clickPt;
        m_node = button->m_node;
    }
}

void IAutomationMgr::InteractableTextEdit::TakeUp(const ControlBase& fresh) {
    ControlBase::TakeUp(fresh);
    // Text and font can change while name, rectangle and ID stay the same, so they are taken over
    // here. The pointer to the edit or text node is not touched.
    if (const auto* text = dynamic_cast<const InteractableTextEdit*>(&fresh)) {
        m_text = text->m_text;
        m_fontName = text->m_fontName;
        m_fontSize = text->m_fontSize;
    }
}

bool IAutomationMgr::InteractableTextEdit::sameText(const InteractableTextEdit& other) const {
    return ::sameRecordText(m_name, other.m_name) && sameRecordRect(m_rect, other.m_rect) &&
           ::sameRecordText(m_text, other.m_text) && ::sameRecordText(m_fontName, other.m_fontName) &&
           m_fontSize == other.m_fontSize && m_controlID == other.m_controlID;
}

// Text node.

void IAutomationMgr::InteractableText::SendKeys(QXString<wchar_t>& text) {
    m_textNode->SetText(StringConversion::WideToStr(text, kAutomationUtf8CodePage));
    // Keeps the wide text as passed in; RefreshText instead reads the node's UTF-8 text and
    // converts it.
    m_text = text;
}

bool IAutomationMgr::InteractableText::TextObjMatches(ISceneGNode* node) const {
    // A null node never matches, not even a record whose own pointer is null.
    return node != nullptr && node == static_cast<ISceneGNode*>(m_textNode);
}

void IAutomationMgr::InteractableText::RefreshText() {
    const std::string utf8 = m_textNode->GetText();
    m_text = StringConversion::Utf8ToWide(utf8);
}

ISceneGNode* IAutomationMgr::InteractableText::GetNode() const {
    return m_textNode;
}

bool IAutomationMgr::InteractableText::operator==(const InteractableText& other) const {
    // Adds the node's identity, so two text nodes that look the same still differ.
    return sameText(other) && m_textNode == other.m_textNode;
}

// Single-line edit.

QXString<wchar_t> IAutomationMgr::InteractableSLE::ShownText(UISingleLineEdit& edit) {
    QXString<wchar_t> text;
    if (edit.IsPassword()) {
        // A password edit lets out its mask only, as its Text property does.
        SleContentMgr& content = edit.GetContent();
        // The mask is read from the caret run, which can lag behind the text model after SendKeys
        // has marked the content dirty, so it is brought up to date first.
        content.updateIfDirty();
        return content.caretRun().GetText();
    }
    edit.GetSleText(text);
    return text;
}

void IAutomationMgr::InteractableSLE::SendKeys(QXString<wchar_t>& text) {
    if (!text.empty()) {
        // Inserted at the end of the edit's text model; the edit redraws it.
        SleContentMgr& content = m_edit->GetContent();
        // The content is marked dirty only when Insert reports success.
        if (content.m_textRun.Insert(TCursor(m_edit->GetRange(), 0), text))
            content.markDirty();
    } else {
        m_edit->SetSleText(QXString<wchar_t>());
        // The positions the text model keeps go back to their start, as when the edit is set to defaults.
        m_edit->GetContent().m_textRun.ResetLocation();
        m_edit->GetContent().markDirty();
    }
    // Read back from the edit, not copied from the argument: the edit may hold earlier text before
    // the new part, may have refused the insert, or may show only a mask.
    m_text = ShownText(*m_edit);
}

bool IAutomationMgr::InteractableSLE::TextObjMatches(ISceneGNode* node) const {
    return node != nullptr && node == static_cast<ISceneGNode*>(m_edit);
}

ISceneGNode* IAutomationMgr::InteractableSLE::GetNode() const {
    return m_edit;
}

void IAutomationMgr::InteractableSLE::PrepareForKeys() {
    // This is the same position at which SendKeys inserts; the two must stay alike, or key events
    // and typed text would land in different places.
    m_edit->MoveCursor(TCursor(m_edit->GetRange(), 0));
}

void IAutomationMgr::InteractableSLE::RefreshText() {
    m_text = ShownText(*m_edit);
}

bool IAutomationMgr::InteractableSLE::operator==(const InteractableSLE& other) const {
    return sameText(other) && m_edit == other.m_edit;
}

// Multi-line edit.

void IAutomationMgr::InteractableMLE::SendKeys(QXString<wchar_t>& text) {
    if (!text.empty()) {
        TSelection selection;
        // The selection is fetched at the moment of typing, so whatever is selected then is
        // replaced. With "b" selected in "abc", typing "X" leaves "aXc".
        m_edit->GetSelection(selection);
        m_edit->SetSelectedMleText(text, selection, false);
    } else {
        m_edit->SetMleText(QXString<wchar_t>());
    }
    // The whole text is fetched again, because the typed part may be only a piece of it.
    m_edit->GetMleText(m_text);
}

bool IAutomationMgr::InteractableMLE::TextObjMatches(ISceneGNode* node) const {
    return node != nullptr && node == static_cast<ISceneGNode*>(m_edit);
}

ISceneGNode* IAutomationMgr::InteractableMLE::GetNode() const {
    return m_edit;
}

void IAutomationMgr::InteractableMLE::RefreshText() {
    m_edit->GetMleText(m_text);
}

bool IAutomationMgr::InteractableMLE::operator==(const InteractableMLE& other) const {
    // Two edits with equal text, font and rectangle still differ when they are different nodes.
    return sameText(other) && m_edit == other.m_edit;
}
