// Fuzz target for the multi-line edit's own record: content version, flags, limits, read-only, the content
// (first- or second-generation column, with the size constraints when sizing to content), colours, flags and,
// by format version, the edit description, tab size and event filter, read from a file whose tables hold two
// fonts and two styles, the edits being the file's children. Reading must give an edit or IException, never a
// crash or a sanitizer report. An edit that reads is written and read back (text, version, flags, limits and
// description must survive, and from the second write on each write must give the bytes of the one before),
// then laid out, scrolled, highlighted, hit-tested, updated and drawn. The edit is written once its layout has
// settled: an edit read from a record it wrote then lays out to the same rows.
//
// Input: one settings byte (bits 0-2 pick the format version, bit 3 sizing to content, bits 4-7 a caret
// position and a word), then the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/Text/Edit/UIMultiLineEdit.h"
#include "Support/EditLayoutFuzz.h"
#include "Support/TextFuzzSupport.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace {

constexpr uint32_t kVersions[] = {0x80000, 0x8000C, 0x90001, 0x9000B, 0x90014, 0x90023, 0x90032, 0x90037};
constexpr uint32_t kCurrentVersion = 0x90044;

void readEdit(UIMultiLineEdit& edit, FileBase& file, const ByteString& bytes) {
    textfuzz::readBounded(bytes, [&](MemStorage& in) { edit.readOwnRecord(&file, in); });
}

QXString<wchar_t> textOf(UIMultiLineEdit& edit) {
    QXString<wchar_t> text;
    edit.GetMleText(text);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    textfuzz::setUpGraphics();
    FileBase file("Fuzz");
    textfuzz::fillTables(file, false);
    file.SetFormatVersion(kVersions[data[0] & 7]);
    const bool sized = (data[0] & 8) != 0;
    // The edits belong to the file (which deletes them), as in a scene: their records name the file's fonts
    // and styles.
    UIMultiLineEdit& edit = *new UIMultiLineEdit;
    file.InsertChild(&edit, -1);
    if (sized)
        edit.SetSizeTo(MSizeMove::kSizeToContent);
    try {
        readEdit(edit, file, ByteString(data + 1, size - 1));
    } catch (const IException&) {
        return 0;
    }
    edit.RegisterSharedResources(file);
    editfuzz::settle(edit);
    file.SetFormatVersion(kCurrentVersion);
    MemStorage out(true);
    edit.writeOwnRecord(out);
    UIMultiLineEdit& back = *new UIMultiLineEdit;
    file.InsertChild(&back, -1);
    if (sized)
        back.SetSizeTo(MSizeMove::kSizeToContent);
    readEdit(back, file, out.m_buffer);
    if (textOf(back) != textOf(edit) || back.GetContentVersion() != edit.GetContentVersion() ||
        back.GetEditFlags() != edit.GetEditFlags() || back.GetMaxNumChars() != edit.GetMaxNumChars() ||
        back.GetMaxLines() != edit.GetMaxLines() ||
        back.content().GetEditDescription() != edit.content().GetEditDescription())
        std::abort();
    // From then on a record the edit wrote reads back to the same record. (Reading merges equal neighbouring
    // runs, so the first record, written from the runs as laid out, may hold runs the second has merged.)
    back.RegisterSharedResources(file);
    editfuzz::settle(back);
    MemStorage again(true);
    back.writeOwnRecord(again);
    UIMultiLineEdit& third = *new UIMultiLineEdit;
    file.InsertChild(&third, -1);
    if (sized)
        third.SetSizeTo(MSizeMove::kSizeToContent);
    readEdit(third, file, again.m_buffer);
    third.RegisterSharedResources(file);
    editfuzz::settle(third);
    MemStorage last(true);
    third.writeOwnRecord(last);
    if (last.m_buffer != again.m_buffer)
        std::abort();

    const int k = data[0] >> 4;
    edit.SetWorldRect(tRect<float>(0, 0, 64, 32), true);
    IWorldBoundsTraversalContext bounds;
    edit.WorldBoundsTraversal(bounds);
    edit.MoveCursor(TCursor(k, 0));
    edit.ScrollTo(0, k, true, true);
    edit.ScrollToCursor();
    edit.HighlightWord(unsigned(k));
    UIMultiLineEdit::HitTestReturn hit;
    edit.HitTestPoint(k * 4, k * 2, hit);
    edit.canScroll();
    IUpdateContext update;
    edit.UpdateTraversal(update);
    std::unique_ptr<IArtistCommune> commune(IGraphicsSystem::Instance()->CreateCommune(
        64, 32, kPix32, 7, SurfaceType_t(1), VideoMemoryLocation_t(0)));
    if (!commune)
        std::abort();
    IDrawContext dc(commune.get(), nullptr, tRect<int>(0, 0, 64, 32));
    edit.DrawTraversal(dc);
    return 0;
}
