// Platform::DisplayGuard: a lost X connection (the X server ended, the desktop session closed) must not end
// the process from inside Xlib. Xlib's default handlers print "XIO: fatal IO error" and call exit(1) on
// whichever thread met the error, which runs the exit handlers under the feet of the other threads and skips
// everything the program saves at its end. Once GuardDisplayConnections ran, every display opened from then
// on (SDL's two connections, the message box's, the caps-lock calls') gets an exit handler that returns:
// Xlib then marks that connection dead, its calls fail quietly, and `lost` is called once, on the thread that
// met the error and from inside Xlib, so it only records and wakes the program (which then stops drawing and
// ends in order). Displays opened before the call keep Xlib's defaults; call it before SDL starts its video.
//
// XOpenDisplay is wrapped to do this (SDL opens its connections itself; Xlib sets a display's exit handler
// only on that display, and reads it before the process-wide I/O error handler runs).
#pragma once

#include <functional>

namespace Platform {

void GuardDisplayConnections(std::function<void()> lost);
// Whether a guarded connection was lost.
bool DisplayConnectionLost();

} // namespace Platform
