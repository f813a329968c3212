// MleContentMgr: the text of a multi-line edit. It holds a second-generation column (version 1 or more) and a
// first-generation one (version 0); the version chosen at construction makes one of them the active column and
// the other stays empty. Around it it keeps the layout state: the rectangle last laid out in, the scroll
// position, the tab size, the optional size-to-constraints box and the placeholder text drawn in grey italics
// while the content is empty. Readers call updateIfDirty first and writers markDirty after, so the column is
// laid out at most once between changes.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "AppFramework/Text/TCol.h"
#include "AppFramework/Text/TCol2.h"
#include "AppFramework/Text/TText2.h"

class FileBase;
class Storage;
class UIScreenComponent;

class MleContentMgr {
public:
    // The property ids of the size-to-constraints box, as the edit's property table registers them.
    enum PropertyId : int32_t {
        kSizeToConstraints = 343,
        kMinWidth = 344,
        kMaxWidth = 345,
        kMinRows = 346,
        kMaxRows = 347,
    };

    // The run property a query reads; each fills the list of the same position in ParsedRunProps.
    enum RUN_PROP_NAME : int32_t {
        kReadOnly = 0,
        kBold,
        kItalic,
        kStrikethru,
        kUnderline,
        kBGColor,
        kTextColor,
        kFontName,
        kPtSize,
        kLeading,
        kFontStyle,
        kFontDesc,
    };
    struct ParsedRunProps {
        std::vector<bool> readOnly, bold, italic, strikethru, underline;
        std::vector<IRGB> bgColors, textColors;
        std::vector<QXString<char>> fontNames;
        std::vector<int32_t> ptSizes, leadings;
        std::vector<IFontStyle> fontStyles;
        std::vector<IFontDesc> fontDescs;
    };

    explicit MleContentMgr(int32_t version);
    MleContentMgr(const MleContentMgr& other) = default;
    // The edit replaces its manager wholesale (a fresh one of the version a record holds) instead of assigning.
    MleContentMgr& operator=(const MleContentMgr&) = delete;

    // The edit that holds the manager (a screen component: the manager asks it for its location and
    // finalized world rectangle, and tells it when its bounds follow the content).
    void SetOwner(UIScreenComponent* owner) { m_owner = owner; }
    UIScreenComponent* owner() const { return m_owner; }

    TCol& activeColumn() { return m_version >= 1 ? static_cast<TCol&>(m_col2) : m_col; }
    int32_t version() const { return m_version; }

    void markDirty();
    // Lays the active column out again when the content changed or the owner's rectangle (or, sizing to
    // constraints, its location) moved since the last layout.
    void updateIfDirty();
    // Lays the active column out inside the constraint box and gives that box.
    void sizeRectToContent(tRect<float>& rect);
    // Sets the four constraints (null keeps a value). Gives the ids of the properties whose holders must show
    // their values again: the changed ones for a valid set, the given ones for an invalid one (nothing is
    // stored), then kSizeToConstraints; nothing at all when the values equal the current ones.
    std::vector<PropertyId> SetSizeToConstraints(const int32_t* minWidth, const int32_t* maxWidth,
                                                 const int32_t* minRows, const int32_t* maxRows);
    // Whether the row lies inside the rectangle's vertical extent (with `partial`, whether an edge does).
    bool IsRowVisible(unsigned row, const tRect<float>& rect, bool partial);
    void SetEditDescription(const QXString<wchar_t>& text);
    const QXString<wchar_t>& GetEditDescription() const { return m_editDescription; }
    // One value of the chosen property per run the selection touches, in text order, and that run's part of
    // the selection in `ranges`; nothing for a property outside the list.
    ParsedRunProps parseRunProps(RUN_PROP_NAME which, const TSelection& selection, std::list<TSelection>& ranges);
    // The horizontal alignment of every row the selection touches, with the row's part of the selection.
    void GetHorzAlign(const TSelection& selection, std::list<TSelection>& ranges, std::vector<int32_t>& alignments);
    // Every row of the active column, in order (owned by the column).
    void getAllRows(std::list<TRow*>& rows);

    // The content part of the edit's record: the active column, then the four constraints when sizing to
    // constraints. `sizeToConstraints` is whether the owner's sizing option is 1.
    void Write(FileBase* file, Storage& out);
    void Read(FileBase* file, Storage& in, bool sizeToConstraints);
    // After the scene was read: every inline graphic finds its node in the owner's scene.
    void PostReadVisit();
    // After a child left the owner: the second-generation column drops the graphics that lost their node.
    void OnChildRemoved();

    bool sizeToConstraints() const { return m_sizeToConstraints; }
    void setSizeToConstraintsFlag(bool on) { m_sizeToConstraints = on; }
    uint32_t minWidth() const { return m_minWidth; }
    uint32_t maxWidth() const { return m_maxWidth; }
    uint32_t minRows() const { return m_minRows; }
    uint32_t maxRows() const { return m_maxRows; }
    TCursor& scrollPosition() { return m_scroll; }
    int32_t tabSize() const { return m_tabSize; }
    void setTabSize(int32_t size) { m_tabSize = size; }
    const tRect<float>& contentRect() const { return m_contentRect; }
    const TText2& placeholder() const { return m_placeholder; }
    TText2& placeholderRun() { return m_placeholder; }
    bool reflowPending() const { return m_reflowPending; }
    // Both pending flags, without telling the owner its bounds follow (its own bounds just moved).
    void markPendingOnly() { setPending(); }
    // Read and cleared by the edit's canvas traversal.
    bool takeRedrawPending() {
        bool was = m_redrawPending;
        m_redrawPending = false;
        return was;
    }

private:
    void setPending() { m_reflowPending = m_redrawPending = true; }
    TTextUpdateContext contextOver(const tRect<float>& rect) const;
    void layOutColumn(const tRect<float>& rect);
    void layOutPlaceholder();

    UIScreenComponent* m_owner = nullptr;
    tRect<float> m_contentRect{0, 0, 0, 0};
    tPoint<float> m_anchor{0, 0};
    bool m_sizeToConstraints = false;
    uint32_t m_minWidth = 100;
    uint32_t m_maxWidth = 100;
    uint32_t m_minRows = 3;
    uint32_t m_maxRows = 5;
    TCursor m_scroll;
    int32_t m_tabSize = 5;
    QXString<wchar_t> m_editDescription;
    TText2 m_placeholder;
    int32_t m_version;
    TCol2 m_col2;
    TCol m_col;
    bool m_reflowPending = true;
    bool m_redrawPending = true;
};
