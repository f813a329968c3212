/*
 * Gives the application thread a parameter view of a processor: values are read once at
 * construction, then changes go out as commands while the cache answers reads.
 */
#include "AudioEngineMix/Source/core/AudioEffectFacade.h"

namespace QXAudio {

std::vector<float> ReadParameters(IAudioProcessor& processor) {
    std::vector<float> values;
    const int count = processor.GetNumberOfParameters();
    for (int i = 0; i < count; ++i)
        values.push_back(processor.GetParameter(i));
    return values;
}

// The processor must not be null: it is moved into m_processor first and then dereferenced to fill
// the cache.
AudioEffectFacade::AudioEffectFacade(RefCountedPtr<IAudioProcessor> processor, DspCommunicator* communicator)
    : m_processor(std::move(processor)), m_parameterCache(ReadParameters(*m_processor)),
      m_dspCommunicator(communicator) {}

float AudioEffectFacade::GetParameter(int index) {
    return index >= 0 && static_cast<size_t>(index) < m_parameterCache.size() ? m_parameterCache[index]
                                                                              : 0.0f;
}

void AudioEffectFacade::SetParameter(int index, float value) {
    if (index < 0 || static_cast<size_t>(index) >= m_parameterCache.size())
        return;
    if (m_dspCommunicator)
        m_dspCommunicator->SendCommandSetParameter(m_processor, index, value);
    // Updated at once, so GetParameter can return the new value before the render thread has
    // applied the command.
    m_parameterCache[index] = value;
}

} // namespace QXAudio
