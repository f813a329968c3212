// One frame of the program, in-process: the application framework brought up as the program brings it up
// (the graphics system over the SDL video card of a 1280 x 800 GL window on llvmpipe under a private Xvfb,
// the runtime with its script machine and asset stores, the audio engine on SDL's dummy driver), the course
// "Bench" built by the course builder of this tree (FrameScene.h: about 300 nodes, its script compiled by
// javac and the class converter), its scene run as the desktop, then the shell's frame
// (IAppFramework::RunGameLoopOnce) timed:
//   BM_FrameTimelineRunning  the timeline moving 50 nodes, the speech playing, one pointer move per frame
//   over
//                            the pad handed to the scene's script;
//   BM_FrameNothingChanges   the timeline paused, the speech stopped, no input.
// CPU time is the process's (every thread: llvmpipe's rasteriser threads and the audio thread too). The
// global allocation functions are replaced to count the allocations of the frame's thread inside the frame
// (and of the other threads meanwhile); the runtime's frame-phase observer splits the frame into update,
// input and scripts, draw and present. The report prints both against their targets: CPU per frame under
// 4 ms with the timeline running and under 1 ms when nothing changes, and no allocation in the steady frames
// measured (at least 10,000 of them: the scene has run for two seconds before, its shaders compiled and its
// script machine sized for its frames).
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "AllocationCount.h"
#include "AppFramework/Framework/App/IAppFramework.h"
#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "AppFramework/Framework/Timelines/ITimeline2.h"
#include "AppFramework/Framework/Visuals/AVisualRect.h"
#include "AppFramework/GRAPHICS/Linux/IWindow_Linux.h"
#include "AppFramework/GRAPHICS/Linux/OpenGLView.h"
#include "AppFramework/GRAPHICS/Video/IVideoMgr_SDL.h"
#include "AppFramework/UI/ListBox/UIListBox.h"
#include "AudioEngineMix/Source/core/AudioDriverRegistry.h"
#include "AudioEngineMix/Source/core/QXAudioEngine.h"
#include "FrameScene.h"
#include "Interp/Machine/ScriptMachine.h"
#include "KelvoryApp/Kelvory.h"
#include "Net/Transport/NetApp.h"
#include "NetClient/IAdmin.h"
#include "Platform/GLWindow.h"
#include "Platform/ShellEvents.h"
#include "Support/BenchRatios.h"
#include "Support/BenchScratch.h"
#include "TestSupport/ProgramHome.h"
#include "Utils/Config/ConfigChain.h"
#include "Utils/Config/MemoryConfigFile.h"
#include "Utils/Text/UniqueString.h"

extern char** environ;

namespace framebench {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kTimelineTargetMs = 4.0;
// Frames with the timeline running that the allocation target is judged on.
constexpr int64_t kSteadyFrames = 10000;
constexpr double kIdleTargetMs = 1.0;

// ---- The frame's phases ----
// The runtime tells the observer each phase as it begins and kPhaseNone at the frame's end; the time (wall
// clock and the process's CPU) from one call to the next goes to the phase that began.
struct PhaseTimes {
    std::array<double, 16> wallNs{};
    std::array<double, 16> cpuNs{};
    std::array<uint64_t, 16> allocations{};
    uint64_t otherAllocations = 0;
    uint64_t frames = 0;
};

bool g_timing = false;
PhaseTimes g_times;
int64_t g_lastWall = 0;
int64_t g_lastCpu = 0;

int64_t nowNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void onPhase(int32_t phase) {
    if (!g_timing) {
        g_phase = phase;
        return;
    }
    const int64_t wall = nowNs(CLOCK_MONOTONIC);
    const int64_t cpu = nowNs(CLOCK_PROCESS_CPUTIME_ID);
    // kPhaseReadyList opens the frame: nothing before it is the frame's.
    if (phase != IRuntime::kPhaseReadyList) {
        g_times.wallNs[size_t(g_phase) & 15] += double(wall - g_lastWall);
        g_times.cpuNs[size_t(g_phase) & 15] += double(cpu - g_lastCpu);
    }
    if (phase == IRuntime::kPhaseNone)
        ++g_times.frames;
    g_phase = phase;
    g_lastWall = wall;
    g_lastCpu = cpu;
}

// ---- A private X server ----
class XServer {
public:
    XServer() {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                              "1280x1024x24", "-nolisten",  "tcp",      nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        char c = 0;
        while (rc == 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (rc != 0 || number.empty()) {
            stop();
            return;
        }
        m_display = ":" + number;
    }
    ~XServer() { stop(); }
    bool ok() const { return m_pid > 0 && !m_display.empty(); }
    const std::string& display() const { return m_display; }

private:
    void stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }
    pid_t m_pid = -1;
    std::string m_display;
};

// Runs a program to its end; its exit status, -1 when it did not start. Its output goes to `log`.
int runProgram(const std::vector<std::string>& args, const std::string& log) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string fileText(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
            text.append(chunk, n);
        std::fclose(f);
    }
    return text;
}

