/*
 * Holds the pointer to the installed frame graphics and falls back to a do-nothing object while it
 * is null.
 */
#include "AppFramework/GRAPHICS/Render/FrameGraphics.h"

namespace {

FrameGraphics s_nullFrameGraphics;
FrameGraphics* s_frameGraphics = nullptr;

} // namespace

void FrameGraphics::install(FrameGraphics* graphics) {
    s_frameGraphics = graphics;
}

FrameGraphics& FrameGraphics::installed() {
    return s_frameGraphics != nullptr ? *s_frameGraphics : s_nullFrameGraphics;
}
