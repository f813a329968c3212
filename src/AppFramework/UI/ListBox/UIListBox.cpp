/*
 * Keeps a table as parallel text columns and turns edits, selection and scrolling into a layout
 * that is brought up to date on demand. Edits change the columns at once, while most only set a
 * dirty flag for the geometry. UpdateColumns consumes that flag when the list is traversed,
 * hit-tested, scrolled by lines or asked for its widths. Row indexes tie together the columns, the
 * row data, the selection and the first visible row, so a change to the rows has to keep these in
 * step.
 */
#include "AppFramework/UI/ListBox/UIListBox.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/Files/ValueStreams.h"
#include "AppFramework/Framework/Properties/IProperty.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Text/TCol.h"
#include "AppFramework/Text/TGraphic.h"
#include "AppFramework/Text/TRow.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "AppFramework/UI/Scrolling/IScrollerRequests.h"
#include "AppFramework/UI/Scrolling/UIScrollbar.h"
#include "AppFramework/UI/Widgets/WidgetRuntime.h"
#include "Utils/Text/StringConversion.h"

namespace {

// Children of these two types join the group without getting a row or a cell.
constexpr tSceneNodeType kListScrollbarType = 27;
constexpr tSceneNodeType kListTextCursorType = 64;

} // namespace

UIListBox::UIListBox(const char* name) : UIScreenComponent(name) {
    SetTabStop(true);
    m_sizeTo = kSizeToOwnRect;
    m_rect = tRect<float>(0, 0, 200, 200);
    m_columns.push_back(newColumn());
}

// Columns are cloned one by one because each list deletes its own. Row data pointers are copied as
// they are, so both lists refer to the same objects. The scroll bar pointers are left out and stay
// null in the copy, and the notification sender starts fresh.
UIListBox::UIListBox(const UIListBox& other)
    : UIScreenComponent(other), MNotificationSender(), UIListBoxCells(), m_hiliteText(other.m_hiliteText),
      m_hiliteBG(other.m_hiliteBG), m_controlBG(other.m_controlBG),
      m_controlBGTransparent(other.m_controlBGTransparent), m_showBorders(other.m_showBorders),
      m_fontStyle(other.m_fontStyle), m_fontDesc(other.m_fontDesc), m_rowData(other.m_rowData),
      m_firstVisible(other.m_firstVisible), m_selection(other.m_selection),
      m_multiSelect(other.m_multiSelect), m_spring(other.m_spring), m_columnLayout(other.m_columnLayout),
      m_dirty(other.m_dirty), m_updateAgain(other.m_updateAgain), m_menuMode(other.m_menuMode),
      m_pressedRow(other.m_pressedRow), m_triggered(other.m_triggered) {
    for (TCol* col : other.m_columns) {
        TCol* copy = col->Clone();
        copy->SetDefaultFontDesc(m_fontDesc);
        copy->SetDefaultFontStyle(m_fontStyle);
        m_columns.push_back(copy);
    }
}

UIListBox::~UIListBox() {
    // The list owns its columns. Row data pointers are not deleted here, nor in RemoveRow or
    // ClearContents, so whoever supplied them keeps that duty.
    for (TCol* col : m_columns)
        delete col;
}

const ISceneGNodeClassDescription& UIListBox::GetClassInfoS() {
    return NodeClasses::UIListBox;
}

void UIListBox::Install() {
    NodeClasses::UIListBox.SetCreateFunction(&UIListBox::CreateObject);
}

ISceneGNode* UIListBox::Clone() const {
    auto* copy = new UIListBox(*this);
    if (GetNumChildren() > 0) {
        // The cloned columns already hold their cells. With the flag off, inserting the cloned
        // children cannot append further rows for them; it goes back on so that later inserts make
        // cells again.
        copy->m_cellsFromChildren = false;
        cloneChildren(copy);
        copy->m_cellsFromChildren = true;
    }
    return copy;
}

void UIListBox::Visit(IVisitor& visitor) {
    visitor.Visit_UIListBox(*this);
}

// Takes the fonts the list has at this moment. The caller owns the result until it is put into
// m_columns.
TCol* UIListBox::newColumn() const {
    auto* col = new TCol();
    col->SetDefaultFontDesc(m_fontDesc);
    col->SetDefaultFontStyle(m_fontStyle);
    col->SetNoReflow(true);
    return col;
}

void UIListBox::reflowAll() {
    for (TCol* col : m_columns)
        col->SetForReflow(0);
}

// ---- rows, cells, columns ----

