// ICustomShape2d: an arbitrary vector path drawn with the pen and brush of a shape node. The path is kept
// relative to the node's location, with a copy normalised into a unit square from which every resize
// re-derives it, so repeated resizing accumulates no error; hit tests use the exact path.
#pragma once

#include "AppFramework/Framework/Shapes/AShapeNode.h"
#include "AppFramework/GRAPHICS/Geometry/IGeoPath2d.h"

class ICustomShape2d : public AShapeNode {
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

    bool IsClosed() const override { return (GetClassFlags() & kShapeClosed) != 0; }
    void ConvertToPath(IGeoPath2d& path) override { path = m_path; }
    void GetLocation(tPoint<float>& out) const override { out = m_location; }
    void SetLocation(const tPoint<float>& p, bool ignoreLocks) override;
    bool updateFinalizedWorldRect(std::vector<const _data_member_info*>& changed) override;
    void calcLocalBounds(const ITransform2d& xform) override;

    void Write(Storage& out) override;
    // Throws IException when the path record is malformed: what follows it could not be found.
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

private:
    void setPath2dInternal(const IGeoPath2d& path);

    IGeoPath2d m_path;
    IGeoPath2d m_unitPath;
    IGeoPath2d m_canvasPath;
    tPoint<float> m_location;
};
