// IVisualPolygon2d: a polygon, or an open polyline, through a list of points kept relative to the node's
// location (its registration point), stroked with the frame pen and, when closed, filled with the fill
// brush. Moving the node moves the location only; a layout change of the finalized rectangle rescales the
// points from a copy normalised into a unit box, so repeated resizing accumulates no error.
#pragma once

#include "AppFramework/Framework/Shapes/AShapeNode.h"
#include "AppFramework/GRAPHICS/Geometry/IGeoPolygon2d.h"

class IVisualPolygon2d : public AShapeNode {
public:
    explicit IVisualPolygon2d(const char* name = nullptr);
    IVisualPolygon2d(const IVisualPolygon2d& other) = default;
    IVisualPolygon2d& operator=(const IVisualPolygon2d& other) = default;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new IVisualPolygon2d()); }
    ISceneGNode* Clone() const override { return new IVisualPolygon2d(*this); }

    // Installs the points when they differ from the current ones.
    void SetPolygon(const IGeoPolygon2d& points);
    const IGeoPolygon2d& GetPolygon() const { return m_points; }
    const IGeoPolygon2d& GetNormalisedPolygon() const { return m_normPoints; }
    const IGeoPolygon2d& GetCanvasPolygon() const { return m_canvasPoints; }
    void SetIsClosed(bool closed);
    // Re-centres the points on the local origin and moves the location to match, less `offset`, through an
    // undoable property change request.
    void UpdateRegistrationPoint(const tPoint<float>& offset);
    bool HitTestEdges(const tPoint<float>& p, float tolerance) const;

    bool IsClosed() const override { return (GetClassFlags() & kShapeClosed) != 0; }
    void ConvertToPath(IGeoPath2d& path) override;
    void GetLocation(tPoint<float>& out) const override { out = m_location; }
    void SetLocation(const tPoint<float>& p, bool ignoreLocks) override;
    bool updateFinalizedWorldRect(std::vector<const _data_member_info*>& changed) override;
    void calcLocalBounds(const ITransform2d& xform) override;

    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void mergeToBoundsContext(IWorldBoundsTraversalContext& ctx) override;
    bool DrawTraversal(IDrawContext& ctx) override;
    bool HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) override;
    void Visit(IVisitor& visitor) override;
    bool Validate() override;
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;

protected:
    // Installs the points: the normalised copy, the rectangle (their box moved by the location and grown by
    // the insets), the bounds change, a redraw and the "Points" report.
    void setPolygonInternal(const IGeoPolygon2d& points);
    // Empties the three point lists (the pen stroke's reset).
    void clearPoints();

    IGeoPolygon2d m_points;
    IGeoPolygon2d m_normPoints;
    IGeoPolygon2d m_canvasPoints;
    tPoint<float> m_location;
};