void UIListBox::SetNumberOfColumns(int n) {
    // The list needs column 0 (it holds the row count): 0 keeps one column.
    if (n == 0)
        n = 1;
    // The sign is tested before the casts, because a negative count would turn into a huge
    // unsigned one.
    if (n < 0 || unsigned(n) > kMaxColumns || unsigned(n) == m_columns.size())
        return;
    while (m_columns.size() > unsigned(n)) {
        delete m_columns.back();
        m_columns.pop_back();
    }
    // At least one column survives the shrinking above, so column 0 can still tell how many rows a
    // new column needs.
    const unsigned rows = GetNumberOfRows();
    while (m_columns.size() < unsigned(n)) {
        TCol* col = newColumn();
        // Every column keeps as many rows as column 0.
        for (unsigned r = 0; r < rows; ++r)
            col->AppendRow(col->CreateNewRow());
        m_columns.push_back(col);
    }
    markDirty();
    reflowAll();
}

unsigned UIListBox::GetNumberOfRows() const {
    return m_columns.empty() ? 0 : m_columns[0]->GetRowCount();
}

// Tabs move to the next column: with three columns, "a", two tabs and "c" fill columns 0 and 2 and
// leave column 1 blank. Text after the tab that ends the last column is dropped.
unsigned UIListBox::AppendItemWTabDel(const QXString<wchar_t>& text, void* data) {
    const unsigned row = GetNumberOfRows();
    if (row >= kMaxRows)
        return kNone;
    // This gives every column the new row and the row data its entry, which Rows().back() and
    // m_rowData[row] below depend on.
    addNewRows(row);
    const std::wstring all(text.c_str());
    size_t start = 0;
    for (unsigned c = 0; c < m_columns.size() && start <= all.size(); ++c) {
        const size_t tab = all.find(L'\t', start);
        const size_t end = tab == std::wstring::npos ? all.size() : tab;
        if (end > start)
            m_columns[c]->Rows().back()->Append(QXString<wchar_t>(all.substr(start, end - start).c_str()));
        if (tab == std::wstring::npos)
            break;
        start = tab + 1;
    }
    m_rowData[row] = data;
    reflowAll();
    markDirty();
    return row;
}

unsigned UIListBox::AppendItemTabDel(const QXString<char>& text, void* data) {
    // The text up to its first NUL, as UTF-8 (or the older single-byte form).
    QXString<wchar_t> wide;
    WidenString(wide, QXString<char>(text.c_str()));
    return AppendItemWTabDel(wide, data);
}

// Fills every gap up to the index: with 3 rows, asking for row 5 adds rows 3, 4 and 5 to each
// column. An index that already exists changes nothing.
void UIListBox::addNewRows(unsigned row) {
    // Scripts, automation and files can ask for any index: the list holds at most kMaxRows rows.
    if (row >= kMaxRows || row < GetNumberOfRows())
        return;
    // Read once before the loop, since GetNumberOfRows looks at column 0 and would already give
    // the grown count for the second column.
    const unsigned count = GetNumberOfRows();
    for (TCol* col : m_columns)
        for (unsigned r = count; r <= row; ++r) {
            TRow* added = col->CreateNewRow();
            added->SetFontDesc(m_fontDesc);
            added->SetFontStyle(m_fontStyle);
            col->AppendRow(added);
        }
    // New rows start with null data, and the vector again has one entry per row.
    m_rowData.resize(row + 1, nullptr);
}

void UIListBox::SetCell(unsigned row, unsigned col, const QXString<wchar_t>& text) {
    if (col >= m_columns.size() || row >= kMaxRows)
        return;
    addNewRows(row);
    TRow* cell = getCell(row, col);
    if (cell == nullptr)
        return;
    // The old content goes first, so the text replaces the cell instead of being added to it.
    cell->Remove();
    cell->Append(text);
}

