// MeshAsset: a named 3-D mesh a scene graph keeps for its renderers: positions, triangles (three position
// indexes each) and a change count that renderers compare to know when to rebuild what they derived from it.
// MeshGenerator makes the built-in unit cube.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Utils/Text/QXString.h"

struct MeshAsset {
    explicit MeshAsset(const QXString<char>& name) : m_name(name) {}

    QXString<char> m_name;
    std::vector<std::array<float, 3>> m_positions;
    std::vector<std::array<uint32_t, 3>> m_triangles;
    uint32_t m_changeCount = 1;
};

namespace MeshGenerator {
// Twelve triangles on the faces of the cube with corners at +-0.5 on each axis, centred on the origin: 36
// positions, three per triangle, wound counter-clockwise seen from outside.
void GenerateUnitCube(MeshAsset& mesh);
} // namespace MeshGenerator
