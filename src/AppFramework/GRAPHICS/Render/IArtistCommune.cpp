/*
 * Keeps a canvas, a list of renderers and their shared drawing state in step. Setters store the
 * new state here and then push it to the renderers, while frame and draw calls are simply passed
 * on to them. Canvases come from the manager through createSurface, and AttachCanvas swaps them
 * under reference counting. A change of the source or destination rectangle recomputes the maps
 * between the two.
 */
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"

#include <algorithm>

#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Update/IFrameUpdateStrategy.h"

IArtistCommune::IArtistCommune(PixelFormat_t format,
                               Orrindal::RefCountedPtr<Orrindal::ARendererManager> manager)
    : m_pixelFormat(format), m_manager(std::move(manager)) {}

// The renderers let go of the canvas while this context's reference still keeps it alive. They are
// then destroyed from the last adopted to the first, after the raw per-kind pointers to them are
// cleared.
IArtistCommune::~IArtistCommune() {
    if (m_canvas != nullptr) {
        for (auto it = m_renderers.rbegin(); it != m_renderers.rend(); ++it)
            (*it)->AttachCanvas(nullptr);
        std::exchange(m_canvas, nullptr)->DecRef();
    }
    m_manager.reset();
    m_blitter = m_calligrapher = m_drawer = nullptr;
    while (!m_renderers.empty())
        m_renderers.pop_back();
}

bool IArtistCommune::CreateCanvas(int width, int height, SurfaceType_t surface,
                                  VideoMemoryLocation_t memory) {
    ACanvas* canvas = nullptr;
    if (!createSurface(&canvas, surface, memory, width, height, m_pixelFormat, true))
        return false;
    // SetUpdateStrategy hands back the strategy it replaces, which is deleted here. The new one is
    // in place before any renderer sees the canvas.
    delete canvas->SetUpdateStrategy(new IFrameUpdateStrategy());
    AttachCanvas(canvas);
    // The context holds its own reference now.
    canvas->DecRef();
    return true;
}

// The renderers move to the new canvas while the old one is still referenced here. The new
// reference is taken before the old is dropped, and if tryDupl refuses it the context ends up
// without a canvas. Detaching with null leaves the rectangles and maps as they were.
void IArtistCommune::AttachCanvas(ACanvas* canvas) {
    if (canvas == m_canvas)
        return;
    for (auto it = m_renderers.rbegin(); it != m_renderers.rend(); ++it)
        (*it)->AttachCanvas(canvas);
    ACanvas* old = m_canvas;
    m_canvas = nullptr;
    if (canvas != nullptr && SmartBody::tryDupl(canvas))
        m_canvas = canvas;
    if (old != nullptr)
        old->DecRef();
    if (m_canvas != nullptr) {
        m_srcRect = tRect<int>(0, 0, m_canvas->GetWidth(), m_canvas->GetHeight());
        m_clipRect = m_srcRect;
        updateSrcToDestTransform();
    }
}

// The maps need no canvas, but the clipping at the end does: without one, SetClipRect returns
// early and the clip stays unchanged.
void IArtistCommune::SetDestRect(const tRect<int>& rect) {
    m_destRect = rect;
    m_windowClipRect = rect;
    updateSrcToDestTransform();
    SetClipRect(rect);
}

void IArtistCommune::SetSrcRect(const tRect<int>& rect) {
    m_srcRect = rect;
    updateSrcToDestTransform();
}

// The result counts the entries handed in, including null or already held ones that Adopt turns
// away.
unsigned IArtistCommune::adoptRenderers(const std::vector<CountedPointer<APrimitiveRenderer>>& renderers) {
    for (const CountedPointer<APrimitiveRenderer>& renderer : renderers)
        Adopt(CountedPointer<APrimitiveRenderer>(renderer));
    return unsigned(renderers.size());
}

APrimitiveRenderer2d* IArtistCommune::GetPrimitiveDrawer() {
    return dynamic_cast<APrimitiveRenderer2d*>(m_drawer);
}

bool IArtistCommune::Adopt(CountedPointer<APrimitiveRenderer> renderer) {
    if (renderer.isNull() || std::find(m_renderers.begin(), m_renderers.end(), renderer) != m_renderers.end())
        return false;
    // The raw pointer is taken now because the counted one is moved into the list before the kind
    // is used again.
    APrimitiveRenderer* raw = renderer.get();
    m_kindsPresent |= unsigned(raw->GetType());
    m_renderers.push_back(std::move(renderer));
    switch (raw->GetType()) {
    case APrimitiveRenderer::kBlitter:
        m_blitter = raw;
        break;
    case APrimitiveRenderer::kFont:
        m_calligrapher = raw;
        break;
    case APrimitiveRenderer::k2d:
        m_drawer = raw;
        break;
    }
    return true;
}

bool IArtistCommune::Remove(CountedPointer<APrimitiveRenderer> renderer) {
    auto found = std::find(m_renderers.begin(), m_renderers.end(), renderer);
    if (renderer.isNull() || found == m_renderers.end())
        return false;
    const APrimitiveRenderer::ePrimitiveRendererType kind = renderer->GetType();
    switch (kind) {
    case APrimitiveRenderer::kBlitter:
        m_blitter = nullptr;
        break;
    case APrimitiveRenderer::kFont:
        m_calligrapher = nullptr;
        break;
    case APrimitiveRenderer::k2d:
        m_drawer = nullptr;
        break;
    }
    m_kindsPresent &= ~unsigned(kind);
    m_renderers.erase(found);
    return true;
}

