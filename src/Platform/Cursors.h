// Platform::Cursors: the mouse pointer's shape in the application's windows, over SDL2: SDL's system cursors
// where SDL has the shape, and colour cursors drawn here for the two grab hands, which it lacks. Main thread
// only, while SDL's video runs.
#pragma once

namespace Platform {

enum class CursorShape { kArrow, kPointingHand, kNotAllowed, kIBeam, kClosedHand, kOpenHand, kCrosshair };

// Makes `shape` the pointer's shape; false when SDL's video is not running or the cursor cannot be made
// (the pointer keeps its shape then).
bool SetCursorShape(CursorShape shape);

// The size and hot spot of the drawn colour cursors (the grab hands).
constexpr int kDrawnCursorSide = 16;
constexpr int kDrawnCursorHotX = 8;
constexpr int kDrawnCursorHotY = 8;

} // namespace Platform
