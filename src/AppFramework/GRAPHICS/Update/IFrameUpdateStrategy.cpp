/*
 * Gathers the marked areas of a frame in a list and redraws the entries that survive. MarkAsDirty
 * grows and clips each mark, addCandidateRect drops it when one live entry covers it, and
 * mergeCandidateRect lets it absorb entries before it is appended. Absorbed entries stay in the
 * list with their removed flag set, so code that reads the list must skip them. The list has to
 * last through EndOfFrame and GetDirtyRects until CleanupAtEndOfFrame empties it.
 */
#include "AppFramework/GRAPHICS/Update/IFrameUpdateStrategy.h"

#include <algorithm>

#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"

namespace {
bool frameRectUsable(const tRect<int>& r) {
    return r.left <= r.right && r.top <= r.bottom && !AUpdateStrategy::isEmptyRect(r);
}
} // namespace

IFrameUpdateStrategy::IFrameUpdateStrategy() : AUpdateStrategy("Dirty Rect") {
    m_list.reserve(kReserved);
}

void IFrameUpdateStrategy::StartOfFrame(IDrawContext* context, ISceneGNode* root, IArtistCommune* commune) {
    m_frame = commune != nullptr ? commune->GetSrcRect() : tRect<int>();
    AUpdateStrategy::StartOfFrame(context, root, commune);
    // The count is raised before the call, because MarkAsDirty ignores marks while it is 0.
    if (m_frames++ == 0)
        MarkAsDirty({m_frame});
}

void IFrameUpdateStrategy::MarkAsDirty(const std::vector<tRect<int>>& rects) {
    if (m_frames == 0)
        return;
    for (const tRect<int>& r : rects) {
        if (isEmptyRect(r))
            continue;
        // Grown in 64 bits: a mark near the int limits must not wrap around.
        tRect<int> c;
        // In a frame from 0 to 100, a mark from 10 to 20 becomes 7 to 23, and one from 98 to 105
        // becomes 95 to 100.
        c.left = int(std::max<int64_t>(m_frame.left, int64_t(r.left) - kGrowBy));
        c.right = int(std::min<int64_t>(m_frame.right, int64_t(r.right) + kGrowBy));
        if (c.left >= c.right)
            continue;
        c.top = int(std::max<int64_t>(m_frame.top, int64_t(r.top) - kGrowBy));
        c.bottom = int(std::min<int64_t>(m_frame.bottom, int64_t(r.bottom) + kGrowBy));
        if (c.top >= c.bottom)
            continue;
        addCandidateRect(c);
    }
}

void IFrameUpdateStrategy::addCandidateRect(tRect<int> c) {
    ++m_candidates;
    for (const iDirtyRect_t& e : m_list)
        if (!e.removed && e.rect.left <= c.left && c.right <= e.rect.right && e.rect.top <= c.top &&
            c.bottom <= e.rect.bottom)
            return;
    // A merge can enlarge c so that it meets entries it missed before, hence up to three passes,
    // each run only if the one before merged something.
    if (mergeCandidateRect(c) && mergeCandidateRect(c))
        mergeCandidateRect(c);
    m_list.push_back({c, false});
}

bool IFrameUpdateStrategy::mergeCandidateRect(tRect<int>& c) {
    bool merged = false;
    for (iDirtyRect_t& e : m_list) {
        if (e.removed || !frameRectUsable(e.rect) || !frameRectUsable(c))
            continue;
        const tRect<int>& E = e.rect;
        if (c.left <= E.left && E.right <= c.right && c.top <= E.top && E.bottom <= c.bottom) {
            e.removed = true;
            merged = true;
            continue;
        }
        if (!(c.bottom > E.top && c.right > E.left && c.left < E.right && c.top < E.bottom))
            continue; // only touching, or apart
        // With equal columns or equal rows the union adds no pixel: 0 to 10 and 5 to 20 across, on
        // the same rows, give exactly 0 to 20. Other overlapping pairs stay separate and their
        // shared part is drawn twice.
        if (!((c.left == E.left && c.right == E.right) || (c.top == E.top && c.bottom == E.bottom)))
            continue;
        c.left = std::min(c.left, E.left);
        c.top = std::min(c.top, E.top);
        c.right = std::max(c.right, E.right);
        c.bottom = std::max(c.bottom, E.bottom);
        e.removed = true;
        merged = true;
    }
    return merged;
}

void IFrameUpdateStrategy::EndOfFrame() {
    if (NeedsUpdate()) {
        for (const iDirtyRect_t& e : m_list) {
            if (m_root == nullptr)
                break;
            if (!e.removed && !isEmptyRect(e.rect))
                redraw(e.rect);
        }
        advanceColor();
    }
    // Runs even when nothing was redrawn, unlike the full-screen strategy.
    AUpdateStrategy::EndOfFrame();
}

void IFrameUpdateStrategy::GetDirtyRects(std::vector<tRect<int>>& out) {
    for (const iDirtyRect_t& e : m_list)
        if (!e.removed)
            out.push_back(e.rect);
}

void IFrameUpdateStrategy::CleanupAtEndOfFrame() {
    m_candidates = 0;
    m_list.clear();
}
