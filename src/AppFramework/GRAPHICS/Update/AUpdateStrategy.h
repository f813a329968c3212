// AUpdateStrategy: decides, for one canvas and one frame, what is redrawn and which rectangles are then
// presented. The frame protocol: StartOfFrame, any number of MarkAsDirty, EndOfFrame (the strategy draws),
// GetDirtyRects (what to present), CleanupAtEndOfFrame. Full screen redraws the whole frame when anything was
// marked; immediate lets scenes draw as they go; none draws nothing; dirty rectangles (IFrameUpdateStrategy)
// redraws only what changed.
// Rectangles here are empty only when left = right and top = bottom.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "AppFramework/Utils/tRect.h"
#include "Utils/Text/QXString.h"

class IArtistCommune;
class IDrawContext;
class ISceneGNode;

class AUpdateStrategy {
public:
    // The outline colours of redrawn rectangles, 0xAARRGGBB, cycled through frame by frame.
    static const uint32_t arLineColors[13];

    explicit AUpdateStrategy(const char* name) : m_name(name) {}
    virtual ~AUpdateStrategy() = default;
    AUpdateStrategy(const AUpdateStrategy&) = delete;
    AUpdateStrategy& operator=(const AUpdateStrategy&) = delete;

    // Stores the context, root and drawing context (not owned), then the drawing context's StartOfFrame.
    virtual void StartOfFrame(IDrawContext* context, ISceneGNode* root, IArtistCommune* commune);
    virtual void MarkAsDirty(const std::vector<tRect<int>>& rects) = 0;
    // The drawing context's EndOfFrame.
    virtual void EndOfFrame();
    virtual void GetDirtyRects(std::vector<tRect<int>>& out) = 0;
    virtual bool NeedsUpdate() const = 0;
    virtual void CleanupAtEndOfFrame() {}
    virtual bool RedrawsEntireFrame() { return false; }
    virtual int GetStrategyID() const = 0;

    const QXString<char>& GetName() const noexcept { return m_name; }
    bool GetDebug() const noexcept { return m_debug; }
    void SetDebug(bool debug) noexcept { m_debug = debug; }
    int32_t GetColorIndex() const noexcept { return m_colorIndex; }

    static bool isEmptyRect(const tRect<int>& r) { return r.left == r.right && r.top == r.bottom; }

protected:
    // Draws the frame's scene clipped to `rect` between the drawing context's BeginDraw and EndDraw, with the
    // outline when the debug flag is set.
    void redraw(const tRect<int>& rect);
    // Outlines `rect` with the current colour on the drawing context's 2-D drawer.
    void debugDrawRect(const tRect<int>& rect);
    void advanceColor() { m_colorIndex = m_colorIndex >= 12 ? 0 : m_colorIndex + 1; }

    QXString<char> m_name;
    IDrawContext* m_context = nullptr;
    ISceneGNode* m_root = nullptr;
    IArtistCommune* m_commune = nullptr;
    bool m_debug = false;
    int32_t m_colorIndex = 0;
};

// Redraws and presents the whole frame when anything was marked.
class IFullscreenUpdateStrategy : public AUpdateStrategy {
public:
    IFullscreenUpdateStrategy() : AUpdateStrategy("Fullscreen") {}
    void StartOfFrame(IDrawContext* context, ISceneGNode* root, IArtistCommune* commune) override;
    void MarkAsDirty(const std::vector<tRect<int>>&) override { m_dirty = true; }
    // Nothing at all, not even the drawing context's EndOfFrame, when nothing was marked.
    void EndOfFrame() override;
    void GetDirtyRects(std::vector<tRect<int>>& out) override;
    bool NeedsUpdate() const override { return m_dirty; }
    void CleanupAtEndOfFrame() override { m_dirty = false; }
    bool RedrawsEntireFrame() override { return true; }
    int GetStrategyID() const override { return 1; }

private:
    tRect<int> m_frame;
    bool m_dirty = false;
};

// Scenes draw as they go; nothing is collected.
class IImmediateUpdateStrategy : public AUpdateStrategy {
public:
    IImmediateUpdateStrategy() : AUpdateStrategy("Immediate") {}
    void StartOfFrame(IDrawContext* context, ISceneGNode* root, IArtistCommune* commune) override;
    void MarkAsDirty(const std::vector<tRect<int>>&) override {}
    void EndOfFrame() override;
    void GetDirtyRects(std::vector<tRect<int>>&) override {}
    bool NeedsUpdate() const override { return true; }
    int GetStrategyID() const override { return 2; }
    bool IsInFrame() const noexcept { return m_inFrame; }

private:
    bool m_inFrame = false;
};

// Nothing is drawn or presented.
class INopUpdateStrategy : public AUpdateStrategy {
public:
    INopUpdateStrategy() : AUpdateStrategy("No-op") {}
    void MarkAsDirty(const std::vector<tRect<int>>&) override {}
    void GetDirtyRects(std::vector<tRect<int>>&) override {}
    bool NeedsUpdate() const override { return m_update; }
    int GetStrategyID() const override { return 4; }

private:
    bool m_update = false;
};

namespace orrindal::Framework {
// 1 full screen, 2 immediate, 4 none, any other value dirty rectangles.
std::unique_ptr<AUpdateStrategy> CreateUpdateStrategy(int id);
} // namespace orrindal::Framework
