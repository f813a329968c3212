/*
 * Joins the runtime, the graphics system, the window and the audio engine into one application
 * object that starts them, steps the loop, changes display modes and takes them down. Init()
 * brings graphics up before the runtime, while the window comes separately through SetWindow(),
 * which also routes the window's events to the callbacks here. A change of size flows from
 * onResize() through computeDisplayArea() to SetDisplayAreaOnTarget(), which keeps the renderer,
 * the window's input mapping and the update strategy in step. The mode switches pause the runtime
 * and hold m_bChangingMode, which blocks nested switches and resizes until the new mode stands.
 */
#include "AppFramework/Framework/App/IAppFramework.h"

#include <cmath>

#include "AppFramework/Framework/Runtime/IProfiler.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/LocalFonts.h"
#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/GRAPHICS/System/IPrinter.h"
#include "AppFramework/GRAPHICS/Update/AUpdateStrategy.h"
#include "AppFramework/GRAPHICS/Video/AVideoCard.h"
#include "AppFramework/GRAPHICS/Video/AWindow.h"
#include "AudioEngineMix/Source/core/AudioErrorHandler.h"
#include "AudioEngineMix/Source/core/QXAudioEngine.h"
#include "AudioEngineMix/Source/writers/AudioWriter_Wav.h"
#include "Res/Assets/KeyAssetFile.h"
#include "Utils/Config/ConfigChain.h"
#include "Utils/Files/IDir.h"
#include "Utils/Files/IPath.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/OS.h"
#include "Utils/Values/IException.h"

namespace {

const char* boolText(bool value) {
    return value ? "true" : "false";
}

#define APP_LOG(function, text) QX_LOG(AppLog::kInfo, "RT", "IAppFramework", function, text)

unsigned long g_sleepProfiler = 0;

} // namespace

IAppFramework::IAppFramework(int, const char* const*, QX::ConfigChain* chain, const QXString<char>& dataDir,
                             GetOpt* options)
    : m_config(chain, dataDir, options) {
    IPrinter::SetConfig(chain);
}

IAppFramework::~IAppFramework() {
    // The runtime goes first because it was given plain pointers to the audio engine and the
    // window, both of which are destroyed further down.
    m_pRuntime.reset();
    // Set only once Init() has started the graphics system. The global hooks are cleared before
    // the objects they point to go away, so nothing can draw through a dead pointer.
    if (m_frameGraphics) {
        FrameGraphics::install(nullptr);
        IFrameDrawHooks::Install(nullptr);
        m_frameGraphics.reset();
    }
    // The printer reads the configuration chain, which may go away with the framework.
    IPrinter::SetConfig(nullptr);
    m_audioEngine.reset();
    m_pWindow.reset();
}

// Window callbacks.

void IAppFramework::onPaint(unsigned long, const tRect<int>& rect) {
    tRect<int> area = rect;
    // A rectangle with neither width nor height stands for the whole desktop. One with a single
    // zero side is passed on unchanged.
    if (rect.left == rect.right && rect.top == rect.bottom && m_pRuntime) {
        const Dimensions<int>& size = m_pRuntime->GetDesktopSize();
        area = tRect<int>(0, 0, size.width, size.height);
    }
    IGraphicsSystem::Instance()->MarkAsDirty(std::vector<tRect<int>>{area});
    IGraphicsSystem::Instance()->UpdatePrimary(0, 0);
}

// Only builds the path, for example "<cache dir>/cache/orf_upload"; the folder itself is made in
// Init().
QXString<char> IAppFramework::UploadDir() {
    QXString<char> cacheDir;
    OS_GetSystemAppCacheDir(cacheDir);
    return IPath::combine(IPath::combine(cacheDir, "cache"), "orf_upload");
}

bool IAppFramework::onRequestingClose() {
    return !m_pRuntime || m_pRuntime->IsOkToShutdown();
}

