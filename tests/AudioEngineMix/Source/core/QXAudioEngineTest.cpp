// The audio engine over a fake backend whose render thread calls the engine as a device would: formats,
// playing rules and reports, per-frame update, clamps, data buffers, the resampler cache, recording hand-over
// and shutdown; then over SDL's dummy and disk drivers.
#include <atomic>
#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "AudioEngineMix/Source/AudioTestSupport.h"
#include "AudioEngineMix/Source/audio_processors/AP_PitchChanger.h"
#include "AudioEngineMix/Source/backends/AudioBackend_SDL.h"
#include "AudioEngineMix/Source/core/AudioChannel.h"
#include "AudioEngineMix/Source/core/AudioException.h"
#include "AudioEngineMix/Source/core/MixerTestSupport.h"
#include "AudioEngineMix/Source/core/QXAudioEngine.h"
#include "AudioEngineMix/Source/core/ResamplerCache.h"
#include "AudioEngineMix/Source/core/Resampler_speex.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/Threads.h"

namespace qxaudioenginetest {

using namespace QXAudio;

// A device that renders 256-frame blocks on its own thread while its output runs; formats can be rewritten.
class EngineFakeBackend : public IAudioBackend {
public:
    // The render thread uses this object's members, so it has to be joined before they are
    // destroyed. Destroying a std::thread that is still joinable would also end the program.
    ~EngineFakeBackend() override { stopThread(); }

    bool HasOutputDevice() override { return true; }
    bool HasInputDevice() override { return hasInput; }
    bool RequiresInputPermissions() override { return needsPermission; }
    int HasInputDevicePermission() override { return permission; }
    QXString<char> GetName() const override { return "Fake"; }
    int Initialize(CallbackHandler* handler, AudioFormat* output, AudioFormat*, float) override {
        // The handler is kept as a plain pointer and called from the render thread, so it must
        // stay valid until stopThread has joined that thread.
        m_handler = handler;
        // The rate is rewritten in the caller's format, which is how the engine learns of it. A
        // forcedRate of 0 leaves the request alone.
        if (output && forcedRate)
            output->sampleRate = forcedRate;
        return initResult;
    }
    void Shutdown() override {
        // The thread ends before anything else, so no callback enters the engine after this point,
        // even when the exception below is thrown.
        stopThread();
        // Counted ahead of the throw, so a failed shutdown counts as an attempt too.
        ++shutdowns;
        if (throwOnShutdown)
            throw AudioException("device gone", -3);
    }
    int Start(AudioIODirection direction) override {
        // The input side has no thread. It counts its calls and returns the result the test chose;
        // captured frames are passed to the engine by the tests themselves.
        if (direction == kAudioIOInput) {
            ++inputStarts;
            return inputStartResult;
        }
        m_running = true;
        // A thread that already exists is reused, so a second Start only sets the running flag
        // again.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { renderLoop(); });
        return 0;
    }
    int Pause(AudioIODirection direction) override {
        if (direction == kAudioIOOutput)
            m_running = false;
        else
            ++inputPauses;
        return 0;
    }
    int Resume(AudioIODirection direction) override {
        if (direction == kAudioIOOutput)
            m_running = true;
        else
            ++inputResumes;
        return 0;
    }
    int Stop(AudioIODirection direction) override {
        // Only the input is counted. Stopping the output does nothing here; rendering ends with
        // Pause or Shutdown.
        if (direction == kAudioIOInput)
            ++inputStops;
        return 0;
    }
    double GetDeviceLatency(AudioIODirection) override { return 0.0; }
    float GetMasterVolume() override { return m_volume; }
    void SetMasterVolume(float volume) override { m_volume = volume; }
    int GetMaxBytesPerBufferRequest(AudioIODirection direction) override {
        return direction == kAudioIOOutput ? maxBytes : 4096;
    }
    bool IsAudioFormatSupported(const AudioFormat&, AudioIODirection) override { return true; }

