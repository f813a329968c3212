// QXAudio::AudioEffectFacade: how the application thread holds a processor that runs on the render thread.
// Every operation goes to the processor, except parameters: reads come from a cache, and changes travel as
// mixer commands through the channel's communicator, so they never race a Process call.
#pragma once

#include <vector>

#include "AudioEngineMix/Source/core/DspCommunicator.h"
#include "AudioEngineMix/Source/core/IAudioProcessor.h"

namespace QXAudio {

class AudioEffectFacade : public IAudioProcessor {
public:
    AudioEffectFacade(RefCountedPtr<IAudioProcessor> processor, DspCommunicator* communicator);

    QXString<char> GetName() override { return m_processor->GetName(); }
    bool IsStereoOut() override { return m_processor->IsStereoOut(); }
    int Setup(const AudioProcessorSetupData& setup, AudioProcessorOutputConfig& out) override {
        return m_processor->Setup(setup, out);
    }
    void DataSourceFinished(bool stopRequested) override { m_processor->DataSourceFinished(stopRequested); }
    bool HasFinishedProcessing() override { return m_processor->HasFinishedProcessing(); }
    void ProcessingFinished() override { m_processor->ProcessingFinished(); }
    void OnRemoved() override { m_processor->OnRemoved(); }
    bool HasDataOut() const override { return m_processor->HasDataOut(); }
    int GetNumInputFramesToOutput(int frames) override {
        return m_processor->GetNumInputFramesToOutput(frames);
    }
    int Process(AudioProcessData& data) override { return m_processor->Process(data); }
    bool RegisterForNotifications(void* listener, const std::string& name) override {
        return m_processor->RegisterForNotifications(listener, name);
    }
    bool UnregisterForNotifications(void* listener, const std::string& name) override {
        return m_processor->UnregisterForNotifications(listener, name);
    }
    const std::vector<regNotificationObj>* GetRegisteredListeners() const override {
        return m_processor->GetRegisteredListeners();
    }
    int GetNumberOfParameters() const override { return m_processor->GetNumberOfParameters(); }
    const AudioParameterDefinition* GetParameterDefinition(int index) const override {
        return m_processor->GetParameterDefinition(index);
    }
    QXString<char> GetParameterAsString(int index) override {
        return m_processor->GetParameterAsString(index);
    }
    void SetParameter(int index, const QXString<char>& value) override {
        m_processor->SetParameter(index, value);
    }
    void EnableProcessing(bool enable) override { m_processor->EnableProcessing(enable); }
    bool IsEnabled() override { return m_processor->IsEnabled(); }

    // From the cache; 0.0 out of range.
    float GetParameter(int index) override;
    // Out of range: nothing. Otherwise a set-parameter command for the processor, then the cache.
    void SetParameter(int index, float value) override;

    const RefCountedPtr<IAudioProcessor>& GetProcessor() const noexcept { return m_processor; }

private:
    RefCountedPtr<IAudioProcessor> m_processor;
    std::vector<float> m_parameterCache;
    DspCommunicator* m_dspCommunicator;
};

// Reads a processor's parameters into a cache.
std::vector<float> ReadParameters(IAudioProcessor& processor);

} // namespace QXAudio
