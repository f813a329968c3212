// AVisualRect: the visual node that owns a rectangle (in its parent's coordinates). It implements the
// rectangle half of the size-and-move interface (location, size, rectangle, insets, locks, sizing to an
// enclosing actor) and the bounds machinery every rectangular visual shares: the finalized rectangle (the
// rectangle less its insets), its bounds under the world transform, the canvas rectangle, the merge into the
// frame's bounds, the dirty-rectangle hand-off and the box hit test. Usable on its own as an invisible
// rectangle; shapes, images and text derive from it.
#pragma once

#include <algorithm>
#include <vector>

#include "AppFramework/Framework/Visuals/AVisual.h"
#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"

class AVisualRect : public AVisual {
public:
    explicit AVisualRect(const char* name = nullptr);
    AVisualRect(const AVisualRect& other) = default;
    AVisualRect& operator=(const AVisualRect& other);

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new AVisualRect()); }
    ISceneGNode* Clone() const override { return new AVisualRect(*this); }

    // Size-and-move: the rectangle half.
    void GetLocation(tPoint<float>& out) const override;
    void SetLocation(const tPoint<float>& p, bool ignoreLocks) override;
    float GetWidth() override { return m_rect.right - m_rect.left; }
    float GetHeight() override { return m_rect.bottom - m_rect.top; }
    void SetSize(float w, float h, bool ignoreLocks) override;
    void GetRect(tRect<float>& out) override { out = m_rect; }
    using MSizeMove::GetRect;
    // False (nothing reported) for a rectangle with right < left or bottom < top, or equal to the current
    // one; the locks shape the rectangle unless `ignoreLocks`.
    bool SetWorldRect(const tRect<float>& rect, bool ignoreLocks) override;
    tRect<float> GetFinalizedWorldRect() override { return m_finalizedRect; }
    tRect<float> GetInsets() const override { return m_insets; }
    void SetInsets(const tRect<float>& insets) override;
    bool SizeRectToActor(ISceneGNode* actor) override;
    virtual void GetPivotPt(tPoint<float>& out) const { GetLocation(out); }
    virtual bool DoesSnapToPixel() const { return false; }
    // Recomputes the finalized rectangle; true (and "FinalizedWorldRect" added to `changed`) when it moved.
    virtual bool updateFinalizedWorldRect(std::vector<const _data_member_info*>& changed);
    virtual void calcLocalBounds(const ITransform2d& xform);
    // Stores a rectangle that follows the node's own geometry, without locks; the caller reports `changed`.
    bool onUpdateRect(const tRect<float>& rect, std::vector<const _data_member_info*>& changed);

    const tRect<float>& GetLocalBounds() const { return m_localBounds; }
    const ITransform2d& GetBoundsXform() const { return m_boundsXform; }

    // Node base overrides.
    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    bool WorldBoundsTraversal(IWorldBoundsTraversalContext& ctx) override;
    bool BoundsSizesToParent() override { return GetSizeTo() == kSizeToActor; }
    void WorldToCanvasTraversal(IWorldToCanvasTraversalContext& ctx) override;
    bool HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) override;
    void Visit(IVisitor&) override {}
    void mergeToBoundsContext(IWorldBoundsTraversalContext& ctx) override;
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;

protected:
    // Steps 2-5 of the bounds merge: the canvas rectangle `canvas` and the float bounds `world` go into the
    // context unless the node is hidden and disabled; the float bounds only for a bounds contributor.
    void mergeRects(IWorldBoundsTraversalContext& ctx, const tRect<float>& world, const tRect<int>& canvas);

    tRect<float> m_rect{-50.0f, -50.0f, 50.0f, 50.0f};
    tRect<float> m_finalizedRect{-50.0f, -50.0f, 50.0f, 50.0f};
    tRect<float> m_localBounds{-50.0f, -50.0f, 50.0f, 50.0f};
    tRect<float> m_insets;
    ITransform2d m_boundsXform;
};

// The finalized rectangle of `rect` under `insets`: each inset clamped to at most the width or height, and
// crossed sides meeting at their mean.
tRect<float> InsetRect(const tRect<float>& rect, const tRect<float>& insets);
// Grows `into` to hold `r`; a rectangle with right < left, bottom < top, or no width and no height counts
// as empty (skipped, or replaced).
// Inline: the bounds pass calls them for every node.
inline void UniteBounds(tRect<float>& into, const tRect<float>& r) {
    if (r.right < r.left || r.bottom < r.top || (r.right == r.left && r.bottom == r.top))
        return;
    if (into.right < into.left || into.bottom < into.top || (into.right == into.left && into.bottom == into.top)) {
        into = r;
        return;
    }
    into = tRect<float>(std::min(into.left, r.left), std::min(into.top, r.top), std::max(into.right, r.right),
                        std::max(into.bottom, r.bottom));
}
inline void UniteBounds(tRect<int>& into, const tRect<int>& r) {
    if (r.right < r.left || r.bottom < r.top || (r.right == r.left && r.bottom == r.top))
        return;
    if (into.right < into.left || into.bottom < into.top || (into.right == into.left && into.bottom == into.top)) {
        into = r;
        return;
    }
    into = tRect<int>(std::min(into.left, r.left), std::min(into.top, r.top), std::max(into.right, r.right),
                      std::max(into.bottom, r.bottom));
}
