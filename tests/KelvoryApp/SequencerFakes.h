// Fakes for the start-up sequencer's tests: a shell that records dialogs and exit requests, an application
// object and a splash that record their calls, and a sequencer whose platform hooks record the thread they
// run on and fail or throw at a chosen stage.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AppFramework/Framework/Runtime/IAppFrameworkConfigurationData.h"
#include "KelvoryApp/AppSequencer.h"
#include "Utils/System/AppShellServices.h"
#include "Utils/Values/IException.h"

namespace sequencerfakes {

// Calls in order, each with the thread that made it; shared by every fake of one test.
class CallLog {
public:
    // Reads the thread id inside the call, so an entry names the thread that ran the hook and not
    // the one that later reads the log. The mutex lets fakes on different threads append to one
    // log.
    void add(const std::string& name) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_calls.emplace_back(name, std::this_thread::get_id());
    }
    // Returns a copy made under the lock, so callers can walk the names while other threads keep
    // adding calls.
    std::vector<std::string> names() const {
        std::lock_guard<std::mutex> hold(m_mutex);
        std::vector<std::string> out;
        for (const auto& call : m_calls)
            out.push_back(call.first);
        return out;
    }
    // Takes its entries from names(), which locks m_mutex itself. Locking here as well would
    // deadlock, because std::mutex is not recursive.
    size_t count(const std::string& name) const {
        size_t n = 0;
        for (const std::string& call : names())
            n += call == name ? 1 : 0;
        return n;
    }
    bool has(const std::string& name) const { return count(name) > 0; }
    // The threads that made the calls of `name`.
    std::set<std::thread::id> threadsOf(const std::string& name) const {
        std::lock_guard<std::mutex> hold(m_mutex);
        std::set<std::thread::id> out;
        for (const auto& call : m_calls)
            if (call.first == name)
                out.insert(call.second);
        return out;
    }
    // The position of the first call of `name`, or -1.
    int indexOf(const std::string& name) const {
        // Searches a snapshot. Entries are only ever appended, so a position found earlier stays
        // right and two results can be compared to check the order of calls. With "Init", "Run",
        // "Init" logged, "Init" gives 0 and "Run" gives 1.
        const std::vector<std::string> all = names();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i] == name)
                return static_cast<int>(i);
        return -1;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, std::thread::id>> m_calls;
};

// A shell whose dialogs are answered with their first button and recorded as "caption|text|type" (also in
// the call log as "box <caption>"); exit requests are counted.
class RecordingShell : public AppShellServices {
public:
    // Keeps a reference, so the log must outlive the shell.
    explicit RecordingShell(CallLog& log) : m_log(log) {}
    const char* launchedDir() const override { return "/opt/orrindal"; }
    const char* exeName() const override { return "orrindal"; }
    // Records the request and returns. The process goes on, so code after an exit request still
    // runs in a test.
    void exitApp() override {
        m_log.add("exitApp");
        ++exits;
    }
    bool setClipboardText(const QXString<char>&) override { return false; }
    bool getClipboardText(QXString<char>&) override { return false; }
    void setMouseLocation(int, int) override {}
    int messageBox(const QXString<char>& caption, const QXString<char>& text, int type, bool) override {
        // Logged before m_mutex is taken, so the shell's lock and the log's lock are never held
        // together here.
        m_log.add("box " + std::string(caption));
        std::lock_guard<std::mutex> hold(m_mutex);
        m_boxes.push_back(std::string(caption) + "|" + std::string(text) + "|" + std::to_string(type));
        // The answer depends on the type alone: type 0 returns 1 and type 4 returns 6.
        return type >= 3 ? 6 : 1;
    }
    std::vector<std::string> boxes() const {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_boxes;
    }
    // Atomic because a test may read the count while another thread calls exitApp.
    std::atomic<int> exits{0};

private:
    CallLog& m_log;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_boxes;
};

// Windows and video cards are opaque to the sequencer: the fakes make plain tokens and log their deletion.
struct ObjectToken {
    std::string kind;
};

// The pointer is an ObjectToken in disguise: it may be passed on and compared, but not used as a
// window. The deleter casts it back before deleting, so the right destructor runs. It also holds
// the log by reference, so the log must outlive the window.
inline OwnedWindow makeFakeWindow(CallLog& log) {
    return OwnedWindow(reinterpret_cast<AWindow*>(new ObjectToken{"window"}), [&log](AWindow* window) {
        log.add("delete window");
        delete reinterpret_cast<ObjectToken*>(window);
    });
}

