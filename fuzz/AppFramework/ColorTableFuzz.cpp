// Fuzz target for the colour converter's cached tables: the input is a table file as the cache folder may
// hold it (damaged, cut short, or written for another palette), read by a converter of the web palette. The
// reader takes it only when its count, palette entries and 15-bit values are those of the converter's own
// palette; any other file gives false, never a crash or a sanitizer report. A table the converter itself
// wrote always reads.
//
// Seeds: the table the converter writes (ORRINDAL_FUZZ_WRITE_SEEDS=<folder> color_table_fuzz writes it).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "AppFramework/GRAPHICS/Image/IColorConverter.h"
#include "AppFramework/GRAPHICS/Image/IPalette.h"
#include "Support/FuzzSupport.h"
#include "Utils/Log/AppLog.h"

namespace {

// The converter works in a folder of this run: it keeps its tables in "cache" below the current folder.
IColorConverter& colorTableConverter() {
    static IColorConverter* converter = [] {
        const std::string folder = fuzzsupport::makeTempFolder("color_table_fuzz_");
        if (::chdir(folder.c_str()) != 0)
            std::abort();
        return new IColorConverter(*IPalette::GetWebPalette()); // lives for the run
    }();
    return *converter;
}

ByteString colorTableFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ByteString(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

fuzzsupport::Seeds colorTableSeeds() {
    IColorConverter& converter = colorTableConverter();
    if (!converter.WriteTables("seed.dat"))
        std::abort();
    return {{"web_table", colorTableFile("seed.dat")}};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    AppLog::setMaxLogLevel(-1);
    fuzzsupport::writeSeedsIfAsked(colorTableSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IColorConverter& converter = colorTableConverter();
    {
        std::ofstream out("input.dat", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    converter.ReadTables("input.dat");
    // The converter's own table still reads after whatever the input was.
    static const bool written = converter.WriteTables("own.dat");
    if (written && !converter.ReadTables("own.dat"))
        __builtin_trap();
    return 0;
}
