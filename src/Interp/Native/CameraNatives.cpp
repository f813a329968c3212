// The natives of com.orrindal.Camera: the clipping planes, the height above the scene, the global light and
// the render state of a 3-D camera node. Every setter goes through the camera's own setter, which refuses
// what its rules refuse (near not below far, face culling above 2) and reports only what changed.
#include <cstdint>
#include <memory>

#include "AppFramework/Framework/Visuals/ICamera.h"
#include "Interp/Native/NativeCall.h"
#include "Interp/Native/SceneNatives.h"
#include "Utils/Text/UniqueString.h"

namespace scenenatives {

namespace {

// The receiver of each native here. Callers use the result without a null test, so a bad handle
// has to end the call inside resolve.
ICamera* cameraOf(const NativeCall& call) {
    return call.resolve<ICamera>(0);
}

// The low 8 bits of each argument in the red, green and blue bytes, under the alpha of the colour replaced.
uint32_t lightColour(uint32_t replaced, const NativeCall& call) {
    // Arguments wrap and are not clamped: 300 is 0x12C and leaves 0x2C, and -1 leaves 0xFF. With
    // 0x80112233 replaced and arguments 255, 16 and 300 the result is 0x80FF102C.
    return (replaced & 0xFF000000u) | ((uint32_t(call.i(1)) & 0xFFu) << 16) |
           ((uint32_t(call.i(2)) & 0xFFu) << 8) | (uint32_t(call.i(3)) & 0xFFu);
}

// The colour's red, green and blue bytes, opaque.
uint32_t pushColour(const NativeCall& call, uint32_t colour) {
    // The casts to uint8_t drop the higher bytes: 0x80FF102C gives red 255, green 16 and blue 44.
    // The stored alpha, 0x80 here, is not shown to the script, though lightColour preserves it.
    return call.pushReference(
        call.newColour(IRGB(uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour), 255)));
}

} // namespace

#define NATIVE(name)                                                                                         \
    uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

NATIVE(ICamera__setFrustumNear) {
    NativeCall call(bridge, sp, handles);
    ICamera* camera = cameraOf(call);
    // The setter takes both planes, so the far one is read back and passed unchanged. The pair is
    // judged at each call, which makes the order matter to a script moving both: from 1 and 100 to
    // 200 and 500 the far plane must go first, since 200 is not below 100.
    camera->SetFrustumNearFar(call.f(1), camera->GetFrustumFar());
    return call.none();
}

NATIVE(ICamera__setFrustumFar) {
    NativeCall call(bridge, sp, handles);
    ICamera* camera = cameraOf(call);
    // The mirror case: going from 200 and 500 down to 1 and 100, the near plane must move first,
    // since a far plane of 100 would lie below the near one.
    camera->SetFrustumNearFar(camera->GetFrustumNear(), call.f(1));
    return call.none();
}

NATIVE(ICamera__setPositionZ) {
    NativeCall call(bridge, sp, handles);
    ICamera* camera = cameraOf(call);
    // The setter wants all three coordinates, so x and y are read back to keep the camera where it
    // is in the plane.
    const ICamera::Vec3 at = camera->GetCameraPos();
    camera->SetCameraPos(at.x, at.y, call.f(1));
    return call.none();
}

NATIVE(ICamera__setGlobalLightDiffuse) {
    NativeCall call(bridge, sp, handles);
    ICamera* camera = cameraOf(call);
    // A local copy of the whole light, changed in one member and set again, so the ambient colour
    // and the direction survive. Changing the copy alone does nothing to the camera;
    // SetGlobalLight must follow.
    ICamera::LightProps light = camera->GetGlobalLight();
    light.diffuseClr = lightColour(light.diffuseClr, call);
    camera->SetGlobalLight(light);
    return call.none();
}

NATIVE(ICamera__setGlobalLightAmbient) {
    NativeCall call(bridge, sp, handles);
    ICamera* camera = cameraOf(call);
    ICamera::LightProps light = camera->GetGlobalLight();
    light.ambientClr = lightColour(light.ambientClr, call);
    camera->SetGlobalLight(light);
    return call.none();
}

NATIVE(ICamera__setGlobalLightDir) {
    NativeCall call(bridge, sp, handles);
    ICamera* camera = cameraOf(call);
    ICamera::LightProps light = camera->GetGlobalLight();
    // The vector is passed on as given, without being normalised here.
    light.dir = ICamera::Vec3{call.f(1), call.f(2), call.f(3)};
    camera->SetGlobalLight(light);
    return call.none();
}

NATIVE(ICamera__setFaceCulling) {
    NativeCall call(bridge, sp, handles);
    ICamera* camera = cameraOf(call);
    // The render state is also exchanged whole: culling, wireframe and lighting share one struct,
    // and each of the three setters must start from the current state or it would reset the other
    // two.
    ICamera::RenderState state = camera->GetRenderState();
    // Not checked here; the limit on culling modes is enforced by SetRenderState.
    state.faceCulling = call.i(1);
    camera->SetRenderState(state);
    return call.none();
}

NATIVE(ICamera__setWireframeEnabled) {
    NativeCall call(bridge, sp, handles);
    ICamera* camera = cameraOf(call);
    ICamera::RenderState state = camera->GetRenderState();
    state.wireframeEnabled = call.b(1);
    camera->SetRenderState(state);
    return call.none();
}

NATIVE(ICamera__setLightingEnabled) {
    NativeCall call(bridge, sp, handles);
    ICamera* camera = cameraOf(call);
    ICamera::RenderState state = camera->GetRenderState();
    state.lightingEnabled = call.b(1);
    camera->SetRenderState(state);
    return call.none();
}

NATIVE(ICamera__getFrustumNear) {
    NativeCall call(bridge, sp, handles);
    return call.pushFloat(cameraOf(call)->GetFrustumNear());
}

NATIVE(ICamera__getFrustumFar) {
    NativeCall call(bridge, sp, handles);
    return call.pushFloat(cameraOf(call)->GetFrustumFar());
}

NATIVE(ICamera__getPositionZ) {
    NativeCall call(bridge, sp, handles);
    return call.pushFloat(cameraOf(call)->GetCameraPos().z);
}

// Makes a new Color object at each call, so a script that wants another light has to call the
// setter with the new components.
NATIVE(ICamera__getGlobalLightDiffuse) {
    NativeCall call(bridge, sp, handles);
    return pushColour(call, cameraOf(call)->GetGlobalLight().diffuseClr);
}

NATIVE(ICamera__getGlobalLightAmbient) {
    NativeCall call(bridge, sp, handles);
    return pushColour(call, cameraOf(call)->GetGlobalLight().ambientClr);
}

NATIVE(ICamera__getGlobalLightDir) {
    NativeCall call(bridge, sp, handles);
    // The light is read once, so the three components pushed belong to the same direction.
    const ICamera::Vec3 dir = cameraOf(call)->GetGlobalLight().dir;
    return pushPoint3d(call, dir.x, dir.y, dir.z);
}

NATIVE(ICamera__getFaceCulling) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(cameraOf(call)->GetRenderState().faceCulling);
}

NATIVE(ICamera__getWireframeEnabled) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(cameraOf(call)->GetRenderState().wireframeEnabled);
}

NATIVE(ICamera__getLightingEnabled) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(cameraOf(call)->GetRenderState().lightingEnabled);
}

#undef NATIVE

} // namespace scenenatives
