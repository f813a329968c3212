// UIListBox: the multi-column list (node type 29). Each column is a rich-text column in list-row mode whose
// rows are the list's rows; column 0 holds the row count and every column has as many rows. Rows are
// selected by clicks, arrow keys or scripts, scrolled by an attached vertical scroll bar, the wheel or scroll
// requests, and clicks are told to listeners ("UIListBoxMouseClick") and, as a trigger, to a script method.
// Rows that scripts, automation or files ask for are capped at kMaxRows and columns at kMaxColumns.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "AppFramework/GRAPHICS/Paint/IRGB.h"
#include "AppFramework/GRAPHICS/Text/IFontDesc.h"
#include "AppFramework/UI/Api/UIListBoxCells.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "Utils/Threads/MNotificationSender.h"

class TCol;
class TGraphic;
class TRow;
class UIScrollbar;

class UIListBox : public UIScreenComponent, public MNotificationSender, public UIListBoxCells {
public:
    static constexpr unsigned kNone = 0xFFFFFFFFu;
    static constexpr unsigned kMaxRows = 65536;
    static constexpr unsigned kMaxColumns = 256;
    // Files up to this format version take the trigger method name from the method prefix (Fixup).
    static constexpr uint32_t kLegacyTriggerNameUpTo = 0x9003F;
    enum ColumnLayout : int32_t { kEqual = 0, kAutomatic = 1, kSpring = 2, kFixed = 3 };

    explicit UIListBox(const char* name = "ListBox");
    UIListBox(const UIListBox& other);
    UIListBox& operator=(const UIListBox&) = delete;
    ~UIListBox() override;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    // Makes the node factory create list boxes (node type 29).
    static void Install();
    static void* CreateObject() { return static_cast<ISceneGNode*>(new UIListBox()); }
    ISceneGNode* Clone() const override;

