// The device backends: the registry's built-in order, the null backend pulling one second every second, and
// the SDL2 backend over SDL's dummy driver (start, pause, resume, shutdown) and disk driver (the stream the
// device receives is what the engine rendered, times the master volume; nothing rendered gives zeros).
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AudioEngineMix/Source/backends/AudioBackend_NULL.h"
#include "AudioEngineMix/Source/backends/AudioBackend_SDL.h"
#include "AudioEngineMix/Source/core/AudioDriverRegistry.h"
#include "AudioEngineMix/Source/core/MixerTestSupport.h"
#include "Platform/MonotonicClock.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/Threads.h"

namespace audiobackendtest {

using namespace QXAudio;

// Counts render calls; fills each buffer with a running ramp (1e-4, 2e-4, ...) unless told to produce
// nothing.
class RampHandler : public IAudioBackend::CallbackHandler {
public:
    int OnDeviceRenderCallback(AudioBuffer<float>& buffer, unsigned& frames, unsigned& flags) override {
        lastFrames.store(frames);
        pullTimes[std::min(calls.load(), 15)] = Platform::monotonicMilliseconds();
        calls.fetch_add(1);
        if (silent) {
            flags = 1;
            frames = 0;
            return 0;
        }
        for (unsigned i = 0; i < frames * 2; ++i)
            buffer.data[i] = static_cast<float>(m_next++ % 10000 + 1) * 1e-4f;
        return 0;
    }
    int OnDeviceCaptureCallback(unsigned char*, unsigned, bool) override { return 0; }
    int OnDeviceNotificationCallback(int, int, void*) override { return 0; }

    std::atomic<int> calls{0};
    std::atomic<unsigned> lastFrames{0};
    int64_t pullTimes[16] = {};
    bool silent = false;

private:
    unsigned m_next = 0;
};

TEST(AudioBackendRegistry, DesktopDeviceFirstThenNull) {
    AudioDriverRegistry registry;
    EXPECT_EQ(registry.CreateAudioDriver("Apple CoreAudio OSX")->GetName(), "SDL2");
    EXPECT_EQ(registry.CreateAudioDriver("SDL2")->GetName(), "SDL2");
    EXPECT_EQ(registry.CreateAudioDriver("Null driver")->GetName(), "Backend_Null");
}

TEST(AudioBackendNull, PullsOneSecondEverySecond) {
    RefCountedPtr<IAudioBackend> backend(createAudioDevice_null());
    RampHandler handler;
    AudioFormat output{22050, 2, 1, false, false};
    EXPECT_EQ(backend->Initialize(&handler, &output, nullptr, 0.1f), 0);
    EXPECT_EQ(output, (AudioFormat{48000, 4, 2, true, true}));
    EXPECT_EQ(backend->GetMaxBytesPerBufferRequest(kAudioIOOutput), 384000);
    EXPECT_EQ(backend->HasInputDevicePermission(), 2);
    const int64_t started = Platform::monotonicMilliseconds();
    EXPECT_EQ(backend->Start(kAudioIOOutput), 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return handler.calls.load() >= 2; }, std::chrono::seconds(60)));
    EXPECT_EQ(handler.lastFrames.load(), 48000u);
    // The timer counts whole seconds of the clock: the first pull comes within about a second, the next one
    // at the following second. Two second boundaries lie between the start and the second pull, so it never
    // comes sooner than a second after the start; a late first pull (a loaded machine) only shortens the gap
    // to the next, so the gap itself is bounded from above only.
    EXPECT_LE(handler.pullTimes[0] - started, 2500);
    EXPECT_GE(handler.pullTimes[1] - started, 900);
    EXPECT_GT(handler.pullTimes[1], handler.pullTimes[0]);
    EXPECT_LE(handler.pullTimes[1] - handler.pullTimes[0], 2500);
    EXPECT_EQ(backend->Stop(kAudioIOOutput), 0);
    backend.reset(); // ends the timer
}

TEST(AudioBackendSdl, FramesArePowersOfTwoNearTheLatency) {
    const struct {
        double seconds;
        int frames;
    } rows[] = {{0.02, 1024}, {0.1, 4096}, {0.0, 64}, {0.005, 256}, {10.0, 32768}};
    for (const auto& row : rows)
        EXPECT_EQ(Platform::AudioOutputDevice::FramesForSeconds(row.seconds), row.frames) << row.seconds;
}

