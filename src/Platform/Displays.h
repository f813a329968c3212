// Platform::Displays: the machine's displays as SDL2 sees them (id = SDL display index, at most 16), their
// modes, current mode and bounds, and the mouse cursor's show state. ReadDisplays starts SDL's video
// subsystem for the call when it is not running; call it on the main thread.
#pragma once

#include <vector>

namespace Platform {

struct DisplayMode {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 32;
    int refreshHz = 0; // whole hertz
};

struct DisplayDescription {
    int id = 0;
    bool modesRead = false; // false when SDL could not list the modes
    std::vector<DisplayMode> modes;
    bool hasCurrentMode = false;
    DisplayMode currentMode;
    int boundsX = 0, boundsY = 0, boundsWidth = 0, boundsHeight = 0;
};

constexpr int kMaxDisplays = 16;

// Empty when the video subsystem cannot start or lists no display.
std::vector<DisplayDescription> ReadDisplays();

// SDL_ShowCursor: 1 shows, 0 hides, -1 asks; the state after the call (1 shown, 0 hidden, -1 no video).
int ShowCursor(int toggle);

} // namespace Platform

namespace Platform {

// Keeps SDL's video subsystem running for its lifetime (the cursor calls need it); ok() says whether it
// started.
class VideoSubsystem {
public:
    VideoSubsystem();
    ~VideoSubsystem();
    VideoSubsystem(const VideoSubsystem&) = delete;
    VideoSubsystem& operator=(const VideoSubsystem&) = delete;
    bool ok() const noexcept { return m_ok; }

private:
    bool m_ok;
};

} // namespace Platform
