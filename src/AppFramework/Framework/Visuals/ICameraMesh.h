// The camera's software mesh pipeline: the working record of its projection and the lighting rule, shared by
// ICameraMesh.cpp and its tests. There is no depth buffer: back-face culling and painting from back to front
// decide what shows.
#pragma once

#include <cstdint>

#include "AppFramework/Framework/Visuals/ICamera.h"

struct ICamera::SortTriangle {
    float depthKey = 0.0f; // larger is farther
    float lightDot = 0.0f;
    bool facing = false; // the facing value (the normal's z) is >= 0
    MeshAsset::Triangle tri;
};

namespace CameraMesh {
// The colour of a lit triangle: per colour byte, diffuse times material times -lightDot clamped to [0, 1],
// plus ambient (not multiplied by the material), at most 1, times 255 truncated; the material's alpha.
uint32_t LitColor(uint32_t diffuse, uint32_t ambient, uint32_t material, float lightDot);
// Half the desktop's width and height, the pipeline's screen centre.
void HalfDesktop(float& hw, float& hh);
} // namespace CameraMesh