// Ownership is given up without deleting the window, since release() runs no destructor. The
// runtime lets go of its pointer first, and from then on the m_pWindow checks in the other methods
// take their no-window path.
void IAppFramework::onWindowDestroyed() {
    if (m_pRuntime)
        m_pRuntime->UseWindow(nullptr);
    (void)m_pWindow.release();
}

void IAppFramework::onChangeOfFocus(bool hasFocus) {
    if (m_pRuntime)
        m_pRuntime->onChangeOfFocus(hasFocus);
}

// Centres the desktop in a window of width x height, keeping its proportions. Stretching 800x600
// into 1920x1080 takes the smaller of 2.4 and 1.8, so the frame is 1440x1080 at left 240, top 0.
// Without stretching the scale stays 1, and a window smaller than the desktop gives negative
// offsets: 640x480 puts 800x600 at -80, -60, which cuts all four sides evenly.
tRect<int> IAppFramework::computeDisplayArea(int width, int height, int desktopWidth, int desktopHeight,
                                             bool stretch) {
    float scale = 1.0f;
    // An empty desktop keeps scale 1, which avoids a division by zero.
    if (stretch && desktopWidth > 0 && desktopHeight > 0)
        scale = std::min(float(width) / float(desktopWidth), float(height) / float(desktopHeight));
    // Adding 0.5 before the cut to int rounds to the nearest pixel; otherwise a product such as
    // 1079.9999 would lose a pixel.
    const int frameWidth = int(float(desktopWidth) * scale + 0.5f);
    const int frameHeight = int(float(desktopHeight) * scale + 0.5f);
    const int left = (width - frameWidth) / 2;
    const int top = (height - frameHeight) / 2;
    return tRect<int>(left, top, left + frameWidth, top + frameHeight);
}

void IAppFramework::onResize(int width, int height) {
    // Resizes that arrive during a mode switch carry passing sizes. A switch that succeeds calls
    // this itself with the final size, after clearing the flag.
    if (m_bChangingMode || !m_pRuntime)
        return;
    const Dimensions<int>& desktop = m_pRuntime->GetDesktopSize();
    SetDisplayAreaOnTarget(
        computeDisplayArea(width, height, desktop.width, desktop.height, m_bStretchToWindow));
}

// The initial display size is the smallest the window may take; the two maximum values are left as
// the caller set them.
bool IAppFramework::onGetMinMaxSizes(int& minWidth, int& minHeight, int&, int&) {
    minWidth = m_initialDisplaySize.width;
    minHeight = m_initialDisplaySize.height;
    return true;
}

bool IAppFramework::onSpecialKey(SpecialKey_t key, unsigned int, int, int) {
    switch (key) {
    case kSpecialKeyToggleFullscreen:
        ToggleFullscreen();
        return true;
    case kSpecialKeyPause:
        if (m_pRuntime)
            m_pRuntime->Pause(true);
        return true;
    case kSpecialKeySnapshot:
    case kSpecialKeySnapshotAll:
    case kSpecialKeyRecord:
        // Snapshots and macro recording belong to the runtime's tools, which are not part of this build.
        return true;
    // The answer is the permission reversed: when task switching is allowed the key gets the same
    // false as an unknown key.
    case kSpecialKeyTaskSwitch:
        return !AllowTaskSwitching();
    default:
        return false;
    }
}

// Only marks the screen for redrawing; unlike onPaint() it does not push an update at once.
void IAppFramework::onDisplayChange() {
    IGraphicsSystem::Instance()->MarkAsDirty();
}

// Used by the power events and as the bracket around mode switches. Resume() is called only while
// a pause is counted, so an unmatched onPause(false) does nothing.
void IAppFramework::onPause(bool pause) {
    if (!m_pRuntime) {
        QX_LOG(AppLog::kError, "RT", "IAppFramework", "onPause", "App.onPause No RT!");
        return;
    }
    if (pause)
        m_pRuntime->Pause(true);
    else if (m_pRuntime->GetPauseCount() > 0)
        m_pRuntime->Resume();
}

