/*
 * Turns a shared snapshot of the displays into monitor lists, card descriptions and cards, and
 * searches the modes for a wanted size. Data flows from Displays, which hands out copies, to
 * GetVideoMonitorList and on to GetVideoCards; each manager builds its lists once and keeps them,
 * so a later snapshot shows up only in a new manager. Cards hold a display id and look it up in
 * the current snapshot on each query. One mutex guards the snapshot and another the flag that
 * limits the mode log to one pass.
 */
#include "AppFramework/GRAPHICS/Video/IVideoMgr_SDL.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "Utils/Log/AppLog.h"
#include "Utils/System/ResolutionDataSource.h"

namespace {

std::mutex g_displaySnapshotMutex;
// Guards g_displayModesDumped. Where both mutexes are held, the snapshot mutex is taken first.
std::mutex g_displayDumpMutex;
std::optional<std::vector<Platform::DisplayDescription>> g_displaySnapshot;
// The mode lists are logged by the first card list built.
bool g_displayModesDumped = false;

// The result points into the caller's vector, so that vector must outlive it; callers keep the
// copy from Displays in a local for this reason.
const Platform::DisplayDescription* findDisplay(const std::vector<Platform::DisplayDescription>& displays,
                                                unsigned id) {
    for (const Platform::DisplayDescription& display : displays)
        if (unsigned(display.id) == id)
            return &display;
    return nullptr;
}

void printDisplayMode(const Platform::DisplayMode* mode) {
    if (!mode)
        return;
    QX_LOG(AppLog::kInfo, "RT", "IVideoCard_SDL", "printMode",
           "    " << mode->width << " x " << mode->height << " bpp=" << 32
                  << " refresh=" << double(mode->refreshHz) << "  ");
}

// GetResolutionData's answer from the first card's modes and the main display's current mode.
class VideoResolutionSource : public ResolutionDataSource {
public:
    void getResolutionData(OS::MMInfo::Resolution& minRes, OS::MMInfo::Resolution& maxRes,
                           OS::MMInfo::Resolution& curRes, bool& has1024x768, bool& has1280x720) override {
        // Starting values that the first accepted mode replaces. With no card or no fitting mode
        // they stay, so a minimum above the maximum means nothing was found.
        minRes = {0xFFFF, 0xFFFF};
        maxRes = {0, 0};
        has1024x768 = false;
        has1280x720 = false;
        // A fresh manager reads the present snapshot, as an existing one would answer from its
        // cached lists. The card reference below is valid only while this manager lives.
        IVideoMgr_SDL manager;
        std::vector<IVideoCardDesc*>& cards = manager.GetVideoCards();
        if (!cards.empty()) {
            for (const IVideoModeDesc& mode : cards.front()->m_modes) {
                if (mode.m_bitsPerPixel != 32 && mode.m_bitsPerPixel != 24)
                    continue;
                const auto w = uint16_t(mode.m_width), h = uint16_t(mode.m_height);
                // Height is compared before width. With 1280x720 and 1024x768 the minimum is
                // 1280x720 and the maximum 1024x768, although the latter is narrower.
                if (h < minRes.height || (h == minRes.height && w < minRes.width))
                    minRes = {w, h};
                if (h > maxRes.height || (h == maxRes.height && w > maxRes.width))
                    maxRes = {w, h};
                has1024x768 = has1024x768 || (w == 1024 && h == 768);
                has1280x720 = has1280x720 || (w == 1280 && h == 720);
            }
        }
        // Seeded with the caller's values because GetCurrentResolution writes nothing when display
        // 0 has no current mode; curRes then keeps what it had.
        int width = curRes.width, height = curRes.height, refresh = 0;
        IVideoMgr_SDL::GetCurrentResolution(0, width, height, refresh);
        curRes = {uint16_t(width), uint16_t(height)};
    }
};

} // namespace

IVideoMgr_SDL::IVideoMgr_SDL(AWindow* window) : m_window(window) {
    // Static, because the installed pointer is used after this constructor has returned; call_once
    // keeps managers made on several threads from installing it twice.
    static VideoResolutionSource source;
    static std::once_flag installed;
    std::call_once(installed, [] { ResolutionDataSource::install(&source); });
}

