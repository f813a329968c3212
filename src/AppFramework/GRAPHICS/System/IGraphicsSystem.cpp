/*
 * Builds and replaces the compose canvas together with its drawing context (the commune) and
 * presents its dirty areas through the renderer manager. Initialize must come first, since it
 * supplies the card and the manager; a mode switch then makes the canvas, and UpdatePrimary
 * presents it frame by frame. Each mode switch follows one path: set the update strategy aside,
 * tear down, switch the card, create the new canvas, put the strategy back. The update strategy
 * belongs to the canvas, so whatever destroys the canvas must first move the strategy out or
 * delete it.
 */
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"

#include <algorithm>

#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Image/IColorConverter.h"
#include "AppFramework/GRAPHICS/Image/IPalette.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/Update/AUpdateStrategy.h"
#include "AppFramework/GRAPHICS/Update/IFrameUpdateStrategy.h"
#include "AppFramework/GRAPHICS/Video/AVideoCard.h"
#include "AppFramework/GRAPHICS/Video/AWindow.h"
#include "AppFramework/GRAPHICS/Video/IVideoMgr_SDL.h"
#include "Utils/Log/AppLog.h"

const IRGB IGraphicConstants::rgbBlack(0xFF000000u);
const IRGB IGraphicConstants::rgbWhite(0xFFFFFFFFu);
const IRGB IGraphicConstants::rgbBlue(0xFF0000FFu);
const IRGB IGraphicConstants::rgbRed(0xFFFF0000u);
const IRGB IGraphicConstants::rgbGreen(0xFF00FF00u);
const IRGB IGraphicConstants::rgbLightGray(0xFFC0C0C0u);
const IRGB IGraphicConstants::rgbGray(0xFF808080u);

// The function-local static is destroyed at process exit, which runs Shutdown through the
// destructor.
IGraphicsSystem* IGraphicsSystem::Instance() {
    static IGraphicsSystem instance;
    return &instance;
}

IGraphicsSystem::IGraphicsSystem()
    : m_fontManager(std::make_unique<Orrindal::FontManager>()), m_sysPalette(IPalette::GetWebPalette()) {}

IGraphicsSystem::~IGraphicsSystem() {
    Shutdown();
}

// Does nothing without a card, so callers must run it before they release or replace m_videoCard.
// SetUpdateStrategy(nullptr) hands back the installed strategy, which is deleted here unless
// setStrategyAside took it before.
void IGraphicsSystem::teardown() {
    if (!m_initialized || !m_videoCard)
        return;
    if (m_composeCanvas)
        delete m_composeCanvas->SetUpdateStrategy(nullptr);
    // The commune has the canvas attached, so it goes before the reference to the canvas is
    // dropped.
    m_commune.reset();
    m_composeCanvas = nullptr;
}

Orrindal::RefCountedPtr<Orrindal::ARendererManager> IGraphicsSystem::chooseRendererManager() {
    // A registered name whose manager cannot be made does not end the search: with names A and B,
    // B is tried when A yields null. Null comes back when no name works.
    for (const QXString<char>& name : m_rendererNames) {
        if (!m_registry.IsRegistered(name))
            continue;
        // Logged before the attempt, so when several of these lines appear, the last one names the
        // engine tried last.
        QX_LOG(AppLog::kInfo, "Runtime", "GraphicSystem", "CreateRenderMgr", "Using Render Engine: " << name);
        if (auto manager = m_registry.CreateRendererManager(name))
            return manager;
    }
    return nullptr;
}

// Succeeds even when no renderer manager could be chosen; the mode switches then fail with 5,
// because createComposeCanvas needs a manager.
bool IGraphicsSystem::Initialize(const std::vector<QXString<char>>& names, AVideoCard* card) {
    m_initialized = true;
    m_doubleBuffer = true;
    m_rendererNames.clear();
    for (const QXString<char>& name : names)
        if (m_registry.IsRegistered(name))
            m_rendererNames.push_back(name);
    if (!card) {
        IVideoMgr_SDL manager;
        card = manager.GetPrimary();
    }
    // Passing the card already owned must not reach reset(), which would delete the card and keep
    // the dangling pointer. For a different card, teardown runs while the old one is still held.
    if (card != m_videoCard.get()) {
        if (m_videoCard)
            teardown();
        m_videoCard.reset(card);
    }
    m_rendererManager = chooseRendererManager();
    return true;
}