bool IAppFramework::onPowerNotification(OnPowerNotification_t notification) {
    if (notification == kPowerWillSleep) {
        QX_LOG(AppLog::kInfo, "App", "IAppFramework", "OnPowerNotification",
               "OnPowerNotification - Going to sleep, pausing...");
        onPause(true);
    } else if (notification == kPowerWoke) {
        QX_LOG(AppLog::kInfo, "App", "IAppFramework", "OnPowerNotification",
               "OnPowerNotification - Waking up, un-pausing...");
        onPause(false);
    }
    return true;
}

// Framework operations.

std::unique_ptr<IRuntime> IAppFramework::createRuntime() {
    return std::make_unique<IRuntime>();
}

// Returns true or throws IException when graphics or the runtime cannot start. The window
// parameter is ignored. The order matters: the renderer list feeds the graphics system, the frame
// hooks must be installed before the runtime can draw, and the runtime must exist before it
// receives the audio engine and the listener.
bool IAppFramework::Init(AppInit_t* init, AWindow*, std::unique_ptr<AVideoCard> videoCard,
                         std::unique_ptr<QXAudio::IAudioEngine> audioEngine) {
    APP_LOG("Init", "--------------------- Initializing AppFramework ---------------------");
    APP_LOG("Init", "RunInWindow       : " << boolText(m_config.RunInWindow()));
    APP_LOG("Init", "PauseWhenLoseFocus: " << boolText(m_config.PauseWhenLoseFocus()));
    APP_LOG("Init", "LoginScene        : " << m_config.LoginScene());
    APP_LOG("Init", "AudioEngine       : " << m_config.AudioEngine());
    APP_LOG("Init", "RenderEngine      : " << m_config.RenderEngine());
    KeyAssetFile::m_projDir = m_config.ProjDir();
    // Null is accepted here: the display members keep their earlier values, and the null pointer
    // goes on to the runtime's Init().
    if (init) {
        m_bFullScreen = init->fullScreen;
        m_initialDisplaySize = Dimensions<int>{int(init->width), int(init->height)};
        m_initialPixelFormat = PixelFormat_t(init->pixelFormat);
    }
    m_bAllowFullScreenSwitching = m_config.AllowFullScreenToWindowedSwitching();
    m_bAllowTaskSwitching = m_config.AllowTaskSwitch();
    prioritizeRenderers();
    APP_LOG("Init", "--------------------- Initializing Graphics ---------------------");
    APP_LOG("Init", "AllowResolutionChanges      : " << boolText(m_config.AllowResolutionChanges()));
    APP_LOG("Init", "StretchContentToWindow      : " << boolText(m_config.StretchContentToWindow()));
    APP_LOG("Init", "HardwareStretchEnabled      : " << boolText(m_config.HardwareStretchEnabled()));
    APP_LOG("Init", "MaxFrameRate                : " << m_config.MaxFrameRate());
    // Empty means the registry offered no renderer the first time, so it is asked once more before
    // graphics starts.
    if (m_renderers.empty())
        prioritizeRenderers();
    IGraphicsSystem* graphics = IGraphicsSystem::Instance();
    // The card leaves this object's ownership with the call, even when Initialize() then reports
    // failure.
    if (!graphics->Initialize(m_renderers, videoCard.release()))
        throw IException(IException::Code(5120), "Graphics System failed to initialize.");
    Orrindal::ARendererManager* manager = graphics->GetRendererManager();
    // The setting alone is not enough: the renderer must report the capability as exactly 1, and
    // without a renderer manager stretching stays off.
    m_bStretchToWindow = m_config.StretchContentToWindow() && manager &&
                         manager->GetCapability(Orrindal::ARendererManager::kStretchComposedFrame) == 1;
    // The runtime's frames draw through the graphics system from now on.
    m_frameGraphics = std::make_unique<SystemFrameGraphics>(*graphics);
    FrameGraphics::install(m_frameGraphics.get());
    IFrameDrawHooks::Install(&m_drawHooks);
    InstallLocalFonts(m_config);
    APP_LOG("Init", "--------------------- Initializing Runtime ---------------------");
    // Destroys an earlier runtime before the next one is built; assigning directly would have both
    // alive while the new one is constructed.
    m_pRuntime.reset();
    m_pRuntime = createRuntime();
    if (!m_pRuntime->Init(init, this))
        throw IException(IException::Code(5120), "Runtime failed to initialize.");
    // The engine stays with the framework, which stops it last; the runtime's audio tracks play on it. Its
    // errors and warnings reach the log from then on (on whichever thread reports them).
    if (audioEngine) {
        // Without a new engine the member keeps what it had, possibly null, and that is what the
        // runtime is given below. The report handler is then left alone too.
        m_audioEngine = std::move(audioEngine);
        QXAudio::AudioErrorHandler::SetReportHandler(&IAppFramework::AudioReportHandler);
    }
    // The runtime pauses, resumes and drains the engine it is given.
    m_pRuntime->UseAudioEngine(m_audioEngine.get());
    QXString<char> launched, exe;
    OS_GetLaunchedDir(launched, exe);
    APP_LOG("Init", "Launched Dir      : " << launched);
    // The listener is a member of this object, so it has to be taken off before the object ends;
    // Terminate() does that.
    m_pRuntime->AddListener(IRuntime::GetEndOfFrameNotificationToken(), &m_endOfFrameListener, false);
    IEventHandler_SDL::installEventHandlers();
    IDir::makeDir(UploadDir());
    // Recordings that scripts write (the Writer processor) go to the upload folder and nowhere else.
    QXAudio::AudioWriter_Wav::SetRecordingDirectory(UploadDir());
    g_sleepProfiler = Profiler.NewTimer("Idle Time:", IProfileTimer::kMeasureDuration);
    APP_LOG("Init", "--------------------- AppFramework Initialization Completed ---------------------");
    return true;
}

