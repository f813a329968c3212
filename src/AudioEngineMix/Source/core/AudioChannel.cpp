/*
 * Carries one channel from assignment back to the pool. assignAndPlay prepares the source, the
 * chain and the result queues before it sends the activation; after that renderBlock moves the
 * state from kPlaying through kStopping to kFinished. Stop only sets atomic flags, which the next
 * rendered block acts on. makeAvailable may have to be called repeatedly, because it returns early
 * until the connection state is kDisconnected and the results are read or timed out.
 */
#include "AudioEngineMix/Source/core/AudioChannel.h"

#include <algorithm>
#include <cmath>

#include "AudioEngineMix/Source/core/AudioErrorHandler.h"
#include "AudioEngineMix/Source/core/AudioException.h"
#include "AudioEngineMix/Source/core/IAudioEngine.h"
#include "AudioEngineMix/Source/data_sources/IAudioDataSource.h"
#include "Utils/System/OS.h"

namespace QXAudio {

namespace {
std::atomic<AudioChannel::Clock> g_channelClock{nullptr};

int64_t channelClockNow() {
    const AudioChannel::Clock clock = g_channelClock.load(std::memory_order_acquire);
    return clock ? clock() : OS_GetCurrentTime();
}

// Limits the factor to the range 0.1 to 8: 0.05 becomes 0.1 and 12 becomes 8.
float clampChannelPitch(float factor) {
    if (!(factor >= AudioChannel::kMinPitch)) // NaN counts as the smallest factor
        return AudioChannel::kMinPitch;
    return std::min(factor, AudioChannel::kMaxPitch);
}
} // namespace

AudioChannel::Clock AudioChannel::SetClock(Clock clock) {
    return g_channelClock.exchange(clock, std::memory_order_acq_rel);
}

// Members are initialised in the order the header declares them, so the communicator exists before
// the stages and the rack that take its raw pointer. Keep m_dspCommunicator declared above them.
AudioChannel::AudioChannel(IResamplerCache* cache, const AudioFormat& format, unsigned channelId,
                           unsigned busIndex, DspProcessor* mixer)
    : m_outputFormat(format), m_dspCommunicator(std::make_unique<DspCommunicator>(this, mixer)),
      m_resamplingSource(new AP_ResamplingDataSource(m_dspCommunicator.get(), cache, kMaxPitch)),
      m_pitchChanger(std::make_unique<AudioEffectFacade2<AP_PitchChanger>>(m_dspCommunicator.get())),
      m_effectsRack(m_dspCommunicator.get()), m_channelId(channelId), m_busIndex(busIndex) {}

AudioChannel::~AudioChannel() {
    m_effectsRack.RemoveAllProcessors();
    m_returnData.clear();
    m_pitchChanger.reset();
    m_resamplingSource.reset();
    m_dspCommunicator.reset();
    m_audioSource.reset();
}

bool AudioChannel::SetParameters(const ChannelParameters& parameters) {
    SetVolume(parameters.volume);
    SetPan(parameters.pan);
    SetPitchScaleFactor(parameters.pitchScaleFactor);
    return true;
}

void AudioChannel::SetVolume(float volume) {
    m_volume = volume;
    if (getConnectState() != kDisconnected)
        m_dspCommunicator->ChangeVolume(volume);
}

void AudioChannel::SetPan(float pan) {
    m_pan = pan;
    if (getConnectState() != kDisconnected)
        m_dspCommunicator->ChangePan(pan);
}

// Once connected, the change goes as a command addressed to the processor inside the facade, since
// the render thread may be running it. While disconnected the stage is set directly.
void AudioChannel::SetPitchScaleFactor(float factor) {
    m_pitchScaleFactor = clampChannelPitch(factor);
    if (getConnectState() != kDisconnected)
        m_dspCommunicator->SendCommandSetParameter(
            RefCountedPtr<IAudioProcessor>(m_pitchChanger->GetProcessor()), AP_PitchChanger::kFrequencyScale,
            m_pitchScaleFactor);
    else
        m_pitchChanger->SetParameter(AP_PitchChanger::kFrequencyScale, m_pitchScaleFactor);
}

bool AudioChannel::Play() {
    int expected = kPaused;
    m_state.compare_exchange_strong(expected, kPlaying, std::memory_order_acq_rel);
    return true;
}

void AudioChannel::Pause() {
    const int s = state();
    const int c = getConnectState();
    if ((s == kAvailable || s == kPlaying) && (c == kConnecting || c == kConnected)) {
        // If the render thread has moved the channel on to kStopping since s was read, the
        // exchange fails and the pause is dropped, so an ending channel still finishes.
        int expected = s;
        m_state.compare_exchange_strong(expected, kPaused, std::memory_order_acq_rel);
    }
}

void AudioChannel::Resume() {
    if (state() == kPaused)
        Play();
}

void AudioChannel::Stop() {
    const int s = state();
    if (s >= kPlaying && s <= kStopping) {
        // The fade flag is stored before the stop flag: a render thread that sees the stop through
        // its acquire load then sees the fade as well.
        m_fadeOutPending.store(true, std::memory_order_release);
        m_stopRequested.store(true, std::memory_order_release);
    }
}

double AudioChannel::GetTimePlayed() {
    return m_audioSource ? m_audioSource->GetTimePlayed() : 0.0;
}

const AudioFormat* AudioChannel::GetSourceAudioFormat() const {
    return m_audioSource ? m_audioSource->GetAudioFormat() : nullptr;
}

void AudioChannel::setConnectState(connectState state) {
    if (m_connectState.load(std::memory_order_acquire) != state)
        m_connectState.exchange(state, std::memory_order_acq_rel);
}

// m_disconnected lets makeAvailable take back a channel whose state never reached kFinished, and
// has it take down the rack even if processors were to be kept.
void AudioChannel::Disconnect() {
    int expected = kConnected;
    if (m_connectState.compare_exchange_strong(expected, kDisconnecting, std::memory_order_acq_rel)) {
        // The mixer may be rendering the channel at this moment: its stages are taken down once the mixer
        // has let go (makeAvailable), not under the render thread's feet.
        m_disconnected = true;
        m_dspCommunicator->DeactivateAudioStream(RefCountedPtr<AudioChannel>(this));
        return;
    }
    m_resamplingSource->OnRemoved();
    m_pitchChanger->OnRemoved();
    m_effectsRack.OnRemoved();
}

bool AudioChannel::assignAndPlay(IAudioEngine* engine, const RefCountedPtr<IAudioDataSource>& source,
                                 ChannelParameters* parameters) {
    if (!IsAvailable())
        throw AudioException("AudioChannel::assign: already connected", -3);
    setState(kPaused);
    // A stop request left from the previous use would otherwise finish the new sound within two
    // blocks.
    m_stopRequested.store(false, std::memory_order_relaxed);
    m_fadeInPending.store(false, std::memory_order_relaxed);
    m_fadeOutPending.store(false, std::memory_order_relaxed);

    m_audioSource = source;
    const AudioFormat* sourceFormat = source ? source->GetAudioFormat() : nullptr;
    int channels = sourceFormat ? std::max(sourceFormat->numChannels, 1) : 1;
    m_outputFormat.numChannels = channels;

    // Without parameters the volume, pan and silence range of the previous use stay in force, but
    // the pitch goes back to 1.
    float pitch = 1.0f;
    if (parameters) {
        m_volume = parameters->volume;
        m_pan = parameters->pan;
        SetSilenceRange(parameters->silenceStart, parameters->silenceEnd);
        pitch = parameters->pitchScaleFactor;
    }
    SetVolume(m_volume);
    SetPan(m_pan);
    SetPitchScaleFactor(pitch);

    if (source && source->CanModifyFormat() && source->SetAudioFormat(m_outputFormat))
        channels = std::max(m_outputFormat.numChannels, 1);

    // A trimmed range can begin in the middle of a waveform. With a duration of 8 out of 10 and a
    // range of 2 to 10, the fade-in is requested and the fade-out is not, because the end matches
    // the source's.
    if (source && source->GetDuration() != source->GetSourceDuration()) {
        const AudioTimeRange range = source->GetTimeRange();
        m_fadeInPending.store(range.start > 0.0f, std::memory_order_relaxed);
        m_fadeOutPending.store(range.end != source->GetSourceDuration(), std::memory_order_relaxed);
    }
    if (source)
        source->OnAssignedChannel(engine, this);
    m_resamplingSource->UseDataSource(source, m_pitchScaleFactor);

    const int maxFrames = engine ? engine->GetMaxFramesPerBufferRequest() : 0;
    AudioProcessorSetupData setup{channels, m_outputFormat.sampleRate, maxFrames};
    AudioProcessorOutputConfig out{};
    out.reserved1 = out.reserved2 = 0;
    m_resamplingSource->Setup(setup, out);
    setup.numChannels = out.numChannels;
    setup.sampleRate = out.sampleRate;
    m_pitchChanger->Setup(setup, out);
    setup.numChannels = out.numChannels;
    setup.sampleRate = out.sampleRate;
    m_effectsRack.Setup(setup, out);
    m_outputFormat.numChannels = out.numChannels;
    // Kept apart from m_outputFormat, whose count is now that of the rack's output: a mono source
    // feeding a rack that widens to stereo gives 1 here and 2 there.
    m_chainChannels = channels;

    // Every processor that produces results gets its queue now, its slots' storage reserved, so the render
    // thread neither grows the map nor allocates.
    m_returnData.clear();
    m_unreadSince = -1;
    if (m_effectsRack.HasDataOut()) {
        const size_t samples = static_cast<size_t>(std::max(maxFrames, 1)) * std::max(out.numChannels, 2);
        for (int i = 0; i < m_effectsRack.GetNumProcessors(); ++i) {
            RefCountedPtr<IAudioProcessor> entry = m_effectsRack.GetAudioProcessor(i);
            if (!entry || !entry->HasDataOut())
                continue;
            auto queue = std::make_unique<AudioProcessorRecordQueue>(kReturnDataEntries);
            ReserveRecords(*queue, samples);
            m_returnData[entry] = std::move(queue);
        }
    }

    const int s = state();
    if (s != kPlaying && s != kStopping)
        setState(kPlaying);
    setConnectState(kConnecting);
    // The activation goes last, because from then on the mixer may pull blocks while this call is
    // still returning, so everything renderBlock reads must be in place.
    m_dspCommunicator->ActivateAudioStream(RefCountedPtr<AudioChannel>(this), m_volume, m_pan,
                                           m_pitchScaleFactor);
    return true;
}

unsigned AudioChannel::GetAudioSamples(AudioBuffer<float>& buffer, unsigned& frames, unsigned& flags) {
    try {
        return renderBlock(buffer, frames, flags);
    } catch (...) {
        AudioErrorHandler::Report("Caught Audio Exception in AudioChannel", -1);
        return static_cast<unsigned>(-1);
    }
}

unsigned AudioChannel::renderBlock(AudioBuffer<float>& buffer, unsigned& frames, unsigned& flags) {
    const int s = state();
    if (s == kAvailable)
        return 0;
    // A paused channel is silent and keeps its place in the source, unless a stop is waiting to finish it.
    if (s == kFinished || (s == kPaused && !m_stopRequested.load(std::memory_order_acquire))) {
        frames = 0;
        buffer.numFrames = 0;
        flags |= 1u;
        return 0;
    }
    // Taken from the state at entry, so the block that switches to kStopping cannot also finish
    // the channel; that happens in the following block at the earliest.
    const bool stopping = s == kStopping;

    // The block may arrive with another channel count. Changing it also changes the capacity, so
    // this comes before the size check: 1024 stereo frames become 2048 mono ones.
    buffer.SetNumChannels(m_chainChannels);
    const int wanted = static_cast<int>(std::min<unsigned>(frames, 1u << 30));
    // Demand is worked out from the end of the chain to its head: if the pitch stage needs 1024
    // frames to give 512, the resampler is asked what it needs to give 1024.
    int needed = m_effectsRack.GetNumInputFramesToOutput(wanted);
    needed = m_pitchChanger->GetNumInputFramesToOutput(needed);
    needed = m_resamplingSource->GetNumInputFramesToOutput(needed);
    if (needed > buffer.capacityFrames)
        throw AudioException("AudioEffectsRack::Process REQUIRES LARGER BUFFER - need to implement this", 1);

    buffer.numFrames = needed;
    AudioProcessData data;
    data.buffer = &buffer;
    m_resamplingSource->Process(data);
    m_pitchChanger->Process(data);
    m_effectsRack.Process(data);

    if (m_effectsRack.HasDataOut())
        collectResults();

    handleGlitchFades(buffer, std::min(wanted, buffer.numFrames));

    const bool stopRequested = m_stopRequested.load(std::memory_order_acquire);
    // Reached once per playback, since the state set here makes `stopping` true from the next
    // block on. A stop that arrives just after the fades above is still caught here, and the next
    // block carries its fade.
    if (!stopping && (stopRequested || data.dataSourceFinished)) {
        m_resamplingSource->DataSourceFinished(stopRequested);
        m_pitchChanger->DataSourceFinished(stopRequested);
        m_effectsRack.DataSourceFinished(stopRequested);
        setState(kStopping);
    }
    frames = static_cast<unsigned>(std::max(buffer.numFrames, 0));

    // A natural end waits until all three stages report that they have finished, so their tails
    // are played; a stop does not wait. IsFinished stays false until the connection state goes on
    // to kDisconnected.
    if (stopping &&
        (stopRequested || (m_effectsRack.HasFinishedProcessing() && m_pitchChanger->HasFinishedProcessing() &&
                           m_resamplingSource->HasFinishedProcessing()))) {
        setState(kFinished);
        setConnectState(kDisconnecting);
    }
    return 0;
}

void AudioChannel::collectResults() {
    for (int i = 0; i < m_effectsRack.GetNumProcessors(); ++i) {
        IAudioProcessor* entry = m_effectsRack.PeekAudioProcessor(i);
        if (!entry || !entry->HasDataOut())
            continue;
        const AudioProcessorDataOut* result = m_effectsRack.PeekAudioProcessorDataOut(i);
        if (!result || result->data.empty())
            continue;
        // A processor added after the assignment has no queue, and its results are dropped: making
        // one here would allocate on the render thread.
        auto queue = m_returnData.find(entry);
        if (queue != m_returnData.end())
            queue->second->try_enqueue(*result); // a full queue drops the newest result
    }
}

void AudioChannel::handleGlitchFades(AudioBuffer<float>& buffer, int frames) {
    if (frames <= 0 || !buffer.data)
        return;
    const int channels = buffer.numChannels == 1 ? 1 : 2;
    const bool stereoPairs = channels == 2 && buffer.numChannels == 2;
    if (channels == 2 && !stereoPairs)
        return; // only mono and stereo blocks are faded
    // The exchange uses the flag up, so one block carries the ramp. A single frame also uses it up
    // but stays unscaled, as `last` would be 0.
    if (m_fadeInPending.exchange(false, std::memory_order_acq_rel) && frames > 1) {
        // k/(frames-1) from each frame's own position: repeated addition would miss 1.0 at the end.
        const float last = static_cast<float>(frames - 1);
        for (int k = 0; k < frames; ++k) {
            const float gain = static_cast<float>(k) / last;
            for (int c = 0; c < channels; ++c)
                buffer.data[k * channels + c] *= gain;
        }
    }
    if (m_stopRequested.load(std::memory_order_acquire) && m_fadeOutPending.load(std::memory_order_acquire)) {
        // One frame would divide 0 by 0, so it is silenced instead; five frames get the gains 1,
        // 0.75, 0.5, 0.25 and 0.
        if (frames == 1) {
            for (int c = 0; c < channels; ++c)
                buffer.data[c] = 0.0f;
            return;
        }
        const float last = static_cast<float>(frames - 1);
        for (int k = 0; k < frames; ++k) {
            const float gain = static_cast<float>(frames - 1 - k) / last; // 1 - k/(frames-1)
            for (int c = 0; c < channels; ++c)
                buffer.data[k * channels + c] *= gain;
        }
    }
}

bool AudioChannel::resultsWaiting() {
    for (const auto& entry : m_returnData)
        if (entry.second && !entry.second->empty())
            return true;
    return false;
}

void AudioChannel::makeAvailable(IAudioEngine* engine) {
    if ((state() != kFinished && !m_disconnected) || getConnectState() != kDisconnected)
        return;
    if (resultsWaiting()) {
        const int64_t now = channelClockNow();
        if (m_unreadSince < 0)
            m_unreadSince = now;
        // The wait starts at the first call that finds unread results: first seen at 10000, the
        // channel is held at 11999 and let go at 12000.
        if (now - m_unreadSince < kUnreadResultsTimeoutMs)
            return;
        AudioErrorHandler::ReportWarning("AudioChannel: unread processor results dropped", -1);
    }
    m_unreadSince = -1;
    m_returnData.clear();
    m_resamplingSource->OnRemoved();
    if (m_audioSource)
        m_audioSource->OnUnassignedChannel(engine, this);
    m_audioSource.reset();
    m_pitchChanger->OnRemoved();
    if (m_disposeProcessorsOnFinish || m_disconnected)
        m_effectsRack.OnRemoved();
    m_disconnected = false;
    // Set last, because IsAvailable opens the channel to assignAndPlay as soon as this is stored.
    setState(kAvailable);
}

} // namespace QXAudio