// The application object of the benchmark: the framework as the program's (graphics system, runtime, script
// machine made with the runtime and started by its start-up), without the network, log-in and curriculum.
class BenchFramework : public IAppFramework {
public:
    explicit BenchFramework(QX::ConfigChain* chain) : IAppFramework(0, nullptr, chain, "", nullptr) {}
    // The script machine goes before the runtime, as the program's application object lets it go.
    ~BenchFramework() override { m_machine.reset(); }
    bool ShowLoginScreen(bool, bool) override { return true; }
    bool postLogin(bool, bool) override { return true; }
    std::unique_ptr<IRuntime> createRuntime() override {
        m_machine.reset();
        auto runtime = std::make_unique<IRuntime>();
        m_machine = std::make_unique<ScriptMachine>();
        return runtime;
    }

private:
    std::unique_ptr<ScriptMachine> m_machine;
};

ISceneGNode* findNode(MGroup* group, const char* name) {
    return group != nullptr ? group->SearchForDescendant(-1, UniqueString::Get(name)) : nullptr;
}

size_t countNodes(ISceneGNode* node) {
    size_t count = 1;
    if (MGroup* group = node->GetGroupInterface())
        for (ISceneGNode* child : group->GetChildren())
            count += countNodes(child);
    return count;
}

// The whole set-up, made once by the first benchmark; `error` says what failed.
class World {
public:
    static World& get() {
        if (!s_world)
            s_world.reset(new World);
        return *s_world;
    }
    // Ends the world while the process still runs (the report does, at the end of the run): at the process's
    // exit, objects that the set-up made on first use would already be gone.
    static void release() { s_world.reset(); }
    // The program's order at its end: the framework (runtime, script machine, window, graphics), the
    // window system's events, then the X server.
    ~World() {
        m_framework.reset();
        Platform::QuitShellEvents();
    }

    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }
    IRuntime& runtime() { return *m_framework->GetRuntime(); }
    size_t nodes() const { return m_nodes; }

    // One frame as the shell runs it: the frame, then the window's events taken.
    void frame(bool counted) {
        if (counted)
            g_counting.store(true, std::memory_order_relaxed);
        m_framework->RunGameLoopOnce();
        if (counted)
            g_counting.store(false, std::memory_order_relaxed);
        while (Platform::WaitShellEvent(0).kind != Platform::ShellEvent::kNone) {
        }
    }
    // A pointer move over the pad, a few pixels on from the last one (as the view hands moves to the
    // runtime).
    void movePointer() {
        m_pointerX = (m_pointerX + 7) % kStageWidth;
        runtime().GetEventQueue().HandleEvent(
            new IEvent(IEvent::kSubtypeMouse, m_pointerX, (kPadTop + kPadBottom) / 2, 0));
    }
    // Frames for `seconds` (with pointer moves when asked).
    void runFor(double seconds, bool moves) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            if (moves)
                movePointer();
            frame(false);
        }
    }

    ITimeline2* timeline() const { return m_timeline; }
    IAudioTrack2* speech() const { return m_speech; }
    AVisualRect* mover() const { return m_mover; }
    ISceneGNode* marker() const { return m_marker; }
    // Makes the scene still: the timeline paused, the speech stopped, a second of frames to settle.
    void stillScene() {
        if (!m_still) {
            m_timeline->Pause();
            m_speech->StopPlaying();
            m_still = true;
        }
        runFor(1.0, false);
    }
    void movingScene() {
        if (m_still) {
            m_timeline->Resume();
            m_speech->Play(0);
            m_still = false;
        }
        runFor(1.0, true);
    }

