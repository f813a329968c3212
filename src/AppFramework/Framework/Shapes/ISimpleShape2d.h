// ISimpleShape2d: a rectangle, ellipse, line or rounded rectangle filling the node's finalized rectangle with
// the fill brush and stroking it with the frame pen. The outline is a vector path regenerated when the
// rectangle or the geometry changes; before drawing it is shrunk about its centre by the pen width so that
// the stroke's outer edge meets the rectangle.
#pragma once

#include "AppFramework/Framework/Shapes/AShapeNode.h"
#include "AppFramework/GRAPHICS/Geometry/IGeoPath2d.h"

class ISimpleShape2d : public AShapeNode {
public:
    enum GeometryType_t : int32_t { kGeoRect = 0, kGeoEllipse = 1, kGeoLine = 2, kGeoRoundedRect = 3 };
    // Corner bits of the rounded rectangle.
    enum : uint32_t { kTopLeft = 1, kTopRight = 2, kBottomRight = 4, kBottomLeft = 8 };

    explicit ISimpleShape2d(const char* name = nullptr);
    ISimpleShape2d(const ISimpleShape2d& other) = default;
    ISimpleShape2d& operator=(const ISimpleShape2d& other) = default;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new ISimpleShape2d()); }
    ISceneGNode* Clone() const override { return new ISimpleShape2d(*this); }

    GeometryType_t GetGeometryType() const { return m_geoType; }
    void SetGeometryType(GeometryType_t type);
    float GetCornerRadius() const { return m_cornerRadius; }
    void SetCornerRadius(float radius);
    uint32_t GetRoundedCorners() const { return m_roundedCorners; }
    void SetRoundedCorners(uint32_t corners);
    const IGeoPath2d& GetLocalPath() const { return m_localPath; }
    const IGeoPath2d& GetDrawingPath() const { return m_drawPath; }
    bool IsPathDirty() const { return m_pathDirty; }

    bool SetWorldRect(const tRect<float>& rect, bool ignoreLocks) override;
    bool updateFinalizedWorldRect(std::vector<const _data_member_info*>& changed) override;
    bool IsClosed() const override { return m_geoType != kGeoLine; }
    // Appends the pen-adjusted outline (under the world-to-canvas transform's adjustment) to `path`.
    void ConvertToPath(IGeoPath2d& path) override;
    // The scale about the rectangle's centre that pulls the outline in by half the pen width on each side.
    void calcPenAdjustXform(const ITransform2d& xform, ITransform2d& out) const;
    // Appends the outline of the geometry in local coordinates.
    void generatePath(IGeoPath2d& path);

    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void mergeToBoundsContext(IWorldBoundsTraversalContext& ctx) override;
    bool DrawTraversal(IDrawContext& ctx) override;
    bool HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) override;
    void Visit(IVisitor& visitor) override;
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;

private:
    void cornersChanged();

    GeometryType_t m_geoType = kGeoRect;
    float m_cornerRadius = 10.0f;
    uint32_t m_roundedCorners = 0;
    bool m_pathDirty = true;
    IGeoPath2d m_localPath;
    IGeoPath2d m_drawPath;
};
