// ICustomShape2d: an arbitrary vector path drawn with the pen and brush of a shape node. The path is kept
// relative to the node's location, with a copy normalised into a unit square from which every resize
// re-derives it (ALocatedShape), so repeated resizing accumulates no error; hit tests use the exact path.
#pragma once

#include "AppFramework/Framework/Shapes/ALocatedShape.h"
#include "AppFramework/GRAPHICS/Geometry/IGeoPath2d.h"

class ICustomShape2d : public ALocatedShape {
public:
    explicit ICustomShape2d(const char* name = nullptr);
    ICustomShape2d(const ICustomShape2d& other) = default;
    ICustomShape2d& operator=(const ICustomShape2d& other) = default;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new ICustomShape2d()); }
    ISceneGNode* Clone() const override { return new ICustomShape2d(*this); }

    // Installs `path` unless it equals the current one (cached bounds and counts included).
    void SetPath2d(const IGeoPath2d& path);
    const IGeoPath2d& GetPath2d() const { return m_path; }
    const IGeoPath2d& GetUnitPath() const { return m_unitPath; }
    const IGeoPath2d& GetCanvasPath() const { return m_canvasPath; }
    // Re-centres the path on the local origin and moves the location to match, less `offset`, through an
    // undoable property change request.
    void UpdateRegistrationPoint(const tPoint<float>& offset);

    void ConvertToPath(IGeoPath2d& path) override { path = m_path; }

    void Write(Storage& out) override;
    // Throws IException when the path record is malformed: what follows it could not be found.
    void Read(FileBase* file, Storage& in) override;
    bool DrawTraversal(IDrawContext& ctx) override;
    void Visit(IVisitor& visitor) override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;

protected:
    bool hasOutline() const override { return !m_path.m_ops.empty(); }
    const _data_member_info* refitOutline(const tRect<float>& box) override;
    void placeOnCanvas(const ITransform2d* toCanvas) override;
    bool canvasFillHits(const tPoint<float>& p) const override;
    // Only a pen of some width has edges to hit.
    bool canvasEdgesHit(const tPoint<float>& p, float tolerance) const override;

private:
    void setPath2dInternal(const IGeoPath2d& path);

    IGeoPath2d m_path;
    IGeoPath2d m_unitPath;
    IGeoPath2d m_canvasPath;
};