bool IAppFramework::Run() {
    if (m_pWindow)
        m_pWindow->Show(true);
    if (m_pRuntime && m_pRuntime->GetPauseCount() > 0)
        m_pRuntime->Resume();
    return true;
}

bool IAppFramework::RunGameLoopOnce() {
    // While the window is minimized the runtime's loop is not run, yet the result stays true.
    // False comes from the loop itself or from a missing runtime.
    if (m_pWindow && m_pWindow->IsMinimized())
        return true;
    return m_pRuntime ? m_pRuntime->RunGameLoop() : false;
}

// Detaches the listener while the runtime still exists; the runtime itself lives on until the
// destructor. The configuration is committed whether or not there is a runtime.
bool IAppFramework::Terminate() {
    if (m_pRuntime)
        m_pRuntime->RemoveListener(IRuntime::GetEndOfFrameNotificationToken(), &m_endOfFrameListener);
    m_config.commit();
    return true;
}

// A null window is allowed: it destroys the current one and the runtime is handed null. The
// notifier is set last, so callbacks it triggers find both this object and the runtime already
// holding the window.
bool IAppFramework::SetWindow(std::unique_ptr<AWindow> window) {
    if (window.get() != m_pWindow.get())
        m_pWindow = std::move(window);
    if (m_pRuntime)
        m_pRuntime->UseWindow(m_pWindow.get());
    if (m_pWindow)
        m_pWindow->SetNotifier(this);
    return true;
}

void IAppFramework::ClearDisplay() {
    IGraphicsSystem* graphics = IGraphicsSystem::Instance();
    ACanvas* canvas = graphics->GetRenderSurface();
    if (!canvas)
        return;
    IRGB black = IGraphicConstants::rgbBlack;
    // The whole surface is marked first so that the update below covers the full area and not just
    // earlier dirty parts.
    graphics->MarkAsDirty(std::vector<tRect<int>>{tRect<int>(0, 0, canvas->GetWidth(), canvas->GetHeight())});
    canvas->Clear(&black);
    graphics->UpdatePrimary(0, 0);
}

