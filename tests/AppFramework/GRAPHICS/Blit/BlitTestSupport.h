// Images and blit state shared by the blitter tests.
#pragma once

#include <cstdint>

#include "AppFramework/GRAPHICS/Blit/iBlitState.h"
#include "AppFramework/GRAPHICS/Image/IImageBase.h"

namespace blittest {

// A memory image that counts the pixels it lends and can refuse to lend them.
class LendingImage : public MemoryImage {
public:
    uint8_t* GetPtr(bool wait, MemoryAccess_t access) override {
        if (m_refuse)
            return nullptr;
        ++m_out;
        return MemoryImage::GetPtr(wait, access);
    }
    void ReturnPtr() override { --m_out; }
    void SetTransparent(bool on) { m_hasAlpha = on; }
    uint32_t* Pixels() { return reinterpret_cast<uint32_t*>(MemoryImage::GetPtr(true, kMemoryRead)); }
    uint32_t At(int x, int y) { return Pixels()[y * GetWidth() + x]; }
    int m_out = 0;
    bool m_refuse = false;
};

// A blit state whose clip is the whole canvas.
inline iBlitState stateFor(IImageBase* canvas) {
    iBlitState state;
    state.m_clip = tRect<int>(0, 0, canvas->GetWidth(), canvas->GetHeight());
    return state;
}

} // namespace blittest
