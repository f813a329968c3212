// QXAudio::AudioChannel: the engine's channel. On the application thread it is assigned a data source, set up
// and activated in the mixer; on the render thread the mixer pulls its samples through GetAudioSamples, which
// runs the chain resampling source -> pitch stage -> effects rack, fades, and collects the rack's results.
// State and connection state are shared by both threads and change only by atomic exchange; everything else
// the application changes reaches the render path as mixer commands or before the activation is sent.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "AudioEngineMix/Source/audio_processors/AP_PitchChanger.h"
#include "AudioEngineMix/Source/audio_processors/AP_ResamplingDataSource.h"
#include "AudioEngineMix/Source/core/AudioEffectFacade2.h"
#include "AudioEngineMix/Source/core/AudioEffectsRack.h"
#include "AudioEngineMix/Source/core/DspCommunicator.h"
#include "AudioEngineMix/Source/core/IAudioChannel.h"

namespace QXAudio {

class AudioChannel : public IAudioChannel {
public:
    // Entries of each processor's result queue.
    static constexpr size_t kReturnDataEntries = 15;
    // Unread results of a finished channel are dropped after this long (ms), so the channel returns to the
    // pool.
    static constexpr int64_t kUnreadResultsTimeoutMs = 2000;
    static constexpr float kMinPitch = 0.1f;
    static constexpr float kMaxPitch = 8.0f;

    AudioChannel(IResamplerCache* cache, const AudioFormat& format, unsigned channelId, unsigned busIndex,
                 DspProcessor* mixer);
    ~AudioChannel() override;

    AudioChannel(const AudioChannel&) = delete;
    AudioChannel& operator=(const AudioChannel&) = delete;

    bool SetParameters(const ChannelParameters& parameters) override;
    void SetVolume(float volume) override;
    void SetPan(float pan) override;
    void SetPitchScaleFactor(float factor) override;
    float GetVolume() const override { return m_volume; }
    float GetPan() const override { return m_pan; }
    float GetPitchScaleFactor() const override { return m_pitchScaleFactor; }
    bool Play() override;
    void Pause() override;
    void Resume() override;
    void Stop() override;
    bool IsAvailable() const override { return state() == kAvailable; }
    bool IsPlaying() const override {
        const int s = state();
        return s == kPlaying || s == kStopping;
    }
    bool IsPaused() const override { return state() == kPaused; }
    bool IsFinished() const override { return state() == kFinished && getConnectState() == kDisconnected; }
    double GetTimePlayed() override;
    bool SetExclusiveUse(bool exclusive) override {
        m_exclusiveUse = exclusive;
        return true;
    }
    bool IsExclusiveUse() const override { return m_exclusiveUse; }
    unsigned GetChannelId() const override { return m_channelId; }
    void Disconnect() override;
    const AudioFormat* GetSourceAudioFormat() const override;
    const AudioFormat& GetOutputAudioFormat() const override { return m_outputFormat; }
    IAudioDataSource* GetAudioSource() const override { return m_audioSource.get(); }
    void SetSilenceRange(float start, float end) override {
        m_silenceStart = start;
        m_silenceEnd = end;
    }
    void GetSilenceRange(float& start, float& end) override {
        start = m_silenceStart;
        end = m_silenceEnd;
    }
    // Render thread only. 0, or -1 (as unsigned) when a stage threw (reported).
    unsigned GetAudioSamples(AudioBuffer<float>& buffer, unsigned& frames, unsigned& flags) override;
    bool AddAudioProcessor(RefCountedPtr<IAudioProcessor> processor) override {
        return m_effectsRack.AddAudioProcessor(std::move(processor));
    }
    bool RemoveAudioProcessor(RefCountedPtr<IAudioProcessor> processor) override {
        return m_effectsRack.RemoveAudioProcessor(std::move(processor));
    }
    int GetNumProcessors() const override { return m_effectsRack.GetNumProcessors(); }
    RefCountedPtr<IAudioProcessor> GetAudioProcessor(int index) override {
        return m_effectsRack.GetAudioProcessor(index);
    }
    void RemoveAllAudioProcessors() override { m_effectsRack.RemoveAllProcessors(); }
    bool HasReturnData() override { return m_effectsRack.HasDataOut(); }
    // One queue per rack entry that produces results, made at assignment; the application dequeues.
    AudioProcessorReturnData& GetAudioProcessorsReturnData() override { return m_returnData; }
    bool GetAudioProcessorDisposeOnFinish() override { return m_disposeProcessorsOnFinish; }
    void SetAudioProcessorDisposeOnFinish(bool dispose) override { m_disposeProcessorsOnFinish = dispose; }
    connectState getConnectState() const override {
        return static_cast<connectState>(m_connectState.load(std::memory_order_acquire));
    }
    void setConnectState(connectState state) override;
    // Returns a finished (or disconnected) channel to the pool once the mixer has let go of it and its
    // results were read (or left unread for kUnreadResultsTimeoutMs).
    void makeAvailable(IAudioEngine* engine) override;
    // Throws AudioException ("AudioChannel::assign: already connected", -3) unless available.
    bool assignAndPlay(IAudioEngine* engine, const RefCountedPtr<IAudioDataSource>& source,
                       ChannelParameters* parameters) override;

    int GetState() const noexcept { return state(); }
    unsigned GetBusIndex() const noexcept { return m_busIndex; }
    DspCommunicator& GetCommunicator() noexcept { return *m_dspCommunicator; }
    AudioEffectFacade2<AP_PitchChanger>& GetPitchStage() noexcept { return *m_pitchChanger; }

    // The millisecond clock of the unread-results time-out (OS_GetCurrentTime unless replaced; null restores
    // it). Returns the clock it replaces.
    using Clock = int64_t (*)();
    static Clock SetClock(Clock clock);

private:
    int state() const noexcept { return m_state.load(std::memory_order_acquire); }
    void setState(int state) noexcept { m_state.exchange(state, std::memory_order_acq_rel); }
    bool resultsWaiting();
    void collectResults();
    void handleGlitchFades(AudioBuffer<float>& buffer, int frames);
    unsigned renderBlock(AudioBuffer<float>& buffer, unsigned& frames, unsigned& flags);

    AudioFormat m_outputFormat;
    RefCountedPtr<IAudioDataSource> m_audioSource;
    std::unique_ptr<DspCommunicator> m_dspCommunicator;
    RefCountedPtr<AP_ResamplingDataSource> m_resamplingSource;
    std::unique_ptr<AudioEffectFacade2<AP_PitchChanger>> m_pitchChanger;
    AudioProcessorReturnData m_returnData;
    AudioEffectsRack m_effectsRack;
    std::atomic<int> m_state{kAvailable};
    std::atomic<int> m_connectState{kDisconnected};
    unsigned m_channelId;
    unsigned m_busIndex;
    float m_volume = 1.0f;
    float m_pan = 0.0f;
    float m_pitchScaleFactor = 1.0f;
    float m_silenceStart = 0.0f;
    float m_silenceEnd = 0.0f;
    // Flags the application sets while the render thread reads them.
    std::atomic<bool> m_stopRequested{false};
    bool m_exclusiveUse = false;
    bool m_disposeProcessorsOnFinish = true;
    std::atomic<bool> m_fadeInPending{false};
    std::atomic<bool> m_fadeOutPending{false};
    bool m_disconnected = false; // Disconnect sent a deactivation; the stages come down in makeAvailable
    int m_chainChannels = 1;     // channel count at the head of the chain (the source's)
    int64_t m_unreadSince = -1;  // when a finished channel was first found with unread results
};

} // namespace QXAudio
