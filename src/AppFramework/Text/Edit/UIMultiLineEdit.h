// UIMultiLineEdit: the multi-line rich edit field (node type 32): a column of styled text with inline
// graphics (its visual children), a caret and a selection, scrolling by whole rows with an attached scroll
// bar, and one highlighted word for read-along. The text lives in its MleContentMgr; its undoable changes go
// through its MleUndoHistory. Node, properties, record, children and the undo operations are in
// UIMultiLineEdit.cpp; layout, drawing, scrolling, the caret and the pixel/position mapping in
// UIMultiLineEditDisplay.cpp.
#pragma once

#include <cstdint>
#include <memory>

#include "AppFramework/Text/Edit/MleCommandTarget.h"
#include "AppFramework/Text/Edit/MleContentMgr.h"
#include "AppFramework/Text/Edit/MleUndoHistory.h"
#include "AppFramework/Text/MImeScreenComponent.h"
#include "AppFramework/UI/Widgets/IEditControl.h"
#include "Utils/Threads/MNotificationSender.h"

class IActorTransitions;
struct IEvent;
class ISequence;
class THiLiteWordEffect;
class UIScrollbar;

class UIMultiLineEdit : public IEditControl,
                        public MNotificationSender,
                        public MImeScreenComponent,
                        public MleCommandTarget {
public:
    static constexpr tSGInterfaceID kEditControlInterface = 16;
    static constexpr tSGInterfaceID kImeInterface = 15;
    static constexpr tSGInterfaceID kVisualInterface = 17;
    static constexpr tSceneNodeType kScrollbarType = 27;
    static constexpr tSceneNodeType kTextCursorType = 64;
    // Mouse cursors: text beam over an edit that takes the caret, pointing hand over one that reports words.
    static constexpr int kTextBeamCursor = 5;
    static constexpr int kPointingHandCursor = 3;

    // What HitTestPoint finds under a point; left as constructed when the point is on no word.
    struct HitTestReturn {
        QXString<char> word;
        QXString<char> letter;
        int32_t wordIndex = 0;
        int32_t letterIndex = 0;
        int32_t wordBegin = 0;
        int32_t wordEnd = 0;
    };

    explicit UIMultiLineEdit(const char* name = nullptr);
    // Copies the content and settings; the undo history, the highlight and the interaction state start fresh.
    UIMultiLineEdit(const UIMultiLineEdit& other);
    UIMultiLineEdit& operator=(const UIMultiLineEdit&) = delete;
    ~UIMultiLineEdit() override;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new UIMultiLineEdit()); }
    ISceneGNode* Clone() const override;

    // Node operations.
    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void SetToDefault() override;
    bool WorldBoundsTraversal(IWorldBoundsTraversalContext& ctx) override;
    void WorldToCanvasTraversal(IWorldToCanvasTraversalContext& ctx) override;
    void UpdateTraversal(const IUpdateContext& ctx) override;
    bool DrawTraversal(IDrawContext& ctx) override;
    void onActiveTraversal(bool active) override;
    void Visit(IVisitor& visitor) override;
    int OnSetCursor() override;
    void OnReadMapBasedMembers(const VDictionary& members) override;
    void OnWriteMapBasedMembers(VDictionary& members) override;
    void RegisterSharedResources(FileBase& file) override;
    void Fixup(FileBase* file) override;
    void Dump(int) override {}
    bool Validate() override { return MGroup::Validate(); }
    int GetInterface(tSGInterfaceID id, void** out) override;
    // Input-method candidate hooks: the mark changes, then the command goes to the candidate tool.
    void OpenCandidate() override;
    void CloseCandidate() override;
    void ChangeCandidate(const CandidateInfo& info) override;
    bool hasVisualToDraw() override { return true; }
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    bool InsertChild(ISceneGNode* child, int index) override;
    bool RemoveChild(int index, bool releaseResourceId) override;
    using MGroup::RemoveChild;
    void GetRect(tRect<float>& out) override { GetRect(kNodeRect, out); }
    void GetRect(RectType_t type, tRect<float>& out) override;
    void SetSizeTo(SizingOption option) override;
    bool OnFocusChange(bool gained) override;
    bool OnCommand(ICommandSGRoutedRequest& request) override;
    tRect<float> XformRectWorldToCanvas(const tRect<float>& rect, const ITransform2d& xf) override;
    bool IsRectAlwaysUpright() override { return true; }
    // The component takes the content's rectangle (see UIScreenComponent::sizeRectToContent).
    void sizeRectToContent(const tRect<float>& childBounds, const tRect<int>& childCanvas,
                           const ITransform2d& xf, tRect<float>& outLocal, tRect<float>& outCanvas,
                           std::vector<const _data_member_info*>& changed) override;

    // Edit-control operations.
    int GetRange() override;
    IFontDesc GetEditFontDesc() override;
    IFontStyle GetEditFontStyle() override;
    void SetEditFontDesc(IFontDesc& desc) override;
    void SetEditFontStyle(IFontStyle& style) override;
    unsigned int GetMaxNumChars() const override { return m_maxChars; }
    void SetMaxNumChars(unsigned int count) override { m_maxChars = count; }
    void SetReadOnly(bool readOnly) override;
    bool IsReadOnly() const override { return m_readOnly; }
    unsigned int GetEditFlags() const override { return m_editFlags; }
    void SetEditFlags(unsigned int flags) override { m_editFlags = flags; }
    void MoveCursor(const TCursor& cursor) override;
    void clearSelection() override { IEditControl::clearSelection(); }
    // Redraws; stores the selection when the edit takes the caret, clears it otherwise.
    void SetSelection(const TSelection& selection) override;
    void ScrollTo(int position, int row, bool moveCaret, bool updateScrollBar) override;
    tPoint<int> GetScroll() override;
    void mapCursorToPixels(TCursor& position, tPoint<float>& point, tRect<float>* rect) override;
    void mapPixelsToCursor(const tPoint<float>& point, TCursor& position, bool wholeCharacters) override;
    // The bool answer of mapPixelsToCursor.
    bool pixelsToCursor(const tPoint<float>& point, TCursor& position, bool wholeCharacters);

    // Content.
    MleContentMgr& content() { return *m_content; }
    MleContentMgr& contentMgr() override { return *m_content; }
    UIMultiLineEdit* multiLineEdit() override { return this; }
    int32_t GetContentVersion() const { return m_contentVersion; }
    void GetMleText(QXString<wchar_t>& text);
    // Replaces the whole text through recorded commands (nothing for the text already there), then
    // onTextChanged(true).
    void SetMleText(const QXString<wchar_t>& text) override;
    // Replaces the range's text through recorded commands: a removal of the range unless it is empty or holds
    // read-only text (which then stays, after the new text), and an insertion at its begin unless the text is
    // empty. Nothing happens when the range already holds the text.
    void SetSelectedMleText(const QXString<wchar_t>& text, const TSelection& range, bool notify);
    void setEditDescription(const QXString<wchar_t>& text);
    // Drops the text past the maximum number of lines (keeping what lies before `keepBefore`); true when
    // text went.
    bool truncateContentByMaxLines(int keepBefore);
    // After every change of the text: redraw, scroll to the caret at the next update, the script's
    // OnTextChanged method when `notify`, and the Text property reported as changed.
    void onTextChanged(bool notify);
    bool GetAllowScalingAndRotation() const { return m_allowScalingAndRotation; }
    bool GetAcceptCursor() const { return m_acceptCursor; }
    // Off: the text caret is given back and the selection cleared.
    void SetAcceptCursor(bool accept);
    void SetTrackWordClicks(bool track) { m_trackWordClicks = track; }
    void SetEventFilter(bool on, const QXString<char>& method) {
        m_eventFilter = on;
        m_eventFilterMethod = method;
    }
    void SetPrefilter(bool on, const QXString<char>& method) {
        m_prefilter = on;
        m_prefilterKeysMethod = method;
    }
    void SetOnWordClickedDelegate(const QXString<char>& method) { m_wordClickedMethod = method; }
    void SetOnClickedDelegate(const QXString<char>& method) { m_clickedMethod = method; }
    void SetOnTextSelectedDelegate(const QXString<char>& method) { m_textSelectedMethod = method; }
    bool GetTrackWordClicks() const { return m_trackWordClicks; }
    const IRGB& GetControlBGColor() const { return m_bgColor; }
    int32_t GetMaxLines() const { return m_maxLines; }
    // A negative count is ignored; text beyond the limit goes at once.
    void SetMaxLines(int32_t lines);
    // The four size-to-constraints values at once, the changed properties reported.
    void SetSizeToConstraints(int32_t minWidth, int32_t maxWidth, int32_t minRows, int32_t maxRows) {
        reportConstraintChanges(m_content->SetSizeToConstraints(&minWidth, &maxWidth, &minRows, &maxRows));
    }
    bool GetEventFilter() const { return m_eventFilter; }
    bool GetPrefilter() const { return m_prefilter; }
    bool GetIgnoreHLTextColor() const { return m_ignoreHLTextColor; }
    bool GetIgnoreHLBGColor() const { return m_ignoreHLBGColor; }
    bool GetAutoHLScroll() const { return m_autoHLScroll; }
    bool GetControlBackgroundTransparent() const { return m_bgTransparent; }
    const QXString<char>& GetEventFilterDelegate() const { return m_eventFilterMethod; }
    const QXString<char>& GetPrefilterKeysDelegate() const { return m_prefilterKeysMethod; }
    const QXString<char>& GetOnWordClickedDelegate() const { return m_wordClickedMethod; }
    const QXString<char>& GetOnClickedDelegate() const { return m_clickedMethod; }
    const QXString<char>& GetOnTextSelectedDelegate() const { return m_textSelectedMethod; }

    // The edit's own part of its record, after the edit-control base's.
    void writeOwnRecord(Storage& out);
    void readOwnRecord(FileBase* file, Storage& in);

    // Undo: the edit's history, and the operations its script class calls (undo, redo and sequences only for
    // content version 2 or more; clearing always).
    MleUndoHistory& undoHistory() { return *m_undo; }
    bool ExecuteCommand(std::unique_ptr<MLECommand> command) override {
        return m_undo->ExecuteCommand(std::move(command));
    }
    void scriptUndo();
    void scriptRedo();
    bool scriptStartUndoSequence();
    void scriptStopUndoSequence();
    void scriptClearUndo() { m_undo->ClearUndoStack(); }
    void scriptSetMaxUndoLevels(int32_t levels);
    int32_t scriptGetMaxUndoLevels() const;

    // Scrolling (UIMultiLineEditDisplay.cpp).
    void ScrollToRelative(int dPosition, int dRow, bool moveCaret, bool updateScrollBar) override;
    void ScrollToCursor();
    void updateScrolling();
    bool canScroll();
    UIScrollbar* attachedScrollbar() const { return m_vbar; }

    // Geometry, highlight and the caret (UIMultiLineEditDisplay.cpp).
    bool HitTestPoint(int x, int y, HitTestReturn& result);
    void HighlightSelection(const TSelection& range);
    unsigned HighlightWord(unsigned index);
    int32_t highlightedWord() const { return m_hiliteWord; }
    const TSelection& highlightedRange() const { return m_highlightRange; }
    bool highlightActive() const { return m_highlightActive; }
    void updateCursor();

    // Input (UIMultiLineEditInput.cpp). HandleEvent: the event filter script, the runtime's interpreter, the
    // behaviours, then the handlers below by event type; what nobody took goes to the parent.
    bool HandleEvent(IEvent* event) override;
    // Navigation keys; true for every key.
    bool OnButtonPressed(IEvent* event);
    // Clipboard commands on key release and the end of a mouse selection; false.
    bool OnButtonReleased(IEvent* event);
    bool OnMouseButtonPressed(IEvent* event);
    bool OnMouseButtonDblClick(IEvent* event);
    bool OnBrowseOver(IEvent* event);
    // Typing: true when the key was handled.
    bool OnKeyboardChar(IEvent* event);
    // Inserts one typed character at the caret (`at`: the caret when the key came, `charCount`: the
    // character count then); true when the content changed.
    bool OnInsertKeyboardChar(unsigned ch, IEvent* event, TCursor at, unsigned charCount);
    bool OnKeyboardTab();

    // The first key scheme (UIMultiLineEditKeys1.cpp), which edits of content version 0 and 1 keep: keys and
    // typed characters change the active column directly, record no command, and know no line limit.
    // Navigation keys, Delete, Shift selection and the Control keys; true.
    bool V1_onButtonPressed(IEvent* event);
    // Typing, Backspace, Tab, Return and Escape; true.
    bool V1_onKeyboardChar(IEvent* event);
    // A row break at the caret, even at the character limit; false.
    bool V1_onKeyboardEnter();
    // Only the tab notification; false.
    bool V1_onKeyboardTab();
    // Moves `cursor` for a navigation key or performs Delete; true when the key was one of them and had an
    // effect. The third argument is not used.
    bool V1_processNavigationKeys(tKey key, TCursor& cursor, unsigned short);
    // Control+A, Control+Home and Control+End; true for them.
    bool V1_processControlKeys(tKey key, TCursor& cursor);
    // Backspace at the start of a row after a row break: the break goes (version 1: only a hard return, and
    // the run it leaves empty with it) and `cursor` moves back by one; false when the rule does not apply.
    bool V1_handleBackspaceSpecial(TCursor& cursor);
    // Pastes the clipboard's text; true when the content changed.
    bool onPaste();
    void moveCursorUp(TCursor& target, IEvent* event, bool& move, bool& extend);
    void moveCursorDown(TCursor& target, IEvent* event, bool& move, bool& extend);
    void moveCursorNextWord(TCursor& target, IEvent* event, bool& move, bool& extend);
    void moveCursorPrevWord(TCursor& target, IEvent* event, bool& move, bool& extend);
    void moveCursorNextPar(TCursor& target, IEvent* event, bool& move, bool& extend);
    void moveCursorPrevPar(TCursor& target, IEvent* event, bool& move, bool& extend);
    // Extends or replaces the selection after the caret went from `oldPosition` to `newPosition`.
    void UpdateSelection(const TCursor& newPosition, const TCursor& oldPosition);
    void selectParagraph();
    void beginActiveSelection(tPoint<float> point, IEvent* event);
    void beginWordSelect(const tPoint<float>& point);
    void trackWordClicks(tPoint<float>& point);
    void invokeOnTextSelected();
    // The clock of the click counting (milliseconds); OS_GetCurrentTime unless replaced.
    using Clock = int64_t (*)();
    void setClock(Clock clock) { m_clock = clock; }

    // Programming interface (UIMultiLineEditInput.cpp). Formatted text, the edit-wide font and input-method
    // composition change the content outside commands and therefore forget the undo history.
    void SetFormattedText(const QXString<wchar_t>& text);
    // Plays the recorded audio of word `word` (1-based) of a text read along by `transitions` over `clips`.
    void PlayWordClip(ISequence* clips, IActorTransitions* transitions, int word);
    void StartComposition() override;
    void EndComposition() override;
    void SetCompositionString(const CompositionInfo& info) override;
    void SetResultString(const QXString<wchar_t>& text) override;

