// IShape3d: the visual node that shows a 3-D mesh of its scene (by name, "defaultcube" by default), placed by
// a 3-D joint on top of its 2-D world position and painted with one material colour. The bounds pass
// projects the mesh with the bounds context's camera and keeps the lit, sorted triangles; drawing and hit
// tests reuse them. The node has no size of its own: its extent is the projected mesh, and the
// size-and-move operations do nothing. Without a camera (or a mesh) the node stays empty.
#pragma once

#include <cstdint>
#include <vector>

#include "AppFramework/Framework/Files/MeshAsset.h"
#include "AppFramework/Framework/Mixins/MJoint.h"
#include "AppFramework/Framework/Visuals/AVisual.h"
#include "AppFramework/Framework/Visuals/ICamera.h"
#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"

class IShape3d : public AVisual, public MJoint {
public:
    IShape3d();
    IShape3d& operator=(const IShape3d&) = delete;
    ~IShape3d() override;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }

    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    bool WorldBoundsTraversal(IWorldBoundsTraversalContext& ctx) override;
    void WorldToCanvasTraversal(IWorldToCanvasTraversalContext& ctx) override;
    bool HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) override;
    void UpdateTraversal(const IUpdateContext& ctx) override;
    bool DrawTraversal(IDrawContext& ctx) override;
    void Visit(IVisitor& visitor) override;
    ISceneGNode* Clone() const override;
    void Dump(int) override {}
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;

    // Size and move: the extent is the projection, so these do nothing.
    void GetLocation(tPoint<float>& out) const override { out = tPoint<float>(); }
    float GetWidth() override { return 0.0f; }
    float GetHeight() override { return 0.0f; }
    void SetSize(float, float, bool) override {}
    void SetLocation(const tPoint<float>&, bool) override {}
    tRect<float> GetFinalizedWorldRect() override { return tRect<float>(); }
    void GetRect(tRect<float>& out) override { out = tRect<float>(); }
    bool SetWorldRect(const tRect<float>&, bool) override { return true; }
    void SetInsets(const tRect<float>&) override {}
    tRect<float> GetInsets() const override { return m_insets; }
    bool SizeRectToActor(ISceneGNode*) override { return false; }

    // The joint setters report the joint properties that changed and the bounds.
    bool SetJointScaling(float x, float y, float z) override;
    bool SetJointRotation(float x, float y, float z) override;
    bool SetJointTranslation(float x, float y, float z) override;

    void SetMeshRef(const QXString<char>& name);
    void SetMaterial(MaterialAsset material);
    // Ignored for a face culling outside 0 to 2.
    void SetRenderState(const ICamera::RenderState& state);
    // Looks the mesh up in the runtime's current scene graph when none is resolved; true when found now.
    bool resolveMeshRef();
    static uint32_t colorFromVariant(const IVariant* value) { return ICamera::colorFromVariant(value); }

    const QXString<char>& GetMeshRef() const { return m_meshRef; }
    MeshAsset* GetMesh() const { return m_mesh; }
    const MaterialAsset& GetMaterial() const { return m_material; }
    const ICamera::RenderState& GetRenderState() const { return m_renderState; }
    const std::vector<MeshAsset::Triangle>& GetTriangles() const { return m_triangles; }
    const tRect<float>& GetMeshBounds() const { return m_meshBounds; }

protected:
    IShape3d(const IShape3d& other);

private:
    // The defaults of a new node (and of one about to be read).
    void setDefaults();
    // Resolved, with a claimed triangle count, positions and, when indexed, indices.
    bool hasUsableMesh() const;
    template <class Apply> bool changeJoint(Apply apply);

    QXString<char> m_meshRef{"defaultcube"};
    MeshAsset* m_mesh = nullptr;
    int32_t m_meshChangeCount = 0;
    MaterialAsset m_material;
    ICamera::RenderState m_renderState{true, 0, false, true};
    std::vector<MeshAsset::Triangle> m_triangles;
    tRect<float> m_insets;
    tRect<float> m_meshBounds;
    ITransform2d m_lastWorldTransform;
};
