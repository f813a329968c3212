// MeshAsset: a named triangle mesh a scene graph keeps for its 3-D shapes: positions, optional indices (three
// per triangle), a claimed triangle count and a change count that consumers compare with the value they saw
// last to know when to re-project. Readers only ever take triangles below the valid primitive count (the
// claimed count, limited by what the arrays hold). The mesh reads the vertex and face lines of Wavefront OBJ
// text. MeshGenerator makes the built-in unit cube; MaterialAsset is the colour a shape paints a mesh with.
#pragma once

#include <cstdint>
#include <vector>

#include "AppFramework/GRAPHICS/Geometry/ITransform3d.h"
#include "Utils/Text/QXString.h"

struct Point3f {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    bool operator==(const Point3f&) const = default;
};

struct Point4f {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

// One colour in the IRGB layout: blue, green, red bytes, alpha on top.
struct MaterialAsset {
    uint32_t diffuse = 0xFFFFFFFF;
};

class MeshAsset {
public:
    // Scripts grow meshes: each array holds at most this many entries (IException beyond).
    static constexpr size_t kMaxPositions = 1000000;
    static constexpr size_t kMaxIndices = 1000000;

    struct Corner {
        float x = 0.0f, y = 0.0f, z = 0.0f;
    };
    // Three corners and the colour the camera's pipeline gives it.
    struct Triangle {
        Corner c[3];
        uint32_t color = 0;
    };
    // The positions after a 4x4 transform, in position order.
    struct XformedData {
        std::vector<Point4f> points;
    };

    explicit MeshAsset(const QXString<char>& name) : m_name(name) {}
    // A script still holding the mesh's handle fails clearly once the mesh is gone.
    ~MeshAsset();
    MeshAsset(const MeshAsset&) = default;
    MeshAsset& operator=(const MeshAsset&) = default;

    void Reset();
    void ResetPositions();
    void ResetIndices();
    // Throw IException past the caps above.
    void AddPosition(const Point3f& p);
    void AddIndex(uint32_t index);
    void AddIndexedTriangle(uint32_t a, uint32_t b, uint32_t c);
    void SetPrimitiveCount(uint32_t count);
    uint32_t GetPrimitiveCount() const { return m_primitiveCount; }
    void SetIndexed(bool indexed);
    bool IsIndexed() const { return m_indexed; }
    // Throw IException for an index not below the count (scripts call them).
    const Point3f& GetPosition(size_t index) const;
    uint32_t GetIndex(size_t index) const;
    size_t GetPositionCount() const { return m_positions.size(); }
    size_t GetIndexCount() const { return m_indices.size(); }
    // The claimed count limited by the arrays: min(claimed, (indices or positions) / 3).
    uint32_t GetValidPrimitiveCount() const;

    void FlipPositionsAboutY();
    // Swaps the second and third vertex of every triangle the data holds.
    void FlipTriangleWinding();
    // Moves the centre of the bounding box to the origin.
    void CenterOnOrigin();
    // Every position replaced by its image under rows 0 to 2 of the matrix.
    void Transform(const ITransform3d& m);
    // `out` receives the full four-row image of every position; the mesh is unchanged.
    void Transform(const ITransform3d& m, XformedData& out) const;
    // The corners of triangle t from transformed positions: vertices 0, 2, 1 of the primitive, in that order.
    // An indexed triangle naming a position `data` lacks is all zero.
    void BuildTriangle(uint32_t t, const XformedData& data, Triangle& out) const;
    // Replaces the mesh by the vertices and triangle or quadrilateral faces of OBJ text; other lines, and
    // vertex or face lines that do not hold enough numbers, are skipped. Throws IException past the caps.
    void LoadFromWavefrontObj(const QXString<char>& text);

    QXString<char> m_name;
    std::vector<Point3f> m_positions;
    std::vector<uint32_t> m_indices;
    uint32_t m_primitiveCount = 0;
    bool m_indexed = false;
    int32_t m_changeCount = 1;
};

// The position number an OBJ face token names (a, a/t, a/t/n, a//n), 1-based as written; 0 when the token
// does not start with a number.
int32_t ExtractVertIndexFromDecl(const QXString<char>& token);

namespace MeshGenerator {
// Twelve triangles on the faces of the cube with corners at +-0.5 on each axis, centred on the origin: 36
// positions, three per triangle, each triangle's (second - first) x (third - first) pointing outwards.
void GenerateUnitCube(MeshAsset& mesh);
} // namespace MeshGenerator