private:
    World() { m_error = setUp(); }

    std::string setUp() {
        std::setlocale(LC_CTYPE, "C.UTF-8");
        if (!m_x.ok())
            return "Xvfb did not start";
        const std::string home = benchsupport::makeFolder("frame-home");
        setenv("DISPLAY", m_x.display().c_str(), 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        for (const std::string& entry : testsupport::ProgramHome(home).environment()) {
            const size_t equals = entry.find('=');
            setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }

        // The course, built by the course builder of this tree.
        const std::string source = benchsupport::makeFolder("frame-course");
        const std::string built = benchsupport::makeFolder("frame-built") + "/course";
        std::string why;
        if (!writeFrameCourse(source, benchsupport::sourceDir() + "/bench/KelvoryApp/Frame/course",
                              benchsupport::sourceDir() + "/courses/sample", why))
            return why;
        const std::string bin = FRAME_BENCH_BIN_DIR;
        const std::string log = home + "/course-build.log";
        if (runProgram({bin + "/orrindal-course-build", source, built, "--classpath",
                        FRAME_BENCH_PROGRAM_CLASSES, "--classconv",
                        benchsupport::sourceDir() + "/tools/classconv.py", "--javac", FRAME_BENCH_JAVAC,
                        "--python", FRAME_BENCH_PYTHON, "--program-store", bin + "/samples"},
                       log) != 0)
            return "the course builder failed: " + fileText(log);

        // The program's set-up, in the order of its start-up.
        KelvoryApplication::install();
        NetApp::sm_usePackFiles.store(false);
        // The network's start-up makes the login client (its mail client asks it for the learner) before any
        // frame; without the network the frames' inactivity check would make it.
        IAdmin::instance();
        std::string error;
        if (!Platform::InitShellEvents(error))
            return "no shell events: " + error;
        m_chain.insertConfig(new MemoryConfigFile(true), true, QX::ConfigChain::ROLE_USER);
        m_chain.insert("AppConfig", "RunInWindow", IVariant(true));
        m_chain.insert("Download", "assetSearchPath", IVariant("samples course"));
        m_chain.insert("samples", "type", IVariant("fs"));
        m_chain.insert("samples", "path", IVariant((bin + "/samples").c_str()));
        m_chain.insert("course", "type", IVariant("fs"));
        m_chain.insert("course", "path", IVariant((built + "/store").c_str()));

        auto window = std::make_unique<IWindow_Linux>();
        if (!window->Create("Orrindal", kStageWidth, kStageHeight))
            return "no GL window";
        m_glWindow = window->GetGLWindow();
        m_framework = std::make_unique<BenchFramework>(&m_chain);
        window->SetNotifier(m_framework.get());
        IVideoMgr_SDL videos(window.get());
        std::unique_ptr<AVideoCard> card(videos.GetPrimary());
        AppInit_t init;
        init.width = kStageWidth;
        init.height = kStageHeight;
        init.pixelFormat = 16;
        init.fullScreen = false;
        if (!m_framework->Init(&init, window.get(), std::move(card), makeAudioEngine()))
            return "the framework did not start";
        m_framework->SetWindow(std::move(window));
        if (!m_framework->ChangeToFullscreenOrWindow(false, kStageWidth, kStageHeight, PixelFormat_t(16)))
            return "no compose canvas for the window";
        m_framework->ClearDisplay();
        m_framework->Run();
        setViewport();

        // The scene, downloaded from the stores and run as the program runs its first scene.
        IRuntime& rt = runtime();
        // (The flag is the asset-bag flag: a scene is no bag.)
        if (!rt.DownloadSceneGraph("Bench", "Frame", false))
            return "the scene Bench.Frame did not download";
        auto* scene = dynamic_cast<IScene*>(rt.FindScene(nullptr, UniqueString::Get("Bench.Frame")));
        if (scene == nullptr)
            return "the scene Bench.Frame was not found";
        scene->RunScene(true, IRuntime::kRequestPlain);
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while ((rt.GetDesktopScene() != scene || scene->GetContentGroup() == nullptr) &&
               Clock::now() < deadline)
            frame(false);
        if (rt.GetDesktopScene() != scene)
            return "the scene did not become the desktop";
        MGroup* content = scene->GetContentGroup();
        m_nodes = countNodes(content);
        m_timeline = dynamic_cast<ITimeline2*>(findNode(content, kTimeline));
        m_speech = dynamic_cast<IAudioTrack2*>(findNode(content, kSpeech));
        m_mover = dynamic_cast<AVisualRect*>(findNode(content, kFirstMover));
        m_marker = findNode(content, kMarker);
        auto* list = dynamic_cast<UIListBox*>(findNode(content, kList));
        if (m_timeline == nullptr || m_speech == nullptr || m_mover == nullptr || m_marker == nullptr ||
            list == nullptr)
            return "a node of the scene is missing";
        for (int row = 0; row < 40; ++row)
            list->AppendItemTabDel(
                QXString<char>(("Row " + std::to_string(row) + "\t" + std::to_string(row * 7)).c_str()),
                nullptr);

        // Everything runs: the script saw the moves, the timeline moves, the speech plays. llvmpipe compiles
        // its shaders in the first frames.
        tPoint<float> before;
        m_mover->GetLocation(before);
        const bool markerBefore = m_marker->IsVisible();
        runFor(2.0, true);
        tPoint<float> after;
        m_mover->GetLocation(after);
        movePointer();
        frame(false);
        if (m_marker->IsVisible() == markerBefore) {
            movePointer();
            frame(false);
        }
        if (before.x == after.x && before.y == after.y)
            return "the timeline does not move its nodes";
        if (m_marker->IsVisible() == markerBefore)
            return "the pointer moves do not reach the scene's script";
        if (m_speech->GetPlayStatus() != IAudioTrackBase::kPlaying)
            return "the speech does not play";
        return {};
    }

    static std::unique_ptr<QXAudio::IAudioEngine> makeAudioEngine() {
        // As the program's start-up makes it.
        QXAudio::AudioDriverRegistry registry;
        auto engine = std::make_unique<QXAudio::QXAudioEngine>();
        QXAudio::AudioEngineConfiguration config;
        config.numOutputBuses = 20;
        config.outputFormat = QXAudio::AudioFormat{48000, 4, 2, true, true};
        config.inputFormat = QXAudio::AudioFormat{16000, 4, 1, true, false};
        config.streamBufferMSecs = 1500;
        config.bufferIOSizeSecs = 0.005f;
        if (!engine->Initialize(registry.CreateAudioDriver("Apple CoreAudio OSX"), config))
            return nullptr;
        engine->Start();
        return engine;
    }

    // The shell's viewport: the stage fills the window.
    void setViewport() {
        int width = 0, height = 0;
        m_glWindow->MakeCurrent();
        m_glWindow->GetSize(width, height);
        m_view.SetSizes(width, height, kStageWidth, kStageHeight);
        const StageViewport viewport = m_view.Viewport();
        Platform::GLPresent::SetViewport(viewport.offsetX, viewport.offsetY, int(viewport.width),
                                         int(viewport.height));
    }

    XServer m_x;
    QX::ConfigChain m_chain;
    std::unique_ptr<BenchFramework> m_framework;
    Platform::GLWindow* m_glWindow = nullptr;
    OpenGLView m_view;
    std::string m_error;
    size_t m_nodes = 0;
    int m_pointerX = 0;
    ITimeline2* m_timeline = nullptr;
    IAudioTrack2* m_speech = nullptr;
    AVisualRect* m_mover = nullptr;
    ISceneGNode* m_marker = nullptr;
    bool m_still = false;
    static inline std::unique_ptr<World> s_world;
};