// Rebuilds the list in the registry's order and moves the configured renderer to the front,
// leaving the rest as fallbacks: with A, B, C available and C requested the result is C, A, B.
// "Default" keeps the registry's order.
void IAppFramework::prioritizeRenderers() {
    const QXString<char> requested = m_config.RenderEngine();
    m_renderers.clear();
    std::vector<GraphicRendererDescription*> available;
    IGraphicsSystem::Instance()->GetArtistRegistry()->GetAvailableRenderers(available);
    for (GraphicRendererDescription* description : available)
        m_renderers.push_back(description->m_name);
    if (requested == "Default")
        return;
    for (size_t i = 0; i < m_renderers.size(); ++i) {
        if (m_renderers[i] == requested) {
            // Copied by value because the erase below shifts or destroys the element it came from.
            const QXString<char> name = m_renderers[i];
            m_renderers.erase(m_renderers.begin() + std::ptrdiff_t(i));
            m_renderers.insert(m_renderers.begin(), name);
            return;
        }
    }
    QX_LOG(AppLog::kInfo, "Graphics", "IAppFramework", "GetRenderAPIs",
           "Requested renderer '" << requested << "' is not available; using default");
    // An unavailable choice is replaced in the configuration as well, while the list keeps the
    // registry's order.
    m_config.insert(g_szAppConfigSection, "RenderEngine", IVariant("Default"));
}

// Built on first use and then kept, so later changes of the setting are not seen. "NativeOS" ends
// the list as the fallback and appears once: a setting "X" gives X, NativeOS, while an empty text,
// "Default" or "NativeOS" gives NativeOS alone.
const std::vector<QXString<char>>& IAppFramework::GetAudioAPIs() {
    if (m_audioAPIs.empty()) {
        const QXString<char> name = m_config.AudioEngine();
        if (!name.empty() && name != "Default")
            m_audioAPIs.push_back(name);
        if (name != "NativeOS")
            m_audioAPIs.push_back("NativeOS");
    }
    return m_audioAPIs;
}

// Width and height go in and out: they double, once, when the screen has room for twice both.
// 800x600 on 2560x1440 becomes 1600x1200 at x 480, y 80. On 1920x1080 the doubled height of 1200
// does not fit, so the size stays and the window lands at x 560, y 160.
void IAppFramework::placeDesktopWindow(int screenWidth, int screenHeight, int& width, int& height, int& x,
                                       int& y) {
    if (screenHeight >= 2 * height && screenWidth >= 2 * width) {
        width *= 2;
        height *= 2;
    }
    x = (screenWidth - width) / 2;
    // A third of the spare height goes above the window, which sets it somewhat higher than the
    // middle.
    y = (screenHeight - height) / 3;
}

// Serves ordinary windows and also full screen without a resolution change: a size equal to the
// video card's current size selects the latter. A zero width or height is replaced on its own by
// the initial one.
bool IAppFramework::switchToDesktopWindowMode(int width, int height, PixelFormat_t format) {
    APP_LOG("SwitchToDesktopWindowMode", "Changing to desktop WINDOW mode");
    // Tested before the pause, so this early return leaves no pause behind.
    if (m_bChangingMode)
        return false;
    onPause(true);
    if (width == 0)
        width = m_initialDisplaySize.width;
    if (height == 0)
        height = m_initialDisplaySize.height;
    m_bChangingMode = true;
    IGraphicsSystem* graphics = IGraphicsSystem::Instance();
    AVideoCard* card = graphics->GetVideoCard();
    // The graphics system composes at the runtime's desktop size, which can differ from the
    // window's size; the requested size stands in only when there is no runtime.
    const int desktopWidth = m_pRuntime ? m_pRuntime->GetDesktopSize().width : width;
    const int desktopHeight = m_pRuntime ? m_pRuntime->GetDesktopSize().height : height;
    graphics->SetWindowMode(m_pWindow.get(), desktopWidth, desktopHeight, format);
    int screenWidth = 0, screenHeight = 0;
    if (card) {
        screenWidth = card->GetWidth();
        screenHeight = card->GetHeight();
    }
    m_bFullScreen = width == screenWidth && height == screenHeight;
    if (m_pRuntime && m_pWindow) {
        if (m_bFullScreen) {
            m_pWindow->SwitchToFullscreen();
        } else {
            m_pWindow->SwitchToWindowed();
            int x = 0, y = 0;
            // May double width and height, and the resize at the end relies on those changed
            // values.
            placeDesktopWindow(screenWidth, screenHeight, width, height, x, y);
            m_pWindow->SetContentDimensions(width, height);
            m_pWindow->SetFramePosition(x, y);
        }
    }
    // Must be cleared before onResize(), which returns at once while the flag is set.
    m_bChangingMode = false;
    onResize(width, height);
    selectAppropriateUpdateStrategy();
    graphics->MarkAsDirty();
    onPause(false);
    return true;
}

