/*
 * Runs a list of processors as one processor: Setup passes the format down the chain, Process runs
 * the block through each stage in place, and frame requests travel back from the last stage to the
 * first. Each added processor is wrapped in a facade, and it is the facades that callers get back
 * and remove. Setup also makes one result slot per processor and locks the list, so slot and
 * processor indices agree while blocks are rendered. DataSourceFinished unlocks it for changes.
 */
#include "AudioEngineMix/Source/core/AudioEffectsRack.h"

#include <algorithm>

#include "AudioEngineMix/Source/core/AudioEffectFacade.h"
#include "AudioEngineMix/Source/core/AudioErrorHandler.h"

namespace QXAudio {

AudioEffectsRack::AudioEffectsRack(DspCommunicator* communicator) : m_dspCommunicator(communicator) {}

// One stereo stage makes the whole rack stereo; an empty rack is not.
bool AudioEffectsRack::IsStereoOut() {
    for (const auto& processor : m_processors)
        if (processor->IsStereoOut())
            return true;
    return false;
}

int AudioEffectsRack::Setup(const AudioProcessorSetupData& setup, AudioProcessorOutputConfig& out) {
    AudioProcessorSetupData w = setup;
    // Starts as the input format, so an empty rack reports its input unchanged. In the loop it
    // holds the previous stage's format, which stands if a stage writes nothing to it.
    out = AudioProcessorOutputConfig{setup.numChannels, setup.sampleRate, 1, 1};
    m_hasDataOut = false;
    for (const auto& processor : m_processors) {
        if (processor->HasDataOut())
            m_hasDataOut = true;
        processor->Setup(w, out);
        w.numChannels = out.numChannels;
        // The rates divide and scale the frame count, so a zero rate leaves maxFrames as it was.
        if (w.sampleRate > 0 && out.sampleRate > 0) {
            // The frames the next stage may be asked for: the integer ceiling at the new rate.
            const long long product = static_cast<long long>(w.maxFrames) * out.sampleRate;
            // For example, 512 frames going from 44100 to 48000 give (24576000 + 44099) / 44100 =
            // 558, where plain division would give 557 and fall short of the exact 557.3. The
            // product is 64-bit because at 48000 an int overflows from about 44740 frames.
            w.maxFrames = static_cast<int>((product + w.sampleRate - 1) / w.sampleRate);
        }
        w.sampleRate = out.sampleRate;
    }
    // Sized here so that Process only reuses the slots and does not resize the list on the render
    // thread.
    m_dataOut.resize(m_processors.size());
    m_locked = true;
    return 0;
}

void AudioEffectsRack::DataSourceFinished(bool stopRequested) {
    for (const auto& processor : m_processors)
        processor->DataSourceFinished(stopRequested);
    // Unlocked after every stage has been told, so the list stays fixed during the walk above.
    m_locked = false;
}

// The rack is done when its slowest stage is done; an empty rack is done at once.
bool AudioEffectsRack::HasFinishedProcessing() {
    for (const auto& processor : m_processors)
        if (!processor->HasFinishedProcessing())
            return false;
    return true;
}

void AudioEffectsRack::ProcessingFinished() {
    for (const auto& processor : m_processors)
        processor->ProcessingFinished();
}

int AudioEffectsRack::GetNumInputFramesToOutput(int frames) {
    // Walks backwards because what a stage needs as input is what the stage before it must put
    // out. If the last of two stages needs two frames for each one it gives, a request for 512
    // becomes 1024 before the first stage is asked.
    for (auto it = m_processors.rbegin(); it != m_processors.rend(); ++it)
        frames = (*it)->GetNumInputFramesToOutput(frames);
    return frames;
}

int AudioEffectsRack::Process(AudioProcessData& data) {
    for (size_t i = 0; i < m_processors.size(); ++i) {
        IAudioProcessor& processor = *m_processors[i];
        AudioBuffer<float>* buffer = data.buffer;
        // A stage with stereo output gets a stereo buffer even when the audio is still mono. Later
        // stages then see two channels and skip this step.
        if (buffer && processor.IsStereoOut() && buffer->numChannels == 1) {
            // Widen in place, from the last frame to the first; the storage then holds half the frames.
            const int frames = std::min(buffer->numFrames, buffer->capacityFrames / 2);
            // Going upwards would overwrite samples not yet read. With frames a, b the last one
            // goes first, giving a, b, b, b, and then the first, giving a, a, b, b.
            for (int j = frames - 1; j >= 0; --j) {
                const float sample = buffer->data[j];
                buffer->data[2 * j] = sample;
                buffer->data[2 * j + 1] = sample;
            }
            buffer->numFrames = frames;
            buffer->SetNumChannels(2);
        }
        // Results left from the previous block are removed before the stage appends new ones. A
        // stage without a slot gets null rather than its neighbour's slot.
        if (i < m_dataOut.size()) {
            m_dataOut[i].data.clear(); // keeps the storage
            data.dataOut = &m_dataOut[i];
        } else {
            data.dataOut = nullptr;
        }
        processor.Process(data);
    }
    return 0;
}

bool AudioEffectsRack::AddAudioProcessor(RefCountedPtr<IAudioProcessor> processor) {
    if (m_locked) {
        AudioErrorHandler::ReportWarning(
            "Attempt to add an audio processor while audio is already playing. You can add a processor "
            "before "
            "playing and set EnableProcessing(false), and then set to true later while audio is playing.",
            -1);
        return false;
    }
    if (!processor)
        return false;
    // The list stores the new facade, not the pointer passed in. To remove it later, the caller
    // needs the pointer that GetAudioProcessor returns.
    m_processors.push_back(
        RefCountedPtr<IAudioProcessor>(new AudioEffectFacade(processor, m_dspCommunicator)));
    return true;
}

bool AudioEffectsRack::RemoveAudioProcessor(RefCountedPtr<IAudioProcessor> processor) {
    if (m_locked) {
        AudioErrorHandler::ReportWarning(
            "Attempt to Remove an audio processor while audio is already playing. "
            "You can disable a processor by calling EnableProcessing(false).",
            -1);
        return false;
    }
    auto at = std::find(m_processors.begin(), m_processors.end(), processor);
    if (at == m_processors.end() || !processor)
        return false;
    (*at)->OnRemoved();
    // The slots in m_dataOut keep their number until the next Setup fits them to the shorter list.
    m_processors.erase(at);
    return true;
}

RefCountedPtr<IAudioProcessor> AudioEffectsRack::GetAudioProcessor(int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_processors.size())
        return nullptr;
    return m_processors[index];
}

void AudioEffectsRack::RemoveAllProcessors() {
    // Every stage is told of its removal while the list still holds a reference to it.
    for (const auto& processor : m_processors)
        processor->OnRemoved();
    m_dataOut.clear();
    m_processors.clear();
}

AudioProcessorDataOut AudioEffectsRack::GetAudioProcessorDataOut(int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_dataOut.size())
        return AudioProcessorDataOut();
    return m_dataOut[index];
}

} // namespace QXAudio
