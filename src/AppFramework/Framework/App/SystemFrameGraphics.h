// SystemFrameGraphics: the runtime's frame graphics over the graphics system: the compose canvas's update
// strategy (through SystemFrameUpdateStrategy, which gives it a draw context over the compose canvas for the
// frame), the drawing context, dirty rectangles, the canvas's notifications and presenting the frame. With it
// come the scene graph's draw hooks (SceneFrameDrawHooks): clipping an IDrawContext and the node's
// DrawTraversal. The application framework installs both once the graphics system is initialised.
#pragma once

#include <memory>
#include <optional>

#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Render/FrameGraphics.h"
#include "AppFramework/GRAPHICS/Update/IFrameDrawHooks.h"

class AUpdateStrategy;
class IGraphicsSystem;

class SceneFrameDrawHooks : public IFrameDrawHooks {
public:
    bool SetClipRect(IDrawContext& context, const tRect<int>& rect) override;
    void DrawTraversal(ISceneGNode& root, IDrawContext& context) override;
};

// Hands the frame protocol to the compose canvas's current strategy. The draw context it makes at the start
// of the frame covers the drawing context's source rectangle and ends with the frame's clean-up; it is made in
// storage the strategy keeps, so a frame allocates nothing for it.
class SystemFrameUpdateStrategy : public FrameUpdateStrategy {
public:
    explicit SystemFrameUpdateStrategy(IGraphicsSystem& graphics);
    ~SystemFrameUpdateStrategy() override;

    void StartOfFrame(IArtistCommune* commune, ISceneGNode* window) override;
    void EndOfFrame() override;
    void CleanupAtEndOfFrame() override;
    bool NeedsUpdate() const override;

private:
    // The strategy the frame started with while it is still the canvas's one; null otherwise.
    AUpdateStrategy* startedStrategy() const;

    IGraphicsSystem& m_graphics;
    std::optional<IDrawContext> m_context;
    AUpdateStrategy* m_started = nullptr;
};

class SystemFrameGraphics : public FrameGraphics {
public:
    explicit SystemFrameGraphics(IGraphicsSystem& graphics);

    FrameUpdateStrategy* GetUpdateStrategy() override;
    void SetUpdateStrategy(int32_t id) override;
    IArtistCommune* GetDrawingCommune() override;
    void MarkAsDirty(const std::vector<tRect<int>>& rects) override;
    void MarkWholeFrameDirty() override;
    bool ToggleShowUpdateAreas() override;
    void SetShowUpdateAreas(bool on) override;
    bool IsShowingUpdateAreas() override;
    // The render surface as a BMP image.
    bool SaveSnapshot(const QXString<char>& path) override;
    void SendSurfaceNotifications() override;
    void UpdatePrimary() override;

private:
    IGraphicsSystem& m_graphics;
    SystemFrameUpdateStrategy m_strategy;
};