// Tries to change the screen's mode in up to three steps: the requested format, 24-bit if 32-bit
// was refused, then format 0. SetFullscreenMode() reports success as 0. When all fail the result
// is false, and ChangeToFullscreenOrWindow() goes on to a screen-sized window.
bool IAppFramework::switchToFullscreenMode(int width, int height, PixelFormat_t format) {
    if (m_bChangingMode)
        return false;
    onPause(true);
    // Unlike the window mode, a zero on either side replaces both, so the pair remains a matching
    // resolution.
    if (width == 0 || height == 0) {
        width = m_initialDisplaySize.width;
        height = m_initialDisplaySize.height;
    }
    if (format == 0)
        format = m_initialPixelFormat;
    m_bFullScreen = true;
    m_bChangingMode = true;
    IGraphicsSystem* graphics = IGraphicsSystem::Instance();
    const int targetWidth = m_pRuntime ? m_pRuntime->GetDesktopSize().width : width;
    const int targetHeight = m_pRuntime ? m_pRuntime->GetDesktopSize().height : height;
    QX_LOG(AppLog::kInfo, "RT", "IAppFramework", "SwitchToFullscreenMode",
           "Attempting FULLSCREEN mode: w=" << width << " h=" << height
                                            << " pixelFormat=" << toString(format));
    int result =
        graphics->SetFullscreenMode(m_pWindow.get(), width, height, format, targetWidth, targetHeight);
    if (result != 0 && format == kPix32) {
        QX_LOG(AppLog::kInfo, "Graphics", "IAppFramework", "SwitchToFullscreenMode",
               "Attempting FULLSCREEN mode: First Attempt FAILED. Trying to use 24-bit depth");
        result =
            graphics->SetFullscreenMode(m_pWindow.get(), width, height, kPix24, targetWidth, targetHeight);
    }
    if (result != 0) {
        QX_LOG(AppLog::kInfo, "Graphics", "IAppFramework", "SwitchToFullscreenMode",
               "Attempting FULLSCREEN mode: 24-bit Attempt FAILED. Trying to use current bit depth");
        // Format 0 is passed straight to the graphics system here; as an argument of this method
        // it would have been replaced by the initial format.
        result = graphics->SetFullscreenMode(m_pWindow.get(), width, height, PixelFormat_t(0), targetWidth,
                                             targetHeight);
        if (result != 0)
            QX_LOG(AppLog::kInfo, "Graphics", "IAppFramework", "SwitchToFullscreenMode",
                   "Attempting FULLSCREEN mode: Second Attempt FAILED. Running with current parameters.");
    }
    if (result != 0) {
        QX_LOG(AppLog::kInfo, "Graphics", "IAppFramework", "SwitchToFullscreenMode",
               "Failed to change Vidoe Resolution, will run in fullscreen stretched mode.");
        // The failure path must clear the flag and undo the pause itself, or the fallback switch
        // would be refused and the runtime would stay paused.
        m_bChangingMode = false;
        onPause(false);
        return false;
    }
    QX_LOG(AppLog::kInfo, "Graphics", "IAppFramework", "SwitchToFullscreenMode",
           "Successfully changed to FULLSCREEN mode.");
    if (m_pRuntime && m_pWindow)
        m_pWindow->SwitchToFullscreen();
    m_bChangingMode = false;
    // Success does not prove a full-screen run mode. When the system still runs windowed, the
    // requested size is used for the layout; otherwise the size really obtained is read back.
    if (graphics->GetRunMode() == IGraphicsSystem::kRunWindowed) {
        onResize(width, height);
    } else {
        int contentWidth = 0, contentHeight = 0;
        // The card's size is the starting value, used when there is no window to ask.
        if (AVideoCard* card = graphics->GetVideoCard()) {
            contentWidth = card->GetWidth();
            contentHeight = card->GetHeight();
        }
        if (m_pWindow)
            m_pWindow->GetContentDimensions(contentWidth, contentHeight);
        onResize(contentWidth, contentHeight);
    }
    graphics->MarkAsDirty();
    onPause(false);
    return true;
}

