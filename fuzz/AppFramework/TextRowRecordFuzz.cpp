// Fuzz target for the text row's record: font and style ids, the run count, and each run's type and record,
// read from a file whose tables hold two fonts and two styles, at one of four format versions (untyped runs,
// old line breaks). Reading must give a row or IException, never a crash, a leak or a sanitizer report. A
// row that reads is written and read back (the same text and run count), then edited, styled, queried for
// words and wrapped through the graphics system's font renderer.
//
// Input: one settings byte (bits 0-1: format version 0x30001, 0x80009, 0x90013 or 0x90014; bits 2-7: a
// position for the edits and the wrapping width), then the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <list>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRendererFont.h"
#include "AppFramework/Framework/Properties/PropertyTaker.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/Text/TRow.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"
#include "Support/TextFuzzSupport.h"

namespace {

void readRow(TRow& row, FileBase& file, const ByteString& bytes) {
    textfuzz::readBounded(bytes, [&](MemStorage& in) { row.Read(&file, in); });
}

const uint32_t kVersions[] = {0x30001, 0x80009, 0x90013, 0x90014};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    textfuzz::setUpGraphics();
    FileBase file("Fuzz");
    textfuzz::fillTables(file);
    file.SetFormatVersion(kVersions[data[0] & 3]);
    TRow row;
    try {
        readRow(row, file, ByteString(data + 1, size - 1));
    } catch (const IException&) {
        return 0;
    }

    row.RegisterSharedResources(file);
    file.SetFormatVersion(0x90014);
    MemStorage out(true);
    row.Write(&file, out);
    TRow back;
    readRow(back, file, out.m_buffer);
    QXString<wchar_t> a, b;
    row.GetText(a);
    back.GetText(b);
    if (a != b || back.GetRange() != row.GetRange())
        std::abort();

    const int at = data[0] >> 2;
    row.GetNumberOfWords();
    QXString<wchar_t> word;
    TSelection range;
    row.GetWord(unsigned(at % 5), word, range);
    unsigned index = 0, offset = 0;
    row.GetWordFromCursor(TCursor(), TCursor(at, 0), index, offset, true);
    row.GetBold(TSelection(at / 2, at));
    row.SetItalic(TSelection(at / 3, at), true);
    row.Insert(TCursor(at / 2, 0), L'x');
    row.Remove(TCursor(at / 4, 0));

    APrimitiveRendererFont* font = APrimitiveRendererFont::Of(IGraphicsSystem::Instance()->GetCommune());
    if (font == nullptr)
        std::abort();
    const tRect<float> rect(0, 0, float(8 + at * 4), 100);
    const TTextUpdateContext layout(nullptr, rect, nullptr, TTextUpdateContext::kAllRows, 0, 5);
    row.UpdateText(layout);
    TRow::RowList pending{&row}, emptied;
    TRow::Reflow(layout, *font, rect, TCursor(), pending, emptied);
    for (TRow* rest : pending)
        if (rest != &row)
            delete rest;
    row.SetRowLocation(tPoint<float>(1, 2), layout);
    tRect<float> where;
    int height = 0;
    TCursor caret(at, 0);
    row.GetCursorRect(TCursor(), caret, where, height);
    row.GetSelectionLocation(TCursor(), TSelection(at / 2, at), where);
    TCursor hit;
    row.GetCursorAtPixel(TCursor(), tPoint<float>(float(at), 3), hit, false);
    return 0;
}
