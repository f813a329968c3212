// Presenting a 1920 × 1080 compose canvas (upload, quad, swap) on llvmpipe under a private Xvfb, against a
// memcpy of the same 8.3 MB. The frame budget is 16.7 ms; the time per frame and the ratio are printed.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "AppFramework/GRAPHICS/Skia/SkiaComposeBuffer_SDL.h"
#include "AppFramework/GRAPHICS/Skia/qxSkiaCanvas.h"
#include "Platform/GLWindow.h"
#include "Support/BenchRatios.h"

extern char** environ;

namespace presentbench {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A private Xvfb for the run (started on first use, stopped at exit), with software GL.
class BenchXServer {
public:
    BenchXServer() {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                              "1920x1080x24", "-nolisten",  "tcp",      nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const int rc = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        char c;
        while (rc == 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (rc != 0 || number.empty()) {
            m_pid = -1;
            return;
        }
        setenv("DISPLAY", (":" + number).c_str(), 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    ~BenchXServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool ok() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

Platform::GLWindow* g_benchWindow = nullptr;
void swapBenchWindow() {
    g_benchWindow->Swap();
}

// Presents frames through the compose buffer; `drawQuad` presents by a textured quad instead of the
// framebuffer copy it normally uses (for comparison).
void presentFrames(benchmark::State& state, bool drawQuad) {
    static BenchXServer server;
    if (!server.ok()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    // One window for every run of both benchmarks: SDL's X11 driver does not always come back after its last
    // window closed.
    static std::string error;
    static std::unique_ptr<Platform::GLWindow> window =
        Platform::GLWindow::Create("present", kWidth, kHeight, error);
    if (!window || !window->MakeCurrent()) {
        state.SkipWithError(("no GL window: " + error).c_str());
        return;
    }
    g_benchWindow = window.get();
    SetFlushOpenGLBufferCB(&swapBenchWindow);
    auto* canvas = new qxSkiaCanvas(nullptr);
    canvas->create(SurfaceType_t(0), VideoMemoryLocation_t(0), kWidth, kHeight, kPix32);
    {
        uint8_t* p = canvas->GetPtr(true, kMemoryWrite);
        for (size_t i = 0; i < size_t(kWidth) * kHeight * 4; ++i)
            p[i] = uint8_t(i * 31);
        canvas->ReturnPtr();
    }
    {
        Orrindal::SkiaComposeBuffer_SDL buffer;
        buffer.SetFramebufferCopyAllowed(!drawQuad);
        buffer.Allocate(kWidth, kHeight, kPix32);
        const tRect<int> whole(0, 0, kWidth, kHeight);
        const std::vector<tRect<int>> dirty{whole};
        // The first frame of a context compiles llvmpipe's shaders (about a second): not a frame's cost.
        buffer.UpdateRectsOnPrimary(canvas, dirty, ITransform2d(), whole, whole, 0, 0);
        for (auto _ : state)
            buffer.UpdateRectsOnPrimary(canvas, dirty, ITransform2d(), whole, whole, 0, 0);
        state.SetLabel(window->Renderer());
    }
    canvas->DecRef();
    SetFlushOpenGLBufferCB(nullptr);
    g_benchWindow = nullptr;
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}

void BM_PresentFrame1080p(benchmark::State& state) {
    presentFrames(state, false);
}
void BM_PresentFrame1080pByQuad(benchmark::State& state) {
    presentFrames(state, true);
}

void BM_PresentFrameMemcpy(benchmark::State& state) {
    std::vector<uint8_t> from(size_t(kWidth) * kHeight * 4, 7), to(from.size());
    for (auto _ : state) {
        // The destination escapes, or the copy of bytes nobody reads is dropped by the compiler.
        benchmark::DoNotOptimize(to.data());
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(from.size()));
}

BENCHMARK(BM_PresentFrame1080p)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PresentFrame1080pByQuad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PresentFrameMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
const benchratio::Pair presentPair("BM_PresentFrame1080p/real_time", "BM_PresentFrameMemcpy/real_time");

void printFrameBudget(const benchratio::Times& times) {
    const auto it = times.find("BM_PresentFrame1080p/real_time");
    if (it != times.end())
        std::printf("Presenting a 1920x1080 frame: %.2f ms of the 16.7 ms frame budget (%s)\n", it->second,
                    it->second < 16.7 ? "within" : "over");
}
const benchratio::Report frameBudget(&printFrameBudget);

} // namespace presentbench
