// UILayout_Flow (value 2): children in child order fill rows that wrap at the content width; each row is
// aligned left, centred or right and the block of rows top, centred or bottom. A child sized by its rectangle
// is moved and sized to its place, one that sizes itself is only moved, one sized to its actor stays where it
// is (its width still counts). With left or top alignment the used rectangle hugs the rows on that axis.
// The item list and the per-row tables keep their capacity between runs (the items, not their pointers), so
// that a run allocates nothing once they have grown to the number of children.
#pragma once

#include <vector>

#include "AppFramework/UI/Layouts/UILayout.h"
#include "AppFramework/UI/Layouts/UILayoutPart.h"

class UILayout_Flow : public UILayout {
public:
    explicit UILayout_Flow(MGroup* group) : UILayout(group) {}
    ALayout* Clone() const override { return new UILayout_Flow(*this); }
    LayoutAlgoT GetTypeId() const override { return 2; }
    void RecalcLayout(float duration) override;
    // Insets, the low byte of the alignment flags, row padding and column padding as i16.
    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;

private:
    struct Item {
        ISceneGNode* node;
        UILayoutPart part; // null for a group
        float width;
        float height;
    };
    struct Row {
        int count;
        float width;
        float height;
    };
    void placeRow(const Row& row, size_t& item, float y, float& extent, const tRect<float>& box);

    std::vector<Item> m_items;
    std::vector<Row> m_rows;
};