// Follows the same scheme as makeFakeWindow: an opaque token whose deleter restores the real type
// and needs the log to be alive still.
inline OwnedVideoCard makeFakeVideoCard(CallLog& log) {
    return OwnedVideoCard(reinterpret_cast<AVideoCard*>(new ObjectToken{"card"}), [&log](AVideoCard* card) {
        log.add("delete video card");
        delete reinterpret_cast<ObjectToken*>(card);
    });
}

// Hands out null buffers and refuses to record, so it suits only code that passes the engine
// along. Its one log entry comes from the destructor, which shows when the owner let it go.
class SilentAudioEngine : public QXAudio::IAudioEngine {
public:
    explicit SilentAudioEngine(CallLog& log) : m_log(log) {}
    ~SilentAudioEngine() override { m_log.add("delete audio engine"); }
    QXAudio::RefCountedPtr<QXAudio::IDataIOBuffer> CreateAudioDataBuffer(QXAudio::DataSourceLocation,
                                                                         unsigned) override {
        return nullptr;
    }
    QXAudio::RefCountedPtr<QXAudio::IDataIOBuffer>
    CreateAudioDataBuffer(const QXAudio::RefCountedPtr<QXAudio::IAudioDataSource>&,
                          QXAudio::DataSourceLocation, unsigned) override {
        return nullptr;
    }
    QXAudio::AudioBGServices* GetBGServices() override { return nullptr; }
    int GetMaxFramesPerBufferRequest() override { return 512; }
    bool startRecording(QXAudio::RefCountedPtr<QXAudio::IAudioDataSource_InputDevce>) override {
        return false;
    }
    void stopRecording(QXAudio::RefCountedPtr<QXAudio::IAudioDataSource_InputDevce>) override {}

private:
    CallLog& m_log;
};

// What the fakes are told to do wrong: the hook of `failStage` reports failure; the hook of `throwStage`
// throws (an IException, or an int when `throwUnknown` is set).
struct Faults {
    // The default -1 matches no stage, as the hooks here use numbers from 2 to 18. A failure shows
    // only where the hook's result is used: stages 9, 10, 11 and 18 ignore failStage and react to
    // throwStage alone.
    int failStage = -1;
    int throwStage = -1;
    bool throwUnknown = false;
    bool failTerminate = false; // Terminate throws
    bool runAsServiceResult = false;
    int serviceResult = 1;
    // Becomes the result of getUpdatedVersion, which does not look at failStage.
    bool updateStops = false;
    // Makes createWindow return an empty window, the way to fail that step without an exception.
    bool noWindow = false;
    bool hasComposeCanvas = false;

    void maybeThrow(int stage) const {
        if (stage != throwStage)
            return;
        // An int is not an IException, so a handler for IException misses it and only a catch for
        // int or for everything stops it.
        if (throwUnknown)
            throw 42;
        throw IException(IException::kGeneral, "hook failed");
    }
};

class RecordingApp : public ISequencedApplication {
public:
    // Faults are held by reference, so a test can change them after the application is made and
    // later calls obey the new values.
    RecordingApp(CallLog& log, Faults& faults, QX::ConfigChain* chain, const QXString<char>& dataDir)
        : m_log(log), m_faults(faults), m_configuration(chain, dataDir, nullptr) {
        m_log.add("app made");
    }
    // The body runs before the members are destroyed, and they go in reverse order of declaration.
    // An application that owns all three logs "app deleted", "delete audio engine", "delete video
    // card", "delete window".
    ~RecordingApp() override { m_log.add("app deleted"); }

