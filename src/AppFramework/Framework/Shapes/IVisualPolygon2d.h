// IVisualPolygon2d: a polygon, or an open polyline, through a list of points kept relative to the node's
// location (its registration point), stroked with the frame pen and, when closed, filled with the fill
// brush. Moving the node moves the location only; a layout change of the finalized rectangle rescales the
// points from a copy normalised into a unit box (ALocatedPolygon), so repeated resizing accumulates no error.
#pragma once

#include "AppFramework/Framework/Shapes/ALocatedShape.h"
#include "AppFramework/GRAPHICS/Geometry/IGeoPolygon2d.h"

class IVisualPolygon2d : public ALocatedPolygon {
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
    const IGeoPolygon2d& GetNormalisedPolygon() const { return m_unitPoints; }
    void SetIsClosed(bool closed);

    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void Visit(IVisitor& visitor) override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;

protected:
    // Empties the three point lists (the pen stroke's reset).
    void clearPoints();
};
