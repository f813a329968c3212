// Fuzz target for the second-generation column's record: the row count, the carrier row, rows of text, tab
// and graphic runs with their alignment bytes, and the vertical alignment byte, read from a file whose tables
// hold two fonts and two styles. Reading must give a column or IException (the column unchanged), never a
// crash, a leak or a sanitizer report. A column that reads is reflowed at a width the input chooses (which
// must keep its formatted text), then written and read back: the same formatted text, row count and
// vertical alignment, and the same bytes once more.
//
// Input: one settings byte (bits 0-1: format version 0x90044, 0x90038, 0x80009 or 0x30001; bits 2-7: the
// reflow width, 4 px a step, 0 for none), then the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Text/TCol2.h"
#include "AppFramework/Framework/Properties/PropertyTaker.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "Support/TextFuzzSupport.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace {

ByteString writeCol2(TCol2& col, FileBase& file) {
    col.RegisterSharedResources(file);
    MemStorage out(true);
    col.Write(&file, out);
    return out.m_buffer;
}

QXString<wchar_t> formattedOf(TCol2& col) {
    QXString<wchar_t> text;
    col.GetFormattedText(text, false);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192)
        return 0;
    static const uint32_t versions[] = {0x90044, 0x90038, 0x80009, 0x30001};
    textfuzz::setUpGraphics();
    FileBase file("Fuzz");
    textfuzz::fillTables(file);
    file.SetFormatVersion(versions[data[0] & 3]);
    const float width = float(data[0] >> 2) * 4.0f;
    TCol2 col;
    try {
        textfuzz::readBounded(ByteString(data + 1, size - 1), [&](MemStorage& in) { col.Read(&file, in); });
    } catch (const IException&) {
        if (col.GetRowCount() != 0 || col.GetVertAlign() != 0)
            std::abort();
        return 0;
    }
    if (width > 0.0f) {
        const QXString<wchar_t> before = formattedOf(col);
        const tRect<float> rect(0, 0, width, 400);
        col.SetColRect(rect);
        col.UpdateText(TTextUpdateContext(nullptr, rect, nullptr, TTextUpdateContext::kAllRows, 0, 4));
        if (formattedOf(col) != before)
            std::abort();
    }
    file.SetFormatVersion(0x90044);
    const ByteString written = writeCol2(col, file);
    TCol2 back;
    textfuzz::readBounded(written, [&](MemStorage& in) { back.Read(&file, in); });
    if (formattedOf(back) != formattedOf(col) || back.GetRowCount() != col.GetRowCount() ||
        back.GetVertAlign() != col.GetVertAlign() || writeCol2(back, file) != written)
        std::abort();
    return 0;
}
