// ProfilerCanvasUpdater: draws the profiler's timer report as a text table into an overlay canvas of its own
// and blends that overlay, at alpha 140, onto the compose canvas each frame while it is shown. The overlay is
// made through the graphics system when first drawn and made again whenever the number of timers changes
// (one 15-pixel row per timer, 4 pixels more). The runtime owns it; main thread only.
#pragma once

#include <memory>
#include <string>

#include "AppFramework/Utils/tRect.h"
#include "Utils/Text/QXString.h"

class IArtistCommune;
class IProfiler;

class ProfilerCanvasUpdater {
public:
    explicit ProfilerCanvasUpdater(IProfiler* profiler);
    ~ProfilerCanvasUpdater();
    ProfilerCanvasUpdater(const ProfilerCanvasUpdater&) = delete;
    ProfilerCanvasUpdater& operator=(const ProfilerCanvasUpdater&) = delete;

    void ShowWindow() { m_shown = true; }
    // Deletes the overlay.
    void HideWindow();
    void SetMaxCharactersInFirstColumn(int characters) { m_firstColumnWidth = characters; }
    void SetDisplayArea(const tRect<int>& area) { m_displayArea = area; }
    // Sizes and (when asked or new) redraws the overlay, then blends it onto the target's display area.
    void DrawCanvas(IArtistCommune* target, bool redraw);
    // Draws one report line at its row (the line is UTF-8; the text renderer gets its wide length).
    void onUpdateProfileItem(int row, const std::string& line, unsigned long id);

    IArtistCommune* GetOverlay() const noexcept { return m_overlay.get(); }
    const tRect<int>& GetDisplayArea() const noexcept { return m_displayArea; }
    bool IsShown() const noexcept { return m_shown; }
    int GetRowsDrawn() const noexcept { return m_rowsDrawn; }

private:
    IProfiler* m_profiler;
    std::unique_ptr<IArtistCommune> m_overlay;
    tRect<int> m_displayArea{5, 5, 260, 40};
    int m_rowsDrawn = 0;
    int m_rowHeight = 15;
    int m_firstColumnWidth = 20;
    bool m_shown = false;
};

// The profiler's report callback: one call per timer, `updater` being the ProfilerCanvasUpdater.
void onUpdateCanvas(int row, const std::string& line, unsigned long id, void* updater);