    IAppFrameworkConfigurationData& configurationData() override { return m_configuration; }
    void SetupLogging() override { m_log.add("SetupLogging"); }
    std::vector<QXString<char>> GetAudioAPIs() override { return {"SDL", "Null"}; }
    bool Init(AppInit_t* init, AWindow* window, OwnedVideoCard card, OwnedAudioEngine audio) override {
        m_log.add("Init");
        m_initWindow = window;
        m_initWidth = init->width;
        // Throwing or failing comes before the moves below, so the card and audio engine still
        // belong to the parameters and are destroyed with them. Their deletion entries then appear
        // although the application lives on.
        m_faults.maybeThrow(14);
        if (m_faults.failStage == 14)
            return false;
        m_card = std::move(card);
        m_audio = std::move(audio);
        return true;
    }
    void RegisterTools() override { m_log.add("RegisterTools"); }
    void PauseRuntime(bool showPauseDialog) override {
        m_log.add(showPauseDialog ? "PauseRuntime with dialog" : "PauseRuntime");
    }
    // Takes ownership, and a window held before is deleted by the assignment. HasWindow follows
    // this member, not the pointer that Init was given.
    void SetWindow(OwnedWindow window) override {
        m_log.add("SetWindow");
        m_window = std::move(window);
    }
    bool HasWindow() const override { return m_window != nullptr; }
    void ConnectWindowEvents() override { m_log.add("ConnectWindowEvents"); }
    void DisconnectWindowEvents() override { m_log.add("DisconnectWindowEvents"); }
    bool HasComposeCanvas() const override { return m_faults.hasComposeCanvas; }
    void ChangeToFullscreenOrWindow(bool fullScreen, uint32_t width, uint32_t height,
                                    uint32_t format) override {
        // The flag is written as a number: true, 800, 600 and 32 give "ChangeToFullscreenOrWindow
        // 1 800x600 32".
        m_log.add("ChangeToFullscreenOrWindow " + std::to_string(fullScreen) + " " + std::to_string(width) +
                  "x" + std::to_string(height) + " " + std::to_string(format));
    }
    void ChangeToNoDisplayMode(uint32_t width, uint32_t height, uint32_t) override {
        m_log.add("ChangeToNoDisplayMode " + std::to_string(width) + "x" + std::to_string(height));
    }
    void ClearDisplay() override { m_log.add("ClearDisplay"); }
    bool ShowLoginScreen(bool, bool) override {
        m_log.add("ShowLoginScreen");
        m_faults.maybeThrow(17);
        return m_faults.failStage != 17;
    }
    // Returns at once instead of looping, so a test passes straight on to whatever follows the
    // run.
    void Run() override {
        m_log.add("Run");
        m_faults.maybeThrow(18);
    }
    void Terminate() override {
        // Logged before the throw, so the attempt is on record even when Terminate fails.
        m_log.add("Terminate");
        if (m_faults.failTerminate)
            throw IException(IException::kGeneral, "terminate failed");
    }

    // Does not own the window. It may outlive the token, so use it for comparison only.
    AWindow* m_initWindow = nullptr;
    uint32_t m_initWidth = 0;

private:
    CallLog& m_log;
    Faults& m_faults;
    IAppFrameworkConfigurationData m_configuration;
    // The order of these three members sets the order of their deletion entries in the log;
    // reordering them changes what tests see.
    OwnedWindow m_window;
    OwnedVideoCard m_card;
    OwnedAudioEngine m_audio;
};

class RecordingSplash : public ARTSplashScreen {
public:
    explicit RecordingSplash(CallLog& log) : m_log(log) {}
    ~RecordingSplash() override { m_log.add("splash deleted"); }
    bool IsUp() override { return true; }
    void Show() override { m_log.add("splash Show"); }
    void Destroy() override { m_log.add("splash Destroy"); }
    void ShowStatusMsg(const QXString<char>& text) override { m_log.add("status " + std::string(text)); }

private:
    CallLog& m_log;
};

// A sequencer whose hooks record their calls and threads and obey `faults`. The directory and configuration
// steps record and then do the real work (the tests point the default directories at a temporary folder).
class RecordingSequencer : public AppSequencer {
public:
    // Without argv the program's own one-entry list is used, so argc must then stay 1. The log and
    // faults are bound after the base constructor has finished, so no hook may run from that
    // constructor.
    RecordingSequencer(CallLog& log, Faults& faults, int argc = 1, const char* const* argv = nullptr)
        : AppSequencer(7, argc, argv != nullptr ? argv : sm_program), m_log(log), m_faults(faults) {}

    // One step of the stage machine.
    void step() { runNextStage(); }
    void setNoRelaunch(bool value) { m_noRelaunch = value; }
    // The cast is valid because createApplication makes a RecordingApp; a subclass that makes
    // another type must not use this.
    RecordingApp* app() const { return static_cast<RecordingApp*>(application()); }

