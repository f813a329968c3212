package sample;

import com.orrindal.Camera;
import com.orrindal.Color;
import com.orrindal.Point3d;

// A script setting and reading a camera's planes, height, light and render state through the host's natives.
public class CameraScript {
    static float near(int c, float v) { Camera._setFrustumNear(c, v); return Camera._getFrustumNear(c); }
    static float far(int c, float v) { Camera._setFrustumFar(c, v); return Camera._getFrustumFar(c); }
    static float height(int c, float z) { Camera._setPositionZ(c, z); return Camera._getPositionZ(c); }
    // The colour as a, r, g, b bytes.
    static int packed(Color k) { return (k.a << 24) | (k.r << 16) | (k.g << 8) | k.b; }
    static int diffuse(int c, int r, int g, int b) {
        Camera._setGlobalLightDiffuse(c, r, g, b);
        return packed(Camera._getGlobalLightDiffuse(c));
    }
    static int ambient(int c, int r, int g, int b) {
        Camera._setGlobalLightAmbient(c, r, g, b);
        return packed(Camera._getGlobalLightAmbient(c));
    }
    static int ambientNow(int c) { return packed(Camera._getGlobalLightAmbient(c)); }
    static int diffuseNow(int c) { return packed(Camera._getGlobalLightDiffuse(c)); }
    static int lightDir(int c, float x, float y, float z) { Camera._setGlobalLightDir(c, x, y, z); return 1; }
    static float dirAxis(int c, int axis) {
        Point3d p = Camera._getGlobalLightDir(c);
        return axis == 0 ? p.x : (axis == 1 ? p.y : p.z);
    }
    static int culling(int c, int v) { Camera._setFaceCulling(c, v); return Camera._getFaceCulling(c); }
    static int wireframe(int c, boolean on) { Camera._setWireframeEnabled(c, on); return Camera._getWireframeEnabled(c) ? 1 : 0; }
    static int lighting(int c, boolean on) { Camera._setLightingEnabled(c, on); return Camera._getLightingEnabled(c) ? 1 : 0; }
}
