#include "KelvoryApp/AppSequencer_Linux.h"

#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <errno.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "AppFramework/Communication/Api/AppUpdateCheck.h"
#include "AppFramework/Communication/INetwork.h"
#include "AppFramework/Framework/Runtime/IAppFrameworkConfigurationData.h"
#include "AppFramework/GRAPHICS/Linux/IWindow_Linux.h"
#include "AppFramework/GRAPHICS/Video/IVideoMgr_SDL.h"
#include "AudioEngineMix/Source/core/AudioDriverRegistry.h"
#include "AudioEngineMix/Source/core/QXAudioEngine.h"
#include "KelvoryApp/DefaultsFile.h"
#include "KelvoryApp/DesktopShell.h"
#include "KelvoryApp/DesktopSplash.h"
#include "KelvoryApp/FileMaintenance.h"
#include "KelvoryApp/FolderMigration.h"
#include "KelvoryApp/Kelvory.h"
#include "KelvoryApp/OpenURL.h"
#include "Net/Transport/NetApp.h"
#include "Platform/AppDirectories.h"
#include "Platform/FileBytes.h"
#include "Platform/GLWindow.h"
#include "Platform/PngImage.h"
#include "Platform/ShellEvents.h"
#include "Utils/Config/ReadOnlyConfigFile.h"
#include "Utils/Config/SystemPreferencesConfigFile.h"
#include "Utils/Files/IFile.h"
#include "Utils/Files/IPath.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Log/ILogMgr.h"
#include "Utils/System/OS.h"
#include "Utils/Text/StringConversion.h"
#include "Utils/Threads/Thread.h"

namespace {

const int kCrashSignals[] = {SIGBUS, SIGSEGV, SIGILL, SIGFPE};

// Writes the whole text with write(2) (async-signal-safe).
void writeAll(const char* text, size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

void writeText(const char* text) {
    writeAll(text, strlen(text));
}

void writeNumber(unsigned long long value, unsigned base) {
    char digits[32];
    int at = 32;
    do {
        digits[--at] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0 && at > 0);
    writeAll(digits + at, size_t(32 - at));
}

// The crash handler: only async-signal-safe calls (write, backtrace_symbols_fd, sigaction, raise). The line
// "Caught signal <name> in thread: <id>" and the stack go to standard error; then the default action is put
// back and the signal raised again, so that the process ends by that signal (and dumps core where allowed).
void AppSequencerSignalHandler(int signal) {
    writeText("Caught signal ");
    const char* name = sigdescr_np(signal);
    if (name != nullptr) {
        writeText(name);
    } else {
        writeText("{unknown name} #");
        writeNumber(unsigned(signal), 10);
    }
    writeText(" in thread: ");
    writeNumber(static_cast<unsigned long long>(pthread_self()), 16);
    writeText("\n");
    void* frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

bool keyText(QX::ConfigChain& chain, const char* key, QXString<char>& out) {
    const IVariant value = chain.findValue("AppConfig", key, IVariant(), false);
    if (value.isNull())
        return false;
    out = value.toString();
    return true;
}

} // namespace

void AppSequencer_Linux::installSignalHandlers() {
    // backtrace loads its unwinder on first use, which is not safe inside a handler: do it now.
    void* frames[4];
    backtrace(frames, 4);
    struct sigaction action {};
    action.sa_handler = AppSequencerSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kCrashSignals)
        sigaction(signal, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

void AppSequencer_Linux::restoreSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kCrashSignals)
        sigaction(signal, &action, nullptr);
    sigaction(SIGPIPE, &action, nullptr);
}

bool AppSequencer_Linux::raiseOpenFileLimit(unsigned long minimum) {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < minimum) {
        // Only the soft limit moves, and never past the hard one: lowering the hard limit could not be
        // undone.
        limit.rlim_cur =
            limit.rlim_max == RLIM_INFINITY ? minimum : std::min<rlim_t>(minimum, limit.rlim_max);
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return false;
    }
    return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= minimum;
}

AppSequencer_Linux::AppSequencer_Linux(uint64_t appHandle, int argc, const char* const* argv,
                                       MainQueue mainQueue)
    : AppSequencer(appHandle, argc, argv, "i:s:u:p:r:d:a:l"), m_mainQueue(std::move(mainQueue)) {
    installSignalHandlers();
}

