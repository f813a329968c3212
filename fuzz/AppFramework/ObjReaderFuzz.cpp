// Fuzz target for the OBJ text scripts hand to a mesh: arbitrary bytes are read as a mesh, then every
// triangle the mesh claims is built from its transformed positions and the winding flipped. Nothing may read
// outside the arrays; a loaded mesh claims exactly the triangles its indices hold.
#include <cstddef>
#include <cstdint>

#include "AppFramework/Framework/Files/MeshAsset.h"
#include "Utils/Values/IException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QXString<char> text(std::string_view(reinterpret_cast<const char*>(data), size));
    MeshAsset mesh("fuzz");
    try {
        mesh.LoadFromWavefrontObj(text);
    } catch (const IException&) {
        return 0; // more entries than a mesh may hold
    }
    if (mesh.IsIndexed() != (mesh.GetIndexCount() != 0) ||
        mesh.GetIndexCount() != 3u * mesh.GetPrimitiveCount())
        __builtin_trap();
    if (mesh.GetValidPrimitiveCount() != mesh.GetPrimitiveCount())
        __builtin_trap();
    ITransform3d identity;
    MeshAsset::XformedData xformed;
    mesh.Transform(identity, xformed);
    MeshAsset::Triangle tri;
    for (uint32_t t = 0; t < mesh.GetValidPrimitiveCount(); ++t)
        mesh.BuildTriangle(t, xformed, tri);
    mesh.FlipTriangleWinding();
    mesh.CenterOnOrigin();
    return 0;
}