bool UIListBox::SetCell(int row, int column, ISceneGNode* node) {
    // A node that contains this list is refused, since inserting it would make the tree a cycle.
    if (node == nullptr || node == this || node->IsAncestorOf(this))
        return false;
    // A node moved in from another group leaves it first: one node in two groups would be deleted twice.
    MGroup* parent = node->GetParent();
    if (parent != nullptr && parent != this)
        parent->RemoveChild(node, false);
    // The base version is named explicitly: this class's own InsertChild calls SetCell and would
    // recurse without end. From here on the result only tells whether the child was added, not
    // whether a cell shows it.
    const bool added = MGroup::InsertChild(node, -1);
    if (!m_cellsFromChildren || node->GetType() == kListScrollbarType ||
        node->GetType() == kListTextCursorType)
        return added;
    void* sizeMove = nullptr;
    if (node->GetInterface(kSizeMoveInterface, &sizeMove) != 0 || sizeMove == nullptr)
        return added;
    // A negative row becomes a huge unsigned value and is stopped by the limit below. The node
    // then stays a child without a cell.
    const unsigned r = unsigned(row), c = unsigned(column);
    if (r >= kMaxRows)
        return added;
    addNewRows(r);
    if (TRow* cell = getCell(r, c)) {
        cell->Remove();
        cell->AppendRun(new TGraphic(node));
        m_columns[c]->SetForReflow(r);
        markDirty();
    }
    return added;
}

// The index is ignored: a child that can be a cell gets a new row at the end, in column 0. In a
// list of 3 rows it lands in row 3.
bool UIListBox::InsertChild(ISceneGNode* node, int) {
    return SetCell(int(GetNumberOfRows()), 0, node);
}

// A graphic cell names its node and finds it among the list's children when it is laid out; before that
// the name of a child of the list tells it.
bool UIListBox::showsNode(const TGraphic& graphic, ISceneGNode* node) const {
    if (graphic.GetNode() == node)
        return true;
    const QXString<char>* name = node->GetName();
    return node->GetParent() == static_cast<const MGroup*>(this) && name != nullptr && !name->empty() &&
           *name == graphic.GetVisualName();
}

// Searches column by column, so a node shown in several cells is reported at its lowest column,
// and at the lowest row within that.
bool UIListBox::FindCell(ISceneGNode* node, int& row, int& column) const {
    row = column = -1;
    if (node == nullptr)
        return false;
    for (unsigned c = 0; c < m_columns.size(); ++c) {
        unsigned r = 0;
        for (TRow* cell : m_columns[c]->Rows()) {
            for (TRun* run : cell->Runs())
                if (auto* graphic = dynamic_cast<TGraphic*>(run);
                    graphic != nullptr && showsNode(*graphic, node)) {
                    row = int(r);
                    column = int(c);
                    return true;
                }
            ++r;
        }
    }
    return false;
}

bool UIListBox::RemoveRow(unsigned row) {
    if (row >= GetNumberOfRows())
        return false;
    for (TCol* col : m_columns) {
        // The pointer is fetched before the removal, because afterwards the same index names the
        // following row. The cell is deleted here once the column has let go of it.
        TRow* cell = col->GetRowPtr(row);
        col->RemoveRow(row);
        delete cell;
        col->SetForReflow(0);
    }
    if (row < m_rowData.size())
        m_rowData.erase(m_rowData.begin() + row);
    // The selection follows its rows: the removed row leaves it, later rows move up by one.
    m_selection.remove(row);
    // With rows 2 and 5 selected, removing row 3 leaves 2 and 4.
    for (unsigned& s : m_selection)
        if (s > row)
            --s;
    markDirty();
    return true;
}

void UIListBox::ClearContents() {
    m_rowData.clear();
    for (TCol* col : m_columns)
        col->RemoveAll();
    m_selection.clear();
    markDirty();
    if (m_firstVisible != 0) {
        m_firstVisible = 0;
        moveBar(0);
    }
}

TRow* UIListBox::getCell(unsigned row, unsigned col) const {
    if (row == kNone || col >= m_columns.size())
        return nullptr;
    return m_columns[col]->GetRowPtr(row);
}

// The caller's string is cleared only when a cell is found, so an invalid column leaves it
// unchanged.
void UIListBox::GetCell(unsigned row, unsigned col, QXString<wchar_t>& text) const {
    if (TRow* cell = getCell(row, col)) {
        text = QXString<wchar_t>();
        cell->GetText(text);
    }
}

void UIListBox::GetCellFontStyle(int row, unsigned col, IFontStyle& style) const {
    if (row < 0 || unsigned(row) >= GetNumberOfRows())
        return;
    if (TRow* cell = getCell(unsigned(row), col)) {
        bool single = false;
        style = cell->GetFontStyle(TSelection(0, cell->GetRange()), single);
    }
}

void UIListBox::SetCellFontStyle(int row, unsigned col, const IFontStyle& style) {
    if (row < 0 || unsigned(row) >= GetNumberOfRows())
        return;
    if (TRow* cell = getCell(unsigned(row), col))
        cell->SetFontStyle(style, TSelection(0, cell->GetRange()));
}