IVideoMgr_SDL::~IVideoMgr_SDL() {
    for (IVideoMonitorDesc* monitor : m_monitors)
        delete monitor;
}

void IVideoMgr_SDL::CaptureDisplays() {
    // The displays are read before the lock is taken, so other threads can still copy the old
    // snapshot meanwhile.
    std::vector<Platform::DisplayDescription> displays = Platform::ReadDisplays();
    std::lock_guard lock(g_displaySnapshotMutex);
    g_displaySnapshot = std::move(displays);
}

void IVideoMgr_SDL::SetDisplays(std::vector<Platform::DisplayDescription> displays) {
    std::lock_guard lock(g_displaySnapshotMutex);
    g_displaySnapshot = std::move(displays);
}

void IVideoMgr_SDL::ResetDisplays() {
    std::lock_guard lock(g_displaySnapshotMutex);
    g_displaySnapshot.reset();
    std::lock_guard dumpLock(g_displayDumpMutex);
    g_displayModesDumped = false;
}

std::vector<Platform::DisplayDescription> IVideoMgr_SDL::Displays() {
    {
        // The inner scope releases the mutex before CaptureDisplays locks it again; std::mutex is
        // not recursive, so holding it across that call would deadlock.
        std::lock_guard lock(g_displaySnapshotMutex);
        if (g_displaySnapshot)
            return *g_displaySnapshot;
    }
    CaptureDisplays();
    std::lock_guard lock(g_displaySnapshotMutex);
    // ResetDisplays on another thread may have emptied the snapshot since the capture, so it is
    // tested once more and an empty list is returned in that case.
    return g_displaySnapshot ? *g_displaySnapshot : std::vector<Platform::DisplayDescription>();
}

void IVideoMgr_SDL::GetCurrentResolution(unsigned displayId, int& width, int& height, int& refresh) {
    const std::vector<Platform::DisplayDescription> displays = Displays();
    const Platform::DisplayDescription* display = findDisplay(displays, displayId);
    if (!display || !display->hasCurrentMode)
        return;
    width = display->currentMode.width;
    height = display->currentMode.height;
    refresh = display->currentMode.refreshHz;
}

std::vector<IVideoMonitorDesc*>& IVideoMgr_SDL::GetVideoMonitorList() {
    if (!m_monitorsListed) {
        // A separate flag rather than a test for an empty list, so a machine without displays is
        // not asked again on each call.
        m_monitorsListed = true;
        const std::vector<Platform::DisplayDescription> displays = Displays();
        for (size_t i = 0; i < displays.size() && i < size_t(Platform::kMaxDisplays); ++i)
            m_monitors.push_back(new IVideoMonitorDesc{QXString<char>(std::to_string(displays[i].id))});
    }
    return m_monitors;
}

std::vector<IVideoCardDesc*>& IVideoMgr_SDL::GetVideoCards() {
    if (m_cardsListed)
        return m_cards;
    const std::vector<Platform::DisplayDescription> displays = Displays();
    const std::vector<IVideoMonitorDesc*>& monitors = GetVideoMonitorList();
    // Taken only after both calls that may lock the snapshot mutex. ResetDisplays locks the
    // snapshot first and this one second, so calling Displays while holding this lock could
    // deadlock.
    std::lock_guard lock(g_displayDumpMutex);
    for (const IVideoMonitorDesc* monitor : monitors) {
        const unsigned id = unsigned(std::strtoul(monitor->m_id.c_str(), nullptr, 10));
        const Platform::DisplayDescription* display = findDisplay(displays, id);
        // The monitor list may have been cached from an earlier snapshot, so its id can be absent
        // from this one.
        if (!display)
            continue;
        if (!g_displayModesDumped) {
            QX_LOG(AppLog::kInfo, "RT", "IVideoCard_SDL", "printCurrentMode",
                   "Display " << id << ": Current mode:");
            printDisplayMode(display->hasCurrentMode ? &display->currentMode : nullptr);
            if (display->modesRead) {
                QX_LOG(AppLog::kInfo, "RT", "IVideoCard_SDL", "printModes",
                       "Display " << id << " " << display->modes.size() << " modes:");
                for (const Platform::DisplayMode& mode : display->modes)
                    printDisplayMode(&mode);
            } else {
                QX_LOG(AppLog::kCritical, "RT", "IVideoCard_SDL", "printModes", "Display mode is invalid");
            }
        }
        // A display whose modes could not be read gets no card, so a card's position is not its
        // display id: if display 0 is unreadable, the first card belongs to display 1.
        if (!display->modesRead)
            continue;
        auto* card = new IVideoCardDesc(monitor->m_id, "Default Display");
        for (const Platform::DisplayMode& mode : display->modes)
            card->m_modes.emplace_back(mode.width, mode.height, 32, mode.refreshHz);
        m_cards.push_back(card);
    }
    // Set even when there was no display to log; only ResetDisplays makes the modes be logged
    // again.
    g_displayModesDumped = true;
    m_cardsListed = true;
    return m_cards;
}

