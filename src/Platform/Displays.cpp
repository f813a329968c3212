/*
 * Takes a snapshot of SDL's displays and holds SDL's video subsystem open for callers that need
 * it. Both ReadDisplays and VideoSubsystem rely on SDL counting the starts of a subsystem, so each
 * successful start is matched by one quit.
 */
#include "Platform/Displays.h"

#include <SDL.h>

namespace Platform {

std::vector<DisplayDescription> ReadDisplays() {
    std::vector<DisplayDescription> displays;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return displays;
    int count = SDL_GetNumVideoDisplays();
    // Only the upper end is capped: a negative count, SDL's error answer, skips the loop and gives
    // an empty list.
    if (count > kMaxDisplays)
        count = kMaxDisplays;
    for (int index = 0; index < count; ++index) {
        DisplayDescription display;
        display.id = index;
        const int modes = SDL_GetNumDisplayModes(index);
        display.modesRead = modes >= 0;
        for (int m = 0; m < modes; ++m) {
            SDL_DisplayMode mode;
            // A mode SDL cannot describe is left out while modesRead stays true.
            if (SDL_GetDisplayMode(index, m, &mode) == 0)
                display.modes.push_back({mode.w, mode.h, 32, mode.refresh_rate});
        }
        SDL_DisplayMode current;
        if (SDL_GetCurrentDisplayMode(index, &current) == 0) {
            display.hasCurrentMode = true;
            display.currentMode = {current.w, current.h, 32, current.refresh_rate};
        }
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(index, &bounds) == 0) {
            display.boundsX = bounds.x;
            display.boundsY = bounds.y;
            display.boundsWidth = bounds.w;
            display.boundsHeight = bounds.h;
        }
        displays.push_back(std::move(display));
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return displays;
}

int ShowCursor(int toggle) {
    return SDL_ShowCursor(toggle);
}

} // namespace Platform

namespace Platform {

VideoSubsystem::VideoSubsystem() : m_ok(SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {}

VideoSubsystem::~VideoSubsystem() {
    // Quitting after a failed start could take away a start that belongs to someone else.
    if (m_ok)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace Platform
