// IGraphicsSystem: the one graphics object of the process. It owns the video card, the renderer manager
// chosen by name from its renderer registry, the compose canvas every scene is drawn into with its drawing
// context, the system palette and the font manager; it switches between the run modes (1 windowed, 2 full
// screen, 3 no display; 0 before Initialize and after Shutdown), recreating the compose canvas when the mode
// or size changes, and hands each frame's dirty rectangles to the renderer manager to present. Results of
// type int are 0, a video card's non-zero code, or 5 when the compose canvas cannot be made. One thread at a
// time; no locks.
#pragma once

#include <memory>
#include <vector>

#include "AppFramework/GRAPHICS/Fonts/FontManager.h"
#include "AppFramework/GRAPHICS/Image/PixelFormat.h"
#include "AppFramework/GRAPHICS/Paint/IRGB.h"
#include "AppFramework/GRAPHICS/Render/ARendererManager.h"
#include "AppFramework/GRAPHICS/Skia/SkiaRendererManager.h"
#include "AppFramework/Utils/tRect.h"
#include "Utils/Values/SmartBody.h"

class ACanvas;
class AUpdateStrategy;
class AVideoCard;
class AWindow;
class IArtistCommune;
class IPalette;

// The named colours, IRGB words 0xAARRGGBB.
struct IGraphicConstants {
    static const IRGB rgbBlack;
    static const IRGB rgbWhite;
    static const IRGB rgbBlue;
    static const IRGB rgbRed;
    static const IRGB rgbGreen;
    static const IRGB rgbLightGray;
    static const IRGB rgbGray;
};

class IGraphicsSystem {
public:
    enum RunMode : int32_t { kRunNone = 0, kRunWindowed = 1, kRunFullScreen = 2, kRunNoDisplay = 3 };

    // Constructed on first call, destroyed at process exit.
    static IGraphicsSystem* Instance();

    IGraphicsSystem();
    IGraphicsSystem(const IGraphicsSystem&) = delete;
    IGraphicsSystem& operator=(const IGraphicsSystem&) = delete;
    virtual ~IGraphicsSystem();

    // Keeps the registered names in order, adopts the card (the primary card when null) and chooses the
    // renderer manager: the first name whose manager the registry makes. Always true.
    bool Initialize(const std::vector<QXString<char>>& names, AVideoCard* card);
    void Shutdown();
    int SetWindowMode(AWindow* window, int width, int height, PixelFormat_t format);
    int SetFullscreenMode(AWindow* window, int width, int height, PixelFormat_t format, int targetWidth,
                          int targetHeight);
    int SetNoDisplayMode(int width, int height, PixelFormat_t format);
    bool ResizeComposeBuffer(int width, int height);
    void SetDisplayAreaOnTarget(const tRect<int>& rect);
    int GetRunMode() const noexcept { return m_runMode; }
    GraphicRendererRegistry* GetArtistRegistry() { return &m_registry; }
    Orrindal::FontManager* GetFontManager() { return m_fontManager.get(); }
    ACanvas* GetRenderSurface() { return m_composeCanvas.get(); }
    AUpdateStrategy* GetUpdateStrategy();
    // Ownership passes in; the previous strategy passes out (null when `strategy` was installed already).
    AUpdateStrategy* SetUpdateStrategy(AUpdateStrategy* strategy);
    void MarkAsDirty();
    void MarkAsDirty(const std::vector<tRect<int>>& rects);
    void UpdatePrimary(unsigned long first, unsigned long second);
    bool SetSysPalette(IPalette* palette);
    // A new drawing context (the caller owns it) with a canvas of that size; null when the manager fails.
    IArtistCommune* CreateCommune(int width, int height, PixelFormat_t format, unsigned kinds,
                                  SurfaceType_t surface, VideoMemoryLocation_t memory);

    Orrindal::ARendererManager* GetRendererManager() { return m_rendererManager.get(); }
    IArtistCommune* GetCommune() { return m_commune.get(); }
    AVideoCard* GetVideoCard() { return m_videoCard.get(); }
    AWindow* GetWindow() { return m_window; }
    const std::vector<QXString<char>>& GetRendererNames() const noexcept { return m_rendererNames; }
    bool IsFullScreen() const noexcept { return m_fullScreen; }
    IPalette* GetSysPalette() const noexcept { return m_sysPalette.get(); }

private:
    void teardown();
    Orrindal::RefCountedPtr<Orrindal::ARendererManager> chooseRendererManager();
    bool createComposeCanvas(AWindow* window, int width, int height, PixelFormat_t format);
    // Takes the compose canvas's strategy out (null without canvas).
    std::unique_ptr<AUpdateStrategy> setStrategyAside();
    void reinstallStrategy(std::unique_ptr<AUpdateStrategy> strategy, bool hadCanvas);
    // Windowed or off-screen mode (`window` null): the card's desktop mode back, a new compose canvas.
    int setDesktopMode(RunMode mode, AWindow* window, int width, int height, PixelFormat_t format);

    std::unique_ptr<Orrindal::FontManager> m_fontManager;
    GraphicRendererRegistry m_registry;
    Orrindal::RefCountedPtr<Orrindal::ARendererManager> m_rendererManager;
    bool m_initialized = false;
    bool m_fullScreen = false;
    bool m_doubleBuffer = true;
    int32_t m_runMode = kRunNone;
    std::vector<tRect<int>> m_presentRects; // UpdatePrimary's dirty rectangles, the storage kept frame to frame
    std::vector<QXString<char>> m_rendererNames;
    std::unique_ptr<AVideoCard> m_videoCard;
    int32_t m_composeWidth = 0;
    int32_t m_composeHeight = 0;
    PixelFormat_t m_composeFormat = kPix32;
    CountedPointer<ACanvas> m_composeCanvas;
    std::unique_ptr<IArtistCommune> m_commune;
    AWindow* m_window = nullptr;
    CountedPointer<IPalette> m_sysPalette;
};
