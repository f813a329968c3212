// Fuzz target for the drag and drop behaviours' records, read as a file of one of the format versions that
// changed them. Reading must give a node or IException, never a crash, a sanitizer report or an allocation
// the input did not pay for (the drop behaviour's name count). A record that reads is written and read back
// as the current format (the two writes must agree), and the drop zone is asked for a point.
//
// Input: one settings byte (bits 0-2: the format version, from the table below; bit 3: a drop behaviour),
// then the record (resource id, name index, then the record itself).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/UI/Behaviours/IBehaviorDrag.h"
#include "AppFramework/UI/Behaviours/IBehaviorDrop.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"
#include "Support/NodeRecordFuzz.h"

namespace {

constexpr uint32_t kDragDropVersions[8] = {0x90002, 0x90003, 0x90024, 0x90026,
                                           0x90027, 0x9003F, 0x90040, 0x90044};

ISceneGNode* dragDropRead(FileBase& file, const ByteString& bytes, bool drop) {
    ISceneGNode* node = drop ? static_cast<ISceneGNode*>(new IBehaviorDrop()) : new IBehaviorDrag();
    return nodefuzz::readInto(file, bytes, node);
}

ByteString dragDropWrite(ISceneGNode& node) {
    return nodefuzz::written(node);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    const uint32_t version = kDragDropVersions[data[0] & 7];
    const bool drop = (data[0] & 8) != 0;
    const ByteString bytes(data + 1, size - 1);
    FileBase file("Fuzz");
    file.SetFormatVersion(version);
    ISceneGNode* node = nullptr;
    try {
        node = dragDropRead(file, bytes, drop);
    } catch (const IException&) {
        return 0;
    }
    FileBase current("Current");
    current.SetFormatVersion(0x90044);
    const ByteString first = dragDropWrite(*node);
    ISceneGNode* back = dragDropRead(current, first, drop);
    if (dragDropWrite(*back) != first)
        std::abort();
    if (auto* d = dynamic_cast<IBehaviorDrop*>(node))
        d->isPointIn(tPoint<int>(5, 5));
    return 0;
}
