#include "AppFramework/Framework/Files/MeshAsset.h"

void MeshGenerator::GenerateUnitCube(MeshAsset& mesh) {
    // Each face: the axis it faces, its sign, and two in-plane axes chosen so that (u x v) points outwards.
    struct Face {
        int axis, u, v;
        float sign;
    };
    const Face faces[6] = {{0, 1, 2, 1.0f},  {0, 2, 1, -1.0f}, {1, 2, 0, 1.0f},
                           {1, 0, 2, -1.0f}, {2, 0, 1, 1.0f},  {2, 1, 0, -1.0f}};
    const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    const int order[6] = {0, 1, 2, 0, 2, 3};
    mesh.m_positions.clear();
    mesh.m_triangles.clear();
    for (const Face& face : faces) {
        for (int k : order) {
            std::array<float, 3> p{};
            p[static_cast<size_t>(face.axis)] = 0.5f * face.sign;
            p[static_cast<size_t>(face.u)] = corners[k][0];
            p[static_cast<size_t>(face.v)] = corners[k][1];
            mesh.m_positions.push_back(p);
        }
    }
    for (uint32_t i = 0; i < mesh.m_positions.size(); i += 3)
        mesh.m_triangles.push_back({i, i + 1, i + 2});
}
