// A Cairo ARGB32 canvas (the Skia stand-in's canvas) with a drawing context of the real font renderer and 2-D
// drawer, cleared to white, and its pixels read back row by row.
#pragma once

#include <cstring>
#include <string>

#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/Skia/IPrimitiveRenderer2d_Skia.h"
#include "AppFramework/GRAPHICS/Skia/IPrimitiveRendererFont_Skia.h"
#include "AppFramework/GRAPHICS/Skia/qxSkiaCanvas.h"

namespace skiacanvasfakes {

template <int W, int H, class Font = IPrimitiveRendererFont_Skia, class Drawer = IPrimitiveRenderer2d_Skia>
struct Canvas {
    static constexpr int kWidth = W, kHeight = H;
    explicit Canvas(Font* f = new Font(), Drawer* d = new Drawer()) : font(f), drawer(d) {
        canvas = new qxSkiaCanvas(nullptr);
        EXPECT_TRUE(canvas->create(SurfaceType_t(0), VideoMemoryLocation_t(0), kWidth, kHeight, kPix32));
        IRGB white(255, 255, 255);
        canvas->Clear(&white);
        commune.Adopt(font);
        commune.Adopt(drawer);
        commune.AttachCanvas(canvas);
    }
    ~Canvas() {
        commune.AttachCanvas(nullptr);
        SmartBody::release(canvas);
    }
    // B, G, R, A bytes, kWidth * 4 a row.
    std::string bytes() const {
        std::string out(size_t(kWidth) * kHeight * 4, '\0');
        uint8_t* p = canvas->GetPtr(true, kMemoryRead);
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(&out[size_t(y) * kWidth * 4], p + size_t(y) * size_t(canvas->GetStride()),
                        kWidth * 4);
        canvas->ReturnPtr();
        return out;
    }
    qxSkiaCanvas* canvas;
    CountedPointer<Font> font;
    CountedPointer<Drawer> drawer;
    IArtistCommune commune{kPix32, nullptr};
};

} // namespace skiacanvasfakes
