package com.orrindal;

// The host methods of Camera scripts call; the first argument is the handle of the object the call acts on.
public class Camera {
    public static native void _setFrustumNear(int a0, float a1);
    public static native void _setFrustumFar(int a0, float a1);
    public static native void _setPositionZ(int a0, float a1);
    public static native void _setGlobalLightDiffuse(int a0, int a1, int a2, int a3);
    public static native void _setGlobalLightAmbient(int a0, int a1, int a2, int a3);
    public static native void _setGlobalLightDir(int a0, float a1, float a2, float a3);
    public static native void _setFaceCulling(int a0, int a1);
    public static native void _setWireframeEnabled(int a0, boolean a1);
    public static native void _setLightingEnabled(int a0, boolean a1);
    public static native float _getFrustumNear(int a0);
    public static native float _getFrustumFar(int a0);
    public static native float _getPositionZ(int a0);
    public static native Color _getGlobalLightDiffuse(int a0);
    public static native Color _getGlobalLightAmbient(int a0);
    public static native Point3d _getGlobalLightDir(int a0);
    public static native int _getFaceCulling(int a0);
    public static native boolean _getWireframeEnabled(int a0);
    public static native boolean _getLightingEnabled(int a0);
}