// Repeated calls are harmless, as the flag is cleared at the end. The card is released after
// teardown, which would return early without it.
void IGraphicsSystem::Shutdown() {
    if (!m_initialized)
        return;
    m_rendererManager.reset();
    teardown();
    m_videoCard.reset();
    m_initialized = false;
    // No mode switch asks for kRunNone, so the next one cannot be mistaken for a repeat of the
    // current mode.
    m_runMode = kRunNone;
}

// Ownership moves to the caller. If a mode switch then fails, the returned pointer deletes the
// strategy when it goes out of scope.
std::unique_ptr<AUpdateStrategy> IGraphicsSystem::setStrategyAside() {
    if (!m_composeCanvas)
        return nullptr;
    return std::unique_ptr<AUpdateStrategy>(m_composeCanvas->SetUpdateStrategy(nullptr));
}

// Replaces the strategy the new canvas started with and deletes that one. Without an earlier
// canvas there was nothing to set aside, and installing the null would strip the new canvas of its
// strategy. If the earlier canvas had no strategy, the new one ends up without one too.
void IGraphicsSystem::reinstallStrategy(std::unique_ptr<AUpdateStrategy> strategy, bool hadCanvas) {
    if (!hadCanvas || !m_composeCanvas)
        return;
    delete m_composeCanvas->SetUpdateStrategy(strategy.release());
}

// Expects teardown to have run. Stores the requested size and format, makes the commune, then the
// canvas, and attaches the one to the other.
bool IGraphicsSystem::createComposeCanvas(AWindow* window, int width, int height, PixelFormat_t format) {
    m_composeWidth = width;
    m_composeHeight = height;
    m_composeFormat = format;
    if (!m_rendererManager)
        return false;
    IArtistCommune* commune = nullptr;
    if (m_rendererManager->CreateCommune(format, 7, &commune) != 0 || !commune)
        return false;
    // Owned from here on, so the early returns below do not leak it.
    m_commune.reset(commune);
    ACanvas* canvas = nullptr;
    // With a window the canvas is that window's primary render buffer; without one (no-display
    // mode) it is a plain canvas of the same size and format.
    const int result =
        window ? m_rendererManager->CreatePrimaryRenderBuffer(&canvas, window, width, height, format)
               : m_rendererManager->CreateCanvas(&canvas, SurfaceType_t(1), VideoMemoryLocation_t(0), width,
                                                 height, format, true);
    if (result != 0)
        return false;
    m_composeCanvas = CountedPointer<ACanvas>(canvas);
    m_commune->AttachCanvas(canvas);
    if (!canvas) {
        QX_LOG(AppLog::kCritical, "RT", "IGraphicsSystem", "createRendererToTarge",
               "Failed to create Render Canvas");
        return false;
    }
    // A strategy the canvas already brought along is kept; the frame strategy is just the
    // fallback.
    if (!canvas->GetUpdateStrategy())
        canvas->SetUpdateStrategy(new IFrameUpdateStrategy());
    // The new canvas has not been presented yet, so its whole area is marked.
    MarkAsDirty();
    QX_LOG(AppLog::kInfo, "Graphics", "IGraphicsSystem", "createRenderer",
           "Successfully created render buffer w=" << canvas->GetWidth() << " h=" << canvas->GetHeight()
                                                   << " pixFormat=" << toString(canvas->GetPixelFormat())
                                                   << " dblBuffer=" << (m_doubleBuffer ? 1 : 0));
    return true;
}

