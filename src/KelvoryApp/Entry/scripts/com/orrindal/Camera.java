package com.orrindal;

// A camera node (its handle first): its view, its lights and how it draws meshes.
public class Camera {
    public static native void _setFrustumNear(int camera, float near);
    public static native void _setFrustumFar(int camera, float far);
    public static native void _setPositionZ(int camera, float z);
    public static native void _setGlobalLightDiffuse(int camera, int red, int green, int blue);
    public static native void _setGlobalLightAmbient(int camera, int red, int green, int blue);
    public static native void _setGlobalLightDir(int camera, float x, float y, float z);
    public static native void _setFaceCulling(int camera, int value);
    public static native void _setWireframeEnabled(int camera, boolean flag);
    public static native void _setLightingEnabled(int camera, boolean flag);
    public static native float _getFrustumNear(int camera);
    public static native float _getFrustumFar(int camera);
    public static native float _getPositionZ(int camera);
    public static native Color _getGlobalLightDiffuse(int camera);
    public static native Color _getGlobalLightAmbient(int camera);
    public static native Point3d _getGlobalLightDir(int camera);
    public static native int _getFaceCulling(int camera);
    public static native boolean _getWireframeEnabled(int camera);
    public static native boolean _getLightingEnabled(int camera);
}
