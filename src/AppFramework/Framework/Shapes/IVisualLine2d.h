// IVisualLine2d: one straight segment between two points, stroked with the frame pen. Its rectangle is the
// bounding box of the two points grown by the insets; moving the node moves both points, and a layout change
// of the finalized rectangle refits the points into it, keeping the segment's direction. It has no fill.
#pragma once

#include "AppFramework/Framework/Shapes/AShapeNode.h"

class IVisualLine2d : public AShapeNode {
public:
    // Hit tolerance in pixels added to half the pen width.
    static int32_t ms_iGravityWidth;

    explicit IVisualLine2d(const char* name = nullptr);
    IVisualLine2d(const IVisualLine2d& other);
    IVisualLine2d& operator=(const IVisualLine2d& other) = default;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new IVisualLine2d()); }
    ISceneGNode* Clone() const override { return new IVisualLine2d(*this); }

    void SetLine(const tPoint<float>& p1, const tPoint<float>& p2);
    void GetLine(tPoint<float>& p1, tPoint<float>& p2) const {
        p1 = m_point1;
        p2 = m_point2;
    }
    tPoint<float> GetCanvasPoint1() const { return m_canvasPoint1; }
    tPoint<float> GetCanvasPoint2() const { return m_canvasPoint2; }
    // Appends the line properties that differ between the old and the new points.
    static void calcLinePropChanges(const tPoint<float>& o1, const tPoint<float>& o2, const tPoint<float>& n1,
                                    const tPoint<float>& n2, std::vector<const _data_member_info*>& changed);

    bool IsClosed() const override { return false; }
    void ConvertToPath(IGeoPath2d& path) override;
    void SetLocation(const tPoint<float>& p, bool ignoreLocks) override;
    bool updateFinalizedWorldRect(std::vector<const _data_member_info*>& changed) override;

    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void mergeToBoundsContext(IWorldBoundsTraversalContext& ctx) override;
    bool DrawTraversal(IDrawContext& ctx) override;
    bool HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) override;
    void Visit(IVisitor& visitor) override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;

private:
    tPoint<float> m_point1;
    tPoint<float> m_point2;
    tPoint<float> m_canvasPoint1;
    tPoint<float> m_canvasPoint2;
};
