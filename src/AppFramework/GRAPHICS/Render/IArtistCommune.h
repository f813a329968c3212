// What the scene's traversals hand to the drawing code: the artist commune's clip rectangle and clip mask
// (the renderers behind it are the rendering code's own), and the state of the world-to-canvas traversal.
#pragma once

#include <cstdint>
#include <vector>

#include "AppFramework/Utils/tRect.h"

class APrimitiveRenderer2d;

// A clip mask state; default-constructible and copyable.
struct IMaskState {
    bool operator==(const IMaskState&) const = default;
    int32_t m_mask = 0;
};

class IArtistCommune {
public:
    virtual ~IArtistCommune() = default;
    virtual tRect<int> GetClipRect() const = 0;
    // Clamps the rectangle to the canvas and stores it; true when the clip is unchanged, else the renderers'
    // combined answer.
    virtual bool SetClipRect(const tRect<int>& rect) = 0;
    virtual void SetClipMask(const IMaskState& mask) = 0;

    // Frame and drawing brackets and the source rectangle, as the update strategies use them; a context
    // without a back-end does nothing and has an empty source rectangle and no 2-D drawer.
    virtual tRect<int> GetSrcRect() const { return {}; }
    virtual void StartOfFrame() {}
    virtual void EndOfFrame() {}
    virtual void BeginDraw() {}
    virtual void EndDraw() {}
    virtual APrimitiveRenderer2d* GetPrimitiveDrawer() { return nullptr; }
};

// The state of the world-to-canvas traversal that nodes use.
struct IWorldToCanvasTraversalContext {
    bool m_visible = true; // every ancestor on the path is visible
    float m_alpha = 1.0f;  // accumulated opacity, 0 to 1
    std::vector<tRect<int>> m_dirtyRects;
};