int IGraphicsSystem::setDesktopMode(RunMode mode, AWindow* window, int width, int height, PixelFormat_t format) {
    // Mode and size alone decide whether this is a repeat; a different window or format with the
    // same mode and size changes nothing.
    if (m_runMode == mode && m_composeWidth == width && m_composeHeight == height)
        return 0;
    const bool hadCanvas = bool(m_composeCanvas);
    // Must come before teardown, which deletes a strategy still installed on the canvas.
    std::unique_ptr<AUpdateStrategy> strategy = setStrategyAside();
    teardown();
    if (!m_videoCard)
        return 1;
    if (const int result = m_videoCard->RestoreMode(); result != 0)
        return result;
    m_fullScreen = false;
    m_runMode = mode;
    m_window = window;
    if (!m_commune && !createComposeCanvas(window, width, height, format))
        return 5;
    reinstallStrategy(std::move(strategy), hadCanvas);
    // The canvas maps one to one onto the window. The no-display mode needs no destination, as
    // UpdatePrimary returns early there.
    if (mode == kRunWindowed)
        m_commune->SetDestRect(tRect<int>(0, 0, width, height));
    return 0;
}

int IGraphicsSystem::SetNoDisplayMode(int width, int height, PixelFormat_t format) {
    return setDesktopMode(kRunNoDisplay, nullptr, width, height, format);
}

int IGraphicsSystem::SetWindowMode(AWindow* window, int width, int height, PixelFormat_t format) {
    return setDesktopMode(kRunWindowed, window, width, height, format);
}

// width and height are the display mode, targetWidth and targetHeight the compose canvas; a target
// of 0 takes the display's value. With a 1920x1080 display and an 800x600 target, the canvas is
// 800x600 and its destination rectangle 1920x1080. The format applies to the display; the canvas
// is made as kPix32.
int IGraphicsSystem::SetFullscreenMode(AWindow* window, int width, int height, PixelFormat_t format,
                                       int targetWidth, int targetHeight) {
    if (targetWidth == 0)
        targetWidth = width;
    if (targetHeight == 0)
        targetHeight = height;
    if (m_runMode == kRunFullScreen && m_composeWidth == targetWidth && m_composeHeight == targetHeight)
        return 0;
    if (!m_videoCard)
        return 1;
    // Asked before anything is torn down, so a mode the card refuses leaves the current canvas and
    // mode in place.
    if (const int result = m_videoCard->CanDisplayMode(width, height, format); result != 0)
        return result;
    const bool hadCanvas = bool(m_composeCanvas);
    std::unique_ptr<AUpdateStrategy> strategy = setStrategyAside();
    teardown();
    m_fullScreen = true;
    m_window = window;
    if (const int result = m_videoCard->SetFullScreenMode(width, height, format, 0); result != 0)
        return result;
    if (!m_commune && !createComposeCanvas(window, targetWidth, targetHeight, kPix32))
        return 5;
    reinstallStrategy(std::move(strategy), hadCanvas);
    m_commune->SetDestRect(tRect<int>(0, 0, width, height));
    m_runMode = kRunFullScreen;
    return 0;
}

// Sizes below 1 become 1. False means either that nothing had to change (same size, or no window
// outside no-display mode) or that the new canvas could not be made.
bool IGraphicsSystem::ResizeComposeBuffer(int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (m_runMode != kRunNoDisplay && !m_window)
        return false;
    if (width == m_composeWidth && height == m_composeHeight)
        return false;
    // Unlike a mode switch, this does not carry the update strategy over: teardown deletes it, and
    // the new canvas starts with its own or the default one. Pointers to the old canvas, commune
    // or strategy must be fetched again.
    teardown();
    if (!createComposeCanvas(m_runMode == kRunNoDisplay ? nullptr : m_window, width, height, m_composeFormat))
        return false;
    // Source and destination both become the full new size, which replaces an area set earlier
    // through SetDisplayAreaOnTarget.
    m_commune->SetSrcRect(tRect<int>(0, 0, width, height));
    m_commune->SetDestRect(tRect<int>(0, 0, width, height));
    return true;
}

void IGraphicsSystem::SetDisplayAreaOnTarget(const tRect<int>& rect) {
    if (m_commune)
        m_commune->SetDestRect(rect);
}

AUpdateStrategy* IGraphicsSystem::GetUpdateStrategy() {
    return m_composeCanvas ? m_composeCanvas->GetUpdateStrategy() : nullptr;
}