AVideoCard* IVideoMgr_SDL::CreateVideoCardObj(const IVideoCardDesc* description) {
    if (!description)
        return nullptr;
    auto* card = new IVideoCard_SDL(*description);
    // Init fills in the size, so a card is handed out only once it has one. The card is new and
    // the manager keeps no pointer to it.
    if (!card->Init()) {
        delete card;
        return nullptr;
    }
    return card;
}

// The display id is parsed back from the decimal text in the driver name; text without a leading
// number gives id 0.
IVideoCard_SDL::IVideoCard_SDL(const IVideoCardDesc& description)
    : m_description(description),
      m_displayId(unsigned(std::strtoul(description.m_driverName.c_str(), nullptr, 10))) {}

IVideoCard_SDL::~IVideoCard_SDL() {
    if (m_modeChanged)
        RestoreMode();
}

bool IVideoCard_SDL::readSize() {
    // Starts from the present size so that a display that has gone, or has no current mode, leaves
    // it unchanged. The answer is true in that case too.
    int width = m_width, height = m_height, refresh = 0;
    IVideoMgr_SDL::GetCurrentResolution(m_displayId, width, height, refresh);
    m_width = width;
    m_height = height;
    m_depthWord = 0;
    m_pixelFormat = BPPToPixFormat(32);
    return true;
}

bool IVideoCard_SDL::Init() {
    QX_LOG(AppLog::kInfo, "RT", "IVideoCard_SDL", "Init",
           "============= Video Initialization ===============");
    m_initialized = true;
    readSize();
    // Remembered once, at start; OnDisplayChange updates m_width and m_height but not these two.
    m_desktopWidth = m_width;
    m_desktopHeight = m_height;
    return true;
}

bool IVideoCard_SDL::OnDisplayChange() {
    // Reads the snapshot and not SDL, so a new size is seen only after CaptureDisplays or
    // SetDisplays has replaced the snapshot.
    return readSize();
}

// Walks the list with one running candidate. For 1280x720 among 1024x768, 1920x1080 and 1600x900,
// the second replaces the first by its equal ratio, then the third wins with a distance of 320 +
// 180 = 500 against 640 + 360 = 1000. The result is index 2 with exact false.
int IVideoCard_SDL::FindMode(const std::vector<IVideoModeDesc>& modes, int width, int height, bool& exact) {
    int candidate = -1;
    auto isExact = [&](int index) {
        return index >= 0 && modes[size_t(index)].m_width == width && modes[size_t(index)].m_height == height;
    };
    exact = false;
    for (int index = 0; index < int(modes.size()); ++index) {
        const IVideoModeDesc& v = modes[size_t(index)];
        if (candidate < 0) {
            candidate = index;
        } else if (isExact(candidate)) {
            // kept
        } else if (isExact(index)) {
            candidate = index;
        } else {
            const IVideoModeDesc& c = modes[size_t(candidate)];
            // Keeps a zero height out of the divisions below. The candidate goes back to -1 and
            // the next mode, if there is one, takes its place.
            if (c.m_height == 0 || v.m_height == 0) {
                candidate = -1;
            } else {
                const float r = float(width) / float(height);
                // Exact float comparison works for true multiples: 1920/1080 and 1280/720 round to
                // the same value. 1366x768 is only near that ratio and counts as different.
                const bool candidateRatio = float(c.m_width) / float(c.m_height) == r;
                const bool modeRatio = float(v.m_width) / float(v.m_height) == r;
                if (candidateRatio != modeRatio) {
                    if (modeRatio)
                        candidate = index;
                } else {
                    const int dc = std::abs(c.m_width - width) + std::abs(c.m_height - height);
                    const int dv = std::abs(v.m_width - width) + std::abs(v.m_height - height);
                    // Strictly smaller, so of two equally distant modes the earlier one stays.
                    if (dv < dc)
                        candidate = index;
                }
            }
        }
        // Also covers a first mode that has just become the candidate. The search ends here, so
        // later modes of the same size with another refresh rate are not looked at.
        if (isExact(candidate)) {
            exact = true;
            return candidate;
        }
    }
    return candidate;
}

