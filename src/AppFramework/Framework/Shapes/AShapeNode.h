// AShapeNode: the base of the 2-D vector shape nodes. A rectangle visual with a frame pen and a fill brush,
// the change reports of both, the "Allow Pen Scaling" switch (pens drawn in local coordinates and scaled with
// the node, or at their nominal width on the canvas) and the canvas padding that keeps wide pens and
// arrowheads inside the node's canvas rectangle.
#pragma once

#include <vector>

#include "AppFramework/Framework/Visuals/AVisualRect.h"
#include "AppFramework/GRAPHICS/Paint/IPenAttributes.h"

class APrimitiveRenderer2d;
class IDrawContext;
class IGeoPath2d;

class AShapeNode : public AVisualRect {
public:
    // Bits of the class word the shapes add.
    enum ShapeClassFlags : uint16_t { kAllowPenScaling = 0x2000, kShapeClosed = 0x8000 };

    explicit AShapeNode(const char* name = nullptr);
    AShapeNode(const AShapeNode& other) = default;
    AShapeNode& operator=(const AShapeNode& other) = default;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new AShapeNode()); }
    ISceneGNode* Clone() const override { return new AShapeNode(*this); }

    virtual bool IsClosed() const { return true; }
    // Empties `path`; shapes append their outline.
    virtual void ConvertToPath(IGeoPath2d& path);

    void SetFrameAttributes(const IPenAttributes& pen);
    void SetFillAttributes(const IBrushAttributes& brush);
    const IPenAttributes& GetFrameAttributes() const { return m_frame; }
    const IBrushAttributes& GetFillAttributes() const { return m_fill; }
    bool AllowsPenScaling() const { return (GetClassFlags() & kAllowPenScaling) != 0; }

    // Reports the properties that differ between `oldPen` and `newPen` (nothing when equal), with the bounds
    // change and a redraw.
    void onPropPenChanged(const IPenAttributes& oldPen, const IPenAttributes& newPen);
    void onPropBrushChanged(const IBrushAttributes& oldBrush, const IBrushAttributes& newBrush);
    // `rect` grown so that the pen (its width, diagonal reach, arrowheads, miter corners) stays inside.
    void padCanvasRectForPen(const tRect<int>& rect, const ITransform2d& xform, bool forceDiagonal,
                             bool corners, tRect<int>& out) const;

    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;

protected:
    // A shape's drawing between the drawer's BeginDraw and EndDraw, with the drawer's colour-key flag taken
    // from the draw context (opaque black erases on an alpha canvas only when it is set) and put back after.
    class DrawScope {
    public:
        DrawScope(APrimitiveRenderer2d& drawer, const IDrawContext& ctx);
        ~DrawScope();
        DrawScope(const DrawScope&) = delete;
        DrawScope& operator=(const DrawScope&) = delete;

    private:
        APrimitiveRenderer2d& m_drawer;
        bool m_savedColorKey;
    };

    IPenAttributes m_frame;
    IBrushAttributes m_fill;
};