private:
    // Beeps and sends the size-limit notification.
    void refuseForSize();
    void notifyListeners(const INotificationReason& reason);
    // Whether any character of the range is read-only.
    bool holdsReadOnly(const TSelection& range);
    // The typed character after the key prefilter script, when it is on: the first character of its answer.
    unsigned prefilterKey(unsigned ch, IEvent* event);
    // The first key scheme's typing and Backspace rules; `p`: a copy of the caret.
    void v1TypeCharacter(unsigned ch, IEvent* event, TCursor p);
    void v1Backspace(TCursor p);
    // Up (-1) and Down (1) of the first key scheme.
    bool v1MoveVertically(TCursor& cursor, int direction);
    // Delete of the first key scheme.
    bool v1Delete(TCursor& cursor);
    // Delete at the end of a version-0 row that ends its paragraph: the rows join; false elsewhere.
    bool v1JoinAtRowEnd(const TCursor& cursor);
    // Whether the neighbour ranges of `at` let a character in (charCount: the character count).
    bool neighboursAllowInsert(const TCursor& at, unsigned charCount);
    // Takes back the character just typed at `at` that made one line too many: its command is undone and
    // dropped; the caret and the scroll position go back to `caret` and `scroll`.
    void takeBackTyped(const TCursor& at, const TCursor& caret, const TCursor& scroll);
    // Inserts at the caret through a recorded command; the command, or null when it failed.
    const MLECommand* recordInsert(std::unique_ptr<MLECommand> command);
    void copySelectionToClipboard();
    bool putComposition(const QXString<wchar_t>& text);
    // The positions of the row holding `position`, its row break included; `row` gets its index.
    TSelection rowRange(const TCursor& position, unsigned& row);

    // Replaces the content manager by a fresh one of `version`, owned by this edit and dirty.
    void resetContent(int32_t version);
    void reportConstraintChanges(const std::vector<MleContentMgr::PropertyId>& ids);
    void setConstraint(uint32_t id, uint32_t value);
    bool holdsTextCursor() const;
    void returnTextCursor();
    unsigned getRow(const TCursor& position);

    std::unique_ptr<MleContentMgr> m_content;
    uint32_t m_editFlags = 1;
    bool m_readOnly = true;
    bool m_trackWordClicks = false;
    bool m_ignoreHLBGColor = false;
    bool m_ignoreHLTextColor = true;
    bool m_autoHLScroll = false;
    bool m_bgTransparent = false;
    IRGB m_bgColor{255, 255, 255, 255};
    bool m_acceptCursor = false;
    bool m_prefilter = false;
    bool m_eventFilter = false;
    int32_t m_contentVersion = 2;
    bool m_highlightActive = false;
    uint32_t m_maxChars = 10240;
    int32_t m_maxLines = 10240;
    QXString<char> m_eventFilterMethod;
    QXString<char> m_prefilterKeysMethod;
    QXString<char> m_wordClickedMethod;
    QXString<char> m_clickedMethod;
    QXString<char> m_textSelectedMethod;
    int32_t m_hiliteWord = 0;
    UIScrollbar* m_vbar = nullptr;
    bool m_scrollbarRefresh = true;
    std::unique_ptr<THiLiteWordEffect> m_hiliteEffect;
    bool m_scrollToCaret = false;
    TSelection m_highlightRange;
    std::unique_ptr<MleUndoHistory> m_undo;
    bool m_insertGraphics = true;
    // Interaction state.
    bool m_mouseSelecting = false;
    bool m_selectionReportPending = false;
    bool m_wordAnchorActive = false;
    TSelection m_wordAnchor;
    int64_t m_lastDoubleClick = 0;
    int32_t m_wheel = 0;
    // The key last pressed with Control held, until its release.
    int32_t m_letterWithControl = 0;
    Clock m_clock = nullptr;
    // The command of the character typed last (compared only, never used: it may be gone) and where it went.
    const MLECommand* m_lastTyped = nullptr;
    TCursor m_typedAt;
    // The node flag that lets the text scale and rotate with the node.
    bool m_allowScalingAndRotation = true;
};
