// The natives of com.orrindal.Asset (a named mesh made in the executing scene, its name and type) and
// com.orrindal.MeshAsset (filling and reshaping a triangle mesh). A mesh is held by a handle of the mesh kind
// whose owner is the handle of the scene graph that keeps it; the mesh's destructor ends the handle, so a
// script still holding it fails clearly. Counts and indices that scripts pass below 0 are stored as 0.
#include <cstdint>
#include <memory>

#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Files/MeshAsset.h"
#include "AppFramework/GRAPHICS/Geometry/ITransform3d.h"
#include "Interp/Native/NativeCall.h"
#include "Interp/Native/SceneNatives.h"
#include "Utils/Log/AppLog.h"

namespace scenenatives {

namespace {

// The only kind of asset scripts make.
constexpr int32_t kMeshAssetType = 1;

MeshAsset* meshOf(const NativeCall& call) {
    return call.resolve<MeshAsset>(0);
}

uint32_t notBelowZero(int32_t value) {
    return value < 0 ? 0u : uint32_t(value);
}

} // namespace

#define NATIVE(name)                                                                                         \
    uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

// com.orrindal.Asset

NATIVE(Asset__createAsset) {
    NativeCall call(bridge, sp, handles);
    if (call.i(0) != kMeshAssetType)
        return call.pushInt(0);
    const QXString<char> name = call.string(1);
    bool isDesktop = false;
    ISceneGraph* scene = executingScene(bridge, isDesktop);
    if (isDesktop)
        QX_LOG(AppLog::kDebug, "RT", "NativeInterface", "Asset__createAsset",
               "Current executing scene is NULL, falling back to GetDesktopScene ()");
    if (scene == nullptr)
        return call.pushInt(0);
    MeshAsset* mesh = scene->CreateMeshAsset(name);
    if (mesh == nullptr)
        return call.pushInt(0);
    return call.pushInt(bridge.m_resources.getHandle(mesh, ScriptHandles::kMesh, call.nodeHandle(scene)));
}

NATIVE(Asset__name) {
    NativeCall call(bridge, sp, handles);
    return call.pushString(meshOf(call)->m_name);
}

NATIVE(Asset__getAssetType) {
    NativeCall call(bridge, sp, handles);
    meshOf(call);
    return call.pushInt(kMeshAssetType);
}

// com.orrindal.MeshAsset

NATIVE(MeshAsset__reset) {
    NativeCall call(bridge, sp, handles);
    meshOf(call)->Reset();
    return call.none();
}

NATIVE(MeshAsset__setPrimitiveCount) {
    NativeCall call(bridge, sp, handles);
    meshOf(call)->SetPrimitiveCount(notBelowZero(call.i(1)));
    return call.none();
}

NATIVE(MeshAsset__getPrimitiveCount) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(meshOf(call)->GetPrimitiveCount()));
}

NATIVE(MeshAsset__setIndexed) {
    NativeCall call(bridge, sp, handles);
    meshOf(call)->SetIndexed(call.b(1));
    return call.none();
}

NATIVE(MeshAsset__isIndexed) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(meshOf(call)->IsIndexed());
}

NATIVE(MeshAsset__addPosition) {
    NativeCall call(bridge, sp, handles);
    meshOf(call)->AddPosition({call.f(1), call.f(2), call.f(3)});
    return call.none();
}

NATIVE(MeshAsset__getPosition) {
    NativeCall call(bridge, sp, handles);
    const int32_t index = call.i(1);
    // An index outside the list (a negative one too) is the mesh's own IException.
    const Point3f p = meshOf(call)->GetPosition(index < 0 ? SIZE_MAX : size_t(index));
    return pushPoint3d(call, p.x, p.y, p.z);
}

NATIVE(MeshAsset__getPositionCount) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(meshOf(call)->GetPositionCount()));
}

NATIVE(MeshAsset__resetPositions) {
    NativeCall call(bridge, sp, handles);
    meshOf(call)->ResetPositions();
    return call.none();
}

NATIVE(MeshAsset__addIndex) {
    NativeCall call(bridge, sp, handles);
    // Any index is kept: one past the positions draws no triangle.
    meshOf(call)->AddIndex(notBelowZero(call.i(1)));
    return call.none();
}

NATIVE(MeshAsset__addIndexedTriangle) {
    NativeCall call(bridge, sp, handles);
    meshOf(call)->AddIndexedTriangle(notBelowZero(call.i(1)), notBelowZero(call.i(2)),
                                     notBelowZero(call.i(3)));
    return call.none();
}

NATIVE(MeshAsset__getIndex) {
    NativeCall call(bridge, sp, handles);
    const int32_t position = call.i(1);
    return call.pushInt(int32_t(meshOf(call)->GetIndex(position < 0 ? SIZE_MAX : size_t(position))));
}

NATIVE(MeshAsset__getIndexCount) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(meshOf(call)->GetIndexCount()));
}

NATIVE(MeshAsset__resetIndices) {
    NativeCall call(bridge, sp, handles);
    meshOf(call)->ResetIndices();
    return call.none();
}

NATIVE(MeshAsset__loadFromWavefrontObj) {
    NativeCall call(bridge, sp, handles);
    MeshAsset* mesh = meshOf(call);
    // The text itself, never a file name.
    mesh->LoadFromWavefrontObj(call.string(1));
    return call.none();
}

NATIVE(MeshAsset__flipPositionsAboutY) {
    NativeCall call(bridge, sp, handles);
    meshOf(call)->FlipPositionsAboutY();
    return call.none();
}

NATIVE(MeshAsset__flipTriangleWinding) {
    NativeCall call(bridge, sp, handles);
    meshOf(call)->FlipTriangleWinding();
    return call.none();
}

NATIVE(MeshAsset__centerOnOrigin) {
    NativeCall call(bridge, sp, handles);
    meshOf(call)->CenterOnOrigin();
    return call.none();
}

NATIVE(MeshAsset__transform) {
    NativeCall call(bridge, sp, handles);
    MeshAsset* mesh = meshOf(call);
    float rows[16];
    for (uint32_t k = 0; k < 16; ++k)
        rows[k] = call.f(1 + k);
    mesh->Transform(ITransform3d(rows));
    return call.none();
}

#undef NATIVE

} // namespace scenenatives
