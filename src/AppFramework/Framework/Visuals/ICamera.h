// ICamera: the scene node through which a scene is shown. It has no children: it views one node (normally its
// scene's content group) through a counted node reference and forwards the traversals to it, setting itself
// as the draw context's camera while the viewed node draws. It carries what 3-D shapes project with: the
// camera position, the frustum's near and far distances, one directional light and the render state shapes
// inherit. Every effective setter reports its properties and advances the change count of the scene's meshes.
#pragma once

#include <cstdint>
#include <vector>

#include "AppFramework/Framework/Files/MeshAsset.h"

#include "AppFramework/Framework/SceneGraph/INodeRef.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "AppFramework/Utils/tRect.h"

class APrimitiveRenderer2d;
class ITransform2d;
class IVariant;
template <class T> struct tPoint;

class ICamera : public ISceneGNode {
public:
    struct Vec3 {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        bool operator==(const Vec3&) const = default;
    };
    // The single directional light: both colours opaque, the direction of length 1.
    struct LightProps {
        uint32_t diffuseClr = 0xFFFFFFFF;
        uint32_t ambientClr = 0xFF000000;
        Vec3 dir{0.0f, 0.0f, 1.0f};
    };
    struct RenderState {
        bool inheritFromCamera = false; // read by shapes' own states; the camera's value is only carried
        int32_t faceCulling = 0;        // 0 none, 1 and 2 the two culling senses
        bool wireframeEnabled = false;
        bool lightingEnabled = true;
    };

    // The working record of TransformMesh (ICameraMesh.h).
    struct SortTriangle;

    ICamera() : ISceneGNode("Camera") {}
    ICamera& operator=(const ICamera&) = delete;
    ~ICamera() override;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new ICamera()); }

    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    bool WorldBoundsTraversal(IWorldBoundsTraversalContext& ctx) override;
    void WorldToCanvasTraversal(IWorldToCanvasTraversalContext& ctx) override;
    bool HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) override;
    void UpdateTraversal(const IUpdateContext&) override {}
    bool DrawTraversal(IDrawContext& ctx) override;
    void Visit(IVisitor& visitor) override;
    ISceneGNode* Clone() const override;
    void GetNodeRefsUsed(std::set<iNodeReferenceTracker*>& out) override;
    bool RemoveFromResourceList(FileBase* fb) override;
    void Dump(int) override {}
    bool Validate() override { return true; }
    bool IsStillDirtying() const override;
    bool NeedsBoundsTraversal() const override;
    bool NeedsCanvasTraversal() const override;
    void onPreDelete() override;
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    // A camera has no children.
    virtual bool IsNodeAChildOf(ISceneGNode*) const { return false; }

    // Views `node` (null or the camera itself clears). While the viewed node contains the camera (a scene's
    // view group before the desktop takes the camera), the traversals treat it as no node: they would come
    // back into the camera. Returns true.
    bool Init(ISceneGNode* node);
    // Each setter ignores values outside its rules (near not below far, a non-finite value, face culling
    // above 2) and values equal to the stored ones.
    void SetFrustumNearFar(float nearDist, float farDist);
    void SetCameraPos(float x, float y, float z);
    void SetGlobalLight(LightProps light);
    void SetRenderState(const RenderState& state);
    // A colour property value: its integer when the text holds neither "," nor ";", else the parsed text.
    static uint32_t colorFromVariant(const IVariant* value);

    // The software mesh pipeline (ICameraMesh.cpp). TransformMesh projects the mesh through the node's 2-D
    // world transform `t2` and 3-D joint matrix `t3` with this camera's orthographic projection, culls,
    // rejects by depth, lights and sorts the triangles back to front into `out` (cleared first); `bounds`,
    // when given, receives the projected extent of every position (all 0 for an empty or missing mesh).
    // Corners are relative to the desktop centre; `state` is used unless it inherits the camera's.
    void TransformMesh(const ITransform2d& t2, const ITransform3d& t3, const MeshAsset* mesh,
                       const MaterialAsset* material, const RenderState& state,
                       std::vector<MeshAsset::Triangle>& out, tRect<float>* bounds) const;
    // Fills (or, in wireframe, outlines) every triangle in order with its colour, placed by `placement`.
    void DrawMesh(APrimitiveRenderer2d* drawer, const ITransform2d& placement, const RenderState& state,
                  const std::vector<MeshAsset::Triangle>& triangles) const;
    // Whether the desktop point lies in one of the triangles (edges count for faces turned to the camera).
    // It reads no camera setting, so a node can ask it without one.
    static bool HitDetectMesh(const tPoint<int>& point, const std::vector<MeshAsset::Triangle>& triangles);
    // The render state a shape's `state` stands for: its own, or this camera's when it inherits.
    const RenderState& EffectiveRenderState(const RenderState& state) const {
        return state.inheritFromCamera ? m_renderState : state;
    }

    // The viewed node, or null (also when it is the camera or contains it).
    ISceneGNode* GetViewNode() const;
    const tRect<int>& GetViewRect() const { return m_viewRect; }
    const Vec3& GetCameraPos() const { return m_cameraPos; }
    const Vec3& GetViewAxis() const { return m_viewAxis; }
    float GetFrustumNear() const { return m_frustumNear; }
    float GetFrustumFar() const { return m_frustumFar; }
    const LightProps& GetGlobalLight() const { return m_globalLight; }
    const RenderState& GetRenderState() const { return m_renderState; }

protected:
    ICamera(const ICamera& other) = default;

private:
    // Position, view axis, frustum, light and render state back to their defaults.
    void resetSettings();
    // Reports `changed` and advances the change count of the scene's meshes.
    void settingsChanged(const std::vector<const _data_member_info*>& changed);
    // m_viewRect from the viewed group's integer bounds, all 0 when the node is no group.
    void refreshViewRect();
    void setViewNodeByPath(const QXString<char>& path);

    INodeRef m_viewNode;
    tRect<int> m_viewRect;
    Vec3 m_cameraPos{0.0f, 0.0f, -500.0f};
    Vec3 m_viewAxis{0.0f, 0.0f, 1.0f};
    float m_frustumNear = 0.1f;
    float m_frustumFar = 1000.0f;
    LightProps m_globalLight;
    RenderState m_renderState;
};
