// CanvasBmp: writes a canvas as an uncompressed 24-bit Windows BMP (bottom-up rows padded to four bytes), the
// format of screen snapshots. The target file must exist already (the caller reserved it); it is truncated
// and written, never created, and a symbolic link is not followed.
#pragma once

#include <functional>

#include "AppFramework/GRAPHICS/Paint/IRGB.h"
#include "Utils/Text/QXString.h"

class ACanvas;

namespace CanvasBmp {

// The pixel at (x, y), top row first.
using PixelSource = std::function<IRGB(int x, int y)>;

// False when the size is not positive or the file cannot be opened or written.
bool Write(const QXString<char>& path, int width, int height, const PixelSource& pixel);
// The canvas's own pixels (GetColor).
bool Write(const QXString<char>& path, ACanvas& canvas);

} // namespace CanvasBmp