AUpdateStrategy* IGraphicsSystem::SetUpdateStrategy(AUpdateStrategy* strategy) {
    AUpdateStrategy* current = GetUpdateStrategy();
    QX_LOG(AppLog::kInfo, "Runtime", "GraphicSystem", "SetUpdateStrategy",
           "Changing UpdateStrategy from=" << (current ? current->GetName() : QXString<char>("<none>"))
                                           << " to "
                                           << (strategy ? strategy->GetName() : QXString<char>("<none>")));
    // Ownership was passed in, so without a canvas to hold it the strategy is deleted, and the
    // caller must not use it afterwards.
    if (!m_composeCanvas) {
        delete strategy;
        return nullptr;
    }
    // Debug flag and pending update are read from the outgoing strategy before the swap, so that
    // the new one can take them over. With no outgoing strategy an update counts as pending.
    const bool debug = current ? current->GetDebug() : false;
    const bool needsUpdate = current ? current->NeedsUpdate() : true;
    AUpdateStrategy* previous = m_composeCanvas->SetUpdateStrategy(strategy);
    if (strategy) {
        strategy->SetDebug(debug);
        // The old strategy's dirty areas are not copied, so a pending update becomes a full
        // repaint. MarkAsDirty reaches the installed strategy, hence this follows the swap.
        if (needsUpdate)
            MarkAsDirty();
    }
    return previous;
}

void IGraphicsSystem::MarkAsDirty() {
    if (AUpdateStrategy* strategy = GetUpdateStrategy())
        strategy->MarkAsDirty({tRect<int>(0, 0, m_composeCanvas->GetWidth(), m_composeCanvas->GetHeight())});
}

void IGraphicsSystem::MarkAsDirty(const std::vector<tRect<int>>& rects) {
    if (AUpdateStrategy* strategy = GetUpdateStrategy())
        strategy->MarkAsDirty(rects);
}

// Presents what the strategy reports as dirty: an empty list skips the frame, while a canvas
// without a strategy is presented whole. Both arguments go to the renderer manager unchanged.
void IGraphicsSystem::UpdatePrimary(unsigned long first, unsigned long second) {
    if (m_runMode == kRunNoDisplay || !m_composeCanvas)
        return;
    std::vector<tRect<int>>& rects = m_presentRects;
    rects.clear();
    if (AUpdateStrategy* strategy = GetUpdateStrategy()) {
        strategy->GetDirtyRects(rects);
        if (rects.empty())
            return;
    } else {
        rects.emplace_back(0, 0, m_composeCanvas->GetWidth(), m_composeCanvas->GetHeight());
    }
    if (m_rendererManager && m_commune) {
        const ITransform2d transform = m_commune->m_srcToDest;
        m_rendererManager->UpdatePrimary(m_composeCanvas.get(), rects, transform, m_commune->GetSrcRect(),
                                         m_commune->GetDestRect(), first, second);
    }
}

bool IGraphicsSystem::SetSysPalette(IPalette* palette) {
    if (!palette)
        return true;
    // Formats other than 24 and 32 bit need a colour converter on the palette. One already there
    // is kept, so setting the same palette again does not rebuild it.
    if (m_composeFormat != kPix24 && m_composeFormat != kPix32 && !palette->GetConverter())
        palette->SetConverter(std::make_unique<IColorConverter>(*palette));
    if (m_composeCanvas)
        m_composeCanvas->SetPalette(palette);
    // The counted pointer takes over one reference, so an extra one is added first and the caller
    // keeps its own. The palette already held is skipped, which avoids counting it twice.
    if (m_sysPalette.get() != palette) {
        SmartBody::dupl(palette);
        m_sysPalette = CountedPointer<IPalette>(palette);
    }
    return true;
}

// Independent of the compose canvas: the new commune is not stored here, so teardown and mode
// switches do not touch it.
IArtistCommune* IGraphicsSystem::CreateCommune(int width, int height, PixelFormat_t format, unsigned kinds,
                                               SurfaceType_t surface, VideoMemoryLocation_t memory) {
    if (!m_rendererManager)
        return nullptr;
    IArtistCommune* commune = nullptr;
    if (m_rendererManager->CreateCommune(format, kinds, &commune) != 0 || !commune)
        return nullptr;
    commune->CreateCanvas(width, height, surface, memory);
    return commune;
}
