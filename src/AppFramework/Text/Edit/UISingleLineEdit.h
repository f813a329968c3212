// UISingleLineEdit: the single-line text field (node type 31): one line of plain text in one font, with the
// caret, a selection, horizontal scrolling from a first visible character, a grey italic hint while empty,
// password masking, a maximum length, forced upper or lower case, notifications to its listeners (Enter,
// Tab, the maximum reached) and the script method called on every change of the text. Its content is a
// SleContentMgr. Node, properties, record, drawing and caret placement are in UISingleLineEdit.cpp; events,
// keys, the mouse, the clipboard and the input-method hooks in UISingleLineEditInput.cpp.
//
// A password edit never lets its text out except through GetSleText: its Text property reads the mask, its
// record stores the text run with no characters, its keys are not recorded and Copy and Cut give an empty
// clipboard.
#pragma once

#include <cstdint>

#include "AppFramework/Text/Edit/SleContentMgr.h"
#include "AppFramework/Text/MImeScreenComponent.h"
#include "AppFramework/UI/Widgets/IEditControl.h"
#include "Utils/Threads/MNotificationSender.h"

class UISingleLineEdit : public IEditControl, public MNotificationSender, public MImeScreenComponent {
public:
    static constexpr tSGInterfaceID kEditControlInterface = 16;
    static constexpr tSGInterfaceID kImeInterface = 15;
    static constexpr unsigned kUpperCase = 4;
    static constexpr unsigned kLowerCase = 8;
    // Mouse cursor shown over an edit that takes input.
    static constexpr int kTextBeamCursor = 5;

    explicit UISingleLineEdit(const char* name = nullptr);
    UISingleLineEdit(const UISingleLineEdit& other);
    UISingleLineEdit& operator=(const UISingleLineEdit&) = delete;
    ~UISingleLineEdit() override = default;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new UISingleLineEdit()); }
    ISceneGNode* Clone() const override;

    // Node operations.
    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void SetToDefault() override;
    void SetInputEnabled(bool enabled) override;
    void WorldToCanvasTraversal(IWorldToCanvasTraversalContext& ctx) override;
    void UpdateTraversal(const IUpdateContext& ctx) override;
    bool DrawTraversal(IDrawContext& ctx) override;
    void onActiveTraversal(bool active) override;
    void Visit(IVisitor& visitor) override;
    bool HandleEvent(IEvent* event) override;
    int OnSetCursor() override;
    void RegisterSharedResources(FileBase& file) override;
    void Dump(int) override {}
    int GetInterface(tSGInterfaceID id, void** out) override;
    bool hasVisualToDraw() override { return true; }
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    void SetLocationRel(float dx, float dy, bool ignoreLock) override;
    bool OnFocusChange(bool focused) override;
    void OnSizeChanged() override;
    tRect<float> XformRectWorldToCanvas(const tRect<float>& rect, const ITransform2d& xf) override;
    bool IsRectAlwaysUpright() override { return true; }
    void setSizeToContent() override;

    // Edit-control operations.
    int GetRange() override { return m_content.m_textRun.GetRange(); }
    IFontDesc GetEditFontDesc() override { return m_content.m_textRun.GetFontDesc(); }
    IFontStyle GetEditFontStyle() override { return m_content.m_textRun.GetFontStyle(); }
    void SetEditFontDesc(IFontDesc& desc) override;
    void SetEditFontStyle(IFontStyle& style) override;
    unsigned int GetMaxNumChars() const override { return unsigned(m_maxChars); }
    void SetMaxNumChars(unsigned int count) override;
    void SetReadOnly(bool readOnly) override { m_readOnly = readOnly; }
    bool IsReadOnly() const override { return m_readOnly; }
    // The edit's flags (property SLEFlags): bit 4 upper case, bit 8 lower case; both at once clear both.
    unsigned int GetEditFlags() const override { return m_sleFlags; }
    void SetEditFlags(unsigned int flags) override;
    void MoveCursor(const TCursor& cursor) override;
    void ScrollTo(int index, int row, bool, bool) override;
    tPoint<int> GetScroll() override { return m_scroll; }
    void mapCursorToPixels(TCursor& cursor, tPoint<float>& out, tRect<float>* rect) override;
    void mapPixelsToCursor(const tPoint<float>& p, TCursor& out, bool wholeChars) override;

    // Text.
    void SetSleText(const QXString<wchar_t>& text);
    // Replaces the range with the text (forced case applied); the caret lands after the inserted text.
    void SetSelectedSleText(const QXString<wchar_t>& text, const TSelection& range);
    void GetSleText(QXString<wchar_t>& out);
    void setEditDirections(const QXString<wchar_t>& text);
    const QXString<wchar_t>& GetEditDirections() const { return m_content.m_editDirections; }
    bool IsPassword() const { return m_content.m_password; }
    void SetPassword(bool on);
    int32_t GetPasswordChar() const { return m_content.m_maskChar; }
    void SetPasswordChar(int32_t c);
    bool GetAllowScalingAndRotation() const { return m_allowScalingAndRotation; }
    SleContentMgr& GetContent() { return m_content; }

    // The edit's own part of its record, after the edit-control base's.
    void writeOwnRecord(Storage& out);
    void readOwnRecord(FileBase* file, Storage& in);

    // Caret placement.
    unsigned getRowHeight(unsigned = 0);
    void updateCursor();
    void setCursor(const TCursor& cursor, const tPoint<float>& p);

    // Input (UISingleLineEditInput.cpp).
    bool onKeyboardChar(IEvent* event);
    bool onButtonPressed(IEvent* event);
    bool onBrowseOver(IEvent* event);
    bool onKeyboardEnter();
    bool onKeyboardTab();
    void invokeOnTextChange();
    void StartComposition() override;
    void EndComposition() override;
    void SetCompositionString(const CompositionInfo& info) override;
    void SetResultString(const QXString<wchar_t>& text) override;
    void OpenCandidate() override;
    void CloseCandidate() override;
    void ChangeCandidate(const CandidateInfo& info) override;

private:
    // The size-to-content measurement of `text` in the text run's font, and the resize.
    void sizeToText(const QXString<wchar_t>& text);
    // Resizes with the dimension and position locks released for the call.
    void resizeUnlocked(float width, float height);
    void notify(const INotificationReason& reason);
    void clipboardCommand(wchar_t k, TCursor& p, bool& changed);
    void copySelection();
    void paste(TCursor& p, bool& changed);
    // Inserts or replaces the composition range with text; true when the run changed.
    bool putComposition(const QXString<wchar_t>& text);
    bool holdsTextCursor() const;
    bool hasKeyboardFocus() const;

    unsigned m_sleFlags = 1;
    int32_t m_maxChars = 100;
    bool m_readOnly = false;
    TCursor m_scroll;
    TCursor m_lastCursor{-1, -1};
    tPoint<float> m_lastCursorPoint;
    SleContentMgr m_content;
    bool m_allowScalingAndRotation = true;
};
