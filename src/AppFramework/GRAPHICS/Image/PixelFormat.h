// PixelFormat_t: the pixel formats shared by canvases, images, video cards and the blit tables (indexed by
// the values, single bits apart from kPix32Alpha).
#pragma once

#include <cstdint>

enum PixelFormat_t : int32_t {
    kPixUseCurrent = 0,
    kPixPalette8 = 1,
    kPix555 = 2,
    kPix565 = 4,
    kPix24 = 8,
    kPix32 = 16,
    kPix32Alpha = 17,
    kPixRLE8 = 32,
    kPixRLEAlpha8 = 64,
    kOtherPixelFormat = 128,
};

// The format's name ("kPix32", ...), "Err" for any other value.
const char* toString(PixelFormat_t format);
