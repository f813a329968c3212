package com.orrindal;

// A mesh asset (its handle first): its vertices, indices and transform.
public class MeshAsset {
    public static native void _reset(int meshAsset);
    public static native void _setPrimitiveCount(int meshAsset, int count);
    public static native int _getPrimitiveCount(int meshAsset);
    public static native void _setIndexed(int meshAsset, boolean flag);
    public static native boolean _isIndexed(int meshAsset);
    public static native void _addPosition(int meshAsset, float x, float y, float z);
    public static native Point3d _getPosition(int meshAsset, int index);
    public static native int _getPositionCount(int meshAsset);
    public static native void _resetPositions(int meshAsset);
    public static native void _addIndex(int meshAsset, int index);
    public static native void _addIndexedTriangle(int meshAsset, int a, int b, int c);
    public static native int _getIndex(int meshAsset, int position);
    public static native int _getIndexCount(int meshAsset);
    public static native void _resetIndices(int meshAsset);
    public static native void _loadFromWavefrontObj(int meshAsset, String text);
    public static native void _flipPositionsAboutY(int meshAsset);
    public static native void _flipTriangleWinding(int meshAsset);
    public static native void _centerOnOrigin(int meshAsset);
    public static native void _transform(int meshAsset, float m0, float m1, float m2, float m3, float m4,
        float m5, float m6, float m7, float m8, float m9, float m10, float m11, float m12, float m13,
        float m14, float m15);
}
