// Fuzz target for the text node's record: the rectangle visual record, the text, the font and style (whole
// records in the oldest files, table ids later) and the highlight colours, read as a file of one of the
// format versions that changed them. Reading must give a node or IException, never a crash or a sanitizer
// report. A node that reads is measured through the graphics system's font renderer, written and read back
// (text, font, style and colours must survive), then laid out under a scale and a turn, upright and
// rotated, and drawn into a small canvas, with a selection taken from the input.
//
// Input: one settings byte (bits 0-2: the format version, from the table below; bits 3-7: the selection's
// begin), then the record (resource id, name index, then the record itself).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Properties/PropertyTaker.h"
#include "AppFramework/Framework/Visuals/IVisualText.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"
#include "Support/TextFuzzSupport.h"
#include "Support/NodeRecordFuzz.h"

namespace {

constexpr uint32_t kTextVersions[8] = {0x90005, 0x90006, 0x90008, 0x90009,
                                       0x90018, 0x90026, 0x90027, 0x90044};

IVisualText* textRead(FileBase& file, const ByteString& bytes) {
    auto* node = new IVisualText();
    return nodefuzz::readInto(file, bytes, node);
}

void textDraw(IVisualText& node, IArtistCommune& commune, bool rotated) {
    node.SetAllowRotation(rotated);
    IWorldBoundsTraversalContext bounds;
    bounds.m_transform.SetViaParameters(32, 16, 30, 2, 2);
    node.WorldBoundsTraversal(bounds);
    IDrawContext ctx(&commune, nullptr, tRect<int>(0, 0, 64, 32));
    node.DrawTraversal(ctx);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    textfuzz::setUpGraphics();
    const uint32_t version = kTextVersions[data[0] & 7];
    FileBase file("Fuzz");
    file.SetFormatVersion(version);
    IVisualText* node = nullptr;
    try {
        node = textRead(file, ByteString(data + 1, size - 1));
    } catch (const IException&) {
        return 0;
    }
    // Sizes a scene could never show well are still measured, but drawing them costs a glyph mask as large
    // as the glyph: keep the drawing to what a screen can hold.
    const int32_t points = node->GetFontDesc().m_pointSize;
    const bool drawable = points > -1000 && points < 1000;

    node->RegisterSharedResources(file);
    file.SetFormatVersion(0x90044);
    MemStorage out(true);
    node->Write(out);
    IVisualText* back = textRead(file, out.m_buffer);
    if (back->GetText() != node->GetText() || !(back->GetFontStyle() == node->GetFontStyle()) ||
        !IUniqueFontTable::sameFontForTable(back->GetFontDesc(), node->GetFontDesc()) ||
        back->GetAutoHLTextColor() != node->GetAutoHLTextColor() ||
        back->GetAutoHLBGColor() != node->GetAutoHLBGColor())
        std::abort();

    node->SetSelection(TSelection(data[0] >> 3, 40));
    tRect<float> box;
    node->GetSelectionLocation(TSelection(data[0] >> 3, 40), box);
    if (!drawable)
        return 0;
    std::unique_ptr<IArtistCommune> commune(IGraphicsSystem::Instance()->CreateCommune(
        64, 32, kPix32Alpha, 7, SurfaceType_t(1), VideoMemoryLocation_t(0)));
    if (!commune)
        std::abort();
    textDraw(*node, *commune, false);
    textDraw(*node, *commune, true);
    return 0;
}