    void Write(Storage& out) override;
    // A damaged record (cut short, too many columns) throws IException.
    void Read(FileBase* file, Storage& in) override;
    void RegisterSharedResources(FileBase& file) override;
    // The list's own part of the record, after the screen component's.
    void writeOwnRecord(Storage& out);
    void readOwnRecord(FileBase* file, Storage& in);
    void WorldToCanvasTraversal(IWorldToCanvasTraversalContext& ctx) override;
    bool HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) override;
    void SetInputEnabled(bool enabled) override;
    void UpdateTraversal(const IUpdateContext& ctx) override;
    bool DrawTraversal(IDrawContext& ctx) override;
    // Clears the pressed row on activation; registers with the automation manager while active when the
    // runtime allows automation or macro recording.
    void onActiveTraversal(bool active) override;
    void Visit(IVisitor& visitor) override;
    void Fixup(FileBase* file) override;
    bool HandleEvent(IEvent* event) override;
    bool hasVisualToDraw() override { return true; }
    void Dump(int) override {}
    bool OnFocusChange(bool gained) override;
    void OnSizeChanged() override;
    bool OnCommand(ICommandSGRoutedRequest& request) override;
    bool InsertChild(ISceneGNode* node, int index) override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    void OnReadMapBasedMembers(const VDictionary& members) override;
    void OnWriteMapBasedMembers(VDictionary& members) override;
    using UIScreenComponent::Get;
    using UIScreenComponent::Set;

    // ---- rows, cells, columns ----
    // 0 keeps one column; counts above kMaxColumns and negative counts change nothing.
    void SetNumberOfColumns(int n);
    unsigned GetNumberOfColumns() const { return unsigned(m_columns.size()); }
    unsigned GetNumberOfRows() const;
    // Splits at tabs into the columns; the new row's index, or kNone when the list is full.
    unsigned AppendItemWTabDel(const QXString<wchar_t>& text, void* data);
    unsigned AppendItemTabDel(const QXString<char>& text, void* data);
    void SetCell(unsigned row, unsigned col, const QXString<wchar_t>& text);
    // UIListBoxCells: adds the node as the last child and, when it can be a cell, shows it in the cell.
    bool SetCell(int row, int column, ISceneGNode* node) override;
    // The cell whose graphic shows `node`; false with -1, -1 when none does.
    bool FindCell(ISceneGNode* node, int& row, int& column) const override;
    // Rows up to `row`; refused at or beyond kMaxRows.
    void addNewRows(unsigned row);
    // Removes the row with its data entry and selection; selected rows after it move up with their rows.
    bool RemoveRow(unsigned row);
    void ClearContents();
    TRow* getCell(unsigned row, unsigned col) const;
    void GetCell(unsigned row, unsigned col, QXString<wchar_t>& text) const;
    // Font styles of whole cells: the style of the cell's whole text (untouched outside the table), and the
    // style applied to one cell, to a row's cell in every column or to every cell of a column. None marks
    // dirty.
    void GetCellFontStyle(int row, unsigned col, IFontStyle& style) const;
    void SetCellFontStyle(int row, unsigned col, const IFontStyle& style);
    void SetRowFontStyle(unsigned row, const IFontStyle& style);
    void SetColFontStyle(unsigned col, const IFontStyle& style);
    void* GetRowData(unsigned row) const { return row < m_rowData.size() ? m_rowData[row] : nullptr; }
    TCol* GetColumn(unsigned col) const { return col < m_columns.size() ? m_columns[col] : nullptr; }
    void SetColumnWidths(const std::vector<unsigned>& widths);
    void GetColumnWidths(std::vector<unsigned>& widths);
    void SetSpringColumn(unsigned col);
    unsigned GetSpringColumn() const { return m_spring; }
    void SetColumnLayout(int32_t layout);
    int32_t GetColumnLayout() const { return m_columnLayout; }
    void ResizeColumns();

    // ---- selection ----
    void SelectItem(unsigned row);
    int select(int x, int y);
    // The row under a canvas point, or -1.
    int GetRowFromPoint(int x, int y);
    void ClearSelection();
    // The lowest selected row, or -1.
    int GetSelectedRow() const;
    const std::list<unsigned>& GetSelection() const { return m_selection; }
    void MultiSelect(bool on);
    bool MultiSelect() const { return m_multiSelect; }
    void ActLikeAMenu(bool on) { m_menuMode = on; }
    bool IsActLikeAMenu() const { return m_menuMode; }
    static const INotificationReason& MouseClickReason();
    int GetPressedRow() const { return m_pressedRow; }
    void SetTriggeredMethod(const QXString<char>& name) { m_triggered = name; }
    const QXString<char>& GetTriggeredMethod() const { return m_triggered; }
    void SetFontDesc(const IFontDesc& desc);
    void SetFontStyle(const IFontStyle& style);

    // ---- scrolling ----
    void SetScrollPosition(unsigned row, unsigned rowCount, unsigned visibleRows);
    void scrollVerticalNumberOfLines(int lines, bool moveScrollBar);
    unsigned GetFirstVisibleRow() const { return m_firstVisible; }
    unsigned GetNumberVisibleRowsNoUpdate(bool wholeRowsOnly) const;
    void UpdateScrolling();
    UIScrollbar* GetVerticalScrollbar() const { return m_vbar; }
    UIScrollbar* GetHorizontalScrollbar() const { return m_hbar; }

    // ---- layout ----
    void UpdateColumns();
    void autoAdjustColumns();
    // The widths automatic and spring layouts give columns whose contents need `needs` (widest row + 3, or
    // 3 for an empty column) over `width`. A spring index past the last column gives the spare to the last.
    static std::vector<float> AutoWidths(const std::vector<unsigned>& needs, float width, int32_t layout,
                                         unsigned spring);
    TCol* findColumn(int x, int y);
    TRow* findRow(TCol* col, int x, int y, int& row);

    // Colours and flags.
    IRGB m_hiliteText{255, 255, 255, 255};
    IRGB m_hiliteBG{0, 0, 0, 255};
    IRGB m_controlBG{255, 255, 255, 255};
    bool m_controlBGTransparent = false;
    bool m_showBorders = false;
    IFontStyle m_fontStyle;
    IFontDesc m_fontDesc;

private:
    TCol* newColumn() const;
    bool showsNode(const TGraphic& graphic, ISceneGNode* node) const;
    void markDirty() { m_dirty = true; }
    void reflowAll();
    void setColumnRects(const std::vector<float>& widths);
    void equalWidths();
    bool arrowKey(IEvent& event);
    void wheel(int delta);
    void trigger(IEvent& event);
    void moveBar(unsigned value);

    std::vector<void*> m_rowData;
    unsigned m_firstVisible = 0;
    std::list<unsigned> m_selection;
    UIScrollbar* m_hbar = nullptr;
    UIScrollbar* m_vbar = nullptr;
    std::vector<TCol*> m_columns;
    bool m_multiSelect = false;
    unsigned m_spring = 0;
    int32_t m_columnLayout = kEqual;
    bool m_dirty = true;
    bool m_updateAgain = true;
    bool m_menuMode = false;
    int m_pressedRow = -1;
    int m_wheel = 0;
    QXString<char> m_triggered;
    bool m_cellsFromChildren = true;
};
