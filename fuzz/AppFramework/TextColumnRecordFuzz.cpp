// Fuzz target for the text column's record: the row count, the carrier row and the rows, read from a file
// whose tables hold two fonts and two styles. Reading must give a column or IException (the column
// unchanged), never a crash, a leak or a sanitizer report. A column that reads is written and read back: the
// same text, the same row count and the same bytes once more.
//
// Input: the record (the seeds are written column records).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Text/TCol.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace {

void readColumn(TCol& col, FileBase& file, const ByteString& bytes) {
    MemStorage in(bytes, false);
    in.m_maxStringLength = 4096;
    col.Read(&file, in);
}

ByteString writeColumn(TCol& col, FileBase& file) {
    col.RegisterSharedResources(file);
    MemStorage out(true);
    col.Write(&file, out);
    return out.m_buffer;
}

} // namespace

// fontconfig's process-wide configuration, loaded on first use, stays until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192)
        return 0;
    FileBase file("Fuzz");
    file.GetFontTable().RegisterFont(IFontDesc(QXString<char>("Liberation Sans"), 12, 0, 0, 0.0f, 0));
    file.GetFontTable().RegisterFont(IFontDesc(QXString<char>("Liberation Serif"), 20, 2, 1, 0.0f, 0));
    file.GetStyleTable().RegisterStyle(IFontStyle(IRGB(1, 2, 3), IRGB(4, 5, 6), true, 0, 0, 0));
    file.GetStyleTable().RegisterStyle(IFontStyle(IRGB(7, 8, 9), IRGB(10, 11, 12), false, 1, 1, 0));
    file.SetFormatVersion(0x90014);
    TCol col;
    try {
        readColumn(col, file, ByteString(data, size));
    } catch (const IException&) {
        if (col.GetRowCount() != 0)
            std::abort();
        return 0;
    }
    const ByteString written = writeColumn(col, file);
    TCol back;
    readColumn(back, file, written);
    QXString<wchar_t> a, b;
    col.GetText(a);
    back.GetText(b);
    if (a != b || back.GetRowCount() != col.GetRowCount() || writeColumn(back, file) != written)
        std::abort();
    return 0;
}
