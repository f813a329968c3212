/*
 * Arranges children in a table, filled row by row in child order. A run collects the children that
 * have a part into m_cells, settles the table's size, measures the fixed columns and rows, shares
 * the free space among the rest, and then places each child in its cell. A width or height of 0 in
 * m_widths or m_heights marks a column or row as unsized until the sharing step, so measuring must
 * come before it.
 */
#include "AppFramework/UI/Layouts/UILayout_Grid.h"

#include <algorithm>
#include <cmath>

#include "AppFramework/Framework/Mixins/MSizeMove.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "Utils/Storage/Storage.h"

namespace {

constexpr float kGridMoveEpsilon = 0.0001f;

// A rectangle of `width` x `height` aligned in `cell` by the flags; an axis without a flag starts at 0.
// Inlined: it runs for every child the grid places.
[[gnu::always_inline]] inline tRect<float> alignInGridCell(unsigned alignment, const tRect<float>& cell,
                                                           float width, float height) {
    // In a cell from 100 to 200, a width of 40 starts at 100 with 0x1, at 130 with 0x2 and at 160
    // with 0x4. The lowest flag set on an axis wins.
    float left = 0, top = 0;
    if (alignment & 0x1)
        left = cell.left;
    else if (alignment & 0x2)
        left = cell.left + (cell.right - cell.left - width) / 2;
    else if (alignment & 0x4)
        left = cell.right - width;
    if (alignment & 0x8)
        top = cell.top;
    else if (alignment & 0x10)
        top = cell.top + (cell.bottom - cell.top - height) / 2;
    else if (alignment & 0x20)
        top = cell.bottom - height;
    return tRect<float>(left, top, left + width, top + height);
}

} // namespace

MSizeMove* UILayout_Grid::protoRefPart(ISceneGNode* child) {
    // A prototype reference without a part of its own is placed through its first child's part; an
    // empty one gives null.
    if (child->GetType() == tSceneNodeType(NodeClasses::IProtoRef.m_typeID))
        if (MGroup* group = child->GetGroupInterface(); group != nullptr && group->GetNumChildren() > 0)
            return SizeMoveOf(group->GetNthChild(0));
    return nullptr;
}

void UILayout_Grid::RecalcLayout(float) {
    const int n = ChildCount();
    if (n == 0)
        return;
    const std::vector<ISceneGNode*>& children = m_group->GetChildren();
    int participating = 0;
    m_cells.clear();
    ClassAnswers answers;
    for (ISceneGNode* child : children) {
        UILayoutPart part;
        if (!answers.Participates(child, part))
            continue;
        // Counted before the part is known, so a child that gets no cell still adds to the number
        // of rows.
        ++participating;
        if (part.isNull())
            part = UILayoutPart(protoRefPart(child), false);
        if (!part.isNull()) // children without a part take no cell
            m_cells.emplace_back(child, part);
    }

    int nc = BoundCount(m_numColumns), nr = 0;
    if (nc > 0) {
        // A positive column count wins and the stored row count is ignored: 7 participants in 3
        // columns make 3 rows.
        nr = (participating + nc - 1) / nc;
    } else {
        nr = BoundCount(m_numRows);
        if (nc < 0 || nr < 1) {
            m_cells.clear();
            return; // no table: nothing is placed
        }
        // Here all children count, hidden ones too: 7 children in 2 rows make 4 columns.
        nc = (n + nr - 1) / nr;
    }
    const tRect<float> box = ContentBox();
    // Reached when columns are given but no child participates. The used height is that of zero
    // rows, less the one row padding that the normal path also takes off.
    if (nr <= 0) {
        SetUsed(box, box.left, box.top - m_rowPad);
        return;
    }
    m_widths.assign(size_t(nc), 0.0f);
    m_heights.assign(size_t(nr), 0.0f);

    // Measuring: fixed sizes from locked children and children that size themselves.
    SiblingBoundsContext bounds;
    int c = 0, r = 0;
    for (const auto& [child, part] : m_cells) {
        part.RunWorldBoundsTraversal(child, bounds);
        const tRect<float> rect = part.GetFinalizedWorldRect();
        const bool ownSize = part.GetSizeTo() == MSizeMove::kSizeToContent;
        if (r < nr) {
            const MSizeMove::DimsLocked_t locked = part.GetDimensionsLocked();
            // A child that is neither locked on this axis nor sized by its content adds nothing,
            // which leaves its column open for a share of the free space.
            if (WidthLocked(locked) || ownSize)
                m_widths[size_t(c)] = std::max(m_widths[size_t(c)], rect.right - rect.left);
            if (HeightLocked(locked) || ownSize)
                m_heights[size_t(r)] = std::max(m_heights[size_t(r)], rect.bottom - rect.top);
        }
        if (++c == nc) {
            c = 0;
            ++r;
        }
    }

    // Free space: whole units to the unsized columns; the unsized rows share it, the last taking the rest.
    float freeW = box.right - box.left - float(nc - 1) * m_colPad;
    int zeroColumns = 0;
    for (float w : m_widths) {
        if (w != 0)
            freeW -= w;
        else
            ++zeroColumns;
    }
    if (zeroColumns > 0) {
        // With 131 free and two unsized columns each gets 65; the remaining 1 is left unused.
        const float share = float(WholeOf(freeW) / zeroColumns);
        for (float& w : m_widths)
            if (w == 0)
                w = share;
    }
    float freeH = box.bottom - box.top - float(nr - 1) * m_rowPad;
    int zeroRows = 0, lastZero = -1;
    for (int i = 0; i < nr; ++i) {
        if (m_heights[size_t(i)] != 0)
            freeH -= m_heights[size_t(i)];
        else {
            ++zeroRows;
            lastZero = i;
        }
    }
    if (zeroRows > 0) {
        const int share = WholeOf(freeH) / zeroRows;
        for (float& h : m_heights)
            if (h == 0)
                h = float(share);
        // With 100 free and three unsized rows the share is 33, and the last of them becomes 34.
        // Any fraction lost in WholeOf goes there as well.
        m_heights[size_t(lastZero)] += freeH - float(zeroRows) * float(share);
    } else if (!(m_alignment & 0x8)) {
        // With each row already sized and no top flag, the last row absorbs the difference,
        // shrinking if the rows overfill the box.
        m_heights[size_t(nr - 1)] += freeH;
    }

    // Placing: when the children are exhausted the rows still advance.
    size_t next = 0;
    float y = box.top, extentRight = box.left;
    for (r = 0; r < nr; ++r) {
        float x = box.left;
        for (c = 0; c < nc; ++c) {
            if (next < m_cells.size()) {
                const auto& [child, part] = m_cells[next++];
                // A column or row can come out negative when fixed sizes exceed the box, so the
                // cell's own width and height are held at 0 or more.
                placeInCell(child, part, bounds,
                            tRect<float>(x, y, x + std::max(0.0f, m_widths[size_t(c)]),
                                         y + std::max(0.0f, m_heights[size_t(r)])));
            }
            x += m_widths[size_t(c)] + m_colPad;
        }
        // The loop adds padding after the last column too, so one padding comes off again.
        extentRight = std::max(extentRight, x - m_colPad);
        y += m_heights[size_t(r)] + m_rowPad;
    }
    SetUsed(box, extentRight, y - m_rowPad);
    m_cells.clear(); // the capacity stays, no pointers
}

