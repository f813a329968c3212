// AppInit_t: the initial display settings the start-up sequencer hands to the framework's Init and the
// runtime's Init: the desktop size, the pixel format and whether to run full screen.
#pragma once

#include <cstdint>

struct AppInit_t {
    uint32_t width = 800;
    uint32_t height = 600;
    uint32_t pixelFormat = 16; // a pixel-format bit: 1 8-bit palette, 16 32-bit
    bool fullScreen = false;
    bool secondFlag = false;
    uintptr_t reserved = 0;
    uintptr_t instanceHandle = 0;
};
