// Fuzz target for the layout frame's record (node base, group, rectangle, locks, sizing, the old rectangle,
// the algorithm's type id and record, the animation duration), read as a file of one of the format versions
// that changed it. No layout algorithm maker is installed, so a type id gives no algorithm and its record is
// not read. Reading must give a node or IException, never a crash or a sanitizer report. A record that reads
// is written and read back (the two writes must agree), then laid out (bounds pass) and hit-tested.
//
// Input: one settings byte (bits 0-2: the format version, from the table below), then the record (resource
// id, name index, then the record itself).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/ILayoutFrame.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"
#include "Support/NodeRecordFuzz.h"

namespace {

constexpr uint32_t kFrameVersions[8] = {0x80005, 0x80006, 0x80007, 0x80008,
                                        0x90026, 0x90027, 0x90040, 0x90044};

ILayoutFrame* frameRead(FileBase& file, const ByteString& bytes) {
    auto* node = new ILayoutFrame();
    return nodefuzz::readInto(file, bytes, node);
}

ByteString frameWrite(ILayoutFrame& node) {
    return nodefuzz::written(node);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    FileBase file("Fuzz");
    file.SetFormatVersion(kFrameVersions[data[0] & 7]);
    ILayoutFrame* node = nullptr;
    try {
        node = frameRead(file, ByteString(data + 1, size - 1));
    } catch (const IException&) {
        return 0;
    }
    FileBase current("Current");
    current.SetFormatVersion(0x90044);
    const ByteString first = frameWrite(*node);
    ILayoutFrame* back = frameRead(current, first);
    if (frameWrite(*back) != first)
        std::abort();
    node->onActiveTraversal(true);
    IWorldBoundsTraversalContext bounds;
    bounds.m_force = true;
    node->WorldBoundsTraversal(bounds);
    IHitDetectContext hit;
    IHitDetectReturnData result;
    node->HitDetectTraversal(hit, result);
    return 0;
}
