// IVideoMgr_SDL and IVideoCard_SDL: the displays and display modes of the machine as SDL2 reports them. A
// display's id is its SDL display index; each display is described as a video card ("Default Display") with
// its modes (32 bits, whole hertz). The displays are read on the main thread into a process-wide snapshot
// (CaptureDisplays) that the start-up thread's managers read; a manager reads SDL itself only when no
// snapshot was taken yet. Cards never change the display mode: resolution changes are not allowed, so
// SetFullScreenMode leaves the display alone and CanDisplayMode only searches the mode list.
#pragma once

#include <vector>

#include "AppFramework/GRAPHICS/Video/AVideoCard.h"
#include "Platform/Displays.h"

class AWindow;

// One display's id as decimal text.
struct IVideoMonitorDesc {
    QXString<char> m_id;
};

class IVideoMgr_SDL : public VideoManager {
public:
    // Installs the resolution source of the system information (GetResolutionData) on first construction.
    explicit IVideoMgr_SDL(AWindow* window = nullptr);
    ~IVideoMgr_SDL() override;

    std::vector<IVideoCardDesc*>& GetVideoCards() override;
    AVideoCard* CreateVideoCardObj(const IVideoCardDesc* description) override;
    virtual std::vector<IVideoMonitorDesc*>& GetVideoMonitorList();

    // Width, height and whole hertz of the display's current mode; nothing written without one.
    static void GetCurrentResolution(unsigned displayId, int& width, int& height, int& refresh);

    // Reads SDL's displays into the snapshot (main thread).
    static void CaptureDisplays();
    // Replaces the snapshot (tests give fake mode lists here).
    static void SetDisplays(std::vector<Platform::DisplayDescription> displays);
    // Forgets the snapshot and that modes were logged.
    static void ResetDisplays();
    // A copy of the snapshot, captured first when there is none.
    static std::vector<Platform::DisplayDescription> Displays();

private:
    std::vector<IVideoMonitorDesc*> m_monitors;
    bool m_monitorsListed = false;
    [[maybe_unused]] AWindow* m_window; // the window the cards are for; kept for the mode switching that is not built
};

class IVideoCard_SDL : public AVideoCard {
public:
    explicit IVideoCard_SDL(const IVideoCardDesc& description);
    ~IVideoCard_SDL() override;

    // 0 when the display has a mode of exactly that size (whatever its depth and refresh), else 1; the
    // closest mode is logged.
    int CanDisplayMode(int width, int height, PixelFormat_t format) override;
    // Logs the request; 0 without touching the display (resolution changes are not allowed).
    int SetFullScreenMode(int width, int height, PixelFormat_t format, int refresh) override;
    // 0: no mode was ever changed.
    int RestoreMode() override;
    bool AllowResolutionChanges() override { return m_resolutionChangesAllowed; }
    bool OnDisplayChange() override;
    virtual bool Init();

    // The mode search: the index in `modes` of the first mode of exactly width × height, or of the closest
    // (same aspect ratio first, then the smaller |dw| + |dh|); -1 with no mode. `exact` tells which.
    static int FindMode(const std::vector<IVideoModeDesc>& modes, int width, int height, bool& exact);
    const IVideoCardDesc& GetDescription() const noexcept { return m_description; }
    unsigned GetDisplayId() const noexcept { return m_displayId; }

private:
    int setDisplayMode(int width, int height, PixelFormat_t format, int refresh, bool testOnly);
    bool readSize();

    IVideoCardDesc m_description;
    bool m_modeChanged = false;
    int32_t m_desktopWidth = 0;
    int32_t m_desktopHeight = 0;
    bool m_resolutionChangesAllowed = false;
    unsigned m_displayId = 0;
};