struct Figures {
    PhaseTimes times;
    double cpuMsPerFrame = -1;
};
std::array<Figures, 2> g_figures; // 0: timeline running, 1: nothing changes

void runFrames(benchmark::State& state, bool moving, Figures& figures) {
    t_frameThread = true;
    World& world = World::get();
    if (!world.ok()) {
        state.SkipWithError(world.error().c_str());
        return;
    }
    IRuntime::SetFramePhaseObserver(&onPhase);
    if (moving)
        world.movingScene();
    else
        world.stillScene();
    g_times = PhaseTimes{};
    g_phaseAllocations.fill(0);
    g_otherAllocations.store(0);
    g_timing = true;
    g_tracing = std::getenv("FRAME_BENCH_ALLOCATION_SITES") != nullptr;
    const int64_t cpuStart = nowNs(CLOCK_PROCESS_CPUTIME_ID);
    for (auto _ : state) {
        if (moving)
            world.movePointer();
        world.frame(true);
    }
    const int64_t cpuEnd = nowNs(CLOCK_PROCESS_CPUTIME_ID);
    g_timing = false;
    g_tracing = false;
    IRuntime::SetFramePhaseObserver(nullptr);
    g_times.allocations = g_phaseAllocations;
    g_times.otherAllocations = g_otherAllocations.load();
    figures.times = g_times;
    const double frames = double(state.iterations());
    figures.cpuMsPerFrame = double(cpuEnd - cpuStart) / 1e6 / frames;
    uint64_t frameAllocations = 0;
    for (uint64_t n : g_times.allocations)
        frameAllocations += n;
    state.counters["allocs/frame"] = double(frameAllocations) / frames;
    state.counters["others' allocs/frame"] = double(g_times.otherAllocations) / frames;
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.SetLabel(std::to_string(world.nodes()) + " nodes, 1280x800, " + (moving ? "moving" : "still"));
}