void UILayout_Grid::placeInCell(ISceneGNode* child, const UILayoutPart& part, SiblingBoundsContext& bounds,
                                const tRect<float>& cell) {
    const MSizeMove::SizingOption option = part.GetSizeTo();
    if (option == MSizeMove::kSizeToOwnRect) {
        part.SetLocation(tPoint<float>(CentreX(cell), CentreY(cell)), false);
        // The child is first stretched over the whole cell; after the traversal its rectangle
        // shows the size it really took. A child that ends up 40 wide in a cell from 0 to 100 is
        // then centred at 30 to 70 by 0x2.
        part.SetWorldRect(cell, false);
        part.RunWorldBoundsTraversal(child, bounds);
        tRect<float> now;
        part.GetRect(now);
        const tRect<float> aligned =
            alignInGridCell(m_alignment, cell, now.right - now.left, now.bottom - now.top);
        if (UIScreenComponent::RectsDiffer(aligned, now)) {
            part.SetLocation(tPoint<float>(CentreX(aligned), CentreY(aligned)), false);
            part.SetWorldRect(aligned, false);
        }
    } else if (option == MSizeMove::kSizeToContent) {
        part.RunWorldBoundsTraversal(child, bounds);
        tRect<float> now;
        part.GetRect(now);
        tRect<float> target = cell;
        if (!(m_alignment & 0x7)) {
            // Without a horizontal flag the target starts at 0, as in alignInGridCell: a cell from
            // 100 to 200 becomes 0 to 100. The right side must change first because it needs the
            // old left.
            target.right -= target.left;
            target.left = 0;
        }
        if (!(m_alignment & 0x38)) {
            target.bottom -= target.top;
            target.top = 0;
        }
        // A child that sizes itself is moved centre to centre, so which flag is set on an axis
        // makes no difference, just whether one is.
        const float dx = CentreX(target) - CentreX(now), dy = CentreY(target) - CentreY(now);
        if (std::fabs(dx) > kGridMoveEpsilon || std::fabs(dy) > kGridMoveEpsilon)
            part.SetLocationRel(dx, dy, false);
    }
}

void UILayout_Grid::Write(Storage& out) {
    UILayout::Write(out);
    // Rows come before columns and the flags come last; Read depends on this order, which differs
    // from the flow layout's record.
    out << int16_t(m_numRows) << int16_t(m_numColumns) << PaddingToRecord(m_rowPad)
        << PaddingToRecord(m_colPad) << uint8_t(m_alignment & 0xFF);
}

void UILayout_Grid::Read(FileBase* file, Storage& in) {
    UILayout::Read(file, in);
    int16_t rows = 0, columns = 0, rowPad = 0, colPad = 0;
    uint8_t flags = 0;
    in >> rows >> columns >> rowPad >> colPad >> flags;
    // Counts are taken as stored, even zero or negative; RecalcLayout decides whether they make a
    // table.
    m_numRows = rows;
    m_numColumns = columns;
    SetPadding(rowPad, colPad);
    SetAlignmentFlags(flags);
}