AppSequencer_Linux::~AppSequencer_Linux() {
    m_power.unregisterForPowerNotifications();
    // A start-up that stopped before the network stage still says what was moved.
    logFolderNotes();
    restoreSignalHandlers();
}

void AppSequencer_Linux::IRTSplashScreen::onView(std::function<void(DesktopSplash&)> action) {
    if (m_view == nullptr || !m_mainQueue)
        return;
    DesktopSplash* view = m_view;
    m_mainQueue([view, action = std::move(action)] { action(*view); }, true);
}

void AppSequencer_Linux::IRTSplashScreen::Show() {
    onView([](DesktopSplash& view) { view.Show(); });
}

void AppSequencer_Linux::IRTSplashScreen::Destroy() {
    onView([](DesktopSplash& view) { view.Hide(); });
}

void AppSequencer_Linux::IRTSplashScreen::ShowStatusMsg(const QXString<char>& text) {
    QX_LOG(AppLog::kInfo, "RT", "IRTSplashScreen", "ShowStatusMsg", text);
    // The system's narrow text is Windows-1252; the window's text is drawn from UTF-8.
    QXString<wchar_t> wide;
    WidenString(wide, text);
    const std::string utf8(StringConversion::WideToStr(wide, 65001));
    onView([utf8](DesktopSplash& view) { view.SetText(utf8); });
}

int AppSequencer_Linux::Cleanup() {
    m_power.unregisterForPowerNotifications();
    return AppSequencer::Cleanup();
}

bool AppSequencer_Linux::preExecute() {
    // The process's file-creation mask is left as the user set it: clearing it would make every file this
    // program creates writable by everybody on the machine.
    return true;
}

bool AppSequencer_Linux::getOverriddenDataDir(QXString<char>& dataDir, QXString<char>& cacheDir) {
    bool any = false;
    QXString<char> value;
    if (keyText(m_configChain, "DataDir", value)) {
        dataDir = value;
        any = true;
    }
    if (keyText(m_configChain, "CacheDir", value)) {
        cacheDir = value;
        any = true;
    }
    if (keyText(m_configChain, "AddSubDir", value)) {
        dataDir = IPath::combine(dataDir, value);
        cacheDir = IPath::combine(cacheDir, value);
        any = true;
    }
    return any;
}

bool AppSequencer_Linux::setupSystemConfigChain() {
    m_configChain.insertConfig(new QX::SystemPreferencesConfigFile(false, false), true,
                               QX::ConfigChain::ROLE_SYSTEM);
    QXString<char> resources;
    OS_GetAppResourceDir(resources);
    const QXString<char> defaults = IPath::combine(resources, "defaults.ini");
    if (IFile::exists(defaults)) {
        // A damaged file stops start-up here, named with what is wrong, rather than later as scenes that
        // cannot be found.
        const std::string problem = DefaultsFile::problem(std::string(defaults));
        if (!problem.empty()) {
            m_errorCause = "The program's defaults file " + std::string(defaults) +
                           " cannot be used: " + problem + ".\nReinstall the program.";
            return false;
        }
        m_configChain.appendConfig(new ReadOnlyConfigFile(defaults), true, QX::ConfigChain::ROLE_SYSTEM);
    } else
        OS_AddStartupProblem(("The program's defaults file " + std::string(defaults) +
                              " is missing: its stores and login scene are unknown. Reinstall the program.")
                                 .c_str());
    return true;
}

bool AppSequencer_Linux::onInitialSetup() {
    if (!raiseOpenFileLimit(512))
        QX_LOG(AppLog::kWarning, "RT", "AppSequencer_Linux", "onInitialSetup",
               "The open-file limit stays below 512");
    // The application object exists from the next stage on: announcements before it are logged only. Its
    // notifications run on the main thread, as the rest of its window callbacks do.
    m_power.registerForPowerNotifications(
        [this](std::function<void()> task) { m_mainQueue(std::move(task), false); },
        [this](IWindowCallback::OnPowerNotification_t notification) {
            if (auto* app = dynamic_cast<KelvoryApplication*>(application()))
                app->app().onPowerNotification(notification);
        },
        [](const std::string& session) {
            // The user logged out: nobody is at the window any more.
            if (DesktopShell* shell = DesktopShell::Instance())
                shell->requestEnd("the desktop session " + session + " ended (the login manager removed it)",
                                  true);
        });
    return true;
}

