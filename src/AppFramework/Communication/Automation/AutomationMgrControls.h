// The element records of the automation manager's element list: one per control that a driver can see and
// reach, with its name, its rectangle on the display and its control ID; button kinds add the point inside
// the control at which a synthetic click lands and the node they were made for, text kinds the control's text
// and font. Records are made by the snapshot rebuild (AutomationMgr::AddElementToUIState) and owned by the
// element list.
#pragma once

#include <cstdint>

#include "AppFramework/Communication/Api/IAutomationMgr.h"
#include "AppFramework/Utils/tPoint.h"
#include "AppFramework/Utils/tRect.h"
#include "Utils/Text/QXString.h"

class IVisualText;
class UIMultiLineEdit;
class UISingleLineEdit;

class IAutomationMgr::ControlBase {
public:
    ControlBase() = default;
    ControlBase(const QXString<char>& name, const tRect<int>& rect, uint32_t controlID)
        : m_name(name), m_rect(rect), m_controlID(controlID) {}
    ControlBase(const ControlBase&) = delete;
    ControlBase& operator=(const ControlBase&) = delete;
    virtual ~ControlBase();

    // The record viewed as a text, button or list-box element, or null.
    virtual InteractableTextEdit* GetTextInterface() { return nullptr; }
    virtual InteractableButton* GetButtonInterface() { return nullptr; }
    virtual InteractableListBox* GetListBoxInterface() const { return nullptr; }
    // Name (byte for byte), the four rectangle coordinates and the control ID: the snapshot's change test.
    virtual bool operator==(const ControlBase& other) const;
    // The node the record was made for (the behaviour, list box, listener node, edit or text node); null
    // for none.
    virtual ISceneGNode* GetNode() const { return nullptr; }
    // Main thread: the canvas rectangle of the control (the node's own, or its enclosing actor's for a
    // behaviour or a listener node); false when the node has none.
    bool GetCanvasRect(tRect<int>& canvas) const;
    // Takes what a fresh record of the same control says beyond its name, rectangle and control ID (which a
    // rebuild found unchanged): the record stays in the list and shows the control as it is now.
    virtual void TakeUp(const ControlBase& fresh);

    QXString<char> m_name;
    // In display coordinates.
    tRect<int> m_rect;
    uint32_t m_controlID = 0;
    // Whether the control takes input now (buttons are listed only then; an edit whose input is disabled is
    // listed all the same).
    bool m_enabled = true;
};

class IAutomationMgr::InteractableButton : public ControlBase {
public:
    using ControlBase::ControlBase;
    using ControlBase::operator==;

    InteractableButton* GetButtonInterface() override { return this; }
    ISceneGNode* GetNode() const override { return m_node; }
    // Name, rectangle, click point, node and control ID.
    virtual bool operator==(const InteractableButton& other) const;
    void TakeUp(const ControlBase& fresh) override;

    // In canvas coordinates.
    tPoint<int> m_clickPt;
    // Not owned: the behaviour, list box or listener node the record was made for.
    ISceneGNode* m_node = nullptr;
};

// The node is the UIListBox.
class IAutomationMgr::InteractableListBox : public InteractableButton {
public:
    using InteractableButton::InteractableButton;

    InteractableListBox* GetListBoxInterface() const override {
        return const_cast<InteractableListBox*>(this);
    }
};

class IAutomationMgr::InteractableTextEdit : public ControlBase {
public:
    InteractableTextEdit(const QXString<char>& name, const tRect<int>& rect, uint32_t controlID,
                         const QXString<wchar_t>& text, const QXString<char>& fontName, int32_t fontSize)
        : ControlBase(name, rect, controlID), m_text(text), m_fontName(fontName), m_fontSize(fontSize) {}

    InteractableTextEdit* GetTextInterface() override { return this; }
    // Types `text` into the control (main thread); the record's text follows the control's.
    virtual void SendKeys(QXString<wchar_t>& text) = 0;
    // Whether the record was made for `node`.
    virtual bool TextObjMatches(ISceneGNode* node) const = 0;
    // Main thread. An edit takes key events (its node's HandleEvent); a text node does not. Before keys are
    // sent to it, the caret goes where typed text goes (SendKeys' place); afterwards the record's text is
    // read again from the control.
    virtual bool TakesKeyEvents() const { return false; }
    virtual void PrepareForKeys() {}
    virtual void RefreshText() {}
    void TakeUp(const ControlBase& fresh) override;

    QXString<wchar_t> m_text;
    QXString<char> m_fontName;
    int32_t m_fontSize = 0;

protected:
    // Name, rectangle, text, font name, font size and control ID (the kinds add their node).
    bool sameText(const InteractableTextEdit& other) const;
};

class IAutomationMgr::InteractableText : public InteractableTextEdit {
public:
    InteractableText(const QXString<char>& name, const tRect<int>& rect, uint32_t controlID,
                     const QXString<wchar_t>& text, const QXString<char>& fontName, int32_t fontSize,
                     IVisualText* node)
        : InteractableTextEdit(name, rect, controlID, text, fontName, fontSize), m_textNode(node) {}
    using ControlBase::operator==;

    // Sets the text node's text to the UTF-8 form of `text`.
    void SendKeys(QXString<wchar_t>& text) override;
    bool TextObjMatches(ISceneGNode* node) const override;
    void RefreshText() override;
    ISceneGNode* GetNode() const override;
    virtual bool operator==(const InteractableText& other) const;

    IVisualText* m_textNode = nullptr;
};

class IAutomationMgr::InteractableSLE : public InteractableTextEdit {
public:
    InteractableSLE(const QXString<char>& name, const tRect<int>& rect, uint32_t controlID,
                    const QXString<wchar_t>& text, const QXString<char>& fontName, int32_t fontSize,
                    UISingleLineEdit* edit)
        : InteractableTextEdit(name, rect, controlID, text, fontName, fontSize), m_edit(edit) {}
    using ControlBase::operator==;

    // A non-empty text is appended after the edit's text; an empty one clears the edit.
    void SendKeys(QXString<wchar_t>& text) override;
    bool TextObjMatches(ISceneGNode* node) const override;
    ISceneGNode* GetNode() const override;
    bool TakesKeyEvents() const override { return true; }
    // The caret goes to the end of the text, where SendKeys appends.
    void PrepareForKeys() override;
    void RefreshText() override;
    virtual bool operator==(const InteractableSLE& other) const;

    // The text a record shows of an edit: its text, or the mask of a password edit.
    static QXString<wchar_t> ShownText(UISingleLineEdit& edit);

    UISingleLineEdit* m_edit = nullptr;
};

class IAutomationMgr::InteractableMLE : public InteractableTextEdit {
public:
    InteractableMLE(const QXString<char>& name, const tRect<int>& rect, uint32_t controlID,
                    const QXString<wchar_t>& text, const QXString<char>& fontName, int32_t fontSize,
                    UIMultiLineEdit* edit)
        : InteractableTextEdit(name, rect, controlID, text, fontName, fontSize), m_edit(edit) {}
    using ControlBase::operator==;

    // A non-empty text replaces the edit's selection; an empty one empties the edit.
    void SendKeys(QXString<wchar_t>& text) override;
    bool TextObjMatches(ISceneGNode* node) const override;
    ISceneGNode* GetNode() const override;
    // Keys act at the selection, which SendKeys replaces too.
    bool TakesKeyEvents() const override { return true; }
    void RefreshText() override;
    virtual bool operator==(const InteractableMLE& other) const;

    UIMultiLineEdit* m_edit = nullptr;
};