TEST(AudioBackendSdl, DummyDriverStartsPausesResumesAndShutsDown) {
    testsupport::ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    RefCountedPtr<IAudioBackend> backend(createAudioBackendForSDL());
    RampHandler handler;
    AudioFormat output;
    ASSERT_EQ(backend->Initialize(&handler, &output, nullptr, 0.02f), 0);
    EXPECT_EQ(output, (AudioFormat{48000, 4, 2, true, true}));
    const int frames = backend->GetMaxBytesPerBufferRequest(kAudioIOOutput) / 8;
    EXPECT_GT(frames, 0);
    EXPECT_EQ(backend->GetMaxBytesPerBufferRequest(kAudioIOInput), 0);
    EXPECT_EQ(backend->Start(kAudioIOInput), AudioBackend_SDL::kNoInputUnit);
    EXPECT_EQ(backend->Pause(kAudioIOInput), AudioBackend_SDL::kNoInputUnit);

    EXPECT_EQ(handler.calls.load(), 0); // opened paused
    EXPECT_EQ(backend->Start(kAudioIOOutput), 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return handler.calls.load() >= 3; }));
    EXPECT_EQ(handler.lastFrames.load(), static_cast<unsigned>(frames));
    // Pausing waits for a callback under way (SDL takes the device's lock, which every callback holds):
    // none runs once it returned, however late the audio thread comes to its next buffer.
    EXPECT_EQ(backend->Pause(kAudioIOOutput), 0);
    const int paused = handler.calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(handler.calls.load(), paused);
    EXPECT_EQ(backend->Resume(kAudioIOOutput), 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return handler.calls.load() > paused + 2; }));
    backend->Shutdown();
    const int closed = handler.calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(handler.calls.load(), closed);
}

TEST(AudioBackendSdl, DiskDriverReceivesTheRenderedStreamTimesTheVolume) {
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent);
        const std::string file = testsupport::writeTempFile("");
        testsupport::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
        testsupport::ScopedEnv target("SDL_DISKAUDIOFILE", file.c_str());
        testsupport::ScopedEnv delay("SDL_DISKAUDIODELAY", "1");
        RefCountedPtr<IAudioBackend> backend(createAudioBackendForSDL());
        RampHandler handler;
        handler.silent = silent;
        ASSERT_EQ(backend->Initialize(&handler, nullptr, nullptr, 0.02f), 0);
        backend->SetMasterVolume(0.5f);
        EXPECT_EQ(backend->GetMasterVolume(), 0.5f);
        backend->Start(kAudioIOOutput);
        ASSERT_TRUE(testsupport::waitFor([&] { return handler.calls.load() >= 4; }));
        backend->Shutdown(); // joins SDL's audio thread: no buffer is rendered or written after it
        const size_t rendered = static_cast<size_t>(handler.calls.load());
        const std::vector<float> stream = audiotest::readFloats(file);
        const size_t buffer = 2u * handler.lastFrames.load();
        ASSERT_GT(buffer, 0u);
        // The device writes whole buffers: silence of its own for each period it is paused (it opens paused)
        // and for a buffer it takes while it is being closed, the rendered buffers between. The ramp is never
        // zero, so the rendered stream runs from the first sample that is not silent to the last.
        EXPECT_EQ(stream.size() % buffer, 0u) << stream.size();
        size_t first = 0;
        while (first < stream.size() && stream[first] == 0.0f)
            ++first;
        size_t end = stream.size();
        while (end > first && stream[end - 1] == 0.0f)
            --end;
        if (silent) {
            EXPECT_EQ(first, stream.size());
            EXPECT_GE(stream.size(), 3u * buffer);
        } else {
            EXPECT_EQ(first % buffer, 0u) << "the rendered stream starts at a buffer";
            EXPECT_EQ(end - first, rendered * buffer) << "each rendered buffer reaches the device once";
            for (size_t i = first; i < end; ++i)
                ASSERT_NEAR(stream[i], static_cast<float>((i - first) % 10000 + 1) * 1e-4f * 0.5f, 1e-7f)
                    << i;
        }
        std::remove(file.c_str());
    }
}

} // namespace audiobackendtest
