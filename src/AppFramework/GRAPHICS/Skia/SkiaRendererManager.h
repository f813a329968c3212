// Orrindal::SkiaRendererManager: the renderer back end (registered as "Skia"). It makes every canvas (a
// qxSkiaCanvas), the drawing contexts with their renderers (2-D drawer, font renderer, and the 32-bit blitter
// for 32-bit formats), and the primary compose canvas of the window with its GL compose buffer, through which
// each frame is presented. GraphicRendererRegistry lists the back ends by name and makes the manager of one.
#pragma once

#include <memory>
#include <vector>

#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer.h"
#include "AppFramework/GRAPHICS/Render/ARendererManager.h"
#include "Utils/Values/SmartBody.h"

namespace Orrindal {

class SkiaComposeBuffer_SDL;

class SkiaRendererManager : public ARendererManager {
public:
    struct AttachmentInfo {
        int32_t attached = 0;
        int32_t kind = 0;
        int64_t context = 0;
    };

    SkiaRendererManager();
    ~SkiaRendererManager() override;

    QXString<char> GetName() const override { return "Skia"; }
    // 1 for capability 1, -1 for every other.
    int GetCapability(Capability capability) override { return capability == 1 ? 1 : -1; }
    int CreateCommune(PixelFormat_t format, unsigned kinds, IArtistCommune** out) override;
    int CreateCanvas(ACanvas** out, SurfaceType_t surface, VideoMemoryLocation_t memory, int width,
                     int height, PixelFormat_t format, bool flag) override;
    int CreatePrimaryRenderBuffer(ACanvas** out, AWindow* window, int width, int height,
                                  PixelFormat_t format) override;
    void UpdatePrimary(ACanvas* canvas, const std::vector<tRect<int>>& rects, const ITransform2d& transform,
                       const tRect<int>& source, const tRect<int>& destination, unsigned long first,
                       unsigned long second) override;

    // The renderers of the kinds asked for, in the order 2-D, font, blitter (the blitter for kPix32 and
    // kPix32Alpha only); the number appended.
    unsigned createRenderers(PixelFormat_t format, unsigned kinds,
                             std::vector<CountedPointer<APrimitiveRenderer>>& list);
    SkiaComposeBuffer_SDL* GetComposeBuffer() const noexcept { return m_composeBuffer.get(); }
    AWindow* GetWindow() const noexcept { return m_window; }

private:
    bool setupOpenGL(AWindow* window, int unused, AttachmentInfo& attachment);

    AWindow* m_window = nullptr;
    AttachmentInfo m_attachment;
    std::unique_ptr<SkiaComposeBuffer_SDL> m_composeBuffer;
};

ARendererManager* createSkiaRendererManager();

} // namespace Orrindal

// One renderer back end known by name.
struct GraphicRendererDescription {
    QXString<char> m_name;
    int32_t m_kinds = 0;
    int64_t m_reserved = 0;
    Orrindal::ARendererManager* (*m_factory)() = nullptr;
};

// The Cairo back end's entry ("Skia", kinds 7).
extern GraphicRendererDescription SkiaRendererDesc;

class GraphicRendererRegistry {
public:
    GraphicRendererRegistry();
    GraphicRendererRegistry(const GraphicRendererRegistry&) = delete;
    GraphicRendererRegistry& operator=(const GraphicRendererRegistry&) = delete;
    virtual ~GraphicRendererRegistry() = default;

    // Exactly that name, byte for byte.
    bool IsRegistered(const QXString<char>& name) const;
    // Puts SkiaRendererDesc back when the list is empty; copies the list out.
    void GetAvailableRenderers(std::vector<GraphicRendererDescription*>& out);
    // The manager of the first entry with that name; null without one or without a factory.
    Orrindal::RefCountedPtr<Orrindal::ARendererManager> CreateRendererManager(const QXString<char>& name);
    // Empties the list (a registry that lost its entries).
    void Clear() { m_list.clear(); }

private:
    std::vector<GraphicRendererDescription*> m_list;
};
