/*
 * Places named children around the rim and in the centre of a rectangle that grows when they need
 * more than the content box. OnChildrenChanged must have filled m_parts before RecalcLayout reads
 * them; an empty slot counts as zero size and is skipped. A run first settles the right and bottom
 * sides, then places the corners and edges, and gives the centre what they leave.
 */
#include "AppFramework/UI/Layouts/UILayout_Box.h"

#include <algorithm>

#include "AppFramework/Framework/Mixins/MSizeMove.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "Utils/Text/UniqueString.h"

namespace {

// The order must match enum Place, since the same index picks the name here and the slot in
// m_parts.
const char* const kBoxNames[UILayout_Box::kPlaces] = {"TL", "T", "TR", "L", "C", "R", "BL", "B", "BR"};

float boxWidth(MSizeMove* part) {
    return part != nullptr ? part->GetWidth() : 0.0f;
}

float boxHeight(MSizeMove* part) {
    return part != nullptr ? part->GetHeight() : 0.0f;
}

void boxPlace(MSizeMove* part, const tRect<float>& rect) {
    part->SetLocation(tPoint<float>(UILayout::CentreX(rect), UILayout::CentreY(rect)), false);
    part->SetWorldRect(rect, false);
}

} // namespace

ALayout* UILayout_Box::Clone() const {
    auto* copy = new UILayout_Box(*this);
    // The copied pointers lead to the original group's children, so the clone starts empty and
    // places nothing until its own OnChildrenChanged.
    std::fill(std::begin(copy->m_parts), std::end(copy->m_parts), nullptr);
    return copy;
}

void UILayout_Box::OnChildrenChanged() {
    for (int i = 0; i < kPlaces; ++i) {
        ISceneGNode* child = nullptr;
        if (m_group != nullptr)
            child = m_group->SearchForDescendant(1, UniqueString::Get(kBoxNames[i]));
        m_parts[i] = SizeMoveOf(child);
    }
}

void UILayout_Box::RecalcLayout(float) {
    const tRect<float> box = ContentBox();
    MSizeMove* const* p = m_parts;
    const float wt = boxWidth(p[kTL]) + boxWidth(p[kTR]);
    // Corners alone set the height of the top and bottom bands; the T and B parts do not add to
    // it.
    const float ht = std::max({0.0f, boxHeight(p[kTL]), boxHeight(p[kTR])});
    const float wb = boxWidth(p[kBL]) + boxWidth(p[kBR]);
    const float hb = std::max({0.0f, boxHeight(p[kBL]), boxHeight(p[kBR])});
    float wm = boxWidth(p[kL]) + boxWidth(p[kR]);
    float hc = 0;
    bool widthFixed = false, heightFixed = false;
    if (MSizeMove* centre = p[kC]) {
        const bool ownSize = centre->GetSizeTo() == MSizeMove::kSizeToContent;
        if (ownSize || WidthLocked(*centre)) {
            wm += centre->GetWidth();
            widthFixed = true;
        }
        if (ownSize || HeightLocked(*centre)) {
            hc = std::max(0.0f, centre->GetHeight());
            heightFixed = true;
        }
    }
    // With L 20, R 30 and a fixed centre of 100, the middle needs 150, so r lies 150 from the left
    // even in a box 120 wide. Without a fixed centre it needs 50 and r stays at 120.
    const float wideRight = box.left + std::max({wm, wb, wt});
    const float r = widthFixed ? wideRight : std::max(box.right, wideRight);
    const float tallBottom = box.top + ht + hc + hb;
    const float b = heightFixed ? tallBottom : std::max(box.bottom, tallBottom);
    const float cl = box.left, ct = box.top;

    float xTL = cl, hTL = 0, xTR = r, hTR = 0, hT = 0, xBL = cl, hBL = 0, xBR = r, hBR = 0, hB = 0;
    if (MSizeMove* q = p[kTL]) {
        boxPlace(q, tRect<float>(cl, ct, cl + q->GetWidth(), ct + q->GetHeight()));
        // Sizes are read again after placing, so the top edge starts where the corner now ends.
        xTL = cl + q->GetWidth();
        hTL = q->GetHeight();
    }
    if (MSizeMove* q = p[kTR]) {
        boxPlace(q, tRect<float>(r - q->GetWidth(), ct, r, ct + q->GetHeight()));
        xTR = r - q->GetWidth();
        hTR = q->GetHeight();
    }
    if (MSizeMove* q = p[kT]) {
        boxPlace(q, tRect<float>(xTL, ct, xTR, ct + q->GetHeight()));
        hT = q->GetHeight();
    }
    if (MSizeMove* q = p[kBL]) {
        boxPlace(q, tRect<float>(cl, b - q->GetHeight(), cl + q->GetWidth(), b));
        xBL = cl + q->GetWidth();
        hBL = q->GetHeight();
    }
    if (MSizeMove* q = p[kBR]) {
        boxPlace(q, tRect<float>(r - q->GetWidth(), b - q->GetHeight(), r, b));
        xBR = r - q->GetWidth();
        hBR = q->GetHeight();
    }
    if (MSizeMove* q = p[kB]) {
        boxPlace(q, tRect<float>(xBL, b - q->GetHeight(), xBR, b));
        hB = q->GetHeight();
    }
    float xL = cl, xR = r;
    if (MSizeMove* q = p[kL]) {
        boxPlace(q, tRect<float>(cl, ct + hTL, cl + q->GetWidth(), b - hBL));
        xL = cl + q->GetWidth();
    }
    if (MSizeMove* q = p[kR]) {
        boxPlace(q, tRect<float>(r - q->GetWidth(), ct + hTR, r, b - hBR));
        xR = r - q->GetWidth();
    }
    // A tall T or B could put the bottom above the top; the max gives the centre zero height
    // instead.
    if (MSizeMove* q = p[kC])
        boxPlace(q, tRect<float>(xL, ct + hT, xR, std::max(b - hB, ct + hT)));
    SetUsed(box, r, b);
}
