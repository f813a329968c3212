// UILayout: what the layout algorithms of the widget library share over ALayout: the content box (the layout
// area less the insets, collapsed to its midpoint where the insets overlap), the size-and-move part of a
// child, the stored record of the insets, and the bounds on counts and paddings in records. UILayout_Fixed
// and UILayout_Border, the two algorithms that do not touch the children, live here too; Make builds every
// algorithm and is the maker the widget library registers with ALayout at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <typeinfo>

#include "AppFramework/UI/Api/ALayout.h"

class MSizeMove;
class UILayoutPart;

class UILayout : public ALayout {
public:
    // Node interface id of the size-and-move part.
    static constexpr int32_t kSizeMoveInterface = 17;
    // Files from this format version on carry the insets in a layout's record.
    static constexpr uint32_t kInsetsFromVersion = 0x80008;
    // The largest count a record holds; larger counts (from scripts) are brought down to it.
    static constexpr int kMaxCount = 32767;

    // A new layout of `algo` (0 to 6) with its defaults and `group` as top shape; null for other values.
    static ALayout* Make(LayoutAlgoT algo, MGroup* group);

    // The insets (4 x f32, left, top, right, bottom); read only from files of kInsetsFromVersion on.
    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;

    // The child's size-and-move part, or null.
    static MSizeMove* SizeMoveOf(ISceneGNode* node);
    // The participation rule, handing out the child's size-and-move part on the way (null for a group
    // without one), so that a run asks each child for it once.
    static bool Participates(ISceneGNode* node, MSizeMove*& part);

    // What the participation rule asks of a node apart from its flags: its type, its size-and-move part and
    // whether it is a group. A node's class alone answers these, so a run keeps the answers for the class of
    // the child it asked last and reuses them for the following children of that class (a run's children
    // are mostly of one class). Lives for one run; holds no node.
    class ClassAnswers {
    public:
        // Participates(node, part), the class's answers taken from here when `node` is of the class asked
        // last.
        bool Participates(ISceneGNode* node, MSizeMove*& part);
        // The same, the part called by name when the class is exactly a screen component; inline, in
        // UILayoutPart.h.
        inline bool Participates(ISceneGNode* node, UILayoutPart& part);

    private:
        void ask(ISceneGNode* node);
        const std::type_info* m_class = nullptr;
        std::ptrdiff_t m_partOffset = 0; // from the node to its size-and-move part
        bool m_excluded = false;         // a 3-D shape
        bool m_hasPart = false;
        bool m_isGroup = false;
        bool m_component = false; // exactly a UIScreenComponent
    };
    // Whether the locks cover the width (1 or 3) or the height (2 or 3).
    static bool WidthLocked(const MSizeMove& part);
    static bool HeightLocked(const MSizeMove& part);
    static bool WidthLocked(int locked) { return locked == 1 || locked == 3; }
    static bool HeightLocked(int locked) { return locked == 2 || locked == 3; }
    // Counts above kMaxCount become kMaxCount.
    static int BoundCount(int count) { return count > kMaxCount ? kMaxCount : count; }
    // A padding as a record stores it: WholeOf the padding, its low 16 bits.
    static int16_t PaddingToRecord(float pad);
    // Truncated toward zero, saturated to the 32-bit range; NaN gives 0.
    static int32_t WholeOf(float value);
    // The centre of a rectangle.
    static float CentreX(const tRect<float>& r) { return (r.left + r.right) / 2; }
    static float CentreY(const tRect<float>& r) { return (r.top + r.bottom) / 2; }

protected:
    explicit UILayout(MGroup* group) : ALayout(group) {}
    UILayout(const UILayout&) = default;

    // The layout area less the insets; an axis whose insets overlap collapses to its midpoint.
    tRect<float> ContentBox() const;
    // The number of children of the top shape (0 without one).
    int ChildCount() const;
    // The used rectangle from the content box's left and top and the given right and bottom, widened by
    // the insets.
    void SetUsed(const tRect<float>& content, float right, float bottom);
};

// Values 0 and 1: children stay where they are; the used rectangle is the layout area.
class UILayout_Fixed : public UILayout {
public:
    explicit UILayout_Fixed(MGroup* group) : UILayout(group) {}
    ALayout* Clone() const override { return new UILayout_Fixed(*this); }
    LayoutAlgoT GetTypeId() const override { return 1; }
    void RecalcLayout(float duration) override;
};

// Value 4: children stay where they are; with at least one child the used rectangle is the content box.
class UILayout_Border : public UILayout {
public:
    explicit UILayout_Border(MGroup* group) : UILayout(group) {}
    ALayout* Clone() const override { return new UILayout_Border(*this); }
    LayoutAlgoT GetTypeId() const override { return 4; }
    void RecalcLayout(float duration) override;
};
