// Fuzz target for the styled text run's record: the run bytes (two or three flags by format version), the
// font and style ids and the text, read from a file whose tables hold two fonts and two styles. Reading must
// give a run or IException, never a crash or a sanitizer report. A run that reads is written and read back
// (text, flags, font and style must survive), then measured, split and queried through the graphics system's
// font renderer, and drawn into a small canvas with a selection effect, a selection and a scroll cursor
// taken from the input.
//
// Input: one settings byte (bit 0: format version 0x90013 or 0x90014; bits 1-7: the selection's begin and,
// halved, the scroll cursor), then the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Properties/PropertyTaker.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/Text/TText.h"
#include "AppFramework/Text/TTextEffect.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"
#include "Support/TextFuzzSupport.h"

namespace {

void readRun(TText& run, FileBase& file, const ByteString& bytes) {
    textfuzz::readBounded(bytes, [&](MemStorage& in) { run.Read(&file, in); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    textfuzz::setUpGraphics();
    FileBase file("Fuzz");
    textfuzz::fillTables(file);
    file.SetFormatVersion((data[0] & 1) != 0 ? 0x90014 : 0x90013);
    TText run;
    try {
        readRun(run, file, ByteString(data + 1, size - 1));
    } catch (const IException&) {
        return 0;
    }

    run.RegisterSharedResources(file);
    file.SetFormatVersion(0x90014);
    MemStorage out(true);
    run.Write(&file, out);
    TText back;
    readRun(back, file, out.m_buffer);
    if (back.GetText() != run.GetText() || back.GetHardReturn() != run.GetHardReturn() ||
        back.GetHasTab() != run.GetHasTab() || back.GetReadOnly() != run.GetReadOnly() ||
        !(back.GetFontStyle() == run.GetFontStyle()) ||
        !IUniqueFontTable::sameFontForTable(back.GetFontDesc(), run.GetFontDesc()))
        std::abort();

    const TTextUpdateContext layout(nullptr, tRect<float>(0, 0, 64, 32), nullptr,
                                    TTextUpdateContext::kAllRows, 0, 5);
    run.UpdateText(layout);
    run.SetRunLocation(tPoint<float>(2, 3), layout);
    const int begin = data[0] >> 1;
    tRect<float> rect;
    run.GetSelectionLocation(TSelection(begin, begin + 5), rect);
    int height = 0;
    TCursor caret(begin, 0);
    run.GetCursorRect(TCursor(0, 0), caret, rect, height);
    TCursor hit;
    run.GetCursorAtPixel(TCursor(0, 0), tPoint<float>(float(begin), 4), hit, (begin & 1) != 0);
    std::unique_ptr<IArtistCommune> commune(IGraphicsSystem::Instance()->CreateCommune(
        64, 32, kPix32, 7, SurfaceType_t(1), VideoMemoryLocation_t(0)));
    if (!commune)
        std::abort();
    IDrawContext dc(commune.get(), nullptr, tRect<int>(0, 0, 64, 32));
    TSelectionEffect effect(TSelection(begin, begin / 2), run.GetFontStyle());
    const TCursor scroll(begin / 2, 0);
    TTextRenderContext ctx(dc, ITransform2d::Identity(), tRect<float>(0, 0, 64, 32), &scroll, &effect, true);
    run.Draw(ctx);
    std::unique_ptr<TRun> rest(run.SplitRun(tRect<float>(0, 0, float(begin), 10), nullptr));
    return 0;
}
