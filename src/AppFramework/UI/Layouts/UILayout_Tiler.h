// UILayout_Tiler (value 3): equal cells filled row by row. The column count comes from the number of children
// and the maximum row count; every participating child with a size-and-move part takes the next cell whole
// (a locked size stays and is centred in it); hidden, input-disabled children count but take no cell, and so
// do plain groups.
#pragma once

#include "AppFramework/UI/Layouts/UILayout.h"

class UILayout_Tiler : public UILayout {
public:
    explicit UILayout_Tiler(MGroup* group) : UILayout(group) { SetPadding(2, 2); }
    ALayout* Clone() const override { return new UILayout_Tiler(*this); }
    LayoutAlgoT GetTypeId() const override { return 3; }
    void RecalcLayout(float duration) override;
    // Insets, then maximum rows, row padding and column padding as i16.
    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;

    // Values below 1 become 1, above kMaxCount kMaxCount.
    void SetMaxRows(int rows) { m_maxRows = BoundCount(rows < 1 ? 1 : rows); }
    int GetMaxRows() const { return m_maxRows; }
    bool GetNumRows(int& rows) const override {
        rows = m_maxRows;
        return true;
    }
    bool SetNumRows(int rows) override {
        SetMaxRows(rows);
        return true;
    }

private:
    int m_maxRows = 10;
};