// Without a canvas the renderers are still called, with a null strategy.
void IArtistCommune::StartOfFrame() {
    AUpdateStrategy* strategy = m_canvas != nullptr ? m_canvas->GetUpdateStrategy() : nullptr;
    for (auto it = m_renderers.rbegin(); it != m_renderers.rend(); ++it)
        (*it)->StartOfFrame(strategy);
}

void IArtistCommune::EndOfFrame() {
    AUpdateStrategy* strategy = m_canvas != nullptr ? m_canvas->GetUpdateStrategy() : nullptr;
    for (auto it = m_renderers.rbegin(); it != m_renderers.rend(); ++it)
        (*it)->EndOfFrame(strategy);
}

void IArtistCommune::BeginDraw() {
    for (auto it = m_renderers.rbegin(); it != m_renderers.rend(); ++it)
        (*it)->BeginDraw();
}

void IArtistCommune::EndDraw() {
    for (auto it = m_renderers.rbegin(); it != m_renderers.rend(); ++it)
        (*it)->EndDraw();
}

bool IArtistCommune::SetClipPath(const IGeoPath2d&) {
    return true;
}

bool IArtistCommune::SetClipRect(const tRect<int>& rect) {
    if (m_canvas == nullptr)
        return false;
    // On a canvas of 100 by 50, a rectangle from (-10, 5) to (40, 80) becomes (0, 5) to (40, 50).
    // The vertical edges are worked out only when something is left horizontally.
    tRect<int> clip;
    clip.left = std::max(rect.left, 0);
    clip.right = std::min(rect.right, m_canvas->GetWidth());
    if (clip.left < clip.right) {
        clip.top = std::max(rect.top, 0);
        clip.bottom = std::min(rect.bottom, m_canvas->GetHeight());
    }
    if (clip == m_clipRect)
        return true;
    m_clipRect = clip;
    bool drawable = false;
    // The call stands to the left of the || so that every renderer receives the clip; the other
    // way round, the first true would short-circuit the rest.
    for (auto it = m_renderers.rbegin(); it != m_renderers.rend(); ++it)
        drawable = (*it)->SetClipRect(clip) || drawable;
    return drawable;
}

void IArtistCommune::SetClipMask(const IMaskState& state) {
    m_maskState = state;
    for (auto it = m_renderers.rbegin(); it != m_renderers.rend(); ++it)
        (*it)->SetClipMask(m_maskState);
}

bool IArtistCommune::EnableMask(bool enable) {
    const bool previous = m_maskState.m_enabled;
    m_maskState.m_enabled = enable;
    for (auto it = m_renderers.rbegin(); it != m_renderers.rend(); ++it)
        (*it)->EnableMask(enable);
    return previous;
}

void IArtistCommune::SetAlphaTrans(int alpha) {
    m_alpha = alpha;
    for (auto it = m_renderers.rbegin(); it != m_renderers.rend(); ++it)
        (*it)->SetAlphaTrans(alpha);
}

bool IArtistCommune::createSurface(ACanvas** out, SurfaceType_t surface, VideoMemoryLocation_t memory,
                                   int width, int height, PixelFormat_t format, bool flag) {
    ACanvas* canvas = nullptr;
    // The manager's status is not looked at; a non-null canvas is what counts as success. With no
    // out pointer the new reference is released at once, so the call merely tells whether such a
    // canvas can be made.
    if (m_manager)
        m_manager->CreateCanvas(&canvas, surface, memory, width, height, format, flag);
    if (out != nullptr)
        *out = canvas;
    else if (canvas != nullptr)
        canvas->DecRef();
    return canvas != nullptr;
}

// A source with left 5 and width 100 and a destination with left 10 and width 200 give sx = 2 and
// tx = 10 - 2 * 5 = 0, so x = 5 lands on 10. The early return avoids a division by zero and a map
// that has no inverse. The flags record which parts of the map differ from the identity.
void IArtistCommune::updateSrcToDestTransform() {
    const int sw = m_srcRect.Width(), sh = m_srcRect.Height();
    const int dw = m_destRect.Width(), dh = m_destRect.Height();
    if (sw == 0 || sh == 0 || dw == 0 || dh == 0)
        return;
    const float sx = float(dw) / float(sw);
    const float sy = float(dh) / float(sh);
    ITransform2d map;
    map.a = sx;
    map.d = sy;
    map.tx = float(m_destRect.left) + sx * -float(m_srcRect.left);
    map.ty = float(m_destRect.top) + sy * -float(m_srcRect.top);
    map.m_flags = 0;
    if (map.tx != 0.0f || map.ty != 0.0f)
        map.m_flags |= ITransform2d::kTranslate;
    if (sx != 1.0f || sy != 1.0f)
        map.m_flags |= ITransform2d::kScale;
    m_srcToDest = map;
    m_destToSrc.InverseOf(m_srcToDest);
}