void BM_FrameTimelineRunning(benchmark::State& state) {
    runFrames(state, true, g_figures[0]);
}
void BM_FrameNothingChanges(benchmark::State& state) {
    runFrames(state, false, g_figures[1]);
}

BENCHMARK(BM_FrameTimelineRunning)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(kSteadyFrames);
BENCHMARK(BM_FrameNothingChanges)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(3.0);

// With FRAME_BENCH_ALLOCATION_SITES set, the commonest call stacks of the sampled allocations.
void printAllocationSites() {
    if (g_traceCount == 0)
        return;
    std::map<std::string, int> sites;
    for (size_t i = 0; i < g_traceCount; ++i) {
        const AllocationTrace& trace = g_traces[i];
        char** names = backtrace_symbols(trace.frames.data(), trace.depth);
        std::string site;
        // Past the allocation functions themselves.
        for (int f = 2; names != nullptr && f < trace.depth; ++f)
            site += std::string(f > 2 ? "\n        <- " : "") + names[f];
        std::free(names);
        ++sites[site];
    }
    std::vector<std::pair<int, std::string>> order;
    for (const auto& [site, n] : sites)
        order.emplace_back(n, site);
    std::sort(order.rbegin(), order.rend());
    std::printf("Allocation sites of the frame's thread (%zu samples):\n", g_traceCount);
    for (size_t i = 0; i < order.size() && i < 25; ++i)
        std::printf("%5d %s\n", order[i].first, order[i].second.c_str());
}

// The report: per frame against the targets, then the split by phase and the allocations.
void printFrameReport(const benchratio::Times&) {
    const char* names[] = {"timeline running", "nothing changes"};
    const double targets[] = {kTimelineTargetMs, kIdleTargetMs};
    for (int i = 0; i < 2; ++i) {
        const Figures& f = g_figures[size_t(i)];
        if (f.cpuMsPerFrame < 0 || f.times.frames == 0)
            continue;
        const double frames = double(f.times.frames);
        uint64_t allocations = 0;
        for (uint64_t n : f.times.allocations)
            allocations += n;
        // Judged on enough steady frames to pass the script machine's collections (a few thousand frames
        // apart with the timeline running).
        const char* verdict = allocations != 0                            ? "missed"
                              : f.times.frames >= uint64_t(kSteadyFrames) ? "met"
                                                                          : "too few frames to tell";
        std::printf("Frame, %s: %.3f ms CPU per frame (target %.0f ms: %s); %llu allocations on the frame's "
                    "thread in %llu steady frames (target: none in %lld steady frames: %s), %.2f a frame on "
                    "other threads meanwhile\n",
                    names[i], f.cpuMsPerFrame, targets[i], f.cpuMsPerFrame < targets[i] ? "met" : "missed",
                    static_cast<unsigned long long>(allocations),
                    static_cast<unsigned long long>(f.times.frames), static_cast<long long>(kSteadyFrames),
                    verdict, double(f.times.otherAllocations) / frames);
        struct Part {
            const char* name;
            std::vector<int> phases;
        };
        const Part parts[] = {
            {"update (ready list, thread messages, audio, scene update, pre-render, end)",
             {IRuntime::kPhaseReadyList, IRuntime::kPhaseThreadMessages, IRuntime::kPhaseUpdate,
              IRuntime::kPhasePreRender, IRuntime::kPhaseRemoveScenes}},
            {"input and scripts", {IRuntime::kPhaseEvents}},
            {"draw (world to canvas, update strategy)",
             {IRuntime::kPhaseWorldToCanvas, IRuntime::kPhaseDraw}},
            {"present (compose buffer to the window)", {IRuntime::kPhaseEndOfFrame}},
        };
        for (const Part& part : parts) {
            double wall = 0, cpu = 0;
            uint64_t n = 0;
            for (int phase : part.phases) {
                wall += f.times.wallNs[size_t(phase)];
                cpu += f.times.cpuNs[size_t(phase)];
                n += f.times.allocations[size_t(phase)];
            }
            std::printf("    %-75s %8.3f ms wall %8.3f ms CPU %8.2f allocations\n", part.name,
                        wall / frames / 1e6, cpu / frames / 1e6, double(n) / frames);
        }
    }
    printAllocationSites();
    std::fflush(stdout);
    World::release();
}
const benchratio::Report frameReport(&printFrameReport);

} // namespace

} // namespace framebench
