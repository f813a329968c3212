// Fuzz target for the layout algorithms' records, read as the layout frame reads them after the type byte,
// from a current file or one before the insets were stored. Reading must give a layout or IException, never a
// crash or a sanitizer report. A record that reads is written and read back (the two writes must agree);
// then the layout arranges three screen components of different sizes and options in an area that the input
// also gives: whatever numbers the record holds (NaN or infinite insets, huge or negative counts and
// paddings), nothing may crash.
//
// Input: one settings byte (bits 0-2: the algorithm, 0 to 6, 7 as 6; bit 3: a file of format 0x80007), four
// f32 of the layout area, then the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/UI/Layouts/UILayout.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace {

ByteString layoutWrite(ALayout& layout) {
    MemStorage out(true);
    layout.Write(out);
    return out.m_buffer;
}

void layoutRead(ALayout& layout, FileBase& file, const ByteString& bytes) {
    MemStorage in(bytes, false);
    layout.Read(&file, in);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 17 || size > 256)
        return 0;
    const int algo = std::min(data[0] & 7, 6);
    FileBase file("Fuzz");
    file.SetFormatVersion((data[0] & 8) != 0 ? 0x80007 : 0x90044);
    float area[4];
    std::memcpy(area, data + 1, sizeof area);
    const ByteString bytes(data + 17, size - 17);

    std::unique_ptr<ALayout> layout(UILayout::Make(algo, &file));
    try {
        layoutRead(*layout, file, bytes);
    } catch (const IException&) {
        return 0;
    }
    FileBase current("Current");
    const ByteString first = layoutWrite(*layout);
    std::unique_ptr<ALayout> back(UILayout::Make(algo, &current));
    layoutRead(*back, current, first);
    if (layoutWrite(*back) != first)
        std::abort();

    const char* names[] = {"C", "TL", "B"};
    for (int i = 0; i < 3; ++i) {
        auto* c = new UIScreenComponent(names[i]);
        c->SetWorldRect(tRect<float>(0, 0, 10.0f + float(i) * 15, 5.0f + float(i) * 7), true);
        c->SetSizeTo(MSizeMove::SizingOption(i));
        c->SetDimensionLocked(MSizeMove::DimsLocked_t(i + 1));
        file.InsertChild(c, -1);
    }
    layout->SetLayoutArea(tRect<float>(area[0], area[1], area[2], area[3]));
    layout->OnChildrenChanged();
    layout->RecalcLayout(0);
    layout.reset(); // before the children go
    return 0;
}
