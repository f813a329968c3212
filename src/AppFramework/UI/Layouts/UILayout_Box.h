// UILayout_Box (value 6): up to nine children found by name ("TL", "T", "TR", "L", "C", "R", "BL", "B",
// "BR") placed around the edges and in the centre of the content box, hidden or not. The corners and a centre
// of fixed size decide the box's size; the edges stretch between the corners and the centre fills the rest.
// The nine size-and-move parts are the only pointers a layout keeps between runs: OnChildrenChanged finds
// them again, and the frame calls it before every run.
#pragma once

#include "AppFramework/UI/Layouts/UILayout.h"

class UILayout_Box : public UILayout {
public:
    enum Place { kTL, kT, kTR, kL, kC, kR, kBL, kB, kBR, kPlaces };

    explicit UILayout_Box(MGroup* group) : UILayout(group) {}
    ALayout* Clone() const override;
    LayoutAlgoT GetTypeId() const override { return 6; }
    void RecalcLayout(float duration) override;
    void OnChildrenChanged() override;
    MSizeMove* GetPlaced(Place place) const { return m_parts[place]; }

private:
    MSizeMove* m_parts[kPlaces] = {};
};
