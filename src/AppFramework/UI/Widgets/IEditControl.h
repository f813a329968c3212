// IEditControl: the abstract base of the single-line and multi-line edits. A screen component with the text
// cursor, the selection, the input-method composition range, the highlight and selection colours, the
// copy-and-paste permission and the script method called when the text changes; the cursor and selection
// moves both edits share; their common properties and record. What depends on how the text is stored is
// left to the edits.
#pragma once

#include <cstdint>

#include "AppFramework/GRAPHICS/Paint/IRGB.h"
#include "AppFramework/GRAPHICS/Text/IFontDesc.h"
#include "AppFramework/Text/Api/TSelection.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "Utils/Threads/MNotificationSender.h"

class IEditControl : public UIScreenComponent {
public:
    IEditControl(const char* name, ISceneGNode* behavior);
    // Copies the component, the colours, the copy-and-paste permission and the delegate; cursor, selection
    // and composition start fresh.
    IEditControl(const IEditControl& other);
    IEditControl& operator=(const IEditControl&) = delete;
    ~IEditControl() override = default;

    // The reasons the edits send to their listeners.
    static const INotificationReason& EnterKeyReason();
    static const INotificationReason& TabKeyReason();
    static const INotificationReason& MaxSizeKeyReason();

    // What each edit supplies.
    virtual int GetRange() = 0;
    virtual void SetForReflow(unsigned int) {}
    virtual IFontDesc GetEditFontDesc() = 0;
    virtual IFontStyle GetEditFontStyle() = 0;
    virtual void SetEditFontDesc(IFontDesc& desc) = 0;
    virtual void SetEditFontStyle(IFontStyle& style) = 0;
    virtual unsigned int GetMaxNumChars() const = 0;
    virtual void SetMaxNumChars(unsigned int count) = 0;
    virtual void SetReadOnly(bool readOnly) = 0;
    virtual bool IsReadOnly() const = 0;
    virtual unsigned int GetEditFlags() const = 0;
    virtual void SetEditFlags(unsigned int flags) = 0;
    virtual void MoveCursor(const TCursor& cursor) = 0;
    virtual void GetCursor(TCursor& out) const { out = m_cursor; }
    virtual void ScrollTo(int x, int y, bool, bool) = 0;
    virtual tPoint<int> GetScroll() = 0;
    virtual void GetSelection(TSelection& out) const { out = m_selection; }
    virtual void SetSelection(const TSelection& selection);
    // The selection collapses onto the cursor.
    virtual void clearSelection();
    virtual void mapCursorToPixels(TCursor& cursor, tPoint<float>& out, tRect<float>* box) = 0;
    virtual void mapPixelsToCursor(const tPoint<float>& p, TCursor& out, bool) = 0;
    // A canvas position made local to the control (less the canvas rect's left and top).
    virtual void convertWCtoLC(tPoint<int>& p);
    // Moves the index by delta, kept within 0 and GetRange(); nothing for delta 0.
    virtual void offsetACursor(TCursor& cursor, int delta);
    // Moves the end of the selection the cursor stands at; a move past the other end covers both.
    virtual void moveSelection(int delta);

    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void Fixup(FileBase* fb) override;
    void OnReadMapBasedMembers(const VDictionary& members) override;
    void OnWriteMapBasedMembers(VDictionary& members) override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    bool Get(VDictionary& out, bool all) override { return UIScreenComponent::Get(out, all); }
    bool Set(const VDictionary& in) override { return UIScreenComponent::Set(in); }

    const IRGB& GetAutoHLTextColor() const { return m_autoHLTextColor; }
    const IRGB& GetAutoHLBGColor() const { return m_autoHLBGColor; }
    // The colours behind "AutoHLTextColor" and "AutoHLBGColor"; the next drawing uses them.
    void SetAutoHLTextColor(const IRGB& color) { m_autoHLTextColor = color; }
    void SetAutoHLBGColor(const IRGB& color) { m_autoHLBGColor = color; }
    const IRGB& GetSelectionBGColor() const { return m_selectionBGColor; }
    bool GetAllowCopyPaste() const { return m_allowCopyPaste; }
    void SetAllowCopyPaste(bool allow) { m_allowCopyPaste = allow; }
    const QXString<char>& GetOnTextChangedDelegate() const { return m_onTextChangedDelegate; }
    void SetOnTextChangedDelegate(const QXString<char>& name) { m_onTextChangedDelegate = name; }
    // Calls the text-changed script method with the edit as its argument; nothing without a name.
    void callOnTextChanged();

protected:
    TCursor m_cursor;
    TSelection m_selection;
    TCursor m_compositionStart;
    int32_t m_compositionLength = 0;
    IRGB m_autoHLTextColor{0, 0, 0, 255};
    IRGB m_autoHLBGColor{255, 255, 0, 255};
    IRGB m_selectionBGColor{0, 0, 0, 255};
    bool m_allowCopyPaste = true;
    QXString<char> m_onTextChangedDelegate;
};
