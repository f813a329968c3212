// UIScreenComponent: the base of every widget and a node of its own (type 12): a named group that is also a
// joint and a movable, sizable rectangle. It keeps its rectangle with insets, locks and a sizing option (its
// own rect, its content, its enclosing actor), integer canvas bounds for culling, clipping and hit tests, a
// transparency applied to all it draws, and a frozen state that draws a snapshot of its children. It routes
// input events, focus, cursor, visibility and input changes to its behaviour children, and routed commands
// to behaviours, its script and its ancestors. Nodes below it that size to their actor register with it.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "AppFramework/Framework/Behaviours/MBehavior.h"
#include "AppFramework/Framework/Mixins/MJoint.h"
#include "AppFramework/Framework/Mixins/MSizeMove.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "AppFramework/GRAPHICS/Geometry/iTexturedQuad.h"
#include "AppFramework/Utils/FloatLanes.h"

class IArtistCommune;
class ICommandSGRoutedRequest;

class UIScreenComponent : public IClassNode,
                          public MJoint,
                          public MSizeMove,
                          public MDynamicBoundsActor,
                          public MFocusTarget {
public:
    // Interface ids answered.
    static constexpr tSGInterfaceID kJointInterface = 4;
    static constexpr tSGInterfaceID kComponentInterface = 5;
    static constexpr tSGInterfaceID kActorInterface = 12;
    static constexpr tSGInterfaceID kSizeMoveInterface = 17;
    // The component's bits of the node's subclass word.
    static constexpr uint16_t kBoxPick = 0x0100;
    static constexpr uint16_t kTabStop = 0x0200;
    static constexpr uint16_t kClipChildren = 0x0400;
    static constexpr uint16_t kSealed = 0x1000;
    // Bit of the stored component flags: the window is not brought to the top when moved or resized.
    static constexpr uint16_t kNoBringToTop = 0x0008;
    // Bits of the record's layout flags.
    static constexpr uint32_t kLayoutSizedToContent = 0x04;
    static constexpr uint32_t kLayoutFlipX = 0x08;
    static constexpr uint32_t kLayoutFlipY = 0x10;

    explicit UIScreenComponent(const char* name = nullptr);
    // With a behaviour node (may be null), which becomes the first child.
    UIScreenComponent(const char* name, ISceneGNode* behavior);
    // Copies the geometry, flags and alpha; the copy is not frozen, has no snapshot and an empty
    // dynamic-bounds set. The children are not copied (Clone copies them).
    UIScreenComponent(const UIScreenComponent& other);
    UIScreenComponent& operator=(const UIScreenComponent& other);
    ~UIScreenComponent() override;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new UIScreenComponent()); }
    ISceneGNode* Clone() const override;

    // Node and group operations.
    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void SetToDefault() override;
    void SetVisible(bool visible) override;
    void SetInputEnabled(bool enabled) override;
    bool WorldBoundsTraversal(IWorldBoundsTraversalContext& ctx) override;
    bool BoundsSizesToParent() override { return m_sizeTo == kSizeToActor; }
    void WorldToCanvasTraversal(IWorldToCanvasTraversalContext& ctx) override;
    bool HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) override;
    void UpdateTraversal(const IUpdateContext& ctx) override;
    bool DrawTraversal(IDrawContext& ctx) override;
    void onActiveTraversal(bool active) override;
    void Visit(IVisitor& visitor) override;
    bool HandleEvent(IEvent* event) override;
    int OnSetCursor() override;
    void Dump(int) override {}
    int GetInterface(tSGInterfaceID id, void** out) override;
    void OnActionRequest(IActionRequest& request) override;
    void OnChildNotification(ChildNotification& n) override;
    void mergeToBoundsContext(IWorldBoundsTraversalContext& ctx) override;
    bool hasVisualToDraw() override { return m_frozen != 0; }
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    ITransform2d GetTransformMatrix() const override;

    // Joint.
    bool SetJointTranslation(float x, float y, float z) override;
    bool SetJointPivotXY(float x, float y) override;
    bool SetJointRotation(float x, float y, float z) override;
    bool SetJointScaling(float x, float y, float z) override;
    // Bit 0: x scaling negative; bit 1: y scaling negative.
    void SetFlippingFlags(unsigned flags);
    unsigned GetFlippingFlags() const;

    // Size and move.
    void GetLocation(tPoint<float>& out) const override;
    // A layout re-placing an arranged child asks for the location it has: that returns at once, and is
    // inlined where the caller knows the class (the layouts).
    void SetLocation(const tPoint<float>& location, bool ignoreLock) override {
        const floatlanes::Two offset =
            floatlanes::Two{location.x, location.y} - floatlanes::Two{m_translation.x, m_translation.y};
        if (floatlanes::AllEqual(offset, floatlanes::Two{0.0f, 0.0f}))
            return;
        SetLocationRel(offset[0], offset[1], ignoreLock);
    }
    void SetLocationRel(float dx, float dy, bool ignoreLock) override;
    float GetWidth() override { return m_rect.right - m_rect.left; }
    float GetHeight() override { return m_rect.bottom - m_rect.top; }
    void GetRect(tRect<float>& out) override { out = m_rect; }
    void GetRect(RectType_t type, tRect<float>& out) override;
    void SetSize(float w, float h, bool ignoreLock) override;
    // An unchanged rect, or a component that sizes itself, returns at once (inlined like SetLocation).
    bool SetWorldRect(const tRect<float>& rect, bool ignoreLock) override {
        if (!RectsDiffer(rect, m_rect) || m_sizeTo == kSizeToContent)
            return false;
        return applyWorldRect(rect, ignoreLock);
    }
    // Whether a side differs; a NaN side always differs.
    static bool RectsDiffer(const tRect<float>& a, const tRect<float>& b) {
        return !floatlanes::AllEqual(floatlanes::Four{a.left, a.top, a.right, a.bottom},
                                     floatlanes::Four{b.left, b.top, b.right, b.bottom});
    }
    tRect<float> GetFinalizedWorldRect() override { return m_finalizedRect; }
    void SetSizeTo(SizingOption option) override;
    SizingOption GetSizeTo() const override { return m_sizeTo; }
    void SetInsets(const tRect<float>& insets) override;
    tRect<float> GetInsets() const override { return m_insets; }
    bool SizeRectToActor(ISceneGNode* actor) override;
    DimsLocked_t GetDimensionsLocked() const override { return m_dimsLocked; }
    void SetPositionLocked(PosLocked_t locked) override;
    PosLocked_t GetPositionLocked() const override { return m_posLocked; }
    void SetDimensionLocked(DimsLocked_t locked) override;
    // The canvas rect: the component and, unless it clips them, its children (the group's integer bounds).
    void GetCanvasRect(tRect<int>& out) override { out = m_canvasRect; }
    using MGroup::GetCanvasRect;
    const tRect<int>& GetOwnCanvasRect() const { return m_ownCanvasRect; }

    // The dynamic-bounds set.
    std::set<MSizeMove*>& GetDynamicBoundsMembers() override { return m_dynamicBounds; }

    // Appearance.
    int GetAlphaTrans() const { return m_alpha; }
    void SetAlphaTrans(int alpha);
    bool GetBoxPick() const { return (m_subclassWord & kBoxPick) != 0; }
    void SetBoxPick(bool on);
    bool GetTabStop() const { return (m_subclassWord & kTabStop) != 0; }
    void SetTabStop(bool on);
    bool GetClipChildren() const { return (m_subclassWord & kClipChildren) != 0; }
    void SetClipChildren(bool on);
    bool IsSealed() const { return (m_subclassWord & kSealed) != 0; }
    void Seal(bool on);
    uint16_t GetComponentFlags() const { return m_componentFlags; }
    void SetComponentFlags(uint16_t flags) { m_componentFlags = flags; }
    bool IsClosed() const { return m_closed != 0; }
    void SetClosed(bool closed) { m_closed = closed ? 1 : 0; }

    // Freezing.
    void Freeze();
    void Thaw();
    bool IsFrozen() const { return m_frozen != 0; }
    bool HasOffscreenCanvas() const { return m_offscreen != nullptr; }
    IArtistCommune* GetOffscreenCommune() const { return m_offscreen.get(); }
    const iTexturedQuad& GetFrozenQuad() const { return m_frozenQuad; }

    // Events, focus, visibility and commands.
    bool OnFocusChange(bool gained) override;
    virtual void OnSizeChanged() { OnBoundsChanged(); }
    virtual bool OnCommand(ICommandSGRoutedRequest& request);
    // Routing step 3 from the parent of `from`: the nearest UI component or window, else the nearest file
    // base; false without either.
    static bool forwardOnCommand(ISceneGNode* from, ICommandSGRoutedRequest& request);
    // SetVisible then SetInputEnabled; the previous visible flag.
    bool Show(bool show);
    // True when any input-enabled behaviour child took the event; all of them see it.
    bool sendEventToBehaviors(IEvent* event);

    // Geometry helpers.
    virtual tRect<float> XformRectWorldToCanvas(const tRect<float>& rect, const ITransform2d& xf);
    virtual bool IsRectAlwaysUpright() { return false; }
    virtual void setSizeToContent() {}
    virtual bool drawTraversalToCanvas(IDrawContext& ctx, int dx, int dy);

