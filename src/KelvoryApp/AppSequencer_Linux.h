// AppSequencer_Linux: the desktop platform's start-up sequencer. It supplies every platform hook of the stage
// machine: the crash-signal handlers, the system part of the configuration chain (the preferences file and
// "defaults.ini" beside the program), the directory overrides of the configuration, a raised open-file
// limit and the machine's sleep and wake (PowerNotifications, from stage 7 until it is destroyed), the main
// window, video card and audio engine, and it moves the one main-thread stage (15) to the desktop shell's
// task queue without ever blocking the main thread.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "KelvoryApp/AppSequencer.h"
#include "KelvoryApp/PowerNotifications.h"
#include "Platform/FolderLock.h"

class DesktopSplash;

class AppSequencer_Linux : public AppSequencer {
public:
    // Runs a task on the main thread: `wait` blocks the caller until it ran (inline on the main thread).
    using MainQueue = std::function<void(std::function<void()> task, bool wait)>;

    AppSequencer_Linux(uint64_t appHandle, int argc, const char* const* argv, MainQueue mainQueue);
    ~AppSequencer_Linux() override;

    // The platform's splash: its status texts are logged and shown on the main window's status line (the
    // desktop shell's DesktopSplash, driven on the main thread: a caller on another thread waits until it is
    // shown); without a status line they are only logged.
    class IRTSplashScreen : public ARTSplashScreen {
    public:
        IRTSplashScreen(MainQueue mainQueue, DesktopSplash* view)
            : m_mainQueue(std::move(mainQueue)), m_view(view) {}
        bool IsUp() override { return false; }
        void Show() override;
        void Destroy() override;
        void ShowStatusMsg(const QXString<char>& text) override;

    private:
        void onView(std::function<void(DesktopSplash&)> action);

        MainQueue m_mainQueue;
        DesktopSplash* m_view;
    };
    // The status line the splash screens show their texts on (not owned; null: none).
    void setSplashView(DesktopSplash* view) { m_splashView = view; }

    // The soft open-file limit goes up to at least `minimum` (never above the hard limit, which is kept);
    // true when the soft limit is at least `minimum` afterwards.
    static bool raiseOpenFileLimit(unsigned long minimum);
    // The crash handler for SIGBUS, SIGSEGV, SIGILL and SIGFPE, and SIGPIPE ignored.
    static void installSignalHandlers();
    static void restoreSignalHandlers();

    // What the update stage waits with (seconds), and what replaces the process image (execv's form; returns
    // only on failure, with errno set). Tests replace both.
    using Sleeper = std::function<void(unsigned seconds)>;
    using Exec = std::function<int(const char* path, char* const argv[])>;
    void setSleeper(Sleeper sleeper) { m_sleep = std::move(sleeper); }
    void setExec(Exec exec) { m_exec = std::move(exec); }

    // Stage 11: runs the update check, its messages on the splash; true when the process must stop for an
    // update (installed and needing a restart, or required but to be applied by hand: then no relaunch).
    bool getUpdatedVersion(ARTSplashScreen& splash) override;
    // Replaces the process by the running executable's real file (/proc/self/exe), with that path as its only
    // argument; `dir` and `exeName` name it only when the real file cannot be read. Does not return: when the
    // replacement fails the user is told to restart (unless the application does that itself) and the
    // process ends, with status 0 for ENOTSUP, else abnormally.
    [[noreturn]] void reRunOurselves(const QXString<char>& dir, const QXString<char>& exeName) override;

    // The sleep and wake notifications stop first (the application object is about to go), then the base's
    // clean-up.
    int Cleanup() override;
    bool getOverriddenDataDir(QXString<char>& dataDir, QXString<char>& cacheDir) override;
    bool setupSystemConfigChain() override;

protected:
    bool preExecute() override;
    bool onInitialSetup() override;
    // Stage 5: FileMaintenance over the program's folders; always true.
    bool doFileMaintenance() override;
    bool isAlreadyRunning(const QXString<char>& instanceName) override;
    int runAsService() override { return 1; }
    std::unique_ptr<ARTSplashScreen> getSplashScreen() override;
    void initNetwork(ARTSplashScreen* splash, ISequencedApplication* app) override;
    OwnedWindow createWindow(const QXString<char>& title, uint32_t width, uint32_t height) override;
    OwnedVideoCard createVideoCardObj(AWindow* window, bool fullScreen) override;
    OwnedAudioEngine createAudioWavePlayer(AWindow* window, const std::vector<QXString<char>>& apis) override;
    bool loadInitialScene() override;
    // As the base; a login scene that cannot be read gives its cause to the "Error" box.
    bool runInitialScene() override;
    bool isNextStageAsync() override;
    void signalMain() override;
    void waitInMain() override {}

    // The machine's sleep and wake, watched from stage 7 on.
    PowerNotifications& powerNotifications() noexcept { return m_power; }

private:
    MainQueue m_mainQueue;
    PowerNotifications m_power;
    DesktopSplash* m_splashView = nullptr;
    // Held while the program runs: one instance per data folder.
    Platform::FolderLock m_instanceLock;
    // Notes what the move of the earlier folder layout did (m_folderNotes: logged once the log file is open,
    // so that the log in the new place says where its files came from).
    void moveEarlierLayout();
    Sleeper m_sleep;
    Exec m_exec;
};
