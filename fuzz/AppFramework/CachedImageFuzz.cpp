// Fuzz target for image cache ("CACH") files: the reader takes arbitrary bytes as a file in the asset stream
// encoding. Whatever it keeps must be consistent: run-length rows that walk as the image's rows, plain
// blocks at least stride × height, and every pixel readable through GetPixel and the derived buffers.
#include <cstddef>
#include <cstdint>

#include "AppFramework/GRAPHICS/Image/QXImage.h"
#include "Utils/Storage/MemStorage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemStorage in(ByteString(data, size), false);
    CountedPointer<QXImage> image(new QXImage);
    if (image->readStorage(in, "fuzz") == 0)
        return 0;
    const int w = image->GetWidth(), h = image->GetHeight();
    const size_t bytes = size_t(image->GetEndPtr() - image->GetPtr(true, kMemoryRead));
    image->ReturnPtr();
    if (w <= 0 || h <= 0 || w > QXImage::kMaxDimension || h > QXImage::kMaxDimension)
        __builtin_trap();
    if (image->IsRLE()) {
        if (!QXImage::RowsWalk(image->GetRLEPtr(), bytes, unsigned(w), unsigned(h), image->GetPixelFormat()))
            __builtin_trap();
        image->SetPalette(IPalette::GetWebPalette());
        image->UncompressImageTo8();
        image->UncompressImageTo32();
    } else if (bytes < size_t(image->GetStride()) * size_t(h)) {
        __builtin_trap();
    }
    IRGB colour;
    for (int y = 0; y < h; y += 1 + h / 8)
        for (int x = 0; x < w; x += 1 + w / 8)
            image->GetPixel({x, y}, &colour);
    QXImage copy(*image);
    return 0;
}
