// The stream form of the small values that scene files and node records carry: colours, font descriptions,
// font styles, points, rectangles and dimensions. Readers take the file's format version ((major << 16) |
// minor, or 0) and convert what older files stored. A stream error throws the stream's IException; the fields
// read before it are already in the destination.
#pragma once

#include "AppFramework/GRAPHICS/Paint/IRGB.h"
#include "AppFramework/GRAPHICS/Text/IFontDesc.h"
#include "AppFramework/Utils/Dimensions.h"
#include "AppFramework/Utils/tPoint.h"
#include "AppFramework/Utils/tRect.h"
#include "Utils/Storage/Storage.h"

// Converts a colour as stored by a file of `version` into the current form.
RGBA_t convertStoredColor(uint32_t stored, int version);

void readColor(Storage& in, int version, RGBA_t& out);
void readFontDesc(Storage& in, int version, IFontDesc& out);
Storage& operator<<(Storage& out, const IFontDesc& desc);
void readFontStyle(Storage& in, int version, IFontStyle& out);
Storage& operator<<(Storage& out, const IFontStyle& style);

Storage& operator<<(Storage& out, const tPoint<float>& pt);
Storage& operator>>(Storage& in, tPoint<float>& pt);
Storage& operator>>(Storage& in, tPoint<int>& pt);
Storage& operator<<(Storage& out, const tRect<float>& rect);
Storage& operator>>(Storage& in, tRect<float>& rect);
Storage& operator>>(Storage& in, tRect<int>& rect);
Storage& operator<<(Storage& out, const Dimensions<int>& size);
Storage& operator>>(Storage& in, Dimensions<int>& size);
