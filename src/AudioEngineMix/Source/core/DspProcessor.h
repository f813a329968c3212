// QXAudio::DspProcessor: the mixer. On every device-render callback it applies the commands the application
// side queued, pulls each connected channel's samples, applies the channel's volume and equal-power pan
// (ramped linearly over one block when they change), sums the channels into one stereo block, runs the sum
// through the master pitch stage and, when the mixing rate differs from the device's, through a resampler.
// The render path takes no lock and allocates nothing: commands arrive and leave through two bounded
// single-producer single-consumer queues.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "AudioEngineMix/Source/Api/SpscQueue.h"
#include "AudioEngineMix/Source/core/AudioBuffer.h"
#include "AudioEngineMix/Source/core/AudioFormat.h"
#include "AudioEngineMix/Source/core/DspCommand.h"

namespace QXAudio {

class AP_PitchChanger;
class AP_Resampler;

class DspProcessor {
public:
    static constexpr size_t kQueueCapacity = 1024;
    // Above this many waiting commands a callback logs the count.
    static constexpr size_t kLargeCommandCount = 50;
    static constexpr float kMinMasterPitch = 0.1f;
    static constexpr float kMaxMasterPitch = 8.0f;
    // Device notification codes passed back through the notification queue.
    static constexpr int kFirstDeviceNotification = 101;
    static constexpr int kLastDeviceNotification = 104;

    struct audioStream {
        RefCountedPtr<AudioChannel> m_channel;
        float m_volume = 1.0f;
        float m_targetVolume = 1.0f;
        bool m_volumeChanged = false;
        float m_pan = 0.0f;
        float m_targetPan = 0.0f;
        bool m_panChanged = false;
    };

    DspProcessor(int numStreams, const AudioFormat& deviceFormat, int deviceFramesPerBuffer);
    ~DspProcessor();

    DspProcessor(const DspProcessor&) = delete;
    DspProcessor& operator=(const DspProcessor&) = delete;

    // Sizes the buffers and stages for `mixerFormat`, with a resampler to the device rate where they differ;
    // the resampler's Setup result, else 0. Only while the device is stopped.
    int SetMixerFormat(const AudioFormat& mixerFormat);
    void Start();
    // The render callback completes it on the second callback after the request.
    void Shutdown();
    bool IsShutdown() const { return m_shutDown.load(std::memory_order_acquire); }
    void Pause() { m_paused.store(true, std::memory_order_release); }
    void Resume() { m_paused.store(false, std::memory_order_release); }

    // Application side, one thread. False when shut down or when the command queue is full.
    bool AddToCommandQueue(RefCountedPtr<DspCommand> command);
    // Application side: one handed-back command; false when none waits.
    bool GetNextNotificaton(RefCountedPtr<DspCommand>& command);

    // Render thread: fills `out` (interleaved stereo) with `frames` frames, or reports none (`frames` 0 and
    // bit 0 of `flags`), in which case the caller outputs silence. 0.
    int Process(AudioBuffer<float>& out, unsigned& frames, unsigned& flags);
    // Render thread: codes 101 to 104 go back to the application as commands of that kind. True.
    bool OnDeviceNotificationCallback(int notification, int value, void* data);

    // Diagnostics and tests.
    int GetFramesPerBlock() const noexcept { return m_framesPerBlock; }
    bool HasResampler() const noexcept { return static_cast<bool>(m_resampler); }
    const AudioFormat& GetMixerFormat() const noexcept { return m_mixerFormat; }
    // The master pitch stage; null once shut down. Render thread (or while stopped) only.
    AP_PitchChanger* GetMasterPitchStage() const noexcept { return m_pitchChanger.get(); }
    // A stream record; render thread (or while stopped) only.
    const audioStream& GetStream(int slot) const { return m_audioStreams.at(static_cast<size_t>(slot)); }
    // Callbacks whose output went above 1.0, over the life of the process.
    static unsigned GetClippedCallbackCount();

private:
    void processCommands();
    // Carries out one command; whether it was.
    bool applyCommand(DspCommand& command);
    audioStream* streamFor(int slot);
    int mixBlock(int frames, AudioBuffer<float>& out);
    void shuttingDown();
    void completeShutdown();
    void checkForClipping(const AudioBuffer<float>& out);
    void handBack(RefCountedPtr<DspCommand>& command, bool completed);

    std::vector<audioStream> m_audioStreams;
    std::unique_ptr<AudioBuffer<float>> m_channelBuffer;
    std::unique_ptr<AudioBuffer<float>> m_mixBuffer;
    std::unique_ptr<AP_Resampler> m_resampler;
    std::unique_ptr<AP_PitchChanger> m_pitchChanger;
    AudioFormat m_deviceFormat;
    AudioFormat m_mixerFormat;
    int m_framesPerBlock = 0;
    int m_deviceFramesPerBuffer;
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_shutDown{true};
    std::atomic<int> m_shutdownCounter{0};
    // Application side: open sync batches, innermost last, and commands handed back without the mixer.
    std::vector<std::pair<RefCountedPtr<DspCommand>, bool>> m_syncStack;
    std::deque<RefCountedPtr<DspCommand>> m_localNotifications;
    SpscQueue<RefCountedPtr<DspCommand>> m_commandQueue;
    SpscQueue<RefCountedPtr<DspCommand>> m_notificationQueue;
};

} // namespace QXAudio
