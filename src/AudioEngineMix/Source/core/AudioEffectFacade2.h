// QXAudio::AudioEffectFacade2<T>: a facade that makes its own processor of type T (the channel's pitch
// stage). Between Setup and DataSourceFinished it is live: parameter changes travel as mixer commands;
// otherwise they are applied to the processor at once.
#pragma once

#include <vector>

#include "AudioEngineMix/Source/core/AudioEffectFacade.h"
#include "AudioEngineMix/Source/core/AudioErrorHandler.h"

namespace QXAudio {

// Answers the processor interface by forwarding to the T it creates, and keeps its own float copy
// of T's parameters. A float change is checked against that copy and stored in it. It then goes to
// T directly, or to the mixer as a command holding a reference to T. The mixer carries out such a
// command on T itself, so the cache is written on the caller's side alone. Setup switches to the
// command path and DataSourceFinished switches back, each after T has handled the call.
template <class T> class AudioEffectFacade2 : public IAudioProcessor {
public:
    // The cache is filled from the new T's own values, so GetParameter returns T's defaults before
    // the first change. Its size also fixes the range of valid parameter indices for the life of
    // the facade.
    explicit AudioEffectFacade2(DspCommunicator* communicator)
        : m_processor(new T()), m_parameterCache(ReadParameters(*m_processor)),
          m_dspCommunicator(communicator) {}

    QXString<char> GetName() override { return m_processor->GetName(); }
    bool IsStereoOut() override { return m_processor->IsStereoOut(); }
    int Setup(const AudioProcessorSetupData& setup, AudioProcessorOutputConfig& out) override {
        // T is set up while the facade still counts as not live. The live flag is raised whatever
        // result T returns.
        const int result = m_processor->Setup(setup, out);
        m_live = true;
        return result;
    }
    void DataSourceFinished(bool stopRequested) override {
        m_processor->DataSourceFinished(stopRequested);
        m_live = false;
    }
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
        processor().SetParameter(index, value);
    }
    void EnableProcessing(bool enable) override { m_processor->EnableProcessing(enable); }
    bool IsEnabled() override { return m_processor->IsEnabled(); }

    // From the cache; 0.0 out of range.
    float GetParameter(int index) override {
        // The sign is tested before the cast, because a negative index would turn into a huge
        // size_t. With three cached parameters, 2 is the last valid index, and both -1 and 3 give
        // 0.0. While live, the value can be ahead of the processor, whose command may still be
        // waiting.
        return index >= 0 && static_cast<size_t>(index) < m_parameterCache.size() ? m_parameterCache[index]
                                                                                  : 0.0f;
    }
    // Out of range: reports "Invalid parameter Id". Otherwise cached, then sent (live) or applied at once.
    void SetParameter(int index, float value) override {
        if (index < 0 || static_cast<size_t>(index) >= m_parameterCache.size()) {
            AudioErrorHandler::Report("Invalid parameter Id", -1);
            return;
        }
        // Stored before the change is sent, so a reader sees the new value at once, even if the
        // command has to wait in the communicator's backlog.
        m_parameterCache[index] = value;
        // Without a communicator there is no way to queue the change, so it is applied directly
        // even while live.
        if (m_live && m_dspCommunicator)
            m_dspCommunicator->SendCommandSetParameter(RefCountedPtr<IAudioProcessor>(m_processor), index,
                                                       value);
        else
            processor().SetParameter(index, value);
    }

    bool IsLive() const noexcept { return m_live; }
    const RefCountedPtr<T>& GetProcessor() const noexcept { return m_processor; }

private:
    // The processor through the interface, where no overload of T hides another.
    IAudioProcessor& processor() { return *m_processor; }

    // Must stay declared before m_parameterCache: members are initialised in declaration order,
    // and the cache is read from this object.
    RefCountedPtr<T> m_processor;
    std::vector<float> m_parameterCache;
    DspCommunicator* m_dspCommunicator;
    bool m_live = false;
};

} // namespace QXAudio