protected:
    // The finalized rect from the rect (flips, insets); "FinalizedWorldRect" added to `changed` when it
    // moved.
    void updateActorFinalizedWorldRect(std::vector<const _data_member_info*>& changed);
    // SetLocationRel and SetWorldRect past their quick returns (a zero offset, an unchanged rect), kept apart
    // so that the quick returns save no registers and set up no list.
    [[gnu::noinline]] void moveLocation(float dx, float dy, bool ignoreLock);
    [[gnu::noinline]] bool applyWorldRect(const tRect<float>& requested, bool ignoreLock);
    virtual void sizeRectToContent(const tRect<float>& childBounds, const tRect<int>& childCanvas,
                                   const ITransform2d& ctx, tRect<float>& outLocal, tRect<float>& outWorld,
                                   std::vector<const _data_member_info*>& changed);
    bool createOffscreenCanvas(int w, int h);
    void blitOffscreenCanvas(IDrawContext& ctx);
    void releaseOffscreen();
    // Runs the joint change `apply`; on a change, announces the joint properties and the bounds.
    template <class Apply> bool changeJoint(Apply apply, bool flips);
    // Appends the behaviour children (category 5), in order.
    std::vector<ISceneGNode*> behaviourChildren() const;

    // The geometry that moves, sizing and the bounds traversal read and write, together on as few cache
    // lines as possible (a layout touches it for every child); the snapshot's state follows.
    tRect<float> m_rect{0, 0, 100, 100};
    tRect<float> m_finalizedRect{0, 0, 100, 100};
    SizingOption m_sizeTo = kSizeToContent;
    PosLocked_t m_posLocked = kPosUnlocked;
    DimsLocked_t m_dimsLocked = kDimsUnlocked;
    tRect<int> m_ownCanvasRect;
    tRect<float> m_insets;
    int32_t m_frozen = 0;
    ITransform2d m_lastWorldTransform;
    std::set<MSizeMove*> m_dynamicBounds;
    int32_t m_pivotAnchored = 0;
    uint8_t m_closed = 0;
    uint16_t m_componentFlags = 0;
    int32_t m_alpha = 255;
    tRect<int> m_frozenCanvasRect;
    iTexturedQuad m_frozenQuad;
    ITransform2d m_freezeTransform;
    std::unique_ptr<IArtistCommune> m_offscreen;
};
