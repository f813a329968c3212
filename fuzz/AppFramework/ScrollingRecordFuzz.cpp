// Fuzz target for the scroll bar's and the scrolling form's records, read as a file of one of the format
// versions that changed them. Reading must give a node or IException, never a crash or a sanitizer report;
// non-finite numbers are refused. A record that reads is written and read back as the current format (the
// two writes must agree), and the node is activated and scrolled once.
//
// Input: one settings byte (bits 0-2: the format version, from the table below; bit 3: a scrolling form),
// then the record (resource id, name index, then the record itself).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/UI/Scrolling/UIScrollbar.h"
#include "AppFramework/UI/Scrolling/UIScrollingForm.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"
#include "Support/NodeRecordFuzz.h"

namespace {

constexpr uint32_t kScrollingVersions[8] = {0x8000E, 0x8000F, 0x90014, 0x90018,
                                            0x90019, 0x9002F, 0x90030, 0x90044};

ISceneGNode* scrollingRead(FileBase& file, const ByteString& bytes, bool form) {
    ISceneGNode* node = form ? static_cast<ISceneGNode*>(new UIScrollingForm()) : new UIScrollbar();
    return nodefuzz::readInto(file, bytes, node);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    const uint32_t version = kScrollingVersions[data[0] & 7];
    const bool form = (data[0] & 8) != 0;
    const ByteString bytes(data + 1, size - 1);
    FileBase file("Fuzz");
    file.SetFormatVersion(version);
    ISceneGNode* node = nullptr;
    try {
        node = scrollingRead(file, bytes, form);
    } catch (const IException&) {
        return 0;
    }
    FileBase current("Current");
    current.SetFormatVersion(0x90044);
    const ByteString first = nodefuzz::written(*node);
    ISceneGNode* back = scrollingRead(current, first, form);
    if (nodefuzz::written(*back) != first)
        std::abort();
    node->onActiveTraversal(true);
    if (auto* f = dynamic_cast<UIScrollingForm*>(node)) {
        f->ScrollBy(tPoint<float>(10, 10));
        f->ScrollTo(UIScrollingForm::ScrollTo_t(f->GetInitialScrollLocation()));
    } else if (auto* bar = dynamic_cast<UIScrollbar*>(node)) {
        bar->setValue(bar->GetValue() + bar->GetUnitIncrement(), true);
    }
    return 0;
}
