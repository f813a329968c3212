/*
 * Builds the drawing objects of the back end and passes frames on to its compose buffer.
 * CreatePrimaryRenderBuffer has to run before UpdatePrimary can show anything, because it
 * allocates the texture that the frames go through. The creating methods return 0 on success and
 * hand the new object out through a pointer that stays null on failure. The registry at the end
 * maps names to factories and stores pointers to descriptions it does not own.
 */
#include "AppFramework/GRAPHICS/Skia/SkiaRendererManager.h"

#include "AppFramework/GRAPHICS/Blit/APrimitiveRendererBlitter.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/Skia/SkiaComposeBuffer_SDL.h"
#include "AppFramework/GRAPHICS/Skia/SkiaRenderers.h"
#include "AppFramework/GRAPHICS/Skia/qxSkiaCanvas.h"
#include "AppFramework/GRAPHICS/Update/AUpdateStrategy.h"
#include "Platform/GLWindow.h"
#include "Utils/Log/ILogMgr.h"

namespace Orrindal {

SkiaRendererManager::SkiaRendererManager() : m_composeBuffer(std::make_unique<SkiaComposeBuffer_SDL>()) {}

SkiaRendererManager::~SkiaRendererManager() {
    // The buffer's own destructor calls Free again, which then finds no texture and returns.
    m_composeBuffer->Free();
}

unsigned SkiaRendererManager::createRenderers(PixelFormat_t format, unsigned kinds,
                                              std::vector<CountedPointer<APrimitiveRenderer>>& list) {
    // Only the low four bits can select a renderer, so a mask such as 0x10 adds nothing.
    if ((kinds & 0xF) == 0)
        return 0;
    const size_t before = list.size();
    if (kinds & k2dRenderer)
        list.emplace_back(new IPrimitiveRenderer2d_Skia());
    if (kinds & kFontRenderer)
        list.emplace_back(new IPrimitiveRendererFont_Skia());
    // For any other format the blitter is left out without an error, and the returned count is
    // simply lower.
    if ((kinds & kBlitterRenderer) && (format == kPix32 || format == kPix32Alpha))
        list.emplace_back(new IPrimitiveRendererBlitter32());
    return unsigned(list.size() - before);
}

int SkiaRendererManager::CreateCommune(PixelFormat_t format, unsigned kinds, IArtistCommune** out) {
    *out = nullptr;
    // The commune gets a counted reference to this manager, which keeps the manager alive as long
    // as the commune holds it.
    auto* commune = new IArtistCommune(format, RefCountedPtr<ARendererManager>(this));
    std::vector<CountedPointer<APrimitiveRenderer>> renderers;
    createRenderers(format, kinds, renderers);
    commune->adoptRenderers(renderers);
    *out = commune;
    return 0;
}

int SkiaRendererManager::CreateCanvas(ACanvas** out, SurfaceType_t surface, VideoMemoryLocation_t memory,
                                      int width, int height, PixelFormat_t format, bool) {
    *out = nullptr;
    auto* canvas = new qxSkiaCanvas(nullptr);
    if (!canvas->create(surface, memory, width, height, format)) {
        // The half-made canvas is given back through its reference count rather than deleted
        // directly.
        SmartBody::release(canvas);
        return -1;
    }
    *out = canvas;
    return 0;
}

bool SkiaRendererManager::setupOpenGL(AWindow*, int, AttachmentInfo&) {
    LOG_REL(6, "%s", "");
    LOG_REL(6, "Using OpenGL");
    // State can be set up only in a current context. Without one this step is skipped and the
    // method still reports success.
    if (Platform::GLPresent::HasCurrentContext())
        Platform::GLPresent::SetupState();
    return true;
}

int SkiaRendererManager::CreatePrimaryRenderBuffer(ACanvas** out, AWindow* window, int width, int height,
                                                   PixelFormat_t format) {
    *out = nullptr;
    m_window = window;
    // The old texture goes before anything can fail. If the canvas cannot be made, the buffer
    // stays empty and later frames draw nothing.
    m_composeBuffer->Free();
    m_attachment = AttachmentInfo();
    setupOpenGL(window, 0, m_attachment);
    auto* canvas = new qxSkiaCanvas(nullptr);
    if (!canvas->create(SurfaceType_t(0), VideoMemoryLocation_t(0), width, height, format)) {
        SmartBody::release(canvas);
        return -1;
    }
    *out = canvas;
    // The pointer handed back by SetUpdateStrategy is deleted here, and a null one is harmless to
    // delete.
    delete canvas->SetUpdateStrategy(new IFullscreenUpdateStrategy());
    LOG_REL(6, "Allocating Texture memory  w=%d  h=%d pixFormat=%d...", width, height, int(format));
    m_composeBuffer->SetWindow(window);
    // Allocate returns no result, so this method reports 0 even when no GL context was current and
    // no texture was made.
    m_composeBuffer->Allocate(width, height, format);
    return 0;
}

void SkiaRendererManager::UpdatePrimary(ACanvas* canvas, const std::vector<tRect<int>>& rects,
                                        const ITransform2d& transform, const tRect<int>& source,
                                        const tRect<int>& destination, unsigned long first,
                                        unsigned long second) {
    m_composeBuffer->UpdateRectsOnPrimary(canvas, rects, transform, source, destination, unsigned(first),
                                          unsigned(second));
}

ARendererManager* createSkiaRendererManager() {
    return new SkiaRendererManager();
}

} // namespace Orrindal

// The registry stores this object's address, so it has static lifetime and outlasts any list that
// points to it.
GraphicRendererDescription SkiaRendererDesc{"Skia", 7, 0, &Orrindal::createSkiaRendererManager};

GraphicRendererRegistry::GraphicRendererRegistry() {
    m_list.push_back(&SkiaRendererDesc);
}

bool GraphicRendererRegistry::IsRegistered(const QXString<char>& name) const {
    for (const GraphicRendererDescription* description : m_list)
        if (description->m_name == name)
            return true;
    return false;
}

void GraphicRendererRegistry::GetAvailableRenderers(std::vector<GraphicRendererDescription*>& out) {
    // After Clear, this call is what restores the entry. IsRegistered and CreateRendererManager do
    // not, and find nothing until it has run.
    if (m_list.empty())
        m_list.push_back(&SkiaRendererDesc);
    // The caller's vector is replaced, not appended to, and the pointers in it still refer to the
    // shared descriptions.
    out = m_list;
}

Orrindal::RefCountedPtr<Orrindal::ARendererManager>
GraphicRendererRegistry::CreateRendererManager(const QXString<char>& name) {
    for (const GraphicRendererDescription* description : m_list) {
        if (description->m_name != name)
            continue;
        // The first entry with the name decides: if it has no factory the search ends with null,
        // even if a later entry has the same name.
        if (!description->m_factory)
            return nullptr;
        return Orrindal::RefCountedPtr<Orrindal::ARendererManager>(description->m_factory());
    }
    return nullptr;
}
