// IFrameUpdateStrategy: collects the frame's marked rectangles, grown by 3 pixels and clipped to the frame,
// drops those already covered, merges overlapping ones that share their columns or their rows, and redraws
// and presents each remaining rectangle. Marks are ignored until the first StartOfFrame, which marks the
// whole frame so that the first picture is complete.
#pragma once

#include <vector>

#include "AppFramework/GRAPHICS/Update/AUpdateStrategy.h"

class IFrameUpdateStrategy : public AUpdateStrategy {
public:
    static constexpr int kGrowBy = 3;
    static constexpr size_t kReserved = 60;

    struct iDirtyRect_t {
        tRect<int> rect;
        bool removed = false;
    };

    IFrameUpdateStrategy();

    void StartOfFrame(IDrawContext* context, ISceneGNode* root, IArtistCommune* commune) override;
    void MarkAsDirty(const std::vector<tRect<int>>& rects) override;
    void EndOfFrame() override;
    void GetDirtyRects(std::vector<tRect<int>>& out) override;
    bool NeedsUpdate() const override { return !m_list.empty(); }
    void CleanupAtEndOfFrame() override;
    int GetStrategyID() const override { return 3; }

    const std::vector<iDirtyRect_t>& GetList() const noexcept { return m_list; }
    int32_t GetCandidateCount() const noexcept { return m_candidates; }
    int32_t GetFrameCount() const noexcept { return m_frames; }

private:
    void addCandidateRect(tRect<int> c);
    bool mergeCandidateRect(tRect<int>& c);

    std::vector<iDirtyRect_t> m_list;
    tRect<int> m_frame;
    int32_t m_candidates = 0;
    int32_t m_frames = 0;
};
