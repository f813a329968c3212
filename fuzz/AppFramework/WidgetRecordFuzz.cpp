// Fuzz target for the screen component's and the window's records, read as a file of one of the format
// versions that changed them. Reading must give a node or IException, never a crash or a sanitizer report. A
// record that reads is written and read back (the two writes must agree), then bounded, hit-tested and drawn
// into a small Cairo canvas: whatever numbers the record holds (NaN, infinities, huge rects, inverted
// insets), nothing may crash.
//
// Input: one settings byte (bits 0-2: the format version, from the table below; bit 3: a window), then the
// record (resource id, name index, then the record itself).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Blit/APrimitiveRendererBlitter.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/Skia/IPrimitiveRenderer2d_Skia.h"
#include "AppFramework/GRAPHICS/Skia/qxSkiaCanvas.h"
#include "AppFramework/UI/Widgets/UIWindow.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"
#include "Support/NodeRecordFuzz.h"

namespace {

constexpr uint32_t kWidgetVersions[8] = {0x8000A, 0x8000F, 0x9000A, 0x90014,
                                         0x90018, 0x90023, 0x90040, 0x90044};

UIScreenComponent* widgetRead(FileBase& file, const ByteString& bytes, bool window) {
    UIScreenComponent* node = window ? new QX::UIWindow() : new UIScreenComponent();
    return nodefuzz::readInto(file, bytes, node);
}

ByteString widgetWrite(UIScreenComponent& node) {
    return nodefuzz::written(node);
}

void widgetDraw(UIScreenComponent& node) {
    auto* canvas = new qxSkiaCanvas(nullptr);
    if (!canvas->create(SurfaceType_t(0), VideoMemoryLocation_t(0), 32, 32, kPix32Alpha)) {
        SmartBody::release(canvas);
        return;
    }
    {
        IArtistCommune commune(kPix32Alpha, nullptr);
        commune.adoptRenderers({CountedPointer<APrimitiveRenderer>(new IPrimitiveRendererBlitter32(nullptr)),
                                CountedPointer<APrimitiveRenderer>(new IPrimitiveRenderer2d_Skia(nullptr))});
        commune.AttachCanvas(canvas);
        IWorldBoundsTraversalContext bounds;
        bounds.m_force = true;
        node.WorldBoundsTraversal(bounds);
        IWorldToCanvasTraversalContext toCanvas;
        node.WorldToCanvasTraversal(toCanvas);
        IHitDetectContext hit;
        hit.m_x = 5;
        hit.m_y = 5;
        IHitDetectReturnData out;
        node.HitDetectTraversal(hit, out);
        {
            IDrawContext ctx(&commune, nullptr, tRect<int>(0, 0, 32, 32));
            node.DrawTraversal(ctx);
        }
        commune.AttachCanvas(nullptr);
    }
    SmartBody::release(canvas);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    const uint32_t version = kWidgetVersions[data[0] & 7];
    const bool window = (data[0] & 8) != 0;
    const ByteString bytes(data + 1, size - 1);
    FileBase file("Fuzz");
    file.SetFormatVersion(version);
    UIScreenComponent* node = nullptr;
    try {
        node = widgetRead(file, bytes, window);
    } catch (const IException&) {
        return 0;
    }
    FileBase current("Current");
    current.SetFormatVersion(0x90044);
    const ByteString first = widgetWrite(*node);
    UIScreenComponent* back = widgetRead(current, first, window);
    if (widgetWrite(*back) != first)
        std::abort();
    widgetDraw(*node);
    return 0;
}
