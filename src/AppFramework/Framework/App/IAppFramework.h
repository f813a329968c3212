// IAppFramework: the base of the top-level application object. It owns the runtime and the main window and is
// the window's callback object. Init brings up the presentation stack in one call (configuration echo, the
// renderer preference list, the graphics system over the video card, private fonts, the runtime, the
// end-of-frame hook); afterwards it switches the display between a window, full screen and no display, keeps
// the composed frame centred and scaled in the window (onResize), chooses the update strategy, pauses and
// resumes the runtime for window and power events, and runs one frame per RunGameLoopOnce.
//
// The network and logged-in user objects of the application belong to layers above this one; the
// application object holds them.
#pragma once

#include <memory>
#include <vector>

#include "AppFramework/Framework/App/AppInit.h"
#include "AppFramework/Framework/App/SystemFrameGraphics.h"
#include "AppFramework/Framework/Runtime/IAppFrameworkConfigurationData.h"
#include "AppFramework/GRAPHICS/Image/PixelFormat.h"
#include "AppFramework/GRAPHICS/Video/IWindowCallback.h"
#include "AudioEngineMix/Source/core/IAudioEngine.h"
#include "Utils/Text/QXString.h"
#include "Utils/Threads/MNotificationSender.h"

class AVideoCard;
class AWindow;
class IArtistCommune;
class IRuntime;
class ISceneGraph;
class GetOpt;

class IAppFramework : public IWindowCallback {
public:
    IAppFramework(int argc, const char* const* argv, QX::ConfigChain* chain, const QXString<char>& dataDir,
                  GetOpt* options);
    // Deletes the runtime, the audio engine it was given, then the window.
    ~IAppFramework() override;
    IAppFramework(const IAppFramework&) = delete;
    IAppFramework& operator=(const IAppFramework&) = delete;

    // Window callbacks.
    void onPaint(unsigned long id, const tRect<int>& rect) override;
    bool onRequestingClose() override;
    void onWindowDestroyed() override;
    void onChangeOfFocus(bool hasFocus) override;
    void onResize(int width, int height) override;
    bool onGetMinMaxSizes(int& minWidth, int& minHeight, int& maxWidth, int& maxHeight) override;
    bool onSpecialKey(SpecialKey_t key, unsigned int modifiers, int x, int y) override;
    void onDisplayChange() override;
    void onPause(bool pause) override;
    bool onPowerNotification(OnPowerNotification_t notification) override;
    bool allowTaskSwitching() override { return AllowTaskSwitching(); }

    // Throws IException 5120 when the graphics system or the runtime cannot start.
    virtual bool Init(AppInit_t* init, AWindow* window, std::unique_ptr<AVideoCard> videoCard,
                      std::unique_ptr<QXAudio::IAudioEngine> audioEngine);
    virtual bool Run();
    virtual bool RunGameLoopOnce();
    virtual bool Terminate();
    virtual bool ShowLoginScreen(bool showLogin, bool runFirstActivity) = 0;
    virtual bool postLogin(bool loggedIn, bool runFirstActivity) = 0;
    virtual bool FindLoginScene() { return true; }
    virtual bool LogUserOut() { return true; }
    virtual bool SetWindow(std::unique_ptr<AWindow> window);
    virtual void ClearDisplay();
    virtual void onComposeCanvasUpdated(IArtistCommune* /*commune*/) {}
    virtual QXAudio::IAudioEngine* createAudioWavePlayer(unsigned long /*windowHandle*/) { return nullptr; }
    virtual void prioritizeRenderers();
    // Makes the runtime Init creates (tests give fakes).
    virtual std::unique_ptr<IRuntime> createRuntime();

    const std::vector<QXString<char>>& GetAudioAPIs();
    bool ChangeToFullscreenOrWindow(bool fullScreen, int width, int height, PixelFormat_t format);
    bool ChangeToNoDisplayMode(int width, int height, PixelFormat_t format);
    bool ToggleFullscreen();
    void SetStretchDesktopToWindow(bool stretch);
    void onDesktopSizeChanged(int width, int height);
    void SetDisplayAreaOnTarget(const tRect<int>& rect);
    void selectAppropriateUpdateStrategy();
    bool AllowTaskSwitching() const { return m_bAllowTaskSwitching; }
    // The folder uploads wait in: "orf_upload" inside the folder "cache" of the per-user cache directory
    // (Init makes it).
    static QXString<char> UploadDir();
    bool SetAllowTaskSwitching(bool allow);
    bool isDownloadAllEnabled() const;
    void removeDownloadAllConfig();
    static void AudioReportHandler(bool error, const char* text, int code);

    // The display area onResize computes for a window of w × h and a desktop of dw × dh.
    static tRect<int> computeDisplayArea(int width, int height, int desktopWidth, int desktopHeight, bool stretch);
    // Where a desktop window of w × h goes on a screen of S × T: doubled when the screen holds twice both
    // sides, centred horizontally with a third of the free height above. Width and height are updated.
    static void placeDesktopWindow(int screenWidth, int screenHeight, int& width, int& height, int& x, int& y);

    IRuntime* GetRuntime() const noexcept { return m_pRuntime.get(); }
    AWindow* GetWindow() const noexcept { return m_pWindow.get(); }
    IAppFrameworkConfigurationData& GetConfigData() noexcept { return m_config; }
    const std::vector<QXString<char>>& GetRenderers() const noexcept { return m_renderers; }
    bool IsFullScreen() const noexcept { return m_bFullScreen; }
    bool IsStretchToWindow() const noexcept { return m_bStretchToWindow; }
    const tRect<int>& GetDisplayArea() const noexcept { return m_displayArea; }

protected:
    void onEndFrameRenderCB(INotificationMsg& message);
    bool switchToDesktopWindowMode(int width, int height, PixelFormat_t format);
    bool switchToFullscreenMode(int width, int height, PixelFormat_t format);

    std::unique_ptr<IRuntime> m_pRuntime;
    std::unique_ptr<AWindow> m_pWindow;
    std::unique_ptr<QXAudio::IAudioEngine> m_audioEngine;
    IAppFrameworkConfigurationData m_config;
    bool m_bFullScreen = false;
    bool m_bAllowFullScreenSwitching = false;
    bool m_bAllowTaskSwitching = true;
    bool m_bStretchToWindow = true;
    std::vector<QXString<char>> m_renderers;
    std::vector<QXString<char>> m_audioAPIs;
    bool m_bChangingMode = false;
    tRect<int> m_displayArea;
    Dimensions<int> m_initialDisplaySize{1024, 768};
    PixelFormat_t m_initialPixelFormat = kPix32;
    INotifyViaMember<IAppFramework> m_endOfFrameListener{this, &IAppFramework::onEndFrameRenderCB};
    // The runtime's frame graphics and the scene's draw hooks, installed while the framework is initialised.
    std::unique_ptr<SystemFrameGraphics> m_frameGraphics;
    SceneFrameDrawHooks m_drawHooks;
};
