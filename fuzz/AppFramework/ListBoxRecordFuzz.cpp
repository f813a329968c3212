// Fuzz target for the list box's own record: sizes, hilite colours, the column count and each column's record,
// flags, background colour, fonts and, by format version, the obsolete flag or the spring index and layout,
// read from a file whose tables hold two fonts and two styles. Reading must give a list or IException, never a
// crash, a sanitizer report or a huge allocation. A list that reads keeps every column as long as column 0,
// is written and read back with the same rows and columns, then laid out, scrolled, clicked and drawn.
//
// Input: one settings byte (bits 0-1 pick the format version), then the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/Properties/PropertyTaker.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/Text/TCol.h"
#include "AppFramework/UI/ListBox/UIListBox.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"
#include "Support/TextFuzzSupport.h"

namespace {

void readList(UIListBox& list, FileBase& file, const ByteString& bytes) {
    textfuzz::readBounded(bytes, [&](MemStorage& in) { list.readOwnRecord(&file, in); });
}

constexpr uint32_t kVersions[] = {0x90001, 0x9000A, 0x90031, 0x90044};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192)
        return 0;
    textfuzz::setUpGraphics();
    FileBase file("Fuzz");
    textfuzz::fillTables(file, false);
    file.SetFormatVersion(kVersions[data[0] & 3]);
    UIListBox list;
    try {
        readList(list, file, ByteString(data + 1, size - 1));
    } catch (const IException&) {
        return 0;
    }
    for (unsigned c = 0; c < list.GetNumberOfColumns(); ++c)
        if (list.GetColumn(c)->GetRowCount() != list.GetNumberOfRows())
            std::abort();
    if (list.GetNumberOfColumns() == 0 || list.GetNumberOfColumns() > UIListBox::kMaxColumns ||
        list.GetNumberOfRows() > UIListBox::kMaxRows)
        std::abort();
    file.InsertChild(&list, -1);
    list.RegisterSharedResources(file);
    file.SetFormatVersion(0x90044);
    MemStorage out(true);
    list.writeOwnRecord(out);
    file.RemoveChild(&list, false);
    UIListBox back;
    readList(back, file, out.m_buffer);
    if (back.GetNumberOfColumns() != list.GetNumberOfColumns() || back.GetNumberOfRows() != list.GetNumberOfRows())
        std::abort();

    list.UpdateColumns();
    list.scrollVerticalNumberOfLines(3, true);
    IEvent click(IEvent::kButtonPressed, IEvent::kSubtypeMouse, 1, 0, false, 20, 20);
    list.HandleEvent(&click);
    std::unique_ptr<IArtistCommune> commune(IGraphicsSystem::Instance()->CreateCommune(
        64, 32, kPix32, 7, SurfaceType_t(1), VideoMemoryLocation_t(0)));
    if (!commune)
        std::abort();
    IDrawContext dc(commune.get(), nullptr, tRect<int>(0, 0, 64, 32));
    list.DrawTraversal(dc);
    return 0;
}
