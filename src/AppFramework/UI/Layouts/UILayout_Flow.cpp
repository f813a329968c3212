/*
 * Lays children out in wrapped rows in two passes. The first measures participating children into
 * m_items and cuts them into m_rows; the second walks the rows with one running item index and
 * hands each to placeRow, which positions the children and widens the used extent. Measuring has
 * to finish first, because vertical alignment needs the height of all rows and horizontal
 * alignment the full width of a row.
 */
#include "AppFramework/UI/Layouts/UILayout_Flow.h"

#include <algorithm>
#include <cmath>

#include "AppFramework/Framework/Mixins/MSizeMove.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "Utils/Storage/Storage.h"

namespace {

constexpr float kFlowMoveEpsilon = 0.0001f;

} // namespace

void UILayout_Flow::RecalcLayout(float) {
    if (ChildCount() == 0)
        return;
    const tRect<float> box = ContentBox();
    const float aw = box.right - box.left, ah = box.bottom - box.top;
    m_items.clear();
    m_rows.clear();

    // Measuring: rows wrap where the next item no longer fits, unless the row is still empty.
    float remaining = aw, rowTop = box.top, rowBottom = box.top;
    Row row{0, 0, 0};
    SiblingBoundsContext bounds;
    ClassAnswers answers;
    for (ISceneGNode* child : m_group->GetChildren()) {
        UILayoutPart part;
        if (!answers.Participates(child, part))
            continue;
        // Bounds are brought up to date before the size is read from them.
        part.RunWorldBoundsTraversal(child, bounds);
        float w = 0, h = 0;
        if (!part.isNull()) {
            const tRect<float> r = part.GetFinalizedWorldRect();
            w = r.right - r.left;
            h = r.bottom - r.top;
        } else {
            const tRect<float> r = child->GetGroupInterface()->GetLocalBoundingVolume();
            w = r.right - r.left;
            h = r.bottom - r.top;
            // An empty group takes no place and adds no column padding.
            if (w == 0 && h == 0)
                continue;
        }
        m_items.push_back(Item{child, part, w, h});
        // In a width of 100 with padding 10, items of 40, 40 and 30 leave 50, then 0, so the third
        // wraps. An exact fit stays in the row, and an item wider than the box gets a row of its
        // own.
        if (remaining - w < 0 && row.count > 0) {
            row.height = rowBottom - rowTop;
            m_rows.push_back(row);
            row = Row{0, 0, 0};
            rowTop = rowBottom + m_rowPad;
            remaining = aw;
        }
        ++row.count;
        rowBottom = std::max(rowBottom, rowTop + h);
        remaining -= w + m_colPad;
        row.width += w;
    }
    if (m_items.empty())
        return;
    row.height = rowBottom - rowTop;
    m_rows.push_back(row);

    // Rows 60 high in a box of 100 leave 40 to spare: centring starts them 20 down, bottom
    // alignment 40. Rows that overfill the box start at its top.
    const float spare = std::max(0.0f, ah - (rowBottom - box.top));
    float y = box.top;
    if (m_alignment & 0x10)
        y = box.top + spare / 2;
    else if (m_alignment & 0x20)
        y = box.top + spare;

    float extent = box.left;
    size_t item = 0;
    for (const Row& r : m_rows) {
        placeRow(r, item, y, extent, box);
        y += r.height + m_rowPad;
    }
    SetUsed(box, (m_alignment & 0x1) ? extent : box.right, (m_alignment & 0x8) ? rowBottom : box.bottom);
    m_items.clear(); // the capacity stays, no pointers
}

void UILayout_Flow::placeRow(const Row& row, size_t& item, float y, float& extent, const tRect<float>& box) {
    // The row width holds the items without padding, so the gaps are added here. Items of 40 and
    // 30 with padding 10 in a width of 100 start at 20 when right-aligned, the default without a
    // flag, and at 10 when centred.
    const float gaps = float(row.count - 1) * m_colPad;
    float x = box.right - row.width - gaps;
    if (m_alignment & 0x1)
        x = box.left;
    else if (m_alignment & 0x2)
        x = box.left + (box.right - box.left - row.width - gaps) / 2;
    for (int i = 0; i < row.count && item < m_items.size(); ++i, ++item) {
        const Item& it = m_items[item];
        float width = 0;
        if (!it.part.isNull()) {
            tRect<float> now;
            it.part.GetRect(now);
            width = now.right - now.left;
            const tRect<float> target(x, y, x + width, y + (now.bottom - now.top));
            const MSizeMove::SizingOption option = it.part.GetSizeTo();
            if (option == MSizeMove::kSizeToOwnRect) {
                it.part.SetLocation(tPoint<float>(CentreX(target), CentreY(target)), false);
                it.part.SetWorldRect(target, false);
            } else if (option == MSizeMove::kSizeToContent) {
                const float dx = CentreX(target) - CentreX(now), dy = CentreY(target) - CentreY(now);
                // Tiny differences are ignored, so a child already in place is not moved again.
                if (std::fabs(dx) > kFlowMoveEpsilon || std::fabs(dy) > kFlowMoveEpsilon)
                    it.part.SetLocationRel(dx, dy, false);
            }
        } else {
            MGroup* group = it.node->GetGroupInterface();
            const tRect<float> volume = group->GetLocalBoundingVolume();
            const tPoint<float> at = group->GetGLocation();
            // Taking the volume relative to the group's location gives the offset to undo when
            // setting it. A group at 50 spanning 40 to 80 has local centre 10; a target of 0 to 40
            // has centre 20, so its new location is 10.
            const tRect<float> local(volume.left - at.x, volume.top - at.y, volume.right - at.x,
                                     volume.bottom - at.y);
            width = local.right - local.left;
            const tRect<float> target(x, y, x + width, y + (local.bottom - local.top));
            group->SetGLocation(CentreX(target) - CentreX(local), CentreY(target) - CentreY(local));
        }
        extent = std::max(extent, x + width);
        x += width + m_colPad;
    }
}

void UILayout_Flow::Write(Storage& out) {
    UILayout::Write(out);
    out << uint8_t(m_alignment & 0xFF) << PaddingToRecord(m_rowPad) << PaddingToRecord(m_colPad);
}

void UILayout_Flow::Read(FileBase* file, Storage& in) {
    UILayout::Read(file, in);
    uint8_t flags = 0;
    int16_t rowPad = 0, colPad = 0;
    in >> flags >> rowPad >> colPad;
    // Fields must be read in the order Write stores them; paddings come back as whole numbers.
    SetAlignmentFlags(flags);
    SetPadding(rowPad, colPad);
}