void UIListBox::SetRowFontStyle(unsigned row, const IFontStyle& style) {
    if (row >= GetNumberOfRows())
        return;
    for (unsigned col = 0; col < m_columns.size(); ++col)
        SetCellFontStyle(int(row), col, style);
}

void UIListBox::SetColFontStyle(unsigned col, const IFontStyle& style) {
    if (col >= m_columns.size())
        return;
    const unsigned rows = m_columns[col]->GetRowCount();
    for (unsigned row = 0; row < rows; ++row)
        if (TRow* cell = m_columns[col]->GetRowPtr(row))
            cell->SetFontStyle(style, TSelection(0, cell->GetRange()));
}

void UIListBox::SetColumnWidths(const std::vector<unsigned>& widths) {
    // One width per column is required; any other number of widths is ignored and the layout mode
    // stays as it was.
    if (widths.size() != m_columns.size())
        return;
    std::vector<float> w(widths.begin(), widths.end());
    setColumnRects(w);
    // In this mode UpdateColumns leaves the rectangles just set alone, provided the list has
    // several columns and at least one row.
    m_columnLayout = kFixed;
    reflowAll();
    markDirty();
}

void UIListBox::GetColumnWidths(std::vector<unsigned>& widths) {
    // Pending changes are laid out first, otherwise the widths would be those of the previous
    // layout. Fractions are cut off in the result.
    UpdateColumns();
    UpdateScrolling();
    widths.clear();
    for (TCol* col : m_columns)
        widths.push_back(unsigned(col->GetColRect().right - col->GetColRect().left));
}

void UIListBox::SetSpringColumn(unsigned col) {
    m_spring = col;
    m_columnLayout = kSpring;
    reflowAll();
    markDirty();
}

// The value is stored unchecked. One that is none of the ColumnLayout values leaves the rectangles
// of a filled, multi-column list as they are.
void UIListBox::SetColumnLayout(int32_t layout) {
    m_columnLayout = layout;
    ResizeColumns();
}

void UIListBox::ResizeColumns() {
    markDirty();
    reflowAll();
}

void UIListBox::OnSizeChanged() {
    UIScreenComponent::OnSizeChanged();
    ResizeColumns();
}

// ---- selection ----

void UIListBox::SelectItem(unsigned row) {
    if (row == kNone) {
        m_selection.clear();
    } else if (row < GetNumberOfRows()) {
        if (!m_multiSelect) {
            m_selection.assign(1, row);
        } else if (std::find(m_selection.begin(), m_selection.end(), row) != m_selection.end()) {
            m_selection.remove(row);
        } else {
            m_selection.push_back(row);
            m_selection.sort();
        }
    }
    markDirty();
}

int UIListBox::GetRowFromPoint(int x, int y) {
    // findRow writes the index only on a hit, and findColumn has already refused points outside
    // the columns and brought the layout up to date.
    int row = -1;
    return findRow(findColumn(x, y), x, y, row) != nullptr ? row : -1;
}

void UIListBox::ClearSelection() {
    m_selection.clear();
    markDirty();
}

// A point that hits no row clears the whole selection, in multi-select mode too.
int UIListBox::select(int x, int y) {
    const int row = GetRowFromPoint(x, y);
    if (row >= 0) {
        SelectItem(unsigned(row));
        return row;
    }
    m_selection.clear();
    markDirty();
    return -1;
}

int UIListBox::GetSelectedRow() const {
    if (m_selection.empty())
        return -1;
    return int(*std::min_element(m_selection.begin(), m_selection.end()));
}

// Switching off drops the entire selection, even a single row; switching on keeps it.
void UIListBox::MultiSelect(bool on) {
    m_multiSelect = on;
    if (!on) {
        m_selection.clear();
        markDirty();
    }
}

const INotificationReason& UIListBox::MouseClickReason() {
    static const INotificationReason reason("UIListBoxMouseClick");
    return reason;
}

// ---- scrolling ----

void UIListBox::moveBar(unsigned value) {
    if (m_vbar != nullptr)
        m_vbar->setValue(float(value), true);
}

// The row and visible counts come from the caller. With 100 rows and 10 visible, asking for row 95
// gives 90, so the last page stays full.
void UIListBox::SetScrollPosition(unsigned row, unsigned rowCount, unsigned visibleRows) {
    if (row == m_firstVisible)
        return;
    // With more visible rows than rows every row fits: the list starts at row 0.
    const unsigned last = visibleRows >= rowCount ? 0 : rowCount - visibleRows;
    m_firstVisible = std::min(row, last);
    moveBar(m_firstVisible);
    markDirty();
}