// The earlier layout kept everything in the cache folder, which cache cleaners may empty: the default
// folders take over what it holds, once. A data folder chosen in the settings is left as it is.
void AppSequencer_Linux::moveEarlierLayout() {
    QXString<char> data, config, log, cache;
    OS_GetSystemAppDataDir(data);
    OS_GetSystemAppConfigDir(config);
    OS_GetSystemAppLogDir(log);
    OS_GetSystemAppCacheDir(cache);
    if (std::string(data) != Platform::userDataDirectory("orrindal") || cache == data || cache == config ||
        cache == log)
        return;
    const FolderMigration::Result result =
        FolderMigration::run({std::string(cache), std::string(config), std::string(log), std::string(data)});
    if (result.busy)
        m_folderNotes.emplace_back(AppLog::kWarning, "Another program uses the folder " + std::string(cache) +
                                                         ": its settings, logs and learner data move at a "
                                                         "later start");
    if (!result.moved.empty())
        m_folderNotes.emplace_back(AppLog::kNote,
                                   "Moved the files of the earlier folder layout from " + std::string(cache) +
                                       " (configuration to " + std::string(config) + ", logs to " +
                                       std::string(log) + ", learner data to " + std::string(data) +
                                       "): " + std::to_string(result.moved.size()) + " entries");
    for (const std::string& kept : result.kept)
        m_folderNotes.emplace_back(AppLog::kWarning, "Left in the earlier folder layout, not moved: " + kept);
}

bool AppSequencer_Linux::doFileMaintenance() {
    moveEarlierLayout();
    return FileMaintenance::run(FileMaintenance::current());
}

bool AppSequencer_Linux::isAlreadyRunning(const QXString<char>&) {
    // One instance per data folder: a second one would write into the first one's live log and settings.
    QXString<char> dataDir;
    OS_GetSystemAppDataDir(dataDir);
    pid_t holder = 0;
    std::string error;
    switch (m_instanceLock.lock(std::string(dataDir), "orrindal.lock", holder, error)) {
    case Platform::FolderLock::kHeldByAnother:
        m_errorCause = "Orrindal is already running with the data folder " + std::string(dataDir) +
                       (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string()) +
                       ".\nOnly one Orrindal at a time can use a data folder: use the one that runs.";
        return true;
    case Platform::FolderLock::kFailed:
        QX_LOG(AppLog::kWarning, "RT", "AppSequencer_Linux", "isAlreadyRunning",
               "No instance lock (" << error.c_str() << "): a second instance would not be refused");
        break;
    case Platform::FolderLock::kTakenOver:
        QX_LOG(AppLog::kWarning, "RT", "AppSequencer_Linux", "isAlreadyRunning",
               "The instance lock of "
                   << dataDir << " was still held for process " << holder
                   << ", which has ended (a process it started kept the lock): taken over");
        break;
    case Platform::FolderLock::kLocked:
        if (holder > 0)
            QX_LOG(AppLog::kNote, "RT", "AppSequencer_Linux", "isAlreadyRunning",
                   "The last instance on " << dataDir << " (process " << holder
                                           << ") ended without letting go of its lock (a crash or a kill)");
        break;
    }
    // A second launch with a URL hands it over before it gets here (see URLHandOver), so this instance is the
    // one.
    OS_TryOpenURLOnStart(*this);
    return false;
}

std::unique_ptr<ARTSplashScreen> AppSequencer_Linux::getSplashScreen() {
    return std::make_unique<IRTSplashScreen>(m_mainQueue, m_splashView);
}

void AppSequencer_Linux::initNetwork(ARTSplashScreen*, ISequencedApplication* app) {
    auto* application = dynamic_cast<KelvoryApplication*>(app);
    if (application == nullptr) {
        // An application object without the framework (the sequencer's null one) has no network to start;
        // every asset then comes from the loose stores of the search path.
        NetApp::sm_usePackFiles.store(false);
        QX_LOG(AppLog::kNote, "RT", "AppSequencer_Linux", "initNetwork",
               "No application framework: the network stage is skipped and pack files are off");
        logFolderNotes();
        return;
    }
    // Offline is no failure: an unreachable name server is logged, the last one is kept and start-up goes on.
    auto network = std::make_unique<INetwork>();
    network->Init(&application->app());
    application->app().SetNetwork(std::move(network));
    // The log file is open now.
    logFolderNotes();
}

