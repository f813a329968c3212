// FrameGraphics: what the runtime's frame loop asks of the graphics system: the update strategy of the
// compose canvas (start of frame, drawing at the end of the frame, clean-up), a new strategy by id, dirty
// rectangles, the render surface's notifications and presenting the frame. The graphics system installs its
// implementation when it starts; until then the null one has no strategy, no drawing commune and draws
// nothing, so frames run without a display.
#pragma once

#include <cstdint>
#include <vector>

#include "AppFramework/Utils/tRect.h"
#include "Utils/Text/QXString.h"

class IArtistCommune;
class ISceneGNode;

class FrameUpdateStrategy {
public:
    virtual ~FrameUpdateStrategy() = default;
    // `window` is the runtime's full-screen window (may be null).
    virtual void StartOfFrame(IArtistCommune* commune, ISceneGNode* window) = 0;
    // Draws what the frame made dirty.
    virtual void EndOfFrame() = 0;
    virtual void CleanupAtEndOfFrame() = 0;
    virtual bool NeedsUpdate() const { return false; }
};

class FrameGraphics {
public:
    virtual ~FrameGraphics() = default;

    // The compose canvas's strategy; null without one.
    virtual FrameUpdateStrategy* GetUpdateStrategy() { return nullptr; }
    // Installs the strategy of that id (the ids the update strategies define).
    virtual void SetUpdateStrategy(int32_t /*id*/) {}
    // The drawing commune over the compose canvas; null before the graphics system is up.
    virtual IArtistCommune* GetDrawingCommune() { return nullptr; }
    virtual void MarkAsDirty(const std::vector<tRect<int>>& /*rects*/) {}
    virtual void MarkWholeFrameDirty() {}
    // The update strategy's show-update-areas flag (outline every redrawn rectangle): flipped, with its new
    // value as the answer; set; read. Without a strategy nothing changes and the flag reads false.
    virtual bool ToggleShowUpdateAreas() { return false; }
    virtual void SetShowUpdateAreas(bool /*on*/) {}
    virtual bool IsShowingUpdateAreas() { return false; }
    // Writes the render surface to `path` as a BMP image (the file exists, empty, when this is called);
    // false when nothing was written.
    virtual bool SaveSnapshot(const QXString<char>& /*path*/) { return false; }
    // The render surface tells its listeners that the frame is complete.
    virtual void SendSurfaceNotifications() {}
    // Presents the frame in the window.
    virtual void UpdatePrimary() {}

    // The installed graphics (not owned), or the null one; null puts the null one back.
    static void install(FrameGraphics* graphics);
    static FrameGraphics& installed();
};
