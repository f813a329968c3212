// IMaskState: a clip mask as the drawing context and its renderers hold it: an 8- or 32-bit canvas whose
// pixels say where drawing may happen, its offset, the inverted flag and a second flag that travels with
// the state unread. The mask canvas is shared by reference count.
#pragma once

#include <cstdint>

#include "Utils/Values/SmartBody.h"

class ACanvas;

class IMaskState {
public:
    IMaskState() = default;
    IMaskState(const IMaskState& other);
    IMaskState& operator=(const IMaskState& other);
    ~IMaskState();

    // Replaces the mask canvas (one reference taken on the new one unless it is the one held), stores the
    // offset and both flags; enabled becomes whether there is a mask canvas.
    void Set(int x, int y, ACanvas* mask, bool inverted, bool secondFlag);
    // Drops the mask canvas; the other fields stay.
    void ReleaseMask();

    ACanvas* GetMask() const noexcept { return m_mask; }

    bool m_enabled = false;
    int32_t m_x = 0;
    int32_t m_y = 0;
    bool m_inverted = false;
    bool m_secondFlag = false;

private:
    friend class APrimitiveRenderer;
    void replaceMask(ACanvas* mask);

    ACanvas* m_mask = nullptr;
};
