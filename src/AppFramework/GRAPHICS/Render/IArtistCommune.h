// IArtistCommune: the drawing context of one canvas. It holds the canvas, the primitive renderers that draw
// into it (a blitter, a calligrapher and a 2-D drawer among them) and the state they share: the clip
// rectangle, the clip mask, the global alpha, a window clip rectangle, and a source and a destination
// rectangle with the affine maps between them. Whatever is pushed to the renderers visits them from the
// last adopted to the first. Also here: the state of the world-to-canvas traversal that nodes use.
#pragma once

#include <cstdint>
#include <vector>

#include "AppFramework/GRAPHICS/Geometry/IGeoPath2d.h"
#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "AppFramework/GRAPHICS/Image/PixelFormat.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer.h"
#include "AppFramework/GRAPHICS/Render/ARendererManager.h"
#include "AppFramework/GRAPHICS/Render/IMaskState.h"
#include "AppFramework/Utils/tRect.h"
#include "Utils/Values/ScratchList.h"
#include "Utils/Values/SmartBody.h"

class ACanvas;
class APrimitiveRenderer2d;

class IArtistCommune {
public:
    // No canvas, no renderers, empty rectangles, alpha 255, identity maps; holds a reference to the manager
    // (which may be null: such a context cannot make canvases).
    IArtistCommune(PixelFormat_t format, Orrindal::RefCountedPtr<Orrindal::ARendererManager> manager);
    IArtistCommune(const IArtistCommune&) = delete;
    IArtistCommune& operator=(const IArtistCommune&) = delete;
    // Detaches every renderer from the canvas first, then drops the canvas, the manager and the renderers.
    virtual ~IArtistCommune();

    // A canvas of the context's format from the manager, with a dirty-rectangle update strategy, attached;
    // false (nothing changed) without a manager or when the manager fails.
    virtual bool CreateCanvas(int width, int height, SurfaceType_t surface, VideoMemoryLocation_t memory);
    // Re-targets every renderer; a new canvas resets the source and clip rectangles to its extent.
    virtual void AttachCanvas(ACanvas* canvas);
    virtual ACanvas* GetCanvas() { return m_canvas; }
    virtual tRect<int> GetDestRect() { return m_destRect; }
    // Also the window clip rectangle; updates the maps and clips to the rectangle.
    virtual void SetDestRect(const tRect<int>& rect);
    virtual const tRect<int>& GetSrcRect() const { return m_srcRect; }
    virtual void SetSrcRect(const tRect<int>& rect);
    // Adopts each in order; the vector's size.
    virtual unsigned adoptRenderers(const std::vector<CountedPointer<APrimitiveRenderer>>& renderers);
    virtual APrimitiveRenderer* GetPrimitiveBlitter() { return m_blitter; }
    virtual APrimitiveRenderer* GetPrimitiveCaligrapher() { return m_calligrapher; }
    virtual APrimitiveRenderer2d* GetPrimitiveDrawer();
    // False when it is in the list already; the newest of a kind is the one the getters return.
    virtual bool Adopt(CountedPointer<APrimitiveRenderer> renderer);
    // False when it is not in the list; clears the getter of its kind and its kind's bits.
    virtual bool Remove(CountedPointer<APrimitiveRenderer> renderer);
    virtual void StartOfFrame();
    virtual void EndOfFrame();
    virtual void BeginDraw();
    virtual void EndDraw();
    // Clip paths are not supported: true, nothing stored.
    virtual bool SetClipPath(const IGeoPath2d& path);
    virtual const IGeoPath2d& GetClipPath() { return m_clipPath; }
    // Intersects with the canvas. The clip in force: true without asking the renderers. Otherwise whether
    // any renderer has something left to draw in. False without a canvas.
    virtual bool SetClipRect(const tRect<int>& rect);
    virtual const tRect<int>& GetClipRect() const { return m_clipRect; }
    virtual void SetWindowClipRect(const tRect<int>& rect) { m_windowClipRect = rect; }
    virtual tRect<int>& GetWindowClipRect() { return m_windowClipRect; }
    virtual void SetClipMask(const IMaskState& state);
    virtual ACanvas* GetClipMask() { return m_maskState.GetMask(); }
    virtual IMaskState& GetMaskState() { return m_maskState; }
    // Stores and broadcasts the flag; the previous flag of the context's mask state.
    virtual bool EnableMask(bool enable);
    virtual int GetAlphaTrans() { return m_alpha; }
    virtual void SetAlphaTrans(int alpha);
    // The manager's canvas through *out; false (and null) without a manager or when it fails.
    virtual bool createSurface(ACanvas** out, SurfaceType_t surface, VideoMemoryLocation_t memory, int width,
                               int height, PixelFormat_t format, bool flag);

    PixelFormat_t GetPixelFormat() const noexcept { return m_pixelFormat; }
    unsigned GetKindsPresent() const noexcept { return m_kindsPresent; }
    const std::vector<CountedPointer<APrimitiveRenderer>>& GetRenderers() const noexcept {
        return m_renderers;
    }

    // Read directly when a frame is presented and when the display mode changes.
    ITransform2d m_srcToDest;
    ITransform2d m_destToSrc;

protected:
    // Source-to-destination map from the two rectangles (unchanged when either has no width or height),
    // and its inverse.
    void updateSrcToDestTransform();

    ACanvas* m_canvas = nullptr;
    PixelFormat_t m_pixelFormat;
    IGeoPath2d m_clipPath;
    tRect<int> m_clipRect;
    tRect<int> m_windowClipRect;
    int32_t m_alpha = 255;
    IMaskState m_maskState;
    std::vector<CountedPointer<APrimitiveRenderer>> m_renderers;
    unsigned m_kindsPresent = 0;
    tRect<int> m_srcRect;
    tRect<int> m_destRect;
    APrimitiveRenderer* m_blitter = nullptr;
    APrimitiveRenderer* m_calligrapher = nullptr;
    APrimitiveRenderer* m_drawer = nullptr;
    Orrindal::RefCountedPtr<Orrindal::ARendererManager> m_manager;
};

// The state of the world-to-canvas traversal that nodes use. Groups run their children on a context of
// their own each frame: the rectangle list is lent from lists the thread keeps (one per nesting depth, which
// keep their storage) and given back when the context ends, so that the traversal allocates nothing once they
// have grown. Contexts are made on the stack only.
struct IWorldToCanvasTraversalContext {
    IWorldToCanvasTraversalContext() = default;
    IWorldToCanvasTraversalContext(const IWorldToCanvasTraversalContext&) = delete;
    IWorldToCanvasTraversalContext& operator=(const IWorldToCanvasTraversalContext&) = delete;

private:
    ScratchList<std::vector<tRect<int>>, kScratchKeepsAll> m_lentRects;

public:
    bool m_visible = true; // every ancestor on the path is visible
    float m_alpha = 1.0f;  // accumulated opacity, 0 to 1
    std::vector<tRect<int>>& m_dirtyRects = m_lentRects.get();
};
