/*
 * Lays a group's children out in equal cells and stores the grid settings in a record.
 * RecalcLayout derives columns, rows and cell size from the child count and the content box, then
 * pulls one participating child per cell until cells or children run out. The rectangle it reports
 * through SetUsed covers only the cells really taken.
 */
#include "AppFramework/UI/Layouts/UILayout_Tiler.h"

#include <algorithm>
#include <cmath>

#include "AppFramework/Framework/Mixins/MSizeMove.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/UI/Layouts/UILayoutPart.h"
#include "Utils/Storage/Storage.h"

void UILayout_Tiler::RecalcLayout(float) {
    const int n = ChildCount();
    if (n == 0)
        return;
    const tRect<float> box = ContentBox();
    const int m = std::max(1, m_maxRows);
    const int columns = (n - 1) / m + 1;
    // Both divisions round up. With 25 children and at most 10 rows, columns is 24 / 10 + 1 = 3
    // and rows is 8 + 1 = 9, since 3 * 8 leaves one child over.
    const int rows = n / columns + (columns * (n / columns) < n ? 1 : 0);
    const float cw = std::trunc((box.right - box.left - float(columns - 1) * m_colPad) / float(columns));
    const float ch = std::trunc((box.bottom - box.top - float(rows - 1) * m_rowPad) / float(rows));

    const std::vector<ISceneGNode*>& children = m_group->GetChildren();
    size_t next = 0;
    ClassAnswers answers;
    // The next participating child with a size-and-move part; null when the children are exhausted.
    auto takeNext = [&]() -> UILayoutPart {
        while (next < children.size()) {
            UILayoutPart part;
            if (answers.Participates(children[next++], part) && !part.isNull())
                return part;
        }
        return UILayoutPart();
    };

    float extentX = box.left, extentY = box.top;
    bool exhausted = false;
    for (int r = 0; r < rows && !exhausted; ++r) {
        float x = box.left;
        const float y = extentY;
        for (int c = 0; c < columns; ++c) {
            const UILayoutPart part = takeNext();
            if (part.isNull()) {
                exhausted = true;
                break;
            }
            const tRect<float> cell(x, y, x + cw, y + ch);
            // The centre is set before the rectangle, so a part that keeps its own size still ends
            // up in the middle of the cell.
            part.SetLocation(tPoint<float>((x + x + cw) / 2, (y + y + ch) / 2), false);
            part.SetWorldRect(cell, false);
            // The extent includes the padding after the cell, even for the last column and row.
            extentX = std::max(extentX, x + cw + m_colPad);
            extentY = std::max(extentY, y + ch + m_rowPad);
            x += cw + m_colPad;
        }
    }
    SetUsed(box, extentX, extentY);
}

void UILayout_Tiler::Write(Storage& out) {
    UILayout::Write(out);
    out << int16_t(m_maxRows) << PaddingToRecord(m_rowPad) << PaddingToRecord(m_colPad);
}

void UILayout_Tiler::Read(FileBase* file, Storage& in) {
    UILayout::Read(file, in);
    int16_t rows = 0, rowPad = 0, colPad = 0;
    in >> rows >> rowPad >> colPad;
    SetMaxRows(rows);
    SetPadding(rowPad, colPad);
}