// Full screen is tried in order: a real mode change if both the configuration and the card permit
// it, a window of the card's size, and last the requested size. Going windowed has the one
// attempt.
bool IAppFramework::ChangeToFullscreenOrWindow(bool fullScreen, int width, int height, PixelFormat_t format) {
    const int64_t start = OS_GetCurrentTime();
    ClearDisplay();
    IGraphicsSystem* graphics = IGraphicsSystem::Instance();
    bool result = false;
    if (fullScreen) {
        AVideoCard* card = graphics->GetVideoCard();
        if (m_config.AllowResolutionChanges() && card && card->AllowResolutionChanges())
            result = switchToFullscreenMode(width, height, format);
        if (!result) {
            QX_LOG(AppLog::kInfo, "Graphics", "IAppFramework", "ToggleFullscreen",
                   "ChangeToFullscreenOrWindow - Going to FULLSCREEN WINDOWED mode...");
            // Passing the card's own size is what makes the window switch choose full screen.
            result = card && switchToDesktopWindowMode(card->GetWidth(), card->GetHeight(), format);
            if (!result)
                result = switchToDesktopWindowMode(width, height, format);
        }
    } else {
        result = switchToDesktopWindowMode(width, height, format);
    }
    // Set again from the renderer's destination rectangle, because a switch that ended early may
    // not have reached the resize that normally sets it.
    if (m_pWindow && graphics->GetCommune())
        m_pWindow->SetInputTransform(graphics->GetCommune()->GetDestRect(), ITransform2d());
    APP_LOG("ChangeToFullscreenOrWindow", "Time in function=" << (OS_GetCurrentTime() - start));
    return result;
}

bool IAppFramework::ChangeToNoDisplayMode(int width, int height, PixelFormat_t format) {
    IGraphicsSystem* graphics = IGraphicsSystem::Instance();
    if (graphics->GetRunMode() == IGraphicsSystem::kRunNoDisplay)
        return true;
    // Cleared so that the next toggle asks for full screen. When the system already runs without a
    // display, the return above leaves flag and size untouched.
    m_bFullScreen = false;
    graphics->SetNoDisplayMode(width, height, format);
    return true;
}

bool IAppFramework::ToggleFullscreen() {
    QX_LOG(AppLog::kInfo, "Graphics", "IAppFramework", "ToggleFullscreen",
           "ToggleFullscreen - switching screen modes...");
    if (!m_bAllowFullScreenSwitching)
        return false;
    // Starts from the initial size and format, not the current ones, so a size the user dragged
    // the window to is not restored.
    return ChangeToFullscreenOrWindow(!m_bFullScreen, m_initialDisplaySize.width, m_initialDisplaySize.height,
                                      m_initialPixelFormat);
}

// Switching off is accepted in any case; switching on is ignored unless the renderer reports the
// capability as 1. With a window, the display area is worked out again at once.
void IAppFramework::SetStretchDesktopToWindow(bool stretch) {
    Orrindal::ARendererManager* manager = IGraphicsSystem::Instance()->GetRendererManager();
    if (stretch &&
        !(manager && manager->GetCapability(Orrindal::ARendererManager::kStretchComposedFrame) == 1))
        return;
    m_bStretchToWindow = stretch;
    APP_LOG("SetStretchDesktopToWindow", "StretchContentToWindow = " << boolText(stretch));
    if (m_pWindow) {
        int width = 0, height = 0;
        m_pWindow->GetContentDimensions(width, height);
        onResize(width, height);
    }
}

