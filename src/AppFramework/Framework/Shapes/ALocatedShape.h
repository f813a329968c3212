// ALocatedShape: the geometry the polygon, the regular polygon and the custom shape share. Each keeps its
// outline (points or a path) relative to the node's location, its registration point, with a copy
// normalised into a unit box from which every new rectangle re-derives it, so that repeated resizing
// accumulates no error; a copy on the canvas serves the hit test (and the drawing without pen scaling).
// Moving the node moves the location and the rectangle only. Installing an outline, the refit into the
// finalized rectangle, the canvas bounds, the draw transform and the gradient's points, the hit test's frame
// and the "ShapeIsClosed" property are here; each shape supplies its outline's own steps. ALocatedPolygon
// supplies them for the two shapes whose outline is a point list.
#pragma once

#include <functional>
#include <vector>

#include "AppFramework/Framework/Shapes/AShapeNode.h"
#include "AppFramework/GRAPHICS/Geometry/IGeoPolygon2d.h"

class ALocatedShape : public AShapeNode {
public:
    explicit ALocatedShape(const char* name = nullptr);
    ALocatedShape(const ALocatedShape& other) = default;
    ALocatedShape& operator=(const ALocatedShape& other) = default;

    bool IsClosed() const override { return (GetClassFlags() & kShapeClosed) != 0; }
    void GetLocation(tPoint<float>& out) const override { out = m_location; }
    void SetLocation(const tPoint<float>& p, bool ignoreLocks) override;
    // After the base's update, the outline re-derived from its unit copy over the finalized rectangle.
    bool updateFinalizedWorldRect(std::vector<const _data_member_info*>& changed) override;
    // No outline has no bounds.
    void calcLocalBounds(const ITransform2d& xform) override;
    // The canvas rectangle (padded for the pen) and the canvas copy of the outline; both empty for no outline
    // or bounds without extent.
    void mergeToBoundsContext(IWorldBoundsTraversalContext& ctx) override;
    // A point of the canvas rectangle hits the box (box pick), the filled outline (filled and closed) or its
    // edges (a pen that shows) within half the pen's width, at least 3 pixels.
    bool HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) override;
    bool Validate() override;
    // The class's property table first, then the shape node's.
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;
    // "ShapeIsClosed" (a change redraws and is reported), then the shape node's properties.
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;

protected:
    // The outline's own steps.
    virtual bool hasOutline() const = 0;
    // Re-derives the outline from the unit copy into `box` (relative to the location); the property that
    // reports it.
    virtual const _data_member_info* refitOutline(const tRect<float>& box) = 0;
    // The canvas copy: the outline through `toCanvas`, or emptied (null).
    virtual void placeOnCanvas(const ITransform2d* toCanvas) = 0;
    virtual bool canvasFillHits(const tPoint<float>& p) const = 0;
    virtual bool canvasEdgesHit(const tPoint<float>& p, float tolerance) const = 0;

    // Installs a new outline: the rectangle (`box`, the outline's own box, placed at the location and grown
    // by the insets), the bounds change, a redraw and the report of `property`. `keepExact` puts the exact
    // outline back after the rectangle's refit, which maps the unit copy over the same box and would round
    // it.
    void installOutline(const tRect<float>& box, const _data_member_info* property,
                        const std::function<void()>& keepExact);
    // Sets the closed flag; a change redraws and is reported.
    void setClosed(bool closed);
    // The transform a drawing uses: with pen scaling the bounds transform with the location applied first
    // (else none), moved by the context's origin.
    ITransform2d drawTransform(const IDrawContext& ctx) const;
    // The fill brush with its gradient's points placed about the rectangle's centre, relative to the
    // location.
    IBrushAttributes drawBrush() const;

    tPoint<float> m_location;
};

// The polygon and the regular polygon: the points, their unit-box copy and their canvas copy; drawn as a
// polygon (closed) or a polyline, hit on the filled canvas points or near their edges, and re-centred on
// their box through a "Points" request.
class ALocatedPolygon : public ALocatedShape {
public:
    explicit ALocatedPolygon(const char* name = nullptr);
    ALocatedPolygon(const ALocatedPolygon& other) = default;
    ALocatedPolygon& operator=(const ALocatedPolygon& other) = default;

    const IGeoPolygon2d& GetPolygon() const { return m_points; }
    const IGeoPolygon2d& GetCanvasPolygon() const { return m_canvasPoints; }
    bool HitTestEdges(const tPoint<float>& p, float tolerance) const;
    // Re-centres the points on the local origin and moves the location to match, less `offset`, through an
    // undoable property change request.
    void UpdateRegistrationPoint(const tPoint<float>& offset);

    void ConvertToPath(IGeoPath2d& path) override;
    bool DrawTraversal(IDrawContext& ctx) override;

protected:
    // Installs the points: the unit copy, the rectangle, the bounds change, a redraw and the "Points" report.
    void installPoints(const IGeoPolygon2d& points);

    bool hasOutline() const override { return !m_points.empty(); }
    const _data_member_info* refitOutline(const tRect<float>& box) override;
    void placeOnCanvas(const ITransform2d* toCanvas) override;
    bool canvasFillHits(const tPoint<float>& p) const override;
    bool canvasEdgesHit(const tPoint<float>& p, float tolerance) const override;

    IGeoPolygon2d m_points;
    IGeoPolygon2d m_unitPoints;
    IGeoPolygon2d m_canvasPoints;
};
