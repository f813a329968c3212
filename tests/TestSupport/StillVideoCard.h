// A video card that accepts every mode and never changes the display: for tests that start the graphics
// system without a screen (IGraphicsSystem::Initialize({"Skia"}, new StillVideoCard) and SetNoDisplayMode).
#pragma once

#include "AppFramework/GRAPHICS/Video/AVideoCard.h"

namespace testsupport {

class StillVideoCard : public AVideoCard {
public:
    int CanDisplayMode(int, int, PixelFormat_t) override { return 0; }
    int SetFullScreenMode(int, int, PixelFormat_t, int) override { return 0; }
    int RestoreMode() override { return 0; }
    bool OnDisplayChange() override { return true; }
};

} // namespace testsupport