    bool setupSystemConfigChain() override { return hook("setupSystemConfigChain", 3); }
    bool setupDataDir(QXString<char>& dataDir, QXString<char>& cacheDir) override {
        // When the hook fails, the && skips the real work: failStage 4 returns false and leaves
        // both directories as they were passed in.
        return hook("setupDataDir", 4) && AppSequencer::setupDataDir(dataDir, cacheDir);
    }
    bool setupConfigChain(const QXString<char>& dir, const QXString<char>& fileName) override {
        return hook("setupConfigChain", 6) && AppSequencer::setupConfigChain(dir, fileName);
    }

protected:
    // Logs first, so a step that throws or fails is still recorded. The throw is tested before the
    // failure and wins if both name the same stage. With failStage 5, doFileMaintenance returns
    // false and the other stages still report success.
    bool hook(const char* name, int stage) {
        m_log.add(name);
        m_faults.maybeThrow(stage);
        return m_faults.failStage != stage;
    }
    bool preExecute() override { return hook("preExecute", 2); }
    bool doFileMaintenance() override { return hook("doFileMaintenance", 5); }
    bool onInitialSetup() override { return hook("onInitialSetup", 7); }
    // Inverted, because here true is the bad outcome: failStage 8 makes hook return false, which
    // reports another running instance.
    bool isAlreadyRunning(const QXString<char>&) override { return !hook("isAlreadyRunning", 8); }
    std::unique_ptr<ISequencedApplication> createApplication(const QXString<char>& dataDir) override {
        m_appDataDir = std::string(dataDir);
        // The application's configuration gets a pointer to the sequencer's own chain, not to a
        // separate one.
        return std::make_unique<RecordingApp>(m_log, m_faults, &m_configChain, dataDir);
    }
    int runAsService() override {
        m_log.add("runAsService");
        return m_faults.serviceResult;
    }
    std::unique_ptr<ARTSplashScreen> getSplashScreen() override {
        m_log.add("getSplashScreen");
        return std::make_unique<RecordingSplash>(m_log);
    }
    void initNetwork(ARTSplashScreen* splash, ISequencedApplication* app) override {
        hook("initNetwork", 9);
        // Compares with the sequencer's own members, so it is true only if the hook got those very
        // objects and the application already exists.
        m_networkGotSplashAndApp = splash == m_splash.get() && app == m_app.get() && app != nullptr;
    }
    OwnedWindow createWindow(const QXString<char>& title, uint32_t width, uint32_t height) override {
        hook("createWindow", 10);
        // Set after the hook, so it stays empty if the hook throws. A title "Desk" at 640 by 480
        // gives "Desk 640x480".
        m_windowRequest = std::string(title) + " " + std::to_string(width) + "x" + std::to_string(height);
        return m_faults.noWindow ? OwnedWindow() : makeFakeWindow(m_log);
    }
    bool getUpdatedVersion(ARTSplashScreen&) override {
        hook("getUpdatedVersion", 11);
        return m_faults.updateStops;
    }
    void reRunOurselves(const QXString<char>& dir, const QXString<char>& exe) override {
        // Only the request is recorded; no second process starts.
        m_log.add("reRunOurselves " + std::string(dir) + " " + std::string(exe));
    }
    OwnedVideoCard createVideoCardObj(AWindow*, bool) override {
        return hook("createVideoCardObj", 12) ? makeFakeVideoCard(m_log) : OwnedVideoCard();
    }
    OwnedAudioEngine createAudioWavePlayer(AWindow*, const std::vector<QXString<char>>& apis) override {
        // Stored before the hook, so the count can be read even when stage 13 fails or throws.
        m_audioApis = apis.size();
        return hook("createAudioWavePlayer", 13) ? std::make_unique<SilentAudioEngine>(m_log) : nullptr;
    }
    bool loadInitialScene() override { return hook("loadInitialScene", 16); }
    // The real exit handlers would free the interning table that the test process still needs.
    void runExitHandlers() override { m_log.add("runExitHandlers"); }
    void clearSearchPaths() override { m_log.add("clearSearchPaths"); }

public:
    bool m_networkGotSplashAndApp = false;
    std::string m_windowRequest;
    size_t m_audioApis = 0;
    std::string m_appDataDir;

protected:
    CallLog& m_log;
    Faults& m_faults;
    // Ends with a null pointer as main's argv does, and is static so that it outlasts any
    // sequencer that keeps the pointer.
    static inline const char* const sm_program[] = {"orrindal", nullptr};
};

// A recording sequencer that keeps its own log and faults, for tests of single operations.
struct SequencerRecords {
    CallLog log;
    Faults faults;
};

// The records must stay the first base. Bases are built in the order listed and destroyed in
// reverse, so the log and faults exist before RecordingSequencer binds to them and remain until
// its teardown has made its last entries.
class PlainSequencer : private SequencerRecords, public RecordingSequencer {
public:
    PlainSequencer(int argc, const char* const* argv) : RecordingSequencer(log, faults, argc, argv) {}
};

} // namespace sequencerfakes
