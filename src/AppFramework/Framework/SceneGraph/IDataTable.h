// IDataTable and IDataGridNode: nodes that hold data instead of drawing. A data table keeps a list of
// unsigned 32-bit numbers (property Table, with its Length); a data grid keeps a two-dimensional table of
// text cells (property Grid) with cell access and a random reordering of a range of columns within one row.
// Both store their content in their scene-file records and hand it out as one byte-string property each.
#pragma once

#include <vector>

#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "AppFramework/Utils/Table2d.h"

class MemStorage;

// The grid's byte form: row count, column count (the first row's width), then every cell row by row.
void Table2dToStorage(const Table2d& table, MemStorage& out);
// Reads the byte form into `table`, resized to the sizes read (cells outside them are skipped). Sizes beyond
// what the bytes can hold raise IException before anything is allocated.
void StorageToTable2d(MemStorage& in, Table2d& table);

class IDataTable : public ISceneGNode {
public:
    explicit IDataTable(const char* name = nullptr) : ISceneGNode(name) {}
    IDataTable(const IDataTable& other) = default;
    IDataTable& operator=(const IDataTable&) = delete;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    ISceneGNode* Clone() const override { return new IDataTable(*this); }

    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void Visit(IVisitor& visitor) override;

    // Table (the list form: a signed 32-bit count, then the entries) and Length.
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;

    const std::vector<uint32_t>& GetTable() const { return m_table; }
    // Entries edited in place by scripts (their count never changes through this).
    uint32_t* GetEntries() { return m_table.data(); }
    uint32_t GetHeaderWord() const { return m_header; }

private:
    uint32_t m_header = 1;
    std::vector<uint32_t> m_table;
};

class IDataGridNode : public ISceneGNode {
public:
    // A new grid has one row of one empty cell.
    explicit IDataGridNode(const char* name = nullptr);
    IDataGridNode(const IDataGridNode& other) = default;
    IDataGridNode& operator=(const IDataGridNode&) = delete;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    ISceneGNode* Clone() const override { return new IDataGridNode(*this); }

    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void Visit(IVisitor& visitor) override;

    // Grid (the byte form of Table2dToStorage).
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;

    // Stores the text in a cell inside the grid (the test of Table2d::GetData); nothing otherwise.
    void setData(int row, int column, const QXString<char>& text);
    // Randomly reorders the cells of columns first..last of one row (balanced picks, at least twice as many
    // swaps as columns). A range of fewer than two columns changes nothing.
    void ShuffleColumns(int row, int first, int last);
    // Separated text into and out of the grid, from (row, column) on (Table2d::PasteData and CopyData).
    void pasteData(int row, int column, const QXString<char>& text, const QXString<char>& rowSeparator,
                   const QXString<char>& columnSeparator) {
        m_grid.PasteData(row, column, text, rowSeparator, columnSeparator);
    }
    QXString<char> copyData(int row, int column, int rowCount, int columnCount,
                            const QXString<char>& rowSeparator, const QXString<char>& columnSeparator) const {
        return m_grid.CopyData(row, column, rowCount, columnCount, rowSeparator, columnSeparator);
    }

    Table2d& GetGrid() { return m_grid; }
    const Table2d& GetGrid() const { return m_grid; }

private:
    Table2d m_grid;
};
