/*
 * Adapts the graphics system and its current update strategy to the frame interface the runtime
 * uses. A frame goes through StartOfFrame, EndOfFrame and CleanupAtEndOfFrame in that order, and
 * the draw context built in the first step is kept until the last. The strategy belongs to the
 * graphics system and can be replaced between those steps, so it is looked up again at each one.
 * The draw hooks pass clipping and scene traversal on to the context and the root node.
 */
#include "AppFramework/Framework/App/SystemFrameGraphics.h"

#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Image/CanvasBmp.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/GRAPHICS/Update/AUpdateStrategy.h"

// A context without a commune gives false; the test comes first, so SetClipRect is not reached in
// that case.
bool SceneFrameDrawHooks::SetClipRect(IDrawContext& context, const tRect<int>& rect) {
    return context.m_commune != nullptr && context.SetClipRect(rect);
}

void SceneFrameDrawHooks::DrawTraversal(ISceneGNode& root, IDrawContext& context) {
    root.DrawTraversal(context);
}

SystemFrameUpdateStrategy::SystemFrameUpdateStrategy(IGraphicsSystem& graphics) : m_graphics(graphics) {}

SystemFrameUpdateStrategy::~SystemFrameUpdateStrategy() = default;

// Gives the strategy only while the one that began the frame is still installed. If A started the
// frame and B has since replaced it, the result is null, so B gets no end or cleanup call for a
// frame it never started. The pointer m_started is compared, not dereferenced, because A may
// already be deleted.
AUpdateStrategy* SystemFrameUpdateStrategy::startedStrategy() const {
    AUpdateStrategy* current = m_graphics.GetUpdateStrategy();
    return current != nullptr && current == m_started ? current : nullptr;
}

void SystemFrameUpdateStrategy::StartOfFrame(IArtistCommune* commune, ISceneGNode* window) {
    // Drops a context left over from a frame that was not cleaned up, even when the early return
    // below follows.
    m_context.reset();
    m_started = m_graphics.GetUpdateStrategy();
    if (m_started == nullptr)
        return;
    if (commune != nullptr)
        m_context.emplace(commune, nullptr, commune->GetSrcRect());
    // Without a window there is nothing to draw: the strategy still runs its frame (and presents nothing).
    m_started->StartOfFrame(window != nullptr && m_context ? &*m_context : nullptr, window, commune);
}

void SystemFrameUpdateStrategy::EndOfFrame() {
    if (AUpdateStrategy* strategy = startedStrategy())
        strategy->EndOfFrame();
}

void SystemFrameUpdateStrategy::CleanupAtEndOfFrame() {
    // The strategy draws with the context only at the end of the frame; the next StartOfFrame gives it the
    // next frame's context. (Handing it a null one here would also give it an empty frame, and the marks
    // made between frames would be lost.)
    if (AUpdateStrategy* strategy = startedStrategy())
        strategy->CleanupAtEndOfFrame();
    m_started = nullptr;
    m_context.reset();
}

bool SystemFrameUpdateStrategy::NeedsUpdate() const {
    const AUpdateStrategy* strategy = m_graphics.GetUpdateStrategy();
    return strategy != nullptr && strategy->NeedsUpdate();
}

SystemFrameGraphics::SystemFrameGraphics(IGraphicsSystem& graphics)
    : m_graphics(graphics), m_strategy(graphics) {}

FrameUpdateStrategy* SystemFrameGraphics::GetUpdateStrategy() {
    return m_graphics.GetUpdateStrategy() != nullptr ? &m_strategy : nullptr;
}

// Does nothing until a render surface exists, so a choice made earlier is not remembered.
void SystemFrameGraphics::SetUpdateStrategy(int32_t id) {
    if (m_graphics.GetRenderSurface() == nullptr)
        return;
    // The candidate is built first because its ID is what gets compared; when the kinds match, it
    // is destroyed on return.
    std::unique_ptr<AUpdateStrategy> strategy = orrindal::Framework::CreateUpdateStrategy(id);
    // The same kind of strategy stays (and keeps what it has collected).
    if (const AUpdateStrategy* current = m_graphics.GetUpdateStrategy();
        current != nullptr && current->GetStrategyID() == strategy->GetStrategyID())
        return;
    // Ownership of the new strategy passes to the graphics system, which hands back the previous
    // one to be deleted here.
    delete m_graphics.SetUpdateStrategy(strategy.release());
}

IArtistCommune* SystemFrameGraphics::GetDrawingCommune() {
    return m_graphics.GetRenderSurface() != nullptr ? m_graphics.GetCommune() : nullptr;
}

void SystemFrameGraphics::MarkAsDirty(const std::vector<tRect<int>>& rects) {
    if (!rects.empty())
        m_graphics.MarkAsDirty(rects);
}

bool SystemFrameGraphics::SaveSnapshot(const QXString<char>& path) {
    ACanvas* surface = m_graphics.GetRenderSurface();
    return surface != nullptr && CanvasBmp::Write(path, *surface);
}

void SystemFrameGraphics::MarkWholeFrameDirty() {
    m_graphics.MarkAsDirty();
}

// Returns the state after the switch; false can also mean that no strategy is installed.
bool SystemFrameGraphics::ToggleShowUpdateAreas() {
    AUpdateStrategy* strategy = m_graphics.GetUpdateStrategy();
    if (strategy == nullptr)
        return false;
    strategy->SetDebug(!strategy->GetDebug());
    return strategy->GetDebug();
}

void SystemFrameGraphics::SetShowUpdateAreas(bool on) {
    if (AUpdateStrategy* strategy = m_graphics.GetUpdateStrategy())
        strategy->SetDebug(on);
}

bool SystemFrameGraphics::IsShowingUpdateAreas() {
    const AUpdateStrategy* strategy = m_graphics.GetUpdateStrategy();
    return strategy != nullptr && strategy->GetDebug();
}

void SystemFrameGraphics::SendSurfaceNotifications() {
    if (ACanvas* canvas = m_graphics.GetRenderSurface())
        canvas->sendNotifications();
}

void SystemFrameGraphics::UpdatePrimary() {
    m_graphics.UpdatePrimary(0, 0);
}
