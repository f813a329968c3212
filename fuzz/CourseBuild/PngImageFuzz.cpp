// Fuzz target for the PNG reader of a course's pictures (Platform::PngImage over Cairo): any bytes decode to
// an image or are refused with a reason, never a crash, a hang, a sanitizer report or an allocation beyond
// the sides the file states (checked against the largest side first). A decoded image has a pixel for each
// place, and a fully transparent pixel carries no colour.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/PngImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    std::unique_ptr<Platform::PngImage> image =
        Platform::PngImage::Decode(std::string(reinterpret_cast<const char*>(data), size), error);
    if (!image) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    if (image->Pixels().size() != size_t(image->Width()) * size_t(image->Height()))
        __builtin_trap();
    for (uint32_t pixel : image->Pixels())
        if ((pixel >> 24) == 0 && pixel != 0)
            __builtin_trap();
    return 0;
}
