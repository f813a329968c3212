// ALayout: a layout algorithm that arranges the children of a group inside a layout area (fixed, flow,
// tiler, border, grid, box). The scene graph's layout frame owns one; the widget library registers the
// maker of the real algorithms at start-up (RegisterMaker), and without one Create makes nothing. The base
// holds what every algorithm carries for the frame: insets, layout area, group, content extent, padding and
// alignment flags. Children are placed through their size-and-move part (node interface 17) or, for plain
// groups, through the group location; an algorithm keeps no pointers to them between runs.
#pragma once

#include <cstdint>

#include "AppFramework/Utils/tRect.h"

class FileBase;
class ISceneGNode;
class MGroup;
class Storage;

class ALayout {
public:
    // 0 and 1 fixed, 2 flow, 3 tiler, 4 border, 5 grid, 6 box; anything else makes nothing.
    using LayoutAlgoT = int32_t;
    using Maker = ALayout* (*)(LayoutAlgoT algo, MGroup* group);

    virtual ~ALayout() = default;

    // A new algorithm from the registered maker; null for a value outside 0..6 or without a maker.
    static ALayout* Create(LayoutAlgoT algo, MGroup* group = nullptr);
    // Installs the maker (null: none); returns the previous one.
    static Maker RegisterMaker(Maker maker);

    virtual ALayout* Clone() const = 0;
    // The value that makes the same algorithm again (fixed 1, flow 2, tiler 3, border 4, grid 5, box 6).
    virtual LayoutAlgoT GetTypeId() const = 0;
    // Places the group's children in the layout area and records the content extent.
    virtual void RecalcLayout(float duration) = 0;
    virtual void OnChildrenChanged() {}
    virtual void Write(Storage&) {}
    virtual void Read(FileBase*, Storage&) {}
    virtual void Dump(int) {}
    virtual bool Validate() { return true; }

    // Whether a child takes part in a layout: visible or input-enabled, not a 3-D shape, and with a
    // size-and-move part or a group part. Defined by the widget library, which holds the algorithms.
    static bool DoesNodeParticipantInLayout(ISceneGNode* node);

    // Stores the group and re-reads its children.
    virtual void SetTopShape(MGroup* group) {
        m_group = group;
        OnChildrenChanged();
    }
    MGroup* GetTopShape() const { return m_group; }
    virtual void SetLayoutArea(const tRect<float>& area) { m_layoutArea = area; }
    const tRect<float>& GetLayoutArea() const { return m_layoutArea; }
    // Insets as left, top, right, bottom; the four-value form goes through the rectangle form.
    void SetInserts(float left, float top, float right, float bottom) {
        SetInserts(tRect<float>(left, top, right, bottom));
    }
    virtual void SetInserts(const tRect<float>& insets) { m_insets = insets; }
    const tRect<float>& GetInsets() const { return m_insets; }
    void SetPadding(float row, float col) {
        m_rowPad = row;
        m_colPad = col;
    }
    float GetRowPad() const { return m_rowPad; }
    float GetColPad() const { return m_colPad; }
    void SetAlignmentFlags(unsigned flags) { m_alignment = flags; }
    unsigned GetAlignmentFlags() const { return m_alignment; }
    // The used rectangle of the last run: the area the arrangement occupies, widened by the insets.
    const tRect<float>& GetContentExtent() const { return m_contentExtent; }

    // Row and column counts of the tiler (maximum rows) and the grid; false for other algorithms, whose
    // counts the frame passes on.
    virtual bool GetNumRows(int&) const { return false; }
    virtual bool SetNumRows(int) { return false; }
    virtual bool GetNumColumns(int&) const { return false; }
    virtual bool SetNumColumns(int) { return false; }

protected:
    explicit ALayout(MGroup* group = nullptr) : m_group(group) {}
    ALayout(const ALayout&) = default;

    tRect<float> m_insets;
    tRect<float> m_layoutArea;
    MGroup* m_group = nullptr;
    tRect<float> m_contentExtent;
    float m_rowPad = 0.0f;
    float m_colPad = 0.0f;
    unsigned m_alignment = 9;
};
