package sample;

import com.orrindal.Asset;
import com.orrindal.MeshAsset;
import com.orrindal.Point3d;

// A script making meshes and filling and reshaping them through the host's natives.
public class MeshScript {
    static int create(int type, String name) { return Asset._createAsset(type, name); }
    static String name(int asset) { return Asset._name(asset); }
    static int type(int asset) { return Asset._getAssetType(asset); }

    static int primitiveCount(int m, int n) { MeshAsset._setPrimitiveCount(m, n); return MeshAsset._getPrimitiveCount(m); }
    static int indexed(int m, boolean on) { MeshAsset._setIndexed(m, on); return MeshAsset._isIndexed(m) ? 1 : 0; }
    static int addPosition(int m, float x, float y, float z) {
        MeshAsset._addPosition(m, x, y, z);
        return MeshAsset._getPositionCount(m);
    }
    // Axis 0, 1 or 2 of position i.
    static float coord(int m, int i, int axis) {
        Point3d p = MeshAsset._getPosition(m, i);
        return axis == 0 ? p.x : (axis == 1 ? p.y : p.z);
    }
    static int positions(int m) { return MeshAsset._getPositionCount(m); }
    static int resetPositions(int m) { MeshAsset._resetPositions(m); return MeshAsset._getPositionCount(m); }
    static int addIndex(int m, int i) { MeshAsset._addIndex(m, i); return MeshAsset._getIndexCount(m); }
    static int addTriangle(int m, int a, int b, int c) {
        MeshAsset._addIndexedTriangle(m, a, b, c);
        return MeshAsset._getIndexCount(m);
    }
    static int index(int m, int i) { return MeshAsset._getIndex(m, i); }
    static int indices(int m) { return MeshAsset._getIndexCount(m); }
    static int resetIndices(int m) { MeshAsset._resetIndices(m); return MeshAsset._getIndexCount(m); }
    // 0 after a reset: no positions, indices or triangles, not indexed.
    static int reset(int m) {
        MeshAsset._reset(m);
        return MeshAsset._getPositionCount(m) + MeshAsset._getIndexCount(m) + MeshAsset._getPrimitiveCount(m)
            + (MeshAsset._isIndexed(m) ? 1 : 0);
    }
    // The primitive count after loading.
    static int load(int m, String text) { MeshAsset._loadFromWavefrontObj(m, text); return MeshAsset._getPrimitiveCount(m); }
    static int isIndexed(int m) { return MeshAsset._isIndexed(m) ? 1 : 0; }
    static int flipY(int m) { MeshAsset._flipPositionsAboutY(m); return 1; }
    static int flipWinding(int m) { MeshAsset._flipTriangleWinding(m); return 1; }
    static int center(int m) { MeshAsset._centerOnOrigin(m); return 1; }
    static int transform(int m, float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7,
                         float m8, float m9, float m10, float m11, float m12, float m13, float m14, float m15) {
        MeshAsset._transform(m, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15);
        return 1;
    }
}
