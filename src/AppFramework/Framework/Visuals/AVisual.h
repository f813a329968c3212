// AVisual: the abstract base of every drawable scene node. It joins the node base with the size-and-move
// interface (node interface id 17), keeps the node's last canvas rectangle, the two per-axis sizing
// operations and the lock and sizing options (bits of the class word), and turns changes of visibility,
// activation and sizing into the redraw mark and the bounds notifications of the frame's passes.
// CanvasPixels is the one conversion of float rectangles to canvas pixels that every visual uses.
#pragma once

#include <cstdint>

#include "AppFramework/Framework/Mixins/MSizeMove.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"

class IArtistCommune;

// A float rectangle as canvas pixels: left and top rounded down, right and bottom rounded down (`ceilFar`
// false) or up (true), every side saturated to +-2^30; a side that is not finite gives the all-zero
// rectangle. Files and scripts may hold any float, so nothing here may overflow.
tRect<int> CanvasPixels(const tRect<float>& rect, bool ceilFar);

class AVisual : public ISceneGNode, public MSizeMove {
public:
    using SizeOp_t = int32_t;
    // Bits of the class word (the node base's subclass word, stored raw in the node record).
    enum ClassFlags : uint16_t {
        kLockWidth = 0x0001,
        kLockHeight = 0x0002,
        kLockX = 0x0004,
        kLockY = 0x0008,
        kBoxPick = 0x0020,
        kSizeToActorFlag = 0x0200,
        kTextSizeToContent = 0x1000,
    };
    static constexpr tSGInterfaceID kSizeMoveInterface = 17;

    explicit AVisual(const char* name = nullptr);
    AVisual(const AVisual& other) = default;
    AVisual& operator=(const AVisual& other) = default;
    // Drops the runtime's pointers (browse object, focus) that name this node.
    ~AVisual() override;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }

    // Node base overrides.
    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void SetVisible(bool visible) override;
    void onActiveTraversal(bool active) override;
    void Visit(IVisitor& visitor) override;
    int GetInterface(tSGInterfaceID id, void** out) override;
    bool hasVisualToDraw() override { return true; }
    bool Get(VDictionary& out, bool all) override { return ISceneGNode::Get(out, all); }
    bool Set(const VDictionary& in) override { return ISceneGNode::Set(in); }
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;

    // Sizing operations. The node record keeps x in 5 bits and y in 3: values outside 0-31 (x) or 0-7 (y)
    // are refused (false) so that a save never mixes them up.
    virtual bool SetSizeOps(SizeOp_t x, SizeOp_t y);
    SizeOp_t GetSizeOpX() const { return m_sizeOpX; }
    SizeOp_t GetSizeOpY() const { return m_sizeOpY; }

    // Size-and-move operations that every visual shares.
    void SetLocationRel(float dx, float dy, bool flag) override;
    PosLocked_t GetPositionLocked() const override;
    DimsLocked_t GetDimensionsLocked() const override;
    void SetPositionLocked(PosLocked_t locked) override;
    void SetDimensionLocked(DimsLocked_t locked) override;
    void GetCanvasRect(tRect<int>& out) override { out = m_canvasRect; }
    void SetSizeTo(SizingOption option) override;
    SizingOption GetSizeTo() const override;
    virtual const tRect<int>& GetBoundingRect() const { return m_canvasRect; }

    // Asks the parent group to recompute its bounds when the node takes part in the bounds pass.
    void onBoundsChanged();
    // Sets the redraw mark when the node is visible.
    void markForRedraw();
    bool IsRedrawMarked() const { return (m_flags & kRedrawRequested) != 0; }
    uint16_t GetClassFlags() const { return m_subclassWord; }

protected:
    // Sets or clears bits of the class word.
    void setClassFlag(uint16_t bits, bool on);

    tRect<int> m_canvasRect;
    SizeOp_t m_sizeOpX = 0;
    SizeOp_t m_sizeOpY = 0;
};

// The missing-content marker: a white box with a red cross over `rect` (canvas pixels; an empty side
// becomes 50 pixels), drawn with the commune's 2-D renderer.
void DrawMissingVisual(IArtistCommune* commune, const tRect<int>& rect);
