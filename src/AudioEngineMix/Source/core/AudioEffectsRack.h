// QXAudio::AudioEffectsRack: the processors a caller added to a channel, run in order on every block. The
// list holds facades; it is locked from Setup (the channel's assignment) until DataSourceFinished, so that
// the render thread can walk it.
#pragma once

#include <vector>

#include "AudioEngineMix/Source/core/DspCommunicator.h"
#include "AudioEngineMix/Source/core/IAudioProcessor.h"

namespace QXAudio {

class IAudioEffectsRack : public IAudioProcessor {
public:
    virtual bool AddAudioProcessor(RefCountedPtr<IAudioProcessor> processor) = 0;
    virtual bool RemoveAudioProcessor(RefCountedPtr<IAudioProcessor> processor) = 0;
    virtual int GetNumProcessors() const = 0;
    virtual RefCountedPtr<IAudioProcessor> GetAudioProcessor(int index) = 0;
    virtual void RemoveAllProcessors() = 0;
    virtual AudioProcessorDataOut GetAudioProcessorDataOut(int index) = 0;
};

class AudioEffectsRack : public IAudioEffectsRack {
public:
    explicit AudioEffectsRack(DspCommunicator* communicator);

    QXString<char> GetName() override { return "Effects Rack"; }
    bool IsStereoOut() override;
    // Chains the processors' formats, sizes one result slot per processor and locks the list.
    int Setup(const AudioProcessorSetupData& setup, AudioProcessorOutputConfig& out) override;
    // Forwards, then unlocks the list.
    void DataSourceFinished(bool stopRequested) override;
    bool HasFinishedProcessing() override;
    void ProcessingFinished() override;
    void OnRemoved() override { RemoveAllProcessors(); }
    bool HasDataOut() const override { return m_hasDataOut; }
    int GetNumInputFramesToOutput(int frames) override;
    int Process(AudioProcessData& data) override;
    void EnableProcessing(bool enable) override { m_enabled = enable; }
    bool IsEnabled() override { return m_enabled; }

    // Refused with a warning while locked; otherwise wraps `processor` in a facade and appends it.
    bool AddAudioProcessor(RefCountedPtr<IAudioProcessor> processor) override;
    // Refused with a warning while locked; false unless `processor` is one of the list's facades.
    bool RemoveAudioProcessor(RefCountedPtr<IAudioProcessor> processor) override;
    int GetNumProcessors() const override { return static_cast<int>(m_processors.size()); }
    // The facade at `index`, or null.
    RefCountedPtr<IAudioProcessor> GetAudioProcessor(int index) override;
    // Allowed also while locked.
    void RemoveAllProcessors() override;
    // A copy of result slot `index` (empty out of range).
    AudioProcessorDataOut GetAudioProcessorDataOut(int index) override;

    // Render thread: the facade at `index` and its result slot, without copies; null out of range.
    IAudioProcessor* PeekAudioProcessor(int index) const noexcept {
        return index >= 0 && static_cast<size_t>(index) < m_processors.size() ? m_processors[index].get()
                                                                              : nullptr;
    }
    const AudioProcessorDataOut* PeekAudioProcessorDataOut(int index) const noexcept {
        return index >= 0 && static_cast<size_t>(index) < m_dataOut.size() ? &m_dataOut[index] : nullptr;
    }

    bool IsLocked() const noexcept { return m_locked; }

private:
    std::vector<AudioProcessorDataOut> m_dataOut;
    DspCommunicator* m_dspCommunicator;
    std::vector<RefCountedPtr<IAudioProcessor>> m_processors;
    bool m_enabled = true;
    bool m_locked = false;
    bool m_hasDataOut = false;
};

} // namespace QXAudio
