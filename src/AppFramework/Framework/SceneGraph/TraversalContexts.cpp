/*
 * Fills update contexts from a scene's clock, restores clip state when a draw scope ends, tests
 * nodes against the excluded set and mirrors rectangles. Draw contexts nest on one commune, so
 * they must end in reverse order and before the commune does.
 */
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"

#include <utility>

#include "AppFramework/Framework/SceneGraph/FileBase.h"

IUpdateContext::IUpdateContext(FileBase* scene) {
    SetScene(scene);
}

void IUpdateContext::SetScene(FileBase* scene) {
    m_scene = scene;
    m_time = scene != nullptr ? scene->GetSceneTime() : 0;
    m_elapsed = scene != nullptr ? scene->GetSceneElapsed() : 0;
}

// The clip put back at the end is `clip` itself, not the one in force before this call.
IDrawContext::IDrawContext(IArtistCommune* commune, ICamera* camera, const tRect<int>& clip)
    : m_camera(camera), m_commune(commune), m_savedClip(clip) {
    m_commune->SetClipRect(clip);
}

IDrawContext::IDrawContext(const IDrawContext& other)
    : m_camera(other.m_camera), m_commune(other.m_commune), m_flipFlags(other.m_flipFlags),
      m_originX(other.m_originX), m_originY(other.m_originY), m_alphaWrite(other.m_alphaWrite),
      m_maskState(other.m_maskState), m_savedClip(other.m_commune->GetClipRect()) {}

IDrawContext::~IDrawContext() {
    m_commune->SetClipRect(m_savedClip);
    m_commune->SetClipMask(m_maskState);
}

bool IWorldBoundsTraversalContext::IsNodeExcluded(ISceneGNode* node) const {
    // With nothing excluded, the interface query is skipped.
    if (m_excluded.empty())
        return false;
    void* part = nullptr;
    if (node == nullptr || node->GetInterface(17, &part) != 0 || part == nullptr)
        return false;
    return m_excluded.count(static_cast<MSizeMove*>(part)) != 0;
}

// With flags 1, left 10 and right 30 become -10 and -30; the swap then gives -30 and -10, so left
// stays the smaller.
void FlipRect(tRect<float>& rect, unsigned int flags) {
    if (flags == 0)
        return;
    if (flags & 1) {
        rect.left = -rect.left;
        rect.right = -rect.right;
    }
    if (flags & 2) {
        rect.top = -rect.top;
        rect.bottom = -rect.bottom;
    }
    if (rect.left > rect.right)
        std::swap(rect.left, rect.right);
    if (rect.top > rect.bottom)
        std::swap(rect.top, rect.bottom);
}
