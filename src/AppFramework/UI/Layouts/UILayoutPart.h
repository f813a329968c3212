// UILayoutPart: a child's size-and-move part as the layout algorithms call it. When the child's class is
// exactly UIScreenComponent (what a layout frame mostly holds) its operations are called by name, so that
// the getters and the quick returns of SetLocation and SetWorldRect are inlined into the layout's loop; a
// child of any other class, derived ones included, is called through the interface. Either way the same
// implementation runs, with the same calls in the same order. Included by the layouts' sources only.
#pragma once

#include <type_traits>

#include "AppFramework/Framework/Mixins/MSizeMove.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/UI/Layouts/UILayout.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"

class UILayoutPart {
public:
    UILayoutPart() = default;
    // `direct` only when the node the part belongs to is exactly a UIScreenComponent.
    UILayoutPart(MSizeMove* part, bool direct) : m_part(part), m_direct(direct && part != nullptr) {}

    MSizeMove* get() const { return m_part; }
    bool isNull() const { return m_part == nullptr; }

    tRect<float> GetFinalizedWorldRect() const {
        return m_direct ? component()->UIScreenComponent::GetFinalizedWorldRect()
                        : m_part->GetFinalizedWorldRect();
    }
    void GetRect(tRect<float>& out) const {
        if (m_direct)
            component()->UIScreenComponent::GetRect(out);
        else
            m_part->GetRect(out);
    }
    MSizeMove::SizingOption GetSizeTo() const {
        return m_direct ? component()->UIScreenComponent::GetSizeTo() : m_part->GetSizeTo();
    }
    MSizeMove::DimsLocked_t GetDimensionsLocked() const {
        return m_direct ? component()->UIScreenComponent::GetDimensionsLocked()
                        : m_part->GetDimensionsLocked();
    }
    void SetLocation(const tPoint<float>& location, bool flag) const {
        if (m_direct)
            component()->UIScreenComponent::SetLocation(location, flag);
        else
            m_part->SetLocation(location, flag);
    }
    void SetLocationRel(float dx, float dy, bool flag) const { m_part->SetLocationRel(dx, dy, flag); }
    bool SetWorldRect(const tRect<float>& rect, bool flag) const {
        return m_direct ? component()->UIScreenComponent::SetWorldRect(rect, flag)
                        : m_part->SetWorldRect(rect, flag);
    }

    // child->RunWorldBoundsTraversal(shared) for the child the part belongs to. A screen component whose
    // bounds are known to be up to date answers inline: when it may take the shared context and keeps its
    // bounds under it (MGroup::KeepsBoundsUnder: shown or input-enabled, and the group's own-field half,
    // bounds unchanged since its last pass under the same transform), the call would only reach the class's
    // empty CheckChildrenBoundsUpdated.
    void RunWorldBoundsTraversal(ISceneGNode* child, SiblingBoundsContext& shared) const {
        if (m_direct) {
            const UIScreenComponent* c = component();
            if (shared.SharedBy(c, c->GetParent(), ISceneGNode::SceneChangeCount()) &&
                (c->GetFlags() & (ISceneGNode::kVisible | ISceneGNode::kInputEnabled)) != 0 &&
                c->BoundsKeptSinceLastPassUnder(shared.Transform()))
                return;
        }
        child->RunWorldBoundsTraversal(shared);
    }

private:
    // What the inline answer above takes from the classes: a screen component is no file base and keeps
    // MGroup's bounds rule with the base's needs and children check (an override of any of them breaks the
    // build here, not the answer).
    static_assert(std::is_same_v<decltype(&UIScreenComponent::KeepsBoundsUnder),
                                 bool (MGroup::*)(const ITransform2d&) const>);
    static_assert(
        std::is_same_v<decltype(&UIScreenComponent::NeedsBoundsTraversal), bool (ISceneGNode::*)() const>);
    static_assert(
        std::is_same_v<decltype(&UIScreenComponent::IsStillDirtying), bool (ISceneGNode::*)() const>);
    static_assert(std::is_same_v<decltype(&UIScreenComponent::IsFileBase), bool (ISceneGNode::*)() const>);
    static_assert(
        std::is_same_v<decltype(&UIScreenComponent::CheckChildrenBoundsUpdated), void (ISceneGNode::*)()>);

    // Only when direct, so never null: no null test in the conversion.
    UIScreenComponent* component() const { return &static_cast<UIScreenComponent&>(*m_part); }

    MSizeMove* m_part = nullptr;
    bool m_direct = false;
};

// The participation rule as ClassAnswers::Participates(node, MSizeMove*&) applies it, inline in the
// layouts' loops; a class not asked before is asked out of line.
bool UILayout::ClassAnswers::Participates(ISceneGNode* node, UILayoutPart& part) {
    part = UILayoutPart();
    if (node == nullptr || (!node->IsVisible() && !node->IsInputEnabled()))
        return false;
    if (&typeid(*node) != m_class)
        ask(node);
    if (m_excluded)
        return false;
    if (m_hasPart)
        part = UILayoutPart(reinterpret_cast<MSizeMove*>(reinterpret_cast<char*>(node) + m_partOffset),
                            m_component);
    return m_hasPart || m_isGroup;
}
