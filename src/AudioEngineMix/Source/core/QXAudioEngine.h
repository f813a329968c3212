// QXAudio::QXAudioEngine: the audio engine. It owns the pool of playback channels, the mixer that runs on the
// device's render callback, its own command sender to the mixer, the background services that refill
// streaming buffers, the resampler cache the channels borrow from and the device backend. Every operation
// runs on the application thread except the three device callbacks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "AudioEngineMix/Source/core/AudioBGServices.h"
#include "AudioEngineMix/Source/core/DspCommunicator.h"
#include "AudioEngineMix/Source/core/DspProcessor.h"
#include "AudioEngineMix/Source/core/IAudioBackend.h"
#include "AudioEngineMix/Source/core/IAudioChannel.h"
#include "AudioEngineMix/Source/core/IAudioEngine.h"
#include "AudioEngineMix/Source/core/Resampler.h"

namespace QXAudio {

struct AudioEngineConfiguration {
    int numOutputBuses = 20;
    AudioFormat outputFormat{22050, 2, 1, false, false};
    AudioFormat inputFormat{22050, 2, 1, false, false};
    int streamBufferMSecs = 1500;
    float bufferIOSizeSecs = 0.005f;
};

// Microseconds since the first call (which returns 0), from the monotonic clock.
uint64_t getAudioCurrentTime();

class QXAudioEngine : public IAudioEngine, public IAudioBackend::CallbackHandler {
public:
    static constexpr unsigned kMaxDataBufferBytes = 100000000;
    static constexpr int kShutdownWaitMs = 1500;

    QXAudioEngine();
    ~QXAudioEngine() override;

    QXAudioEngine(const QXAudioEngine&) = delete;
    QXAudioEngine& operator=(const QXAudioEngine&) = delete;

    bool Initialize(RefCountedPtr<IAudioBackend> backend, const AudioEngineConfiguration& config);
    // Null format pointers keep the formats already configured. Failures throw AudioException.
    bool Initialize(RefCountedPtr<IAudioBackend> backend, int numOutputBuses, const AudioFormat* outputFormat,
                    int streamBufferMSecs, float bufferIOSizeSecs, const AudioFormat* inputFormat);
    // True, also when nothing was to be done; false when an error was caught on the way (it still finishes).
    bool Shutdown() override;
    void GetConfiguration(AudioEngineConfiguration& out) const { out = m_configuration; }
    const AudioEngineConfiguration& GetConfiguration() const { return m_configuration; }
    bool HasOutputDevice() { return true; }
    int HasInputDevice(bool checkPermission);
    void Update() override;
    RefCountedPtr<IAudioChannel> FindAvailableAudioChannel();
    RefCountedPtr<IAudioChannel> Play(const RefCountedPtr<IAudioDataSource>& source, int channelId,
                                      ChannelParameters* params);
    void Start() override;
    void Pause() override;
    void Resume() override;
    bool IsRunning() const override { return m_state == kStarted || m_state == kShutDown; }
    bool IsPaused() override { return m_paused != 0; }

    RefCountedPtr<IAudioDataSource_InputDevce> CreateDefaultRecordingDataSource(const QXString<char>& name);
    RefCountedPtr<IAudioDataSource_InputDevce> GetRecordingDataSource() { return m_recordingSource; }
    bool IsRecording() { return m_recording; }
    bool StartRecording(IAudioChannel* channel);
    void StopRecording(IAudioChannel* channel);
    bool startRecording(RefCountedPtr<IAudioDataSource_InputDevce> source) override;
    void stopRecording(RefCountedPtr<IAudioDataSource_InputDevce> source) override;

    float GetMasterVolume() override;
    void SetMasterVolume(float volume) override;
    float GetMasterPitchScaleFactor() const { return m_masterPitchScaleFactor; }
    void SetMasterPitchScaleFactor(float factor);
    const AudioFormat& GetAudioFormat() const { return m_outputFormat; }
    const AudioFormat& GetAudioInputFormat() const { return m_inputFormat; }
    int GetMaxFramesPerBufferRequest() override { return m_maxFramesPerBufferRequest; }
    int GetNumberOfAudioChannels() const { return static_cast<int>(m_channels.size()); }
    IAudioChannel* GetAudioChannel(int channelId);
    RefCountedPtr<IAudioChannel> GetAudioChannelPlaying(RefCountedPtr<IAudioDataSource_InputDevce> source);
    std::vector<RefCountedPtr<IAudioChannel>> GetActiveAudioChannels() override;
    void CollectActiveAudioChannels(std::vector<RefCountedPtr<IAudioChannel>>& out) override;

    RefCountedPtr<IDataIOBuffer> CreateAudioDataBuffer(DataSourceLocation location, unsigned size) override;
    RefCountedPtr<IDataIOBuffer> CreateAudioDataBuffer(const RefCountedPtr<IAudioDataSource>& source,
                                                       DataSourceLocation location, unsigned size) override;
    AudioBGServices* GetBGServices() override { return m_bgServices.get(); }
    void BeginSync() {}
    void EndSync() {}
    int OnSystemNotification(AudioSystemNotification notification, int value, void* context);
    void DumpActiveAudio();

    int OnDeviceRenderCallback(AudioBuffer<float>& buffer, unsigned& frames, unsigned& flags) override;
    int OnDeviceCaptureCallback(unsigned char* data, unsigned frames, bool silent) override;
    int OnDeviceNotificationCallback(int notification, int value, void* context) override;

    // For tests and diagnostics.
    int GetState() const noexcept { return m_state; }
    int GetStreamBufferBytes() const noexcept { return m_streamBufferBytes; }
    const AudioFormat& GetMixFormat() const noexcept { return m_mixFormat; }
    IResamplerCache* GetResamplerCache() const noexcept { return m_resamplerCache.get(); }
    DspProcessor* GetDspProcessor() const noexcept { return m_dspProcessor.get(); }

protected:
    // Makes the playback channel `channelId` while the engine initialises (an AudioChannel on the mixer's
    // bus of the same number); a test engine makes channels whose clock the test drives.
    virtual RefCountedPtr<IAudioChannel> createChannel(unsigned channelId);

private:
    enum : int { kCreated = 0, kInitialised = 1, kStarted = 2, kShutDown = 3 };

    void shutdownSteps();
    void dropCommandBacklogs();
    void flushCommunicators();

    std::unique_ptr<IResamplerCache> m_resamplerCache;
    AudioFormat m_outputFormat;
    AudioFormat m_inputFormat;
    AudioFormat m_mixFormat;
    AudioEngineConfiguration m_configuration;
    std::vector<RefCountedPtr<IAudioChannel>> m_channels;
    uint64_t m_startTime = 0;
    RefCountedPtr<IAudioBackend> m_backend;
    std::unique_ptr<DspProcessor> m_dspProcessor;
    std::unique_ptr<DspCommunicator> m_dspCommunicator;
    std::unique_ptr<AudioBGServices> m_bgServices;
    std::vector<float> m_captureScratch;
    RefCountedPtr<IAudioDataSource_InputDevce> m_recordingSource;
    int m_state = kCreated;
    float m_masterPitchScaleFactor = 1.0f;
    int m_streamBufferBytes = 0;
    int m_maxFramesPerBufferRequest = 0;
    int m_paused = 0;
    bool m_hasInputDevice = false;
    bool m_recording = false;
    // The channel StartRecording muted and the volume it had, restored when the recording source lets go.
    RefCountedPtr<IAudioChannel> m_recordingChannel;
    float m_recordingChannelVolume = 1.0f;
};

} // namespace QXAudio
