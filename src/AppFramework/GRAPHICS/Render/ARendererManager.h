// Orrindal::ARendererManager: the renderer back-end. It makes drawing contexts with the renderers a caller
// asks for, canvases of a size and format, and the primary render buffer presented in a window. It is
// shared by atomic reference count: the graphics system holds it and every drawing context it made holds a
// reference too. RefCountedPtr is the holder; when the last reference goes, onReferenceCountAtZero decides
// whether the manager is deleted.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "AppFramework/GRAPHICS/Image/PixelFormat.h"
#include "AppFramework/Utils/tRect.h"
#include "Utils/Text/QXString.h"

class ACanvas;
class AWindow;
class IArtistCommune;
class ITransform2d;

// What kind of surface a canvas is and where its memory lives; passed through to the back-end unread.
enum SurfaceType_t : int32_t {};
enum VideoMemoryLocation_t : int32_t {};

namespace Orrindal {

class ARendererManager {
public:
    enum Capability : int32_t { kStretchComposedFrame = 1 };
    // Renderer kinds of CreateCommune's mask.
    enum : unsigned { kBlitterRenderer = 1, kFontRenderer = 2, k2dRenderer = 4 };

    ARendererManager() = default;
    ARendererManager(const ARendererManager&) = delete;
    ARendererManager& operator=(const ARendererManager&) = delete;
    virtual ~ARendererManager() = default;

    // Asked by the release that brings the count to 0; true lets it delete the manager.
    virtual bool onReferenceCountAtZero() { return m_deleteAtZero; }
    virtual QXString<char> GetName() const = 0;
    virtual int GetCapability(Capability capability) = 0;
    // 0 on success: a new drawing context of that format holding a reference to this manager, with the
    // renderers of the kinds asked for adopted.
    virtual int CreateCommune(PixelFormat_t format, unsigned kinds, IArtistCommune** out) = 0;
    // 0 on success with one reference owned by the caller; otherwise non-zero and *out null.
    virtual int CreateCanvas(ACanvas** out, SurfaceType_t surface, VideoMemoryLocation_t memory, int width,
                             int height, PixelFormat_t format, bool flag) = 0;
    virtual int CreatePrimaryRenderBuffer(ACanvas** out, AWindow* window, int width, int height,
                                          PixelFormat_t format) = 0;
    // Presents the listed rectangles of the canvas in the window.
    virtual void UpdatePrimary(ACanvas* canvas, const std::vector<tRect<int>>& rects,
                               const ITransform2d& transform, const tRect<int>& source,
                               const tRect<int>& destination, unsigned long first, unsigned long second) = 0;

    void AddReference() noexcept { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void ReleaseReference() {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1 && onReferenceCountAtZero())
            delete this;
    }
    int32_t GetReferenceCount() const noexcept { return m_refCount.load(std::memory_order_acquire); }

protected:
    bool m_deleteAtZero = true;

private:
    std::atomic<int32_t> m_refCount{0};
};

// Holds one reference to a manager (or any class with AddReference and ReleaseReference).
template <class T> class RefCountedPtr {
public:
    RefCountedPtr() noexcept = default;
    RefCountedPtr(std::nullptr_t) noexcept {}
    RefCountedPtr(T* object) noexcept : m_object(object) { retain(); }
    RefCountedPtr(const RefCountedPtr& other) noexcept : m_object(other.m_object) { retain(); }
    RefCountedPtr(RefCountedPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    ~RefCountedPtr() { reset(); }

    RefCountedPtr& operator=(RefCountedPtr other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    void reset() {
        if (T* object = std::exchange(m_object, nullptr))
            object->ReleaseReference();
    }

    T* get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }

private:
    void retain() noexcept {
        if (m_object)
            m_object->AddReference();
    }

    T* m_object = nullptr;
};

} // namespace Orrindal
