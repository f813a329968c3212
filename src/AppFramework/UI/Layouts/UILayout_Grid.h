// UILayout_Grid (value 5): the participating children in a table, row by row. Columns whose children are
// width-locked or size themselves take the widest such child; the other columns share the free width in
// whole units. Rows likewise, the last free row also taking the fraction; when every row is fixed the last
// one absorbs (or gives up) the difference unless the alignment is top. Within its cell a child is aligned
// by the alignment flags. Counts are kept at most kMaxCount, so the column and row tables of a run stay below
// 128 KB each; they are kept between runs. A negative column count, or 0 columns with fewer than 1 row, has
// no table: such a grid places nothing and keeps its used rectangle.
#pragma once

#include <utility>
#include <vector>

#include "AppFramework/UI/Layouts/UILayout.h"
#include "AppFramework/UI/Layouts/UILayoutPart.h"

class SiblingBoundsContext;

class UILayout_Grid : public UILayout {
public:
    explicit UILayout_Grid(MGroup* group) : UILayout(group) { SetPadding(1, 1); }
    ALayout* Clone() const override { return new UILayout_Grid(*this); }
    LayoutAlgoT GetTypeId() const override { return 5; }
    void RecalcLayout(float duration) override;
    // Insets, rows, columns, row padding and column padding as i16, then the low byte of the alignment flags.
    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;

    bool GetNumRows(int& rows) const override {
        rows = m_numRows;
        return true;
    }
    bool SetNumRows(int rows) override {
        m_numRows = BoundCount(rows);
        return true;
    }
    bool GetNumColumns(int& columns) const override {
        columns = m_numColumns;
        return true;
    }
    bool SetNumColumns(int columns) override {
        m_numColumns = BoundCount(columns);
        return true;
    }

private:
    // The part of a participating child that has none of its own: its first child's, for a prototype
    // reference.
    static MSizeMove* protoRefPart(ISceneGNode* child);
    // Inlined into the placing loop, which calls it for every cell taken.
    [[gnu::always_inline]] inline void placeInCell(ISceneGNode* child, const UILayoutPart& part,
                                                   SiblingBoundsContext& bounds, const tRect<float>& cell);

    int m_numRows = 2;
    int m_numColumns = 2;
    std::vector<float> m_widths;
    std::vector<float> m_heights;
    // The children that take cells, in child order, with their parts (during a run only).
    std::vector<std::pair<ISceneGNode*, UILayoutPart>> m_cells;
};
