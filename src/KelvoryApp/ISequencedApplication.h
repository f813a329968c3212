// ISequencedApplication: what the start-up sequencer asks of the top-level application object, of the runtime
// it runs and of the graphics system it draws with. The application object implements it; until one is
// installed, the sequencer makes a NullSequencedApplication, which answers every step with success and does
// nothing else.
//
// The main window and the video card belong to the graphics layer; the sequencer only moves them between the
// platform hooks that make them and the application object that takes them, so it holds them as opaque
// objects whose deleter the maker supplies.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "AppFramework/Framework/App/AppInit.h"
#include "AudioEngineMix/Source/core/IAudioEngine.h"
#include "Utils/Text/QXString.h"

class AWindow;
class AVideoCard;
class AppSequencer;
class GetOpt;
class IAppFrameworkConfigurationData;
namespace QX {
class ConfigChain;
}

// An owned window or video card: the maker gives the deleter, so the holder needs no complete type.
using OwnedWindow = std::unique_ptr<AWindow, std::function<void(AWindow*)>>;
using OwnedVideoCard = std::unique_ptr<AVideoCard, std::function<void(AVideoCard*)>>;
using OwnedAudioEngine = std::unique_ptr<QXAudio::IAudioEngine>;


class ISequencedApplication {
public:
    virtual ~ISequencedApplication();

    // The application's typed configuration (service mode, window mode, desktop size, automation).
    virtual IAppFrameworkConfigurationData& configurationData() = 0;
    // The runtime's log set-up, once the splash is up.
    virtual void SetupLogging() = 0;
    // The audio interfaces the configuration asks for, most wanted first.
    virtual std::vector<QXString<char>> GetAudioAPIs() = 0;
    // The framework's initialisation. The video card and the audio engine are handed over (deleted as the
    // call returns when not kept); the window stays with the caller. False when the runtime cannot start.
    virtual bool Init(AppInit_t* init, AWindow* window, OwnedVideoCard videoCard,
                      OwnedAudioEngine audioEngine) = 0;
    // Registers the runtime's tools.
    virtual void RegisterTools() = 0;
    // Pauses the runtime, with its pause dialog when asked.
    virtual void PauseRuntime(bool showPauseDialog) = 0;
    // Takes the main window; HasWindow is true from then on.
    virtual void SetWindow(OwnedWindow window) = 0;
    virtual bool HasWindow() const = 0;
    // Points the application's window's events at the runtime's event queue, or at nothing.
    virtual void ConnectWindowEvents() = 0;
    virtual void DisconnectWindowEvents() = 0;
    // True once the graphics system has its compose canvas.
    virtual bool HasComposeCanvas() const = 0;
    virtual void ChangeToFullscreenOrWindow(bool fullScreen, uint32_t width, uint32_t height,
                                            uint32_t pixelFormat) = 0;
    // Continues without a display when no video card could be made.
    virtual void ChangeToNoDisplayMode(uint32_t width, uint32_t height, uint32_t pixelFormat) = 0;
    // Clears the display (no image).
    virtual void ClearDisplay() = 0;
    // Shows the log-in scene; false when it could not be shown.
    virtual bool ShowLoginScreen(bool first, bool second) = 0;
    // Starts the application's run; returns once frames are driven from elsewhere.
    virtual void Run() = 0;
    // Stops the runtime before the object is deleted.
    virtual void Terminate() = 0;

    // Set by the application when a completed update asks for a restart; read by the sequencer's clean-up.
    static std::atomic<bool> g_reRun;

    // Makes the application object from the command line, the configuration chain, the data directory and
    // the sequencer that drives it.
    using Maker = std::unique_ptr<ISequencedApplication> (*)(int argc, const char* const* argv,
                                                             QX::ConfigChain* chain,
                                                             const QXString<char>& dataDir,
                                                             AppSequencer* sequencer);
    // Installs the application's maker; null puts back the null application's.
    static void installMaker(Maker maker);
    static std::unique_ptr<ISequencedApplication> make(int argc, const char* const* argv,
                                                       QX::ConfigChain* chain, const QXString<char>& dataDir,
                                                       AppSequencer* sequencer);
};

// The application that is not there yet: its configuration reads the chain; every step succeeds, and the
// objects handed to it are deleted.
class NullSequencedApplication : public ISequencedApplication {
public:
    NullSequencedApplication(QX::ConfigChain* chain, const QXString<char>& dataDir, GetOpt* options);
    ~NullSequencedApplication() override;

    IAppFrameworkConfigurationData& configurationData() override { return *m_configuration; }
    void SetupLogging() override {}
    std::vector<QXString<char>> GetAudioAPIs() override { return {}; }
    bool Init(AppInit_t*, AWindow*, OwnedVideoCard, OwnedAudioEngine) override { return true; }
    void RegisterTools() override {}
    void PauseRuntime(bool) override {}
    void SetWindow(OwnedWindow window) override { m_window = std::move(window); }
    bool HasWindow() const override { return m_window != nullptr; }
    void ConnectWindowEvents() override {}
    void DisconnectWindowEvents() override {}
    bool HasComposeCanvas() const override { return false; }
    void ChangeToFullscreenOrWindow(bool, uint32_t, uint32_t, uint32_t) override {}
    void ChangeToNoDisplayMode(uint32_t, uint32_t, uint32_t) override {}
    void ClearDisplay() override {}
    bool ShowLoginScreen(bool, bool) override { return true; }
    void Run() override {}
    void Terminate() override {}

private:
    std::unique_ptr<IAppFrameworkConfigurationData> m_configuration;
    OwnedWindow m_window;
};
