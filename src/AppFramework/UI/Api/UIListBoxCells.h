// UIListBoxCells: the cells of a list box as the scene-editing commands use them: placing a node into a cell
// and finding the cell that holds a node. The list box widget implements it.
#pragma once

class ISceneGNode;

class UIListBoxCells {
public:
    virtual ~UIListBoxCells();
    // Puts `node` into the cell; false when the list box refuses it.
    virtual bool SetCell(int row, int column, ISceneGNode* node) = 0;
    // The cell holding `node`; false (row and column -1) when none does.
    virtual bool FindCell(ISceneGNode* node, int& row, int& column) const = 0;
};
