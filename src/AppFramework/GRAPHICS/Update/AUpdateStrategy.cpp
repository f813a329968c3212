/*
 * Holds the frame steps that the update strategies share, the full-screen and immediate
 * strategies, and the factory that picks a strategy by number. StartOfFrame stores the context,
 * root and m_commune that redraw later uses, so it must come before EndOfFrame. redraw reaches the
 * scene through IFrameDrawHooks and can outline what it drew. The outline colour moves on once at
 * the end of a frame, so rectangles redrawn in one frame share a colour.
 */
#include "AppFramework/GRAPHICS/Update/AUpdateStrategy.h"

#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/Update/IFrameDrawHooks.h"
#include "AppFramework/GRAPHICS/Update/IFrameUpdateStrategy.h"

// advanceColor wraps after index 12, so its limit and the length of this table must change
// together.
const uint32_t AUpdateStrategy::arLineColors[13] = {
    0xFF800000, 0xFF808000, 0xFFFF0000, 0xFFFFFF00, 0xFF008000, 0xFF008080, 0xFF00FF00,
    0xFF00FFFF, 0xFF000080, 0xFF800080, 0xFF0000FF, 0xFFFF00FF, 0xFFFFFFFF};

void AUpdateStrategy::StartOfFrame(IDrawContext* context, ISceneGNode* root, IArtistCommune* commune) {
    m_context = context;
    m_root = root;
    m_commune = commune;
    if (m_commune != nullptr)
        m_commune->StartOfFrame();
}

void AUpdateStrategy::EndOfFrame() {
    if (m_commune != nullptr)
        m_commune->EndOfFrame();
}

// Callers check m_root first, as it is dereferenced here. BeginDraw and EndDraw stay paired even
// when the clip is refused and nothing is drawn.
void AUpdateStrategy::redraw(const tRect<int>& rect) {
    if (m_commune != nullptr)
        m_commune->BeginDraw();
    IFrameDrawHooks& hooks = IFrameDrawHooks::Get();
    if (m_context != nullptr && hooks.SetClipRect(*m_context, rect)) {
        hooks.DrawTraversal(*m_root, *m_context);
        if (m_debug)
            debugDrawRect(rect);
    }
    if (m_commune != nullptr)
        m_commune->EndDraw();
}

void AUpdateStrategy::debugDrawRect(const tRect<int>& r) {
    if (m_commune == nullptr || isEmptyRect(r))
        return;
    APrimitiveRenderer2d* drawer = m_commune->GetPrimitiveDrawer();
    if (drawer == nullptr)
        return;
    drawer->BeginDraw();
    const tRect<int> saved = drawer->GetClipRect();
    // The outline is clipped only to the whole source rectangle; the drawer's former clip is put
    // back before EndDraw so that later drawing keeps it.
    drawer->SetClipRect(m_commune->GetSrcRect());
    IPenAttributes pen;
    pen.m_color = IRGB(arLineColors[m_colorIndex]);
    pen.m_width = 1;
    drawer->SetPenAttributes(pen);
    drawer->DrawRect(float(r.left), float(r.top), float(r.right), float(r.bottom), nullptr);
    drawer->SetClipRect(saved);
    drawer->EndDraw();
}

void IFullscreenUpdateStrategy::StartOfFrame(IDrawContext* context, ISceneGNode* root,
                                             IArtistCommune* commune) {
    // Read from the parameter, because m_commune keeps the previous frame's value until the base
    // call below.
    m_frame = commune != nullptr ? commune->GetSrcRect() : tRect<int>();
    AUpdateStrategy::StartOfFrame(context, root, commune);
}

void IFullscreenUpdateStrategy::EndOfFrame() {
    // m_dirty stays set after drawing, since GetDirtyRects still has to see it;
    // CleanupAtEndOfFrame clears it.
    if (!m_dirty)
        return;
    if (!isEmptyRect(m_frame) && m_root != nullptr)
        redraw(m_frame);
    advanceColor();
    AUpdateStrategy::EndOfFrame();
}

void IFullscreenUpdateStrategy::GetDirtyRects(std::vector<tRect<int>>& out) {
    if (m_dirty && !isEmptyRect(m_frame))
        out.push_back(m_frame);
}

void IImmediateUpdateStrategy::StartOfFrame(IDrawContext* context, ISceneGNode* root,
                                            IArtistCommune* commune) {
    AUpdateStrategy::StartOfFrame(context, root, commune);
    m_inFrame = true;
}

void IImmediateUpdateStrategy::EndOfFrame() {
    m_inFrame = false;
    advanceColor();
    AUpdateStrategy::EndOfFrame();
}

std::unique_ptr<AUpdateStrategy> orrindal::Framework::CreateUpdateStrategy(int id) {
    switch (id) {
    case 1:
        return std::make_unique<IFullscreenUpdateStrategy>();
    case 2:
        return std::make_unique<IImmediateUpdateStrategy>();
    case 4:
        return std::make_unique<INopUpdateStrategy>();
    // Id 3, which IFrameUpdateStrategy reports as its own, is handled here along with unknown ids.
    default:
        return std::make_unique<IFrameUpdateStrategy>();
    }
}
