// Fuzz target for the records of the second-generation runs: the text run's record read as a TText2, a tab
// run (TTab, which takes its count from the leading tabs of the text) or a graphic run (TGraphic2, then the
// node's resource id, looked up in a file that holds no such node), from a file whose tables hold two fonts
// and two styles. Reading must give a run or IException, never a crash or a sanitizer report. A run that
// reads is written and read back: text, line end, tab count and resource id must survive.
//
// Input: one settings byte (bits 0-1: the run class, text, tab or graphic; bit 2: format version 0x90038 or
// 0x90044, the first older than tab runs), then the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Text/TGraphic2.h"
#include "AppFramework/Framework/Properties/PropertyTaker.h"
#include "AppFramework/Text/TTab.h"
#include "AppFramework/Text/TText2.h"
#include "Support/TextFuzzSupport.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace {

std::unique_ptr<TText2> make(int kind) {
    if (kind == 1)
        return std::make_unique<TTab>();
    if (kind == 2)
        return std::make_unique<TGraphic2>();
    return std::make_unique<TText2>();
}

QXString<wchar_t> textOf(TRun& run) {
    QXString<wchar_t> text;
    run.GetText(text);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    textfuzz::setUpGraphics();
    FileBase file("Fuzz");
    textfuzz::fillTables(file);
    const int kind = data[0] & 3;
    file.SetFormatVersion((data[0] & 4) != 0 ? 0x90038 : 0x90044);
    std::unique_ptr<TText2> run = make(kind);
    try {
        textfuzz::readBounded(ByteString(data + 1, size - 1), [&](MemStorage& in) { run->Read(&file, in); });
    } catch (const IException&) {
        return 0;
    }
    file.SetFormatVersion(0x90044);
    MemStorage out(true);
    run->Write(&file, out);
    std::unique_ptr<TText2> back = make(kind);
    textfuzz::readBounded(out.m_buffer, [&](MemStorage& in) { back->Read(&file, in); });
    if (back->GetHardReturn() != run->GetHardReturn())
        std::abort();
    // A tab run without tabs writes no tab and reads back as one tab.
    if (kind == 1 && static_cast<TTab&>(*run).GetTabs() == 0) {
        if (static_cast<TTab&>(*back).GetTabs() != 1)
            std::abort();
        return 0;
    }
    if (textOf(*back) != textOf(*run) || back->GetRange() != run->GetRange())
        std::abort();
    return 0;
}
