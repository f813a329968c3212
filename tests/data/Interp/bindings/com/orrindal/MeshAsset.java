package com.orrindal;

// The host methods of MeshAsset scripts call; the first argument is the handle of the object the call acts on.
public class MeshAsset {
    public static native void _reset(int a0);
    public static native void _setPrimitiveCount(int a0, int a1);
    public static native int _getPrimitiveCount(int a0);
    public static native void _setIndexed(int a0, boolean a1);
    public static native boolean _isIndexed(int a0);
    public static native void _addPosition(int a0, float a1, float a2, float a3);
    public static native Point3d _getPosition(int a0, int a1);
    public static native int _getPositionCount(int a0);
    public static native void _resetPositions(int a0);
    public static native void _addIndex(int a0, int a1);
    public static native void _addIndexedTriangle(int a0, int a1, int a2, int a3);
    public static native int _getIndex(int a0, int a1);
    public static native int _getIndexCount(int a0);
    public static native void _resetIndices(int a0);
    public static native void _loadFromWavefrontObj(int a0, String a1);
    public static native void _flipPositionsAboutY(int a0);
    public static native void _flipTriangleWinding(int a0);
    public static native void _centerOnOrigin(int a0);
    public static native void _transform(int a0, float a1, float a2, float a3, float a4, float a5, float a6, float a7, float a8, float a9, float a10, float a11, float a12, float a13, float a14, float a15, float a16);
}
