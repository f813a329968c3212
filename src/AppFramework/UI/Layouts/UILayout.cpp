/*
 * Turns a layout area and four insets into the box that children are placed in, and the result of
 * a run back into an outer rectangle. A run takes m_layoutArea, usually through ContentBox, and
 * leaves its answer in m_contentExtent, directly or through SetUsed. The participation rule
 * decides which children a run counts, and ClassAnswers saves repeating its interface queries for
 * neighbours of one class.
 */
#include "AppFramework/UI/Layouts/UILayout.h"

#include <algorithm>
#include <cmath>

#include "AppFramework/Framework/Mixins/MSizeMove.h"
#include "AppFramework/Framework/Properties/IProperty.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/UI/Layouts/UILayoutPart.h"
#include "AppFramework/UI/Layouts/UILayout_Box.h"
#include "AppFramework/UI/Layouts/UILayout_Flow.h"
#include "AppFramework/UI/Layouts/UILayout_Grid.h"
#include "AppFramework/UI/Layouts/UILayout_Tiler.h"
#include "Utils/Storage/Storage.h"

bool ALayout::DoesNodeParticipantInLayout(ISceneGNode* node) {
    MSizeMove* part = nullptr;
    return UILayout::Participates(node, part);
}

bool UILayout::Participates(ISceneGNode* node, MSizeMove*& part) {
    part = nullptr;
    if (node == nullptr || (!node->IsVisible() && !node->IsInputEnabled()))
        return false;
    if (node->GetType() == tSceneNodeType(NodeClasses::IShape3d.m_typeID))
        return false;
    // A prototype reference is a group, so the group test covers it whatever its first child offers.
    part = SizeMoveOf(node);
    return part != nullptr || node->GetGroupInterface() != nullptr;
}

bool UILayout::ClassAnswers::Participates(ISceneGNode* node, MSizeMove*& part) {
    UILayoutPart found;
    // Passing a UILayoutPart selects the inline overload, so this does not call itself and both
    // forms share one cached answer.
    const bool participates = Participates(node, found);
    part = found.get();
    return participates;
}

void UILayout::ClassAnswers::ask(ISceneGNode* node) {
    m_class = &typeid(*node);
    m_component = *m_class == typeid(UIScreenComponent);
    m_excluded = node->GetType() == tSceneNodeType(NodeClasses::IShape3d.m_typeID);
    MSizeMove* part = SizeMoveOf(node);
    m_hasPart = part != nullptr;
    // The distance is the same in all objects of one exact class, so a later node of that class
    // finds its part by adding it to its own address.
    m_partOffset = m_hasPart ? reinterpret_cast<char*>(part) - reinterpret_cast<char*>(node) : 0;
    m_isGroup = node->GetGroupInterface() != nullptr;
}

ALayout* UILayout::Make(LayoutAlgoT algo, MGroup* group) {
    switch (algo) {
    case 0:
    case 1:
        return new UILayout_Fixed(group);
    case 2:
        return new UILayout_Flow(group);
    case 3:
        return new UILayout_Tiler(group);
    case 4:
        return new UILayout_Border(group);
    case 5:
        return new UILayout_Grid(group);
    case 6:
        return new UILayout_Box(group);
    default:
        return nullptr;
    }
}

void UILayout::Write(Storage& out) {
    out << m_insets.left << m_insets.top << m_insets.right << m_insets.bottom;
}

void UILayout::Read(FileBase* file, Storage& in) {
    // An older record has no insets to consume, so the stream stays put for the derived layout's
    // fields and the current insets remain.
    if (NodeProps::formatVersionOf(file) >= kInsetsFromVersion)
        in >> m_insets.left >> m_insets.top >> m_insets.right >> m_insets.bottom;
}

MSizeMove* UILayout::SizeMoveOf(ISceneGNode* node) {
    void* part = nullptr;
    if (node == nullptr || node->GetInterface(kSizeMoveInterface, &part) != 0)
        return nullptr;
    return static_cast<MSizeMove*>(part);
}

bool UILayout::WidthLocked(const MSizeMove& part) {
    return WidthLocked(part.GetDimensionsLocked());
}

bool UILayout::HeightLocked(const MSizeMove& part) {
    return HeightLocked(part.GetDimensionsLocked());
}

int32_t UILayout::WholeOf(float value) {
    if (std::isnan(value))
        return 0;
    // The clamp runs in double because float cannot hold INT32_MAX exactly; it would round up to a
    // value the cast cannot represent.
    return static_cast<int32_t>(std::clamp(std::trunc(double(value)), double(INT32_MIN), double(INT32_MAX)));
}

int16_t UILayout::PaddingToRecord(float pad) {
    // A padding of 70000 is stored as 4464, and -3.7 as -3.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(WholeOf(pad))));
}

tRect<float> UILayout::ContentBox() const {
    const tRect<float>& a = m_layoutArea;
    const float w = a.right - a.left, h = a.bottom - a.top;
    // For an area from 0 to 100 with insets 150 and 20, the left inset is cut to 100; left 100 and
    // right 80 then collapse to 90.
    tRect<float> c(a.left + std::min(m_insets.left, w), a.top + std::min(m_insets.top, h),
                   a.right - std::min(m_insets.right, w), a.bottom - std::min(m_insets.bottom, h));
    if (c.right < c.left)
        c.left = c.right = (c.left + c.right) / 2;
    if (c.bottom < c.top)
        c.top = c.bottom = (c.top + c.bottom) / 2;
    return c;
}

int UILayout::ChildCount() const {
    return m_group != nullptr ? m_group->GetNumChildren() : 0;
}

void UILayout::SetUsed(const tRect<float>& content, float right, float bottom) {
    m_contentExtent = tRect<float>(content.left - m_insets.left, content.top - m_insets.top,
                                   right + m_insets.right, bottom + m_insets.bottom);
}

void UILayout_Fixed::RecalcLayout(float) {
    m_contentExtent = m_layoutArea;
}

void UILayout_Border::RecalcLayout(float) {
    // Without children the extent keeps the value it had before the run.
    if (ChildCount() > 0)
        m_contentExtent = ContentBox();
}
