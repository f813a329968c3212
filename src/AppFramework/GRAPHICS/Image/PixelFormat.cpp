/*
 * Returns a string literal, which the caller must not free; the switch has no default, so a value
 * that is no enumerator, such as 3, reaches the final "Err".
 */
#include "AppFramework/GRAPHICS/Image/PixelFormat.h"

const char* toString(PixelFormat_t format) {
    switch (format) {
    case kPixUseCurrent:
        return "kPixUseCurrent";
    case kPixPalette8:
        return "kPixPalette8";
    case kPix555:
        return "kPix555";
    case kPix565:
        return "kPix565";
    case kPix24:
        return "kPix24";
    case kPix32:
        return "kPix32";
    case kPix32Alpha:
        return "kPix32Alpha";
    case kPixRLE8:
        return "kPixRLE8";
    case kPixRLEAlpha8:
        return "kPixRLEAlpha8";
    case kOtherPixelFormat:
        return "kOtherPixelFormat";
    }
    return "Err";
}
