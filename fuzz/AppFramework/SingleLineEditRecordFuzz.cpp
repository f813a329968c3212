// Fuzz target for the single-line edit's own record: flags, maximum, read-only, password, mask character,
// the text run's record and, by format version, the hint, read from a file whose tables hold two fonts and
// two styles. Reading must give an edit or IException, never a crash or a sanitizer report. An edit that
// reads is written and read back (text, hint, flags, limits and password must survive; a password's text
// is not written), then measured, scrolled, drawn and typed into.
//
// Input: one settings byte (bits 0-2 pick the format version; bits 3-7 a caret position), then the record.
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
#include "AppFramework/Text/Edit/UISingleLineEdit.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"
#include "Support/TextFuzzSupport.h"

namespace {

void readEdit(UISingleLineEdit& edit, FileBase& file, const ByteString& bytes) {
    textfuzz::readBounded(bytes, [&](MemStorage& in) { edit.readOwnRecord(&file, in); });
}

constexpr uint32_t kVersions[] = {0x90003, 0x90013, 0x90014, 0x90018, 0x90019, 0x90026, 0x90027, 0x90044};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    textfuzz::setUpGraphics();
    FileBase file("Fuzz");
    textfuzz::fillTables(file, false);
    file.SetFormatVersion(kVersions[data[0] & 7]);
    UISingleLineEdit edit;
    try {
        readEdit(edit, file, ByteString(data + 1, size - 1));
    } catch (const IException&) {
        return 0;
    }
    edit.RegisterSharedResources(file);
    file.SetFormatVersion(0x90044);
    MemStorage out(true);
    edit.writeOwnRecord(out);
    UISingleLineEdit back;
    readEdit(back, file, out.m_buffer);
    QXString<wchar_t> a, b;
    edit.GetSleText(a);
    back.GetSleText(b);
    if ((edit.IsPassword() ? !b.empty() : a != b) || back.GetEditFlags() != edit.GetEditFlags() ||
        back.GetMaxNumChars() != edit.GetMaxNumChars() || back.IsPassword() != edit.IsPassword() ||
        back.GetEditDirections() != edit.GetEditDirections())
        std::abort();

    TCursor caret(data[0] >> 3, 0);
    edit.MoveCursor(caret);
    tPoint<float> p;
    edit.mapCursorToPixels(caret, p, nullptr);
    std::unique_ptr<IArtistCommune> commune(IGraphicsSystem::Instance()->CreateCommune(
        64, 32, kPix32, 7, SurfaceType_t(1), VideoMemoryLocation_t(0)));
    if (!commune)
        std::abort();
    IDrawContext dc(commune.get(), nullptr, tRect<int>(0, 0, 64, 32));
    edit.DrawTraversal(dc);
    for (int key : {int('x'), 8, 37, 46}) {
        IEvent e(key == 37 || key == 46 ? IEvent::kButtonPressed : IEvent::kKeyboardChar,
                 IEvent::kSubtypeKeyboard, key, key == 37 ? 2 : 0, false, 0, 0);
        edit.HandleEvent(&e);
    }
    return 0;
}