// Moves relative to the first visible row and stops at both ends. Only rows that fit whole count
// as visible here, so the last row can be brought fully into view.
void UIListBox::scrollVerticalNumberOfLines(int lines, bool moveScrollBar) {
    if (lines == 0)
        return;
    UpdateColumns();
    UpdateScrolling();
    const unsigned R = GetNumberOfRows();
    // Capping V at R keeps R - V from wrapping below zero when everything fits.
    const unsigned V = std::min(GetNumberVisibleRowsNoUpdate(true), R);
    // The sum is signed and 64 bits wide: from row 3, -5 lines gives -2 and then 0, where unsigned
    // arithmetic would wrap to a huge row.
    const int64_t wanted = std::max<int64_t>(0, int64_t(m_firstVisible) + lines);
    const unsigned next = unsigned(std::min<int64_t>(wanted, int64_t(R - V)));
    if (next != m_firstVisible) {
        m_firstVisible = next;
        markDirty();
    }
    if (moveScrollBar)
        moveBar(m_firstVisible);
}

unsigned UIListBox::GetNumberVisibleRowsNoUpdate(bool wholeRowsOnly) const {
    return m_columns.empty() ? 0 : m_columns[0]->GetNumberVisibleRows(wholeRowsOnly);
}

void UIListBox::UpdateScrolling() {
    if (m_vbar == nullptr)
        return;
    const unsigned rows = GetNumberOfRows();
    // Partly visible rows count here, unlike in scrollVerticalNumberOfLines. When all rows fit,
    // the range collapses to 0.
    const unsigned visible = GetNumberVisibleRowsNoUpdate(false);
    m_vbar->SetMinMax(0.0f, float(rows > visible ? rows - visible : 0));
    m_vbar->SetUnitIncrement(1.0f);
    // A page is one row short of the visible count, so 10 visible rows page by 9 and one row stays
    // in view.
    m_vbar->SetPageIncrement(float(int(visible) - 1));
}

void UIListBox::UpdateTraversal(const IUpdateContext& ctx) {
    UpdateScrolling();
    UIScreenComponent::UpdateTraversal(ctx);
}

// ---- layout ----

void UIListBox::setColumnRects(const std::vector<float>& widths) {
    float left = m_rect.left;
    for (size_t c = 0; c < m_columns.size() && c < widths.size(); ++c) {
        m_columns[c]->SetColRect(tRect<float>(left, m_rect.top, left + widths[c], m_rect.bottom));
        left += widths[c];
    }
}

void UIListBox::equalWidths() {
    const float share = (m_rect.right - m_rect.left) / float(m_columns.size());
    setColumnRects(std::vector<float>(m_columns.size(), share));
}

// Does nothing unless a change or a requested repeat is pending, so callers can use it freely
// before reading geometry.
void UIListBox::UpdateColumns() {
    if (!m_dirty && !m_updateAgain)
        return;
    // A dirty list needs two passes: the first lays out the text so that its row widths can be
    // measured, then the rectangles are set, and the second lays out the text in them.
    const int passes = m_dirty ? 2 : 1;
    const bool dirty = m_dirty;
    // Cleared before the work, so a change marked while it runs is kept for the next call.
    m_dirty = false;
    const unsigned fittedBefore = GetNumberVisibleRowsNoUpdate(false);
    TCursor cursor(m_firstVisible, 0);
    const TTextUpdateContext ctx(this, m_rect, &cursor, m_firstVisible, fittedBefore, 5);
    for (int pass = 0; pass < passes; ++pass) {
        for (TCol* col : m_columns)
            col->UpdateText(ctx);
        if (pass == 0 && dirty) {
            // A single column always takes the full width, and an empty list shares it equally,
            // since there is no content to measure.
            if (m_columns.size() > 1 && GetNumberOfRows() > 0) {
                if (m_columnLayout == kAutomatic || m_columnLayout == kSpring)
                    autoAdjustColumns();
                else if (m_columnLayout == kEqual)
                    equalWidths();
            } else {
                equalWidths();
            }
        }
    }
    if (IsVisible())
        markRedraw();
    const bool wantAgain = m_updateAgain;
    m_updateAgain = false;
    // The context was built with zero visible rows, so once some fit, another update is requested
    // to run with the real count.
    if (fittedBefore == 0 && GetNumberVisibleRowsNoUpdate(false) > 0)
        m_updateAgain = true;
    (void)wantAgain;
}