// The runtime must already report the new desktop size when this is called, because onResize()
// reads it from there and not from these parameters.
void IAppFramework::onDesktopSizeChanged(int width, int height) {
    IGraphicsSystem::Instance()->ResizeComposeBuffer(width, height);
    selectAppropriateUpdateStrategy();
    if (m_pWindow) {
        int contentWidth = 0, contentHeight = 0;
        m_pWindow->GetContentDimensions(contentWidth, contentHeight);
        onResize(contentWidth, contentHeight);
    }
}

void IAppFramework::SetDisplayAreaOnTarget(const tRect<int>& rect) {
    // Kept even when no renderer commune exists yet and the rest is skipped.
    m_displayArea = rect;
    IGraphicsSystem* graphics = IGraphicsSystem::Instance();
    if (!graphics->GetCommune())
        return;
    graphics->SetDisplayAreaOnTarget(rect);
    // The window gets the same rectangle as the renderer, so input positions match what is drawn.
    if (m_pWindow)
        m_pWindow->SetInputTransform(rect, ITransform2d());
    selectAppropriateUpdateStrategy();
}

// Strategy 3 is the default, and a nonzero preference of the runtime overrides it. An equal
// strategy is left in place, so the frequent calls from resizing do not rebuild it; an id for
// which none can be created also keeps the current one.
void IAppFramework::selectAppropriateUpdateStrategy() {
    IGraphicsSystem* graphics = IGraphicsSystem::Instance();
    if (!graphics->GetCommune())
        return;
    int wanted = 3;
    if (m_pRuntime)
        if (int preferred = m_pRuntime->GetPreferredUpdateStrategy(); preferred != 0)
            wanted = preferred;
    AUpdateStrategy* current = graphics->GetUpdateStrategy();
    if (current && current->GetStrategyID() == wanted)
        return;
    std::unique_ptr<AUpdateStrategy> strategy = orrindal::Framework::CreateUpdateStrategy(wanted);
    if (!strategy)
        return;
    // The outline of redrawn areas stays as it was across the change.
    const bool showing = m_pRuntime && m_pRuntime->DbgIsShowingBlitRects();
    // The graphics system takes the new strategy and returns the previous one, which is deleted
    // here; a null return is harmless to delete.
    delete graphics->SetUpdateStrategy(strategy.release());
    if (m_pRuntime)
        m_pRuntime->DbgShowBlitRects(showing);
}

bool IAppFramework::SetAllowTaskSwitching(bool allow) {
    const bool previous = m_bAllowTaskSwitching;
    m_bAllowTaskSwitching = allow;
    return previous;
}

bool IAppFramework::isDownloadAllEnabled() const {
    if (m_config.RunSelfHealing())
        return true;
    return m_config.DownloadAll();
}

// Both settings go, since either one left on would keep isDownloadAllEnabled() true.
void IAppFramework::removeDownloadAllConfig() {
    m_config.erase(g_szAppConfigSection, "RunSelfHealing");
    m_config.erase(g_szAppConfigSection, "DownloadAll");
}

void IAppFramework::onEndFrameRenderCB(INotificationMsg& message) {
    // Other notifications that reach the same listener are ignored.
    if (!(message.reason() == IRuntime::GetEndOfFrameNotificationToken()))
        return;
    if (m_pRuntime && m_pWindow)
        onComposeCanvasUpdated(IGraphicsSystem::Instance()->GetCommune());
}

// Static, as it is installed as a plain function pointer: it touches no member of the framework.
// The flag picks error or warning level, and the number is ignored.
void IAppFramework::AudioReportHandler(bool error, const char* text, int) {
    QX_LOG(error ? AppLog::kError : AppLog::kWarning, "Audio", "Audio", "CoreAudio", text);
}