// The program's icon ("orrindal.png" beside it) on its window; a missing or unreadable icon is logged and the
// window keeps the desktop's default.
static void setWindowIcon(IWindow_Linux& window) {
    QXString<char> resources;
    OS_GetAppResourceDir(resources);
    const std::string path = std::string(IPath::combine(resources, "orrindal.png"));
    std::string error;
    std::unique_ptr<Platform::PngImage> icon;
    std::string bytes;
    int failure = 0;
    if (!Platform::ReadFileBytes(path, bytes, &failure))
        error = std::string("cannot be read: ") + std::strerror(failure);
    else
        icon = Platform::PngImage::Decode(bytes, error);
    if (!icon || !window.GetGLWindow() ||
        !window.GetGLWindow()->SetIcon(icon->Pixels(), icon->Width(), icon->Height()))
        QX_LOG(AppLog::kWarning, "RT", "AppSequencer_Linux", "createWindow",
               "The window has no icon: " << path.c_str() << " "
                                          << (error.empty() ? "was refused" : error.c_str()));
}

OwnedWindow AppSequencer_Linux::createWindow(const QXString<char>&, uint32_t width, uint32_t height) {
    IWindow_Linux* made = nullptr;
    // SDL windows belong to the main thread.
    m_mainQueue(
        [&made, width, height, this] {
            auto window = std::make_unique<IWindow_Linux>();
            if (auto* app = dynamic_cast<KelvoryApplication*>(application()))
                window->SetNotifier(&app->app());
            if (window->Create("Orrindal", int(width), int(height))) {
                setWindowIcon(*window);
                made = window.release();
            }
        },
        true);
    return OwnedWindow(made,
                       [queue = m_mainQueue](AWindow* window) { queue([window] { delete window; }, true); });
}

bool AppSequencer_Linux::getUpdatedVersion(ARTSplashScreen& splash) {
    QX::ConfigChain* config = &m_configChain;
    if (ISequencedApplication* app = application())
        config = app->configurationData().getConfigFile();
    std::unique_ptr<AppUpdateCheck> update = AppUpdateCheck::create(config);
    update->Start();
    // The wait answers every second with the latest text: each text is shown (and logged) once.
    QXString<char> message, shown;
    bool running = true;
    while (running) {
        running = update->Wait(1, message);
        if (message != shown) {
            splash.ShowStatusMsg(message);
            shown = message;
        }
    }
    auto pause = [this] {
        if (m_sleep)
            m_sleep(5);
        else
            QX::Thread::sleep(5);
    };
    switch (update->getState()) {
    case AppUpdateCheck::kError:
        pause();
        return false;
    case AppUpdateCheck::kManual:
        switch (update->getDefaultAction()) {
        case 1:
            splash.ShowStatusMsg(
                "An update is available, but must be manually applied. It is not yet required, "
                "so continuing to run.");
            pause();
            return false;
        case 3:
            splash.ShowStatusMsg(
                "An optional update is available, but must be manually applied. Continuing to "
                "run...");
            pause();
            return false;
        case 2:
        case 4:
            splash.ShowStatusMsg("A required update is available, but must be manually applied. Exiting...");
            pause();
            m_noRelaunch = true;
            return true;
        default:
            return false;
        }
    case AppUpdateCheck::kComplete: {
        QX_LOG(AppLog::kDebug, "RT", "", "WinMain", "IAppUpdate is complete. Running updater.");
        const bool restart = update->getManifestCompareResult() >= 3;
        if (!restart)
            return false;
        splash.ShowStatusMsg("Shutting down peer network");
        update->StopPeering(true);
        return true;
    }
    default:
        return false;
    }
}

