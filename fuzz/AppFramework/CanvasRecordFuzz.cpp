// Fuzz target for the canvas node's record (node base, group, then the canvas fields: size, memory location,
// pixel format, surface, renderer kinds, mask flag, location, fill colour and the trailing format byte), read
// as a file of one of the format versions that changed it. Reading must give a node or IException, never a
// crash or a sanitizer report; sizes outside the canvas's limits leave the node without canvas. A record that
// reads is written and read back (the two writes must agree); a small one is then activated (its canvas made
// by the graphics system in no-display mode), laid out, drawn, and its pixels poked and peeked.
//
// Input: one settings byte (bits 0-2: the format version, from the table below), then the record (resource
// id, name index, then the record itself).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/ICanvasNode.h"
#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "Support/NodeRecordFuzz.h"
#include "TestSupport/StillVideoCard.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace {

constexpr uint32_t kCanvasVersions[8] = {0x90012, 0x90018, 0x9001F, 0x90020,
                                         0x90037, 0x90038, 0x90040, 0x90044};

using StillCard = testsupport::StillVideoCard;

bool graphicsReady() {
    static const bool ready = [] {
        IGraphicsSystem::Instance()->Initialize({"Skia"}, new StillCard());
        return IGraphicsSystem::Instance()->SetNoDisplayMode(16, 16, kPix32) == 0;
    }();
    return ready;
}

ICanvasNode* canvasRead(FileBase& file, const ByteString& bytes) {
    auto* node = new ICanvasNode();
    return nodefuzz::readInto(file, bytes, node);
}

ByteString canvasWrite(ICanvasNode& node) {
    return nodefuzz::written(node);
}

} // namespace

// fontconfig's process-wide configuration, loaded on first use, stays until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    const bool ready = graphicsReady();
    FileBase file("Fuzz");
    file.SetFormatVersion(kCanvasVersions[data[0] & 7]);
    ICanvasNode* node = nullptr;
    try {
        node = canvasRead(file, ByteString(data + 1, size - 1));
    } catch (const IException&) {
        return 0;
    }
    FileBase current("Current");
    current.SetFormatVersion(0x90044);
    const ByteString first = canvasWrite(*node);
    ICanvasNode* back = canvasRead(current, first);
    if (canvasWrite(*back) != first)
        std::abort();
    int w = 0, h = 0;
    node->GetCanvasSize(w, h);
    if (ready && int64_t(w) * h <= 64 * 64) {
        node->onActiveTraversal(true);
        IWorldBoundsTraversalContext bounds;
        node->WorldBoundsTraversal(bounds);
        IDrawContext ctx(IGraphicsSystem::Instance()->GetCommune(), nullptr, tRect<int>(0, 0, 16, 16));
        node->DrawTraversal(ctx);
        node->PokePixel(w - 1, h - 1, IRGB(1, 2, 3, 4));
        if (node->GetCanvas() != nullptr &&
            node->PeekPixel(w - 1, h - 1).GetPacked() != IRGB(1, 2, 3, 4).GetPacked() &&
            IImageBase::GetNumberOfBytesPerPixel(node->GetCanvas()->GetPixelFormat()) == 4)
            std::abort();
        node->onActiveTraversal(false);
    }
    return 0;
}
