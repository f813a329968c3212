// IVisualRegPolygon2d: a regular polygon or star set by five numbers (sides, rotation, outer and inner
// radius, star or not), from which it generates its vertices, or directly by a vertex list. The vertices are
// kept relative to the node's location and stretched with its rectangle from a unit-box copy
// (ALocatedPolygon).
#pragma once

#include "AppFramework/Framework/Shapes/ALocatedShape.h"
#include "AppFramework/GRAPHICS/Geometry/IGeoPolygon2d.h"

class IVisualRegPolygon2d : public ALocatedPolygon {
public:
    // Sides the setters accept; a larger count read from a file is kept but generates this many.
    static constexpr int32_t kMinSides = 3;
    static constexpr int32_t kMaxSides = 1000;

    explicit IVisualRegPolygon2d(const char* name = nullptr);
    IVisualRegPolygon2d(const IVisualRegPolygon2d& other) = default;
    IVisualRegPolygon2d& operator=(const IVisualRegPolygon2d& other) = default;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new IVisualRegPolygon2d()); }
    ISceneGNode* Clone() const override { return new IVisualRegPolygon2d(*this); }

    // Uses the vertices as they are; the numbers follow them (sides = count, not a star, angle 0, outer
    // radius = distance from the box centre to the first vertex). Nothing happens for the current vertices.
    void SetPolygon(const IGeoPolygon2d& vertices);
    // Regenerates the vertices from the five numbers, centred where the shape was last drawn.
    void updatePath();
    const IGeoPolygon2d& GetUnitPolygon() const { return m_unitPoints; }
    int32_t GetNumSides() const { return m_numSides; }
    double GetPolyAngle() const { return m_polyAngle; }
    double GetOuterRadius() const { return m_outerRadius; }
    double GetInnerRadius() const { return m_innerRadius; }
    double GetApothem() const { return m_apothem; }
    bool IsStar() const { return m_bStar; }

    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void Visit(IVisitor& visitor) override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;

private:
    double apothemFor(double radius) const;
    // The inner radius brought within the apothem (star) or set to it (polygon).
    void fitInnerRadius();
    void setSides(int32_t value);
    void setAngle(int32_t value);
    void setOuterRadius(double value);
    void setInnerRadius(double value);
    void setStar(bool value);

    int32_t m_numSides = 0;
    double m_polyAngle = 0.0;
    double m_outerRadius = 0.0;
    double m_innerRadius = 0.0;
    double m_apothem = 0.0;
    bool m_bStar = false;
};