void AppSequencer_Linux::reRunOurselves(const QXString<char>& dir, const QXString<char>& exeName) {
    OS_OutputDebugString("Preparing to attempt restart of Orrindal!");
    // The real executable where it stood at start, never a path the command line claimed (argv[0] may name
    // anything): an update that replaced the program file put the new one there and moved the running one
    // into its backup folder, where /proc/self/exe names it now.
    const std::string real = Platform::executablePath();
    const std::string path = !real.empty() ? real : std::string(IPath::combine(dir, exeName));
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    if (m_exec)
        m_exec(path.c_str(), argv);
    else {
        // The new program starts from the user's environment and makes its own settings again.
        std::vector<char*> environment = Platform::EnvironmentForChildren();
        ::execve(path.c_str(), argv, environment.data());
    }
    const int error = errno;
    if (error != ENOTSUP)
        OS_OutputDebugString(strerror(error));
    if (!ISequencedApplication::g_reRun.load())
        OS_MessageBox("Note!", "Orrindal has been updated.\nPlease restart Orrindal.", 0);
    if (error == ENOTSUP)
        std::exit(0);
    std::abort();
}

OwnedVideoCard AppSequencer_Linux::createVideoCardObj(AWindow* window, bool) {
    IVideoMgr_SDL manager(window);
    AVideoCard* card = manager.GetPrimary();
    return OwnedVideoCard(card, [](AVideoCard* made) { delete made; });
}

OwnedAudioEngine AppSequencer_Linux::createAudioWavePlayer(AWindow*, const std::vector<QXString<char>>&) {
    QXAudio::RefCountedPtr<QXAudio::IAudioBackend> backend;
    try {
        QXAudio::AudioDriverRegistry registry;
        auto engine = std::make_unique<QXAudio::QXAudioEngine>();
        QXAudio::AudioEngineConfiguration config;
        config.numOutputBuses = 20;
        config.outputFormat = QXAudio::AudioFormat{48000, 4, 2, true, true};
        config.inputFormat = QXAudio::AudioFormat{16000, 4, 1, true, false};
        config.streamBufferMSecs = 1500;
        config.bufferIOSizeSecs = 0.005f;
        backend = registry.CreateAudioDriver("Apple CoreAudio OSX");
        if (!engine->Initialize(backend, config))
            throw std::runtime_error("Audio Engine failed to initialize");
        engine->Start();
        return engine;
    } catch (...) {
        // The device layer's own reason (the sound server that is not running, the driver that is not
        // there) is what the user can act on: it goes to the log and under the boxes' text.
        const QXString<char> reason = backend ? backend->FailureReason() : QXString<char>();
        const char* driver = std::getenv("SDL_AUDIODRIVER");
        m_errorCause =
            "The audio device cannot be opened" +
            (driver != nullptr ? " (SDL_AUDIODRIVER=" + std::string(driver) + ")" : std::string()) +
            (reason.empty() ? std::string(".") : ": " + std::string(reason)) +
            (reason.empty() || reason.back() == '.' ? "" : ".");
        QX_LOG(AppLog::kError, "RT", "AppSequencer_Linux", "createAudioWavePlayer",
               "Audio Engine initialization failed! " << m_errorCause.c_str());
        return nullptr;
    }
}

bool AppSequencer_Linux::loadInitialScene() {
    auto* app = dynamic_cast<KelvoryApplication*>(application());
    if (app == nullptr || app->app().FindLoginScene())
        return true;
    // A scene no store holds was told in its own box; a name that is no scene's name is told here.
    IAppFrameworkConfigurationData& config = app->app().GetConfigData();
    m_errorCause = "The login scene name \"" + std::string(config.LoginScene()) +
                   "\" is not of the form project.scene (for example Main.OrrindalLogin). It comes from " +
                   std::string(config.LoginSceneSource()) + ".";
    return false;
}

bool AppSequencer_Linux::runInitialScene() {
    if (AppSequencer::runInitialScene())
        return true;
    if (auto* app = dynamic_cast<KelvoryApplication*>(application()))
        m_errorCause = app->app().LoginSceneFailure();
    return false;
}

bool AppSequencer_Linux::isNextStageAsync() {
    return currentStage() != kStageDisplaySetup;
}

void AppSequencer_Linux::signalMain() {
    m_mainQueue([this] { ExecuteStagedFromMainThread(); }, false);
}
