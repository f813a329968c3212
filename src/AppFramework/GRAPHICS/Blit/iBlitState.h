// iBlitState: the drawing state a blit reads: clip rectangle, clip mask, flip and fill modes, global alpha
// and the transparency rules. The renderer holding the canvas keeps it and hands it to the blit roads.
#pragma once

#include <cstdint>

#include "AppFramework/Utils/tRect.h"

class IImageBase;

struct iBlitState {
    tRect<int> m_clip;       // inside the canvas; left and top inclusive, right and bottom exclusive
    uint32_t m_flip = 0;     // bit 0: mirror horizontally, bit 1: vertically
    int32_t m_fillModeH = 0; // 0 crop, 1 scale, 2 tile
    int32_t m_fillModeV = 0;
    int32_t m_alpha = 255; // global alpha; 255 draws opaquely
    bool m_premultiplied = false;
    bool m_colourKey = true; // black is transparent (else alpha 0 is)
    bool m_maskEnabled = false;
    bool m_maskInverted = false;
    IImageBase* m_maskCanvas = nullptr; // laid over the source image, pixel for pixel

    bool MaskInUse() const noexcept { return m_maskEnabled && m_maskCanvas != nullptr; }
    uint32_t KeyMask() const noexcept { return m_colourKey ? 0x00FFFFFFu : 0xFF000000u; }
};
