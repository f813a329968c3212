// Fuzz target for palette cache files: arbitrary bytes read as a palette in the asset stream encoding. The
// count must stay within the 256 entries, and entry 0 is transparent black after a good read.
#include <cstddef>
#include <cstdint>

#include "AppFramework/GRAPHICS/Image/IPalette.h"
#include "Utils/Storage/MemStorage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemStorage in(ByteString(data, size), false);
    CountedPointer<IPalette> palette(new IPalette);
    const unsigned version = palette->readStorage(in, "fuzz");
    if (palette->GetCount() < 0 || palette->GetCount() > IPalette::kMaxEntries)
        __builtin_trap();
    if (version != 0 && palette->GetEntries()[0].alpha != 0)
        __builtin_trap();
    IPalette copy(*palette);
    return 0;
}