// Each column starts from the equal share E. Columns that need less give up the difference, which
// adds up to S, and the layout decides who receives it.
std::vector<float> UIListBox::AutoWidths(const std::vector<unsigned>& needs, float width, int32_t layout,
                                         unsigned spring) {
    const size_t n = needs.size();
    std::vector<float> widths(n, 0.0f);
    if (n == 0)
        return widths;
    const float E = width / float(n);
    float S = 0.0f;
    unsigned wide = 0;
    for (size_t c = 0; c < n; ++c) {
        const float need = float(needs[c]);
        // A need of 3 marks an empty column, which keeps its equal share instead of shrinking to
        // almost nothing.
        if (needs[c] != 3 && need < E) {
            widths[c] = need;
            S += E - need;
        } else {
            widths[c] = E;
            if (need > E)
                ++wide;
        }
    }
    // Nobody gave up space, so columns that need more than E have to make do with it.
    if (S <= 0.0f)
        return widths;
    if (layout == kAutomatic && wide > 0) {
        // Width 600 with needs 49, 300 and 300: E is 200 and S is 151. The two wide columns get 75
        // each and the last takes the odd unit, giving 49, 275 and 276.
        const auto whole = int64_t(S);
        for (float& w : widths)
            if (w == E)
                w += float(whole / wide);
        if (whole % wide > 0)
            widths.back() += float(whole % wide);
    } else if (layout == kAutomatic) {
        // No column needs more than E, so growth follows the current width: with needs 50 and 100,
        // the first column's growth is a third of S.
        float sum = 0.0f;
        for (float w : widths)
            sum += w;
        int64_t given = 0;
        std::vector<float> grown(widths);
        for (size_t c = 0; c < n; ++c) {
            const float growth = sum > 0.0f ? widths[c] / sum * S : 0.0f;
            grown[c] += growth;
            given += int64_t(growth);
        }
        widths = grown;
        if (int64_t(S) - given > 0)
            widths.back() += float(int64_t(S) - given);
    } else if (layout == kSpring) {
        // A spring index past the last column gives the spare width to the last column.
        widths[std::min<size_t>(spring, n - 1)] += S;
    }
    return widths;
}

void UIListBox::autoAdjustColumns() {
    std::vector<unsigned> needs;
    for (TCol* col : m_columns)
        needs.push_back(col->GetRowCount() == 0 ? 3 : col->GetMaxRowWidth() + 3);
    setColumnRects(AutoWidths(needs, m_rect.right - m_rect.left, m_columnLayout, m_spring));
    m_updateAgain = true;
}

TCol* UIListBox::findColumn(int x, int y) {
    // The rectangles tested below must match the current contents, so pending layout work is done
    // first.
    UpdateColumns();
    UpdateScrolling();
    ITransform2d xf;
    tPoint<float> p{float(x), float(y)};
    if (GetCanvasToWorldTransform(xf, false))
        xf.Transform(p);
    for (TCol* col : m_columns) {
        const tRect<float>& r = col->GetColRect();
        // Left and top edges belong to a column, right and bottom edges do not, so a point on a
        // shared edge hits only the right-hand column.
        if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom)
            return col;
    }
    return nullptr;
}

// Takes the same canvas point as findColumn and converts it again. Only the horizontal range is
// checked against the column; the vertical limit is left to findColumn.
TRow* UIListBox::findRow(TCol* col, int x, int y, int& row) {
    if (col == nullptr)
        return nullptr;
    ITransform2d xf;
    tPoint<float> p{float(x), float(y)};
    if (GetCanvasToWorldTransform(xf, false))
        xf.Transform(p);
    const tRect<float>& r = col->GetColRect();
    if (p.x < r.left || p.x > r.right)
        return nullptr;
    float top = r.top;
    // Rows are stacked from the column's top, beginning with the first visible one. With row 4
    // first, rows 20 high and a point 45 below the top, rows 4 and 5 are passed and row 6 is hit.
    for (unsigned i = m_firstVisible; i < col->GetRowCount(); ++i) {
        TRow* cell = col->GetRowPtr(i);
        const float h = float(cell->GetHeight());
        if (p.y >= top && p.y < top + h) {
            row = int(i);
            return cell;
        }
        top += h;
    }
    return nullptr;
}

void UIListBox::WorldToCanvasTraversal(IWorldToCanvasTraversalContext& ctx) {
    // Columns are settled before the base class continues the traversal, so it does not run on
    // outdated rectangles.
    UpdateColumns();
    UIScreenComponent::WorldToCanvasTraversal(ctx);
}
