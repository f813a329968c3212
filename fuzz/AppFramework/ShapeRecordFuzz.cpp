// Fuzz target for the shape nodes' records: the simple shape (the rectangle visual record, the geometry, the
// pen and the brush and the corner fields), the polygon (point list, pen, brush), the pen stroke (node record
// and pen), the custom shape (pen, brush, vector path, location) and the regular polygon (vertices, pen,
// brush and its numbers), read as a file of one of the format versions that changed them. Reading must
// give a node or IException, never a crash or a sanitizer report. A record that reads is written and read
// back (the two writes must agree), then laid out and drawn into a small Cairo canvas: whatever numbers the
// record holds (NaN, infinities, huge widths and dash patterns), the drawing must neither crash nor leave the
// canvas unusable for the next draw.
//
// Input: one settings byte (bits 0-2: the format version, from the table below; bit 3: pen scaling off;
// bits 4-6: the class, 1 polygon, 2 pen stroke, 3 custom shape, 4 regular polygon (whose numbers then also
// regenerate its vertices), anything else the simple shape), then the record (resource id, name index, then
// the record itself).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Shapes/ICustomShape2d.h"
#include "AppFramework/Framework/Shapes/ISimpleShape2d.h"
#include "AppFramework/Framework/Shapes/IVisualPen.h"
#include "AppFramework/Framework/Shapes/IVisualRegPolygon2d.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/Skia/IPrimitiveRenderer2d_Skia.h"
#include "AppFramework/GRAPHICS/Skia/qxSkiaCanvas.h"
#include "Platform/VectorCanvas.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"
#include "Support/NodeRecordFuzz.h"

namespace {

constexpr uint32_t kShapeVersions[8] = {0x8000E, 0x8000F, 0x90009, 0x90016,
                                        0x90017, 0x90028, 0x90029, 0x90044};

template <class Node> Node* shapeRead(FileBase& file, const ByteString& bytes) {
    auto* node = new Node();
    return nodefuzz::readInto(file, bytes, node);
}

ByteString shapeWrite(AShapeNode& node) {
    return nodefuzz::written(node);
}

void shapeDraw(AShapeNode& node) {
    auto* canvas = new qxSkiaCanvas(nullptr);
    if (!canvas->create(SurfaceType_t(0), VideoMemoryLocation_t(0), 32, 32, kPix32Alpha)) {
        SmartBody::release(canvas);
        return;
    }
    auto* drawer = new IPrimitiveRenderer2d_Skia(nullptr);
    {
        IArtistCommune commune(kPix32Alpha, nullptr);
        commune.adoptRenderers({CountedPointer<APrimitiveRenderer>(drawer)});
        commune.AttachCanvas(canvas);
        IWorldBoundsTraversalContext bounds;
        node.WorldBoundsTraversal(bounds);
        {
            IDrawContext ctx(&commune, nullptr, tRect<int>(0, 0, 32, 32));
            node.DrawTraversal(ctx);
        }
        // The canvas still draws: the pixels of a plain fill arrive, whatever Cairo failed on before.
        IBrushAttributes brush;
        drawer->SetPenAttributes(IPenAttributes());
        drawer->SetBrushAttributes(brush);
        drawer->SetClipRect(tRect<int>(0, 0, 32, 32));
        drawer->DrawRectFill(0, 0, 4, 4, nullptr);
        const uint8_t* p = canvas->GetPtr(true, kMemoryRead);
        if (p[3] != 255)
            std::abort();
        canvas->ReturnPtr();
        commune.AttachCanvas(nullptr);
    }
    SmartBody::release(canvas);
}

template <class Node> void shapeRun(const uint8_t* data, size_t size) {
    const uint32_t version = kShapeVersions[data[0] & 7];
    const ByteString bytes(data + 1, size - 1);
    FileBase file("Fuzz");
    file.SetFormatVersion(version);
    Node* node = nullptr;
    try {
        node = shapeRead<Node>(file, bytes);
    } catch (const IException&) {
        return;
    }
    FileBase current("Current");
    current.SetFormatVersion(0x90044);
    const ByteString first = shapeWrite(*node);
    Node* back = shapeRead<Node>(current, first);
    if (shapeWrite(*back) != first)
        std::abort();
    if (data[0] & 8) {
        std::vector<IProperty> props{IProperty(nullptr, &g_PropDef_AllowPenScaling, IVariant(false))};
        auto it = props.begin();
        auto end = props.end();
        node->Set(it, end);
    }
    if constexpr (std::is_same_v<Node, IVisualRegPolygon2d>)
        node->updatePath();
    shapeDraw(*node);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    switch ((data[0] >> 4) & 7) {
    case 1:
        shapeRun<IVisualPolygon2d>(data, size);
        break;
    case 2:
        shapeRun<IVisualPen>(data, size);
        break;
    case 3:
        shapeRun<ICustomShape2d>(data, size);
        break;
    case 4:
        shapeRun<IVisualRegPolygon2d>(data, size);
        break;
    default:
        shapeRun<ISimpleShape2d>(data, size);
        break;
    }
    return 0;
}