    int forcedRate = 0;
    int initResult = 0;
    // 2048 bytes are 256 frames of stereo float, at 2 channels of 4 bytes each, which matches the
    // block that renderLoop delivers.
    int maxBytes = 256 * 8;
    int inputStartResult = 0;
    bool hasInput = false;
    bool needsPermission = false;
    int permission = 2;
    bool throwOnShutdown = false;
    int shutdowns = 0;
    int inputStarts = 0;
    int inputStops = 0;
    int inputPauses = 0;
    int inputResumes = 0;
    // Atomic because the render thread counts while the test thread waits on the value.
    std::atomic<int> renders{0};

private:
    // Body of the render thread. It stands in for the device callback and runs until stopThread
    // sets m_quit.
    void renderLoop() {
        AudioBuffer<float> block(256, 2);
        while (!m_quit) {
            if (m_running) {
                // Both values are set afresh on each pass, so nothing a callback may write into
                // them carries over to the next block.
                unsigned frames = 256;
                unsigned flags = 0;
                m_handler->OnDeviceRenderCallback(block, frames, flags);
                // Counted after the callback has returned, so a value above 2 means that at least
                // three blocks were completely rendered.
                ++renders;
            }
            // The pause is not meant to match real time: 256 frames at 48 kHz last about 5.3 ms,
            // so tones can end sooner here than on a device.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void stopThread() {
        // The flag has to be set before the join, or the loop would never end. It is not cleared
        // again, so a backend renders for one life only; calling this twice is harmless because
        // the second call finds nothing to join.
        m_quit = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    CallbackHandler* m_handler = nullptr;
    // Both flags are written by the test or engine thread and read by the render thread, hence
    // atomic.
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
    float m_volume = 1.0f;
};

// One frame is 8 bytes, 2 channels of 4 bytes; the byte counts expected in the tests below build
// on this.
const AudioFormat kEngineTestStereo{48000, 4, 2, true, true};

// Sets only the buses and the two formats. The length of the stream buffer stays at its default,
// which the tests expect to be 1500 ms.
AudioEngineConfiguration engineTestConfig(int buses = 4) {
    AudioEngineConfiguration config;
    config.numOutputBuses = buses;
    config.outputFormat = kEngineTestStereo;
    config.inputFormat = {16000, 4, 1, true, false};
    return config;
}

// Samples are interleaved, so frames * 2 values make a stereo tone. The default of 4800 frames
// lasts 0.1 s at 48 kHz.
RefCountedPtr<audiotest::VectorSource> engineTestTone(size_t frames = 4800) {
    std::vector<float> samples(frames * 2, 0.25f);
    return new audiotest::VectorSource(std::move(samples), 2, 48000);
}

// Nothing has been written to a new buffer yet, so the length of its writing range shows how many
// bytes it was created with.
unsigned engineTestWritable(const RefCountedPtr<IDataIOBuffer>& buffer) {
    validStreamingRange range;
    buffer->GetProducerBuffer()->GetWritingRange(range);
    return range.length;
}

// Looks for the text anywhere within a line, so prefixes added by the logger do not matter.
bool logHas(const audiotest::ReleaseLogCapture& log, const std::string& text) {
    for (const std::string& line : log.lines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

TEST(QXAudioEngineSetup, NullFormatPointersKeepTheConfiguredFormats) {
    QXAudioEngine engine;
    RefCountedPtr<EngineFakeBackend> backend(new EngineFakeBackend);
    // The two null arguments ask for no particular format, so the engine keeps its own, which is
    // 22050 Hz with one channel of 2-byte samples.
    ASSERT_TRUE(engine.Initialize(backend, 3, nullptr, 1500, 0.005f, nullptr));
    EXPECT_EQ(engine.GetAudioFormat(), (AudioFormat{22050, 2, 1, false, false}));
    EXPECT_EQ(engine.GetAudioInputFormat(), (AudioFormat{22050, 2, 1, false, false}));
    EXPECT_EQ(engine.GetNumberOfAudioChannels(), 3);
    // The backend's 2048 bytes are divided by the frame size of the engine's format. A mono frame
    // of 2 bytes gives 1024 frames, where stereo float would give 256.
    EXPECT_EQ(engine.GetMaxFramesPerBufferRequest(), 256 * 8 / 2);
    EXPECT_EQ(engine.GetState(), 1);
    EXPECT_FALSE(engine.IsRunning());
}

TEST(QXAudioEngineSetup, ApplicationConfigurationGivesItsBufferSizes) {
    QXAudioEngine engine;
    RefCountedPtr<EngineFakeBackend> backend(new EngineFakeBackend);
    AudioEngineConfiguration config = engineTestConfig(20);
    ASSERT_TRUE(engine.Initialize(backend, config));
    // 8 bytes a frame times 48000 frames a second times 1.5 s makes 576000 bytes.
    EXPECT_EQ(engine.GetStreamBufferBytes(), 8 * 48000 * 1500 / 1000);
    EXPECT_EQ(engine.GetMaxFramesPerBufferRequest(), 256);
    EXPECT_EQ(engine.GetNumberOfAudioChannels(), 20);
    // Valid indices run from 0 to 19. The values just outside give null, and the last channel
    // carries its index as its id.
    EXPECT_EQ(engine.GetAudioChannel(-1), nullptr);
    EXPECT_EQ(engine.GetAudioChannel(20), nullptr);
    ASSERT_NE(engine.GetAudioChannel(19), nullptr);
    EXPECT_EQ(engine.GetAudioChannel(19)->GetChannelId(), 19u);
    AudioEngineConfiguration copy;
    engine.GetConfiguration(copy);
    EXPECT_EQ(copy.outputFormat, config.outputFormat);
    EXPECT_EQ(copy.streamBufferMSecs, 1500);
}

TEST(QXAudioEngineSetup, ABackendThatChangesTheRateIsLoggedAndFollowed) {
    audiotest::ReleaseLogCapture log;
    // The level is set before Initialize, since the lines looked for are written while it runs.
    Logger.SetLevel(kReleaseLogChannel, 3);
    QXAudioEngine engine;
    RefCountedPtr<EngineFakeBackend> backend(new EngineFakeBackend);
    backend->forcedRate = 44100;
    ASSERT_TRUE(engine.Initialize(backend, engineTestConfig()));
    // Only the device format follows the backend. Mixer and channels stay at the configured 48000.
    EXPECT_EQ(engine.GetAudioFormat().sampleRate, 44100);
    EXPECT_EQ(engine.GetMixFormat().sampleRate, 48000);
    EXPECT_EQ(engine.GetAudioChannel(0)->GetOutputAudioFormat().sampleRate, 48000);
    EXPECT_TRUE(logHas(log, "AudioDriver modified output sample rate=44100 secs"));
    EXPECT_TRUE(logHas(log, "AudioDriver modified output format:"));
    engine.Start();
    // With the mix at 48000 and the device at 44100 the mixer needs a resampler for its output.
    EXPECT_TRUE(engine.GetDspProcessor()->HasResampler());
    EXPECT_TRUE(engine.Shutdown());
}

// A second Initialize closes the earlier backend and replaces mixer, cache and channels.
TEST(QXAudioEngineSetup, InitialisingAgainReplacesTheBackendAndThePool) {
    QXAudioEngine engine;
    RefCountedPtr<EngineFakeBackend> first(new EngineFakeBackend);
    ASSERT_TRUE(engine.Initialize(first, engineTestConfig(2)));
    engine.Start();
    // The returned channel is dropped at once, so the test holds no reference to the old pool when
    // it is replaced.
    ASSERT_TRUE(engine.Play(engineTestTone(), -1, nullptr));
    // Waiting for a few blocks makes sure that the first device is really rendering when the
    // second Initialize takes over.
    ASSERT_TRUE(testsupport::waitFor([&] { return first->renders.load() > 2; }));
    RefCountedPtr<EngineFakeBackend> second(new EngineFakeBackend);
    ASSERT_TRUE(engine.Initialize(second, engineTestConfig(3)));
    // The old backend is closed exactly once, and the tone that was playing on it does not appear
    // in the new pool.
    EXPECT_EQ(first->shutdowns, 1);
    EXPECT_EQ(engine.GetNumberOfAudioChannels(), 3);
    EXPECT_TRUE(engine.GetActiveAudioChannels().empty());
    EXPECT_TRUE(engine.Shutdown());
}

TEST(QXAudioEngineSetup, FailuresThrowWithTheirResults) {
    QXAudioEngine engine;
    RefCountedPtr<EngineFakeBackend> backend(new EngineFakeBackend);
    // Any result other than 0 serves here; -7 is easy to recognise when it comes back as the
    // exception's code.
    backend->initResult = -7;
    try {
        engine.Initialize(backend, engineTestConfig());
        // Reached only if Initialize returns normally, which would otherwise let the test pass
        // without a single check.
        FAIL() << "no exception";
    } catch (const AudioException& e) {
        EXPECT_STREQ(e.GetMessage(), "Initializing AudioDevice");
        EXPECT_EQ(e.GetCode(), -7);
    }
}

// Neither Start nor Update is called here, so a channel that has taken a source stays busy and the
// checks can build on each other.
TEST(QXAudioEnginePlay, RulesAndReports) {
    audiotest::ReportCapture reports;
    QXAudioEngine engine;
    ASSERT_TRUE(
        engine.Initialize(RefCountedPtr<EngineFakeBackend>(new EngineFakeBackend), engineTestConfig(3)));

    // Invalid source.
    EXPECT_FALSE(engine.Play(nullptr, -1, nullptr));
    EXPECT_EQ(reports.count("QXAudioEngine:: Invalid audioSource passed to Submit"), 1u);

    auto first = engineTestTone();
    RefCountedPtr<IAudioChannel> channel = engine.Play(first, -1, nullptr);
    ASSERT_TRUE(channel);
    // With every channel free, the automatic choice (-1) takes the first one.
    EXPECT_EQ(channel->GetChannelId(), 0u);
    // Already playing: null, no report.
    const size_t before = reports.reports().size();
    EXPECT_FALSE(engine.Play(first, -1, nullptr));
    // A source that is already playing is refused quietly, unlike the refusals before and after
    // it, which leave a report.
    EXPECT_EQ(reports.reports().size(), before);

    // Busy id, even with other channels free.
    EXPECT_FALSE(engine.Play(engineTestTone(), 0, nullptr));
    EXPECT_EQ(
        reports.count(
            "QXAudioEngine::Play Audio cannot be assigned to an audio channel that is currently play audio."),
        1u);

    // The automatic choice skips reserved channels; an id takes a reserved one.
    engine.GetAudioChannel(1)->SetExclusiveUse(true);
    engine.GetAudioChannel(2)->SetExclusiveUse(true);
    // Channel 0 is busy and 1 and 2 are reserved, so the automatic choice finds nothing. Id 7 lies
    // outside the pool of three and gives the same report, hence the count of 2.
    EXPECT_FALSE(engine.Play(engineTestTone(), -1, nullptr));
    EXPECT_FALSE(engine.Play(engineTestTone(), 7, nullptr));
    EXPECT_EQ(reports.count("QXAudioEngine::Play No available channnels for playing audio"), 2u);
    RefCountedPtr<IAudioChannel> reserved = engine.Play(engineTestTone(), 2, nullptr);
    ASSERT_TRUE(reserved);
    EXPECT_EQ(reserved->GetChannelId(), 2u);
    // Channels 0 and 2 are playing, while 1 is reserved but idle and so not counted as active.
    EXPECT_EQ(engine.GetActiveAudioChannels().size(), 2u);
    // The per-frame form fills a list kept from the last frame: what it held before is gone, the order is
    // the pool's.
    std::vector<RefCountedPtr<IAudioChannel>> kept{reserved, reserved, reserved};
    engine.CollectActiveAudioChannels(kept);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_LT(kept[0]->GetChannelId(), kept[1]->GetChannelId());
    EXPECT_EQ(kept[1]->GetChannelId(), 2u);
    // The list holds references to channels. They are released here, and the two handles below,
    // because Shutdown reports channels that are still referenced.
    kept.clear();
    for (const auto& r : reports.reports())
        EXPECT_EQ(r.code, -1) << r.message;
    channel.reset();
    reserved.reset();
    EXPECT_TRUE(engine.Shutdown());
}

TEST(QXAudioEnginePlay, UpdateReturnsFinishedChannelsToThePool) {
    QXAudioEngine engine;
    RefCountedPtr<EngineFakeBackend> backend(new EngineFakeBackend);
    ASSERT_TRUE(engine.Initialize(backend, engineTestConfig(2)));
    engine.Start();
    EXPECT_TRUE(engine.IsRunning());
    // 1024 frames are four blocks of the fake device, so the tone ends soon after the start.
    auto tone = engineTestTone(1024);
    ASSERT_TRUE(engine.Play(tone, -1, nullptr));
    EXPECT_EQ(engine.GetActiveAudioChannels().size(), 1u);
    // Update has to be called inside the wait: rendering alone does not free the channel, it is
    // Update that puts it back.
    ASSERT_TRUE(testsupport::waitFor([&] {
        engine.Update();
        return engine.GetActiveAudioChannels().empty();
    }));
    // The source was let go exactly once, which is what allows it to be played again below.
    EXPECT_EQ(tone->unassigned, 1);
    EXPECT_TRUE(engine.GetAudioChannel(0)->IsAvailable());
    // The same source plays again on the freed channel.
    EXPECT_TRUE(engine.Play(tone, -1, nullptr));
    EXPECT_TRUE(engine.Shutdown());
}

TEST(QXAudioEnginePlay, UpdateHandsDeviceNotificationsToTheHandler) {
    QXAudioEngine engine;
    ASSERT_TRUE(
        engine.Initialize(RefCountedPtr<EngineFakeBackend>(new EngineFakeBackend), engineTestConfig(1)));
    std::vector<int> seen;
    // The handler receives 0 as its value, although the callback below is given 9.
    engine.m_notificationHandler = [&](AudioSystemNotification kind, int value) {
        seen.push_back(static_cast<int>(kind));
        EXPECT_EQ(value, 0);
    };
    for (int code : {100, 101, 104, 105})
        engine.OnDeviceNotificationCallback(code, 9, nullptr);
    engine.Update();
    // Of the four codes only 101 and 104 reach the handler, in the order in which they arrived.
    EXPECT_EQ(seen, (std::vector<int>{101, 104}));
}

TEST(QXAudioEngineControls, MasterVolumeAndPitchClamps) {
    QXAudioEngine engine;
    EXPECT_EQ(engine.GetMasterVolume(), 1.0f); // no backend
    // Without a backend there is nothing to hold the volume, so the call has no effect and the
    // answer stays 1.
    engine.SetMasterVolume(0.3f);
    EXPECT_EQ(engine.GetMasterVolume(), 1.0f);
    RefCountedPtr<EngineFakeBackend> backend(new EngineFakeBackend);
    ASSERT_TRUE(engine.Initialize(backend, engineTestConfig(1)));
    // Values above 1 and below 0 go to the nearest limit. Every comparison with NAN is false, so
    // it has a row of its own, which expects silence.
    const struct {
        float in;
        float out;
    } volumes[] = {{1.5f, 1.0f}, {-1.0f, 0.0f}, {0.25f, 0.25f}, {NAN, 0.0f}};
    for (const auto& row : volumes) {
        engine.SetMasterVolume(row.in);
        // Read from the backend and not from the engine, to see what really reached the device.
        // The exact comparison works because the expected values are representable as floats.
        EXPECT_EQ(backend->GetMasterVolume(), row.out) << row.in;
    }
    // Stored unclamped; the mixer clamps it (its own tests).
    engine.Start();
    engine.SetMasterPitchScaleFactor(20.0f);
    EXPECT_EQ(engine.GetMasterPitchScaleFactor(), 20.0f);
    EXPECT_TRUE(engine.Shutdown());
}

TEST(QXAudioEngineControls, PauseAndResumeReachTheDeviceAndTheMixer) {
    QXAudioEngine engine;
    RefCountedPtr<EngineFakeBackend> backend(new EngineFakeBackend);
    ASSERT_TRUE(engine.Initialize(backend, engineTestConfig(1)));
    engine.Start();
    engine.Pause();
    // The second call must change nothing. The fake counts input pauses, so a repeated device call
    // would show as 2; Resume is checked in the same way.
    engine.Pause();
    EXPECT_TRUE(engine.IsPaused());
    EXPECT_EQ(backend->inputPauses, 1);
    engine.Resume();
    engine.Resume();
    EXPECT_FALSE(engine.IsPaused());
    EXPECT_EQ(backend->inputResumes, 1);
    EXPECT_TRUE(engine.Shutdown());
}

TEST(QXAudioEngineControls, InputStatus) {
    QXAudioEngine engine;
    RefCountedPtr<EngineFakeBackend> backend(new EngineFakeBackend);
    ASSERT_TRUE(engine.Initialize(backend, engineTestConfig(1)));
    // The answer is 1 without an input device and 2 with one. If the backend requires permission
    // and the argument is true, the backend's own permission value, here 4, is returned instead.
    EXPECT_EQ(engine.HasInputDevice(true), 1);
    backend->hasInput = true;
    EXPECT_EQ(engine.HasInputDevice(true), 2);
    backend->needsPermission = true;
    backend->permission = 4;
    EXPECT_EQ(engine.HasInputDevice(true), 4);
    // With false the permission is left out, so the same device counts as present again.
    EXPECT_EQ(engine.HasInputDevice(false), 2);
}

TEST(QXAudioEngineBuffers, LocationAndSizeChoiceAndTheCap) {
    QXAudioEngine engine;
    ASSERT_TRUE(
        engine.Initialize(RefCountedPtr<EngineFakeBackend>(new EngineFakeBackend), engineTestConfig(1)));
    // With this configuration the streaming buffer has 576000 bytes, and that is the limit the
    // automatic choice compares with.
    const unsigned streamBytes = static_cast<unsigned>(engine.GetStreamBufferBytes());

    auto small = engineTestTone(25); // 200 bytes
    RefCountedPtr<IDataIOBuffer> buffer = engine.CreateAudioDataBuffer(small, kDataSourceLocationAuto, 0);
    ASSERT_TRUE(buffer);
    EXPECT_FALSE(buffer->IsStreaming());
    // A size of 0 means the size of the source: 25 frames of 8 bytes are 200.
    EXPECT_EQ(engineTestWritable(buffer), 200u);

    auto large = engineTestTone(48000 * 3); // 3 s, more than the 1.5 s streaming buffer
    buffer = engine.CreateAudioDataBuffer(large, kDataSourceLocationAuto, 0);
    ASSERT_TRUE(buffer);
    EXPECT_TRUE(buffer->IsStreaming());

    buffer = engine.CreateAudioDataBuffer(large, kDataSourceLocationMemory, 0);
    ASSERT_TRUE(buffer);
    // Memory was asked for, so the buffer takes the whole source, 144000 frames or 1152000 bytes,
    // although the automatic choice streamed it.
    EXPECT_EQ(engineTestWritable(buffer), 48000u * 3 * 8);
    // The reverse case: a named location wins over the size, so even 200 bytes are streamed.
    buffer = engine.CreateAudioDataBuffer(small, kDataSourceLocationStreaming, 0);
    ASSERT_TRUE(buffer);
    EXPECT_TRUE(buffer->IsStreaming());

    // A size beyond the cap gives null, both with a source and without one; it is not cut down to
    // the cap.
    EXPECT_FALSE(engine.CreateAudioDataBuffer(small, kDataSourceLocationMemory, 100000001));
    EXPECT_TRUE(engine.CreateAudioDataBuffer(small, kDataSourceLocationMemory, 1000));
    EXPECT_FALSE(engine.CreateAudioDataBuffer(kDataSourceLocationMemory, 100000001));
    // Without a source the requested size decides: twice the streaming buffer is streamed, and 100
    // bytes stay in memory.
    buffer = engine.CreateAudioDataBuffer(kDataSourceLocationAuto, streamBytes * 2);
    ASSERT_TRUE(buffer);
    EXPECT_TRUE(buffer->IsStreaming());
    buffer = engine.CreateAudioDataBuffer(kDataSourceLocationAuto, 100);
    ASSERT_TRUE(buffer);
    EXPECT_FALSE(buffer->IsStreaming());
}

TEST(QXAudioEngineResamplers, PoolsReuseAndNewSamplers) {
    audiotest::ReleaseLogCapture log;
    // The first three arguments fill the pools for 11025, 22050 and 44100 Hz. The pooled samplers
    // are mono and lead to 48000.
    ResamplerCache cache(2, 2, 4, 48000);
    EXPECT_EQ(cache.GetPoolSize(11025), 2u);
    EXPECT_EQ(cache.GetPoolSize(22050), 2u);
    EXPECT_EQ(cache.GetPoolSize(44100), 4u);

    RefCountedPtr<Resampler> a = cache.GetResampler(1, 22050, 48000);
    RefCountedPtr<Resampler> b = cache.GetResampler(1, 22050, 48000);
    // Two loans empty the pool of two. The log is still without the line about a new sampler, so
    // both came from the pool.
    EXPECT_EQ(cache.GetPoolSize(22050), 0u);
    EXPECT_EQ(cache.GetOnLoanCount(), 2u);
    EXPECT_FALSE(logHas(log, "RecamplerCache creating new sampler."));
    RefCountedPtr<Resampler> c = cache.GetResampler(1, 22050, 48000);
    EXPECT_TRUE(logHas(log, "RecamplerCache creating new sampler."));
    cache.ReturnResampler(c);
    // The third sampler was created on demand, yet when returned it joins the 22050 pool because
    // its rates fit. The first two remain on loan.
    EXPECT_EQ(cache.GetPoolSize(22050), 1u);
    EXPECT_EQ(cache.GetOnLoanCount(), 2u);

    // Other rates and stereo wait in the other list until the same shape is asked for.
    RefCountedPtr<Resampler> stereo = cache.GetResampler(2, 32000, 48000);
    // The address is kept only to recognise the same object later; it is never followed.
    Resampler* stereoRaw = stereo.get();
    cache.ReturnResampler(stereo);
    EXPECT_EQ(cache.GetOtherCount(), 1u);
    // The rates match the waiting stereo sampler but the channel count does not, so it must stay
    // where it is for the next line to find it.
    EXPECT_NE(cache.GetResampler(1, 32000, 48000).get(), stereoRaw); // mono: a new one
    EXPECT_EQ(cache.GetResampler(2, 32000, 48000).get(), stereoRaw);
    EXPECT_EQ(cache.GetOtherCount(), 0u);
    // Returning null is accepted and changes none of the counts in the line below.
    cache.ReturnResampler(nullptr);
    cache.DumpState();
    // On loan are the two 22050 samplers, the mono one for 32000 and the stereo one. Dropping the
    // pointer does not end a loan, only ReturnResampler does.
    EXPECT_TRUE(logHas(log, "Resampler Cache: 11k=2 22k=1 44k=4 other=0 onLoan=4"));
}

// The engine's recording calls with a fake capture: one source owns the input at a time.
TEST(QXAudioEngineRecording, OneSourceOwnsTheInput) {
    audiotest::ReportCapture reports;
    QXAudioEngine engine;
    RefCountedPtr<EngineFakeBackend> backend(new EngineFakeBackend);
    backend->hasInput = true;
    ASSERT_TRUE(engine.Initialize(backend, engineTestConfig(3)));
    engine.Start();
    IAudioChannel* channel = engine.GetAudioChannel(1);
    // A volume other than the default, so that muting during the recording and the return to 0.8
    // afterwards can both be seen.
    channel->SetVolume(0.8f);
    ASSERT_TRUE(engine.StartRecording(channel));
    EXPECT_TRUE(engine.IsRecording());
    EXPECT_EQ(channel->GetVolume(), 0.0f);
    RefCountedPtr<IAudioDataSource_InputDevce> source = engine.GetRecordingDataSource();
    ASSERT_TRUE(source);
    EXPECT_EQ(source->GetAudioFormat()->numChannels, 1);
    EXPECT_EQ(engine.GetAudioChannelPlaying(source).get(), channel);
    // Another channel is refused while the first records. This refusal leaves no report, as the
    // next line checks, whereas startRecording below does report its own.
    EXPECT_FALSE(engine.StartRecording(engine.GetAudioChannel(2)));
    EXPECT_TRUE(reports.reports().empty());

    // A second recording source assigned elsewhere is refused.
    EXPECT_FALSE(engine.startRecording(engine.CreateDefaultRecordingDataSource("Other")));
    EXPECT_EQ(
        reports.count("QXAudioEngine:: An audio recording source is already using the audio input device."),
        1u);
    // A source that is not the current one does not stop the capture.
    engine.stopRecording(engine.CreateDefaultRecordingDataSource("Stranger"));
    EXPECT_TRUE(engine.IsRecording());
    // The input was never stopped, so the stranger's request did not get as far as the backend.
    EXPECT_EQ(backend->inputStops, 0);

    // Captured frames reach the source.
    std::vector<float> captured(160, 0.5f);
    engine.OnDeviceCaptureCallback(reinterpret_cast<unsigned char*>(captured.data()), 160, false);

    // Null stands for no particular channel and ends the current recording. It does not take
    // effect at once: the channel first has to finish in the mixer, so the test keeps calling
    // Update until then.
    engine.StopRecording(nullptr);
    ASSERT_TRUE(testsupport::waitFor([&] {
        engine.Update();
        return !engine.IsRecording();
    }));
    EXPECT_EQ(backend->inputStops, 1);
    // The volume from before the recording is back, so the mute lasted only as long as the
    // capture.
    EXPECT_EQ(channel->GetVolume(), 0.8f);
    EXPECT_FALSE(engine.GetRecordingDataSource());
    // The test's own reference is given up before the engine closes.
    source.reset();
    EXPECT_TRUE(engine.Shutdown());
}

// A stereo device input reaches the mono recording source as its first channel.
TEST(QXAudioEngineRecording, CapturedFramesAreReducedToOneChannel) {
    audiotest::ReportCapture reports;
    QXAudioEngine engine;
    RefCountedPtr<EngineFakeBackend> backend(new EngineFakeBackend);
    AudioEngineConfiguration config = engineTestConfig(1);
    // The device delivers two channels, while the recording source has only one, so the engine has
    // to reduce the frames on the way.
    config.inputFormat = {16000, 4, 2, true, true};
    ASSERT_TRUE(engine.Initialize(backend, config));
    engine.Start();
    engine.Pause(); // the mixer holds the activation back, so only this test reads the source
    ASSERT_TRUE(engine.StartRecording(engine.GetAudioChannel(0)));
    RefCountedPtr<IAudioDataSource_InputDevce> source = engine.GetRecordingDataSource();
    ASSERT_TRUE(source);
    // Left samples are positive and right ones their negatives. Averaging the channels would give
    // zeros and taking the second would give negative values, so only the first channel can yield
    // 1, 2, 3, 4.
    std::vector<float> frames = {1, -1, 2, -2, 3, -3, 4, -4};
    // The length is given in frames: 4 frames here are 8 samples.
    EXPECT_EQ(engine.OnDeviceCaptureCallback(reinterpret_cast<unsigned char*>(frames.data()), 4, false), 0);
    AudioBuffer<float> out(4, 1);
    ASSERT_EQ(source->GetAudioSamples(out), 4u);
    EXPECT_EQ(std::vector<float>(out.data, out.data + 4), (std::vector<float>{1, 2, 3, 4}));
    // No report is expected at all, and any that appears is shown with its text.
    for (const auto& r : reports.reports())
        ADD_FAILURE() << r.message;
    source.reset();
}

TEST(QXAudioEngineRecording, AFailedInputStartIsReported) {
    audiotest::ReportCapture reports;
    QXAudioEngine engine;
    RefCountedPtr<EngineFakeBackend> backend(new EngineFakeBackend);
    // Only the start of the input fails; Initialize still succeeds.
    backend->inputStartResult = -5;
    ASSERT_TRUE(engine.Initialize(backend, engineTestConfig(1)));
    EXPECT_FALSE(engine.startRecording(engine.CreateDefaultRecordingDataSource("Microphone")));
    EXPECT_EQ(reports.count("QXAudioEngine:: Failed to Start recording."), 1u);
    // After the failure the engine has let go of the source, so the input is not left marked as
    // taken.
    EXPECT_FALSE(engine.GetRecordingDataSource());
    EXPECT_FALSE(engine.IsRecording());
}

TEST(QXAudioEngineShutdown, TwiceNeverStartedAndOutstandingReferences) {
    {
        // Each case has a scope of its own, so its engine is destroyed before the next begins.
        QXAudioEngine engine;
        EXPECT_TRUE(engine.Shutdown()); // never initialised: nothing to do
        EXPECT_EQ(engine.GetState(), 0);
    }
    {
        audiotest::ReportCapture reports;
        QXAudioEngine engine;
        RefCountedPtr<EngineFakeBackend> backend(new EngineFakeBackend);
        ASSERT_TRUE(engine.Initialize(backend, engineTestConfig(2)));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(engine.Shutdown()); // initialised, never started: no wait for the mixer
        // Shutdown waits up to 1500 ms for a mixer that has been started. Less than 1000 ms shows
        // that this wait was skipped.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
        EXPECT_EQ(engine.GetState(), 3);
        EXPECT_EQ(backend->shutdowns, 1);
        // From state 3 a further call succeeds without reaching the backend, whose count stays at
        // 1.
        EXPECT_TRUE(engine.Shutdown());
        EXPECT_EQ(backend->shutdowns, 1);
        EXPECT_TRUE(reports.reports().empty());
    }
    {
        audiotest::ReportCapture reports;
        QXAudioEngine engine;
        RefCountedPtr<EngineFakeBackend> backend(new EngineFakeBackend);
        ASSERT_TRUE(engine.Initialize(backend, engineTestConfig(2)));
        engine.Start();
        // Ten seconds of tone, so the channel is certainly still playing when Shutdown begins
        // after a few blocks.
        auto tone = engineTestTone(48000 * 10);
        // Held across Shutdown on purpose, to bring about the report on outstanding references.
        RefCountedPtr<IAudioChannel> kept = engine.Play(tone, -1, nullptr);
        ASSERT_TRUE(kept);
        ASSERT_TRUE(testsupport::waitFor([&] { return backend->renders.load() > 3; }));
        EXPECT_TRUE(engine.Shutdown());
        // The render thread completed the mixer's shutdown while the engine waited for it (not its time-out).
        EXPECT_TRUE(engine.GetDspProcessor()->IsShutdown());
        EXPECT_EQ(reports.count("AudioChannel has outstanding references!"), 1u);
        EXPECT_TRUE(engine.IsRunning());
        // The pool is emptied even though the test still holds one of its channels; that reference
        // alone keeps the channel alive.
        EXPECT_EQ(engine.GetNumberOfAudioChannels(), 0);
    }
}

TEST(QXAudioEngineShutdown, ACaughtErrorIsReportedAndGivesFalse) {
    audiotest::ReportCapture reports;
    audiotest::ReleaseLogCapture log;
    QXAudioEngine engine;
    RefCountedPtr<EngineFakeBackend> backend(new EngineFakeBackend);
    // The fake ends its thread and then throws from Shutdown, which the engine must turn into a
    // report and a false result instead of passing it on.
    backend->throwOnShutdown = true;
    ASSERT_TRUE(engine.Initialize(backend, engineTestConfig(1)));
    EXPECT_FALSE(engine.Shutdown());
    EXPECT_EQ(reports.count("ERROR: AudioEngine caught unknown exception shutting down."), 1u);
    // The closing line is logged even on the failing path.
    EXPECT_TRUE(logHas(log, "^-- AudioEngine Shutdown completed..."));
    EXPECT_EQ(engine.GetState(), 1); // unchanged
    backend->throwOnShutdown = false;
    // Since the state was left at 1, a second attempt goes through the whole shutdown again and
    // can succeed.
    EXPECT_TRUE(engine.Shutdown());
    EXPECT_EQ(engine.GetState(), 3);
}

// Commands a full mixer queue refused wait in the channel's backlog; Update offers them again, and at
// shutdown the backlog is dropped so that it keeps no channel alive.
TEST(QXAudioEngineShutdown, BacklogsAreFlushedByUpdateAndDroppedAtShutdown) {
    QXAudioEngine engine;
    RefCountedPtr<EngineFakeBackend> backend(new EngineFakeBackend);
    ASSERT_TRUE(engine.Initialize(backend, engineTestConfig(1)));
    engine.Start();
    // The cast is needed to reach GetCommunicator, and with it the backlog. The pointer holds no
    // reference of its own.
    auto* channel = static_cast<AudioChannel*>(engine.GetAudioChannel(0));

    // A paused mixer keeps its commands: 1100 fill its queue, the channel's activation waits in its backlog.
    engine.Pause();
    // Each call queues a command even though the factor does not change, and the paused mixer
    // takes none of them out.
    for (int i = 0; i < 1100; ++i)
        engine.SetMasterPitchScaleFactor(1.0f);
    ASSERT_TRUE(engine.Play(engineTestTone(), 0, nullptr));
    EXPECT_FALSE(channel->GetCommunicator().GetBacklog().empty());
    engine.Resume();
    // After Resume the render thread makes room in the queue, but the waiting activation enters it
    // only when Update offers it again, so both threads are needed for this to end.
    ASSERT_TRUE(testsupport::waitFor([&] {
        engine.Update();
        return channel->GetCommunicator().GetBacklog().empty();
    }));
    // The channel has to be back in the pool, or the second round could not play on it.
    channel->Stop();
    ASSERT_TRUE(testsupport::waitFor([&] {
        engine.Update();
        return channel->IsAvailable();
    }));

    // Again, and shut down with the activation still waiting: the backlog lets go of the channel.
    engine.Pause();
    for (int i = 0; i < 1100; ++i)
        engine.SetMasterPitchScaleFactor(1.0f);
    ASSERT_TRUE(engine.Play(engineTestTone(), 0, nullptr));
    // The precondition of this round: with an empty backlog the reference check below would prove
    // nothing.
    ASSERT_FALSE(channel->GetCommunicator().GetBacklog().empty());
    // Keeps the channel alive through Shutdown, which gives up the pool's reference, so that its
    // count can still be read.
    channel->AddReference();
    EXPECT_TRUE(engine.Shutdown());
    // Only the reference taken above is left. A command still waiting in the backlog would hold
    // another and make this 2.
    EXPECT_EQ(channel->GetReferenceCount(), 1);
    // Gives up the last reference, so the pointer must not be used after this.
    channel->ReleaseReference();
}

// Over SDL's dummy driver: start, pause, resume and shutdown of the whole engine. The device runs again after
// the resume, so the mixer's shutdown is completed on SDL's audio thread while the engine's shutdown waits
// for it (it gives up after 1500 ms, which a device left paused would take), not by the clock: the test reads
// the mixer's state, not the time the steps took, which a busy machine stretches.
TEST(QXAudioEngineSdl, DummyDriverLifecycleEndsTheMixerOnTheAudioThread) {
    // Set before Initialize because SDL reads the variable when its audio is opened, and declared
    // before the engine so that it outlives it.
    testsupport::ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    QXAudioEngine engine;
    ASSERT_TRUE(
        engine.Initialize(RefCountedPtr<IAudioBackend>(createAudioBackendForSDL()), engineTestConfig(4)));
    engine.Start();
    ASSERT_TRUE(engine.Play(engineTestTone(48000), -1, nullptr));
    engine.Pause();
    engine.Resume();
    engine.Update();
    EXPECT_TRUE(engine.Shutdown());
    ASSERT_NE(engine.GetDspProcessor(), nullptr);
    EXPECT_TRUE(engine.GetDspProcessor()->IsShutdown()) << "the mixer's shutdown was left to the time-out";
}

// Over SDL's disk driver: a sox-made tone played at volume 0.5, pan 0 reaches the device as numpy predicts.
TEST(QXAudioEngineSdl, DiskDriverCarriesTheToneAsNumpyPredicts) {
    // An empty file is created just to obtain a path that sox can overwrite.
    const std::string tone = testsupport::writeTempFile("");
    // Makes 0.2 s of a 440 Hz sine as headerless mono 32-bit float, 9600 samples, which readFloats
    // can load as they are.
    testsupport::runProgram({"sox", "-n", "-r", "48000", "-c", "1", "-e", "floating-point", "-b", "32", "-t",
                             "raw", tone, "synth", "0.2", "sine", "440", "vol", "0.8"});
    const std::string file = testsupport::writeTempFile("");
    // The disk driver writes what a device would play into the named file. The delay of 1 ms
    // between buffers replaces real-time pacing and keeps the test short.
    testsupport::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    testsupport::ScopedEnv target("SDL_DISKAUDIOFILE", file.c_str());
    testsupport::ScopedEnv delay("SDL_DISKAUDIODELAY", "1");
    {
        // The inner scope destroys the engine before the file is read, so that the device is
        // closed by then.
        QXAudioEngine engine;
        ASSERT_TRUE(
            engine.Initialize(RefCountedPtr<IAudioBackend>(createAudioBackendForSDL()), engineTestConfig(2)));
        engine.Start();
        RefCountedPtr<audiotest::VectorSource> source(
            new audiotest::VectorSource(audiotest::readFloats(tone), 1, 48000));
        ChannelParameters params;
        params.volume = 0.5f;
        params.pan = 0.0f;
        ASSERT_TRUE(engine.Play(source, -1, &params));
        // The channel goes back to the pool only after the tone has been played to its end, so
        // Shutdown cannot cut it off.
        ASSERT_TRUE(testsupport::waitFor([&] {
            engine.Update();
            return engine.GetActiveAudioChannels().empty();
        }));
        EXPECT_TRUE(engine.Shutdown());
    }
    const std::vector<float> stream = audiotest::readFloats(file);
    // The script receives the same tone file and prints the expected stereo samples as text, which
    // the loop below reads until no number follows.
    std::istringstream table(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("AudioEngineMix/engine_tone_reference.py"), tone}));
    std::vector<float> expected;
    for (float value; table >> value;)
        expected.push_back(value);
    // Align both on their first frame that is not silent (the device writes silence before the tone starts).
    const auto firstSound = [](const std::vector<float>& v) {
        size_t i = 0;
        // Steps over whole stereo frames, so the index always stays on a first channel. For 0, 0,
        // 0, 0.1 it stops at 2, because one sounding sample is enough. A vector without any sound
        // gives its end.
        while (i + 1 < v.size() && v[i] == 0.0f && v[i + 1] == 0.0f)
            i += 2;
        return i;
    };
    const size_t s0 = firstSound(stream);
    const size_t e0 = firstSound(expected);
    // Guards against an expectation that is empty or silent, for which the loop below would
    // compare nothing and pass.
    ASSERT_GT(expected.size(), e0 + 2);
    // The device may go on writing silence after the tone, so the stream can be longer than
    // expected but not shorter.
    ASSERT_GE(stream.size() - s0, expected.size() - e0);
    // Zero frames at the very start of the tone were skipped on both sides alike, so equal offsets
    // still name the same frame.
    for (size_t i = 0; e0 + i < expected.size(); ++i)
        ASSERT_NEAR(stream[s0 + i], expected[e0 + i], 1e-6f) << "sample " << i;
    std::remove(tone.c_str());
    std::remove(file.c_str());
}

} // namespace qxaudioenginetest
