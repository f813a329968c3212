// ILayoutFrame: a group node that arranges its children inside its own rectangle with a layout algorithm
// (ALayout). It hands the algorithm its rectangle, insets, padding and alignment, lays the children out on
// the bounds pass when something changed (or on every pass with "AutoRecalculate"), can clip its children to
// its rectangle, grow to the laid-out content, be sized to its actor, and places itself like a visual
// (MSizeMove).
#pragma once

#include <cstdint>
#include <vector>

#include "AppFramework/Framework/Mixins/MSizeMove.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"

class ALayout;

class ILayoutFrame : public MGroup, public MSizeMove {
public:
    enum FrameFlags : uint16_t {
        kFrameClipChildren = 0x1,
        kFrameAutoGrowWidth = 0x2,
        kFrameAutoGrowHeight = 0x4,
    };
    static constexpr int kSizeMoveInterface = 17;

    explicit ILayoutFrame(const char* name = nullptr);
    ~ILayoutFrame() override;
    ILayoutFrame& operator=(const ILayoutFrame&) = delete;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    // A frame with the flow algorithm.
    static void* CreateObject();
    ISceneGNode* Clone() const override;

    // Takes `layout` (ownership passes in; null removes the algorithm). A replaced algorithm hands its
    // insets, area, group, padding and alignment to the new one.
    void UseLayoutAlgo(ALayout* layout);
    ALayout* GetLayout() const { return m_layout; }
    void RecalcLayout();
    bool IsLayoutDirty() const { return m_layoutDirty; }
    bool BoundsSizesToParent() override { return m_sizeToActor; }

    // Size and move.
    void GetLocation(tPoint<float>& out) const override;
    void SetLocation(const tPoint<float>& location, bool notify) override;
    void SetLocationRel(float dx, float dy, bool notify) override;
    float GetWidth() override { return m_rect.right - m_rect.left; }
    float GetHeight() override { return m_rect.bottom - m_rect.top; }
    void SetSize(float width, float height, bool notify) override;
    void GetRect(tRect<float>& out) override { out = m_rect; }
    void GetCanvasRect(tRect<int>& out) override { out = m_canvasRect; }
    bool SetWorldRect(const tRect<float>& rect, bool ignoreLocks) override;
    tRect<float> GetFinalizedWorldRect() override { return m_finalizedRect; }
    PosLocked_t GetPositionLocked() const override { return m_posLocked; }
    void SetPositionLocked(PosLocked_t locked) override;
    DimsLocked_t GetDimensionsLocked() const override { return m_dimsLocked; }
    void SetDimensionLocked(DimsLocked_t locked) override;
    // Zero insets without an algorithm; setting them then does nothing.
    tRect<float> GetInsets() const override;
    void SetInsets(const tRect<float>& insets) override;
    void SetSizeTo(SizingOption option) override;
    SizingOption GetSizeTo() const override { return m_sizeToActor ? kSizeToActor : kSizeToOwnRect; }
    bool SizeRectToActor(ISceneGNode* actor) override;

    // Node overrides.
    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    bool WorldBoundsTraversal(IWorldBoundsTraversalContext& ctx) override;
    void WorldToCanvasTraversal(IWorldToCanvasTraversalContext& ctx) override;
    bool HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) override;
    bool DrawTraversal(IDrawContext& ctx) override;
    void onActiveTraversal(bool active) override;
    void Visit(IVisitor& visitor) override;
    int GetInterface(tSGInterfaceID id, void** out) override;
    void OnChildNotification(ChildNotification& n) override;
    void mergeToBoundsContext(IWorldBoundsTraversalContext& ctx) override;
    bool InsertChild(ISceneGNode* child, int index) override;
    bool Reorder(ISceneGNode* child, int index) override;
    bool RemoveChild(int index, bool releaseResourceId) override;
    using MGroup::RemoveChild;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;

private:
    void reportRectChange(const tRect<float>& old, const tRect<float>& oldFinal);

    tRect<float> m_rect{0, 0, 100, 100};
    tRect<float> m_finalizedRect{0, 0, 100, 100};
    ALayout* m_layout = nullptr;
    float m_animationDuration = 0.0f;
    PosLocked_t m_posLocked = kPosUnlocked;
    DimsLocked_t m_dimsLocked = kDimsUnlocked;
    bool m_sizeToActor = false;
    bool m_layoutDirty = true;
    bool m_autoRecalculate = true;
};