// Answers 0 for an exact match when only testing, 5 for an exact match that was to be switched to,
// and 1 when no mode has that size. Format and refresh are used for the log alone and do not
// affect the match.
int IVideoCard_SDL::setDisplayMode(int width, int height, PixelFormat_t format, int refresh, bool testOnly) {
    const std::vector<Platform::DisplayDescription> displays = IVideoMgr_SDL::Displays();
    const Platform::DisplayDescription* display = findDisplay(displays, m_displayId);
    std::vector<IVideoModeDesc> modes;
    // A missing display or unread modes leave the list empty; FindMode then gives -1 and the
    // result is 1.
    if (display && display->modesRead)
        for (const Platform::DisplayMode& mode : display->modes)
            modes.emplace_back(mode.width, mode.height, 32, mode.refreshHz);
    bool exact = false;
    const int found = FindMode(modes, width, height, exact);
    if (exact && testOnly)
        return 0;
    if (exact) {
        // Switching the display mode is not built (resolution changes are never allowed): say so rather
        // than report a switch that did not happen.
        QX_LOG(AppLog::kCritical, "RT", "IVideoCard_SDL", "setDisplayMode", "Mode switch failed error=-1");
        return 5;
    }
    if (!testOnly)
        QX_LOG(AppLog::kCritical, "RT", "IVideoCard_SDL", "setDisplayMode",
               "Video mode not Supported w=" << width << " h=" << height << " bpp=" << PixFormatToBPP(format)
                                             << " refresh=" << refresh << "testOnly=false");
    if (found >= 0) {
        const Platform::DisplayMode closest{modes[size_t(found)].m_width, modes[size_t(found)].m_height, 32,
                                            modes[size_t(found)].m_refreshRate};
        printDisplayMode(&closest);
    }
    return 1;
}

int IVideoCard_SDL::CanDisplayMode(int width, int height, PixelFormat_t format) {
    const int result = setDisplayMode(width, height, format, 0, true);
    QX_LOG(AppLog::kInfo, "RT", "IVideoCard_SDL", "CanDisplayMode",
           (result == 0 ? "Can" : "Cannot")
               << " display mode: w=" << width << " h=" << height << " bpp=" << PixFormatToBPP(format));
    return result;
}

int IVideoCard_SDL::SetFullScreenMode(int width, int height, PixelFormat_t format, int refresh) {
    QX_LOG(AppLog::kInfo, "RT", "IVideoCard_SDL", "SetFullScreenMode",
           "=============== SetFullScreenMode w=" << width << " h=" << height << " bpp="
                                                  << PixFormatToBPP(format) << " refresh=" << refresh);
    // 0 here means that nothing was attempted. The codes 5 and 1 can come back only when
    // m_resolutionChangesAllowed is true.
    if (!m_resolutionChangesAllowed)
        return 0;
    return setDisplayMode(width, height, format, refresh, false);
}

int IVideoCard_SDL::RestoreMode() {
    QX_LOG(AppLog::kInfo, "RT", "IVideoCard_SDL", "SetWindowMode",
           "============= SetWindowMode ===============");
    return 0;
}
